#pragma once
// The plot tiles of a page: the live tile of each plot near the viewport, the pool of detached tiles
// kept for reuse, and the canvas's stacking of tiles among the annotation surfaces. The view decides
// which plots have a tile and renders into them; this part alone makes, pools, drops and stacks them.
// Main thread only.
#include "page/LayoutSurfaces.h"
#include "plots/PlotGPUData.h"
#include "render_records/LayoutZOrder.h"
#include "workspace_model/StyleRecords.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvane {

// The canvas's stacking, back to front: a tile or a surface.
struct StackEntry {
    PlotTile* tile = nullptr;
    int surface = -2;  // -1 the main surface, k the k-th band's; -2 a tile
};

// A plot's dots (and polygons) drawn on a render worker at the texture size its tile is encoded at,
// bottom row first as a GL framebuffer holds them: the tile copies them in rather than draw millions
// of dots on the GUI thread. Only for the cloud it was drawn from.
struct TileEventsImage {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::weak_ptr<const void> drawnFrom;  // the cloud's events, else its point buffer
    kestrilo::PlotGPUData::TileSize tileSize;
    kestrilo::PlotAreaGPU plotArea;
    bool fits(const kestrilo::PlotGPUData& data, int w, int h) const;
    // What an image of a cloud is drawn from: its events where its dots are left to them, else its
    // point buffer; none without either. Each render makes its own, so an image never passes for another's.
    static std::shared_ptr<const void> sourceOf(const kestrilo::PlotGPUData& cloud);
};

// The dots image asked of a worker for a plot: of these dots at this size.
struct EventsImageRequest {
    std::weak_ptr<const void> from;
    int width = 0, height = 0;
};

// What the tiles need of the page that shows them.
class PlotTilesHost {
public:
    virtual ~PlotTilesHost() = default;
    // A tile is dropped for good (the pool is full): its texture goes with it.
    virtual void releaseTileTexture(PlotTile& tile) = 0;
};

class PlotTiles {
public:
    explicit PlotTiles(PlotTilesHost& host, int64_t maxPooled = 64);
    PlotTiles(const PlotTiles&) = delete;
    PlotTiles& operator=(const PlotTiles&) = delete;

    // The live tiles by plot id.
    const std::unordered_map<std::string, PlotTile*>& live() const { return live_; }
    PlotTile* tile(const std::string& plotId) const;
    // Detached tiles kept for reuse, and every tile owned (live and pooled).
    const std::vector<PlotTile*>& pooled() const { return pool_; }
    size_t ownedCount() const { return tiles_.size(); }
    const std::vector<StackEntry>& stacking() const { return stack_; }

    // The plot's tile, shown: its own when it has one, else a pooled one, else a new one at the back of
    // the stacking. It holds no drawing of this plot yet.
    PlotTile& acquire(const std::string& plotId);
    // The plot's tile detached, hidden and pooled; beyond the pool dropped with its texture. Nothing
    // without a tile.
    void recycle(const std::string& plotId);
    // The stacking of one surface: tiles painted at or below maxAnnotZ under it, the others over it,
    // each side by paint z, then by item order; pooled tiles at the back.
    void stackAround(double maxAnnotZ);
    // The stacking of bands: the live tiles in the items' paint order (ids of plot items), each band
    // before the item it lies below, bands past the last item after it, the main surface last;
    // pooled tiles at the back.
    void interleave(const std::vector<std::string>& itemOrder,
                    const std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>& bands);
    // A plot item's gloss drawn as a halo round the tile: none, or one of no width, draws nothing.
    static void applyGloss(PlotTile& tile, const std::optional<kestrilo::Gloss>& gloss);

    // --- The dots images of the tiles, by plot id, and the one asked of a worker for each --------------
    const TileEventsImage* eventsImage(const std::string& plotId) const;
    // The image of the plot's newest cloud in place of any before; none: its cloud has none.
    void keepEventsImage(const std::string& plotId, std::shared_ptr<const TileEventsImage> image);
    // The images of plots whose clouds are no longer stored go with them.
    void dropEventsImagesUnless(const std::function<bool(const std::string& plotId)>& stored);
    // An image of these dots at this size is wanted: true when it is not asked already (the caller
    // then asks a worker), so a tile drawn frame after frame while it waits asks once.
    bool askEventsImage(const std::string& plotId, const std::shared_ptr<const void>& dots, QSize pixels);
    // The worker answered that request: the plot may be asked again. A newer request stays asked.
    void eventsImageAnswered(const std::string& plotId, const EventsImageRequest& request);
    // A new cloud came: what was asked for the old one is forgotten.
    void forgetEventsImageRequest(const std::string& plotId) { asked_.erase(plotId); }

private:
    PlotTilesHost& host_;
    int64_t maxPooled_;
    std::vector<std::unique_ptr<PlotTile>> tiles_;
    std::unordered_map<std::string, PlotTile*> live_;
    std::vector<PlotTile*> pool_;
    std::vector<StackEntry> stack_;
    std::unordered_map<std::string, std::shared_ptr<const TileEventsImage>> images_;
    std::unordered_map<std::string, EventsImageRequest> asked_;
};

}  // namespace sorvane
