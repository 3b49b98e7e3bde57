/*
 * Turns the literal paths of a custom geometry into polygon or bezier dictionaries.
 * customGeometryOutline walks the path elements and passes one command budget through them all;
 * pathOutline reads a path's steps and sends their points through a PathMapper, which scales path
 * units to the frame and then applies the shared point pipeline. The pen position stays in path
 * units, because arcs are worked out there, while stored commands are in slide points. A step that
 * is unreadable or maps to a non-finite point is skipped and leaves the pen where it was.
 */
#include "pptx_import/PptxGeometryCustom.h"

#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxXml.h"

#include <cmath>
#include <numbers>

namespace kestrilo {

namespace pptx_geometry_custom {

// 914400 EMU to the inch over 72 points to the inch.
constexpr double kEmuPerPoint = 12700;
// Commands one custom geometry may hold: every arc may give 64 segments, so a hostile part of
// arcs would otherwise grow a thousandfold in memory.
constexpr size_t kMaxCustomCommands = 100000;

// x and y of the index-th "pt" child, when both are numbers.
std::optional<GeoPoint> pathPoint(const std::vector<XmlElement>& points, size_t index) {
    if (index >= points.size()) return std::nullopt;
    const std::optional<double> x = PptxXml::numberAttribute(points[index], "x");
    const std::optional<double> y = PptxXml::numberAttribute(points[index], "y");
    if (!x || !y) return std::nullopt;
    return GeoPoint{*x, *y};
}

// Path units to slide points.
class PathMapper {
public:
    PathMapper(XmlElement path, const ShapeFrame& frame, const PlacementTransform& transform)
        : frame_(frame), transform_(transform) {
        // Without a size of its own a path is read as EMU at the frame's real size: a frame 100
        // points wide gives 1270000 units, so the scale is 1/12700 point per unit.
        const double pathWidth = PptxXml::numberAttribute(path, "w").value_or(frame.width * kEmuPerPoint);
        const double pathHeight = PptxXml::numberAttribute(path, "h").value_or(frame.height * kEmuPerPoint);
        // A path of zero size has no scale; 0 puts its points on the frame's left or top edge
        // instead of dividing by zero.
        sx_ = pathWidth == 0 ? 0 : frame.width / pathWidth;
        sy_ = pathHeight == 0 ? 0 : frame.height / pathHeight;
    }
    GeoPoint operator()(GeoPoint p) const {
        return mapGeoPoint({frame_.x + sx_ * p.x, frame_.y + sy_ * p.y}, frame_, transform_);
    }

private:
    ShapeFrame frame_;
    PlacementTransform transform_;
    double sx_ = 0;
    double sy_ = 0;
};

// budget: commands still allowed; a command that does not fit ends the path's reading.
std::optional<JSONValue::Object> pathOutline(XmlElement path, const ShapeFrame& frame,
                                             const PlacementTransform& transform, const std::string& strokeColor,
                                             const std::string& fillColor, double lineWidth, size_t& budget) {
    const PathMapper map(path, frame, transform);
    const std::string fill = PptxXml::attributeValue(path, "fill") == "none" ? std::string("transparent") : fillColor;
    // xsd:boolean: other producers write "false" where PowerPoint writes "0".
    const std::optional<std::string_view> strokeText = PptxXml::attributeValue(path, "stroke");
    // A missing attribute compares unequal to both texts, so a path is stroked unless it says
    // otherwise.
    const bool stroked = strokeText != "0" && strokeText != "false";
    const std::string stroke = stroked ? strokeColor : std::string("transparent");
    const double size = stroked ? lineWidth : 0.0;

    JSONValue::Array commands;
    std::vector<GeoPoint> ends;  // slide points of every command, for a polygon
    // Pen position in path units, not slide points; the next arc computes its centre from it.
    GeoPoint current;
    bool started = false;
    bool curved = false;
    bool closed = false;
    for (const XmlElement& step : path.children()) {
        if (commands.size() >= budget) break;
        const std::string_view kind = step.localName();
        if (kind == "close") {
            closed = true;
            continue;
        }
        const std::vector<XmlElement> points = PptxXml::childElements(step, "pt");
        if (kind == "moveTo" || kind == "lnTo") {
            // Drawing steps before the first usable moveTo have no starting point and are ignored.
            if (kind == "lnTo" && !started) continue;
            const std::optional<GeoPoint> p = pathPoint(points, 0);
            if (!p) continue;
            const GeoPoint at = map(*p);
            if (!isFinite(at)) continue;
            commands.emplace_back(kind == "moveTo" ? bezierMove(at) : bezierLine(at));
            ends.push_back(at);
            current = *p;
            started = true;
        } else if (kind == "cubicBezTo") {
            const std::optional<GeoPoint> c1 = pathPoint(points, 0), c2 = pathPoint(points, 1),
                                            p = pathPoint(points, 2);
            if (!started || !c1 || !c2 || !p) continue;
            const GeoPoint m1 = map(*c1), m2 = map(*c2), at = map(*p);
            if (!isFinite(m1) || !isFinite(m2) || !isFinite(at)) continue;
            commands.emplace_back(bezierCurve(m1, m2, at));
            ends.push_back(at);
            current = *p;
            curved = true;
        } else if (kind == "quadBezTo") {
            const std::optional<GeoPoint> c = pathPoint(points, 0), p = pathPoint(points, 1);
            if (!started || !c || !p) continue;
            const GeoPoint mc = map(*c), at = map(*p);
            if (!isFinite(mc) || !isFinite(at)) continue;
            commands.emplace_back(bezierQuad(mc, at));
            ends.push_back(at);
            current = *p;
            curved = true;
        } else if (kind == "arcTo") {
            const std::optional<double> wR = PptxXml::numberAttribute(step, "wR");
            const std::optional<double> hR = PptxXml::numberAttribute(step, "hR");
            const std::optional<double> stAng = PptxXml::numberAttribute(step, "stAng");
            const std::optional<double> swAng = PptxXml::numberAttribute(step, "swAng");
            if (!started || !wR || !hR || !stAng || !swAng) continue;
            // The format's angles are where a ray from the centre meets the ellipse; the ellipse's own
            // parameter differs from them wherever the radii do.
            const double startRay = *stAng / 60000 * std::numbers::pi / 180;
            const double sweepRay = *swAng / 60000 * std::numbers::pi / 180;
            // Ray angle to ellipse parameter. With wR = 200 and hR = 100 a ray at 45 degrees gives
            // atan2(141.4, 70.7) = 63.4 degrees, whose point (89.4, 89.4) does lie on that ray.
            const auto parameter = [&](double ray) { return std::atan2(*wR * std::sin(ray), *hR * std::cos(ray)); };
            const double st = parameter(startRay);
            constexpr double kTurn = 2 * std::numbers::pi;
            const double part = std::fmod(sweepRay, kTurn);  // within a turn; the whole turns added back
            double sweep = parameter(startRay + part) - st;
            // atan2 answers within half a turn of zero, so the difference can be a turn off, and
            // the sign of the sweep settles it. On a circle, 170 degrees plus 20 ends at -170; the
            // difference of -340 becomes 20. The tolerance keeps rounding noise around zero from
            // becoming a full turn.
            if (part > 0 && sweep < -1e-12) sweep += kTurn;
            if (part < 0 && sweep > 1e-12) sweep -= kTurn;
            // A sweep of 540 degrees was split into 180 and 360, and the 360 returns here. A
            // non-finite sweep is passed on as it is, which makes ellipticalArcCubics return
            // nothing.
            sweep = std::isfinite(sweepRay) ? sweep + (sweepRay - part) : sweepRay;
            // An arc step names no position: the centre is placed so that the pen stands at angle
            // st. A pen at (100, 50) with wR = 40 and st = 0 gives the centre (60, 50).
            const double ex = current.x - *wR * std::cos(st), ey = current.y - *hR * std::sin(st);
            const std::vector<ArcCubic> segments = ellipticalArcCubics(ex, ey, *wR, *hR, st, sweep);
            JSONValue::Array arc;
            std::vector<GeoPoint> arcEnds;
            // The segments gather in a list of their own, so an arc with one bad point is dropped
            // whole instead of leaving half of it in the path.
            bool usable = !segments.empty() && isFinite(segments.back().end);
            for (const ArcCubic& s : segments) {
                if (!usable) break;
                const GeoPoint m1 = map(s.control1), m2 = map(s.control2), at = map(s.end);
                usable = isFinite(m1) && isFinite(m2) && isFinite(at);
                arc.emplace_back(bezierCurve(m1, m2, at));
                arcEnds.push_back(at);
            }
            if (!usable) continue;
            if (commands.size() + arc.size() > budget) break;
            for (JSONValue& c : arc) commands.push_back(std::move(c));
            ends.insert(ends.end(), arcEnds.begin(), arcEnds.end());
            current = segments.back().end;
            curved = true;
        }
    }
    // Cannot wrap below zero, since no step is added beyond the budget. The commands count even if
    // the path is dropped on the next line.
    budget -= commands.size();
    if (commands.size() < 2) return std::nullopt;
    // One curve makes the whole path a bezier. Without curves, ends holds the same points as the
    // commands and a polygon is enough.
    if (curved) return bezierDictionary(std::move(commands), closed, stroke, fill, size);
    return polygonDictionary(ends, closed, stroke, fill, size);
}

}  // namespace pptx_geometry_custom

std::optional<std::vector<JSONValue::Object>> customGeometryOutline(XmlElement custGeom, const ShapeFrame& frame,
                                                                    const PlacementTransform& transform,
                                                                    const std::string& strokeColor,
                                                                    const std::string& fillColor,
                                                                    double lineWidth) {
    lineWidth = usableLineWidth(lineWidth);
    const XmlElement pathList = PptxXml::firstChildElement(custGeom, "pathLst");
    std::vector<JSONValue::Object> out;
    size_t budget = pptx_geometry_custom::kMaxCustomCommands;
    for (const XmlElement& path : PptxXml::childElements(pathList, "path")) {
        if (budget == 0) break;
        if (std::optional<JSONValue::Object> d =
                pptx_geometry_custom::pathOutline(path, frame, transform, strokeColor, fillColor, lineWidth, budget))
            out.push_back(std::move(*d));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace kestrilo
