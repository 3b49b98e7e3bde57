/*
 * Keeps three maps in step: the frame and cells of each item, the items of each occupied grid
 * cell, and the cell ranges of frames too large for the grid. An update first takes the item's old
 * traces out, then files its new frame in the grid or among the oversized ones. A query gathers
 * candidate ids from the grid and the oversized ranges, tests their real frames and sorts the hits
 * into document order.
 */
#include "plots/PlotViewportIndex.h"

#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

// Cell coordinates are limited so that a far-off frame still gets a cell and counts stay in 64 bits.
constexpr double kCellLimit = 1073741824.0;  // 2^30

// With both ends limited to 2^30 a side spans at most 2^31 + 1 cells, so the product in count()
// stays near 2^62.
int64_t cellCoordinate(double v, double cellSize) {
    return static_cast<int64_t>(std::clamp(std::floor(v / cellSize), -kCellLimit, kCellLimit));
}

// Missing coordinates count as 0 and missing sides as 200.
LayoutRect frameOf(const PlotItem& item) {
    return LayoutRect{item.x.value_or(0), item.y.value_or(0), item.w.value_or(200), item.h.value_or(200)}
        .standardized();
}

}  // namespace

PlotViewportIndex::PlotViewportIndex(double cellSize) : cellSize_(cellSize >= 1 ? cellSize : 1) {}

// Both ends are inclusive: with cells of 100, a frame from 0 to 200 covers columns 0, 1 and 2.
PlotViewportIndex::CellRange PlotViewportIndex::rangeOf(const LayoutRect& rect) const {
    if (rect.isEmpty()) return {};
    const LayoutRect r = rect.standardized();
    return {cellCoordinate(r.minX(), cellSize_), cellCoordinate(r.maxX(), cellSize_),
            cellCoordinate(r.minY(), cellSize_), cellCoordinate(r.maxY(), cellSize_)};
}

std::vector<PlotViewportIndex::Cell> PlotViewportIndex::cellsOf(const LayoutRect& rect) const {
    const CellRange range = rangeOf(rect);
    std::vector<Cell> cells;
    // The reservation is capped because a caller may pass a rectangle that covers far more cells
    // than an entry may hold.
    cells.reserve(static_cast<size_t>(std::min(range.count(), kMaxCellsPerEntry)));
    for (int64_t row = range.y0; row <= range.y1; ++row)
        for (int64_t col = range.x0; col <= range.x1; ++col) cells.push_back({col, row});
    return cells;
}

// Relies on the cells stored in the entry, so it must run before the entry is replaced or erased;
// it leaves the entry itself in place.
void PlotViewportIndex::takeOut(const std::string& id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    for (const Cell& cell : it->second.cells) {
        const auto slot = grid_.find(cell);
        if (slot == grid_.end()) continue;
        slot->second.erase(id);
        // Emptied cells are dropped because query compares its range with grid_.size() and may
        // walk the whole grid.
        if (slot->second.empty()) grid_.erase(slot);
    }
    oversized_.erase(id);
}

void PlotViewportIndex::update(const PlotItem& item, int64_t documentIndex) {
    if (!item.id) return;
    const std::string& id = *item.id;
    takeOut(id);
    Entry entry{frameOf(item), documentIndex, {}};
    const CellRange range = rangeOf(entry.rect);
    // The count is checked before any cell is listed, so an oversized entry keeps its cells empty.
    if (range.count() > kMaxCellsPerEntry) {
        oversized_[id] = range;
    } else {
        entry.cells = cellsOf(entry.rect);
        for (const Cell& cell : entry.cells) grid_[cell].insert(id);
    }
    entries_[id] = std::move(entry);
}

void PlotViewportIndex::rebuild(const std::vector<PlotItem>& items) {
    entries_.clear();
    grid_.clear();
    oversized_.clear();
    for (size_t i = 0; i < items.size(); ++i) update(items[i], static_cast<int64_t>(i));
}

void PlotViewportIndex::remove(const std::string& id) {
    takeOut(id);
    entries_.erase(id);
}

PlotViewportIndex::QueryResult PlotViewportIndex::query(const LayoutRect& rect) const {
    if (rect.isEmpty()) return {};
    const CellRange range = rangeOf(rect);
    std::unordered_set<std::string> candidates;
    // Walk whichever is smaller: the query's cells or the cells that hold items.
    if (range.count() <= static_cast<int64_t>(grid_.size())) {
        for (const Cell& cell : cellsOf(rect)) {
            const auto slot = grid_.find(cell);
            if (slot != grid_.end()) candidates.insert(slot->second.begin(), slot->second.end());
        }
    } else {
        for (const auto& [cell, ids] : grid_)
            if (range.contains(cell)) candidates.insert(ids.begin(), ids.end());
    }
    // Oversized items are in no grid cell and would be missed without this pass.
    for (const auto& [id, itemRange] : oversized_)
        if (range.overlaps(itemRange)) candidates.insert(id);

    std::vector<const std::pair<const std::string, Entry>*> hits;
    for (const std::string& id : candidates) {
        const auto it = entries_.find(id);
        // Sharing a cell does not mean touching: only the frames themselves decide.
        if (it != entries_.end() && it->second.rect.intersects(rect)) hits.push_back(&*it);
    }
    // The candidates come from a hash set in no fixed order; the id settles equal document
    // indices, so the result is repeatable.
    std::sort(hits.begin(), hits.end(), [](const auto* a, const auto* b) {
        if (a->second.documentIndex != b->second.documentIndex)
            return a->second.documentIndex < b->second.documentIndex;
        return a->first < b->first;
    });
    QueryResult result;
    result.ids.reserve(hits.size());
    for (const auto* hit : hits) result.ids.push_back(hit->first);
    result.candidateCount = static_cast<int64_t>(candidates.size());
    result.visitedCellCount = range.count();
    return result;
}

}  // namespace kestrilo
