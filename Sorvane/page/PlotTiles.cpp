/*
 * Owns each tile through tiles_, while live_, pool_ and stack_ hold bare pointers, so a tile must
 * be out of all three before it is destroyed. acquire and recycle move tiles between live_ and
 * pool_, and plotId is set exactly while a tile is live. stackAround and interleave each rebuild
 * the whole stacking from that state. Dots images and their requests are keyed by plot id apart
 * from the tiles, so recycling a tile leaves them in place.
 */
#include "page/PlotTiles.h"

#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {

std::shared_ptr<const void> TileEventsImage::sourceOf(const kestrilo::PlotGPUData& cloud) {
    if (cloud.eventDots) return cloud.eventDots;
    if (cloud.pointBuffer) return cloud.pointBuffer->handle;
    return nullptr;
}

bool TileEventsImage::fits(const kestrilo::PlotGPUData& data, int w, int h) const {
    // The lock must give a live source first: an expired one gives null, which would otherwise
    // equal the null that sourceOf returns for a cloud without dots or buffer.
    const std::shared_ptr<const void> from = drawnFrom.lock();
    // The byte count is checked too, so a copy of w by h RGBA pixels cannot read past the end of
    // rgba. Widening before the product keeps it out of int overflow.
    return from && from == sourceOf(data) && width == w && height == h && tileSize == data.tileSize &&
           plotArea == data.plotArea && rgba.size() == size_t(w) * size_t(h) * 4;
}

PlotTiles::PlotTiles(PlotTilesHost& host, int64_t maxPooled) : host_(host), maxPooled_(maxPooled) {
    stack_.push_back({nullptr, -1});
}

PlotTile* PlotTiles::tile(const std::string& plotId) const {
    auto found = live_.find(plotId);
    return found == live_.end() ? nullptr : found->second;
}

PlotTile& PlotTiles::acquire(const std::string& plotId) {
    PlotTile* tile = this->tile(plotId);
    if (!tile && !pool_.empty()) {
        tile = pool_.back();
        pool_.pop_back();
    } else if (!tile) {
        tiles_.push_back(std::make_unique<PlotTile>());
        tile = tiles_.back().get();
        // Only a new tile needs an entry, since a pooled one kept its own in stack_.
        stack_.insert(stack_.begin(), StackEntry{tile, -2});  // below the annotation surface
    }
    tile->plotId = plotId;
    tile->hidden = false;
    tile->renderedPlotId.reset();
    live_[plotId] = tile;
    return *tile;
}

void PlotTiles::recycle(const std::string& plotId) {
    auto found = live_.find(plotId);
    if (found == live_.end()) return;
    PlotTile* tile = found->second;
    live_.erase(found);
    // An empty plotId is what marks the tile as pooled for both stacking methods.
    tile->plotId.reset();
    tile->renderedPlotId.reset();
    tile->tileZ = std::numeric_limits<int64_t>::min();
    tile->tileOrder = 0;
    tile->hidden = true;
    tile->shadowOpacity = 0;
    if (int64_t(pool_.size()) < maxPooled_) {
        pool_.push_back(tile);
        return;
    }
    // The tile's address is used until the last step: its stack entry goes first, then the host
    // releases the texture through the still living record, and erasing the owner destroys it.
    std::erase_if(stack_, [tile](const StackEntry& e) { return e.tile == tile; });
    host_.releaseTileTexture(*tile);
    std::erase_if(tiles_, [tile](const std::unique_ptr<PlotTile>& t) { return t.get() == tile; });
}

void PlotTiles::stackAround(double maxAnnotZ) {
    std::vector<PlotTile*> below, above;
    // A tile level with the annotations goes below: with maxAnnotZ 2, tiles at 1 and 2 lie under
    // the surface and one at 3 over it.
    for (const auto& [id, tile] : live_) (maxAnnotZ < tile->paintZ ? above : below).push_back(tile);
    const auto order = [](const PlotTile* a, const PlotTile* b) {
        if (a->paintZ != b->paintZ) return a->paintZ < b->paintZ;
        return a->tileOrder < b->tileOrder;
    };
    std::stable_sort(below.begin(), below.end(), order);
    std::stable_sort(above.begin(), above.end(), order);
    std::vector<StackEntry> stack;
    for (PlotTile* t : below) stack.push_back({t, -2});
    stack.push_back({nullptr, -1});
    for (PlotTile* t : above) stack.push_back({t, -2});
    for (const auto& tile : tiles_)  // pooled tiles stay, hidden, at the back
        if (!tile->plotId) stack.insert(stack.begin(), StackEntry{tile.get(), -2});
    stack_ = std::move(stack);
}

