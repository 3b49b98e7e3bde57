/*
 * Turns the two ends of a DrawingML line into either arrow properties or small filled shapes.
 * read() sorts each end: an arrowhead becomes part of the arrow fields unless arrowsAsShapes is
 * set, and other drawable ends go through mark() into the marks list. applyArrow() then copies the
 * arrow fields onto the line's annotation. It does not touch the marks, so the caller has to place
 * those itself.
 */
#include "pptx_import/PptxLineEnds.h"

#include "pptx_import/PptxXml.h"

#include <cmath>

namespace kestrilo::PptxLineEnds {

using namespace PptxXml;

namespace {

bool isArrow(std::string_view type) { return type == "triangle" || type == "arrow" || type == "stealth"; }

// Multiples of the line width of an end's "w" and "len", as PowerPoint sizes them.
double sizeFactor(XmlElement end, std::string_view attribute) {
    const auto value = attributeValue(end, attribute);
    if (value == "sm") return 2;
    if (value == "lg") return 5;
    return 3;
}

// The same "w" and "len" values as a rank from 0 to 2, for picking a named arrow size; an absent
// or unknown value ranks as medium.
int sizeStep(XmlElement end, std::string_view attribute) {
    const auto value = attributeValue(end, attribute);
    if (value == "sm") return 0;
    if (value == "lg") return 2;
    return 1;
}

JSONValue::Array points(std::initializer_list<GeoPoint> list) {
    JSONValue::Array out;
    for (GeoPoint p : list) out.emplace_back(JSONValue::Array{p.x, p.y});
    return out;
}

// The mark of one end: tip is the end point, `from` the point the line arrives from.
std::optional<JSONValue::Object> mark(std::string_view type, XmlElement end, GeoPoint tip, GeoPoint from, double width,
                                      const std::string& color, double alpha) {
    const double dx = tip.x - from.x, dy = tip.y - from.y, length = std::hypot(dx, dy);
    // When both points coincide there is no direction, so the mark points right instead of
    // dividing by zero.
    const GeoPoint along = length > 0 ? GeoPoint{dx / length, dy / length} : GeoPoint{1, 0};
    const GeoPoint across{-along.y, along.x};
    // Hairlines are sized as if 0.75 wide, which keeps their marks visible. A width of 2 with both
    // sizes "lg" gives alongLength 10 and halfAcross 5.
    const double w = std::max(width, 0.75);
    const double halfAcross = sizeFactor(end, "w") * w / 2, alongLength = sizeFactor(end, "len") * w;
    JSONValue::Object shape;
    if (type == "oval") {
        shape["type"] = "ellipse";
        // The box is laid out unrotated and centred on the tip; the line's direction goes into
        // "rotation" alone.
        shape["x"] = tip.x - alongLength / 2;
        shape["y"] = tip.y - halfAcross;
        shape["w"] = alongLength;
        shape["h"] = 2 * halfAcross;
        const double degrees = std::atan2(along.y, along.x) * 180 / M_PI;
        if (std::abs(degrees) > 0.01) shape["rotation"] = degrees;
    } else if (type == "diamond") {
        const GeoPoint a = tip + (alongLength / 2) * along, b = tip - (alongLength / 2) * along;
        shape["type"] = "polygon";
        shape["points"] = points({a, tip + halfAcross * across, b, tip - halfAcross * across});
        shape["closed"] = true;
    } else if (isArrow(type)) {
        // The point sits exactly on the line's end and the body reaches back over the line,
        // whereas ovals and diamonds are centred on the end.
        const GeoPoint base = tip - alongLength * along;
        shape["type"] = "polygon";
        shape["points"] = points({tip, base + halfAcross * across, base - halfAcross * across});
        shape["closed"] = true;
    } else {
        return std::nullopt;
    }
    shape["fillColor"] = color;
    shape["color"] = "transparent";
    shape["size"] = 0.0;
    if (alpha < 0.999) shape["fillOpacity"] = alpha;
    return shape;
}

}  // namespace

Ends read(XmlElement ln, GeoPoint start, GeoPoint beforeStart, GeoPoint end, GeoPoint beforeEnd, double width,
          const std::string& color, double alpha, bool arrowsAsShapes) {
    Ends out;
    if (!ln) return out;
    const XmlElement head = firstChildElement(ln, "headEnd"), tail = firstChildElement(ln, "tailEnd");
    const std::string_view headType = attributeValue(head, "type").value_or("none");
    const std::string_view tailType = attributeValue(tail, "type").value_or("none");
    const bool headArrow = isArrow(headType) && !arrowsAsShapes, tailArrow = isArrow(tailType) && !arrowsAsShapes;
    if (headArrow || tailArrow) {
        out.arrowHead = headArrow && tailArrow ? "both" : headArrow ? "start" : "end";
        // One style and one size serve both heads, so the tail's win when both ends are arrows.
        const XmlElement sized = tailArrow ? tail : head;
        const std::string_view type = tailArrow ? tailType : headType;
        out.arrowStyle = type == "stealth" || type == "arrow" ? "slim" : "classic";
        // Integer division rounds down: "sm" with medium gives 0 (small), medium with "lg" gives
        // 1, and only "lg" twice gives "large".
        const int k = (sizeStep(sized, "w") + sizeStep(sized, "len")) / 2;
        out.arrowSize = k == 0 ? "small" : k == 1 ? "medium" : "large";
    }
    // An end already covered by arrowHead must not be drawn again; for "none" mark() returns
    // nothing.
    if (!headArrow)
        if (auto shape = mark(headType, head, start, beforeStart, width, color, alpha)) out.marks.push_back(std::move(*shape));
    if (!tailArrow)
        if (auto shape = mark(tailType, tail, end, beforeEnd, width, color, alpha)) out.marks.push_back(std::move(*shape));
    return out;
}

void applyArrow(const Ends& ends, JSONValue::Object& annot) {
    if (!ends.arrowHead) return;
    annot["type"] = "arrow";
    annot["arrowHead"] = *ends.arrowHead;
    annot["arrowStyle"] = ends.arrowStyle;
    annot["arrowSize"] = ends.arrowSize;
}

}  // namespace kestrilo::PptxLineEnds
