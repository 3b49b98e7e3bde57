// The layout view's operations behind the overlay's gestures and keys: plain click selection, the
// nudge, deletion with the clean-up of deleted plots, stepping between layouts, and the rotation
// sessions (one object or several each about its own centre, a whole group about a common one).
#include "panels/HistLegend.h"
#include "layout_editor/LayoutView.h"

#include "annotations/ParametricShape.h"
#include "layout_document/ParametricShapeEdit.h"
#include "controls/AnnotLayoutTabs.h"
#include "controls/AnnotToolbar.h"
#include "page/LayoutCanvas.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "plots/PlotDataStore.h"
#include "session/SorvaneApp.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace sorvane {

// A click without a mode also leaves the focused group; one with a mode keeps that focus.
void LayoutView::selectOnClick(const std::string& id, const std::optional<std::string>& mode) {
    kestrilo::LayoutDoc& d = doc();
    if (!mode) d.clearGroupFocus();
    d.setSel(id, mode);
    // Taken after setSel, so a drag that grows out of this press starts from the new selection.
    d.snapshotSelForDrag();
    syncOverlaySelection();
    selectionDidChange();
    rebuildDisplayList(false);
    // Unlike update, repaint draws at once, so the handles appear with the press itself.
    editOverlay->repaint();
}

// Brings the view's records of plots in line with the document after a move. Ids that are not
// plots on the active page are skipped, and if none remain nothing is scheduled.
void LayoutView::followMovedPlots(const std::vector<std::string>& ids) {
    kestrilo::LayoutDoc& d = doc();
    bool moved = false;
    for (const std::string& id : ids) {
        const std::optional<size_t> index = d.itemIndex(id);
        if (!index) continue;
        const PlotItem& item = d.activeRef().itemsv()[*index];
        plotViewportIndex.update(item, int64_t(*index));
        if (PlotTile* tile = plotTiles_.tile(id)) {
            const QRectF frame(item.x.value_or(0), item.y.value_or(0), item.w.value_or(200), item.h.value_or(200));
            // A tile that only moved keeps its texture: from (10, 10) to (30, 10) at 200 by 200
            // just its frame changes. A new size means it must be encoded again.
            if (frame.size() != tile->frame.size()) tile->textureDirty = true;
            tile->frame = frame;
        }
        // Set even when the plot has no tile, because the move may have brought it into view,
        // which the scheduled viewport sync has to find out.
        moved = true;
    }
    if (!moved) return;
    schedulePlotViewportSync();
    canvas_->update();
}

void LayoutView::nudgeSelection(double dx, double dy) {
    kestrilo::LayoutDoc& d = doc();
    // The document moves the selection and returns ids for the plot records to follow; the list
    // rebuild then redraws the rest.
    followMovedPlots(d.moveSelectedBy(dx, dy));
    rebuildDisplayList(false);
}

void LayoutView::deleteSelection() {
    // Closed before the deletion, so the legend does not stay open for a plot that is about to go.
    if (histLegend) histLegend->close();
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> deleted = d.deleteSelected();
    if (deleted.empty()) {
        rebuildDisplayList(false);
    } else {
        // Each returned id is cleared from the tiles, the viewport index, the tile renders and the
        // shared data store before onLayoutChanged runs, so listeners do not find remains of it
        // there.
        for (const std::string& id : deleted) {
            recyclePlotTile(id);
            plotViewportIndex.remove(id);
            tileRenders_.forget(id);
            kestrilo::PlotDataStore::shared().evict(id);
        }
        if (session_->onLayoutChanged) session_->onLayoutChanged();
    }
    syncOverlaySelection();
}

void LayoutView::switchLayoutBy(int64_t delta) {
    kestrilo::LayoutDoc& d = doc();
    const int64_t index = d.activeLayout() + delta;
    // Stepping does not wrap round: from layout 0 a delta of -1 gives -1 and is ignored.
    if (d.layoutValues().size() < 2 || index < 0 || index >= int64_t(d.layoutValues().size())) return;
    switchLayout(index);
    tabs->rebuild();
}

