// The overlay's press, drag and release: which gesture a press starts, each drag step measured from
// the press, and what the release commits. Command is Ctrl, Option is Alt (read at every step and at
// the release, so Alt pressed mid-drag counts), Control is Meta.
#include "layout_editor/LayoutEditOverlay.h"

#include "annotations/AnnotStore.h"
#include "layout_document/ParametricShapeEdit.h"
#include "controls/AnnotToolbar.h"
#include "layout_editing/GridSnap.h"
#include "plots/AxisLock.h"
#include "panels/HistLegend.h"
#include "layout_editor/LayoutView.h"
#include "panels/PlotSettings.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutRender.h"
#include "render_records/LayoutSheetGeom.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

using Kind = LayoutEditOverlay::Target::Kind;

bool hasShift(Qt::KeyboardModifiers m) { return m & Qt::ShiftModifier; }
bool hasCommand(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }
bool hasOption(Qt::KeyboardModifiers m) { return m & Qt::AltModifier; }
bool hasControl(Qt::KeyboardModifiers m) { return m & Qt::MetaModifier; }

// Shift wins when Ctrl is held as well. No value means a plain click, which handleMouseDown takes
// as a reason to clear the selection when it starts a marquee.
std::optional<std::string> selectionMode(Qt::KeyboardModifiers m) {
    if (hasShift(m)) return std::string("add");
    if (hasCommand(m)) return std::string("toggle");
    return std::nullopt;
}

// Shift keeps the larger of the two offsets; a tie keeps the horizontal one.
void axisLock(bool shift, double& dx, double& dy) {
    // Offsets of 5 and -7 become 0 and -7. If either is not finite, both are left alone.
    if (!shift || !std::isfinite(dx) || !std::isfinite(dy)) return;
    if (std::abs(dx) >= std::abs(dy))
        dy = 0;
    else
        dx = 0;
}

kestrilo::GeoRect geo(QRectF r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRectF qrect(const kestrilo::GeoRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// Starts a gesture for the left button. A right press reaches its handler when no left gesture is
// running; during one it goes to the base class, so it can't disturb the target.
void LayoutEditOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && !pressed_) {
        rightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    clickIsDouble_ = false;
    pressed_ = true;
    // Taken before the press is handled and given back after the release is, so the hold spans the
    // whole gesture.
    holdToolbarHeight(true);
    handleMouseDown(event);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the same
// preparation is repeated.
void LayoutEditOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    clickIsDouble_ = true;
    pressed_ = true;
    holdToolbarHeight(true);
    handleMouseDown(event);
    // The flag holds just while the press is handled. The drag and release that follow treat this
    // press like any other.
    clickIsDouble_ = false;
}

void LayoutEditOverlay::mouseMoveEvent(QMouseEvent* event) {
    // Both tests are needed: a press must have begun on the overlay and the button must still be
    // down. Otherwise the movement counts as hovering.
    if (pressed_ && (event->buttons() & Qt::LeftButton))
        handleMouseDragged(event);
    else
        handleMouseMoved(event);
}

void LayoutEditOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    handleMouseUp(event);
    holdToolbarHeight(false);
}

void LayoutEditOverlay::holdToolbarHeight(bool held) {
    if (host && host->toolbar) host->toolbar->holdHeight(held);
}

