/*
 * Builds the seven-point block arrow from a box and two ratios, and recovers those numbers from
 * stored points. Recovery is proved by rebuilding: parse derives a candidate, passes it through
 * points and accepts it only if pointsMatch agrees, so an outline reshaped beyond the tolerance is
 * turned down. parse and adjustHandles read fixed indices, so the order of the points must not
 * change on its own.
 */
#include "annotations/BlockArrowGeometry.h"

#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

bool pointsMatch(const PointList& a, const PointList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() < 2 || b[i].size() < 2) return false;
        // Written as a negated <= so that a NaN coordinate counts as a mismatch.
        if (!(std::fabs(a[i][0] - b[i][0]) <= 0.5) || !(std::fabs(a[i][1] - b[i][1]) <= 0.5)) return false;
    }
    return true;
}

bool finitePointBounds(const PointList& points, PointBounds& out) {
    if (points.empty()) return false;
    out = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const std::vector<double>& p : points) {
        if (p.size() < 2 || !std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
        out.minX = std::min(out.minX, p[0]), out.maxX = std::max(out.maxX, p[0]);
        out.minY = std::min(out.minY, p[1]), out.maxY = std::max(out.maxY, p[1]);
    }
    return true;
}

namespace BlockArrowGeometry {

double clampRatio(double ratio) {
    if (!std::isfinite(ratio)) return 0.5;
    return std::clamp(ratio, minRatio, maxRatio);
}

PointList points(double x, double y, double w, double h, double shaftRatio, double headRatio) {
    const double W = std::max(w, 1.0), H = std::max(h, 1.0);
    const double s = clampRatio(shaftRatio), r = clampRatio(headRatio);
    // A 100 by 40 box at the origin with ratios 0.5 and 0.4 gives inset 10 and neckX 60, so the
    // shaft spans y 10 to 30.
    const double inset = (H - H * s) / 2, tipX = x + W, neckX = tipX - W * r;
    return {{x, y + inset},     {neckX, y + inset},         {neckX, y}, {tipX, y + H / 2},
            {neckX, y + H},     {neckX, y + H - inset},     {x, y + H - inset}};
}

std::optional<Params> parse(const std::optional<PointList>& pts) {
    if (!pts || pts->size() != 7) return std::nullopt;
    PointBounds b;
    if (!finitePointBounds(*pts, b)) return std::nullopt;
    const double w = b.maxX - b.minX, h = b.maxY - b.minY;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // Points 0 and 6 are the tail's two corners and point 1 is at the neck. In that same box, 30 -
    // 10 = 20 over 40 gives 0.5, and 100 - 60 = 40 over 100 gives 0.4.
    const double thickness = (*pts)[6][1] - (*pts)[0][1], headLength = b.maxX - (*pts)[1][0];
    if (!(thickness > 0) || !(headLength > 0)) return std::nullopt;
    const Params p{b.minX, b.minY, w, h, thickness / h, headLength / w};
    if (!pointsMatch(points(p.x, p.y, p.w, p.h, p.shaftRatio, p.headRatio), *pts)) return std::nullopt;
    return p;
}

Handles adjustHandles(double x, double y, double w, double h, double shaftRatio, double headRatio) {
    const PointList p = points(x, y, w, h, shaftRatio, headRatio);
    return {{p[0][0], p[0][1], "shaft"}, {p[2][0], p[2][1], "head"}};
}

double shaftRatio(double draggedTo, double y, double h) {
    if (h <= 0 || !std::isfinite(draggedTo)) return 0.5;
    // The handle is on the shaft's upper edge, so its distance from the centre line is half the
    // thickness. A drag below the centre turns negative and clamps to minRatio.
    const double r = 2 * (y + h / 2 - draggedTo) / h;
    return clampRatio(r);
}

double headRatio(double draggedTo, double x, double w) {
    if (w <= 0 || !std::isfinite(draggedTo)) return 0.4;
    const double r = (x + w - draggedTo) / w;
    return clampRatio(r);
}

std::optional<Params> blockArrowParams(const Annotation& a) {
    if (a.type != "polygon" || a.shapeKind != BlockArrow::kind) return std::nullopt;
    return parse(a.points);
}

}  // namespace BlockArrowGeometry
}  // namespace kestrilo
