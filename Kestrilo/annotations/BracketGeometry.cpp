/*
 * Converts rounded rectangles, brackets and braces between a few numbers and bezier commands. Each
 * builder clamps its inputs and lays the commands out in a fixed order. Each parser checks the
 * command count, takes the box from the commands, reads the radius (and the brace's tip) from
 * known positions, then rebuilds the shape and compares it through commandsMatch. Builder and
 * parser therefore have to change together, or stored shapes stop being recognised. Handles are
 * placed with the clamped values, so they sit on the shape as drawn.
 */
#include "annotations/BracketGeometry.h"

#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::BracketGeometry {
namespace {

constexpr double k0 = ShapeConversion::kArcFactor;

BezierCmd2 point(const char* letter, double x, double y) { return pointCommand(letter, x, y); }

bool sameOptional(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Presence is already equal here, so testing a alone guards both dereferences; a NaN
    // difference fails the comparison.
    return !a || std::fabs(*a - *b) <= 0.5;
}

std::optional<GeoRect> boxOf(const std::vector<BezierCmd2>& commands) {
    return ShapeConversion::rectFromCommands(commands);
}

// The parsers call this first because it also establishes that the optional holds a non-empty list
// before they dereference it.
bool startsWithMove(const std::optional<std::vector<BezierCmd2>>& commands) {
    return commands && !commands->empty() && (*commands)[0].cmd == "M";
}

}  // namespace

bool commandsMatch(const std::vector<BezierCmd2>& a, const std::vector<BezierCmd2>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].cmd != b[i].cmd) return false;
        if (!sameOptional(a[i].x, b[i].x) || !sameOptional(a[i].y, b[i].y) || !sameOptional(a[i].x1, b[i].x1) ||
            !sameOptional(a[i].y1, b[i].y1) || !sameOptional(a[i].x2, b[i].x2) || !sameOptional(a[i].y2, b[i].y2))
            return false;
    }
    return true;
}

double clampRoundRectRadius(double r, double w, double h) {
    // The limit is half the shorter side, where neighbouring corners meet: radius 30 in a 100 by
    // 40 box becomes 20.
    return std::max(std::min(r, std::min(std::max(w, 1.0), std::max(h, 1.0)) / 2), 0.0);
}

PathGeometry roundRectGeometry(double x, double y, double w, double h, double radius) {
    const double W = std::max(w, 1.0), H = std::max(h, 1.0);
    ShapeConversion::BezierGeometry g = ShapeConversion::roundedRectBezier(x, y, W, H, clampRoundRectRadius(radius, w, h));
    return {std::move(g.commands), std::move(g.nodes)};
}

std::optional<BoxRadius> parseRoundRect(const std::optional<std::vector<BezierCmd2>>& commands) {
    if (!startsWithMove(commands)) return std::nullopt;
    const std::vector<BezierCmd2>& c = *commands;
    if (c.size() != 9 && c.size() != 4) return std::nullopt;
    if (!c[0].x) return std::nullopt;
    const std::optional<GeoRect> box = boxOf(c);
    if (!box) return std::nullopt;
    // The first point is taken to lie one radius right of the box's left edge; the four-command
    // form counts as radius 0.
    const double radius = c.size() == 4 ? 0.0 : *c[0].x - box->x;
    if (radius < 0) return std::nullopt;
    // The rebuild clamps the radius and raises sides below 1, so numbers outside those limits pass
    // only if the effect stays within the tolerance.
    if (!commandsMatch(roundRectGeometry(box->x, box->y, box->width, box->height, radius).commands, c)) return std::nullopt;
    return BoxRadius{box->x, box->y, box->width, box->height, radius};
}

std::vector<AdjustHandle> roundRectHandles(double x, double y, double w, double h, double radius) {
    return {{x + clampRoundRectRadius(radius, w, h), y, "radius"}};
}

double clampBracketRadius(double r, double w, double h) {
    // Two corners share the height but only one spans the width, hence half of h against the whole
    // of w: radius 15 in a 10 by 40 box becomes 10.
    return std::max(std::min({r, std::max(h, 1.0) / 2, std::max(w, 1.0)}), 0.0);
}

PathGeometry bracketGeometry(double x, double y, double w, double h, double radius) {
    const double W = std::max(w, 1.0), H = std::max(h, 1.0), r = clampBracketRadius(radius, w, h), k = r * k0;
    PathGeometry g;
    // Drawn from the top right round to the bottom right. A 20 by 100 box at the origin with
    // radius 8 passes (20,0), (8,0), (0,8), (0,92), (8,100) and (20,100).
    g.commands = {point("M", x + W, y),
                  point("L", x + r, y),
                  cubicCommand(x + r - k, y, x, y + r - k, x, y + r),
                  point("L", x, y + H - r),
                  cubicCommand(x, y + H - r + k, x + r - k, y + H, x + r, y + H),
                  point("L", x + W, y + H)};
    g.nodes = BezierNodeBuilder::nodes(g.commands, {"corner", "smooth", "smooth", "smooth", "smooth", "corner"});
    return g;
}

