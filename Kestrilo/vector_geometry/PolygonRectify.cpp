/*
 * Recognises a filled ring polygon lying on axis-aligned lines and describes it as a rectangle
 * with a thick stroke. ringRectOf screens the annotation, clusters its x and y values separately,
 * and lets axisSpec read each cluster list as the lines of a band. Both axes must then agree on
 * the thickness and every point must touch one of the lines.
 */
#include "vector_geometry/PolygonRectify.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::PolygonRectify {

std::vector<double> clusterCoordinates(std::vector<double> values, double tol) {
    std::sort(values.begin(), values.end());
    std::vector<double> kept;
    for (double v : values)
        if (kept.empty() || !(std::fabs(kept.back() - v) < tol)) kept.push_back(v);
    return kept;
}

// Expects sorted values. Six lines are outer, centre and inner on both sides: 0, 5, 10, 90, 95,
// 100 gives g = 5 and thickness 10. Four lines are the edges only.
std::optional<AxisSpec> axisSpec(const std::vector<double>& c, double tol) {
    if (c.size() == 6) {
        const double gaps[4] = {c[1] - c[0], c[2] - c[1], c[4] - c[3], c[5] - c[4]};
        const double g = (gaps[0] + gaps[1] + gaps[2] + gaps[3]) / 4;
        // g is half the thickness, hence half the tolerance. The negated form also rejects NaN.
        if (!(g > tol * 0.5)) return std::nullopt;
        for (double gap : gaps)
            if (!(std::fabs(gap - g) < tol)) return std::nullopt;
        return AxisSpec{c[0], c[1], c[2], c[3], c[4], c[5], 2 * g, "centerline"};
    }
    if (c.size() == 4) {
        const double t = c[1] - c[0];
        // For 0, 10, 90, 100, t is 10 and the centre lines become 5 and 95.
        if (!(t > tol) || !(std::fabs(t - (c[3] - c[2])) < tol)) return std::nullopt;
        return AxisSpec{c[0], c[0] + t * 0.5, c[1], c[2], c[3] - t * 0.5, c[3], t, "edge-pair"};
    }
    return std::nullopt;
}

std::optional<RingRect> ringRectOf(const Annotation& a, double tol) {
    if (a.type != "polygon" || !a.closed.value_or(false) || !a.points || a.points->size() < 8) return std::nullopt;
    // A visible stroke disqualifies the polygon, because the result has room for one frame colour,
    // taken from the fill.
    if (a.color && !a.color->empty() && *a.color != "transparent") return std::nullopt;
    if (!a.fillColor || a.fillColor->empty() || *a.fillColor == "transparent" || *a.fillColor == "none")
        return std::nullopt;
    std::vector<double> xs, ys;
    for (const auto& p : *a.points) {
        xs.push_back(p.empty() ? 0 : p[0]);
        ys.push_back(p.size() < 2 ? 0 : p[1]);
    }
    const auto ax = axisSpec(clusterCoordinates(xs, tol), tol);
    const auto ay = axisSpec(clusterCoordinates(ys, tol), tol);
    if (!ax || !ay) return std::nullopt;
    const double t = (ax->thickness + ay->thickness) * 0.5;
    if (!(t > tol) || !(std::fabs(ax->thickness - t) < tol) || !(std::fabs(ay->thickness - t) < tol)) return std::nullopt;
    const auto onLine = [&](double v, const AxisSpec& s) {
        for (double line : {s.outerMin, s.centerMin, s.innerMin, s.innerMax, s.centerMax, s.outerMax})
            if (std::fabs(v - line) < tol) return true;
        return false;
    };
    for (const auto& p : *a.points) {
        if (p.size() < 2) return std::nullopt;
        // One matching axis is enough, since a point partway along a side is off every line of the
        // other axis.
        if (!onLine(p[0], *ax) && !onLine(p[1], *ay)) return std::nullopt;
    }
    // Both modes give the middle of the stroke: edges 0, 10, 90, 100 yield origin 5 and extent 90.
    const auto origin = [&](const AxisSpec& s) { return s.mode == "centerline" ? s.centerMin : s.outerMin + t * 0.5; };
    const auto extent = [&](const AxisSpec& s) {
        const double e = s.mode == "centerline" ? s.centerMax - s.centerMin : s.outerMax - s.outerMin - t;
        return std::max(e, 0.0);
    };
    return RingRect{origin(*ax), origin(*ay), extent(*ax), extent(*ay), t, *a.fillColor, "transparent"};
}

}  // namespace kestrilo::PolygonRectify
