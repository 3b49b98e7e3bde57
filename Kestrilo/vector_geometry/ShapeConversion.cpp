/*
 * Builds bezier commands and matching nodes for rectangles, ellipses and point loops, and wraps
 * them as annotations. For a rounded rectangle the commands come first and the nodes are derived
 * from them; for a point loop the nodes are classified first and the commands follow from them.
 * Converting a rectangle or ellipse edits a copy of the source, while a polygon becomes a new
 * annotation that takes its look from a Style.
 */
#include "vector_geometry/ShapeConversion.h"

#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo::ShapeConversion {

namespace {

// Sets only position and mode; the node's other fields keep their defaults.
BezierNode plainNode(GeoPoint p, const char* mode) {
    BezierNode node;
    node.x = p.x;
    node.y = p.y;
    node.mode = mode;
    return node;
}

// The clamp stops rounding from pushing the cosine past 1, where acos gives NaN. Callers must rule
// out zero-length vectors first, as the division depends on both lengths.
double degreesBetween(GeoPoint a, GeoPoint b) {
    const double c = std::clamp(dot(a, b) / (length(a) * length(b)), -1.0, 1.0);
    return std::acos(c) * 180.0 / M_PI;
}

}  // namespace

std::vector<BezierNode> classifyBezierNodes(const std::vector<GeoPoint>& loop) {
    std::vector<BezierNode> out;
    const size_t n = loop.size();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const GeoPoint p = loop[i];
        // a arrives at the point and b leaves it, so the angle between them is the turn: 90
        // degrees at a square's corner, 0 on a straight run.
        const GeoPoint a = p - loop[(i + n - 1) % n];
        const GeoPoint b = loop[(i + 1) % n] - p;
        // The length tests come first so that && skips degreesBetween for coinciding neighbours.
        const bool smooth = length(a) >= 1e-6 && length(b) >= 1e-6 && degreesBetween(a, b) >= 150.0;
        out.push_back(plainNode(p, smooth ? "smooth" : "corner"));
    }
    return out;
}

std::vector<BezierNode> nodesForRing(const std::vector<GeoPoint>& ring) {
    std::vector<BezierNode> out;
    const size_t n = ring.size();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const GeoPoint p = ring[i];
        // Both vectors point away from p, unlike in classifyBezierNodes. The middle of (0,0),
        // (1,0), (2,0) gives (-1,0) and (1,0), 180 degrees, so it is smooth; a square's corner
        // gives 90.
        const GeoPoint toPrev = ring[(i + n - 1) % n] - p;
        const GeoPoint toNext = ring[(i + 1) % n] - p;
        const bool corner = length(toPrev) < 1e-6 || length(toNext) < 1e-6 || degreesBetween(toPrev, toNext) < 150.0;
        out.push_back(plainNode(p, corner ? "corner" : "smooth"));
    }
    return out;
}

BezierGeometry roundedRectBezier(double x, double y, double w, double h, double radiusPx) {
    // A box of 100 by 40 with radiusPx 30 gets r = 20, which shrinks the vertical sides to zero
    // length. A zero or negative radius falls through to the plain corners.
    const double r = std::min(std::min(w, h) / 2, radiusPx);
    BezierGeometry g;
    if (r > 0.01) {
        const double q = r * kArcFactor;
        g.commands = {
            pointCommand("M", x + r, y),
            pointCommand("L", x + w - r, y),
            cubicCommand(x + w - r + q, y, x + w, y + r - q, x + w, y + r),
            pointCommand("L", x + w, y + h - r),
            cubicCommand(x + w, y + h - r + q, x + w - r + q, y + h, x + w - r, y + h),
            pointCommand("L", x + r, y + h),
            cubicCommand(x + r - q, y + h, x, y + h - r + q, x, y + h - r),
            pointCommand("L", x, y + r),
            cubicCommand(x, y + r - q, x + r - q, y, x + r, y),
        };
        // Nine commands need only eight modes, because the last curve ends on the starting point
        // and shares its node.
        g.nodes = BezierNodeBuilder::nodes(g.commands, std::vector<std::string>(8, "smooth"));
        return g;
    }
    g.commands = {pointCommand("M", x, y), pointCommand("L", x + w, y), pointCommand("L", x + w, y + h),
                  pointCommand("L", x, y + h)};
    for (const BezierCmd2& c : g.commands) g.nodes.push_back(plainNode({*c.x, *c.y}, "corner"));
    return g;
}

