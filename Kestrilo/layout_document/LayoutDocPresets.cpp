// The parametric presets: adding, adjusting and fitting them to a box, their conversion to plain
// shapes, and the placement setters the editor calls when a gesture ends. A preset's parameters are
// never stored; each edit parses them back from the geometry. No undo step here except the
// conversions, which take one.
#include "layout_document/LayoutDoc.h"

#include "annotations/BentArrowGeometry.h"
#include "annotations/BlockArrowGeometry.h"
#include "annotations/BracketGeometry.h"
#include "annotations/DoubleArrowGeometry.h"
#include "annotations/ElbowArrowGeometry.h"
#include "annotations/ParametricShape.h"
#include "vector_geometry/UTurnArrowGeometry.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

// Fills what all presets share. The caller still has to add the outline, as points for a polygon
// or through setPath for a bezier, and appendPreset gives the id.
Annotation presetShape(const char* type, const char* kind, bool closed, const std::string& color, double size,
                       std::optional<std::string> fillColor) {
    Annotation a;
    a.type = type;
    a.shapeKind = kind;
    a.closed = closed;
    a.z = 2;
    a.color = color;
    a.size = size;  // points, as every other stroke width
    a.fillColor = std::move(fillColor);
    return a;
}

// The default bent arrow, used for a new one and for a resize whose old box is too small to read
// proportions from. The last four arguments are thickness, radius, head width and head length: a
// 200 by 100 box gives 25, 40, 25 and 60.
PathGeometry bentPath(double x, double y, double w, double h) {
    return BentArrowGeometry::geometry(x, y, w, h, 0.25 * h, 0.4 * std::min(w, h), 0.25 * h, 0.3 * w);
}

// Width of the arch without the part of the head that sticks out, never less than two thicknesses.
// For w 100, t 20 and headW 40 it is 100 - 40 + 10 = 70. The corner radius is kept as a share of
// this span, so creating, adjusting and resizing must all use the same formula.
double uTurnSpan(double w, double t, double headW) { return std::max(2 * t, w - headW + t / 2); }

// Commands and nodes are replaced together so that both describe the same path. Callers move their
// geometry in, so a rewrite that does this can run only once.
void setPath(Annotation& a, PathGeometry g) {
    a.commands = std::move(g.commands);
    a.nodes = std::move(g.nodes);
}

}  // namespace

// Every new preset passes through here to get its id. It takes no undo step and leaves the
// selection alone; the caller uses the returned id for what follows.
std::string LayoutDoc::appendPreset(Annotation preset) {
    preset.id = nextAnnotId();
    const std::string id = *preset.id;
    Layout page = active();
    page.annots.push_back(std::move(preset));
    setActive(std::move(page));
    return id;
}

// The shared write path for edits of one annotation. The box is merely handed on to the rewrite,
// so callers whose lambda has already captured its result, or changes only a flag, pass zeros. An
// unknown id is ignored without a report.
void LayoutDoc::updateAnnotationGeometry(const std::string& id, double x, double y, double w, double h,
                                         const std::function<void(Annotation&, double, double, double, double)>& rewrite) {
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) { rewrite(a, x, y, w, h); });
}

// --- Polygon arrows -----------------------------------------------------------------------------------------

std::string LayoutDoc::addBlockArrow(double x, double y, double w, double h, double shaftRatio, double headRatio,
                                     const std::string& color, double size, std::optional<std::string> fillColor) {
    Annotation a = presetShape("polygon", "blockarrow", true, color, size, std::move(fillColor));
    a.points = BlockArrowGeometry::points(x, y, w, h, shaftRatio, headRatio);
    return appendPreset(std::move(a));
}

std::string LayoutDoc::addDoubleArrow(double x, double y, double w, double h, double shaftRatio, double headRatio,
                                      const std::string& color, double size, std::optional<std::string> fillColor) {
    Annotation a = presetShape("polygon", "doublearrow", true, color, size, std::move(fillColor));
    a.points = DoubleArrowGeometry::points(x, y, w, h, shaftRatio, headRatio);
    return appendPreset(std::move(a));
}

