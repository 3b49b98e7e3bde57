// Shapes to annotations: the outline from the preset or custom geometry with the shape's own fill
// and line (the line may come from the style), then the text and its paragraph markers.
#include "pptx_import/SorPPTXImport.h"

#include "pdf_import/PDFPaint.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxGeometryCustom.h"
#include "pptx_import/PptxGeometryPreset.h"
#include "pptx_import/PptxLineEnds.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

namespace {

// The text annotation followed by its markers, "_bullets" taken out.
void appendTextAndMarkers(AnnotationDict text, std::vector<AnnotationDict>& out) {
    // The list is moved out and its key erased before the push, so "_bullets" does not stay in the
    // annotation handed on. Without the key, bullets stays a default value, asArray finds no list,
    // and the text goes out alone.
    JSONValue bullets;
    if (auto found = text.find("_bullets"); found != text.end()) {
        bullets = std::move(found->second);
        text.erase(found);
    }
    out.push_back(std::move(text));
    if (const JSONValue::Array* list = bullets.asArray()) {
        for (const JSONValue& marker : *list) {
            // List entries that are not objects are skipped. An entry may be a further text
            // annotation as well as a marker, since textBodyToHTML stores its stacked paragraphs
            // under the same key.
            if (const JSONValue::Object* object = marker.asObject()) out.push_back(*object);
        }
    }
}

// The rectangle a preset keeps for its text, inside which the insets are measured: an ellipse's is
// the rectangle inscribed at 45 degrees, a rounded rectangle's stays clear of its corners; every
// other shape here has its whole frame.
std::optional<ShapeFrame> presetTextFrame(const std::optional<ShapeFrame>& frame, XmlElement prstGeom) {
    // A shape without a frame or without preset geometry gets back what it came with, so custom
    // outlines measure their insets from the whole frame.
    if (!frame || !prstGeom) return frame;
    const std::string_view preset = attributeValue(prstGeom, "prst").value_or("rect");
    double dx = 0, dy = 0;
    if (preset == "ellipse") {
        // 1 − cos 45° is about 0.2929: an ellipse 200 wide gives dx = 100 × 0.2929 = 29.3 and
        // leaves a text width of about 141.4.
        dx = frame->width / 2 * (1 - std::cos(M_PI / 4));
        dy = frame->height / 2 * (1 - std::sin(M_PI / 4));
    } else if (preset == "roundRect") {
        // The corner radius is the shorter side times adj / 100000, with adj held to half that
        // side, and 0.29289 of the radius clears the arc at 45 degrees. A 100 by 60 frame with the
        // default 16667 has a radius of 10 and an inset of about 2.93.
        const double a = std::clamp(adjustValue(readAdjustValues(prstGeom), "adj").value_or(16667), 0.0, 50000.0);
        dx = dy = std::min(std::abs(frame->width), std::abs(frame->height)) * a / 100000 * 0.29289;
    }
    // Written as a negation so that a NaN inset also returns the frame untouched.
    if (!(dx > 0 || dy > 0)) return frame;
    ShapeFrame inner = *frame;
    inner.x += dx, inner.y += dy;
    inner.width -= 2 * dx, inner.height -= 2 * dy;
    return inner;
}

// A missing fillColor counts as unfilled, just as "transparent" does. The fill opacity and
// gradient steps below rely on this to leave open strokes alone.
bool filledOutline(const AnnotationDict& annot) {
    const std::string* fill = PptxDict::string(annot, "fillColor");
    return fill && *fill != "transparent";
}

}  // namespace

