// The shape tree in document order (the slide's stacking order), with the placement of nested
// groups and the fills they hand down; and connectors: lines or arrows, bent or curved paths.
#include "pptx_import/SorPPTXImport.h"

#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxGeometryPreset.h"
#include "pptx_import/PptxLineEnds.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

// Maps coordinates inside the group to those of the outermost container: scale and shift, then the
// group's own flip and turn, then the parent. A group with incomplete measures, or a child extent
// of zero that could not be divided by, passes on its parent's transform.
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
    // Puts the child origin on the group's offset, with the shift in points at 12700 units each.
    // With off x = 1270000, cx = 2540000, chOff x = 0 and child cx = 5080000, the scale is 0.5 and
    // the shift 100, so a child at 40 lands at 120.
    PlacementTransform local{sx, 0, 0, sy, (*ox - *cox * sx) / 12700.0, (*oy - *coy * sy) / 12700.0};
    // Angles are in 60000ths of a degree: 5400000 is 90.
    const double theta = numberAttribute(xfrm, "rot").value_or(0) / 60000.0;
    const bool flipH = isTrue(attributeValue(xfrm, "flipH"));
    const bool flipV = isTrue(attributeValue(xfrm, "flipV"));
    if (std::abs(theta) > 0.001 || flipH || flipV) {
        // Flips first, then turns, both about the group's centre; the shift is chosen so that the
        // centre maps to itself. A horizontal flip about cx = 100 has a = -1 and tx = 200, which
        // takes x = 80 to 120.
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

// Appends to the one list in document order and calls itself for groups and alternate content. The
// depth counter and the stack of group fills are members shared by the nested calls, so each call
// has to leave them as it found them.
void SorPPTXImport::walkShapeTree(XmlElement container, const PlacementTransform& transform,
                                  const RelationshipMap& rels, std::vector<AnnotationDict>& annots) {
    if (!container) return;
    // The depth counts every nested call, those for alternate content as well as those for groups.
    if (walkDepth_ >= kMaxGroupNesting) {
        ++groupsTooDeep_;
        return;
    }
    ++walkDepth_;
    auto append = [&](std::vector<AnnotationDict> more) {
        for (AnnotationDict& annot : more) annots.push_back(std::move(annot));
    };
    // Shapes and connectors are charged here; pictures, frames and the pages they embed charge
    // what they make themselves.
    auto appendCharged = [&](std::vector<AnnotationDict> more) {
        // A shape's annotations go in together or not at all, so a spent allowance does not leave
        // half a shape.
        if (takeObjects(more.size())) append(std::move(more));
    };
    for (const XmlElement& child : container.children()) {
        // Leaves by break, not return, so that the depth is still counted down after the loop.
        if (workSpent()) break;
        // Compared without the namespace prefix. Children with other names, such as the group's
        // own properties, are passed over.
        const std::string_view name = child.localName();
        if (name == "sp") {
            if (auto more = shapeToAnnotations(child, transform, rels)) appendCharged(std::move(*more));
        } else if (name == "cxnSp") {
            if (auto more = connectorToAnnotation(child, transform)) appendCharged(std::move(*more));
        } else if (name == "pic") {
            append(readPicture(child, transform, rels));
        } else if (name == "graphicFrame") {
            append(readGraphicFrame(child, transform, rels));
        } else if (name == "grpSp") {
            const PlacementTransform inner = groupChildTransform(child, transform);
            const FillProps fill = resolveFillColor(firstChildElement(child, "grpSpPr"));
            // The colour is on the stack just while the group's children are read, and push and
            // pop have to stay paired. A group without a colour of its own pushes nothing, so an
            // outer group's colour stays on top.
            if (fill.color && !fill.noFill) {
                groupFillStack.push_back(*fill.color);
                walkShapeTree(child, inner, rels, annots);
                groupFillStack.pop_back();
            } else {
                walkShapeTree(child, inner, rels, annots);
            }
        } else if (name == "AlternateContent") {
            // Only one branch is walked, since both stand for the same content and would draw it
            // twice. The element has no placement of its own, so the transform is handed on
            // unchanged.
            XmlElement branch = firstChildElement(child, "Fallback");
            if (!branch) branch = firstChildElement(child, "Choice");
            walkShapeTree(branch, transform, rels, annots);
        }
    }
    --walkDepth_;
}

// The first annotation returned is the connector's path, which also carries arrow, opacity and
// dash; separate marks for the line ends follow it. No frame or a line set to "noFill" gives
// nullopt.
std::optional<std::vector<AnnotationDict>> SorPPTXImport::connectorToAnnotation(XmlElement connector,
                                                                                const PlacementTransform& transform) {
    const XmlElement spPr = firstChildElement(connector, "spPr");
    const std::optional<ShapeFrame> frame = readShapeFrame(spPr);
    if (!frame) return std::nullopt;
    LineProps line = readLineProperties(spPr);
    const XmlElement ln = firstChildElement(spPr, "ln");
    // A connector whose line says "noFill" is drawn by nobody.
    if (ln && firstChildElement(ln, "noFill")) return std::nullopt;
    // An explicit "noFill" has already returned, so "transparent" here means that no colour was
    // found. The shape's style reference is tried next, then black.
    if (line.color == "transparent") {
        if (const std::optional<StyleLine> style = styleLineReference(connector)) {
            line.color = style->color;
            line.alpha = style->alpha;
            const std::optional<double> w = numberAttribute(ln, "w");
            // The connector's own width wins over the style's: 19050 is 1.5 points.
            line.width = std::max(w ? *w / 12700.0 : style->width, 0.2);
        }
    }
    if (line.color == "transparent") line.color = "#000000";
    const double size = std::max(line.width, 0.5);

    // The connector's path in its frame, flipped and turned with it: straight, bent or curved.
    const XmlElement prstGeom = firstChildElement(spPr, "prstGeom");
    const std::string_view preset = attributeValue(prstGeom, "prst").value_or("straightConnector1");
    const AdjustValues adjust = readAdjustValues(prstGeom);
    // Adjustments are in 100000ths of the frame's side: 50000, the default, is the middle. Values
    // below 0 or above 100000 are valid and take the path outside the frame; the clamp stops them
    // at ten sides.
    auto fraction = [&](std::string_view name) { return std::clamp(adjustValue(adjust, name).value_or(50000), -1e6, 1e6) / 100000; };
    const double l = frame->x, t = frame->y, w = frame->width, h = frame->height, r = l + w, b = t + h;
    // The points below are worked out for the upright, unflipped frame, and each has to pass
    // through here exactly once.
    auto at = [&](GeoPoint p) { return mapGeoPoint(p, *frame, transform); };
    std::vector<GeoPoint> bent;  // frame points of a bent connector
    // The corners in order from start to end. In a frame 200 wide, "bentConnector3" with adj1 =
    // 50000 turns down 100 from the left.
    if (preset == "bentConnector2") bent = {{l, t}, {r, t}, {r, b}};
    else if (preset == "bentConnector3") bent = {{l, t}, {l + w * fraction("adj1"), t}, {l + w * fraction("adj1"), b}, {r, b}};
    else if (preset == "bentConnector4" || preset == "bentConnector5") {
        const double x1 = l + w * fraction("adj1"), y2 = t + h * fraction("adj2");
        const double x3 = preset == "bentConnector5" ? l + w * fraction("adj3") : r;
        bent = {{l, t}, {x1, t}, {x1, y2}, {x3, y2}, {x3, b}, {r, b}};
    }
    const bool curved = preset.starts_with("curvedConnector");
    std::vector<AnnotationDict> out;
    // The point next to each end is handed to PptxLineEnds::read along with the end. On a straight
    // connector that neighbour is the other end; the bent and curved cases replace it.
    GeoPoint start = at({l, t}), end = at({r, b}), afterStart = end, beforeEnd = start;
    if (!bent.empty()) {
        std::vector<GeoPoint> mapped;
        for (GeoPoint p : bent) mapped.push_back(at(p));
        afterStart = mapped[1], beforeEnd = mapped[mapped.size() - 2];
        out.push_back(polygonDictionary(mapped, false, line.color, "transparent", size));
    } else if (curved) {
        JSONValue::Array commands;
        GeoPoint c1, c2;
        commands.emplace_back(bezierMove(start));
        // The curves of the preset's path, three points each (two controls and the end).
        std::vector<std::array<GeoPoint, 3>> curves;
        if (preset == "curvedConnector2") {
            curves.push_back({GeoPoint{l + w / 2, t}, GeoPoint{r, t + h / 2}, GeoPoint{r, b}});
        } else if (preset == "curvedConnector4") {
            const double x2 = l + w * fraction("adj1"), x1 = (l + x2) / 2, x3 = (r + x2) / 2;
            const double x4 = (x2 + x3) / 2, x5 = (x3 + r) / 2;
            const double y4 = t + h * fraction("adj2"), y1 = (t + y4) / 2, y2 = (t + y1) / 2;
            const double y3 = (y1 + y4) / 2, y5 = (b + y4) / 2;
            // At each joint the controls on either side lie on one line with it, here the upright
            // x2, so the curves meet without a kink.
            curves.push_back({GeoPoint{x1, t}, GeoPoint{x2, y2}, GeoPoint{x2, y1}});
            curves.push_back({GeoPoint{x2, y3}, GeoPoint{x4, y4}, GeoPoint{x3, y4}});
            curves.push_back({GeoPoint{x5, y4}, GeoPoint{r, y5}, GeoPoint{r, b}});
        } else if (preset == "curvedConnector5") {
            const double x3 = l + w * fraction("adj1"), x6 = l + w * fraction("adj3"), x1 = (x3 + x6) / 2;
            const double x2 = (l + x3) / 2, x4 = (x3 + x1) / 2, x5 = (x6 + x1) / 2, x7 = (x6 + r) / 2;
            const double y4 = t + h * fraction("adj2"), y1 = (t + y4) / 2, y2 = (t + y1) / 2, y3 = (y1 + y4) / 2;
            const double y5 = (b + y4) / 2, y6 = (y5 + y4) / 2, y7 = (y5 + b) / 2;
            curves.push_back({GeoPoint{x2, t}, GeoPoint{x3, y2}, GeoPoint{x3, y1}});
            curves.push_back({GeoPoint{x3, y3}, GeoPoint{x4, y4}, GeoPoint{x1, y4}});
            curves.push_back({GeoPoint{x5, y4}, GeoPoint{x6, y6}, GeoPoint{x6, y5}});
            curves.push_back({GeoPoint{x6, y7}, GeoPoint{x7, b}, GeoPoint{r, b}});
        } else {
            // Takes "curvedConnector3" and other names with that beginning: two curves that meet
            // halfway down. With l = 0, w = 100 and adj1 = 50000, they meet at x = 50.
            const double x2 = l + w * fraction("adj1");
            curves.push_back({GeoPoint{(l + x2) / 2, t}, GeoPoint{x2, t + h / 4}, GeoPoint{x2, t + h / 2}});
            curves.push_back({GeoPoint{x2, t + h * 3 / 4}, GeoPoint{(r + x2) / 2, b}, GeoPoint{r, b}});
        }
        for (const auto& [a, bb, e] : curves) commands.emplace_back(bezierCurve(at(a), at(bb), at(e)));
        // A Bézier curve leaves its start towards the first control and reaches its end from the
        // last one, so these two give the direction at the ends.
        c1 = at(curves.front()[0]), c2 = at(curves.back()[1]);
        afterStart = c1, beforeEnd = c2;
        out.push_back(bezierDictionary(std::move(commands), false, line.color, "transparent", size));
    } else {
        // Presets that are neither bent nor curved, unknown names among them, become a straight
        // line.
        out.push_back(PptxDict::lineBetween({start.x, start.y}, {end.x, end.y}, line.color, size));
    }
    const PptxLineEnds::Ends ends =
        PptxLineEnds::read(ln, start, afterStart, end, beforeEnd, size, line.color, line.alpha, !bent.empty() || curved);
    AnnotationDict& annot = out.front();
    PptxLineEnds::applyArrow(ends, annot);
    if (line.alpha < 0.999) annot["strokeOpacity"] = line.alpha;
    if (line.dash) annot["lineDash"] = *line.dash;
    // Appending may move the list's storage and invalidate annot, so changes to the path have to
    // be finished before this loop.
    for (const AnnotationDict& shape : ends.marks) out.push_back(shape);
    return out;
}

}  // namespace kestrilo