std::string LayoutDoc::addElbowArrow(double x, double y, double w, double h, const std::string& color, double size,
                                     std::optional<std::string> fillColor) {
    Annotation a = presetShape("polygon", "elbowarrow", true, color, size, std::move(fillColor));
    // Sides below 1 count as 1, so a click without a drag still gives a shaft of some thickness.
    // The head width below follows the height and the head length the width.
    const double t = ElbowArrowGeometry::defaultThicknessRatio * std::min(std::max(w, 1.0), std::max(h, 1.0));
    a.points = ElbowArrowGeometry::points(x, y, w, h, t, ElbowArrowGeometry::defaultHeadWidthRatio * h,
                                          ElbowArrowGeometry::defaultHeadLengthRatio * w);
    return appendPreset(std::move(a));
}

// Reads the two ratios back from the drawn outline, replaces those that were passed and redraws in
// the same box. True means the outline was rewritten; an unknown id, a shape that is not a block
// arrow and a value that changes nothing all give false.
bool LayoutDoc::setBlockArrowAdjust(const std::string& id, std::optional<double> shaftRatio,
                                    std::optional<double> headRatio) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const auto p = BlockArrowGeometry::blockArrowParams(activeRef().annots[slot->index]);
    if (!p) return false;
    // Clamped before the comparison below, so what is compared is what would be drawn, not what
    // was asked for.
    const double s = BlockArrowGeometry::clampRatio(shaftRatio.value_or(p->shaftRatio));
    const double h = BlockArrowGeometry::clampRatio(headRatio.value_or(p->headRatio));
    if (s == p->shaftRatio && h == p->headRatio) return false;
    // The height is called hh here because h already names the head ratio captured from outside.
    updateAnnotationGeometry(id, p->x, p->y, p->w, p->h, [&](Annotation& a, double x, double y, double w, double hh) {
        a.points = BlockArrowGeometry::points(x, y, w, hh, s, h);
    });
    return true;
}

bool LayoutDoc::setDoubleArrowAdjust(const std::string& id, std::optional<double> shaftRatio,
                                     std::optional<double> headRatio) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const auto p = DoubleArrowGeometry::doubleArrowParams(activeRef().annots[slot->index]);
    if (!p) return false;
    // Shaft and head have limits of their own here, unlike the block arrow, where one clamp serves
    // both.
    const double s = DoubleArrowGeometry::clampShaft(shaftRatio.value_or(p->shaftRatio));
    const double h = DoubleArrowGeometry::clampHead(headRatio.value_or(p->headRatio));
    if (s == p->shaftRatio && h == p->headRatio) return false;
    updateAnnotationGeometry(id, p->x, p->y, p->w, p->h, [&](Annotation& a, double x, double y, double w, double hh) {
        a.points = DoubleArrowGeometry::points(x, y, w, hh, s, h);
    });
    return true;
}

// Works with lengths, not ratios: the thickness and the head sizes are in the same units as the
// box.
bool LayoutDoc::setElbowArrowAdjust(const std::string& id, std::optional<double> t, std::optional<double> headW,
                                    std::optional<double> headL) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const Annotation& current = activeRef().annots[slot->index];
    const auto p = ElbowArrowGeometry::elbowArrowParams(current);
    if (!p) return false;
    PointList points = ElbowArrowGeometry::points(p->x, p->y, p->w, p->h, t.value_or(p->t), headW.value_or(p->headW),
                                                  headL.value_or(p->headL));
    // Compares the finished outlines rather than the parameters, so two requests that build the
    // same points count as no change.
    if (current.points && *current.points == points) return false;
    // The points are already built, so the rewrite ignores the box it is given and moves them in.
    updateAnnotationGeometry(id, p->x, p->y, p->w, p->h,
                             [&](Annotation& a, double, double, double, double) { a.points = std::move(points); });
    return true;
}

