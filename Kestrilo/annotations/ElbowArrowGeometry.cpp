/*
 * Converts between the elbow arrow's three parameters and its nine outline points. The points come
 * from clamped parameters, the handles are picked off those points, and parsing measures an
 * outline and rebuilds it to confirm the result. No state is kept, but building, handles and
 * parsing all rely on the same point order.
 */
#include "annotations/ElbowArrowGeometry.h"

#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::ElbowArrowGeometry {

// Raises both sides to at least 4, then limits t before headW, whose upper limit leaves 2 below
// the shaft. For 100 x 50 with t 20, headW 40 and headL 30 the result is 20, 25 and 30.
Clamped clamp(double w, double h, double t, double headW, double headL) {
    const double W = std::max(w, 4.0), H = std::max(h, 4.0);
    const double headW1 = std::min(std::max(headW, 1.0), H / 2);
    const double t1 = std::min({std::max(t, minThickness), H / 2, W / 2, 2 * headW1});
    const double headW2 = std::min(headW1, std::max(t1 / 2, H - 2 - t1 / 2));
    const double headL1 = std::min(std::max(W - t1, 2.0), std::max(headL, 2.0));
    return {t1, headW2, headL1};
}

PointList points(double x, double y, double w, double h, double t, double headW, double headL) {
    const Clamped c = clamp(w, h, t, headW, headL);
    const double W = std::max(w, 4.0), H = std::max(h, 4.0);
    // headW is half the head's height, so the tip lies headW below y.
    const double ymid = y + c.headW, ytop = ymid - c.t / 2, ybot = ymid + c.t / 2, L = c.headL;
    return {{x, y + H},      {x, ytop}, {x + W - L, ytop}, {x + W - L, y},   {x + W, ymid}, {x + W - L, y + 2 * c.headW},
            {x + W - L, ybot}, {x + c.t, ybot}, {x + c.t, y + H}};
}

std::vector<AdjustHandle> adjustHandles(double x, double y, double w, double h, double t, double headW, double headL) {
    const PointList p = points(x, y, w, h, t, headW, headL);
    return {{p[8][0], p[8][1], "thickness"}, {p[3][0], p[3][1], "headLength"}, {p[5][0], p[5][1], "headWidth"}};
}

std::optional<Params> parse(const std::optional<PointList>& pts) {
    if (!pts || pts->size() != 9) return std::nullopt;
    PointBounds b;
    if (!finitePointBounds(*pts, b)) return std::nullopt;
    const double w = b.maxX - b.minX, h = b.maxY - b.minY;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const double t = (*pts)[8][0] - b.minX, headW = (*pts)[4][1] - b.minY, headL = b.minX + w - (*pts)[3][0];
    if (!(t > 0) || !(headW > 0) || !(headL > 0)) return std::nullopt;
    const Params p{b.minX, b.minY, w, h, t, headW, headL};
    // The rebuild clamps again, so measured values outside the limits pass only if the outline
    // still matches within tolerance.
    if (!pointsMatch(points(p.x, p.y, p.w, p.h, p.t, p.headW, p.headL), *pts)) return std::nullopt;
    return p;
}

std::optional<Params> elbowArrowParams(const Annotation& a) {
    if (a.type != "polygon" || a.shapeKind != kind) return std::nullopt;
    return parse(a.points);
}

}  // namespace kestrilo::ElbowArrowGeometry
