/*
 * Turns annotation geometry into plain rotated coordinates for export. Rectangles, polygons and
 * paths each find the centre of their own extent, build one turn about it and pass their points
 * through it. The remaining helpers convert point and command lists between types or sample an
 * ellipse. Inputs are left unchanged and results are returned by value.
 */
#include "annotations/SVGExportGeometry.h"

#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::SVGExport {
namespace {

// Holds the centre with the cosine and sine worked out once, so a whole outline shares one
// trigonometric evaluation.
struct Turn {
    double cx = 0, cy = 0, c = 1, s = 0;
    PointPair apply(double px, double py) const {
        return {cx + (px - cx) * c - (py - cy) * s, cy + (px - cx) * s + (py - cy) * c};
    }
};

Turn turnOf(const Annotation& a, double cx, double cy) {
    const double th = a.rotation.value_or(0) * M_PI / 180.0;
    return {cx, cy, std::cos(th), std::sin(th)};
}

}  // namespace

std::array<PointPair, 4> rotatedRectCorners(const Annotation& a) {
    const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
    const Turn t = turnOf(a, x + w / 2, y + h / 2);
    // Corners run from (x, y) along the width first, then the height, and the order survives the
    // rotation.
    return {t.apply(x, y), t.apply(x + w, y), t.apply(x + w, y + h), t.apply(x, y + h)};
}

std::vector<std::vector<double>> rotatedPolygonPoints(const Annotation& a) {
    std::vector<std::vector<double>> out;
    if (!a.points || a.points->empty()) return out;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& p : *a.points) {
        if (p.size() < 2) continue;
        minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
    }
    // If every point was short, this centre is NaN, but the loop below skips the same points and
    // the result is empty.
    const Turn t = turnOf(a, (minX + maxX) / 2, (minY + maxY) / 2);
    for (const auto& p : *a.points) {
        if (p.size() < 2) continue;
        const PointPair q = t.apply(p[0], p[1]);
        out.push_back({q.x, q.y});
    }
    return out;
}

std::vector<BezierCmd2> rotatedBezierCommands(const Annotation& a) {
    if (!a.commands || a.commands->empty()) return {};
    const std::vector<BezierCmd2>& commands = *a.commands;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    bool anyX = false, anyY = false;
    for (const BezierCmd2& c : commands) {
        // Only the end points x and y count towards the centre, not the control points, so the
        // pivot can differ from the centre of the drawn curve. The axes are tracked apart because
        // a command may lack either value.
        if (c.x) anyX = true, minX = std::min(minX, *c.x), maxX = std::max(maxX, *c.x);
        if (c.y) anyY = true, minY = std::min(minY, *c.y), maxY = std::max(maxY, *c.y);
    }
    // Without a value on both axes there is no centre, so the commands go back unrotated.
    if (!anyX || !anyY) return commands;
    const Turn t = turnOf(a, (minX + maxX) / 2, (minY + maxY) / 2);
    std::vector<BezierCmd2> out = commands;
    // A pair with one coordinate missing is left alone, as a rotation needs both. q holds the
    // result so that x is not overwritten before y is computed.
    auto turnPair = [&](auto& x, auto& y) {
        if (!x || !y) return;
        const PointPair q = t.apply(*x, *y);
        x = q.x, y = q.y;
    };
    for (BezierCmd2& c : out) {
        turnPair(c.x, c.y);
        turnPair(c.x1, c.y1);
        turnPair(c.x2, c.y2);
    }
    return out;
}

// An absent or unrecognised size counts as medium, with scale 1.
float arrowSizeScale(const std::optional<std::string>& arrowSize) {
    const std::string size = arrowSize.value_or("medium");
    if (size == "small") return 0.7f;
    if (size == "large") return 1.4f;
    return 1.0f;
}

std::vector<AnnotTessellate::BezierCmd> tessellationCommands(const std::vector<BezierCmd2>& commands) {
    std::vector<AnnotTessellate::BezierCmd> out;
    out.reserve(commands.size());
    for (const BezierCmd2& c : commands) out.push_back(LayoutRender::bezierCmd(c));
    return out;
}

std::vector<PointPair> flattenedPointPairs(const std::vector<AnnotHitModel::Point>& flattened) {
    std::vector<PointPair> out;
    out.reserve(flattened.size());
    for (const AnnotHitModel::Point& p : flattened) out.push_back({p.x, p.y});
    return out;
}

std::vector<PointPair> polygonPointPairs(const std::vector<std::vector<double>>& points) {
    std::vector<PointPair> out;
    for (const std::vector<double>& p : points)
        if (p.size() >= 2) out.push_back({p[0], p[1]});
    return out;
}

// Samples n equal parameter steps and does not repeat the first point at the end. With n 4, rx 10,
// ry 5 and no rotation the offsets are about (10, 0), (0, 5), (-10, 0) and (0, -5). An n of zero
// or less gives an empty list.
std::vector<PointPair> ellipsePoints(PointPair centre, double rx, double ry, double rotationDeg, int n) {
    std::vector<PointPair> out;
    const double th = rotationDeg * M_PI / 180.0, c = std::cos(th), s = std::sin(th);
    for (int k = 0; k < n; ++k) {
        const double t = 2 * M_PI * k / n;
        out.push_back({centre.x + c * rx * std::cos(t) - s * ry * std::sin(t),
                       centre.y + s * rx * std::cos(t) + c * ry * std::sin(t)});
    }
    return out;
}

}  // namespace kestrilo::SVGExport