void LayoutDoc::setBlockArrowRect(const std::string& id, double x, double y, double w, double h) {
    updateAnnotationGeometry(id, x, y, w, h, [](Annotation& a, double x, double y, double w, double h) {
        // The ratios have to be read from the old outline before it is replaced by the next
        // statement. Since they are ratios, the arrow keeps its proportions in a box of any size.
        // An outline that cannot be parsed is redrawn with the defaults.
        const auto p = BlockArrowGeometry::parse(a.points);
        a.points = BlockArrowGeometry::points(x, y, w, h, p ? p->shaftRatio : BlockArrowGeometry::defaultShaftRatio,
                                              p ? p->headRatio : BlockArrowGeometry::defaultHeadRatio);
    });
}

// Resizes in the same way as setBlockArrowRect, but with the double arrow's own parser and
// defaults.
void LayoutDoc::setDoubleArrowRect(const std::string& id, double x, double y, double w, double h) {
    updateAnnotationGeometry(id, x, y, w, h, [](Annotation& a, double x, double y, double w, double h) {
        const auto p = DoubleArrowGeometry::parse(a.points);
        a.points = DoubleArrowGeometry::points(x, y, w, h, p ? p->shaftRatio : DoubleArrowGeometry::defaultShaftRatio,
                                               p ? p->headRatio : DoubleArrowGeometry::defaultHeadRatio);
    });
}

void LayoutDoc::setElbowArrowRect(const std::string& id, double x, double y, double w, double h) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return;
    // The elbow arrow's parameters are lengths, so they are first turned into shares of the old
    // box and then applied to the new one. This is done before the write, while the old outline is
    // still in place.
    const auto p = ElbowArrowGeometry::parse(activeRef().annots[slot->index].points);
    double tR = ElbowArrowGeometry::defaultThicknessRatio, hwR = ElbowArrowGeometry::defaultHeadWidthRatio,
           hlR = ElbowArrowGeometry::defaultHeadLengthRatio;
    // Proportions are taken from the old box only when both sides are at least 24; otherwise the
    // defaults apply. Each resize starts from the result of the one before, so a share read from a
    // tiny box would be carried into all later sizes.
    if (p && p->w >= 24 && p->h >= 24) {
        // A thickness of 10 in a 100 by 50 box is 10 / 50 = 0.2. Resized to 200 by 80, the shorter
        // side is 80 and the thickness becomes 16.
        tR = p->t / std::min(p->w, p->h);
        hwR = p->headW / p->h;
        hlR = p->headL / std::max(p->w, 1.0);
    }
    updateAnnotationGeometry(id, x, y, w, h, [&](Annotation& a, double x, double y, double w, double h) {
        const double side = std::min(std::max(w, 1.0), std::max(h, 1.0));
        a.points = ElbowArrowGeometry::points(x, y, w, h, side * tR, h * hwR, w * hlR);
    });
}

// --- Rounded rectangle, bracket and brace -------------------------------------------------------------------

std::string LayoutDoc::addRoundRect(double x, double y, double w, double h, const std::string& color, double size,
                                    std::optional<std::string> fillColor) {
    Annotation a = presetShape("bezier", "roundrect", true, color, size, std::move(fillColor));
    // The radius is a share of the shorter side, the same base that setParametricShapeRect divides
    // by when the shape is resized.
    setPath(a, BracketGeometry::roundRectGeometry(x, y, w, h, BracketGeometry::defaultRoundRectRatio * std::min(w, h)));
    return appendPreset(std::move(a));
}

std::string LayoutDoc::addBracket(double x, double y, double w, double h, const std::string& color, double size) {
    Annotation a = presetShape("bezier", "bracket", false, color, size, std::nullopt);
    // The base min(h / 2, w) must match the one in setParametricShapeRect, or the first resize
    // would change the roundness.
    setPath(a, BracketGeometry::bracketGeometry(x, y, w, h, BracketGeometry::defaultBracketRatio * std::min(h / 2, w)));
    return appendPreset(std::move(a));
}