void PlotTiles::interleave(const std::vector<std::string>& itemOrder,
                           const std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>& bands) {
    std::vector<StackEntry> stack;
    for (const auto& tile : tiles_)
        if (!tile->plotId) stack.push_back({tile.get(), -2});
    size_t j = 0;
    // k counts items, with or without a tile, and bands must come in ascending beforeItemIndex
    // because j only moves forward. Three items with bands before 0 and 2 give band 0, item 0,
    // item 1, band 1, item 2, main surface.
    for (size_t k = 0; k < itemOrder.size(); ++k) {
        while (j < bands.size() && bands[j].beforeItemIndex == int64_t(k)) stack.push_back({nullptr, int(j++)});
        if (PlotTile* live = tile(itemOrder[k])) stack.push_back({live, -2});
    }
    while (j < bands.size()) stack.push_back({nullptr, int(j++)});
    stack.push_back({nullptr, -1});
    stack_ = std::move(stack);
}

void PlotTiles::applyGloss(PlotTile& tile, const std::optional<kestrilo::Gloss>& gloss) {
    if (!gloss) {
        tile.shadowOpacity = 0;
        return;
    }
    const double size = gloss->sizePt ? *gloss->sizePt * 4.0 / 3.0 : 4.0;
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(size > 0)) {
        tile.shadowOpacity = 0;
        return;
    }
    // Opacity splits the size between blur and spread, not transparency: 6 pt at 75 gives size 8
    // and t 0.75, so radius 2.4 and the path grown by 2 on each side. The path is taken from
    // tile.frame, which must be set beforehand.
    const double t = gloss->opacity ? std::clamp(*gloss->opacity / 100.0, 0.0, 1.0) : 0.0;
    const kestrilo::TextLayout::RGBA colour = kestrilo::TextLayout::cssColor(gloss->color.value_or("#ffffff"), 1);
    const auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    tile.shadowRGB = byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
    tile.shadowOpacity = 1;
    tile.shadowRadius = size * t * 0.4;
    const double grow = (1 - t) * size;
    tile.shadowPath = QRectF(-grow, -grow, tile.frame.width() + 2 * grow, tile.frame.height() + 2 * grow);
}

// The pointer is borrowed: replacing or dropping the plot's image may free it.
const TileEventsImage* PlotTiles::eventsImage(const std::string& plotId) const {
    auto found = images_.find(plotId);
    return found == images_.end() ? nullptr : found->second.get();
}

void PlotTiles::keepEventsImage(const std::string& plotId, std::shared_ptr<const TileEventsImage> image) {
    if (image) images_[plotId] = std::move(image);
    else images_.erase(plotId);
}

void PlotTiles::dropEventsImagesUnless(const std::function<bool(const std::string& plotId)>& stored) {
    std::erase_if(images_, [&](const auto& entry) { return !stored(entry.first); });
}

bool PlotTiles::askEventsImage(const std::string& plotId, const std::shared_ptr<const void>& dots, QSize pixels) {
    auto asked = asked_.find(plotId);
    // Locking the weak pointer keeps new dots that reuse a freed address from passing for the old
    // ones.
    if (asked != asked_.end() && asked->second.from.lock() == dots && asked->second.width == pixels.width() &&
        asked->second.height == pixels.height())
        return false;
    asked_[plotId] = EventsImageRequest{dots, pixels.width(), pixels.height()};
    return true;
}

void PlotTiles::eventsImageAnswered(const std::string& plotId, const EventsImageRequest& request) {
    // If 300 x 200 was asked and then 600 x 400, the late answer to the first differs in size and
    // leaves the second asked.
    auto asked = asked_.find(plotId);
    if (asked != asked_.end() && asked->second.from.lock() == request.from.lock() &&
        asked->second.width == request.width && asked->second.height == request.height)
        asked_.erase(asked);
}

}  // namespace sorvane
