// Slide backgrounds: the slide's own "bg", else its layout's, else its master's, drawn as the first
// annotation of the page so that white text over a dark fill or a photograph stays readable.
#include "pptx_import/SorPPTXImport.h"

#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxXml.h"

namespace kestrilo {

using namespace PptxXml;

namespace {

// A white background is the page itself.
bool opaqueWhite(const std::string& color, double alpha) {
    return alpha >= 0.999 && (color == "#FFFFFF" || color == "#ffffff");
}

}  // namespace

std::vector<AnnotationDict> SorPPTXImport::readBackground(XmlElement slideRoot, std::string_view slidePath,
                                                          const RelationshipMap& slideRels) const {
    // The part whose "bg" decides, with its relationships (a picture is named by its own part).
    std::optional<XmlDocument> inherited;
    XmlElement bg = firstChildElement(firstChildElement(slideRoot, "cSld"), "bg");
    RelationshipMap rels = slideRels;
    if (!bg) {
        std::optional<std::string> part = relatedPartPath(slidePath, "slideLayout");
        for (int level = 0; part && level < 2 && !bg; ++level) {
            inherited = parsePart(*part);
            if (inherited) {
                bg = firstChildElement(firstChildElement(inherited->root(), "cSld"), "bg");
                if (bg) rels = relationshipsOfPart(*part);
            }
            if (!bg) part = relatedPartPath(*part, "slideMaster");
        }
    }
    if (!bg) return {};

    ShapeFrame slide;
    slide.width = slideWidthPt;
    slide.height = slideHeightPt;
    auto rect = [&] {
        AnnotationDict box = PptxDict::rectBetween({0, 0}, {slideWidthPt, slideHeightPt});
        box["color"] = "transparent";
        box["size"] = 0.0;
        return box;
    };
    if (const XmlElement bgPr = firstChildElement(bg, "bgPr")) {
        if (const XmlElement blipFill = firstChildElement(bgPr, "blipFill"))
            return readBlipFill(blipFill, slide, PlacementTransform::identity(), rels);
        if (std::optional<AnnotationDict> gradient = readGradientFill(bgPr, slideWidthPt, slideHeightPt)) {
            AnnotationDict box = rect();
            const JSONValue::Array* stops = (*gradient)["stops"].asArray();
            const JSONValue::Object* first = stops && !stops->empty() ? stops->front().asObject() : nullptr;
            const std::string* color = first ? PptxDict::string(*first, "color") : nullptr;
            box["fillColor"] = color ? *color : std::string("#FFFFFF");
            box["fillGradient"] = std::move(*gradient);
            return {std::move(box)};
        }
        const FillProps fill = resolveFillColor(bgPr);
        if (fill.noFill || !fill.color || opaqueWhite(*fill.color, fill.alpha)) return {};
        AnnotationDict box = rect();
        box["fillColor"] = *fill.color;
        if (fill.alpha < 0.999) box["fillOpacity"] = fill.alpha;
        return {std::move(box)};
    }
    // A reference into the theme's background fills, drawn in the colour it names.
    if (const XmlElement bgRef = firstChildElement(bg, "bgRef")) {
        const ColorAndAlpha color = firstChildColor(bgRef);
        if (!color.color || opaqueWhite(*color.color, color.alpha)) return {};
        AnnotationDict box = rect();
        box["fillColor"] = *color.color;
        if (color.alpha < 0.999) box["fillOpacity"] = color.alpha;
        return {std::move(box)};
    }
    return {};
}

}  // namespace kestrilo
