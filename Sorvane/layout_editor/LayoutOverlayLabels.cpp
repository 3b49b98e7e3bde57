// The plot labels under the pointer: axis titles for their in-place editor, and any label of a plot
// for a press that focuses and drags it. The labels are the ones the render queue laid out for the
// page (relative to their plot), so a hover or press never composes labels or counts events here.
#include "layout_editor/LayoutEditOverlay.h"

#include "annotations/AnnotHitModel.h"
#include "layout_editor/LayoutView.h"
#include "plots/PlotLabelGeometry.h"
#include "session/SorvaneApp.h"

#include <cmath>

namespace sorvane {

namespace {

// A plot's z as an integer (1 when missing); a value past what an integer holds stays at the edge.
double truncatedZ(const kestrilo::PlotItem& item) {
    const double z = item.z.value_or(1);
    if (!std::isfinite(z)) return 1;
    return std::trunc(std::clamp(z, -9.0e15, 9.0e15));
}

bool hits(const PlotLabelItem& label, double ox, double oy, QPointF p) {
    if (!kestrilo::PlotLabels::anchorQuadrantAccepts(p.x(), p.y(), ox, oy, label.rotate)) return false;
    const auto q = kestrilo::PlotLabels::rotatedQuad(ox, oy, label.layout.w, label.layout.bh, label.rotate);
    std::vector<kestrilo::AnnotHitModel::Point> quad;
    for (const auto& [x, y] : q) quad.push_back({x, y});
    return kestrilo::AnnotHitModel::pointInQuad(p.x(), p.y(), quad);
}

}  // namespace

std::optional<LayoutEditOverlay::LabelHit> LayoutEditOverlay::labelAt(QPointF p, bool axisOnly) {
    if (!host) return std::nullopt;
    LayoutView& view = *host;
    std::optional<LabelHit> best;
    double bestZ = 0;
    for (const kestrilo::PlotItem& item : view.doc().activeRef().itemsv()) {
        if (!item.id) continue;
        if (!axisOnly && (!item.fileId || !view.session()->file(*item.fileId))) continue;
        const auto set = view.plotLabelSets.find(*item.id);
        if (set == view.plotLabelSets.end()) continue;
        const double z = truncatedZ(item);
        if (best && z < bestZ) continue;
        const double ix = item.x.value_or(0), iy = item.y.value_or(0);
        for (const PlotLabelItem& label : set->second) {
            if (axisOnly && label.role != "xlab" && label.role != "ylab") continue;
            if (!hits(label, ix + label.x, iy + label.y, p)) continue;
            best = LabelHit{*item.id, label.role, label.x, label.y, kestrilo::PlotLabels::currentFontPt(item, label.role)};
            bestZ = z;
            break;
        }
    }
    return best;
}

std::optional<LayoutEditOverlay::LabelHit> LayoutEditOverlay::axisLabelAt(QPointF p) { return labelAt(p, true); }

std::optional<LayoutEditOverlay::LabelHit> LayoutEditOverlay::plotLabelAt(QPointF p) { return labelAt(p, false); }

}  // namespace sorvane