// Decides what a press starts by asking in a fixed order, where the first taker returns: panning,
// edited text, cropping, guides, drafting, paper edges, edited nodes, double clicks, shape tools,
// selection handles, plot labels, then objects and finally the marquee. The order is the priority
// where areas overlap. The result is left in target, which dragStep and handleMouseUp switch on;
// startPt stays fixed so that each step is measured from the press.
void LayoutEditOverlay::handleMouseDown(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPointF pt = pagePoint(event->position());
    startPt = pt;
    nodeDragOrigin.reset();
    // False means that this gesture has no undo checkpoint yet. Most drags push one at their first
    // effective step, so a mere click adds nothing to the undo history.
    gestureUndoPushed = false;
    sheetUndoPushed = false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!host) {
        target = {};
        return;
    }
    LayoutView& view = *host;
    kestrilo::LayoutDoc& d = view.doc();

    if (spaceDown) {
        panStartOrigin = view.scroll->origin();
        // Kept in widget coordinates, because the page point under the pointer changes as the view
        // scrolls.
        panStartAnchor = event->position();
        target = {};
        target.kind = Kind::pan;
        // Override cursors stack in Qt, so one push must meet one restore in endPan. The flag
        // prevents a second push.
        if (!panCursorPushed) QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        panCursorPushed = true;
        return;
    }
    if (pressInEditedText(pt, mods)) return;
    if (view.selectedLabel()) {
        view.deselectLabel();
        update();
    }
    view.lastSheetClickPos = pt;
    const std::optional<std::string> mode = selectionMode(mods);
    // Alt is left out on purpose of this test: it does not alter what a press starts, and is read
    // later by the snapping and at the drop of a plot.
    const bool anyModifier = hasShift(mods) || hasCommand(mods) || hasControl(mods);
    target = {};

    // Cropping: only the crop frame's handles answer.
    if (view.crop().annotId()) {
        if (const std::optional<kestrilo::Annotation> image = d.annotationForId(*view.crop().annotId())) {
            const double w = image->w.value_or(0), h = image->h.value_or(0);
            const LayoutView::CropInsets c = view.crop().insets().value_or(LayoutView::CropInsets{});
            // The same clamping and box as in drawOverlay, so the handles are tested where they
            // are seen.
            const kestrilo::ImageCropDraft draft = kestrilo::ImageCropGeometry::clamped({c.l, c.t, c.r, c.b}, w, h);
            const QRectF frame = qrect(kestrilo::ImageCropGeometry::cropBox(image->x.value_or(0), image->y.value_or(0), w, h, draft));
            if (const std::optional<std::string> handle = handleAt(pt, frame)) {
                cropDragStart = draft;
                target.kind = Kind::cropHandle;
                target.name = *handle;
                update();
            }
        }
        return;
    }

    if (const std::optional<kestrilo::LayoutGuides> guides = d.guides(); guides && guides->on.value_or(false)) {
        std::optional<std::string> hit;
        // The band is 3.5 page units to either side: a guide at 200 answers from 196.5 to 203.5.
        // Where the two guides cross, the horizontal one is taken.
        if (guides->y && std::abs(pt.y() - *guides->y) <= 3.5)
            hit = "h";
        else if (guides->x && std::abs(pt.x() - *guides->x) <= 3.5)
            hit = "v";
        if (hit) {
            // A double click or a press with Shift, Ctrl or Meta switches the guide's active
            // state. A plain press starts moving it.
            if (clickIsDouble_ || anyModifier) {
                d.toggleGuideActive(*hit);
            } else {
                target.kind = Kind::guide;
                target.name = *hit;
            }
            update();
            return;
        }
    }

    if (view.tools().mode() == "poly" || view.tools().mode() == "bezier") {
        // The target stays empty here, so dragging after a draft click moves nothing.
        view.handleDraftClick(view.tools().mode(), pt, hasShift(mods));
        update();
        return;
    }

    // The page's bottom and right edges resize the paper; the checkpoint waits for the first step.
    if (!clickIsDouble_ && view.tools().mode() == "select" && paperSize.width() > 0) {
        if (const std::optional<std::string> dir =
                kestrilo::LayoutSheetGeom::paperResizeDir(pt.x(), pt.y(), paperSize.width(), paperSize.height())) {
            sheetDir = dir;
            // Window coordinates do not depend on where the overlay itself lies, which may change
            // while the paper is being resized. This gesture is carried by sheetDir and leaves
            // target empty.
            sheetStartWin = event->scenePosition();
            view.sheetResizeStartW = view.paperW;
            view.sheetResizeStartH = view.paperH;
            return;
        }
    }

    // Comes before the tests for objects, so that a vertex can be grabbed even where another shape
    // lies over it.
    if (pressNodeEditing(pt)) return;

    // annotAt reads the hit model, so it has to be current before the first call below.
    view.rebuildHitModelIfDirty();
    const auto annotAt = [&]() -> std::optional<std::string> {
        const auto hit = view.annotHitModel.hitTest(pt.x(), pt.y(), magnification());
        if (!hit) return std::nullopt;
        return hit->id;
    };

    // A double click tries an axis label, then an annotation, then a plot. On blank page the
    // select tool adds a text box there. No drag target is set in any of these cases.
    if (clickIsDouble_) {
        if (const std::optional<LabelHit> label = axisLabelAt(pt)) {
            view.beginAxisLabelEdit(label->itemId, label->role);
            return;
        }
        if (const std::optional<std::string> id = annotAt()) {
            view.handleAnnotDoubleClick(*id, pt);
            update();
        } else if (const std::optional<std::string> item = view.plotItemAt(pt)) {
            PlotSettings::present(d.resolveTargets(*item), &view);
        } else if (view.tools().mode() == "select") {
            view.addTextBox(pt.x(), pt.y());
        }
        return;
    }

    if (LayoutView::isShapeTool(view.tools().mode())) {
        // The checkpoint precedes the creation, so one undo removes the new shape. The epoch is
        // read right after the push and goes to finishDrawTool at the release.
        d.pushUndo();
        drawEpoch = d.undoEpoch();
        gestureUndoPushed = true;
        target.kind = Kind::draw;
        target.id = view.createShapeFromTool(view.tools().mode(), pt);
        target.name = view.tools().mode();
        drawMoved = false;
        selId.reset();
        view.rebuildDisplayList(false);
        update();
        return;
    }

    // Handles of the present selection come before objects, so a handle that overlaps a neighbour
    // still works.
    if (const std::optional<Target> handle = hitSelectionLevel(pt, hasShift(mods))) {
        target = *handle;
        if (target.kind == Kind::rotateGroup) view.beginGroupRotate();
        // The multiple rotation is prepared for two or more selected objects. A single one needs
        // no preparation and goes through applyMultiRotate in dragStep all the same.
        if (target.kind == Kind::rotate && d.selSet().size() >= 2) view.beginMultiRotate(target.id);
        update();
        return;
    }

    // With a modifier held, a press on a label falls through to the plot beneath it, so that plots
    // can be added or toggled there.
    if (!anyModifier)
        if (const std::optional<LabelHit> label = plotLabelAt(pt)) {
            view.selectPlotLabel(label->itemId, label->role, label->fontPt);
            target.kind = Kind::plotLabel;
            target.id = label->itemId;
            target.name = label->role;
            // The drag adds its offset to this position, so the label does not jump to the
            // pointer.
            labelDragAnchor = QPointF(label->x, label->y);
            update();
            return;
        }

    std::optional<std::string> annotId = annotAt();
    std::optional<std::string> itemId = view.plotItemAt(pt);
    // When an annotation and a plot lie under the pointer, the one in front keeps the press and
    // the other is dropped. Past this point at most one of the two is set.
    if (annotId && itemId) {
        if (d.annotationIsFrontmost(*annotId, *itemId))
            itemId.reset();
        else
            annotId.reset();
    }
    pendingFocusId.reset();
    using Outcome = kestrilo::LayoutDoc::GroupClickOutcome;
    if (annotId) {
        // A press on the edited shape that missed its points, since pressNodeEditing has already
        // declined it, does nothing and leaves the editing open.
        if (isNodeEditing(*annotId)) {
            update();
            return;
        }
        view.leaveNodeEditUnless(*annotId);
        const std::optional<kestrilo::Annotation> a = d.annotationForId(*annotId);
        // A first click selects a text; a click inside a text already selected edits it, while its
        // border band stays for moving it.
        const std::vector<std::string> before = d.selSet();
        const bool candidate = !mode && a && a->type.value_or("") == "text" &&
                               std::find(before.begin(), before.end(), *annotId) != before.end() &&
                               isInsideTextInterior(*annotId, pt);
        const Outcome outcome = applyGroupAwareClick(*annotId, mode);
        clickToEditTextCandidate.reset();
        // This just marks the text. handleMouseUp opens it at the stored point if no drag has
        // happened, and drawOverlay hides its handles meanwhile.
        if (candidate && outcome == Outcome::normal) clickToEditTextCandidate = ClickToEdit{*annotId, pt};
        const std::vector<std::string> sel = d.selSet();
        // A toggling click may have removed the object from the selection. It then gets no target,
        // and dragging does not move it.
        if (std::find(sel.begin(), sel.end(), *annotId) != sel.end()) {
            target.kind = Kind::annot;
            target.id = *annotId;
            selId = *annotId;
            selIsAnnot = true;
        } else {
            selId.reset();
        }
        update();
        return;
    }
    if (itemId) {
        applyGroupAwareClick(*itemId, mode);
        const std::vector<std::string> sel = d.selSet();
        if (std::find(sel.begin(), sel.end(), *itemId) != sel.end()) {
            target.kind = Kind::item;
            target.id = *itemId;
            selId = *itemId;
            selIsAnnot = false;
            if (const std::optional<QRectF> frame = itemFrame(*itemId)) origXY = frame->topLeft();
            view.legendForClickedPlot(*itemId);
        } else {
            selId.reset();
        }
        update();
        return;
    }
    // Nothing was hit. The rectangle stays empty until the first drag step, so a click without a
    // drag selects nothing.
    target.kind = Kind::marquee;
    marqueeRect = QRectF();
    // Without Shift or Ctrl the old selection goes at once. With one of them it stays, to be
    // extended by the marquee at the release.
    if (!mode) {
        selId.reset();
        d.clearSel();
        if (view.histLegend) view.histLegend->close();
        view.selectionDidChange();
        view.rebuildDisplayList(false);
    }
    update();
}

