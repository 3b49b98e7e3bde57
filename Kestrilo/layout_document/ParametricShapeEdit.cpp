/*
 * Builds parametric annotations, fits them to a rectangle and reshapes them from handle drags,
 * leaving the math to the geometry helpers and the writes to LayoutDoc. create places a shape of
 * size 1 by 1, and updateRect, given the returned id and the same kind, then gives it its real
 * rectangle. applyDrag is not told the kind: it reads the current parameters back from the
 * annotation, changes the one that the role names and passes the result to the document.
 * convertMenuKind works from the selection instead of a single id.
 */
#include "layout_document/ParametricShapeEdit.h"

#include "annotations/BentArrowGeometry.h"
#include "annotations/BlockArrowGeometry.h"
#include "annotations/BracketGeometry.h"
#include "annotations/DoubleArrowGeometry.h"
#include "annotations/ElbowArrowGeometry.h"
#include "layout_document/LayoutDoc.h"
#include "vector_geometry/ShapeConversion.h"
#include "vector_geometry/UTurnArrowGeometry.h"

#include <algorithm>

namespace kestrilo {
namespace ParametricShapeEdit {
namespace {

bool isKind(const std::string& kind) {
    const std::vector<std::string>& all = ParametricShape::all();
    return std::find(all.begin(), all.end(), kind) != all.end();
}

}  // namespace

std::optional<std::string> create(LayoutDoc& doc, const std::string& kind, double x, double y,
                                  const std::string& color, double size, std::optional<std::string> fillColor) {
    // These three kinds have their own adders in LayoutDoc, so they return before the generic path
    // below. The bracket adder is given no fill, so a fillColor passed for a bracket is dropped.
    if (kind == "elbowarrow") return doc.addElbowArrow(x, y, 1, 1, color, size, std::move(fillColor));
    if (kind == "bentarrow") return doc.addBentArrow(x, y, 1, 1, color, size, std::move(fillColor));
    if (kind == "bracket") return doc.addBracket(x, y, 1, 1, color, size);
    // An unknown key stops here, before an annotation is built, so the document stays untouched.
    if (!isKind(kind)) return std::nullopt;
    Annotation a;
    a.shapeKind = kind;
    // A brace is the one open outline on this path, which is also why it gets no fill further
    // down.
    a.closed = kind != "brace";
    a.z = 2;
    a.color = color;
    a.size = size;
    if (kind != "brace") a.fillColor = std::move(fillColor);
    if (kind == "blockarrow" || kind == "doublearrow") {
        a.type = "polygon";
        a.points = kind == "blockarrow" ? BlockArrowGeometry::points(x, y, 1, 1, 0.5, 0.4)
                                        : DoubleArrowGeometry::points(x, y, 1, 1, 0.5, 0.25);
    } else {
        a.type = "bezier";
        // The last arm serves every kind not named before it, at present the brace. A kind added
        // to ParametricShape::all() needs its own branch here, or it is drawn with brace geometry.
        PathGeometry g = kind == "uturnarrow"  ? UTurnArrowGeometry::geometry(x, y, 1, 1, 0.18, 0.279, 0.16, 0.18, 0.85)
                         : kind == "roundrect" ? ShapeConversion::roundedRectBezier(x, y, 1, 1, 0.15)
                                               : BracketGeometry::braceGeometry(x, y, 1, 1, 0.1, 0.5);
        a.commands = std::move(g.commands), a.nodes = std::move(g.nodes);
    }
    return doc.appendPreset(std::move(a));
}

// The setter is chosen by kind alone and the annotation is not looked up here, so the caller must
// pass the kind the shape was created with. The setters' results are not passed on. The last three
// kinds share one setter, which therefore also receives the kind.
bool updateRect(LayoutDoc& doc, const std::string& id, const std::string& kind, double x, double y, double w, double h) {
    if (kind == "blockarrow")
        doc.setBlockArrowRect(id, x, y, w, h);
    else if (kind == "doublearrow")
        doc.setDoubleArrowRect(id, x, y, w, h);
    else if (kind == "elbowarrow")
        doc.setElbowArrowRect(id, x, y, w, h);
    else if (kind == "bentarrow")
        doc.setBentArrowRect(id, x, y, w, h);
    else if (kind == "uturnarrow")
        doc.setUTurnArrowRect(id, x, y, w, h);
    else if (kind == "roundrect" || kind == "bracket" || kind == "brace")
        doc.setParametricShapeRect(id, kind, x, y, w, h);
    else
        return false;
    return true;
}

bool applyDrag(LayoutDoc& doc, const std::string& id, const std::string& role, double X, double Y) {
    const std::optional<LayoutDoc::Slot> slot = doc.resolveSlot(id, false);
    if (!slot || slot->kind != LayoutDoc::SlotKind::annotation) return false;
    // A copy, so the parameters and commands read below stay those from before the drag, whatever
    // the setters do to the document.
    const Annotation a = doc.activeRef().annots[slot->index];
    // Fills the place of each parameter that the dragged handle does not control.
    const std::nullopt_t keep = std::nullopt;
    // Each block asks a geometry helper whether the annotation is its shape and, if so, for its
    // current parameters. The first match decides: a role that the shape does not have returns
    // false without trying the later blocks.
    if (const auto p = BlockArrowGeometry::blockArrowParams(a)) {
        // The shaft handle is read along Y against the height and the head handle along X against
        // the width; the other coordinate of the drag is ignored.
        if (role == "shaft") return doc.setBlockArrowAdjust(id, BlockArrowGeometry::shaftRatio(Y, p->y, p->h), keep);
        if (role == "head") return doc.setBlockArrowAdjust(id, keep, BlockArrowGeometry::headRatio(X, p->x, p->w));
        return false;
    }
    if (const auto p = DoubleArrowGeometry::doubleArrowParams(a)) {
        if (role == "shaft") return doc.setDoubleArrowAdjust(id, DoubleArrowGeometry::shaftRatio(Y, p->y, p->h), keep);
        if (role == "head") return doc.setDoubleArrowAdjust(id, keep, DoubleArrowGeometry::headRatio(X, p->x, p->w));
        return false;
    }
    if (const auto p = ElbowArrowGeometry::elbowArrowParams(a)) {
        using namespace ElbowArrowGeometry;
        // The setter takes thickness, head width, head length in that order, while the roles are
        // tested in another order. Check the position of each value when editing these lines.
        if (role == "thickness") return doc.setElbowArrowAdjust(id, thickness(X, p->x), keep, keep);
        if (role == "headLength") return doc.setElbowArrowAdjust(id, keep, keep, headLength(X, p->x, p->w));
        if (role == "headWidth") return doc.setElbowArrowAdjust(id, keep, headWidth(Y, p->y), keep);
        return false;
    }
    if (const auto p = BentArrowGeometry::bentArrowParams(a)) {
        using namespace BentArrowGeometry;
        // Here the order is thickness, radius, head width, head length, so the radius shifts both
        // head values one place along compared with the elbow arrow.
        if (role == "thickness") return doc.setBentArrowAdjust(id, thickness(X, p->x), keep, keep, keep);
        if (role == "radius") return doc.setBentArrowAdjust(id, keep, BentArrowGeometry::radius(X, p->x), keep, keep);
        if (role == "headLength") return doc.setBentArrowAdjust(id, keep, keep, keep, headLength(X, p->x, p->w));
        if (role == "headWidth") return doc.setBentArrowAdjust(id, keep, keep, headWidth(Y, p->y), keep);
        return false;
    }
    if (const auto p = UTurnArrowGeometry::uTurnArrowParams(a)) {
        // Taken from the old parameters before any of them changes, so that the width can be
        // rebuilt around the same span below.
        const double span = UTurnArrowGeometry::span(p->w, p->t, p->headW);
        // Start from the current values and overwrite just the dragged one. Head length is
        // measured upwards from the tip: with y 10, tipY 80 and the pointer at Y 60, it becomes 10
        // + 80 - 60 = 30.
        double t = p->t, radius = p->radius, headW = p->headW, headL = p->headL, tipY = p->tipY;
        if (role == "thickness")
            t = X - p->x;
        else if (role == "radius")
            radius = X - p->x;
        else if (role == "headWidth")
            headW = UTurnArrowGeometry::headWidth(X, p->x, span, p->t);
        else if (role == "headLength")
            headL = (p->y + p->tipY) - Y;
        else if (role == "headPosition")
            tipY = Y - p->y;
        else
            return false;
        // The head adds to the width only where it reaches past half the thickness. With t 20 and
        // headW 30 the width is span + 20; with headW 8 the difference is negative and the width
        // is just the span.
        const double w = span + std::max(headW - t / 2, 0.0);
        UTurnArrowGeometry::Geometry g = UTurnArrowGeometry::geometry(p->x, p->y, w, p->h, t, radius, headW, headL, tipY);
        // Comparing the finished outlines catches a drag that leaves the shape as it was, so no
        // write happens and the caller is told that nothing changed.
        if (a.commands && *a.commands == g.commands) return false;
        // The callback ignores the rectangle it is handed and swaps in the rebuilt outline. It
        // moves out of the local g by reference, so it must run during this call and no more than
        // once.
        doc.updateAnnotationGeometry(id, 0, 0, 0, 0, [&](Annotation& out, double, double, double, double) {
            out.commands = std::move(g.commands);
            out.nodes = std::move(g.nodes);
        });
        return true;
    }
    // The && stops before the setter for any other role, so the document is left alone and the
    // result is false.
    if (const auto p = BracketGeometry::roundRectParams(a))
        return role == "radius" && doc.setBracketAdjust(id, X - p->x, keep);
    // Brackets and braces read the radius from the vertical distance to the top, unlike the
    // rounded rectangle above, which uses the horizontal one.
    if (const auto p = BracketGeometry::bracketParams(a))
        return role == "radius" && doc.setBracketAdjust(id, BracketGeometry::braceRadius(Y, p->y), keep);
    if (const auto p = BracketGeometry::braceParams(a)) {
        if (role == "radius") return doc.setBracketAdjust(id, BracketGeometry::braceRadius(Y, p->y), keep);
        if (role == "middle") return doc.setBracketAdjust(id, keep, BracketGeometry::braceMiddle(Y, p->y, p->h));
    }
    return false;
}

// Two passes over the selection give polygon kinds priority: a bezier kind selected first and a
// polygon kind second still yields "polygon". An empty selection yields none.
std::optional<std::string> convertMenuKind(LayoutDoc& doc) {
    const std::vector<std::string> ids = doc.selSet();
    std::vector<std::optional<std::string>> kinds;
    for (const std::string& id : ids) {
        const std::optional<Annotation> a = doc.annotationForId(id);
        // Ids that are not annotations, and annotations without a shape kind, are stored as empty
        // entries that both loops skip.
        kinds.push_back(a ? a->shapeKind : std::nullopt);
    }
    for (const auto& kind : kinds)
        if (kind && ParametricShape::polygonKinds().count(*kind)) return "polygon";
    for (const auto& kind : kinds)
        if (kind && std::find(ParametricShape::bezierKinds().begin(), ParametricShape::bezierKinds().end(), *kind) !=
                        ParametricShape::bezierKinds().end())
            return "bezier";
    return std::nullopt;
}

}  // namespace ParametricShapeEdit

namespace EditEdgeBand {

// The first value comes from the width, the second from the height. A box of 100 by 20 with band 8
// gives min(25, 8) = 8 and min(5, 8) = 5. The quarter limit keeps at least half of each side free
// between two opposite bands. A negative band or side gives 0.
std::pair<double, double> bands(double width, double height, double band) {
    const double b = std::max(band, 0.0);
    return {width >= 0 ? std::min(width * maxFraction, b) : 0, height >= 0 ? std::min(height * maxFraction, b) : 0};
}

}  // namespace EditEdgeBand
}  // namespace kestrilo
