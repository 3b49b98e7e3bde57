/*
 * Turns a preset shape name and its adjust values into drawing dictionaries. presetGeometryOutline
 * resolves flowchart aliases, looks the name up in a table of drawing kinds and switches on the
 * kind. Most straight-edged shapes are computed as points in frame space and mapped by
 * polygonFromPoints, curved ones come from the curved outline functions, and upright boxes and
 * lines become simple primitives that apply the transform themselves. A name the table does not
 * hold is drawn as a rectangle. readAdjustValues supplies the adjust values from the shape's XML,
 * and a shape without them takes the defaults.
 */
#include "pptx_import/PptxGeometryPreset.h"

#include "pptx_import/PptxGeometryCurved.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace kestrilo {

namespace pptx_geometry_preset {

// Ways of drawing, not preset names: several names can share a kind, and the arc, ring and
// blockArrow code tells its shapes apart by the name passed along. The switch in
// presetGeometryOutline has no default, so a new kind without a case there would give no outline.
enum class PresetKind {
    rect,
    ellipse,
    bezierEllipse,
    roundRect,
    terminator,
    line,
    leftBracket,
    rightBracket,
    bracketPair,
    leftBrace,
    rightBrace,
    bracePair,
    triangle,
    rtTriangle,
    diamond,
    parallelogram,
    trapezoid,
    regularPolygon,
    star,
    blockArrow,
    arc,
    ring,
    heart,
    cloud,
    hexagon,
    octagon,
    chevron,
    homePlate,
    leftRightArrow,
    upDownArrow,
    wave,
    can,
};

struct PresetEntry {
    PresetKind kind;
    int count = 0;  // vertices of a regular polygon, points of a star
};

// Flowchart names that are drawn as another preset.
const std::unordered_map<std::string_view, std::string_view>& flowchartAliases() {
    // Looked up once, before the preset table, so a target has to be a name from that table and
    // not another alias; an unlisted target would end up as a rectangle. The views are of string
    // literals and stay valid for the whole run.
    static const std::unordered_map<std::string_view, std::string_view> aliases{
        {"flowChartProcess", "rect"},
        {"flowChartPredefinedProcess", "rect"},
        {"flowChartInternalStorage", "rect"},
        {"flowChartAlternateProcess", "rect"},
        {"flowChartDecision", "diamond"},
        {"flowChartInputOutput", "parallelogram"},
        {"flowChartManualInput", "parallelogram"},
        {"flowChartPreparation", "hexagon"},
        {"flowChartExtract", "triangle"},
        {"flowChartMerge", "triangle"},
        {"flowChartManualOperation", "trapezoid"},
    };
    return aliases;
}

const std::unordered_map<std::string_view, PresetEntry>& presetTable() {
    using K = PresetKind;
    // Built on first use and then shared. Some presets are simplified here: the snipped rectangles
    // and the plaque are drawn as plain rectangles. Flowchart names that need a kind of their own,
    // such as flowChartTerminator, stand here instead of among the aliases.
    static const std::unordered_map<std::string_view, PresetEntry> table{
        {"rect", {K::rect}},
        {"snip1Rect", {K::rect}},
        {"snip2SameRect", {K::rect}},
        {"plaque", {K::rect}},
        {"ellipse", {K::ellipse}},
        {"circle", {K::ellipse}},
        {"flowChartConnector", {K::bezierEllipse}},
        {"flowChartOffpageConnector", {K::bezierEllipse}},
        {"roundRect", {K::roundRect}},
        {"flowChartTerminator", {K::terminator}},
        {"line", {K::line}},
        {"straightConnector1", {K::line}},
        {"leftBracket", {K::leftBracket}},
        {"rightBracket", {K::rightBracket}},
        {"bracketPair", {K::bracketPair}},
        {"leftBrace", {K::leftBrace}},
        {"rightBrace", {K::rightBrace}},
        {"bracePair", {K::bracePair}},
        {"triangle", {K::triangle}},
        {"rtTriangle", {K::rtTriangle}},
        {"diamond", {K::diamond}},
        {"parallelogram", {K::parallelogram}},
        {"trapezoid", {K::trapezoid}},
        {"pentagon", {K::regularPolygon, 5}},
        {"hexagon", {K::hexagon}},
        {"heptagon", {K::regularPolygon, 7}},
        {"octagon", {K::octagon}},
        {"decagon", {K::regularPolygon, 10}},
        {"dodecagon", {K::regularPolygon, 12}},
        {"star4", {K::star, 4}},
        {"star5", {K::star, 5}},
        {"star6", {K::star, 6}},
        {"star7", {K::star, 7}},
        {"star8", {K::star, 8}},
        {"star10", {K::star, 10}},
        {"star12", {K::star, 12}},
        {"star16", {K::star, 16}},
        {"star24", {K::star, 24}},
        {"star32", {K::star, 32}},
        {"upArrow", {K::blockArrow}},
        {"downArrow", {K::blockArrow}},
        {"leftArrow", {K::blockArrow}},
        {"rightArrow", {K::blockArrow}},
        {"arc", {K::arc}},
        {"pie", {K::arc}},
        {"chord", {K::arc}},
        {"blockArc", {K::ring}},
        {"donut", {K::ring}},
        {"noSmoking", {K::ring}},
        {"heart", {K::heart}},
        {"cloud", {K::cloud}},
        {"cloudCallout", {K::cloud}},
        {"chevron", {K::chevron}},
        {"homePlate", {K::homePlate}},
        {"leftRightArrow", {K::leftRightArrow}},
        {"upDownArrow", {K::upDownArrow}},
        {"wave", {K::wave}},
        {"can", {K::can}},
    };
    return table;
}

// Adjust value as a ratio of its full scale, clamped, or the default when absent.
double adjustRatio(const AdjustValues& adjust, std::string_view name, double scale, double low, double high,
                   double fallback) {
    const std::optional<double> value = adjustValue(adjust, name);
    // The fallback is already a ratio and is not clamped, unlike in pinnedAdjust, where it is in
    // the file's units and is clamped like a given value.
    return value ? std::clamp(*value / scale, low, high) : fallback;
}

JSONValue::Object boxPrimitive(const char* type, const ShapeFrame& f, const PlacementTransform& t,
                               const std::string& strokeColor, const std::string& fillColor, double lineWidth) {
    // Two opposite corners describe the box only while its sides stay parallel to the axes, and
    // the frame's flip and rotation are not looked at, so callers test isAxisAligned first. Taking
    // the minimum and the absolute difference allows the corners to arrive in either order: x
    // values of 300 and 100 give x = 100 and w = 200.
    const double x0 = t.mapX(f.x, f.y), y0 = t.mapY(f.x, f.y);
    const double x1 = t.mapX(f.x + f.width, f.y + f.height), y1 = t.mapY(f.x + f.width, f.y + f.height);
    JSONValue::Object d;
    d["type"] = type;
    d["x"] = std::min(x0, x1);
    d["y"] = std::min(y0, y1);
    d["w"] = std::abs(x1 - x0);
    d["h"] = std::abs(y1 - y0);
    d["color"] = strokeColor;
    d["size"] = lineWidth;
    d["fillColor"] = fillColor;
    return d;
}

JSONValue::Object lineOutline(const ShapeFrame& f, const PlacementTransform& t, const std::string& strokeColor,
                              double lineWidth) {
    // An unflipped line runs from the frame's top left to its bottom right. A flip swaps the two
    // ends on its axis, so with flipH alone it runs from top right to bottom left.
    const double sx = f.flipH ? f.x + f.width : f.x;
    const double sy = f.flipV ? f.y + f.height : f.y;
    const double ex = f.flipH ? f.x : f.x + f.width;
    const double ey = f.flipV ? f.y : f.y + f.height;
    JSONValue::Object d;
    d["type"] = "line";
    d["x"] = t.mapX(sx, sy);
    d["y"] = t.mapY(sx, sy);
    d["x2"] = t.mapX(ex, ey);
    d["y2"] = t.mapY(ex, ey);
    // A line has no fill to show in place of its stroke, so a transparent stroke turns black, and
    // the width below is at least 0.5.
    d["color"] = strokeColor == "transparent" ? std::string("#000000") : strokeColor;
    d["size"] = std::max(lineWidth, 0.5);
    return d;
}

// Points at fractions (fx, fy) of the frame.
std::vector<GeoPoint> framePoints(const ShapeFrame& f, std::initializer_list<GeoPoint> fractions) {
    std::vector<GeoPoint> points;
    points.reserve(fractions.size());
    // The fraction (0.5, 0) of a 200 by 100 frame at (10, 20) is the middle of its top side, (110,
    // 20).
    for (GeoPoint p : fractions) points.push_back({f.x + p.x * f.width, f.y + p.y * f.height});
    return points;
}

std::vector<GeoPoint> regularPolygonPoints(int n, const ShapeFrame& f) {
    const double cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    std::vector<GeoPoint> points;
    points.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // The quarter turn taken off puts the first corner at the top centre, and the rest follow
        // clockwise on the ellipse inside the frame. For n = 5 the second corner is at 72 - 90 =
        // -18 degrees, which is 0.951 of the half width to the right and 0.309 of the half height
        // above the centre.
        const double theta = 2 * std::numbers::pi * k / n - std::numbers::pi / 2;
        points.push_back({cx + f.width / 2 * std::cos(theta), cy + f.height / 2 * std::sin(theta)});
    }
    return points;
}

