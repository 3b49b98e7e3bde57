/*
 * Turns shape outlines given in a frame's coordinates into "bezier" and "polygon" dictionaries on
 * the page. Points pass through mapGeoPoint, which applies the frame's flips and rotation and then
 * the placement. FrameBezier collects the mapped commands in call order until finish wraps them
 * with stroke, fill and width. Arcs are first split into cubics in frame coordinates, so that they
 * take the same path as ordinary curves. The bezier and polygon builders themselves map nothing
 * and expect page points.
 */
#include "pptx_import/PptxGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo {

namespace pptx_geometry {

constexpr double kQuarterTurn = std::numbers::pi / 2;
// A sweep of more turns than this draws the same ellipse again; 16 turns is 64 quarter segments.
constexpr double kLongestSweep = 32 * std::numbers::pi;

// The end point is under x and y whatever the command; curve commands add their control points
// afterwards.
JSONValue::Object curveCommand(const char* cmd, GeoPoint end) {
    JSONValue::Object c;
    c["cmd"] = cmd;
    c["x"] = end.x;
    c["y"] = end.y;
    return c;
}

JSONValue::Object styledOutline(const char* type, const char* pathKey, JSONValue::Array path, bool closed,
                                const std::string& strokeColor, const std::string& fillColor, double lineWidth) {
    JSONValue::Object d;
    d["type"] = type;
    d[pathKey] = std::move(path);
    d["color"] = strokeColor;
    d["size"] = lineWidth;
    d["closed"] = closed;
    d["fillColor"] = fillColor;
    return d;
}

}  // namespace pptx_geometry

// The order matters: the flip mirrors about the frame's centre, then the rotation turns the
// mirrored offset, then the placement is applied. With a frame at 0,0 of 100 by 50 and a rotation
// of 90 degrees, the point (100, 25) has offset (50, 0) and reaches (50, 75) before placement.
GeoPoint mapGeoPoint(GeoPoint p, const ShapeFrame& frame, const PlacementTransform& transform) {
    const double cx = frame.x + frame.width / 2;
    const double cy = frame.y + frame.height / 2;
    const double dx = (p.x - cx) * (frame.flipH ? -1.0 : 1.0);
    const double dy = (p.y - cy) * (frame.flipV ? -1.0 : 1.0);
    const double r = frame.rotation * std::numbers::pi / 180;
    const double qx = cx + std::cos(r) * dx - std::sin(r) * dy;
    const double qy = cy + std::sin(r) * dx + std::cos(r) * dy;
    return {transform.mapX(qx, qy), transform.mapY(qx, qy)};
}

// True only when a rectangle in the frame can stay an upright rectangle on the page. The rotation
// is in degrees and is not reduced, so 360 counts as rotated, and a flip alone is enough for
// false.
bool isAxisAligned(const ShapeFrame& frame, const PlacementTransform& transform) {
    return std::abs(frame.rotation) < 0.01 && !frame.flipH && !frame.flipV && std::abs(transform.b) < 1e-9 &&
           std::abs(transform.c) < 1e-9;
}

// The arc's start point is not in the result, so the pen must already be there. Angles are in
// radians, and a negative sweep runs the other way.
std::vector<ArcCubic> ellipticalArcCubics(double ex, double ey, double rx, double ry, double start,
                                          double sweep) {
    // Checked before the segment count is computed, since converting a NaN or infinite value to
    // int is undefined.
    if (!std::isfinite(ex) || !std::isfinite(ey) || !std::isfinite(rx) || !std::isfinite(ry) ||
        !std::isfinite(start) || !std::isfinite(sweep))
        return {};
    if (std::abs(sweep) > pptx_geometry::kLongestSweep) {
        // Whole turns are dropped but the end angle is kept: a sweep of 40.5 pi leaves a rest of
        // 0.5 pi and becomes 30.5 pi, which is 61 segments.
        const double rest = std::fmod(std::abs(sweep), 2 * std::numbers::pi);
        sweep = std::copysign(pptx_geometry::kLongestSweep - 2 * std::numbers::pi + rest, sweep);
    }
    // A quarter turn read from 1/60000 degree may land a rounding step above pi/2.
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / pptx_geometry::kQuarterTurn - 1e-9)));
    // The count is at least 1 even for a zero sweep, so this never divides by zero.
    const double delta = sweep / n;
    // Control distance as a fraction of the radius, about 0.5523 for a quarter turn. It takes the
    // sign of the sweep, which keeps the controls on the right side in both directions. For radius
    // 100 about the origin from angle 0, the controls are (100, 55.23) and (55.23, 100), and the
    // end is (0, 100).
    const double k = 4.0 / 3.0 * std::tan(delta / 4);
    std::vector<ArcCubic> segments;
    segments.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = start + delta * i;
        // The last segment ends at the exact end angle rather than at a sum of rounded steps.
        const double b = (i + 1 == n) ? start + sweep : a + delta;
        const GeoPoint pa{ex + rx * std::cos(a), ey + ry * std::sin(a)};
        const GeoPoint pb{ex + rx * std::cos(b), ey + ry * std::sin(b)};
        segments.push_back({{pa.x - k * rx * std::sin(a), pa.y + k * ry * std::cos(a)},
                            {pb.x + k * rx * std::sin(b), pb.y - k * ry * std::cos(b)},
                            pb});
    }
    return segments;
}