std::optional<BoxRadius> parseBracket(const std::optional<std::vector<BezierCmd2>>& commands) {
    if (!startsWithMove(commands) || commands->size() != 6) return std::nullopt;
    const std::vector<BezierCmd2>& c = *commands;
    if (!c[0].y || !c[2].x || !c[2].y) return std::nullopt;
    const std::optional<GeoRect> box = boxOf(c);
    if (!box) return std::nullopt;
    // Command 2 is the upper corner curve, which ends one radius below the top edge where the path
    // starts; it must also end on the left edge.
    const double radius = *c[2].y - *c[0].y;
    if (radius < 0 || !(std::fabs(*c[2].x - box->x) < 0.5)) return std::nullopt;
    if (!commandsMatch(bracketGeometry(box->x, box->y, box->width, box->height, radius).commands, c)) return std::nullopt;
    return BoxRadius{box->x, box->y, box->width, box->height, radius};
}

std::vector<AdjustHandle> bracketHandles(double x, double y, double w, double h, double radius) {
    return {{x, y + clampBracketRadius(radius, w, h), "radius"}};
}

double clampBraceMiddle(double m, double, double) { return std::isfinite(m) ? std::clamp(m, 0.05, 0.95) : 0.5; }

double clampBraceRadius(double r, double w, double h, double middle) {
    // The parts above and below the tip each hold two curves one radius high, so the shorter part
    // caps the radius at half its height. With h 100, w 40 and middle 0.2 the parts are 20 and 80,
    // and the cap is 10.
    const double H = std::max(h, 4.0), m = clampBraceMiddle(middle, h, r);
    return std::max(std::min({r, std::min(H * m, H * (1 - m)) / 2, std::max(w, 2.0) / 2}), 0.0);
}

PathGeometry braceGeometry(double x, double y, double w, double h, double radius, double middle) {
    const double W = std::max(w, 2.0), H = std::max(h, 4.0);
    const double m = clampBraceMiddle(middle, h, radius), r = clampBraceRadius(radius, w, h, middle);
    // The straight runs lie on the vertical centre line xm, and the tip touches the left edge at
    // ym. Each curve is W / 2 wide but r high, so its control offsets differ: a is horizontal, b
    // vertical.
    const double xm = x + W / 2, ym = y + H * m, a = (W / 2) * k0, b = r * k0;
    PathGeometry g;
    g.commands = {point("M", x + W, y),
                  cubicCommand(x + W - a, y, xm, y + r - b, xm, y + r),
                  point("L", xm, ym - r),
                  cubicCommand(xm, ym - r + b, x + a, ym, x, ym),
                  cubicCommand(x + a, ym, xm, ym + r - b, xm, ym + r),
                  point("L", xm, y + H - r),
                  cubicCommand(xm, y + H - r + b, x + W - a, y + H, x + W, y + H)};
    // The fourth node is the tip, where two curves meet in a point, so it is a corner like the two
    // ends.
    g.nodes = BezierNodeBuilder::nodes(g.commands, {"corner", "smooth", "smooth", "corner", "smooth", "smooth", "corner"});
    return g;
}

std::optional<BraceParams> parseBrace(const std::optional<std::vector<BezierCmd2>>& commands) {
    if (!startsWithMove(commands) || commands->size() != 7) return std::nullopt;
    const std::vector<BezierCmd2>& c = *commands;
    if (!c[0].y || !c[1].y || !c[3].y) return std::nullopt;
    const std::optional<GeoRect> box = boxOf(c);
    if (!box) return std::nullopt;
    // Command 1 ends one radius below the top and command 3 ends at the tip. In a box from y 0 to
    // 100, ends at 8 and 50 give radius 8 and middle 0.5.
    const double radius = *c[1].y - *c[0].y, middle = (*c[3].y - box->y) / box->height;
    // The negated range test also rejects the infinity or NaN that a box of zero height would
    // produce.
    if (radius < 0 || !(middle > 0 && middle < 1)) return std::nullopt;
    if (!commandsMatch(braceGeometry(box->x, box->y, box->width, box->height, radius, middle).commands, c))
        return std::nullopt;
    return BraceParams{box->x, box->y, box->width, box->height, radius, middle};
}

std::vector<AdjustHandle> braceHandles(double x, double y, double w, double h, double radius, double middle) {
    // Reading the built commands gives the clamped positions: command 1 ends where the upper curve
    // joins the straight run, command 3 at the tip.
    const PathGeometry g = braceGeometry(x, y, w, h, radius, middle);
    return {{g.commands[1].x.value_or(0), g.commands[1].y.value_or(0), "radius"},
            {g.commands[3].x.value_or(0), g.commands[3].y.value_or(0), "middle"}};
}

std::optional<BoxRadius> roundRectParams(const Annotation& a) {
    // The stored kind only selects the parser; commands that no longer fit the shape still give
    // nullopt.
    if (a.type != "bezier" || a.shapeKind != "roundrect") return std::nullopt;
    return parseRoundRect(a.commands);
}

std::optional<BoxRadius> bracketParams(const Annotation& a) {
    if (a.type != "bezier" || a.shapeKind != "bracket") return std::nullopt;
    return parseBracket(a.commands);
}

std::optional<BraceParams> braceParams(const Annotation& a) {
    if (a.type != "bezier" || a.shapeKind != "brace") return std::nullopt;
    return parseBrace(a.commands);
}

}  // namespace kestrilo::BracketGeometry
