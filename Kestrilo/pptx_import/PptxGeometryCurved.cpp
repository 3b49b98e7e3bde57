/*
 * Builds the curved preset outlines as cubic paths. An outline function works out its key points
 * in frame space, before flip, rotation or transform, and hands them to a FrameBezier, which maps
 * them to slide points; finish then gives the dictionary. The pen has to stand at an arc's start
 * before arc is called, because arc segments carry two controls and an end but no starting point.
 * Positive angles turn clockwise, since y points down. The cloud goes another way: its paths are
 * XML text read by the custom geometry code.
 */
#include "pptx_import/PptxGeometryCurved.h"

#include "foundation/ByteReader.h"
#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxGeometryCustom.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo {

namespace pptx_geometry_curved {

// Handle length as a share of the radius, 4/3 * (sqrt(2) - 1), with which one cubic follows a
// quarter circle closely and meets it at its middle.
constexpr double kCircleConstant = 0.5522847498;
constexpr double kTwoPi = 2 * std::numbers::pi;

// 1/60000 degree to radians.
double presetAngle(double value) { return value / 60000 * std::numbers::pi / 180; }

// The ellipse that touches all four sides of the frame, in frame space. Angles are the ellipse's
// parameter: 0 is the right side, a quarter turn the bottom, half a turn the left side.
struct FrameEllipse {
    double cx, cy, rx, ry;
    explicit FrameEllipse(const ShapeFrame& f)
        : cx(f.x + f.width / 2), cy(f.y + f.height / 2), rx(f.width / 2), ry(f.height / 2) {}
    // scale pulls the point towards the centre: in a frame 100 wide at x = 0, angle 0 gives x =
    // 100 at scale 1 and 50 + 0.75 * 50 = 87.5 at scale 0.75.
    GeoPoint at(double angle, double scale = 1) const {
        return {cx + scale * rx * std::cos(angle), cy + scale * ry * std::sin(angle)};
    }
};

}  // namespace pptx_geometry_curved