// The outlines below follow the preset shape definitions of DrawingML: ss is the shorter side, and
// each adjust value is pinned to the range the definition gives it.
double pinnedAdjust(const AdjustValues& adjust, std::string_view name, double fallback, double high) {
    const std::optional<double> value = adjustValue(adjust, name);
    // std::clamp is undefined when the upper limit is below the lower one, so a negative limit, as
    // from a frame with a negative side, is raised to 0 first.
    return std::clamp(value.value_or(fallback), 0.0, std::max(high, 0.0));
}

std::vector<GeoPoint> hexagonPoints(const ShapeFrame& f, const AdjustValues& adjust) {
    const double ss = std::min(f.width, f.height);
    // The limit is what makes x1 reach half the width, where the top side shrinks to a point. In a
    // 200 by 100 frame it is 100000, giving x1 = 100, while the default of 25000 gives x1 = 25. An
    // empty frame skips the division and gets 0.
    const double a = ss > 0 ? pinnedAdjust(adjust, "adj", 25000, 50000 * f.width / ss) : 0;
    const double x1 = ss * a / 100000, vc = f.y + f.height / 2;
    // The definition's vertical factor makes the slanted edges meet the top and bottom exactly.
    return {{f.x, vc}, {f.x + x1, f.y}, {f.x + f.width - x1, f.y}, {f.x + f.width, vc},
            {f.x + f.width - x1, f.y + f.height}, {f.x + x1, f.y + f.height}};
}