// Gives the centre and handle of the common rotate knob, or nothing if the selection cannot have
// one. During a drag it works from the frozen centre, distance and angle, because a turning
// group's bounding box changes and would pull the centre along.
std::optional<LayoutView::RotateGeometry> LayoutView::groupRotateGeometry() {
    kestrilo::LayoutDoc& d = doc();
    const double zoom = scroll->magnification();
    // The knob stands 32 screen pixels off, so 16 page units at zoom 2. Tiny zooms are held at
    // 3200, the value for 0.01, which also avoids dividing by zero.
    const double extra = zoom <= 0.01 ? 3200 : 32 / zoom;
    std::optional<kestrilo::LayoutHandleGeom::RotateKnob> knob;
    if (groupRotateDragCenter) {
        knob = kestrilo::LayoutHandleGeom::bulkRotateGeom(
            std::nullopt, 0, extra,
            kestrilo::LayoutHandleGeom::FrozenRotation{{groupRotateDragCenter->x(), groupRotateDragCenter->y()},
                                                        groupRotateDragDist, groupRotateDragDeg});
    } else {
        const std::vector<std::string> sel = d.selSet();
        if (sel.size() < 2) return std::nullopt;
        // A single plot in the selection rules out the group knob.
        for (const std::string& id : sel)
            if (d.itemIndex(id)) return std::nullopt;
        const kestrilo::LayoutDoc::SelectionHandleClassification cls = d.classifySelectionForHandles();
        // The selection must be exactly one whole group, with no object left over that has handles
        // of its own.
        if (cls.fullySelectedGroupIds.size() != 1 || !cls.individualHandleIds.empty()) return std::nullopt;
        const std::optional<kestrilo::LayoutDoc::Bounds> box = d.bulkSelectionBBox();
        if (!box) return std::nullopt;
        const std::optional<Annotation> first = d.annotationForId(sel.front());
        // The first selected object's rotation stands for the whole group, as it does in
        // beginGroupRotate; a missing one counts as 0.
        const double rep = first ? first->rotation.value_or(0) : 0;
        knob = kestrilo::LayoutHandleGeom::bulkRotateGeom(std::array<double, 4>{box->l, box->t, box->r, box->b}, rep, extra,
                                                          std::nullopt);
    }
    if (!knob) return std::nullopt;
    return RotateGeometry{{knob->center.x, knob->center.y}, {knob->handle.x, knob->handle.y}};
}

void LayoutView::beginGroupRotate() {
    // Asked for before groupRotateDragCenter is set, since from then on groupRotateGeometry
    // answers from the frozen values.
    const std::optional<RotateGeometry> knob = groupRotateGeometry();
    if (!knob) return;
    kestrilo::LayoutDoc& d = doc();
    groupRotateDragCenter = knob->center;
    groupRotateDragDist = std::hypot(knob->handle.x() - knob->center.x(), knob->handle.y() - knob->center.y());
    const std::vector<std::string> sel = d.selSet();
    const std::optional<Annotation> first = sel.empty() ? std::nullopt : d.annotationForId(sel.front());
    groupRotateBaseRotation = groupRotateDragDeg = first ? first->rotation.value_or(0) : 0;
    d.beginGroupRotate(std::unordered_set<std::string>(sel.begin(), sel.end()),
                       {knob->center.x(), knob->center.y()});
}

void LayoutView::applyGroupRotate(QPointF pt) {
    if (!groupRotateDragCenter) return;
    const double angle = LayoutEditOverlay::snappedAngle(*groupRotateDragCenter, pt);
    groupRotateDragDeg = angle;
    // The angle handed over is the total since the drag began, not the step since the last move.
    // With a base of 30 and the pointer at 75 it is 45, however many moves led there.
    doc().applyGroupRotate(angle - groupRotateBaseRotation);
    rebuildDisplayList(false);
}