std::string LayoutDoc::addBrace(double x, double y, double w, double h, const std::string& color, double size) {
    Annotation a = presetShape("bezier", "brace", false, color, size, std::nullopt);
    // The brace has its own base, min(h / 4, w / 2), which setParametricShapeRect repeats for the
    // same reason as with the bracket.
    setPath(a, BracketGeometry::braceGeometry(x, y, w, h, BracketGeometry::defaultBraceRatio * std::min(h / 4, w / 2),
                                              BracketGeometry::defaultBraceMiddle));
    return appendPreset(std::move(a));
}

// Finds out what the shape is by trying the three parsers in turn, so the caller need not say. The
// middle applies to a brace only and is ignored for the other two.
bool LayoutDoc::setBracketAdjust(const std::string& id, std::optional<double> radius, std::optional<double> middle) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const Annotation& current = activeRef().annots[slot->index];
    PathGeometry g;
    if (const auto p = BracketGeometry::roundRectParams(current))
        g = BracketGeometry::roundRectGeometry(p->x, p->y, p->w, p->h, radius.value_or(p->radius));
    else if (const auto p = BracketGeometry::bracketParams(current))
        g = BracketGeometry::bracketGeometry(p->x, p->y, p->w, p->h, radius.value_or(p->radius));
    else if (const auto p = BracketGeometry::braceParams(current))
        g = BracketGeometry::braceGeometry(p->x, p->y, p->w, p->h, radius.value_or(p->radius), middle.value_or(p->middle));
    else
        return false;
    // Must be tested before the write, which moves the new geometry away. Equal commands mean no
    // write and a false result.
    if (current.commands && *current.commands == g.commands) return false;
    updateAnnotationGeometry(id, 0, 0, 0, 0, [&](Annotation& a, double, double, double, double) { setPath(a, std::move(g)); });
    return true;
}

// The kind passed in chooses the parser and the builder; the annotation's own shapeKind is not
// consulted. A kind outside the three writes nothing.
void LayoutDoc::setParametricShapeRect(const std::string& id, const std::string& kind, double x, double y, double w,
                                       double h) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return;
    // Refers straight into the live page, so it is read only before the write at the end.
    const std::optional<std::vector<BezierCmd2>>& commands = activeRef().annots[slot->index].commands;
    PathGeometry g;
    if (kind == "roundrect") {
        const auto p = BracketGeometry::parseRoundRect(commands);
        // A radius of 10 in a 100 by 40 box is a quarter of the shorter side, so at 200 by 80 it
        // becomes 20. If either old side is under 16, or the path cannot be parsed, the default
        // share is used.
        const double ratio = (p && p->w >= 16 && p->h >= 16) ? p->radius / std::min(p->w, p->h)
                                                              : BracketGeometry::defaultRoundRectRatio;
        g = BracketGeometry::roundRectGeometry(x, y, w, h, std::min(w, h) * ratio);
    } else if (kind == "bracket") {
        const auto p = BracketGeometry::parseBracket(commands);
        // For a bracket 30 wide and 100 high with radius 15, the base is min(50, 30) = 30 and the
        // share 0.5. Narrowed to 20, the base is 20 and the radius 10.
        const double ratio = (p && p->w >= 16 && p->h >= 16) ? p->radius / std::max(std::min(p->h / 2, p->w), 1.0)
                                                              : BracketGeometry::defaultBracketRatio;
        g = BracketGeometry::bracketGeometry(x, y, w, h, std::min(h / 2, w) * ratio);
    } else if (kind == "brace") {
        const auto p = BracketGeometry::parseBrace(commands);
        // One decision for both brace parameters, so a brace never mixes a kept radius with a
        // default middle. The middle is passed on without scaling.
        const bool keep = p && p->w >= 16 && p->h >= 16;
        const double ratio = keep ? p->radius / std::max(std::min(p->h / 4, p->w / 2), 1.0)
                                  : BracketGeometry::defaultBraceRatio;
        g = BracketGeometry::braceGeometry(x, y, w, h, std::min(h / 4, w / 2) * ratio,
                                           keep ? p->middle : BracketGeometry::defaultBraceMiddle);
    } else {
        return;
    }
    updateAnnotationGeometry(id, x, y, w, h, [&](Annotation& a, double, double, double, double) { setPath(a, std::move(g)); });
}