std::optional<GeoRect> rectFromCommands(const std::vector<BezierCmd2>& commands) {
    const auto box = commandPointBounds(commands);
    if (!box) return std::nullopt;
    // The floor of 1 keeps flat paths usable as boxes: a line from (0,5) to (10,5) gives 10 by 1.
    return GeoRect{box->minX, box->minY, std::max(box->maxX - box->minX, 1.0), std::max(box->maxY - box->minY, 1.0)};
}

BezierGeometry ellipseBezierGeometry(double x, double y, double w, double h) {
    const double cx = x + w / 2, cy = y + h / 2;
    // Absolute radii allow a negative size: x = 10 with w = -4 has centre 8 and radius 2, covering
    // 6 to 10.
    const double rx = std::fabs(w) / 2, ry = std::fabs(h) / 2;
    const double kx = rx * kArcFactor, ky = ry * kArcFactor;
    BezierGeometry g;
    g.commands = {
        pointCommand("M", cx + rx, cy),
        cubicCommand(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry),
        cubicCommand(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy),
        cubicCommand(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry),
        cubicCommand(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy),
    };
    // One node for each quarter's end, in command order; the fourth curve returns to the first
    // node, so it adds none.
    g.nodes = {plainNode({cx + rx, cy}, "smooth"), plainNode({cx, cy + ry}, "smooth"),
               plainNode({cx - rx, cy}, "smooth"), plainNode({cx, cy - ry}, "smooth")};
    return g;
}

std::optional<Annotation> convertRectOrEllipseAnnotToBezier(const Annotation& a) {
    if (!a.type) return std::nullopt;
    const double x = a.x.value_or(0), y = a.y.value_or(0);
    // A missing, zero or negative size becomes 1, so the path never collapses.
    const double w = std::max(a.w.value_or(0), 1.0), h = std::max(a.h.value_or(0), 1.0);
    BezierGeometry g;
    if (*a.type == "rect") g = roundedRectBezier(x, y, w, h, 0);
    else if (*a.type == "ellipse") g = ellipseBezierGeometry(x, y, w, h);
    else return std::nullopt;
    Annotation out = a;
    out.type = "bezier";
    // The size now lives in the commands, so w and h are cleared; x and y stay as they were.
    out.w.reset();
    out.h.reset();
    out.closed = true;
    out.commands = std::move(g.commands);
    out.nodes = std::move(g.nodes);
    return out;
}

// A bezier qualifies only while it carries _roundRect; a rectangle always does.
bool isRoundCornerTarget(const Annotation& a) {
    if (!a.type) return false;
    if (*a.type == "rect") return true;
    return *a.type == "bezier" && a._roundRect.has_value();
}

Style styleFrom(const std::vector<Annotation>& annotations) {
    if (annotations.empty()) return {"#000000", 2.0, "transparent"};
    // Stays on the first annotation if no colour qualifies, so a "transparent" first colour is
    // passed on, and only a missing one becomes "#000000".
    const Annotation* source = &annotations.front();
    for (const Annotation& a : annotations) {
        if (a.color && *a.color != "transparent" && *a.color != "none") {
            source = &a;
            break;
        }
    }
    return {source->color.value_or("#000000"), std::max(source->size.value_or(2.0), 1.0), "transparent"};
}

Annotation makeBezierFromLoop(const std::vector<GeoPoint>& points, const Style& style) {
    Annotation out;
    out.type = "bezier";
    out.color = style.color;
    out.size = style.size;
    out.fillColor = style.fillColor;
    out.closed = true;
    out.nodes = classifyBezierNodes(points);
    // Reads out.nodes, so the nodes must be assigned first.
    out.commands = bezierCommandsFromNodes(*out.nodes, true);
    return out;
}

std::optional<Annotation> polygonToBezier(const Annotation& polygon, const Style& style) {
    if (!polygon.points) return std::nullopt;
    // Points with fewer than two coordinates are skipped and the rest keep their order; the
    // conversion fails only if none remain.
    std::vector<GeoPoint> points;
    for (const auto& p : *polygon.points)
        if (p.size() >= 2) points.push_back({p[0], p[1]});
    if (points.empty()) return std::nullopt;
    return makeBezierFromLoop(points, style);
}

}  // namespace kestrilo::ShapeConversion