void LayoutView::endGroupRotate() {
    doc().endGroupRotate();
    // With the centre cleared, groupRotateGeometry works from the live selection again, which the
    // refresh below relies on.
    groupRotateDragCenter.reset();
    groupRotateDragDist = groupRotateDragDeg = groupRotateBaseRotation = 0;
    refreshFromModel();
    selectionDidChange();
    syncOverlaySelection();
}

void LayoutView::beginMultiRotate(const std::string& id) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<Annotation> a = d.annotationForId(id);
    // The grabbed object's rotation is the zero point for all the others; applyMultiRotate must be
    // called with the same id.
    multiRotateBaseRotation = a ? a->rotation.value_or(0) : 0;
    const std::vector<std::string> sel = d.selSet();
    d.beginMultiRotate(std::unordered_set<std::string>(sel.begin(), sel.end()));
}

void LayoutView::applyMultiRotate(const std::string& id, QPointF pt) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<Annotation> a = d.annotationForId(id);
    if (!a) return;
    const std::optional<kestrilo::LayoutHandleGeom::RotateKnob> knob =
        kestrilo::LayoutHandleGeom::rotateGeom(*a, 32 / std::max(scroll->magnification(), 0.01));
    if (!knob) return;
    const double angle = LayoutEditOverlay::snappedAngle({knob->center.x, knob->center.y}, pt);
    // One object takes the pointer's angle itself, several take the difference from the base. If
    // the grabbed object began at 10 and the pointer is at 40, a lone object is set to 40, while a
    // selection is given a turn of 30.
    if (d.selSet().size() < 2)
        d.setRotation(id, angle);
    else
        d.applyMultiRotate(angle - multiRotateBaseRotation);
    rebuildDisplayList(false);
}

// Splits the page for a drag into a still part, composed once here, and the moving objects.
// Explicit ids take the place of the selection. endDragLight undoes the split.
void LayoutView::beginDragLight(const std::optional<std::unordered_set<std::string>>& given) {
    dragGeomBoxBase.reset();
    dragGeomBoxDelta = {};
    kestrilo::LayoutDoc& d = doc();
    std::unordered_set<std::string> ids;
    if (given) {
        ids = *given;
    } else {
        const std::vector<std::string> sel = d.selSet();
        ids.insert(sel.begin(), sel.end());
    }
    std::vector<std::string> ordered, movingOrder;
    std::unordered_set<std::string> moving;
    // Walking the page's own list keeps the moving objects in page order, whatever order they were
    // selected in. Annotations without an id cannot be tracked and are left out; a repeated id
    // enters the moving order once.
    for (const Annotation& a : d.activeRef().annotsv()) {
        if (!a.id) continue;
        ordered.push_back(*a.id);
        if (ids.count(*a.id) && moving.insert(*a.id).second) movingOrder.push_back(*a.id);
    }
    // These pointers lead into the active layout's items, so they hold only while the document is
    // unchanged and are not kept beyond this method.
    std::vector<const PlotItem*> movingPlots;
    std::unordered_set<std::string> movingPlotIds;
    for (const PlotItem& item : d.activeRef().itemsv())
        if (item.id && ids.count(*item.id)) movingPlots.push_back(&item), movingPlotIds.insert(*item.id);
    dragActivePlotLabels.clear();
    // With nothing to move, the earlier split is cleared; an empty dragActiveAnnotIds is what
    // tells endDragLight that no light drag is running.
    if (moving.empty() && movingPlots.empty()) {
        dragActiveAnnotIds.reset();
        dragActiveAnnotOrder.clear();
        staticDrawItems.reset();
        return;
    }
    const float dpr = devicePixelRatio();
    const std::vector<kestrilo::AnnotStore::ResidentComposedItem> composed =
        annotStore->composeResidentExcluding(ordered, moving, 1024, 65536);
    std::unordered_set<std::string> textures, geometry, items, glyphs;
    AnnotDisplayList still;
    annotSurface.updateResidentBuffers(composed, *annotStore, layoutIdentity(), dpr, textures, geometry, items, glyphs,
                                       still.residentKeys, false, pageGroupLayers(), &still.residentLayers);
    staticDrawItems = std::move(still);
    staticKeepIds = std::move(textures);
    if (movingPlots.empty()) {
        staticLabelItems = plotLabelItems(false, dpr);
    } else {
        staticLabelItems = buildPlotLabelItems(movingPlotIds);
        // Labels of moving plots are captured one plot at a time, apart from the still ones, so
        // they can travel with their plot.
        for (const PlotItem* item : movingPlots) dragActivePlotLabels.push_back({*item->id, captureDragPlotLabels(*item)});
    }
    // The caret counts as moving and comes last in the order. It is added after the still part was
    // composed, so that step deals with real annotations alone.
    movingOrder.push_back("__caret__");
    moving.insert("__caret__");
    dragActiveAnnotIds = std::move(moving);
    dragActiveAnnotOrder = std::move(movingOrder);
}