// --- Bent and U-turn arrows ------------------------------------------------------------------------------------

std::string LayoutDoc::addBentArrow(double x, double y, double w, double h, const std::string& color, double size,
                                    std::optional<std::string> fillColor) {
    Annotation a = presetShape("bezier", "bentarrow", true, color, size, std::move(fillColor));
    setPath(a, bentPath(x, y, w, h));
    return appendPreset(std::move(a));
}

std::string LayoutDoc::addUTurnArrow(double x, double y, double w, double h, const std::string& color, double size,
                                     std::optional<std::string> fillColor) {
    Annotation a = presetShape("bezier", "uturnarrow", true, color, size, std::move(fillColor));
    // Both are needed before the radius, because the span it is a share of depends on them.
    const double t = UTurnArrowGeometry::defaultThicknessRatio * h, headW = UTurnArrowGeometry::defaultHeadWidthRatio * w;
    setPath(a, UTurnArrowGeometry::geometry(x, y, w, h, t, UTurnArrowGeometry::defaultRadiusRatio * uTurnSpan(w, t, headW), headW,
                         UTurnArrowGeometry::defaultHeadLengthRatio * h, UTurnArrowGeometry::defaultTipRatio * h));
    return appendPreset(std::move(a));
}

// Each absent argument keeps the value parsed from the current path, so a handle that controls one
// length leaves the others as drawn. The box stays the same, unlike for the U-turn arrow.
bool LayoutDoc::setBentArrowAdjust(const std::string& id, std::optional<double> t, std::optional<double> radius,
                                   std::optional<double> headW, std::optional<double> headL) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const Annotation& current = activeRef().annots[slot->index];
    const auto p = BentArrowGeometry::bentArrowParams(current);
    if (!p) return false;
    PathGeometry g = BentArrowGeometry::geometry(p->x, p->y, p->w, p->h, t.value_or(p->t), radius.value_or(p->radius),
                                                 headW.value_or(p->headW), headL.value_or(p->headL));
    if (current.commands && *current.commands == g.commands) return false;
    updateAnnotationGeometry(id, 0, 0, 0, 0, [&](Annotation& a, double, double, double, double) { setPath(a, std::move(g)); });
    return true;
}

// The one adjustment here that can change the width of the box as well as the shape within it; x,
// y and the height stay.
bool LayoutDoc::setUTurnArrowAdjust(const std::string& id, std::optional<double> t, std::optional<double> radius,
                                    std::optional<double> headW, std::optional<double> headL,
                                    std::optional<double> tipY) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    const Annotation& current = activeRef().annots[slot->index];
    const auto p = UTurnArrowGeometry::uTurnArrowParams(current);
    if (!p) return false;
    // Taken from the old thickness and head width, before the new values come in, because this is
    // the width to be kept.
    const double span0 = uTurnSpan(p->w, p->t, p->headW);
    const double t2 = t.value_or(p->t), headW2 = headW.value_or(p->headW);
    // The arch keeps its width; the box grows or shrinks with the head.
    const double w2 = std::max(headW2 - t2 / 2, 0.0) + span0;
    PathGeometry g = UTurnArrowGeometry::geometry(p->x, p->y, w2, p->h, t2, radius.value_or(p->radius), headW2, headL.value_or(p->headL),
                               tipY.value_or(p->tipY));
    if (current.commands && *current.commands == g.commands) return false;
    updateAnnotationGeometry(id, 0, 0, 0, 0, [&](Annotation& a, double, double, double, double) { setPath(a, std::move(g)); });
    return true;
}

