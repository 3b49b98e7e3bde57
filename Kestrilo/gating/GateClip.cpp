/*
 * Trims shapes to an axis-aligned box. A polygon becomes a list of points, passes through
 * clipStage once for each side and is flattened again; each stage works on the output of the one
 * before, and an empty result ends the chain. A segment stays in parametric form: four
 * liangBarskyStep calls narrow one shared pair t0, t1, from which the end points are then
 * computed.
 */
#include "gating/GateClip.h"

#include <cmath>
#include <cstddef>

namespace kestrilo::GateClip {
namespace {

struct Pt {
    double x, y;
};

enum class Edge { minX, maxX, minY, maxY };

bool inside(Pt p, Edge edge, double bound) {
    switch (edge) {
        case Edge::minX: return p.x >= bound;
        case Edge::maxX: return p.x <= bound;
        case Edge::minY: return p.y >= bound;
        case Edge::maxY: return p.y <= bound;
    }
    return false;
}

// Called for a pair with one point on each side of the bound. The cut coordinate is returned as
// bound itself, so rounding cannot put it back outside. From (0, 0) to (10, 20) with minX 4, t is
// 0.4 and the result (4, 8).
Pt intersect(Pt prev, Pt cur, Edge edge, double bound) {
    if (edge == Edge::minX || edge == Edge::maxX) {
        const double d = cur.x - prev.x;
        const double t = std::fabs(d) < 1e-12 ? 0.0 : (bound - prev.x) / d;
        return {bound, prev.y + (cur.y - prev.y) * t};
    }
    const double d = cur.y - prev.y;
    const double t = std::fabs(d) < 1e-12 ? 0.0 : (bound - prev.y) / d;
    return {prev.x + (cur.x - prev.x) * t, bound};
}

std::vector<Pt> clipStage(const std::vector<Pt>& in, Edge edge, double bound) {
    std::vector<Pt> out;
    out.reserve(in.size() + 4);
    for (size_t i = 0; i < in.size(); ++i) {
        const Pt cur = in[i];
        // The first point pairs with the last, which closes the outline.
        const Pt prev = in[i == 0 ? in.size() - 1 : i - 1];
        const bool curIn = inside(cur, edge, bound);
        const bool prevIn = inside(prev, edge, bound);
        if (curIn) {
            if (!prevIn) out.push_back(intersect(prev, cur, edge, bound));
            out.push_back(cur);
        } else if (prevIn) {
            out.push_back(intersect(prev, cur, edge, bound));
        }
    }
    return out;
}

}  // namespace

std::vector<double> clipPolyToBox(const std::vector<double>& poly, double minX, double minY, double maxX,
                                  double maxY) {
    if (poly.size() < 6) return {};
    std::vector<Pt> pts;
    pts.reserve(poly.size() / 2);
    for (size_t i = 0; i + 1 < poly.size(); i += 2) pts.push_back({poly[i], poly[i + 1]});
    const std::pair<Edge, double> stages[] = {
        {Edge::minX, minX}, {Edge::maxX, maxX}, {Edge::minY, minY}, {Edge::maxY, maxY}};
    for (const auto& [edge, bound] : stages) {
        if (pts.empty()) return {};
        pts = clipStage(pts, edge, bound);
    }
    std::vector<double> flat;
    flat.reserve(pts.size() * 2);
    for (const Pt& p : pts) {
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    return flat;
}

// With p negative the segment enters across this side and may raise t0; with p positive it leaves
// and may lower t1.
bool liangBarskyStep(double& t1, double& t0, double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
        if (t1 < r) return false;
        if (t0 < r) t0 = r;
        return true;
    }
    if (r < t0) return false;
    if (r < t1) t1 = r;
    return true;
}

std::optional<std::array<double, 4>> clipSegToBox(double x0, double y0, double x1, double y1, double minX,
                                                  double minY, double maxX, double maxY) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double t0 = 0.0;
    double t1 = 1.0;
    // From (0, 5) to (10, 5) with x limits 2 and 6, the x sides give t0 = 0.2 and t1 = 0.6, so (2,
    // 5) to (6, 5) remains if y = 5 is in the box.
    if (!liangBarskyStep(t1, t0, -dx, x0 - minX)) return std::nullopt;
    if (!liangBarskyStep(t1, t0, dx, maxX - x0)) return std::nullopt;
    if (!liangBarskyStep(t1, t0, -dy, y0 - minY)) return std::nullopt;
    if (!liangBarskyStep(t1, t0, dy, maxY - y0)) return std::nullopt;
    return std::array<double, 4>{x0 + dx * t0, y0 + dy * t0, x0 + dx * t1, y0 + dy * t1};
}

}  // namespace kestrilo::GateClip