std::vector<GeoPoint> octagonPoints(const ShapeFrame& f, const AdjustValues& adjust) {
    const double ss = std::min(f.width, f.height);
    // The cut is the same along both axes and at most half the shorter side. The default makes a
    // square's octagon regular: with a side of 100, c is 29.289, the straight sides are 100 -
    // 58.578 = 41.42 and the slanted ones 29.289 * sqrt(2) = 41.42.
    const double c = ss * pinnedAdjust(adjust, "adj", 29289, 50000) / 100000;
    const double r = f.x + f.width, b = f.y + f.height;
    return {{f.x, f.y + c}, {f.x + c, f.y}, {r - c, f.y}, {r, f.y + c}, {r, b - c}, {r - c, b}, {f.x + c, b}, {f.x, b - c}};
}

std::vector<GeoPoint> chevronPoints(const ShapeFrame& f, const AdjustValues& adjust, bool notched) {
    const double ss = std::min(f.width, f.height);
    // The limit lets the point take up the whole width at most. In a 200 by 100 frame the default
    // gives d = 50, so the slanted sides start at x = 150 and meet at x = 200.
    const double a = ss > 0 ? pinnedAdjust(adjust, "adj", 50000, 100000 * f.width / ss) : 0;
    const double d = ss * a / 100000, r = f.x + f.width, b = f.y + f.height, vc = f.y + f.height / 2;
    if (!notched) return {{f.x, f.y}, {r - d, f.y}, {r, vc}, {r - d, b}, {f.x, b}};
    // The sixth point is the notch in the left side, as deep as the tip is long, so the back edges
    // run parallel to the front ones.
    return {{f.x, f.y}, {r - d, f.y}, {r, vc}, {r - d, b}, {f.x, b}, {f.x + d, vc}};
}