// Scales each length with the side it belongs to: thickness and head width with the height, head
// length with the width, and the radius with the shorter side.
void LayoutDoc::setBentArrowRect(const std::string& id, double x, double y, double w, double h) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return;
    const auto p = BentArrowGeometry::parse(activeRef().annots[slot->index].commands);
    PathGeometry g;
    // Going from 200 by 100 to 100 by 100 with t 25, radius 40 and headL 60 keeps t at 25 and the
    // radius at 40, since the height and the shorter side stay at 100, while headL halves to 30.
    if (p && p->w >= 16 && p->h >= 16)
        g = BentArrowGeometry::geometry(x, y, w, h, h * p->t / p->h, std::min(w, h) * p->radius / std::min(p->w, p->h),
                                        h * p->headW / p->h, w * p->headL / std::max(p->w, 1.0));
    else
        g = bentPath(x, y, w, h);
    updateAnnotationGeometry(id, x, y, w, h, [&](Annotation& a, double, double, double, double) { setPath(a, std::move(g)); });
}

void LayoutDoc::setUTurnArrowRect(const std::string& id, double x, double y, double w, double h) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return;
    const auto p = UTurnArrowGeometry::parse(activeRef().annots[slot->index].commands);
    // Start from the defaults, which stay in force unless the old path parses and its box is large
    // enough to measure.
    double tR = UTurnArrowGeometry::defaultThicknessRatio, hwR = UTurnArrowGeometry::defaultHeadWidthRatio,
           hlR = UTurnArrowGeometry::defaultHeadLengthRatio, tipR = UTurnArrowGeometry::defaultTipRatio,
           rR = UTurnArrowGeometry::defaultRadiusRatio;
    if (p && p->w >= 24 && p->h >= 24) {
        tR = p->t / p->h, hwR = p->headW / p->w, hlR = p->headL / p->h, tipR = p->tipY / p->h;
        // The radius is a share of the arch span, not of a side. The lower limit of 1 keeps the
        // division from blowing up when the span is close to zero.
        rR = p->radius / std::max(uTurnSpan(p->w, p->t, p->headW), 1.0);
    }
    // Thickness and head width for the new box come first, since the new span needs them. With t
    // 20, headW 40 and radius 35 in a 100 by 100 box, the share is 35 / 70 = 0.5. At 200 by 100
    // the head is 80, the span 200 - 80 + 10 = 130 and the radius 65.
    const double t = h * tR, headW = w * hwR;
    PathGeometry g = UTurnArrowGeometry::geometry(x, y, w, h, t, rR * uTurnSpan(w, t, headW), headW, h * hlR, h * tipR);
    updateAnnotationGeometry(id, x, y, w, h, [&](Annotation& a, double, double, double, double) { setPath(a, std::move(g)); });
}

// --- Conversion to plain shapes and the placement setters -------------------------------------------------------

namespace {

// A shape without a kind matches no list, so plain and already converted shapes are passed over.
bool kindIn(const std::optional<std::string>& kind, const std::vector<std::string>& kinds) {
    return kind && std::find(kinds.begin(), kinds.end(), *kind) != kinds.end();
}

}  // namespace

// Converting only removes the kind; the points stay as they are. A second call finds no kind,
// returns false and takes no undo step.
bool LayoutDoc::convertBlockArrowToPolygon(const std::string& id) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    if (activeRef().annots[slot->index].shapeKind != "blockarrow") return false;
    // The caller must not push a step of its own, unlike for the adjusting and placement setters,
    // which take none.
    pushUndo();
    updateAnnotationGeometry(id, 0, 0, 0, 0, [](Annotation& a, double, double, double, double) { a.shapeKind.reset(); });
    return true;
}

// The same step for a bent arrow: its path commands and nodes remain, and only the kind is
// dropped.
bool LayoutDoc::convertBentArrowToBezier(const std::string& id) {
    const std::optional<Slot> slot = resolveSlot(id, false);
    if (!slot || slot->kind != SlotKind::annotation) return false;
    if (activeRef().annots[slot->index].shapeKind != "bentarrow") return false;
    pushUndo();
    updateAnnotationGeometry(id, 0, 0, 0, 0, [](Annotation& a, double, double, double, double) { a.shapeKind.reset(); });
    return true;
}

