// The view's side of the panels and modals beside the page: what they learn of the view (where a plot
// shows, the colour picker shown, what the adjustment windows draw off the page), the gate style panel
// and the series legend opened and told of the view's changes, and the vector union and split with
// their result alert, which open no window.
#include "layout_editor/LayoutView.h"

#include "controls/ZoomableLayoutScrollView.h"
#include "gpu/AnnotRenderer.h"
#include "layout_document/LayoutDoc.h"
#include "panels/AnnotGradientEditor.h"
#include "panels/AnnotInspector.h"
#include "panels/GateStylePanel.h"
#include "panels/HistLegend.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "controls/LayoutRulerView.h"
#include "page/LayoutSurfaces.h"
#include "panels/ColorPicker.h"
#include "plots/GateDefaultLineWidth.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"

#include <QApplication>

#include <algorithm>
#include <set>

namespace sorvane {

// Plot positions are answered in two spaces, global screen pixels and this widget's own, panels
// are opened or closed from what the document holds at that moment, and annotations can be drawn
// into a pixel buffer without the page. The style panel's methods share gateStylePanel, which
// names the one panel currently open. Merges and vector operations change the document first and
// touch the view only when that succeeded; a failed merge returns false, a failed vector operation
// raises an alert.
QWidget* LayoutView::hostWidget() { return this; }

QRect LayoutView::plotItemOnScreen(const std::string& itemId) {
    QWidget* viewport = scroll ? scroll->viewport() : nullptr;
    // Without a viewport the item is not even looked up, so both cases end in the same empty
    // rectangle.
    const std::optional<kestrilo::PlotItem> item = viewport ? doc().itemForId(itemId) : std::nullopt;
    if (!item) return {};
    const QRect visible(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    // Item coordinates start kCm inside the scrolled document, so both corners are shifted by it.
    // A missing size counts as 200: an item at x 50 with no width runs from 50 to 250 before the
    // shift.
    const QPointF a = scroll->documentToViewport(QPointF(item->x.value_or(0) + kCm, item->y.value_or(0) + kCm));
    const QPointF b = scroll->documentToViewport(QPointF(item->x.value_or(0) + item->w.value_or(200) + kCm,
                                                         item->y.value_or(0) + item->h.value_or(200) + kCm));
    // The result is clipped to the viewport: a plot partly scrolled away gives its visible part,
    // one wholly outside gives an empty rectangle.
    return QRectF(viewport->mapToGlobal(a.toPoint()), viewport->mapToGlobal(b.toPoint())).toRect().normalized() & visible;
}

// This reads the tile's frame, not the item's, and so answers only for plots that have a tile now.
// The result is not clipped to what is visible.
std::optional<QRect> LayoutView::plotTileInHost(const std::string& itemId) {
    const PlotTile* tile = plotTiles_.tile(itemId);
    if (!tile || !editOverlay) return std::nullopt;
    const QRectF page = tile->frame;
    const QPoint a = editOverlay->mapTo(this, editOverlay->widgetPoint(page.topLeft()).toPoint());
    const QPoint c = editOverlay->mapTo(this, editOverlay->widgetPoint(page.bottomRight()).toPoint());
    return QRect(a, c);
}

// Null covers both a picker never made and one that is hidden.
QWidget* LayoutView::shownColorPicker() { return colorPicker && colorPicker->isVisible() ? colorPicker : nullptr; }

bool LayoutView::gatesDrawnInColour() const { return gateColorModeIsColored(); }

void LayoutView::gateStylePanelClosed(GateStylePanel* panel) {
    // A panel that has already been replaced may still report its closing; without the comparison
    // it would clear the pointer to its successor.
    if (gateStylePanel == panel) gateStylePanel = nullptr;
}

void LayoutView::openGateStylePanel(const std::string& itemId, const std::string& gateId, const std::string& color,
                                          QPointF overlayPoint) {
    const std::optional<PlotItem> item = doc().itemForId(itemId);
    if (!item || !item->fileId) return;
    const kestrilo::SorvaneApp::FileRef file = session_->file(*item->fileId);
    if (!file) return;
    const auto gate = file->gates.find(gateId);
    if (gate == file->gates.end()) return;
    // The panel is keyed by the link id when the gate has one and by the gate's own id otherwise,
    // while the line width below is looked up with the gate's own id.
    const std::string key = gate->second.linkId.value_or(gateId);
    const QPointF p = editOverlay->mapTo(this, overlayPoint.toPoint());
    const double lineWidth = kestrilo::GateDefaultLineWidth::effectiveValue(*item, gate->second, gateId);
    // The earlier panel is closed while the field still names it, before the new one takes its
    // place.
    if (gateStylePanel) gateStylePanel->close();
    auto* panel = new GateStylePanel(this, itemId, key);
    panel->build(gate->second.name.value_or(std::string()), color, lineWidth);
    gateStylePanel = panel;
    // The inner min holds the panel back from the right edge and the outer max wins in a narrow
    // view. At width 800 the limit is 576, so a press at 700 opens at 576; at width 200 the limit
    // is -24 and x becomes 4. The height used for y is known only after build().
    const double x = std::max(std::min(double(width()) - 220 - 4, p.x()), 4.0);
    const double y = std::max(std::min(double(height()) - panel->height() - 4, p.y()), 4.0);
    panel->move(int(x), int(y));
    panel->show();
    panel->raise();
    // The filter sits on the application, so the panel also sees events bound for other widgets.
    qApp->installEventFilter(panel);
    panel->outsideMonitor = true;
}

void LayoutView::legendForClickedPlot(const std::string& itemId) {
    if (!histLegend) return;
    const std::optional<PlotItem> item = doc().itemForId(itemId);
    // The legend needs an overlay category and at least two series; a single series, another graph
    // type or a missing item closes it instead.
    if (item && kestrilo::LayoutDoc::overlayCategory(std::optional<std::string>(item->graphType)) && item->series &&
        item->series->size() >= 2) {
        histLegend->show(itemId);
        return;
    }
    histLegend->close();
}

bool LayoutView::mergeDroppedPlot(bool keepSource) {
    if (!doc().mergeHistDropTarget(keepSource, false)) return false;
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    syncOverlaySelection();
    // The selection is read only after the merge and the sync, and the legend opens for its first
    // id.
    const std::vector<std::string> selection = doc().selSet();
    if (!selection.empty() && histLegend) histLegend->show(selection.front());
    return true;
}

void LayoutView::presentGradientEditor(const std::string& target) { gradientEditorPresenter()(*this, target); }

void LayoutView::placeInspector() {
    if (!inspector || !scroll || inspector->isHidden()) return;
    // The size is settled first because the position depends on the width: with the area's right
    // at 1000 and a width of 250, x becomes 742.
    inspector->adjustSize();
    const QRect area = scroll->geometry();
    inspector->move(area.right() - inspector->width() - 8, area.top() + 8);
    inspector->raise();
}

std::optional<std::vector<uint8_t>> LayoutView::renderAnnotationsOffscreen(const std::vector<Annotation>& annots, QRectF box,
                                                                           int pxW, int pxH) {
    const double w = box.width(), h = box.height();
    // A box of no height still draws its one row: the region keeps a size of at least a pixel's worth.
    const float regionW = float(std::max(w, 1e-3)), regionH = float(std::max(h, 1e-3));
    AnnotSurface surface;
    // The scale comes from the width alone: 400 pixels over a box 200 wide give 2 pixels per unit.
    // The tiny lower bound keeps a box of no width from dividing by zero.
    const OffscreenComposition composed =
        composeAnnotationsForOffscreen(annots, surface, float(box.x()), float(box.y()), float(pxW / std::max(w, 1e-9)));
    AnnotRenderer& renderer = surface.renderer();
    std::set<std::string> textureIds(composed.textureIds.begin(), composed.textureIds.end());
    std::vector<DrawItem> items = renderer.buildResidentItem(composed.items, textureIds, float(double(pxW) / regionW));
    // The list and its region must be set before the pixels are read; an empty optional from the
    // renderer is passed on as it is.
    renderer.setDisplayList(std::move(items), textureIds, {regionW, regionH}, {0, 0});
    // One sample: the texture is not multisampled, and 8000 × 8000 at four samples would not fit.
    return renderer.renderOffscreenPixels(pxW, pxH, true, 1);
}

void LayoutView::vectorBoolean(const std::string& mode) {
    const kestrilo::VectorBoolean::VectorBooleanResult result = doc().vectorBooleanSelected(mode);
    if (result.kind == kestrilo::VectorBoolean::VectorBooleanResult::Kind::committed) {
        fullRefresh();
        return;
    }
    // This text serves for every failure that the two kinds below do not name.
    const char* info = "重なったベクターオブジェクトを2つ以上選択してください";
    if (result.kind == kestrilo::VectorBoolean::VectorBooleanResult::Kind::bezierPairFailed)
        info = "ベジェ曲線を保ったまま処理できませんでした。交点計算を確認してください";
    else if (result.kind == kestrilo::VectorBoolean::VectorBooleanResult::Kind::noContourFound)
        info = "変換できる輪郭が見つかりませんでした";
    // Any mode other than "union" gets the split title.
    prompter().alert(AlertRequest{AlertStyle::informational, kestrilo::Loc(mode == "union" ? "オブジェクト合体" : "オブジェクト分解"),
                                  kestrilo::Loc(info), {}});
}

}  // namespace sorvane