// Tells whether a point lies inside a text box beyond its border band. The band has a fixed width
// on screen, so in page units it shrinks as the zoom grows.
bool LayoutEditOverlay::isInsideTextInterior(const std::string& id, QPointF pt) const {
    if (!host) return false;
    const std::optional<kestrilo::Annotation> a = host->doc().annotationForId(id);
    const std::optional<kestrilo::AnnotStore::TextBoxSize> box = host->annotStore->textBox(id);
    if (!a || !box) return false;
    const double band = screenToPage(kTextEditBorderWidth);
    // A box too small for two bands has no interior, so all of it counts as one. With a band of 5,
    // a box 9 high would otherwise have no spot that opens it.
    if (box->w < 2 * band || box->bh < 2 * band) return true;
    // Into the box's own frame: it turns about its origin.
    const double t = a->rotation.value_or(0) * M_PI / 180, c = std::cos(t), s = std::sin(t);
    const double dx = pt.x() - a->x.value_or(0), dy = pt.y() - a->y.value_or(0);
    // Turns the offset back by the text's rotation. At 90 degrees c is 0 and s is 1, so an offset
    // of (-10, 30) becomes (30, 10): 30 along the text and 10 down from its top.
    const double lx = dx * c + dy * s, ly = dy * c - dx * s;
    return lx >= band && lx <= box->w - band && ly >= band && ly <= box->bh - band;
}

