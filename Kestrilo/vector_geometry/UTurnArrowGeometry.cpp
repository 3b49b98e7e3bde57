/*
 * Turns a size, thickness, radius and head measures into the outline of a U-turn arrow, and reads
 * those measures back from an outline. geometry and adjustHandles both start from clamp and span,
 * which keeps the handles on the drawn shape. parse goes the other way: it takes values from fixed
 * command positions, rebuilds the outline through geometry and accepts it only if the two match.
 * Any change to the command order in geometry therefore needs the same change in parse.
 */
#include "vector_geometry/UTurnArrowGeometry.h"

#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/ShapeConversion.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::UTurnArrowGeometry {

namespace {

// max(v, lo) that gives lo for a NaN: a value that compares false with everything takes the lower
// bound of its first clamp.
double atLeast(double v, double lo) { return v >= lo ? v : lo; }

}  // namespace

// Each limit uses the ones before it, so the order matters: thickness, head width, span, head
// length, tip, radius. For 100 by 100 with t 18, headW 16, headL 18 and tipY 85, only a radius
// above 46.5 (half the span of 93) is cut.
Clamped clamp(double w, double h, double t, double radius, double headW, double headL, double tipY) {
    const double W = atLeast(w, 8), H = atLeast(h, 8);
    // headW is measured from the head's centre line to one side, so half the width is its ceiling.
    const double hw0 = std::min(W / 2, atLeast(headW, 1));
    Clamped c;
    // The last bound keeps the band no wider than the whole head.
    c.t = std::min({atLeast(t, minThickness), W / 2, H / 2, 2 * hw0});
    c.headW = std::min(std::max(hw0, c.t / 2), std::max(c.t / 2, W - 1.5 * c.t));
    // Must stay the same formula as span, which geometry uses to place the right band.
    const double sp = std::max(c.t / 2 + W - c.headW, 2 * c.t);
    const double hl0 = atLeast(headL, 2);
    const double tip0 = std::min(H, atLeast(tipY, hl0 + c.t));
    c.headL = std::min(hl0, std::max(tip0 - c.t, 2.0));
    c.tipY = std::min(H, std::max(tip0, c.t + c.headL));
    // The upper limits keep the curves from meeting across the top or running into the head. The
    // outer max wins when space is short, so the radius is never below the thickness.
    c.radius = std::max(c.t, std::min(std::max(c.t, std::min(c.tipY - c.headL, sp / 2)), atLeast(radius, c.t)));
    return c;
}

// Distance between the band's outer edges. For w = 100, t = 18, headW = 16 it is 93, which puts
// the head's right end at 93 - 9 + 16 = 100, the full width.
double span(double w, double t, double headW) { return std::max(t / 2 + w - headW, 2 * t); }

// Measures from the right band's centre line to the dragged position: 100 - (0 + 93 - 9) = 16. The
// result is not clamped and is negative left of that line.
double headWidth(double draggedTo, double x, double sp, double t) { return draggedTo - (x + sp - t / 2); }

Geometry geometry(double x, double y, double w, double h, double t0, double radius, double headW0, double headL0,
                  double tipY0) {
    const Clamped c = clamp(w, h, t0, radius, headW0, headL0, tipY0);
    const double W = atLeast(w, 8), H = atLeast(h, 8);
    const double t = c.t, r = c.radius, headW = c.headW, headL = c.headL, tipY = c.tipY;
    const double sp = span(W, t, headW);
    // With the radius equal to the thickness the inner radius is 0, and the inner curves shrink to
    // points.
    const double ri = std::max(r - t, 0.0);
    const double k = ShapeConversion::kArcFactor, q = r * k, qi = ri * k;
    const double xc = x + sp - t / 2;
    // Without a straight top both of its lines are left out, giving 13 commands instead of 15;
    // parse tells the two forms apart by that count.
    const bool straightTop = sp - 2 * r > 0.01;
    Geometry g;
    std::vector<std::string> modes;
    // Adds a command and its mode together, so the two lists stay the same length for the node
    // builder.
    const auto add = [&](BezierCmd2 cmd, const char* mode) {
        g.commands.push_back(std::move(cmd));
        modes.push_back(mode);
    };
    add(pointCommand("M", x, y + H), "corner");
    add(pointCommand("L", x, y + r), "smooth");
    add(cubicCommand(x, y + r - q, x + r - q, y, x + r, y), "smooth");
    if (straightTop) add(pointCommand("L", x + sp - r, y), "smooth");
    add(cubicCommand(x + sp - r + q, y, x + sp, y + r - q, x + sp, y + r), "smooth");
    add(pointCommand("L", x + sp, y + tipY - headL), "corner");
    add(pointCommand("L", xc + headW, y + tipY - headL), "corner");
    add(pointCommand("L", xc, y + tipY), "corner");
    add(pointCommand("L", xc - headW, y + tipY - headL), "corner");
    add(pointCommand("L", x + sp - t, y + tipY - headL), "corner");
    add(pointCommand("L", x + sp - t, y + r), "smooth");
    add(cubicCommand(x + sp - t, y + r - qi, x + sp - r + qi, y + t, x + sp - r, y + t), "smooth");
    if (straightTop) add(pointCommand("L", x + r, y + t), "smooth");
    add(cubicCommand(x + r - qi, y + t, x + t, y + r - qi, x + t, y + r), "smooth");
    add(pointCommand("L", x + t, y + H), "corner");
    g.nodes = BezierNodeBuilder::nodes(g.commands, modes);
    return g;
}