std::vector<GeoPoint> doubleArrowPoints(const ShapeFrame& f, const AdjustValues& adjust, bool across) {
    const double ss = std::min(f.width, f.height);
    const double along = across ? f.width : f.height, thick = across ? f.height : f.width;
    const double a1 = pinnedAdjust(adjust, "adj1", 50000, 100000);
    // The limit stops the two heads at the middle of the arrow, where they meet. A 200 by 100
    // arrow lying across has by default head = 50 and half = 25: the shaft is 50 thick and 100
    // long.
    const double a2 = ss > 0 ? pinnedAdjust(adjust, "adj2", 50000, 50000 * along / ss) : 0;
    const double head = ss * a2 / 100000, half = thick * a1 / 200000;
    // In (along, across-the-shaft) coordinates from the frame's corner, then laid along the axis.
    const std::vector<GeoPoint> local = {{0, thick / 2},         {head, 0},           {head, thick / 2 - half},
                                         {along - head, thick / 2 - half}, {along - head, 0}, {along, thick / 2},
                                         {along - head, thick},  {along - head, thick / 2 + half},
                                         {head, thick / 2 + half}, {head, thick}};
    std::vector<GeoPoint> points;
    // Swapping the coordinates stands the arrow upright. This also reverses the order in which the
    // corners go round, but the shape is symmetric and looks the same.
    for (const GeoPoint& p : local) points.push_back(across ? GeoPoint{f.x + p.x, f.y + p.y} : GeoPoint{f.x + p.y, f.y + p.x});
    return points;
}

}  // namespace pptx_geometry_preset

std::vector<GeoPoint> presetBlockArrowPoints(std::string_view name, const ShapeFrame& frame,
                                               const AdjustValues& adjust) {
    const double x = frame.x, y = frame.y, w = frame.width, h = frame.height;
    const double cx = x + w / 2, cy = y + h / 2;
    // Names other than leftArrow, rightArrow and downArrow give the up arrow, from the last return
    // below.
    const bool across = name == "leftArrow" || name == "rightArrow";
    // The head's length is a share of the shorter side, as the file format defines it, up to the
    // whole length of the arrow.
    const double ss = std::min(w, h), along = across ? w : h;
    const double s = pptx_geometry_preset::adjustRatio(adjust, "adj1", 100000, 0.01, 0.99, 0.5);
    // The longest head as a ratio of the shorter side, 2 for a 200 by 100 right arrow. It is kept
    // from falling below 0.01, the lower limit of the clamp that uses it, because reversed limits
    // are undefined there.
    const double most = ss > 0 && along / ss >= 0.01 ? along / ss : 0.01;
    const double p = ss > 0 ? pptx_geometry_preset::adjustRatio(adjust, "adj2", 100000, 0.01, most, 0.5) : 0;
    // The floor of 0.01 can ask for more than a very short arrow has, so the head is cut to the
    // arrow's length. A 200 by 100 right arrow without adjusts has len = 50 and a shaft 50 thick,
    // from 25 to 75 below the top.
    const double len = std::min(ss * p, along);
    if (across) {
        const double t = h * s;
        const double top = y + (h - t) / 2, bottom = y + (h + t) / 2;
        if (name == "rightArrow")
            return {{x, top}, {x + w - len, top}, {x + w - len, y}, {x + w, cy},
                    {x + w - len, y + h}, {x + w - len, bottom}, {x, bottom}};
        return {{x + w, top}, {x + len, top}, {x + len, y}, {x, cy},
                {x + len, y + h}, {x + len, bottom}, {x + w, bottom}};
    }
    // The upright arrows measure the shaft across the width. Both lists start at the tail and go
    // round by way of the tip, so the closing edge is the end of the shaft.
    const double t = w * s;
    const double left = x + (w - t) / 2, right = x + (w + t) / 2;
    if (name == "downArrow")
        return {{left, y}, {right, y}, {right, y + h - len}, {x + w, y + h - len},
                {cx, y + h}, {x, y + h - len}, {left, y + h - len}};
    return {{left, y + h}, {right, y + h}, {right, y + len}, {x + w, y + len}, {cx, y}, {x, y + len}, {left, y + len}};
}