void LayoutView::endDragLight() {
    dragGeomBoxBase.reset();
    dragGeomBoxDelta = {};
    // While a text is being edited the split stays in place; only the box offsets above are reset.
    if (editingAnnotId() || !dragActiveAnnotIds) return;
    dragActiveAnnotIds.reset();
    dragActiveAnnotOrder.clear();
    staticDrawItems.reset();
    staticLabelItems.clear();
    staticKeepIds.clear();
    dragActivePlotLabels.clear();
    rebuildDisplayList(false);
}

bool LayoutView::isShapeTool(const std::string& mode) {
    if (mode == "rect" || mode == "ellipse" || mode == "line" || mode == "arrow") return true;
    const std::vector<std::string>& kinds = kestrilo::ParametricShape::all();
    return std::find(kinds.begin(), kinds.end(), mode) != kinds.end();
}

std::string LayoutView::createShapeFromTool(const std::string& kind, QPointF p) {
    kestrilo::LayoutDoc& d = doc();
    // The colour name transparent means no fill at all, so the shape stores no fill colour.
    const std::optional<std::string> fill =
        tools_.fillColor() == "transparent" ? std::nullopt : std::optional<std::string>(tools_.fillColor());
    // Parametric kinds are made by their own editor; an empty answer means a plain shape, built
    // below. Either way the caller gets the new id to drag on.
    if (const std::optional<std::string> id =
            kestrilo::ParametricShapeEdit::create(d, kind, p.x(), p.y(), tools_.strokeColor(), tools_.lineWidth(), fill)) {
        ++annotShapeN;
        return *id;
    }
    Annotation a;
    a.id = d.nextAnnotId();
    a.type = kind;
    a.z = 2;
    a.color = tools_.strokeColor();
    a.size = tools_.lineWidth();
    a.x = p.x();
    a.y = p.y();
    if (kind == "line" || kind == "arrow") {
        // A new shape starts one unit long, or 1 by 1, at the press point, and the gesture
        // stretches it from there.
        a.x2 = p.x() + 1;
        a.y2 = p.y();
        if (kind == "line" && tools_.lineDash()) a.lineDash = *tools_.lineDash();
        if (kind == "arrow") {
            a.arrowStyle = tools_.arrowStyle();
            a.arrowSize = tools_.arrowSize();
            a.arrowHead = tools_.arrowHead();
        }
    } else {
        a.w = 1;
        a.h = 1;
        if (fill) a.fillColor = *fill;
    }
    ++annotShapeN;
    // The id is copied out before the annotation is moved into the list. No undo step is taken in
    // this part; finishDrawTool expects one pushed by the caller.
    const std::string id = *a.id;
    kestrilo::Layout page = d.active();
    std::vector<Annotation> list(page.annotsv().begin(), page.annotsv().end());
    list.push_back(std::move(a));
    page.setAnnotsv(kestrilo::CowList<Annotation>(std::move(list)));
    d.setActive(std::move(page));
    return id;
}

