/*
 * Builds the bent arrow's path from a box and four sizes, and reads those sizes back from a stored
 * path. Sizes are clamped before drawing, and both reading and handle placement depend on the
 * fixed order of the eleven commands, so a change to that order must be made in all three places.
 */
#include "annotations/BentArrowGeometry.h"

#include "annotations/BracketGeometry.h"
#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::BentArrowGeometry {

// The limits build on each other, so their order matters: head width bounds thickness, and both,
// with head length, bound the radius. For a 100 × 80 box with thickness 20, half head width 20 and
// head length 30, a radius of 60 is cut to 80 − (20 + 10) = 50.
Clamped clamp(double w, double h, double t, double radius, double headW, double headL) {
    const double W = std::max(w, 4.0), H = std::max(h, 4.0);
    const double hw = std::min(std::max(headW, 1.0), H / 2);
    const double t1 = std::min(std::max(t, minThickness), 2 * hw);
    const double headL1 = std::min(std::max(headL, 2.0), W - 2);
    const double r = std::min(std::max(t1, std::min(H - (hw + t1 / 2), W - headL1)), std::max(radius, t1));
    // The radius never falls below the thickness, so in a narrow box the head gives way: width 30,
    // radius 20 and head length 25 leave a head of 10.
    const double hl = headL1 + r > W ? std::max(W - r, 2.0) : headL1;
    return {t1, r, hw, hl};
}

PathGeometry geometry(double x, double y, double w, double h, double t, double radius, double headW, double headL) {
    const Clamped c = clamp(w, h, t, radius, headW, headL);
    const double W = std::max(w, 4.0), H = std::max(h, 4.0), k = ShapeConversion::kArcFactor;
    // The inner radius is the outer less the thickness, so both bends share a centre and the band
    // keeps its width.
    const double ytop = y + c.headW - c.t / 2, ybot = ytop + c.t, R = c.radius, r = std::max(R - c.t, 0.0), L = c.headL;
    PathGeometry g;
    g.commands = {pointCommand("M", x, y + H),
                  pointCommand("L", x, ytop + R),
                  cubicCommand(x, ytop + R - R * k, x + R - R * k, ytop, x + R, ytop),
                  pointCommand("L", x + W - L, ytop),
                  pointCommand("L", x + W - L, y),
                  pointCommand("L", x + W, y + c.headW),
                  pointCommand("L", x + W - L, y + 2 * c.headW),
                  pointCommand("L", x + W - L, ybot),
                  pointCommand("L", x + R, ybot),
                  cubicCommand(x + R - r * k, ybot, x + c.t, ytop + R - r * k, x + c.t, ytop + R),
                  pointCommand("L", x + c.t, y + H)};
    g.nodes = BezierNodeBuilder::nodes(g.commands, {"corner", "smooth", "smooth", "corner", "corner", "corner", "corner",
                                                    "corner", "smooth", "smooth", "corner"});
    return g;
}

std::optional<Params> parse(const std::optional<std::vector<BezierCmd2>>& commands) {
    if (!commands || commands->size() != 11) return std::nullopt;
    const std::vector<BezierCmd2>& c = *commands;
    if (c[0].cmd != "M" || c[2].cmd != "C" || c[9].cmd != "C") return std::nullopt;
    if (!c[0].x || !c[0].y || !c[2].x || !c[3].x || !c[3].y || !c[4].y || !c[5].x || !c[5].y || !c[10].x)
        return std::nullopt;
    Params p;
    p.x = *c[0].x;
    p.y = *c[4].y;
    p.w = *c[5].x - p.x;
    p.h = *c[0].y - p.y;
    p.headW = *c[5].y - p.y;
    p.headL = *c[5].x - *c[3].x;
    p.t = *c[10].x - p.x;
    p.radius = *c[2].x - p.x;
    if (!(p.w > 0) || !(p.h > 0) || !(p.headW > 0) || !(p.headL > 0) || !(p.t > 0) || !(p.radius > 0)) return std::nullopt;
    if (!(std::fabs(*c[3].y - (*c[5].y - p.t / 2)) <= 0.5)) return std::nullopt;
    // Redrawing from the recovered sizes and comparing rejects a path whose points were moved out
    // of the arrow's form.
    if (!BracketGeometry::commandsMatch(geometry(p.x, p.y, p.w, p.h, p.t, p.radius, p.headW, p.headL).commands, c))
        return std::nullopt;
    return p;
}

std::vector<AdjustHandle> adjustHandles(double x, double y, double w, double h, double t, double radius, double headW,
                                        double headL) {
    const PathGeometry g = geometry(x, y, w, h, t, radius, headW, headL);
    auto at = [&](size_t i, const char* role) {
        return AdjustHandle{g.commands[i].x.value_or(0), g.commands[i].y.value_or(0), role};
    };
    // Positions come from the clamped path, so a handle sits on the drawn outline even when a
    // requested size was out of range.
    return {at(10, "thickness"), at(2, "radius"), at(4, "headLength"), at(6, "headWidth")};
}

std::optional<Params> bentArrowParams(const Annotation& a) {
    if (a.type != "bezier" || a.shapeKind != BentArrow::kind) return std::nullopt;
    return parse(a.commands);
}

}  // namespace kestrilo::BentArrowGeometry