// Collects the annotations in a fixed order: the picture, the outline with its line ends, then the
// text and its markers. Gives none when nothing was produced, so a caller never receives an empty
// list.
std::optional<std::vector<AnnotationDict>> SorPPTXImport::shapeToAnnotations(XmlElement shape,
                                                                             const PlacementTransform& transform,
                                                                             const RelationshipMap& rels) {
    const XmlElement spPr = firstChildElement(shape, "spPr");
    const std::optional<ShapeFrame> frame = readShapeFrame(spPr);
    std::vector<AnnotationDict> out;
    // Without a frame there is nothing to size an outline by, so the shape is reduced to its text,
    // laid out from the origin of the transform.
    if (!frame) {
        if (auto text = textBodyToHTML(shape, std::nullopt, transform)) appendTextAndMarkers(std::move(*text), out);
        if (out.empty()) return std::nullopt;
        return out;
    }

    // The text alone gets the narrowed frame; outline, gradient and picture below are measured on
    // the full one.
    std::optional<AnnotationDict> text = textBodyToHTML(shape, presetTextFrame(frame, firstChildElement(spPr, "prstGeom")), transform);
    std::optional<AnnotationDict> gradient = readGradientFill(spPr, frame->width, frame->height);
    const FillProps fill = resolveFillColor(spPr);
    const LineProps line = readLineProperties(spPr);
    std::string strokeColor = line.color;
    double strokeWidth = line.width, strokeAlpha = line.alpha;
    const std::optional<std::string> dash = line.dash;

    const XmlElement ln = firstChildElement(spPr, "ln");
    // The style's line is a fallback for a shape whose own line resolves to no colour. An explicit
    // noFill inside ln means the shape wants no line, and must keep the style from bringing one
    // back.
    if (strokeColor == "transparent" && !(ln && firstChildElement(ln, "noFill"))) {
        if (const std::optional<StyleLine> style = styleLineReference(shape)) {
            strokeColor = style->color;
            strokeAlpha = style->alpha;
            // An ln without a colour can still set the width, which then wins over the style's.
            // The attribute is in EMU, 12700 to the point: 19050 gives 1.5. The floor of 0.2 keeps
            // a zero width drawn, as hasStroke needs a width above 0.
            const std::optional<double> w = numberAttribute(ln, "w");
            strokeWidth = std::max(w ? *w / 12700.0 : style->width, 0.2);
        }
    }
    // A rectangle filled with a picture is that picture under its outline; other outlines would need
    // the picture cut to them, so they keep their outline alone.
    const XmlElement prstGeom = firstChildElement(spPr, "prstGeom");
    // A missing prst reads as "rect", so a shape that names no geometry can still carry a picture;
    // custom geometry rules it out.
    const bool rectangle = !firstChildElement(spPr, "custGeom") && attributeValue(prstGeom, "prst").value_or("rect") == "rect";
    std::vector<AnnotationDict> picture;
    if (const XmlElement blipFill = firstChildElement(spPr, "blipFill"); blipFill && rectangle)
        picture = readBlipFill(blipFill, frame, transform, rels);
    // The picture counts by what readBlipFill returned, not by the presence of blipFill: one that
    // yielded nothing leaves the shape unfilled.
    const bool hasFill = gradient || (!fill.noFill && fill.color) || !picture.empty();
    const bool hasStroke = strokeColor != "transparent" && strokeWidth > 0;
    for (AnnotationDict& annot : picture) out.push_back(std::move(annot));

    // The outline is left out in two cases: a text shape with neither fill nor stroke, and a
    // picture with no stroke. A shape with no text, fill or stroke still gets its transparent
    // outline.
    if (!(text && !hasFill && !hasStroke) && (picture.empty() || hasStroke)) {
        // Over a picture the outline's solid fill is dropped, since it comes later in the list.
        std::string fillColor = fill.noFill || !fill.color || !picture.empty() ? "transparent" : *fill.color;
        // The first stop's colour stands in as the solid fill. It also makes filledOutline true
        // for the outline, without which the gradient would not be attached further down.
        if (gradient) {
            const JSONValue::Array* stops = (*gradient)["stops"].asArray();
            if (stops && !stops->empty() && stops->front().asObject()) {
                if (const std::string* first = PptxDict::string(*stops->front().asObject(), "color")) fillColor = *first;
            }
        }

        std::vector<AnnotationDict> outline;
        if (const XmlElement custGeom = firstChildElement(spPr, "custGeom")) {
            if (auto custom = customGeometryOutline(custGeom, *frame, transform, strokeColor, fillColor, strokeWidth))
                outline = std::move(*custom);
        } else {
            const std::string name(attributeValue(prstGeom, "prst").value_or("rect"));
            outline = presetGeometryOutline(name, *frame, transform, strokeColor, fillColor, readAdjustValues(prstGeom),
                                            strokeWidth);
            // A drawn line keeps its ends, as a connector does.
            if (outline.size() == 1 && PptxDict::typeIs(outline.front(), "line")) {
                // segment refers into outline, so applyArrow has to finish with it before the
                // marks are pushed: a push_back may reallocate the vector and leave the reference
                // dangling.
                AnnotationDict& segment = outline.front();
                const GeoPoint start{PptxDict::number(segment, "x").value_or(0), PptxDict::number(segment, "y").value_or(0)};
                const GeoPoint end{PptxDict::number(segment, "x2").value_or(0), PptxDict::number(segment, "y2").value_or(0)};
                const std::string color = PptxDict::string(segment, "color") ? *PptxDict::string(segment, "color") : strokeColor;
                const double width = PptxDict::number(segment, "size").value_or(strokeWidth);
                PptxLineEnds::Ends ends = PptxLineEnds::read(ln, start, end, end, start, width, color, strokeAlpha, false);
                PptxLineEnds::applyArrow(ends, segment);
                for (AnnotationDict& shape : ends.marks) outline.push_back(std::move(shape));
            }
        }

        for (AnnotationDict& annot : outline) {
            // Alpha is written as a separate key and left out from 0.999 up. A gradient takes no
            // fillOpacity from the solid fill.
            if (!gradient && fill.alpha < 0.999 && filledOutline(annot)) annot["fillOpacity"] = fill.alpha;
            if (strokeAlpha < 0.999 && strokeColor != "transparent") annot["strokeOpacity"] = strokeAlpha;
            if (dash && strokeColor != "transparent") annot["lineDash"] = *dash;
        }
        if (gradient) {
            // A linear gradient's angle has to follow the turn of the shape and of the groups
            // around it. With a frame rotation of 30, a transform of a = 0, b = 1 (90 degrees) and
            // an angle of 45, the result is 165.
            const double turn = frame->rotation + std::atan2(transform.b, transform.a) * 180.0 / M_PI;
            const std::string* type = PptxDict::string(*gradient, "type");
            const auto angle = PptxDict::number(*gradient, "angle");
            if (std::abs(turn) > 0.01 && type && *type == "linear" && angle) {
                (*gradient)["angle"] = std::fmod(*angle + turn, 360.0);
            }
            for (AnnotationDict& annot : outline) {
                // Each filled annotation takes its own copy of the gradient; unfilled ones, such
                // as open strokes, are passed over.
                if (filledOutline(annot)) annot["fillGradient"] = *gradient;
            }
        }
        for (AnnotationDict& annot : outline) out.push_back(std::move(annot));
    }
    if (text) appendTextAndMarkers(std::move(*text), out);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace kestrilo