JSONValue::Object starPolygon(int points, const ShapeFrame& frame, const PlacementTransform& transform,
                              const AdjustValues& adjust, const std::string& strokeColor,
                              const std::string& fillColor, double lineWidth) {
    std::optional<double> inner = adjustValue(adjust, "adj");
    if (!inner) inner = adjustValue(adjust, "adj1");
    // The inner corners' distance from the centre as a share of the tips', with 50000 for the full
    // distance: 19098 gives 0.38196, the same as the default. The limits keep the inner corners
    // off the centre and inside the tips.
    const double q = inner ? std::clamp(*inner / 50000, 0.01, 0.99) : 0.38196;
    // Stars whose points fall short of the box's sides are stretched to reach them ("hf" across, "vf"
    // down from the top point), as the file format defines its 5-, 6-, 7- and 10-point stars.
    const double defaultHf = points == 5 || points == 10 ? 105146 : points == 6 ? 115470 : points == 7 ? 102572 : 100000;
    const double defaultVf = points == 5 ? 110557 : points == 7 ? 105210 : 100000;
    const double hf = std::clamp(adjustValue(adjust, "hf").value_or(defaultHf) / 100000, 0.1, 10.0);
    const double vf = std::clamp(adjustValue(adjust, "vf").value_or(defaultVf) / 100000, 0.1, 10.0);
    // The centre moves down with the stretch, so the top tip stays on the frame's top side. For
    // five points the lower tips are sin(54) = 0.809 of ry below the centre, and 1.10557 * 1.809 =
    // 2 half heights reaches the bottom side. Across, cos(18) * 1.05146 = 1 reaches the left and
    // right sides.
    const double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2 * vf;
    const double rx = frame.width / 2 * hf, ry = frame.height / 2 * vf;
    std::vector<GeoPoint> vertices;
    vertices.reserve(static_cast<size_t>(2 * points));
    for (int k = 0; k < 2 * points; ++k) {
        // Steps of half the angle between two tips, starting at the top: even steps are tips and
        // odd ones inner corners. A 5-point star has its first inner corner at 36 - 90 = -54
        // degrees.
        const double theta = k * std::numbers::pi / points - std::numbers::pi / 2;
        const double f = k % 2 == 0 ? 1.0 : q;
        vertices.push_back({cx + f * rx * std::cos(theta), cy + f * ry * std::sin(theta)});
    }
    return polygonFromPoints(vertices, true, frame, transform, strokeColor, fillColor, lineWidth);
}