// epochAfterPush is the undo epoch read right after the caller's push at the start of the gesture.
// It shows whether that checkpoint is still the latest when a click ends without a drag.
void LayoutView::finishDrawTool(const std::string& id, bool moved, int64_t epochAfterPush) {
    kestrilo::LayoutDoc& d = doc();
    if (moved) {
        d.setSel(id, std::nullopt);
        syncOverlaySelection();
    } else if (d.undoEpoch() == epochAfterPush) {
        d.rollbackLastPush();
    } else {
        // The history moved on since the press (an undo in between): the checkpoint is not ours to
        // restore, so only the unmoved shape goes.
        kestrilo::Layout page = d.active();
        std::vector<Annotation> list;
        // An annotation without an id compares unequal to the given one and is kept.
        for (const Annotation& a : page.annotsv())
            if (a.id != id) list.push_back(a);
        page.setAnnotsv(kestrilo::CowList<Annotation>(std::move(list)));
        d.setActive(std::move(page));
    }
    tools_.chooseMode("select");
    rebuildDisplayList(false);
    editOverlay->update();
}

void LayoutView::resetToolToSelect() {
    // Cleared so that the first click of the next draft is not judged against the last click of
    // this one.
    draftClickInfo.reset();
    tools_.chooseMode("select");
    rebuildDisplayList(false);
    editOverlay->update();
}

// Places, extends or ends a poly or bezier draft with one click. Returns true only when a draft
// was finished and the document accepted it.
bool LayoutView::handleDraftClick(const std::string& tool, QPointF p, bool shift) {
    kestrilo::LayoutDoc& d = doc();
    const std::string kind = tool == "poly" ? "polygon" : "bezier";
    // A click on a plot, an image or a PDF is marked as blocked but still passed to decide, which
    // weighs it with the state of the draft. The hit model is refreshed first, as it may lag
    // behind the page.
    bool blocked = plotItemAt(p).has_value();
    if (!blocked) {
        rebuildHitModelIfDirty();
        if (const auto hit = annotHitModel.hitTest(p.x(), p.y(), scroll->magnification()))
            if (const std::optional<Annotation> a = d.annotationForId(hit->id)) {
                const std::string type = a->type.value_or("");
                blocked = type == "image" || type == "pdf";
            }
    }
    using Action = kestrilo::LayoutDraftClick::Action;
    const Action action = kestrilo::LayoutDraftClick::decide(kind, p.x(), p.y(), shift, scroll->magnification(), d.isDrafting(),
                                                             d.draftPointCount(), d.draftFirstPoint(), d.draftLastPoint(),
                                                             blocked, draftClickInfo);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    switch (action.kind) {
    case Action::Kind::begin:
        d.draftBegin(kind, p.x(), p.y(), tools_.strokeColor(), tools_.lineWidth());
        draftClickInfo = kestrilo::DraftClickInfo{kind, p.x(), p.y(), now};
        rebuildDisplayList(false);
        return false;
    case Action::Kind::addPoint:
        d.draftAddPoint(action.x, action.y);
        // The remembered click is the point actually placed, which decide may have shifted from
        // the pointer, together with its time in seconds for judging the next click.
        draftClickInfo = kestrilo::DraftClickInfo{kind, action.x, action.y, now};
        rebuildDisplayList(false);
        return false;
    case Action::Kind::finishClosed:
    case Action::Kind::finishOpen: {
        // The result is saved before the tool goes back to select, which happens even if the
        // document does not accept the draft.
        const bool done = d.draftFinish(action.kind == Action::Kind::finishClosed);
        resetToolToSelect();
        return done;
    }
    case Action::Kind::ignore:
        return false;
    }
    return false;
}

}  // namespace sorvane
