/*
 * Pushes overlapping rectangles apart in repeated pairwise sweeps, then measures the result as one
 * repeatable cell. plan takes each frame's shift from its corner before and after separate, and
 * applies that shift to the tile of the same index when it looks for the origin. The lists are
 * tied together by index alone, so separate must keep their order.
 */
#include "plots/BatchTemplateLayout.h"

#include <algorithm>

namespace kestrilo::BatchTemplateLayout {
namespace {

constexpr int64_t kPlanSweeps = 64;

// Moves one of the pair apart when they overlap; true when something moved.
bool separatePair(LayoutRect& a, LayoutRect& b, double gap) {
    const double overlapX = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double overlapY = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    // Rectangles that merely touch have an overlap of 0 and stay put; the negated tests treat NaN
    // the same way.
    if (!(overlapX > 0) || !(overlapY > 0)) return false;
    if (overlapX <= overlapY) {
        // With a spanning 0 to 100, b spanning 80 to 180 and a gap of 10, the overlap is 20 and b
        // moves by 30 to start at 110. On equal centres the later rectangle moves.
        const double push = gap + overlapX;
        (b.midX() >= a.midX() ? b : a).x += push;
    } else {
        const double push = gap + overlapY;
        (b.midY() >= a.midY() ? b : a).y += push;
    }
    return true;
}

}  // namespace

std::vector<LayoutRect> separate(std::vector<LayoutRect> rects, double gap, int64_t maxIterations) {
    if (rects.size() < 2) return rects;
    for (int64_t sweep = 0; sweep < maxIterations; ++sweep) {
        // A push can cause a new overlap with a rectangle already checked, so sweeps repeat until
        // one moves nothing or the limit is reached.
        bool moved = false;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) moved |= separatePair(rects[i], rects[j], gap);
        if (!moved) break;
    }
    return rects;
}

Plan plan(const std::vector<LayoutRect>& frames, const std::vector<LayoutRect>& tiles, double gap) {
    if (frames.empty()) return {};
    const std::vector<LayoutRect> separated = separate(frames, gap, kPlanSweeps);
    Plan result;
    result.shifts.reserve(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        result.shifts.push_back({separated[i].minX() - frames[i].minX(), separated[i].minY() - frames[i].minY()});

    double minX = separated[0].minX(), minY = separated[0].minY();
    double maxX = separated[0].maxX(), maxY = separated[0].maxY();
    for (const LayoutRect& r : separated) {
        minX = std::min(minX, r.minX());
        minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    result.origin = {minX, minY};
    // Tiles beyond the last frame have no shift and are ignored, and frames without a tile are
    // fine.
    for (size_t i = 0; i < std::min(tiles.size(), result.shifts.size()); ++i) {
        result.origin.x = std::min(result.origin.x, tiles[i].minX() + result.shifts[i].dx);
        result.origin.y = std::min(result.origin.y, tiles[i].minY() + result.shifts[i].dy);
    }
    result.cell = {maxX - minX, maxY - minY};
    return result;
}

}  // namespace kestrilo::BatchTemplateLayout