// Takes the press if it meets a point of the polygon or path being edited, and returns whether it
// did. On a path the control handles are tried before the points of the same kind, so a handle
// lying on its point can still be pulled away. The caller must have checked host.
bool LayoutEditOverlay::pressNodeEditing(QPointF pt) {
    LayoutView& view = *host;
    kestrilo::LayoutDoc& d = view.doc();
    // Besides filling target this keeps the point's own position, from which dragStep locks the
    // axis and measures the distance. The index refers to the list that was tested, so origin must
    // come from that same list.
    const auto take = [&](Kind kind, const std::string& id, int64_t index, QPointF origin, const std::string& which = {}) {
        target = {};
        target.kind = kind;
        target.id = id;
        target.index = index;
        target.name = which;
        nodeDragOrigin = origin;
        nodeMoved = false;
        update();
        return true;
    };
    if (d.polyEditId) {
        const std::vector<QPointF> vertices = polygonVertices(*d.polyEditId);
        if (const std::optional<int64_t> i = view.hitNodePoint(pt, vertices))
            return take(Kind::polyVertex, *d.polyEditId, *i, vertices[size_t(*i)]);
    }
    if (!d.bezierEditId) return false;
    const std::string id = *d.bezierEditId;
    if (const auto hit = view.hitNodeHandle(pt, bezierNodeControls(id)))
        return take(Kind::bezierNodeControl, id, hit->index, hit->point, hit->which);
    const std::vector<QPointF> nodes = bezierNodePoints(id);
    if (const std::optional<int64_t> i = view.hitNodePoint(pt, nodes)) {
        // A double click switches the node's corner state and starts no drag. Returning true keeps
        // handleMouseDown from also treating it as a double click on the shape.
        if (clickIsDouble_) {
            d.toggleBezierNodeCorner(id, *i, false);
            view.rebuildDisplayList(false);
            update();
            return true;
        }
        return take(Kind::bezierNode, id, *i, nodes[size_t(*i)]);
    }
    if (const auto hit = view.hitNodeHandle(pt, bezierCmdControls(id)))
        return take(Kind::bezierCmdControl, id, hit->index, hit->point, hit->which);
    const std::vector<QPointF> vertices = bezierCmdVertices(id);
    if (const std::optional<int64_t> i = view.hitNodePoint(pt, vertices))
        return take(Kind::bezierCmdVertex, id, *i, vertices[size_t(*i)]);
    return false;
}

// Text selection and paper resizing are handled here and return early, since neither uses target.
// Other drags go to dragStep.
void LayoutEditOverlay::handleMouseDragged(QMouseEvent* event) {
    if (!host) return;
    LayoutView& view = *host;
    if (editSelAnchor && view.editingAnnotId()) {
        view.extendEditorSelection(true, editSelAnchor, pagePoint(event->position()));
        return;
    }
    if (sheetDir) {
        // Pushed at the first step rather than at the press, so a click on the paper's edge leaves
        // no checkpoint.
        if (!sheetUndoPushed) {
            view.doc().pushUndo();
            sheetUndoPushed = true;
        }
        const QPointF now = event->scenePosition();
        view.resizeSheetDrag(*sheetDir, now.x() - sheetStartWin.x(), now.y() - sheetStartWin.y());
        return;
    }
    dragStep(event);
    update();
}

// Computes the new rectangle from target.box, the one at the press, and the whole offset since
// then. Steps therefore don't build on each other, and going back to the start restores the size.
// dragStep calls it with final false, and handleMouseUp once more with true.
void LayoutEditOverlay::resizeStep(QPointF pt, bool shift, bool final) {
    LayoutView& view = *host;
    kestrilo::LayoutDoc& d = view.doc();
    double dx = pt.x() - startPt.x(), dy = pt.y() - startPt.y();
    if (target.isAnnot) {
        const std::optional<kestrilo::Annotation> a = d.annotationForId(target.id);
        if (!a) return;
        const double rot = a->rotation.value_or(0);
        const bool rotated = rot != 0 && kestrilo::LayoutRender::handleLocalGeom(*a).has_value();
        // resizedRect works on an upright box, so for a rotated shape the offset is first turned
        // into the shape's axes and the result is corrected for the rotation afterwards. A shape
        // without local geometry is handled as upright, as its outline is in drawSelectionHandles.
        if (rotated) std::tie(dx, dy) = kestrilo::LayoutHandleGeom::localResizeDelta(dx, dy, rot);
        kestrilo::GeoRect nr = kestrilo::LayoutHandleGeom::resizedRect(geo(target.box), target.name, dx, dy, shift);
        if (rotated) nr = kestrilo::LayoutHandleGeom::rotationCorrectedResize(target.name, geo(target.box), nr, rot);
        d.applyResizeResult(target.id, true, nr.x, nr.y, nr.width, nr.height, !final, false);
        view.rebuildDisplayList(false);
        // The readout gives the change in size, not the pointer's path: from 100 by 50 to 120 by
        // 60 the offsets are 20 and 10 units.
        updateMoveDistance(widgetPoint(pt), nr.width - target.box.width(), nr.height - target.box.height());
        return;
    }
    // The last argument is the Shift state for annotations but a fixed true for plots, so Shift
    // makes no difference when resizing a plot.
    const kestrilo::GeoRect nr = kestrilo::LayoutHandleGeom::resizedRect(geo(target.box), target.name, dx, dy, true);
    // One-letter names are edge handles. setItemRect is told of an edge drag and gets no value for
    // a corner.
    const bool edge = target.name.size() == 1;
    d.setItemRect(target.id, nr.x, nr.y, nr.width, nr.height, edge ? std::optional<bool>(true) : std::nullopt);
    view.followMovedPlots({target.id});
    // A new render is requested at the release alone; during the drag the plot's rectangle changes
    // without one.
    if (final) {
        if (const std::optional<kestrilo::PlotItem> item = d.itemForId(target.id)) view.requestPlotRender(*item);
    }
    view.rebuildDisplayList(false);
    updateMoveDistance(widgetPoint(pt), nr.width - target.box.width(), nr.height - target.box.height());
}