namespace {

// Filters first and writes afterwards, so a selection with nothing to convert returns 0 and leaves
// no undo step. Selected ids that give no annotation, such as those of plots, are passed over.
int64_t convertSelectedKinds(LayoutDoc& doc, const std::vector<std::string>& kinds) {
    std::vector<std::string> kept;
    for (const std::string& id : doc.selSet()) {
        const std::optional<Annotation> a = doc.annotationForId(id);
        if (a && kindIn(a->shapeKind, kinds)) kept.push_back(id);
    }
    if (kept.empty()) return 0;
    // One step for the whole group, taken before the first write, so a single undo brings back
    // every kind.
    doc.pushUndo();
    for (const std::string& id : kept)
        doc.updateAnnotationGeometry(id, 0, 0, 0, 0,
                                     [](Annotation& a, double, double, double, double) { a.shapeKind.reset(); });
    return static_cast<int64_t>(kept.size());
}

}  // namespace

// Covers every polygon preset kind, not block arrows alone. The kinds are held in a set and copied
// into the vector the helper takes.
int64_t LayoutDoc::convertSelectedBlockArrowsToPolygon() {
    const std::set<std::string>& kinds = ParametricShape::polygonKinds();
    return convertSelectedKinds(*this, {kinds.begin(), kinds.end()});
}

// Limited to the one kind; the next method converts all the bezier presets.
int64_t LayoutDoc::convertSelectedBentArrowsToBezier() { return convertSelectedKinds(*this, {"bentarrow"}); }

int64_t LayoutDoc::convertSelectedParametricBeziersToBezier() {
    return convertSelectedKinds(*this, ParametricShape::bezierKinds());
}

// Gives an id only when exactly one object is selected and its parameters can be read back as a
// block arrow's, which is what setBlockArrowAdjust needs in order to work.
std::optional<std::string> LayoutDoc::singleSelectedBlockArrowId() {
    const std::vector<std::string> ids = selSet();
    if (ids.size() != 1) return std::nullopt;
    const std::optional<Annotation> a = annotationForId(ids.front());
    if (!a || !BlockArrowGeometry::blockArrowParams(*a)) return std::nullopt;
    return ids.front();
}

// The bent arrow's counterpart, relying on the same parameter reader as setBentArrowAdjust.
std::optional<std::string> LayoutDoc::singleSelectedBentArrowId() {
    const std::vector<std::string> ids = selSet();
    if (ids.size() != 1) return std::nullopt;
    const std::optional<Annotation> a = annotationForId(ids.front());
    if (!a || !BentArrowGeometry::bentArrowParams(*a)) return std::nullopt;
    return ids.front();
}

void LayoutDoc::setItemRect(const std::string& id, double x, double y, double w, double h,
                            std::optional<bool> freeAspect) {
    const std::optional<size_t> slot = itemIndex(id);
    if (!slot) return;
    // The box is stored as given, with no limit on position or size, and without an undo step. An
    // absent freeAspect keeps the present setting, so a plain resize does not alter it.
    writeItemAtSlot(*slot, id, [&](PlotItem& item) {
        item.x = x, item.y = y, item.w = w, item.h = h;
        if (freeAspect) item.freeAspect = *freeAspect;
    });
}

void LayoutDoc::setItemPosition(const std::string& id, double x, double y) {
    // A move that leaves the size alone has its own write path, writeItemPosition, rather than the
    // general item write. An unknown id does nothing.
    if (const std::optional<size_t> slot = itemIndex(id)) writeItemPosition(*slot, id, x, y);
}

void LayoutDoc::setRotation(const std::string& id, double deg) {
    // The angle is stored unchanged, with no wrapping: 370 stays 370. The outline is not touched,
    // so the preset's parameters can still be read back from it.
    updateAnnotationGeometry(id, 0, 0, 0, 0, [deg](Annotation& a, double, double, double, double) { a.rotation = deg; });
}

}  // namespace kestrilo
