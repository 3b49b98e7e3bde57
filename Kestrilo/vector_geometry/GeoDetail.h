#pragma once
// Small pieces of arithmetic several parts of the vector geometry share; not for other directories.
#include "vector_geometry/GeoTypes.h"

#include <vector>

namespace kestrilo::geodetail {

// Shoelace sum of a closed polygon (twice its signed area).
inline double shoelaceSum(const std::vector<GeoPoint>& poly) {
    double s = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const GeoPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

// Whether the edge from a to b crosses the ray from p to the right (the even-odd test's step).
inline bool crossesRayRightOf(GeoPoint a, GeoPoint b, GeoPoint p) {
    return (p.y < b.y) != (p.y < a.y) && p.x < b.x + (p.y - b.y) * (a.x - b.x) / (a.y - b.y);
}

// The even-odd crossing test; an empty polygon contains nothing.
inline bool evenOddContains(const std::vector<GeoPoint>& poly, GeoPoint p) {
    bool inside = false;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i)
        if (crossesRayRightOf(poly[i == 0 ? n - 1 : i - 1], poly[i], p)) inside = !inside;
    return inside;
}

// Membership of region r of a boolean operation: "union" has the one region "in either"; a
// decomposition has "A without B", "A and B", "B without A".
inline bool inBooleanRegion(bool unionMode, int r, bool inA, bool inB) {
    if (unionMode) return inA || inB;
    if (r == 0) return inA && !inB;
    if (r == 1) return inA && inB;
    return inB && !inA;
}

}  // namespace kestrilo::geodetail