// Applies one drag step for the current target. dx and dy run from the press to the pointer, not
// from the previous step, so the methods called here get the whole offset. Most cases push the
// checkpoint before their first change, because one pushed later would already contain it.
void LayoutEditOverlay::dragStep(QMouseEvent* event) {
    LayoutView& view = *host;
    kestrilo::LayoutDoc& d = view.doc();
    const QPointF pt = pagePoint(event->position());
    double dx = pt.x() - startPt.x(), dy = pt.y() - startPt.y();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = hasShift(mods), option = hasOption(mods);
    const double zoom = host->scroll ? host->scroll->magnification() : 1.0;
    const int gridMM = currentGridSnapMM();
    // The threshold is in screen points: the sum of both offsets times the zoom. At zoom 2 an
    // offset of (1, 0.4) gives 2.8 and stays below 3. Once the checkpoint exists the test no
    // longer holds the drag back, so an object can be returned to its start.
    const auto below = [&](double threshold) {
        return !gestureUndoPushed && (std::abs(dx) + std::abs(dy)) * zoom < threshold;
    };
    // Snaps the offset in relation to where the dragged selection began, so it takes the origin as
    // well as dx and dy. With no recorded origin the offset stays as it is.
    const auto deltaSnap = [&] {
        if (const auto origin = d.dragSnapshotOrigin())
            std::tie(dx, dy) = kestrilo::GridSnap::snapDelta(origin->first, origin->second, dx, dy, gridMM, option);
    };
    switch (target.kind) {
    case Kind::item:
    case Kind::groupFrame:
    case Kind::annot: {
        // Plots need a little more movement than annotations and group frames before they start to
        // move.
        if (below(target.kind == Kind::item ? 4 : 3)) return;
        pushGestureUndoOnce();
        axisLock(shift, dx, dy);
        deltaSnap();
        // The offset after locking and snapping. handleMouseUp compares it with zero to find moves
        // that ended where they began.
        gestureMoveDelta = QPointF(dx, dy);
        view.dragSelectionLive(dx, dy);
        updateMoveDistance(event->position(), dx, dy);
        return;
    }
    case Kind::draw: {
        const bool line = target.name == "line" || target.name == "arrow";
        const double moved = line ? std::hypot(dx, dy) : std::abs(dx) + std::abs(dy);
        // Once set it stays set for this shape, so drawing out and coming back still counts as
        // drawn. Lines count by length, other shapes by the sum of both offsets.
        if (zoom * moved > 4) drawMoved = true;
        if (line) {
            QPointF end = pt;
            if (shift) {
                // The same rule as axisLock, where a tie goes to the horizontal, but applied to
                // the end point itself.
                if (std::abs(pt.y() - startPt.y()) <= std::abs(pt.x() - startPt.x()))
                    end.setY(startPt.y());
                else
                    end.setX(startPt.x());
            }
            d.setEndpoint(target.id, "p2", end.x(), end.y());
        } else {
            double w = std::abs(dx), h = std::abs(dy);
            // Shift makes a square from the larger side, still growing from the press towards the
            // pointer. Pressed at (100, 100) and dragged to (70, 110), the side is 30 and the
            // square starts at (70, 100).
            if (shift) w = h = std::max(w, h);
            const double x = dx < 0 ? startPt.x() - w : startPt.x(), y = dy < 0 ? startPt.y() - h : startPt.y();
            // A zero width or height becomes 1, so the shape does not collapse while the pointer
            // is level with the press.
            w = w == 0 ? 1 : w;
            h = h == 0 ? 1 : h;
            // A shape that updateRect does not take over gets the plain rectangle.
            if (!kestrilo::ParametricShapeEdit::updateRect(d, target.id, target.name, x, y, w, h))
                d.setRect(target.id, x, y, w, h);
        }
        view.rebuildDisplayList(false);
        return;
    }
    case Kind::resize:
        // Read before the first checkpoint, while the image still has its old size. The pair is
        // used at the release, when the locked image is resampled.
        if (!gestureUndoPushed && target.isAnnot)
            if (const std::optional<kestrilo::Annotation> a = d.annotationForId(target.id); a && a->dpiLocked == true)
                resizeLockedDpi = kestrilo::imageLockedDpiPair(*a);
        pushGestureUndoOnce();
        resizeStep(pt, shift, false);
        return;
    case Kind::rotate:
        pushGestureUndoOnce();
        view.applyMultiRotate(target.id, pt);
        // With several objects turning, the readout shows the rotation of the one whose knob is
        // held.
        if (const std::optional<kestrilo::Annotation> a = d.annotationForId(target.id))
            showRotationAngle(event->position(), a->rotation.value_or(0));
        return;
    case Kind::rotateGroup:
        pushGestureUndoOnce();
        view.applyGroupRotate(pt);
        showRotationAngle(event->position(), view.groupRotateDragDeg);
        return;
    case Kind::endpoint: {
        pushGestureUndoOnce();
        QPointF p = pt;
        // Shift puts the moving end at the same height as the fixed one, or straight above or
        // below it. epBaseHorizontal, not the pointer's direction, decides which.
        if (shift) {
            if (epBaseHorizontal)
                p.setY(epFixed.y());
            else
                p.setX(epFixed.x());
        }
        // A rotated line needs both ends set: moving one end shifts the centre it turns about, and
        // the other end would drift on the page. The correction starts from the ends as they were
        // at the press.
        if (target.rotation == 0) {
            d.setEndpoint(target.id, target.name, p.x(), p.y());
        } else {
            const auto [n1, n2] = kestrilo::LayoutHandleGeom::rotationCorrectedEndpoint(
                {target.p1.x(), target.p1.y()}, {target.p2.x(), target.p2.y()}, target.name == "p1", {p.x(), p.y()},
                target.rotation);
            d.setEndpoint(target.id, "p1", n1.x, n1.y);
            d.setEndpoint(target.id, "p2", n2.x, n2.y);
        }
        view.rebuildDisplayList(false);
        return;
    }
    case Kind::polyVertex:
    case Kind::bezierNode:
    case Kind::bezierCmdVertex:
    case Kind::bezierNodeControl:
    case Kind::bezierCmdControl: {
        const bool point = target.kind == Kind::bezierNode || target.kind == Kind::bezierCmdVertex;
        // Bezier nodes and command points wait for 3 screen points of movement, since a click on
        // them selects the point at the release. Polygon vertices and control handles follow at
        // once.
        if (point && !nodeMoved && (std::abs(dx) + std::abs(dy)) * zoom < 3) return;
        if (point) nodeMoved = true;
        pushGestureUndoOnce();
        QPointF p = pt;
        const bool locked = target.kind == Kind::polyVertex || point;
        // The axis lock holds vertices and nodes to their position at the press. Control handles
        // are left out of it, though the grid below applies to them as well.
        if (locked && nodeDragOrigin)
            std::tie(p.rx(), p.ry()) = kestrilo::AxisLock::constrain(p.x(), p.y(), nodeDragOrigin->x(), nodeDragOrigin->y(), shift);
        std::tie(p.rx(), p.ry()) = kestrilo::GridSnap::snapPoint(p.x(), p.y(), gridMM, option);
        switch (target.kind) {
        case Kind::polyVertex: d.setPolyVertex(target.id, target.index, p.x(), p.y()); break;
        case Kind::bezierNode: d.moveBezierNode(target.id, target.index, p.x(), p.y()); break;
        case Kind::bezierCmdVertex: d.setBezierCommandPoint(target.id, target.index, p.x(), p.y()); break;
        case Kind::bezierNodeControl: d.moveBezierControlPoint(target.id, target.index, target.name, p.x(), p.y()); break;
        default:
            // The one kind left here is the control of a path command. Any name other than x1y1 is
            // taken as x2y2.
            d.setBezierCommandControlPoint(target.id, target.index, target.name == "x1y1" ? "x1y1" : "x2y2", p.x(), p.y());
            break;
        }
        view.rebuildDisplayList(false);
        // Measured from the point itself, because the press may have landed slightly beside it.
        const QPointF from = nodeDragOrigin.value_or(startPt);
        updateMoveDistance(event->position(), p.x() - from.x(), p.y() - from.y());
        return;
    }
    case Kind::plotLabel:
        pushGestureUndoOnce();
        d.setLabelPos(target.id, target.name, labelDragAnchor.x() + dx, labelDragAnchor.y() + dy);
        view.rebuildDisplayList(false);
        return;
    // Moving a guide pushes no checkpoint, so undo does not bring it back. handleMouseUp marks the
    // document as changed instead.
    case Kind::guide:
        if (target.name == "v")
            d.setGuidePos(pt.x(), std::nullopt, paperSize.width(), std::nullopt);
        else
            d.setGuidePos(std::nullopt, pt.y(), std::nullopt, paperSize.height());
        return;
    case Kind::cropHandle: {
        // Worked out from the insets at the press, so the steps don't accumulate. No checkpoint is
        // pushed here.
        const kestrilo::ImageCropDraft next = kestrilo::ImageCropGeometry::applyHandleDrag(cropDragStart, target.name, dx, dy);
        view.dragCrop(LayoutView::CropInsets{next.l, next.t, next.r, next.b});
        return;
    }
    case Kind::textWidth: {
        // Measured from the press, so the edge stays under the pointer from the first step on.
        const bool first = !gestureUndoPushed;
        pushGestureUndoOnce();
        if (first) d.setTextWidth(target.id, target.index, startPt.x(), startPt.y(), true);
        d.setTextWidth(target.id, target.index, pt.x(), pt.y(), false);
        view.rebuildDisplayList(false);
        return;
    }
    case Kind::itemFramePad: {
        const bool first = !gestureUndoPushed;
        pushGestureUndoOnce();
        // The last argument marks the first step of the drag; the release closes it with
        // endItemFramePadDrag.
        d.setItemFramePad(target.id, target.name, dx, dy, first);
        view.rebuildDisplayList(false);
        return;
    }
    case Kind::itemFramePadCorner: {
        pushGestureUndoOnce();
        const kestrilo::GeoRect nr = kestrilo::LayoutHandleGeom::resizedRect(geo(target.box), target.name, dx, dy, true);
        d.setItemFramePadToFrame(target.id, {nr.x, nr.y, nr.width, nr.height});
        view.rebuildDisplayList(false);
        return;
    }
    case Kind::groupResize:
        // This case does its own preparation instead of calling pushGestureUndoOnce. The
        // checkpoint comes first, and beginGroupResize must run before the first applyGroupResize
        // below.
        if (!gestureUndoPushed) {
            d.pushUndo();
            const std::vector<std::string> members = d.groupMemberIds(target.id);
            view.beginDragLight(std::unordered_set<std::string>(members.begin(), members.end()));
            gestureUndoPushed = true;
            d.beginGroupResize(target.id);
        }
        d.applyGroupResize(target.fx, target.fy, pt.x(), pt.y(), startPt.x(), startPt.y(), shift);
        view.followMovedPlots(d.groupMemberIds(target.id));
        view.rebuildDisplayList(false);
        return;
    case Kind::marquee:
        // Smaller coordinates and absolute differences keep the size from going negative in any
        // direction. From a press at (50, 50) to (20, 80) the rectangle is at (20, 50), 30 by 30.
        marqueeRect = QRectF(std::min(pt.x(), startPt.x()), std::min(pt.y(), startPt.y()), std::abs(pt.x() - startPt.x()),
                             std::abs(pt.y() - startPt.y()));
        return;
    case Kind::pan: {
        // The floor keeps the division below from blowing up at a zoom near zero.
        const double scale = zoom <= 0.01 ? 0.01 : zoom;
        // The origin moves against the pointer so that the page follows it. At zoom 2, a pointer
        // moved 40 to the right lowers the origin's x by 20.
        const QPointF origin = panStartOrigin - (event->position() - panStartAnchor) / scale;
        view.scroll->scrollClipTo(origin);
        return;
    }
    default:
        return;
    }
}

