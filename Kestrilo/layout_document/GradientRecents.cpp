/*
 * Brings gradients to one complete form and builds the recents list from such forms. The list
 * update normalizes the new gradient and the old entries before it compares them, so two gradients
 * that differ only in omitted defaults count as one.
 */
#include "layout_document/GradientRecents.h"

#include "render_records/ColorMath.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::GradientRecents {

namespace {

// A value limited to 0...1; NaN takes the default, so stops always sort.
double unit(std::optional<double> v, double fallback) {
    const double value = v.value_or(fallback);
    // Clamp would pass NaN through, so it is caught first; 1.7 ends at 1.
    return std::isnan(value) ? fallback : std::clamp(value, 0.0, 1.0);
}

GradientStop stop(double pos, const char* color) {
    GradientStop s;
    s.pos = pos;
    s.color = color;
    s.opacity = 1;
    s.mid = 0.5;
    return s;
}

GradientStop normalizeStop(const GradientStop& s) {
    GradientStop out;
    out.pos = unit(s.pos, 0);
    out.color = ColorMath::norm(s.color.value_or("#000000"));
    out.opacity = unit(s.opacity, 1);
    out.mid = unit(s.mid, 0.5);
    return out;
}

}  // namespace

Gradient defaultGradient(const std::string& kind) {
    Gradient g;
    g.type = kind == "radial" ? "radial" : "linear";
    g.angle = 90;
    g.cx = g.cy = g.fx = g.fy = 0.5;
    g.radius = 0.75;
    g.aspect = 1;
    g.stops = std::vector<GradientStop>{stop(0, "#ffffff"), stop(1, "#1565c0")};
    return g;
}

Gradient normalize(const Gradient& g) {
    Gradient out;
    out.type = g.type == "radial" ? "radial" : "linear";
    out.angle = g.angle && std::isfinite(*g.angle) ? *g.angle : 90;
    // fx and fy default to the given cx and cy, not to 0.5: with cx 0.3 and no fx, both come out
    // as 0.3.
    const double cx = g.cx.value_or(0.5), cy = g.cy.value_or(0.5);
    out.cx = unit(cx, 0.5);
    out.cy = unit(cy, 0.5);
    out.fx = unit(g.fx.value_or(cx), 0.5);
    out.fy = unit(g.fy.value_or(cy), 0.5);
    // Zero, negative and NaN all fail the comparison and take the default.
    out.radius = g.radius && *g.radius > 0 ? *g.radius : 0.75;
    out.aspect = g.aspect && *g.aspect > 0 ? *g.aspect : 1;
    std::vector<GradientStop> stops;
    if (g.stops)
        for (const GradientStop& s : *g.stops) stops.push_back(normalizeStop(s));
    // normalizeStop has set pos, so the dereference holds; the stable sort keeps stops at one
    // position in their given order.
    std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) { return *a.pos < *b.pos; });
    // A lone stop is dropped, not completed: the default pair replaces the list.
    if (stops.size() < 2) stops = *defaultGradient(*out.type).stops;
    out.stops = std::move(stops);
    return out;
}

std::vector<Gradient> updated(const std::vector<Gradient>& list, const Gradient& adding) {
    const Gradient g = normalize(adding);
    std::vector<Gradient> out{g};
    for (const Gradient& entry : list) {
        Gradient normal = normalize(entry);
        // Skipping the equal entry moves a reused gradient to the front.
        if (!(normal == g)) out.push_back(std::move(normal));
    }
    if (out.size() > maxCount) out.resize(maxCount);
    return out;
}

}  // namespace kestrilo::GradientRecents