std::vector<JSONValue::Object> presetGeometryOutline(std::string_view name, const ShapeFrame& frame,
                                                     const PlacementTransform& transform,
                                                     const std::string& strokeColor, const std::string& fillColor,
                                                     const AdjustValues& adjust, double lineWidth) {
    using Kind = pptx_geometry_preset::PresetKind;
    lineWidth = usableLineWidth(lineWidth);
    // The name itself is replaced, so the table and the outline functions that take a name see the
    // preset and not the flowchart name.
    if (const auto alias = pptx_geometry_preset::flowchartAliases().find(name);
        alias != pptx_geometry_preset::flowchartAliases().end())
        name = alias->second;
    const auto& table = pptx_geometry_preset::presetTable();
    const auto found = table.find(name);
    const pptx_geometry_preset::PresetEntry entry = found == table.end() ? pptx_geometry_preset::PresetEntry{Kind::rect}
                                                                         : found->second;
    const ShapeFrame& f = frame;
    // For shapes with fixed proportions: the corners are given as fractions of the frame. Adjust
    // values play no part in them.
    auto polygon = [&](std::initializer_list<GeoPoint> fractions, bool closed) {
        return polygonFromPoints(pptx_geometry_preset::framePoints(f, fractions), closed, f, transform, strokeColor,
                                 fillColor, lineWidth);
    };
    std::vector<JSONValue::Object> out;
    switch (entry.kind) {
    case Kind::rect:
        // An upright frame keeps the rectangle as a box primitive. A turned, flipped or sheared
        // one cannot be told by x, y, w and h, so its four corners are mapped one by one.
        if (isAxisAligned(f, transform))
            out.push_back(pptx_geometry_preset::boxPrimitive("rect", f, transform, strokeColor, fillColor, lineWidth));
        else
            out.push_back(polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true));
        break;
    case Kind::ellipse:
        if (isAxisAligned(f, transform))
            out.push_back(
                pptx_geometry_preset::boxPrimitive("ellipse", f, transform, strokeColor, fillColor, lineWidth));
        else
            out.push_back(ellipseBezierOutline(f, transform, strokeColor, fillColor, lineWidth));
        break;
    case Kind::bezierEllipse:
        // A path even when the frame is upright, unlike the ellipse kind.
        out.push_back(ellipseBezierOutline(f, transform, strokeColor, fillColor, lineWidth));
        break;
    case Kind::roundRect:
        out.push_back(roundRectOutline(f, transform, strokeColor, fillColor, adjust, lineWidth));
        break;
    case Kind::terminator:
        // The empty adjust values make the corner radius the default of about a sixth of the
        // shorter side, whatever the shape's own adjusts say.
        out.push_back(roundRectOutline(f, transform, strokeColor, fillColor, AdjustValues{}, lineWidth));
        break;
    case Kind::line:
        out.push_back(pptx_geometry_preset::lineOutline(f, transform, strokeColor, lineWidth));
        break;
    case Kind::leftBracket:
        // Open, so the side between the first and last point gets no stroke.
        out.push_back(polygon({{1, 0}, {0, 0}, {0, 1}, {1, 1}}, false));
        break;
    case Kind::rightBracket:
        out.push_back(polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false));
        break;
    case Kind::bracketPair:
        out.push_back(polygon({{0.25, 0}, {0, 0}, {0, 1}, {0.25, 1}}, false));
        out.push_back(polygon({{0.75, 0}, {1, 0}, {1, 1}, {0.75, 1}}, false));
        break;
    case Kind::leftBrace:
        // The spine runs down the middle of the frame, and the points at 0.45 and 0.55 of the
        // height leave it for the tip on the left side. The other braces use the same heights.
        out.push_back(polygon({{1, 0}, {0.5, 0}, {0.5, 0.45}, {0, 0.5}, {0.5, 0.55},
                               {0.5, 1}, {1, 1}},
                              false));
        break;
    case Kind::rightBrace:
        out.push_back(polygon({{0, 0}, {0.5, 0}, {0.5, 0.45}, {1, 0.5}, {0.5, 0.55},
                               {0.5, 1}, {0, 1}},
                              false));
        break;
    case Kind::bracePair:
        out.push_back(polygon({{0.3, 0}, {0.12, 0}, {0.12, 0.45}, {0, 0.5}, {0.12, 0.55}, {0.12, 1}, {0.3, 1}}, false));
        out.push_back(polygon({{0.7, 0}, {0.88, 0}, {0.88, 0.45}, {1, 0.5}, {0.88, 0.55}, {0.88, 1}, {0.7, 1}}, false));
        break;
    case Kind::triangle:
        out.push_back(polygon({{0.5, 0}, {1, 1}, {0, 1}}, true));
        break;
    case Kind::rtTriangle:
        out.push_back(polygon({{0, 0}, {0, 1}, {1, 1}}, true));
        break;
    case Kind::diamond:
        out.push_back(polygon({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}, true));
        break;
    case Kind::parallelogram: {
        // A fixed slant of a quarter of the shorter side, so a wide parallelogram does not lean
        // further than a square of the same height. The trapezoid below takes its inset from the
        // width alone.
        const double i = 0.25 * std::min(f.width, f.height);
        out.push_back(polygonFromPoints({{f.x + i, f.y}, {f.x + f.width, f.y}, {f.x + f.width - i, f.y + f.height},
                                         {f.x, f.y + f.height}},
                                        true, f, transform, strokeColor, fillColor, lineWidth));
        break;
    }
    case Kind::trapezoid: {
        const double i = 0.25 * f.width;
        out.push_back(polygonFromPoints({{f.x + i, f.y}, {f.x + f.width - i, f.y}, {f.x + f.width, f.y + f.height},
                                         {f.x, f.y + f.height}},
                                        true, f, transform, strokeColor, fillColor, lineWidth));
        break;
    }
    case Kind::regularPolygon:
        out.push_back(polygonFromPoints(pptx_geometry_preset::regularPolygonPoints(entry.count, f), true, f,
                                        transform, strokeColor, fillColor, lineWidth));
        break;
    case Kind::star:
        out.push_back(starPolygon(entry.count, f, transform, adjust, strokeColor, fillColor, lineWidth));
        break;
    case Kind::blockArrow:
        out.push_back(polygonFromPoints(presetBlockArrowPoints(name, f, adjust), true, f, transform, strokeColor,
                                        fillColor, lineWidth));
        break;
    case Kind::arc:
        out.push_back(arcOutline(name, f, transform, adjust, strokeColor, fillColor, lineWidth));
        break;
    case Kind::ring:
        out.push_back(ringOutline(name, f, transform, adjust, strokeColor, fillColor, lineWidth));
        break;
    case Kind::heart:
        out.push_back(heartOutline(f, transform, strokeColor, fillColor, lineWidth));
        break;
    case Kind::cloud:
        // The parts keep their order, the filled outline before the strokes of the inner edges;
        // the can likewise gives its body before its top face.
        for (JSONValue::Object& part : cloudOutline(f, transform, strokeColor, fillColor, lineWidth)) out.push_back(std::move(part));
        break;
    case Kind::hexagon:
        out.push_back(polygonFromPoints(pptx_geometry_preset::hexagonPoints(f, adjust), true, f, transform, strokeColor,
                                        fillColor, lineWidth));
        break;
    case Kind::octagon:
        out.push_back(polygonFromPoints(pptx_geometry_preset::octagonPoints(f, adjust), true, f, transform, strokeColor,
                                        fillColor, lineWidth));
        break;
    case Kind::chevron:
    case Kind::homePlate:
        // Both kinds have the same point at the right; the flag adds the notch that sets the
        // chevron apart.
        out.push_back(polygonFromPoints(pptx_geometry_preset::chevronPoints(f, adjust, entry.kind == Kind::chevron), true,
                                        f, transform, strokeColor, fillColor, lineWidth));
        break;
    case Kind::leftRightArrow:
    case Kind::upDownArrow:
        out.push_back(polygonFromPoints(pptx_geometry_preset::doubleArrowPoints(f, adjust, entry.kind == Kind::leftRightArrow),
                                        true, f, transform, strokeColor, fillColor, lineWidth));
        break;
    case Kind::wave:
        out.push_back(waveOutline(f, transform, adjust, strokeColor, fillColor, lineWidth));
        break;
    case Kind::can:
        for (JSONValue::Object& part : canOutline(f, transform, adjust, strokeColor, fillColor, lineWidth))
            out.push_back(std::move(part));
        break;
    }
    // Applied after the switch, so it covers the builders that do not test their own coordinates.
    // The result can therefore be empty, and callers have to allow for a shape without an outline.
    std::erase_if(out, [](const JSONValue::Object& d) { return !allNumbersFinite(JSONValue(d)); });
    return out;
}