// Four quarter turns, clockwise from the right side. The last one ends exactly on the first point,
// so closing the path adds no visible edge.
JSONValue::Object ellipseBezierOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                       const std::string& strokeColor, const std::string& fillColor,
                                       double lineWidth) {
    const pptx_geometry_curved::FrameEllipse e(frame);
    const double k = pptx_geometry_curved::kCircleConstant;
    FrameBezier path(frame, transform);
    path.move({e.cx + e.rx, e.cy});
    path.curve({e.cx + e.rx, e.cy + k * e.ry}, {e.cx + k * e.rx, e.cy + e.ry}, {e.cx, e.cy + e.ry});
    path.curve({e.cx - k * e.rx, e.cy + e.ry}, {e.cx - e.rx, e.cy + k * e.ry}, {e.cx - e.rx, e.cy});
    path.curve({e.cx - e.rx, e.cy - k * e.ry}, {e.cx - k * e.rx, e.cy - e.ry}, {e.cx, e.cy - e.ry});
    path.curve({e.cx + k * e.rx, e.cy - e.ry}, {e.cx + e.rx, e.cy - k * e.ry}, {e.cx + e.rx, e.cy});
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object roundRectOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                   const std::string& strokeColor, const std::string& fillColor,
                                   const AdjustValues& adjust, double lineWidth) {
    std::optional<double> ratio = adjustValue(adjust, "adj");
    if (!ratio) ratio = adjustValue(adjust, "adj1");
    // The radius is a share of the shorter side, and the cap of one half stops the two corners on
    // that side from overlapping. An adjust of 16667 in a 200 by 100 frame gives q = 0.16667 and r
    // = 16.667.
    const double q = ratio ? std::clamp(*ratio / 100000, 0.0, 0.5) : 0.16667;
    const double x = frame.x, y = frame.y, w = frame.width, h = frame.height;
    const double r = q * std::min(w, h);
    // A corner's handles lie this far from the arc's ends towards the frame's corner. With r = 0
    // the curves shrink to the corner points and a plain rectangle is left.
    const double kr = pptx_geometry_curved::kCircleConstant * r;
    FrameBezier path(frame, transform);
    path.move({x + r, y});
    path.line({x + w - r, y});
    path.curve({x + w - r + kr, y}, {x + w, y + r - kr}, {x + w, y + r});
    path.line({x + w, y + h - r});
    path.curve({x + w, y + h - r + kr}, {x + w - r + kr, y + h}, {x + w - r, y + h});
    path.line({x + r, y + h});
    path.curve({x + r - kr, y + h}, {x, y + h - r + kr}, {x, y + h - r});
    path.line({x, y + r});
    path.curve({x, y + r - kr}, {x + r - kr, y}, {x + r, y});
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object arcOutline(std::string_view name, const ShapeFrame& frame, const PlacementTransform& transform,
                             const AdjustValues& adjust, const std::string& strokeColor,
                             const std::string& fillColor, double lineWidth) {
    const double st = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj1").value_or(16200000));
    double en = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj2").value_or(0));
    // The sweep has to run clockwise, so an end before the start moves on by a turn: the defaults,
    // 270 degrees (16200000 / 60000) and 0, become 270 to 360, the quarter from the top to the
    // right side.
    if (en < st) en += pptx_geometry_curved::kTwoPi;
    // Equal angles mean the whole ellipse; a zero sweep would leave a single point.
    if (std::abs(en - st) < 1e-9) en = st + pptx_geometry_curved::kTwoPi;
    const pptx_geometry_curved::FrameEllipse e(frame);
    FrameBezier path(frame, transform);
    path.move(e.at(st));
    path.arc(e.cx, e.cy, e.rx, e.ry, st, en - st);
    // The line to the centre is one straight side of the pie, and closing the path draws the
    // other. A chord needs no line of its own, as closing joins the arc's two ends.
    if (name == "pie") {
        path.line({e.cx, e.cy});
        return path.finish(true, strokeColor, fillColor, lineWidth);
    }
    if (name == "chord") return path.finish(true, strokeColor, fillColor, lineWidth);
    return path.finish(false, strokeColor, "transparent", lineWidth);
}

JSONValue::Object ringOutline(std::string_view name, const ShapeFrame& frame, const PlacementTransform& transform,
                              const AdjustValues& adjust, const std::string& strokeColor,
                              const std::string& fillColor, double lineWidth) {
    double st = 0;
    double en = pptx_geometry_curved::kTwoPi;
    double thickness = 25000;
    if (name == "blockArc") {
        st = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj1").value_or(10800000));
        en = pptx_geometry_curved::presetAngle(adjustValue(adjust, "adj2").value_or(0));
        if (en < st) en += pptx_geometry_curved::kTwoPi;
        thickness = adjustValue(adjust, "adj3").value_or(25000);
    } else {
        std::optional<double> g = adjustValue(adjust, "adj");
        if (!g) g = adjustValue(adjust, "adj1");
        thickness = g.value_or(25000);
    }
    // Size of the hole relative to the outer ellipse: a thickness of 25000 gives 0.75. From 100000
    // up the hole shrinks to the centre, and the limit of 0.999 keeps a thin band when the
    // thickness is zero or negative.
    const double t = std::clamp(1 - thickness / 100000, 0.0, 0.999);
    const pptx_geometry_curved::FrameEllipse e(frame);
    FrameBezier path(frame, transform);
    path.move(e.at(st));
    path.arc(e.cx, e.cy, e.rx, e.ry, st, en - st);
    // The inner arc runs back from the end angle to the start, against the outer one. That lets
    // one path hold both edges, leaves the hole unfilled, and puts the pen where closing draws the
    // second straight end. In a full ring the two straight pieces coincide.
    path.line(e.at(en, t));
    path.arc(e.cx, e.cy, t * e.rx, t * e.ry, en, st - en);
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object heartOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                               const std::string& strokeColor, const std::string& fillColor, double lineWidth) {
    // The format's heart: two curves from the cleft a quarter down to the tip, their handles a third
    // of the height above the frame and a 49/48 of its width out, so the lobes just reach the frame.
    const double w = frame.width, h = frame.height, hc = frame.x + w / 2, top = frame.y;
    const double dx1 = w * 49 / 48, dx2 = w * 10 / 48, cleft = top + h / 4, y1 = top - h / 3;
    FrameBezier path(frame, transform);
    path.move({hc, cleft});
    path.curve({hc + dx2, y1}, {hc + dx1, cleft}, {hc, top + h});
    // Mirror image of the first curve. It climbs from the tip back to the cleft, so its handles
    // come in reverse order.
    path.curve({hc - dx1, cleft}, {hc - dx2, y1}, {hc, cleft});
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

JSONValue::Object waveOutline(const ShapeFrame& frame, const PlacementTransform& transform, const AdjustValues& adjust,
                              const std::string& strokeColor, const std::string& fillColor, double lineWidth) {
    const double w = frame.width, h = frame.height, l = frame.x, t = frame.y, r = l + w, b = t + h;
    const double a1 = std::clamp(adjustValue(adjust, "adj1").value_or(12500), 0.0, 20000.0);
    const double a2 = std::clamp(adjustValue(adjust, "adj2").value_or(0), -10000.0, 10000.0);
    // Handles 10/3 of y1 above and below the edge's middle line make the cubic swing about 0.96 of
    // y1 either way, so the crests stay just inside the frame. With h = 100 and a1 = 12500, y1 is
    // 12.5 and dy2 is 41.67.
    const double y1 = h * a1 / 100000, dy2 = y1 * 10 / 3, y4 = h - y1;
    const double of2 = w * a2 / 50000;
    // A positive shift cuts the top edge at its right end and the bottom edge at its left; a
    // negative one does the reverse. With l = 0, w = 100 and a2 = 5000, of2 is 10: the top runs
    // from 0 to 90, the bottom from 10 to 100.
    const double dx2 = of2 > 0 ? 0 : of2, dx5 = of2 > 0 ? of2 : 0;
    const double x2 = l - dx2, x5 = r - dx5, dx3 = (dx2 + x5 - l) / 3, x3 = x2 + dx3, x4 = (x3 + x5) / 2;
    const double x6 = l + dx5, x10 = r + dx2, x7 = x6 + dx3, x8 = (x7 + x10) / 2;
    FrameBezier path(frame, transform);
    path.move({x2, t + y1});
    path.curve({x3, t + y1 - dy2}, {x4, t + y1 + dy2}, {x5, t + y1});
    path.line({x10, t + y4});
    // Drawn from right to left, so the downward handle comes first; read from left to right, this
    // edge rises and falls with the top one.
    path.curve({x8, t + y4 + dy2}, {x7, t + y4 - dy2}, {x6, t + y4});
    (void)b;
    return path.finish(true, strokeColor, fillColor, lineWidth);
}

namespace {
// "#RRGGBB" two fifths of the way to white, as a preset's lightened face is shown; anything else as it is.
std::string lightened(const std::string& color) {
    if (color.size() != 7 || color[0] != '#') return color;
    const std::optional<PPTXVectorMath::RGB> c = PPTXVectorMath::rgb(std::string_view(color).substr(1));
    if (!c) return color;
    // Channels run from 0 to 1: 0.5 becomes 0.5 + 0.5 * 0.4 = 0.7, and 1 stays 1.
    auto up = [](double v) { return v + (1 - v) * 0.4; };
    return "#" + PPTXVectorMath::hex({up(c->r), up(c->g), up(c->b)});
}
}  // namespace

std::vector<JSONValue::Object> canOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                          const AdjustValues& adjust, const std::string& strokeColor,
                                          const std::string& fillColor, double lineWidth) {
    const double w = frame.width, h = frame.height, ss = std::min(w, h);
    // The upper limit makes ry at most a quarter of the height, which keeps the top and bottom
    // ellipses apart. Testing ss first avoids dividing by zero and a clamp with reversed limits. A
    // 100 by 200 frame without an adjust gets ry = 100 * 25000 / 200000 = 12.5.
    const double a = ss > 0 ? std::clamp(adjustValue(adjust, "adj").value_or(25000), 0.0, 50000 * h / ss) : 0;
    const double ry = ss * a / 200000, rx = w / 2, cx = frame.x + rx;
    const double top = frame.y + ry, bottom = frame.y + h - ry;
    FrameBezier body(frame, transform);
    body.move({frame.x, top});
    // The negative sweep follows the lower half of the top ellipse from left to right, so the body
    // stops at the rim of the face and the two do not overlap.
    body.arc(cx, top, rx, ry, std::numbers::pi, -std::numbers::pi);
    body.line({frame.x + w, bottom});
    body.arc(cx, bottom, rx, ry, 0, std::numbers::pi);
    FrameBezier face(frame, transform);
    face.move({frame.x, top});
    face.arc(cx, top, rx, ry, std::numbers::pi, std::numbers::pi);
    face.arc(cx, top, rx, ry, 0, std::numbers::pi);
    // The top face is a lighter shade of the fill, as the format defines the cylinder.
    return {body.finish(true, strokeColor, fillColor, lineWidth), face.finish(true, strokeColor, lightened(fillColor), lineWidth)};
}

namespace {
// The cloud as the format's preset definitions draw it, in their 43200-unit square.
constexpr std::string_view kCloudPaths = R"(<custGeom><pathLst>
<path w="43200" h="43200"><moveTo><pt x="3900" y="14370"/></moveTo>
<arcTo wR="6753" hR="9190" stAng="-11429249" swAng="7426832"/><arcTo wR="5333" hR="7267" stAng="-8646143" swAng="5396714"/>
<arcTo wR="4365" hR="5945" stAng="-8748475" swAng="5983381"/><arcTo wR="4857" hR="6595" stAng="-7859164" swAng="7034504"/>
<arcTo wR="5333" hR="7273" stAng="-4722533" swAng="6541615"/><arcTo wR="6775" hR="9220" stAng="-2776035" swAng="7816140"/>
<arcTo wR="5785" hR="7867" stAng="37501" swAng="6842000"/><arcTo wR="6752" hR="9215" stAng="1347096" swAng="6910353"/>
<arcTo wR="7720" hR="10543" stAng="3974558" swAng="4542661"/><arcTo wR="4360" hR="5918" stAng="-16496525" swAng="8804134"/>
<arcTo wR="4345" hR="5945" stAng="-14809710" swAng="9151131"/><close/></path>
<path w="43200" h="43200" fill="none">
<moveTo><pt x="4693" y="26177"/></moveTo><arcTo wR="4345" hR="5945" stAng="5204520" swAng="1585770"/>
<moveTo><pt x="6928" y="34899"/></moveTo><arcTo wR="4360" hR="5918" stAng="4416628" swAng="686848"/>
<moveTo><pt x="16478" y="39090"/></moveTo><arcTo wR="6752" hR="9215" stAng="8257449" swAng="844866"/>
<moveTo><pt x="28827" y="34751"/></moveTo><arcTo wR="6752" hR="9215" stAng="387196" swAng="959901"/>
<moveTo><pt x="34129" y="22954"/></moveTo><arcTo wR="5785" hR="7867" stAng="-4217541" swAng="4255042"/>
<moveTo><pt x="41798" y="15354"/></moveTo><arcTo wR="5333" hR="7273" stAng="1819082" swAng="1665090"/>
<moveTo><pt x="38324" y="5426"/></moveTo><arcTo wR="4857" hR="6595" stAng="-824660" swAng="891534"/>
<moveTo><pt x="29078" y="3952"/></moveTo><arcTo wR="4857" hR="6595" stAng="-8950887" swAng="1091722"/>
<moveTo><pt x="22141" y="4720"/></moveTo><arcTo wR="4365" hR="5945" stAng="-9809656" swAng="1061181"/>
<moveTo><pt x="14000" y="5192"/></moveTo><arcTo wR="6753" hR="9190" stAng="-4002417" swAng="739161"/>
<moveTo><pt x="4127" y="15789"/></moveTo><arcTo wR="6753" hR="9190" stAng="9459261" swAng="711490"/>
</path></pathLst></custGeom>)";
}  // namespace

std::vector<JSONValue::Object> cloudOutline(const ShapeFrame& frame, const PlacementTransform& transform,
                                            const std::string& strokeColor, const std::string& fillColor,
                                            double lineWidth) {
    // A frame out of reach of numbers has no cloud, not the puffs that happen to stay finite.
    for (const GeoPoint corner : {GeoPoint{frame.x, frame.y}, GeoPoint{frame.x + frame.width, frame.y},
                                  GeoPoint{frame.x, frame.y + frame.height},
                                  GeoPoint{frame.x + frame.width, frame.y + frame.height}})
        if (!isFinite(mapGeoPoint(corner, frame, transform))) return {};
    // The custom geometry reader scales the 43200 units to the frame, so x = 3900 lands at 0.0903
    // of the width. The second path's fill of none makes it strokes without a fill.
    const std::optional<XmlDocument> doc = XmlDocument::parse(ByteView::of(kCloudPaths));
    if (!doc) return {};
    return customGeometryOutline(doc->root(), frame, transform, strokeColor, fillColor, lineWidth).value_or(
        std::vector<JSONValue::Object>{});
}

}  // namespace kestrilo
