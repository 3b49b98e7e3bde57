#pragma once
// A uniform grid over layout coordinates that answers which plot items intersect a rectangle, in
// document order. Holds copies of the frames: update it whenever an item moves or is reordered.
// Main thread only.
#include "plots/LayoutRect.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo {

struct PlotItem;

class PlotViewportIndex {
public:
    struct Cell {
        int64_t x = 0, y = 0;  // column and row: floor(coordinate / cellSize)
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        size_t operator()(const Cell& c) const noexcept {
            return std::hash<int64_t>()(c.x) * 0x9E3779B97F4A7C15ull ^ std::hash<int64_t>()(c.y);
        }
    };
    struct Entry {
        LayoutRect rect;            // standardised frame
        int64_t documentIndex = 0;  // position in the layout's plot items
        std::vector<Cell> cells;    // rows outer, columns inner
        bool operator==(const Entry&) const = default;
    };
    struct QueryResult {
        std::vector<std::string> ids;  // by document index, then id
        int64_t candidateCount = 0;
        int64_t visitedCellCount = 0;
        bool operator==(const QueryResult&) const = default;
    };

    // A frame covering more cells than this is kept out of the grid and tested by every query whose
    // cells reach it, so one huge frame in a document costs neither memory nor time per cell.
    static constexpr int64_t kMaxCellsPerEntry = 4096;

    explicit PlotViewportIndex(double cellSize);  // below 1 or not a number: 1

    double cellSize() const { return cellSize_; }
    const std::unordered_map<std::string, Entry>& entries() const { return entries_; }
    const std::unordered_map<Cell, std::unordered_set<std::string>, CellHash>& grid() const { return grid_; }

    void rebuild(const std::vector<PlotItem>& items);
    void update(const PlotItem& item, int64_t documentIndex);  // an item without id is ignored
    void remove(const std::string& id);
    QueryResult query(const LayoutRect& rect) const;

    // The cells a rectangle covers; none for a null or empty one.
    std::vector<Cell> cellsOf(const LayoutRect& rect) const;

private:
    struct CellRange {
        int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // inclusive; x1 < x0: none
        bool empty() const { return x1 < x0 || y1 < y0; }
        int64_t count() const { return empty() ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
        bool contains(const Cell& c) const { return c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1; }
        bool overlaps(const CellRange& o) const {
            return !empty() && !o.empty() && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
        }
    };
    CellRange rangeOf(const LayoutRect& rect) const;
    void takeOut(const std::string& id);

    double cellSize_ = 1;
    std::unordered_map<std::string, Entry> entries_;
    std::unordered_map<Cell, std::unordered_set<std::string>, CellHash> grid_;
    std::unordered_map<std::string, CellRange> oversized_;  // ids whose frame exceeds kMaxCellsPerEntry
};

}  // namespace kestrilo
