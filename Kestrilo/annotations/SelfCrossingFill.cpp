// Fills of rings that cross themselves, by the non-zero winding rule the stencilled fills and the
// vector exports use. The ear clipper obeys no fill rule on such rings (a five-pointed star drawn in
// one stroke loses or doubles its centre), so the plain-triangle fill cuts the ring into horizontal
// slabs at every corner and crossing instead: inside a slab no two edges cross, so the edges sorted
// by x bound trapezoids whose winding number is constant.
#include "annotations/AnnotGeometryBuilder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrilo::AnnotGeometryBuilder {
namespace {

struct RingEdge {
    double x0, y0, x1, y1;  // y0 < y1
    int winding;            // +1 going down the page, −1 going up
    double xAt(double y) const { return x0 + (y - y0) * (x1 - x0) / (y1 - y0); }
};

double crossOrient(Point a, Point b, Point c) {
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

int crossSign(double v) { return (v > 0) - (v < 0); }

// Each edge strictly separates the other's end points: touching and collinear contacts do not count.
bool crossProperly(Point a, Point b, Point c, Point d) {
    const int o1 = crossSign(crossOrient(a, b, c)), o2 = crossSign(crossOrient(a, b, d));
    const int o3 = crossSign(crossOrient(c, d, a)), o4 = crossSign(crossOrient(c, d, b));
    return o1 * o2 < 0 && o3 * o4 < 0;
}

double crossingY(Point a, Point b, Point c, Point d) {
    const double da = crossOrient(c, d, a), db = crossOrient(c, d, b);
    const double t = da / (da - db);
    return double(a.y) + t * (double(b.y) - a.y);
}

}  // namespace

std::optional<std::vector<double>> selfCrossingHeights(const std::vector<Point>& pts, int64_t& work) {
    const size_t n = pts.size();
    std::vector<double> heights;
    if (n < 4) return heights;
    auto minX = [&](size_t e) { return std::min(pts[e].x, pts[(e + 1) % n].x); };
    auto maxX = [&](size_t e) { return std::max(pts[e].x, pts[(e + 1) % n].x); };
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return minX(a) < minX(b); });
    // Sweep along x: only edges whose x extents overlap can cross.
    for (size_t k = 0; k < n; ++k) {
        const size_t e = order[k];
        const Point a = pts[e], b = pts[(e + 1) % n];
        const float right = maxX(e);
        for (size_t m = k + 1; m < n && minX(order[m]) <= right; ++m) {
            if (--work < 0) return std::nullopt;
            const size_t f = order[m];
            const size_t gap = e > f ? e - f : f - e;
            if (gap == 1 || gap == n - 1) continue;  // neighbours meet at their shared corner
            const Point c = pts[f], d = pts[(f + 1) % n];
            if (std::max(c.y, d.y) < std::min(a.y, b.y) || std::max(a.y, b.y) < std::min(c.y, d.y)) continue;
            if (crossProperly(a, b, c, d)) heights.push_back(crossingY(a, b, c, d));
        }
    }
    return heights;
}

bool fillNonZero(const std::vector<Point>& pts, const std::vector<double>& crossings, uint32_t packed, int64_t& work,
                 std::vector<GeomVertexGPU>& out) {
    const size_t n = pts.size();
    std::vector<RingEdge> edges;
    std::vector<double> heights(crossings);
    for (size_t i = 0; i < n; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % n];
        heights.push_back(a.y);
        if (a.y == b.y) continue;  // horizontal edges bound no slab
        edges.push_back(a.y < b.y ? RingEdge{a.x, a.y, b.x, b.y, 1} : RingEdge{b.x, b.y, a.x, a.y, -1});
    }
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    std::sort(edges.begin(), edges.end(), [](const RingEdge& a, const RingEdge& b) { return a.y0 < b.y0; });
    const size_t start = out.size();
    std::vector<const RingEdge*> active;
    std::vector<std::pair<double, const RingEdge*>> across;
    size_t next = 0;
    auto vertex = [&](double x, double y) {
        GeomVertexGPU v;
        v.position = {float(x), float(y)};
        v.packedColor = packed;
        out.push_back(v);
    };
    for (size_t h = 0; h + 1 < heights.size(); ++h) {
        const double top = heights[h], bottom = heights[h + 1], middle = (top + bottom) / 2;
        while (next < edges.size() && edges[next].y0 <= top) active.push_back(&edges[next++]);
        std::erase_if(active, [&](const RingEdge* e) { return e->y1 <= top; });
        across.clear();
        for (const RingEdge* e : active) across.emplace_back(e->xAt(middle), e);
        work -= int64_t(across.size()) + 1;
        // A slab adds at most one trapezoid (six vertices) for every two edges across it.
        if (work < 0 || out.size() - start + 3 * across.size() > kMaxNonZeroFillVertices) {
            out.resize(start);
            return false;
        }
        std::sort(across.begin(), across.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        int winding = 0;
        const RingEdge* left = nullptr;
        for (const auto& [x, edge] : across) {
            const int before = winding;
            winding += edge->winding;
            if (before == 0 && winding != 0) left = edge;
            if (before == 0 || winding != 0 || !left) continue;
            // One trapezoid from the edge where the winding left 0 to the one where it came back.
            const double lt = left->xAt(top), lb = left->xAt(bottom), rt = edge->xAt(top), rb = edge->xAt(bottom);
            vertex(lt, top), vertex(rt, top), vertex(rb, bottom);
            vertex(lt, top), vertex(rb, bottom), vertex(lb, bottom);
        }
    }
    return true;
}

}  // namespace kestrilo::AnnotGeometryBuilder
