// The model side of the drags that size one object: a new box for a polygon or bezier (mapped from
// the outline as it was when the drag began, so rounding never accumulates), the handle-resize
// result, a text box's width and a plot item's frame pads. No undo step: the view takes one per gesture.
#include "layout_document/LayoutDoc.h"

#include "layout_editing/VectorPoints.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

// Gives every side a number, so setItemFramePad can read whichever side is dragged without testing
// it. A side left unset counts as 29 on the left, 45 at the bottom and 0 on the other two.
FramePad filledPad(const std::optional<FramePad>& pad) {
    const FramePad p = pad.value_or(FramePad());
    return FramePad(p.left.value_or(29), p.top.value_or(0), p.right.value_or(0), p.bottom.value_or(45));
}

bool isVectorPath(const Annotation& a) { return a.type == "polygon" || a.type == "bezier"; }

// The width a text is drawn at: an auto-width text's stored width is stale, its laid-out one is what
// the handle sits on.
double shownTextWidth(const Annotation& a) {
    const TextLayout::Model model = LayoutRender::textModel(a);
    // Only an auto-width text is laid out here. With a fixed width, or when the layout gives no
    // result, the stored width is used.
    if (model.autoWidth)
        if (const std::optional<TextLayout::Result> laid = TextLayout::layout(model)) return laid->w;
    return a.wv();
}

}  // namespace

void LayoutDoc::setBBox(const std::string& id, double x, double y, double w, double h) {
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    const Annotation& current = activeRef().annots[*slot];
    if (!isVectorPath(current)) return;
    // The first call for an id records the bounds and a copy of the annotation. Later calls with
    // that id map from the same copy until bboxDrag is reset, which applyResizeResult does when
    // the drag ends.
    if (!bboxDrag || bboxDrag->id != id) {
        const std::optional<PointsBounds> b = vectorPointsBounds(current);
        if (!b) return;
        bboxDrag = BBoxDrag{id, b->l, b->t, b->r, b->b, current};
    }
    // The current annotation is the base, so only its outline is replaced by the one mapped from
    // the drag's copy. Neither side of the target box goes below 4.
    Annotation next = current;
    rescaleVectorPoints(next, bboxDrag->annotation, {bboxDrag->l, bboxDrag->t, bboxDrag->r, bboxDrag->b},
                        std::max(w, 4.0), std::max(h, 4.0));
    // The mapped outline is measured again and moved as a whole, so its left top lands on x, y. If
    // it came out at left 12 and x is 10, every point moves by -2.
    if (const std::optional<PointsBounds> mapped = vectorPointsBounds(next))
        translateVectorPoints(next, x - mapped->l, y - mapped->t);
    writeAnnotGeometry(std::vector<std::string>{id}, *slot, id, std::move(next));
}

LayoutDoc::ResizeResult LayoutDoc::applyResizeResult(const std::string& id, bool isAnnot, double x, double y, double w,
                                                     double h, bool live, bool edgeAspectChange) {
    if (!isAnnot) {
        if (const std::optional<size_t> slot = itemIndex(id))
            writeItemAtSlot(*slot, id, [&](PlotItem& item) {
                item.x = x, item.y = y, item.w = w, item.h = h;
                // Set by an edge drag that changes the aspect and not cleared by a later resize.
                if (edgeAspectChange) item.freeAspect = true;
            });
        return {};
    }
    const std::optional<size_t> slot = annotIndex(id);
    if (slot && isVectorPath(activeRef().annots[*slot])) {
        setBBox(id, x, y, w, h);
        // During the drag the starting outline must stay. The last call drops it, so the next
        // resize of this object starts from the outline as it then is.
        if (live) return {};
        bboxDrag.reset();
        return {true, false};
    }
    if (!slot) return {};
    const bool image = activeRef().annots[*slot].type == "image";
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) { a.x = x, a.y = y, a.w = w, a.h = h; });
    return {false, !live && image};
}

void LayoutDoc::setTextWidth(const std::string& id, int64_t fx, double mx, double my, bool firstMove) {
    const std::optional<size_t> slot = annotIndex(id);
    if (!slot) return;
    Annotation a = activeRef().annots[*slot];
    if (a.type != "text") return;
    // The first move records the pointer, the text's origin and its shown width. Every later move
    // is measured against these, not against the previous one.
    if (firstMove)
        textWDrag = TextWDrag{mx, my, a.xv(), a.yv(), shownTextWidth(a)};
    else if (!textWDrag)
        return;
    const TextWDrag d = *textWDrag;
    // The unit vector of the text's x axis. At a rotation of 90 degrees c is 0 and s is 1, so only
    // vertical pointer movement changes the width.
    const double theta = a.rotationv() * M_PI / 180, c = std::cos(theta), s = std::sin(theta);
    const double along = (mx - d.gx) * c + (my - d.gy) * s;  // along the text's own x axis
    a.autoWidth = false;
    if (fx != 0) {
        a.w = std::max(d.ow + along, 2.0);
    } else {
        // The near edge is dragged: the origin moves along the axis by exactly the width lost,
        // which holds the far edge. From 100 wide, along 30 gives 70 and moves the origin by 30;
        // along 150 stops at 2 and moves it by 98, not 150.
        const double w = std::max(d.ow - along, 2.0), moved = d.ow - w;
        a.w = w;
        a.x = d.ox + c * moved;
        a.y = d.oy + s * moved;
    }
    writeAnnotGeometry(std::vector<std::string>{id}, *slot, id, std::move(a));
}

void LayoutDoc::setItemFramePad(const std::string& id, const std::string& side, double dx, double dy, bool firstMove) {
    const std::optional<size_t> slot = itemIndex(id);
    if (!slot) return;
    if (firstMove) framePadDrag = FramePadDrag{id, filledPad(activeRef().items[*slot].framePad)};
    if (!framePadDrag || framePadDrag->id != id) return;
    // Each move starts from the pad saved at the first move, so dx and dy are totals for the drag.
    // Left and top grow as the pointer goes negative: a left pad of 29 becomes 39 at dx -10, and
    // stops at 0 at dx 40.
    FramePad pad = framePadDrag->pad;
    if (side == "n")
        pad.top = std::max(*pad.top - dy, 0.0);
    else if (side == "s")
        pad.bottom = std::max(*pad.bottom + dy, 0.0);
    else if (side == "w")
        pad.left = std::max(*pad.left - dx, 0.0);
    else if (side == "e")
        pad.right = std::max(*pad.right + dx, 0.0);
    else
        return;
    PlotItem item = activeRef().items[*slot];
    item.framePad = pad;
    writeItemFramePad(*slot, id, std::move(item));
}

void LayoutDoc::setItemFramePadToFrame(const std::string& id, Frame frame) {
    const std::optional<size_t> slot = itemIndex(id);
    if (!slot) return;
    PlotItem item = activeRef().items[*slot];
    const double x = item.xv(), y = item.yv(), w = item.wv(), h = item.hv();
    // Each pad is the gap between the item's box and the frame, or 0 where the frame cuts inside
    // it. An item at x 50, 200 wide, in a frame at x 20, 300 wide, gets 30 on the left and 70 on
    // the right.
    item.framePad = FramePad(std::max(x - frame.x, 0.0), std::max(y - frame.y, 0.0),
                             std::max(frame.x + frame.w - (x + w), 0.0), std::max(frame.y + frame.h - (y + h), 0.0));
    writeItemFramePad(*slot, id, std::move(item));
}

}  // namespace kestrilo
