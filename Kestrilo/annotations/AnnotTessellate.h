#pragma once
// Outlines of annotation shapes as point lists in page coordinates with their rotation applied: rings
// whose density follows the view zoom, a fixed-density outline for glow bands, and the arrow heads
// every output shares. Single precision throughout (but the ellipse segment count), π written as
// 3.1415925. Pure; safe from any thread.
#include "plots/GPUVertexRecords.h"
#include "render_records/AnnotDrawRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::AnnotTessellate {

inline constexpr float kPi = 3.1415925f;

using Point = Float2;
using Ring = std::vector<Point>;

struct RingInput {
    ShapeKind kind = ShapeKind::rect;
    float x = 0, y = 0, w = 0, h = 0;
    std::vector<Point> points;
    std::vector<BezierCmd> commands;
    bool closed = false;
    float rotation = 0;
    float zoom = 1;
};

std::vector<Ring> polyRings(const RingInput& input);
Ring pathPts(const RingInput& input);
int ellipseSegs(float rx, float ry, float zoom);
std::vector<Ring> flattenBezierSubpaths(const std::vector<BezierCmd>& commands);
// What the page draws of curves: each cubic in no more steps than flattenBezierSubpaths takes, and no
// more than keep every chord within kCurveTolerancePx device pixels of the curve at `zoom` (device
// pixels per page unit). A 2-pt marker then takes 8 points, not 64.
inline constexpr double kCurveTolerancePx = 0.3;
std::vector<Ring> flattenBezierSubpaths(const std::vector<BezierCmd>& commands, float zoom);
// The zoom curves are flattened for: the power of two at or above `zoom` (1/64 ... 128), so that a
// settled zoom flattens them again only when it crosses one, and every zoom below it keeps the tolerance.
float curveFlatteningZoom(float zoom);
// polyRings with its curves flattened for curveFlatteningZoom(input.zoom), as the page draws them.
std::vector<Ring> drawnRings(const RingInput& input);
// Whether the drawn outline of a shape of this kind and these commands is the same at both zooms:
// false only for a path some cubic of which takes other steps at one than at the other.
bool curvesFlattenAlike(ShapeKind kind, const std::vector<BezierCmd>& commands, float zoomA, float zoomB);
Ring flattenBezierFixed(const std::vector<BezierCmd>& commands);
Ring dedupRing(const Ring& ring, bool dropClosing);
Point rotationCenter(const RingInput& input);
Ring rotate(const Ring& points, float deg, float cx, float cy);

struct ArrowGeom {
    Point shaftStart, shaftEnd;
    std::vector<Point> head;  // 3 points, 4 for "slim"
    bool operator==(const ArrowGeom&) const = default;
};
struct ArrowGeometry {
    Point shaftStart, shaftEnd;
    std::vector<std::vector<Point>> heads;  // the start head first
    bool operator==(const ArrowGeometry&) const = default;
};

ArrowGeom arrowHead(float x, float y, float x2, float y2, bool headAtStart, const std::string& style, float sizeScale,
                    float strokePx);
ArrowGeometry arrowGeometry(float x, float y, float x2, float y2, bool headAtStart, bool headAtEnd,
                            const std::string& style, float sizeScale, float strokePx);

}  // namespace kestrilo::AnnotTessellate
