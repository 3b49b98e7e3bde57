// The shape tree in document order (the slide's stacking order), with the placement of nested
// groups and the fills they hand down; and connectors, which become straight lines or arrows.
#include "pptx_import/SorPPTXImport.h"

#include "pptx_import/PptxXml.h"

#include <cmath>

namespace kestrilo {

using namespace PptxXml;

PlacementTransform SorPPTXImport::groupChildTransform(XmlElement group, const PlacementTransform& parent) {
    const XmlElement xfrm = firstChildElement(firstChildElement(group, "grpSpPr"), "xfrm");
    const XmlElement off = firstChildElement(xfrm, "off"), ext = firstChildElement(xfrm, "ext");
    const XmlElement chOff = firstChildElement(xfrm, "chOff"), chExt = firstChildElement(xfrm, "chExt");
    const auto ox = numberAttribute(off, "x"), oy = numberAttribute(off, "y");
    const auto ex = numberAttribute(ext, "cx"), ey = numberAttribute(ext, "cy");
    const auto cox = numberAttribute(chOff, "x"), coy = numberAttribute(chOff, "y");
    const auto cex = numberAttribute(chExt, "cx"), cey = numberAttribute(chExt, "cy");
    if (!ox || !oy || !ex || !ey || !cox || !coy || !cex || !cey || *cex == 0 || *cey == 0) return parent;

    const double sx = *ex / *cex, sy = *ey / *cey;
    PlacementTransform local{sx, 0, 0, sy, (*ox - *cox * sx) / 12700.0, (*oy - *coy * sy) / 12700.0};
    const double theta = numberAttribute(xfrm, "rot").value_or(0) / 60000.0;
    const bool flipH = isTrue(attributeValue(xfrm, "flipH"));
    const bool flipV = isTrue(attributeValue(xfrm, "flipV"));
    if (std::abs(theta) > 0.001 || flipH || flipV) {
        const double cx = (*ox + *ex * 0.5) / 12700.0, cy = (*oy + *ey * 0.5) / 12700.0;
        const double h = flipH ? -1 : 1, v = flipV ? -1 : 1;
        const double radians = theta * M_PI / 180.0;
        const double cosT = std::cos(radians), sinT = std::sin(radians);
        const PlacementTransform turn{cosT * h,
                                      sinT * h,
                                      -sinT * v,
                                      cosT * v,
                                      cx - (cx * cosT * h - cy * sinT * v),
                                      cy - (cx * sinT * h + cy * cosT * v)};
        local = local.followedBy(turn);
    }
    const PlacementTransform result = local.followedBy(parent);
    // A transform that is no longer finite places nothing sensibly; the parent's stands instead.
    for (double value : {result.a, result.b, result.c, result.d, result.tx, result.ty}) {
        if (!std::isfinite(value)) return parent;
    }
    return result;
}

void SorPPTXImport::walkShapeTree(XmlElement container, const PlacementTransform& transform,
                                  const RelationshipMap& rels, std::vector<AnnotationDict>& annots) {
    if (!container) return;
    if (walkDepth_ >= kMaxGroupNesting) {
        ++groupsTooDeep_;
        return;
    }
    ++walkDepth_;
    auto append = [&](std::vector<AnnotationDict> more) {
        for (AnnotationDict& annot : more) annots.push_back(std::move(annot));
    };
    for (const XmlElement& child : container.children()) {
        const std::string_view name = child.localName();
        if (name == "sp") {
            if (auto more = shapeToAnnotations(child, transform)) append(std::move(*more));
        } else if (name == "cxnSp") {
            if (auto more = connectorToAnnotation(child, transform)) append(std::move(*more));
        } else if (name == "pic") {
            append(readPicture(child, transform, rels));
        } else if (name == "graphicFrame") {
            append(readGraphicFrame(child, transform, rels));
        } else if (name == "grpSp") {
            const PlacementTransform inner = groupChildTransform(child, transform);
            const FillProps fill = resolveFillColor(firstChildElement(child, "grpSpPr"));
            if (fill.color && !fill.noFill) {
                groupFillStack.push_back(*fill.color);
                walkShapeTree(child, inner, rels, annots);
                groupFillStack.pop_back();
            } else {
                walkShapeTree(child, inner, rels, annots);
            }
        } else if (name == "AlternateContent") {
            XmlElement branch = firstChildElement(child, "Fallback");
            if (!branch) branch = firstChildElement(child, "Choice");
            walkShapeTree(branch, transform, rels, annots);
        }
    }
    --walkDepth_;
}

std::optional<std::vector<AnnotationDict>> SorPPTXImport::connectorToAnnotation(XmlElement connector,
                                                                                const PlacementTransform& transform) {
    const XmlElement spPr = firstChildElement(connector, "spPr");
    const std::optional<ShapeFrame> frame = readShapeFrame(spPr);
    if (!frame) return std::nullopt;
    LineProps line = readLineProperties(spPr);
    const XmlElement ln = firstChildElement(spPr, "ln");
    // A connector whose line says "noFill" is drawn by nobody.
    if (ln && firstChildElement(ln, "noFill")) return std::nullopt;
    if (line.color == "transparent") {
        if (const std::optional<StyleLine> style = styleLineReference(connector)) {
            line.color = style->color;
            line.alpha = style->alpha;
            const std::optional<double> w = numberAttribute(ln, "w");
            line.width = std::max(w ? *w / 12700.0 : style->width, 0.2);
        }
    }
    if (line.color == "transparent") line.color = "#000000";
    const double size = std::max(line.width, 0.5);

    const double cx = frame->x + frame->width / 2, cy = frame->y + frame->height / 2;
    const double radians = frame->rotation * M_PI / 180.0;
    auto place = [&](double px, double py) {
        double dx = px - cx, dy = py - cy;
        if (frame->flipH) dx = -dx;
        if (frame->flipV) dy = -dy;
        const double x = cx + std::cos(radians) * dx - std::sin(radians) * dy;
        const double y = cy + std::sin(radians) * dx + std::cos(radians) * dy;
        return std::pair{transform.mapX(x, y), transform.mapY(x, y)};
    };
    const auto [x1, y1] = place(frame->x, frame->y);
    const auto [x2, y2] = place(frame->x + frame->width, frame->y + frame->height);

    AnnotationDict annot;
    annot["x"] = x1;
    annot["y"] = y1;
    annot["x2"] = x2;
    annot["y2"] = y2;
    annot["color"] = line.color;
    annot["size"] = size;

    auto endType = [&](std::string_view which) -> std::optional<std::string_view> {
        const auto type = attributeValue(firstChildElement(ln, which), "type");
        if (!type || *type == "none") return std::nullopt;
        return type;
    };
    const auto head = ln ? endType("headEnd") : std::nullopt;
    const auto tail = ln ? endType("tailEnd") : std::nullopt;
    if (head || tail) {
        const char* arrowHead = head && tail ? "both" : head ? "start" : "end";
        const XmlElement end = firstChildElement(ln, tail ? "tailEnd" : "headEnd");
        const std::string_view type = tail ? *tail : *head;
        auto sizeStep = [&](std::string_view attribute) {
            const auto value = attributeValue(end, attribute);
            if (value == "sm") return 0;
            if (value == "lg") return 2;
            return 1;
        };
        const int k = (sizeStep("w") + sizeStep("len")) / 2;
        annot["type"] = "arrow";
        annot["arrowHead"] = arrowHead;
        annot["arrowStyle"] = type == "stealth" || type == "arrow" ? "slim" : "classic";
        annot["arrowSize"] = k == 0 ? "small" : k == 1 ? "medium" : "large";
    } else {
        annot["type"] = "line";
    }
    if (line.alpha < 0.999) annot["strokeOpacity"] = line.alpha;
    if (line.dash) annot["lineDash"] = *line.dash;
    return std::vector<AnnotationDict>{std::move(annot)};
}

}  // namespace kestrilo
