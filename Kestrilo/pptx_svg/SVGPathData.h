#pragma once
// SVG path data ("d") read two ways: as subpaths of lines and cubic curves (the import's outlines),
// and as a polyline, every command sampled into fine vertices with the running length of the
// outline, then resampled into points about 6 units apart (9 to 241 of them). Never rejects a text:
// reading stops at the first thing it cannot read. Pure; any thread.
#include "pptx_svg/SVGTransform.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace kestrilo::SVGPathData {

// std::hypot(dx, dy), the same double, without the library call in the common range: a path samples
// a length per fine vertex. The C library corrects the square root of the sum of squares by one
// residual step (Borges, "An improved algorithm for hypot(a, b)", 2019); the same operations in the
// same order are done here where it needs no scaling, and the library is asked elsewhere.
inline double length(double dx, double dy) {
#if defined(__clang__)
#pragma clang fp contract(off)  // a fused multiply-add would round differently
#endif
    const double x = std::fabs(dx), y = std::fabs(dy);
    const double ax = x < y ? y : x, ay = x < y ? x : y;
    if (!(ay >= 0x1p-300 && ax <= 0x1p300 && ay >= ax * 0x1p-30)) return std::hypot(dx, dy);
    const double h = std::sqrt(ax * ax + ay * ay);
    double t1, t2;
    if (h <= 2 * ay) {
        const double delta = h - ay;
        t1 = ax * (2 * delta - ax);
        t2 = (delta - 2 * (ax - ay)) * delta;
    } else {
        const double delta = h - ax;
        t1 = 2 * delta * (ax - 2 * ay);
        t2 = (4 * delta - ay) * ay + delta * delta;
    }
    return h - (t1 + t2) / (2 * h);
}

struct FineVertex {
    SvgPoint pt;
    double len = 0;
};

// One piece of an outline: a straight line or a cubic curve to `end`.
struct Segment {
    bool curve = false;
    SvgPoint c1, c2;  // curve only
    SvgPoint end;
    bool operator==(const Segment&) const = default;
};
struct Subpath {
    SvgPoint start;
    std::vector<Segment> segments;
    bool closed = false;  // ended by Z
    bool operator==(const Subpath&) const = default;
};

// The outline with its curves, subpath by subpath, in the same reading as the sampled outline:
// quadratics as cubics, arcs as cubics of at most a quarter turn each.
std::vector<Subpath> subpaths(std::string_view d);
void subpaths(std::string_view d, std::vector<Subpath>& out);

std::vector<SvgPoint> flatten(std::string_view d);
// The same into out, with fine as its working space: a reader of many paths keeps both.
void flatten(std::string_view d, std::vector<FineVertex>& fine, std::vector<SvgPoint>& out);
bool endsClosed(std::string_view d);
std::vector<FineVertex> fineVertices(std::string_view d);
void fineVertices(std::string_view d, std::vector<FineVertex>& out);
std::vector<SvgPoint> arcPoints(bool largeArc, bool sweep, double x1, double y1, double rx, double ry, double phiDeg,
                                double x2, double y2);

}  // namespace kestrilo::SVGPathData
