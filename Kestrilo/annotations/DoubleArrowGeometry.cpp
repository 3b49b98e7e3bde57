/*
 * Builds the ten-point double arrow from a box and two ratios, and reads the ratios back from
 * stored points. As with the block arrow, parse trusts its result only after points has rebuilt
 * the outline and pointsMatch has accepted it. One head ratio serves both ends, so an arrow with
 * unequal heads is refused once the difference exceeds the tolerance.
 */
#include "annotations/DoubleArrowGeometry.h"

#include "annotations/BlockArrowGeometry.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::DoubleArrowGeometry {

double clampShaft(double v) { return std::isfinite(v) ? std::min(std::max(v, minRatio), 1.0) : 0.5; }
// Each head takes this share of the width, so the cap of 0.5 is where the two necks meet in the
// middle.
double clampHead(double v) { return std::isfinite(v) ? std::min(std::max(v, minRatio), maxHeadRatio) : 0.25; }

PointList points(double x, double y, double w, double h, double shaftRatio, double headRatio) {
    const double W = std::max(w, 1.0), H = std::max(h, 1.0);
    // A 100 by 40 box at the origin with ratios 0.5 and 0.25 gives L 25 and inset 10, with necks
    // at x 25 and 75.
    const double L = W * clampHead(headRatio), inset = (H - H * clampShaft(shaftRatio)) / 2;
    return {{x + L, y + inset}, {x + W - L, y + inset}, {x + W - L, y},         {x + W, y + H / 2}, {x + W - L, y + H},
            {x + W - L, y + H - inset}, {x + L, y + H - inset}, {x + L, y + H}, {x, y + H / 2},     {x + L, y}};
}

std::vector<AdjustHandle> adjustHandles(double x, double y, double w, double h, double shaftRatio, double headRatio) {
    const PointList p = points(x, y, w, h, shaftRatio, headRatio);
    // The shaft handle is at the right neck, (75,10) in that box, and the head handle is the left
    // head's upper corner, (25,0).
    return {{p[1][0], p[1][1], "shaft"}, {p[9][0], p[9][1], "head"}};
}

// The same rule as the block arrow's shaft.
double shaftRatio(double draggedTo, double y, double h) { return BlockArrowGeometry::shaftRatio(draggedTo, y, h); }

double headRatio(double draggedTo, double x, double w) {
    if (!(w > 0) || !std::isfinite(draggedTo)) return 0.25;
    const double r = (draggedTo - x) / w;
    // A tiny w can overflow the division, so the quotient is tested as well as the input.
    return std::isfinite(r) ? std::min(std::max(r, minRatio), maxHeadRatio) : 0.25;
}

std::optional<Params> parse(const std::optional<PointList>& pts) {
    if (!pts || pts->size() != 10) return std::nullopt;
    PointBounds b;
    if (!finitePointBounds(*pts, b)) return std::nullopt;
    const double w = b.maxX - b.minX, h = b.maxY - b.minY;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // Point 0 is at the left neck, so its distance from the left edge is the head length.
    const double dy = (*pts)[6][1] - (*pts)[0][1], dx = (*pts)[0][0] - b.minX;
    if (!(dy > 0) || !(dx > 0)) return std::nullopt;
    const Params p{b.minX, b.minY, w, h, dy / h, dx / w};
    if (!pointsMatch(points(p.x, p.y, p.w, p.h, p.shaftRatio, p.headRatio), *pts)) return std::nullopt;
    return p;
}

std::optional<Params> doubleArrowParams(const Annotation& a) {
    if (a.type != "polygon" || a.shapeKind != kind) return std::nullopt;
    return parse(a.points);
}

}  // namespace kestrilo::DoubleArrowGeometry