JSONValue::Object bezierMove(GeoPoint p) { return pptx_geometry::curveCommand("M", p); }

JSONValue::Object bezierLine(GeoPoint p) { return pptx_geometry::curveCommand("L", p); }

JSONValue::Object bezierCurve(GeoPoint control1, GeoPoint control2, GeoPoint end) {
    JSONValue::Object c = pptx_geometry::curveCommand("C", end);
    c["x1"] = control1.x;
    c["y1"] = control1.y;
    c["x2"] = control2.x;
    c["y2"] = control2.y;
    return c;
}

// A quadratic has one control point, so x2 and y2 are absent.
JSONValue::Object bezierQuad(GeoPoint control, GeoPoint end) {
    JSONValue::Object c = pptx_geometry::curveCommand("Q", end);
    c["x1"] = control.x;
    c["y1"] = control.y;
    return c;
}

JSONValue::Object bezierDictionary(JSONValue::Array commands, bool closed, const std::string& strokeColor,
                                   const std::string& fillColor, double lineWidth) {
    return pptx_geometry::styledOutline("bezier", "commands", std::move(commands), closed, strokeColor, fillColor,
                                        lineWidth);
}

JSONValue::Object polygonDictionary(const std::vector<GeoPoint>& points, bool closed,
                                    const std::string& strokeColor, const std::string& fillColor,
                                    double lineWidth) {
    JSONValue::Array list;
    list.reserve(points.size());
    for (GeoPoint p : points) list.emplace_back(JSONValue::Array{p.x, p.y});
    return pptx_geometry::styledOutline("polygon", "points", std::move(list), closed, strokeColor, fillColor,
                                        lineWidth);
}

// Takes frame points and maps them, unlike polygonDictionary, which would write them unmapped.
JSONValue::Object polygonFromPoints(const std::vector<GeoPoint>& points, bool closed, const ShapeFrame& frame,
                                    const PlacementTransform& transform, const std::string& strokeColor,
                                    const std::string& fillColor, double lineWidth) {
    std::vector<GeoPoint> mapped;
    mapped.reserve(points.size());
    for (GeoPoint p : points) mapped.push_back(mapGeoPoint(p, frame, transform));
    return polygonDictionary(mapped, closed, strokeColor, fillColor, lineWidth);
}

void FrameBezier::move(GeoPoint p) { commands_.emplace_back(bezierMove(mapGeoPoint(p, frame_, transform_))); }

void FrameBezier::line(GeoPoint p) { commands_.emplace_back(bezierLine(mapGeoPoint(p, frame_, transform_))); }

void FrameBezier::curve(GeoPoint control1, GeoPoint control2, GeoPoint end) {
    commands_.emplace_back(bezierCurve(mapGeoPoint(control1, frame_, transform_),
                                       mapGeoPoint(control2, frame_, transform_),
                                       mapGeoPoint(end, frame_, transform_)));
}

// Adds no move or line to the arc's start. Each control point is mapped by curve, so angles are
// given as if the frame were neither flipped nor rotated.
void FrameBezier::arc(double ex, double ey, double rx, double ry, double start, double sweep) {
    for (const ArcCubic& s : ellipticalArcCubics(ex, ey, rx, ry, start, sweep))
        curve(s.control1, s.control2, s.end);
}

// Moves the collected commands out, so call it once, after the last segment.
JSONValue::Object FrameBezier::finish(bool closed, const std::string& strokeColor, const std::string& fillColor,
                                      double lineWidth) {
    return bezierDictionary(std::move(commands_), closed, strokeColor, fillColor, lineWidth);
}

// Descends through arrays and objects. Values of other kinds, and empty containers, count as
// finite.
bool allNumbersFinite(const JSONValue& value) {
    if (value.kind() == JSONValue::Kind::Number) return std::isfinite(*value.asDouble());
    if (const JSONValue::Array* items = value.asArray())
        return std::all_of(items->begin(), items->end(), [](const JSONValue& v) { return allNumbersFinite(v); });
    if (const JSONValue::Object* members = value.asObject())
        return std::all_of(members->begin(), members->end(),
                           [](const auto& member) { return allNumbersFinite(member.second); });
    return true;
}

// A missing name and a NaN or infinite value give the same empty result, so one test by the caller
// covers both.
std::optional<double> adjustValue(const AdjustValues& adjust, std::string_view name) {
    const auto found = adjust.find(name);
    if (found == adjust.end() || !std::isfinite(found->second)) return std::nullopt;
    return found->second;
}

double usableLineWidth(double lineWidth) { return std::isfinite(lineWidth) ? lineWidth : 0.0; }

}  // namespace kestrilo