// Ends the gesture. gestureUndoPushed separates a drag from a click: a drag is completed, while a
// click does what the press had put off, such as focusing a group member, opening a text or
// selecting a node.
void LayoutEditOverlay::handleMouseUp(QMouseEvent* event) {
    if (!host) {
        finishGesture();
        return;
    }
    LayoutView& view = *host;
    kestrilo::LayoutDoc& d = view.doc();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (editSelAnchor && view.editingAnnotId()) {
        editSelAnchor.reset();
        return;
    }
    if (sheetDir) {
        if (sheetUndoPushed) {
            // The drag has changed the print scale held by the view. It is written into a copy of
            // the page, which then replaces the active one. A click on the edge without a drag
            // skips this.
            kestrilo::Layout page = d.active();
            page.printScale = view.printScalePct;
            d.setActive(std::move(page));
            view.refreshFromModel();
            view.selectionDidChange();
        }
        sheetDir.reset();
        sheetUndoPushed = false;
        update();
        finishGesture();
        return;
    }
    // Changing the focus waits for a release without a drag, so a drag still moves the selection
    // as the press left it. Callers compare pendingFocusId with the target first, which also makes
    // sure that it is set before it is dereferenced.
    const auto focusPending = [&] {
        if (pendingFocusAdditive)
            d.addSingleToSelection(*pendingFocusId);
        else
            d.focusGroupMember(*pendingFocusId);
        view.rebuildDisplayList(false);
        view.selectionDidChange();
        view.syncOverlaySelection();
    };
    // A move that the grid or the axis lock kept where it started changed nothing: its checkpoint
    // goes, so that the next undo undoes something.
    if ((target.kind == Kind::item || target.kind == Kind::annot || target.kind == Kind::groupFrame) && gestureUndoPushed &&
        std::abs(gestureMoveDelta.x()) < 1e-4 && std::abs(gestureMoveDelta.y()) < 1e-4 && d.undoEpoch() == gestureUndoEpoch) {
        // Copied before the rollback so it can be set again afterwards. The epoch test above makes
        // sure that the checkpoint taken off is the one this gesture pushed.
        const std::vector<std::string> selection = d.selSet();
        d.rollbackLastPush();
        d.setSelMulti(selection, false);  // the press's selection stands
        view.syncOverlaySelection();
        view.rebuildDisplayList(false);
        view.selectionDidChange();
        finishGesture();
        update();
        return;
    }
    switch (target.kind) {
    case Kind::item:
        if (gestureUndoPushed) {
            // Alt counts as it is at the drop, whatever it was at the press.
            view.mergeDroppedPlot(hasOption(mods));
            std::vector<std::string> items;
            // The selection may mix plots with annotations, and just the plots are passed on.
            for (const std::string& id : d.selSet())
                if (d.itemIndex(id)) items.push_back(id);
            view.followMovedPlots(items);
        } else if (pendingFocusId == target.id) {
            focusPending();
        }
        break;
    case Kind::annot:
        // Focusing a group member has priority over opening a text, so one click does not do both.
        if (!gestureUndoPushed) {
            if (pendingFocusId == target.id)
                focusPending();
            else if (clickToEditTextCandidate && clickToEditTextCandidate->id == target.id)
                view.beginTextEditingAt(target.id, clickToEditTextCandidate->point, false);
        }
        break;
    case Kind::draw:
        // Called with or without a drag; drawMoved tells finishDrawTool which of the two it was.
        view.finishDrawTool(target.id, drawMoved, drawEpoch);
        break;
    case Kind::resize:
        // A click on a handle resizes nothing. After a drag the last step is repeated with the
        // release's position and Shift state, and it has to come before the resampling, which
        // needs the final size.
        if (gestureUndoPushed) {
            resizeStep(pagePoint(event->position()), hasShift(mods), true);
            if (resizeLockedDpi) view.resampleLockedImage(target.id, resizeLockedDpi);
        }
        break;
    case Kind::rotate:
        // Runs for a single object too, and after a click on the knob that turned nothing.
        d.endMultiRotate();
        if (gestureUndoPushed) view.selectionDidChange();  // the angle fields show the new rotation
        break;
    case Kind::bezierNode:
    case Kind::bezierCmdVertex:
        if (!nodeMoved) {
            d.selectBezierPoint(target.id, target.index);
            update();
        }
        break;
    case Kind::guide:
        d.markDirty();
        break;
    case Kind::textWidth:
        d.endTextWDrag();
        break;
    case Kind::itemFramePad:
        d.endItemFramePadDrag();
        break;
    case Kind::groupResize:
        // beginGroupResize runs at the first drag step, so there is nothing to end after a click.
        // The group's plots are followed and invalidated; its annotations need neither.
        if (gestureUndoPushed) {
            d.endGroupResize();
            const std::vector<std::string> members = d.groupMemberIds(target.id);
            std::vector<std::string> plots;
            for (const std::string& id : members)
                if (d.itemIndex(id)) plots.push_back(id);
            view.followMovedPlots(plots);
            if (!plots.empty()) view.invalidatePlots(plots);
        }
        break;
    case Kind::groupFrame:
        // A click on the frame selects the whole group again, also when one of its members had the
        // focus.
        if (!gestureUndoPushed) {
            d.selectWholeGroupReturningFromFocus(target.id);
            view.selectionDidChange();
            view.syncOverlaySelection();
        }
        break;
    case Kind::marquee: {
        const std::optional<QRectF> rect = marqueeRect;
        // Cleared before the selection changes, so a repaint no longer shows the marquee.
        marqueeRect.reset();
        // More than 3 page units in one direction is enough: a marquee 40 wide and 0 high still
        // selects, while a small slip of the hand does not.
        if (rect && (rect->width() > 3 || rect->height() > 3)) {
            d.marqueeSelect(rect->x(), rect->y(), rect->width(), rect->height(), hasShift(mods) || hasCommand(mods));
            view.syncOverlaySelection();
            view.selectionDidChange();
            view.rebuildDisplayList(false);
        }
        break;
    }
    case Kind::rotateGroup:
        view.endGroupRotate();
        break;
    case Kind::pan:
        endPan();
        break;
    default:
        break;
    }
    finishGesture();
    update();
}

void LayoutEditOverlay::endPan() {
    if (panCursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        panCursorPushed = false;
    }
    if (target.kind == Kind::pan) target = {};
    // With the space bar still held, the open hand shows that another press will pan again.
    if (spaceDown) {
        setHoverCursor({HoverCursor::Kind::openHand});
    }
}

// Returns the shared gesture state to rest, so nothing of this drag leaks into the next press. The
// marquee, the paper edge and the pan cursor are not reset here: their own branches do that before
// calling this.
void LayoutEditOverlay::finishGesture() {
    if (host) host->endDragLight();
    removeReadout();
    target = {};
    gestureUndoPushed = false;
    gestureMoveDelta = {};
    resizeLockedDpi.reset();
    clickToEditTextCandidate.reset();
    nodeMoved = false;
    pendingFocusId.reset();
}

}  // namespace sorvane
