// The layout view's operations behind the overlay's gestures and keys: plain click selection, the
// nudge, deletion with the clean-up of deleted plots, stepping between layouts, and the rotation
// sessions (one object or several each about its own centre, a whole group about a common one).
#include "layout_editor/NativeLayoutView.h"

#include "layout_editor/LayoutCanvas.h"
#include "layout_editor/ZoomableLayoutScrollView.h"
#include "plots/PlotDataStore.h"
#include "session/SorvaneApp.h"

#include <cmath>

namespace sorvane {

void NativeLayoutView::selectOnClick(const std::string& id, const std::optional<std::string>& mode) {
    kestrilo::LayoutDoc& d = doc();
    if (!mode) d.clearGroupFocus();
    d.setSel(id, mode);
    d.snapshotSelForDrag();
    syncOverlaySelection();
    selectionDidChange();
    rebuildDisplayList(false);
    editOverlay->repaint();
}

void NativeLayoutView::followMovedPlots(const std::vector<std::string>& ids) {
    kestrilo::LayoutDoc& d = doc();
    bool moved = false;
    for (const std::string& id : ids) {
        const std::optional<size_t> index = d.itemIndex(id);
        if (!index) continue;
        const PlotItem& item = d.activeRef().itemsv()[*index];
        plotViewportIndex.update(item, int64_t(*index));
        auto tile = plotViews.find(id);
        if (tile != plotViews.end()) {
            const QRectF frame(item.x.value_or(0), item.y.value_or(0), item.w.value_or(200), item.h.value_or(200));
            if (frame.size() != tile->second->frame.size()) tile->second->textureDirty = true;
            tile->second->frame = frame;
        }
        moved = true;
    }
    if (!moved) return;
    schedulePlotViewportSync();
    canvas_->update();
}

void NativeLayoutView::nudgeSelection(double dx, double dy) {
    kestrilo::LayoutDoc& d = doc();
    d.moveSelectedBy(dx, dy);
    std::vector<std::string> items;
    for (const std::string& id : d.selSet())
        if (d.itemIndex(id)) items.push_back(id);
    followMovedPlots(items);
    rebuildDisplayList(false);
}

void NativeLayoutView::deleteSelection() {
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> deleted = d.deleteSelected();
    if (deleted.empty()) {
        rebuildDisplayList(false);
    } else {
        for (const std::string& id : deleted) {
            recyclePlotTile(id);
            plotViewportIndex.remove(id);
            plotBuiltGeneration.erase(id);
            plotRenderRequestById.erase(id);
            kestrilo::PlotDataStore::shared().evict(id);
        }
        if (session_->onLayoutChanged) session_->onLayoutChanged();
    }
    syncOverlaySelection();
}

void NativeLayoutView::switchLayoutBy(int64_t delta) {
    kestrilo::LayoutDoc& d = doc();
    const int64_t index = d.activeLayout() + delta;
    if (d.layoutValues().size() < 2 || index < 0 || index >= int64_t(d.layoutValues().size())) return;
    switchLayout(index);
    tabs->rebuild();
}

std::optional<NativeLayoutView::RotateGeometry> NativeLayoutView::groupRotateGeometry() {
    kestrilo::LayoutDoc& d = doc();
    const double zoom = scroll->magnification();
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
        for (const std::string& id : sel)
            if (d.itemIndex(id)) return std::nullopt;
        const kestrilo::LayoutDoc::SelectionHandleClassification cls = d.classifySelectionForHandles();
        if (cls.fullySelectedGroupIds.size() != 1 || !cls.individualHandleIds.empty()) return std::nullopt;
        const std::optional<kestrilo::LayoutDoc::Bounds> box = d.bulkSelectionBBox();
        if (!box) return std::nullopt;
        const std::optional<Annotation> first = d.annotationForId(sel.front());
        const double rep = first ? first->rotation.value_or(0) : 0;
        knob = kestrilo::LayoutHandleGeom::bulkRotateGeom(std::array<double, 4>{box->l, box->t, box->r, box->b}, rep, extra,
                                                          std::nullopt);
    }
    if (!knob) return std::nullopt;
    return RotateGeometry{{knob->center.x, knob->center.y}, {knob->handle.x, knob->handle.y}};
}

void NativeLayoutView::beginGroupRotate() {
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

void NativeLayoutView::applyGroupRotate(QPointF pt) {
    if (!groupRotateDragCenter) return;
    const double angle = LayoutEditOverlay::snappedAngle(*groupRotateDragCenter, pt);
    groupRotateDragDeg = angle;
    doc().applyGroupRotate(angle - groupRotateBaseRotation);
    rebuildDisplayList(false);
}

void NativeLayoutView::endGroupRotate() {
    doc().endGroupRotate();
    groupRotateDragCenter.reset();
    groupRotateDragDist = groupRotateDragDeg = groupRotateBaseRotation = 0;
    refreshFromModel();
    selectionDidChange();
    syncOverlaySelection();
}

void NativeLayoutView::beginMultiRotate(const std::string& id) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<Annotation> a = d.annotationForId(id);
    multiRotateBaseRotation = a ? a->rotation.value_or(0) : 0;
    const std::vector<std::string> sel = d.selSet();
    d.beginMultiRotate(std::unordered_set<std::string>(sel.begin(), sel.end()));
}

void NativeLayoutView::applyMultiRotate(const std::string& id, QPointF pt) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<Annotation> a = d.annotationForId(id);
    if (!a) return;
    const std::optional<kestrilo::LayoutHandleGeom::RotateKnob> knob =
        kestrilo::LayoutHandleGeom::rotateGeom(*a, 32 / std::max(scroll->magnification(), 0.01));
    if (!knob) return;
    const double angle = LayoutEditOverlay::snappedAngle({knob->center.x, knob->center.y}, pt);
    if (d.selSet().size() < 2)
        d.setRotation(id, angle);
    else
        d.applyMultiRotate(angle - multiRotateBaseRotation);
    rebuildDisplayList(false);
}

}  // namespace sorvane
