#pragma once
// Before a template of plots is repeated for many samples, its plot frames are pushed apart so that
// none overlap, and the size of one copy and the offset of its content are measured. Layout units,
// y downward.
#include "plots/LayoutRect.h"

#include <cstdint>
#include <vector>

namespace kestrilo::BatchTemplateLayout {

struct Plan {
    LayoutPoint origin;                // top-left of a copy's content, tiles included
    LayoutSize cell;                   // extent of the separated frames
    std::vector<LayoutVector> shifts;  // how far each frame moved
    bool operator==(const Plan&) const = default;
};

// Same order, moved so that no two overlap as far as maxIterations sweeps allow. Of an overlapping
// pair only one moves, right or down by the overlap plus gap, along the axis of the smaller overlap.
std::vector<LayoutRect> separate(std::vector<LayoutRect> rects, double gap, int64_t maxIterations);

// Separates the frames (64 sweeps at most); tiles[i] belongs to frames[i] and may move the origin
// up or left, never widen the cell.
Plan plan(const std::vector<LayoutRect>& frames, const std::vector<LayoutRect>& tiles, double gap);

}  // namespace kestrilo::BatchTemplateLayout