AdjustValues readAdjustValues(XmlElement prstGeom) {
    AdjustValues values;
    const XmlElement list = PptxXml::firstChildElement(prstGeom, "avLst");
    for (const XmlElement& guide : PptxXml::childElements(list, "gd")) {
        const std::optional<std::string_view> name = PptxXml::attributeValue(guide, "name");
        const std::optional<std::string_view> formula = PptxXml::attributeValue(guide, "fmla");
        if (!name || !formula) continue;
        std::vector<std::string_view> pieces;
        std::string_view rest = *formula;
        // Splits the formula at spaces. Runs of spaces give empty pieces, which are left out, and
        // the last piece has no space after it, which ends the loop.
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            const std::string_view piece = rest.substr(0, space);
            if (!piece.empty()) pieces.push_back(piece);
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        // A literal such as "val 25000" gives the pieces val and 25000 and is stored as 25000.
        // Other formulas are not evaluated; their names stay absent, so the outline falls back to
        // its default.
        if (pieces.size() < 2 || pieces[0] != "val") continue;
        const std::optional<double> number = PptxXml::parseNumber(pieces[1]);
        if (!number || !std::isfinite(*number)) continue;
        // A name given twice keeps its last usable value.
        values[std::string(*name)] = *number;
    }
    return values;
}

}  // namespace kestrilo
