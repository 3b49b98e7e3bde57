#include "vector_geometry/BezierFit.h"

#include <cmath>
#include <utility>

namespace kestrilo::BezierFit {

namespace {

// The farthest point of points[first+1 .. last-1] from the chord, and its distance.
std::pair<size_t, double> farthestFromChord(const std::vector<GeoPoint>& points, size_t first, size_t last) {
    const GeoPoint a = points[first];
    const GeoPoint b = points[last];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const bool degenerate = std::fabs(dx) + std::fabs(dy) < 1e-9;
    const double len = std::hypot(dx, dy);
    size_t best = first;
    double bestDistance = -1;
    for (size_t i = first + 1; i < last; ++i) {
        const GeoPoint p = points[i];
        const double d = degenerate ? std::hypot(p.x - a.x, p.y - a.y)
                                    : std::fabs(dy * p.x - dx * p.y + b.x * a.y - b.y * a.x) / len;
        if (d > bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return {best, bestDistance};
}

}  // namespace

std::vector<GeoPoint> rdp(const std::vector<GeoPoint>& points, double eps) {
    if (points.size() < 4) return points;
    // keep[i]: point i survives. The recursive definition keeps the first and last of every span
    // and the farthest point of every span that is split; a stack of spans gives the same set.
    std::vector<char> keep(points.size(), 0);
    keep.front() = 1;
    keep.back() = 1;
    std::vector<std::pair<size_t, size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        if (last - first < 3) {  // a half of fewer than 4 points comes back unchanged
            for (size_t i = first + 1; i < last; ++i) keep[i] = 1;
            continue;
        }
        const auto [split, d] = farthestFromChord(points, first, last);
        // A NaN distance compares false: like the recursion, it is not a split.
        if (!(d > eps)) continue;
        keep[split] = 1;
        spans.push_back({split, last});
        spans.push_back({first, split});
    }
    std::vector<GeoPoint> out;
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i]) out.push_back(points[i]);
    return out;
}

}  // namespace kestrilo::BezierFit