std::optional<Params> parse(const std::optional<std::vector<BezierCmd2>>& commandsIn) {
    if (!commandsIn) return std::nullopt;
    const std::vector<BezierCmd2>& c = *commandsIn;
    const size_t n = c.size();
    if (n != 13 && n != 15) return std::nullopt;
    // Index of the second outer curve, one later when the straight top precedes it. Counting from
    // it, k + 2 is the head's right end, k + 3 the tip and k + 7 the first inner curve.
    const size_t k = n == 15 ? 4 : 3;
    const auto letter = [&](size_t i) { return c[i].cmd.value_or(""); };
    if (letter(0) != "M" || letter(2) != "C" || letter(k) != "C" || letter(k + 7) != "C" || letter(n - 2) != "C")
        return std::nullopt;
    // Covers the points dereferenced in full below; the two used only for x are checked next.
    for (size_t i : {size_t(0), size_t(2), k + 2, k + 3})
        if (!c[i].x || !c[i].y) return std::nullopt;
    if (!c[k].x || !c[n - 1].x) return std::nullopt;
    const double x0 = *c[0].x, y0 = *c[0].y, x2 = *c[2].x, y2 = *c[2].y;
    const double H = y0 - y2, r = x2 - x0, t = *c[n - 1].x - x0, sp = *c[k].x - x0;
    if (!(H > 0) || !(r > 0) || !(t > 0) || !(sp > 0)) return std::nullopt;
    // Without a straight top the span must be two radii: r = 30 allows a span from 59.5 to 60.5.
    if (n == 13 && !(std::fabs(sp - 2 * r) <= 0.5)) return std::nullopt;
    if (n == 15 && !(sp - 2 * r > 0.01)) return std::nullopt;
    const double xc = x0 + sp - t / 2;
    if (!(std::fabs(*c[k + 3].x - xc) <= 0.5)) return std::nullopt;
    const double headW = *c[k + 2].x - xc, headL = *c[k + 3].y - *c[k + 2].y, tipY = *c[k + 3].y - y2;
    if (!(headW > 0) || !(headL > 0) || !(tipY > 0)) return std::nullopt;
    Params p{x0, y2, std::max(xc + headW, x0 + sp) - x0, H, t, r, headW, headL, tipY};
    // The rebuild passes through clamp, so measures that clamp would noticeably change give a
    // different outline and are refused.
    const Geometry rebuilt = geometry(p.x, p.y, p.w, p.h, p.t, p.radius, p.headW, p.headL, p.tipY);
    if (rebuilt.commands.size() != n) return std::nullopt;
    const auto close = [](const std::optional<double>& a, const std::optional<double>& b) {
        // A coordinate must be present in both or absent in both; two absent ones match.
        if (a.has_value() != b.has_value()) return false;
        return !a || std::fabs(*a - *b) <= 0.5;
    };
    for (size_t i = 0; i < n; ++i) {
        const BezierCmd2& a = c[i];
        const BezierCmd2& b = rebuilt.commands[i];
        if (a.cmd != b.cmd || !close(a.x, b.x) || !close(a.y, b.y) || !close(a.x1, b.x1) || !close(a.y1, b.y1) ||
            !close(a.x2, b.x2) || !close(a.y2, b.y2))
            return std::nullopt;
    }
    return p;
}

std::vector<Handle> adjustHandles(double x, double y, double w, double h, double t0, double radius, double headW0,
                                  double headL0, double tipY0) {
    const Clamped c = clamp(w, h, t0, radius, headW0, headL0, tipY0);
    // Repeats the floor of 8 from clamp, so that span works with the same width.
    const double W = atLeast(w, 8), H = atLeast(h, 8);
    const double sp = span(W, c.t, c.headW);
    const double xc = x + sp - c.t / 2;
    return {{x + c.t, y + H, "thickness"},
            {x + c.radius, y, "radius"},
            {xc + c.headW, y + c.tipY - c.headL, "headWidth"},
            {xc - c.headW, y + c.tipY - c.headL, "headLength"},
            {xc, y + c.tipY, "headPosition"}};
}

std::optional<Params> uTurnArrowParams(const Annotation& a) {
    // An absent type or shapeKind compares unequal to the text and is refused as well.
    if (a.type != "bezier" || a.shapeKind != "uturnarrow") return std::nullopt;
    return parse(a.commands);
}

}  // namespace kestrilo::UTurnArrowGeometry
