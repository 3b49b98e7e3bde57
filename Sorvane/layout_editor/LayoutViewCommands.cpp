// The view's command surface (tools, text, paper, print scale, sheet drag, fit, zoom settle, layout
// switching), its notifications, and the edges of its life: the close question and printing.
#include "layout_editor/LayoutView.h"

#include "foundation/Dispatch.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "layout_document/LayoutDoc.h"
#include "panels/AnnotGradientEditor.h"
#include "controls/AnnotLayoutTabs.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "page/LayoutCanvas.h"
#include "controls/LayoutRulerView.h"
#include "export_ui/ExportDialog.h"
#include "panels/HistLegend.h"
#include "export_ui/PrintPreparationController.h"
#include "export_ui/PrintBackend.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "gpu/AnnotRenderer.h"
#include "pdf_import/SorPDFDocument.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/ShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace sorvane {

// The model is read again before the selection handling runs, so the latter sees current objects.
// The two update calls queue repaints rather than paint at once, so several refreshes in one event
// still cost one paint.
void LayoutView::fullRefresh() {
    refreshFromModel();
    selectionDidChange();
    canvas_->update();
    editOverlay->update();
}

// For edits that move or resize the selected objects: the overlay's own record of the selection
// has to follow the model as well.
void LayoutView::fullRefreshWithMirror() {
    fullRefresh();
    syncOverlaySelection();
}

void LayoutView::cancelDraftOnToolChange(const std::string& mode) {
    // Only the click-by-click tools leave a draft open between gestures.
    kestrilo::LayoutDoc& d = doc();
    // Choosing the tool that is already active keeps its draft. With a half-drawn poly, asking for
    // poly again returns here, while bezier or select goes on and cancels it.
    if (!d.isDrafting() || (tools_.mode() != "poly" && tools_.mode() != "bezier") || mode == tools_.mode()) return;
    d.draftCancel();
    rebuildDisplayList(true);
    editOverlay->update();
}

void LayoutView::setToolMode(const std::string& mode, const std::optional<std::string>& variant) {
    // Text is an action rather than a mode: an open draft is dropped as if select had been chosen,
    // the text is added, and chooseMode is not called from here.
    if (mode == "text") {
        cancelDraftOnToolChange("select");
        addText();
        return;
    }
    // With suitable lines selected, picking line or arrow converts them in place, and the tool
    // changes only if nothing was retyped. A missing variant differs from start when the optionals
    // are compared, so it gives arrow-end.
    if (mode == "line" || mode == "arrow") {
        const std::string kind = mode == "line" ? "line" : (variant == std::optional<std::string>("start") ? "arrow-start" : "arrow-end");
        if (doc().retypeSelectedLineVariant(kind, tools_.arrowStyle(), tools_.arrowSize())) {
            fullRefresh();
            return;
        }
    }
    cancelDraftOnToolChange(mode);
    tools_.chooseMode(mode, variant);
}

// The tool stores the size in every case. After that the first match takes it and ends the method:
// the open text editor, then a selected plot label, then selected text objects, and last the tick
// font of selected plots.
void LayoutView::setTextSize(double pt) {
    tools_.setTextSize(pt);
    if (annotTextEditor) {
        annotTextEditor->setSizePt(pt);
        selectionDidChange();
        return;
    }
    kestrilo::LayoutDoc& d = doc();
    if (selectedLabel()) {
        d.setPlotLabelFont(selectedLabel()->itemId, selectedLabel()->role, pt);
        rebuildDisplayList(false);
        editOverlay->update();
        return;
    }
    if (!d.selectedTextEditableIds().empty()) {
        d.setTextSize(pt);
        fullRefresh();
        return;
    }
    // The document reports which plots really changed, and only those are invalidated; an empty
    // answer costs no redraw.
    const std::vector<std::string> changed = d.setSelectedPlotTickFont(pt);
    if (!changed.empty()) invalidatePlots(changed);
}

void LayoutView::setTextVAlign(const std::string& align) {
    doc().setSelectedVAlign(align);
    rebuildDisplayList(true);
    editOverlay->update();
    selectionDidChange();
}

void LayoutView::setImageDpiLock(bool on) {
    const std::optional<std::string> id = doc().singleSelectedImageAnnotId();
    if (!id) return;
    doc().toggleImageAnnotDpiLock(*id, on);
    fullRefresh();
}

// The tool keeps the preset because createShapeFromTool reads it for the next arrow; the document
// gets the same values for what is on the page.
void LayoutView::setArrowPreset(const std::string& style, const std::string& size) {
    tools_.setArrowStyle(style, size);
    doc().setArrowPreset(style, size);
    fullRefresh();
}

// Without a dash the tool's value is cleared too, and createShapeFromTool then leaves lineDash
// unset on the next line.
void LayoutView::setLineDash(const std::optional<std::string>& dash) {
    tools_.setLineDash(dash);
    doc().setLineDash(dash);
    fullRefresh();
}

// Percentages refer to the selection box as it is now, not to an earlier size. A box 200 wide with
// 150 percent asks for 300. An axis without a percentage is passed on empty.
void LayoutView::resizeSelectionTo(std::optional<double> widthPct, std::optional<double> heightPct) {
    kestrilo::LayoutDoc& d = doc();
    std::optional<double> bw, bh;
    // Both sides are set together, so the check of bw below also covers the use of bh.
    if (const std::optional<kestrilo::LayoutDoc::Rect> box = d.selectionGeomBox()) bw = box->w, bh = box->h;
    if (!bw) return;
    std::optional<double> w, h;
    if (widthPct) w = *bw * *widthPct / 100.0;
    if (heightPct) h = *bh * *heightPct / 100.0;
    if (d.resizeSelectionTo(w, h)) fullRefreshWithMirror();
}

void LayoutView::setSelectionSize(std::optional<double> w, std::optional<double> h) {
    if (doc().resizeSelectionTo(w, h)) fullRefreshWithMirror();
}

void LayoutView::moveSelectionTo(std::optional<double> x, std::optional<double> y) {
    if (doc().moveSelectionTo(x, y)) fullRefreshWithMirror();
}

void LayoutView::applyGlossToSelectedItems(const std::optional<kestrilo::Gloss>& gloss) {
    // The ids are copied before the document changes. Selected objects without a live tile are
    // skipped in the loop, and the tiles found take the gloss directly, without being marked for
    // new encoding here.
    const std::vector<std::string> selected = doc().selSet();
    doc().applyGlossToSelectedItems(gloss);
    for (const std::string& id : selected)
        if (PlotTile* tile = plotTiles_.tile(id)) PlotTiles::applyGloss(*tile, gloss);
    canvas_->update();
}

void LayoutView::applyGradient(const std::optional<kestrilo::Gradient>& gradient, const std::string& target) {
    doc().applyGradientToSelection(gradient, target);
    // Removing a gradient does not overwrite the remembered one.
    if (gradient) saveLastGradient(gradient);
    fullRefresh();
}

void LayoutView::setPaperSize(const std::string& paper) {
    // Any name other than the two tested here falls back to 794 by 1123.
    if (paper == "1123x794") basePaperW = 1123, basePaperH = 794;
    else if (paper == "auto") basePaperW = 1100, basePaperH = 850;
    else basePaperW = 794, basePaperH = 1123;
    kestrilo::LayoutDoc& d = doc();
    // The undo step is taken before the layout changes. The edit is made on a copy, which
    // setActive puts back as a whole.
    d.pushUndo();
    kestrilo::Layout layout = d.active();
    layout.paper = paper;
    d.setActive(std::move(layout));
    relayoutPaper();
    fullRefresh();
}

void LayoutView::setPrintScale(double percent) {
    kestrilo::LayoutDoc& d = doc();
    const double limited = std::max(std::min(percent, 500.0), 10.0);
    // A layout that stores no scale counts as 100 percent.
    const double current = d.activeRef().printScale.value_or(100.0);
    // The limited value is compared: a scale that cannot change takes no undo step.
    if (std::abs(current - limited) <= 1e-9) {
        // resizeSheetDrag changes printScalePct without writing to the document, so the view's
        // value may differ even when the stored scale matches. It is set and the paper laid out
        // again before returning.
        printScalePct = limited;
        relayoutPaper();
        return;
    }
    d.pushUndo();
    printScalePct = limited;
    kestrilo::Layout layout = d.active();
    layout.printScale = printScalePct;
    d.setActive(std::move(layout));
    relayoutPaper();
    rebuildDisplayList(false);
    editOverlay->update();
}

// dx and dy are totals since the drag began, measured against sheetResizeStartW and
// sheetResizeStartH, which must hold the sheet's size at that moment. Only the view's
// printScalePct changes here; the document and its undo history are not touched.
void LayoutView::resizeSheetDrag(const std::string& direction, double dx, double dy) {
    // Pointer distances are divided by the zoom to give page units: 50 pixels at magnification 2
    // are 25 units.
    const double m = std::max(scroll->magnification(), 0.01);
    const double ddx = dx / m, ddy = dy / m;
    double w = 0;
    if (direction == "e") {
        w = std::max(sheetResizeStartW + ddx, basePaperW * 0.5);
    } else if (direction == "s") {
        const double h = std::max(sheetResizeStartH + ddy, basePaperH * 0.5);
        // The height is turned into the width of the same proportions, because the scale below is
        // worked out from width alone.
        w = h * basePaperW / basePaperH;
    } else {
        // For other directions both movements count together, relative to the sum of the starting
        // sides. A sheet of 600 by 900 with movements adding up to 150 becomes 600 * 1650 / 1500 =
        // 660 wide.
        const double sum = sheetResizeStartW + sheetResizeStartH;
        w = sum > 0 ? sheetResizeStartW * (sum + ddx + ddy) / sum : sheetResizeStartW;
        w = std::max(w, basePaperW * 0.5);
    }
    w = std::max(w, 1.0);
    // The scale runs against the sheet's size: with a base width of 800, a sheet 1600 wide means
    // 50 percent and one 400 wide means 200. Since each branch keeps at least half the base width,
    // a drag ends at 200 percent at most, although setPrintScale accepts up to 500.
    printScalePct = std::min(std::max(std::round(basePaperW * 100.0 / w), 10.0), 500.0);
    relayoutPaper();
    rebuildDisplayList(false);
    editOverlay->update();
}

// Returns false, with the zoom unchanged, when there is no room or no paper width to divide by;
// callers then skip the steps that depend on a new zoom.
bool LayoutView::fitPageWidth() {
    // Pending widget layout is carried out first, otherwise the viewport could still report its
    // old size.
    if (QWidget* w = window()) w->layout() ? w->layout()->activate() : false;
    // The width the page gets once the vertical scroll bar is what the fitted page needs: fitted to
    // the width before the bar shows up, the bar would cover the page's right edge.
    QScrollBar* bar = scroll->verticalScrollBar();
    const double barWidth = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // The width is taken as if the bar were hidden, so the result does not depend on whether it
    // shows now. A viewport of 1000 beside a visible bar of 15 counts as 1015.
    const double withoutBar = double(scroll->viewport()->width()) + (bar->isVisible() ? barWidth : 0);
    double avail = withoutBar - kTwoCm;
    if (avail <= 0 || paperW <= 0) return false;
    // The bar's width is given up only if the page, zoomed to the full width, would be taller than
    // the viewport and the policy lets a bar appear at all.
    if (scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        (paperH + kTwoCm) * (avail / paperW) > double(scroll->viewport()->height()))
        avail -= barWidth;
    if (avail <= 0) return false;
    scroll->setMagnification(std::max(std::min(avail / paperW, 29.2), 0.05));
    scroll->scrollClipTo({0, 0});
    return true;
}

void LayoutView::fitToWidthNow() {
    // A first fit still waiting is cancelled, so it cannot run later and undo a zoom chosen after
    // this one.
    if (pendingInitialFitWorkItem) pendingInitialFitWorkItem->cancel();
    pendingInitialFitWorkItem.reset();
    if (!fitPageWidth()) return;
    tabs->syncZoom();
    scheduleZoomSettle();
}

// Each call replaces the work item before it, so settleZoom runs once, 0.18 seconds after the last
// zoom change. Plain scrolling leaves the magnification equal to the settled one and returns at
// once.
void LayoutView::scheduleZoomSettle() {
    if (scroll->magnification() == lastSettledMagnification) return;
    if (annotZoomSettleWork) annotZoomSettleWork->cancel();
    // The work may come due after the view is destroyed; the guarded pointer is then null and
    // nothing runs.
    QPointer<LayoutView> weak(this);
    annotZoomSettleWork = kestrilo::DispatchWorkItem::make([weak] {
        if (weak) weak->settleZoom();
    });
    kestrilo::DispatchQueue::main().asyncAfter(0.18, annotZoomSettleWork);
    // The list drawn is the zoom's before: a heavy page shows its last frame scaled until the settled one's.
    awaitZoomedList(true);
}

void LayoutView::awaitZoomedList(bool awaited) {
    // Surfaces are numbered from -1, and the loop ends at the first index that has none.
    for (int k = -1; AnnotSurface* surface = stackSurface(k); ++k) surface->renderer().listAwaited = awaited;
}

void LayoutView::settleZoom() {
    ++counters.zoomSettles;
    // Recorded first, since scheduleZoomSettle and scrollBoundsChanged compare against it to tell
    // a finished zoom from a running one.
    lastSettledMagnification = scroll->magnification();
    const QRectF visible = visibleAnnotRect();
    // A viewport that still covers everything visible is kept, as after zooming in; it is replaced
    // when empty or when part of the view lies outside it.
    if (annotViewportRect.isEmpty() || !annotViewportRect.contains(visible)) annotViewportRect = visible;
    syncAnnotViewport(true);
    // Strokes and rules thinner than a device pixel at the new zoom are composed again one pixel wide,
    // a slice at a time by the page build the list below begins.
    annotStore->setPixelScaleLater(float(lastSettledMagnification * canvas_->devicePixelRatioF()));
    // Tiles are encoded again at the settled zoom; until then they are stretched.
    for (const auto& [id, tile] : plotTiles_.live()) tile->textureDirty = true;
    rebuildDisplayList(true);
    // No build follows (an install ends the wait): the list that stands is drawn at this zoom.
    if (!pageBuildPending()) {
        awaitZoomedList(false);
        canvas_->update();
    }
}

void LayoutView::scrollBoundsChanged() {
    tabs->syncZoom();
    scheduleZoomSettle();
    topRuler->update();
    leftRuler->update();
    // During a zoom the viewport sync is left to settleZoom, which does it at the final
    // magnification.
    if (std::abs(scroll->magnification() - lastSettledMagnification) < 1e-6) scheduleAnnotViewportSync();
    fitGutterToClip();
    schedulePlotViewportSync();
    editOverlay->update();
    canvas_->update();
}

void LayoutView::fitPaperAfterLayoutSwitch() {
    if (pendingInitialFitWorkItem) pendingInitialFitWorkItem->cancel();
    pendingInitialFitWorkItem.reset();
    // The new layout's paper has to be in place before the fit, which divides by the paper's
    // width.
    applyPaperFromLayout();
    if (!fitPageWidth()) return;
    tabs->syncZoom();
    // A settle pending from the old zoom or from the fit itself is dropped and the new
    // magnification counts as settled, because the callers rebuild everything right afterwards
    // with fullRefresh.
    if (annotZoomSettleWork) annotZoomSettleWork->cancel();
    awaitZoomedList(false);
    lastSettledMagnification = scroll->magnification();
}

void LayoutView::switchLayout(int64_t index) {
    float viewport[4];
    annotViewportFloatRect(viewport);
    annotSurface.clearDisplayList(viewport);  // the old page never shows in the new page's frame
    canvas_->update();
    editOverlay->update();
    // The document switches before the paper is fitted, since both the fit and the refresh work on
    // the layout now active.
    doc().switchLayout(index);
    fitPaperAfterLayoutSwitch();
    fullRefresh();
}

void LayoutView::addLayout() {
    doc().pushUndo();
    doc().newLayout();
    fullRefresh();
}

void LayoutView::undoLayoutStep(bool redo) {
    // While a text is edited, undo belongs to its typing; the page takes the whole edit as one step
    // when it ends.
    if (editingAnnotId() && annotTextEditor) {
        if (redo) annotTextEditor->redoEdit();
        else annotTextEditor->undoEdit();
        return;
    }
    kestrilo::LayoutDoc& d = doc();
    if (redo) d.redo();
    else d.undo();
    // The callback is optional, so it is tested before the call. The overlay's selection is read
    // again afterwards because a step may remove or bring back objects.
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    syncOverlaySelection();
    histLegend->followDocument();
}

void LayoutView::deleteLayout(int64_t index) {
    kestrilo::LayoutDoc& d = doc();
    // Deleting the only layout changes nothing, so it takes no undo step either.
    if (d.layoutValues().size() < 2 || index < 0 || index >= int64_t(d.layoutValues().size())) return;
    // As in switchLayout, the old page's list is cleared before the document changes.
    float viewport[4];
    annotViewportFloatRect(viewport);
    annotSurface.clearDisplayList(viewport);
    d.pushUndo();
    d.deleteLayout(index);
    tabs->rebuild();
    fitPaperAfterLayoutSwitch();
    fullRefresh();
}

void LayoutView::toggleFileList() {
    CombinedWindowController* controller = CombinedWindowController::find(session_.get());
    if (!controller) return;
    controller->shell().toggleFileListVisible();
}

void LayoutView::gateColorModeChangedExternally() {
    tileRenders_.contentChanged();
    syncPlotViews(true);
    rebuildDisplayList(true);
}

void LayoutView::rulerUnitChangedExternally() {
    topRuler->update();
    leftRuler->update();
}

// --- Close and print ----------------------------------------------------------------------------------------

bool LayoutView::confirmWindowClose(QWidget* window) {
    CombinedWindowController* controller = CombinedWindowController::find(window);
    // A window without a controller closes without a question.
    if (!controller) return true;
    return controller->windowShouldClose();
}

// The backend is made on the first call and shared by all views. It is returned by reference, so
// assigning to it replaces the one used for later jobs.
std::shared_ptr<PrintBackend>& LayoutView::printBackend() {
    static std::shared_ptr<PrintBackend> backend = makeCupsPrintBackend();
    return backend;
}

void LayoutView::exportLayout() {
    // An edit still open is ended before the dialog is shown for this view.
    finishInPlaceEditors();
    ExportDialog::present(*this);
}

void LayoutView::printCurrentLayout() {
    kestrilo::LayoutDoc& d = doc();
    if (d.activeLayout() < 0 || d.activeLayout() >= int64_t(d.layoutValues().size())) return;
    printLayouts({d.active()});
}

void LayoutView::printAllLayouts() {
    const auto& layouts = doc().layoutValues();
    if (layouts.empty()) return;
    // The layouts are copied, so preparation does not hold on to the document's own list.
    printLayouts(std::vector<kestrilo::Layout>(layouts.begin(), layouts.end()));
}

void LayoutView::printLayouts(std::vector<kestrilo::Layout> layouts) {
    // Preparation reports back through a callback; if the view is gone by then, the finished data
    // is dropped.
    QPointer<LayoutView> weak(this);
    PrintPreparationController::run(*this, std::move(layouts), [weak](const std::vector<uint8_t>& pdf) {
        if (weak) weak->printPreparedData(pdf);
    });
}

void LayoutView::printPreparedData(const std::vector<uint8_t>& pdf) { printPreparedPDF(pdf); }

// True means the backend accepted the job. Unusable data is logged, a declined choose ends
// quietly, and a failed submit shows the backend's error in an alert.
bool LayoutView::printPreparedPDF(const std::vector<uint8_t>& pdf) {
    std::unique_ptr<kestrilo::SorPDFDocument> document;
    try {
        document = kestrilo::SorPDFDocument::open(kestrilo::ByteView{std::span<const uint8_t>(pdf.data(), pdf.size())});
    } catch (const std::exception&) {
        document.reset();
    }
    if (!document || document->pageCount() < 1) {
        kestrilo::Log::write("[export] print: the prepared data is not a PDF with a page");
        return false;
    }
    // Every page goes to the printer; paper and orientation come from the first.
    const kestrilo::PDFPageBox box = document->doc().pageBox(document->pages().front());
    PrintJob job;
    job.bytes = pdf;
    job.pageCount = int(document->pageCount());
    // A PDF box may name its corners in any order, so the sides are taken without sign.
    job.mediaWidthPt = std::abs(box.rect.width);
    job.mediaHeightPt = std::abs(box.rect.height);
    // A page of 842 by 595 is landscape; a square one is not.
    job.landscape = job.mediaHeightPt < job.mediaWidthPt;
    job.options = unscaledPrintOptions(job.mediaWidthPt, job.mediaHeightPt, job.landscape);
    // A copy of the shared pointer keeps this backend alive through choose and submit, even if
    // printBackend is assigned a new one meanwhile.
    std::shared_ptr<PrintBackend> backend = printBackend();
    if (!backend || !backend->choose(job, this)) return false;
    std::string error;
    if (backend->submit(job, error)) return true;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("印刷できませんでした");
    alert.informative = error;
    prompter().alert(alert);
    return false;
}

}  // namespace sorvane

namespace sorvane {

void LayoutView::menuCopy() {
    // While an annotation's text is open in the editor, the edit commands act on that text;
    // otherwise they act on the page's selection. Cut, paste and select all make the same test.
    if (editingAnnotId() && annotTextEditor) annotTextEditor->copySelection();
    else copySelection();
}

void LayoutView::menuCut() {
    if (editingAnnotId() && annotTextEditor) annotTextEditor->cutSelection();
    else cutSelection();
}

void LayoutView::menuPaste() {
    if (editingAnnotId() && annotTextEditor) annotTextEditor->pasteClipboard();
    else paste();
}

// The page's two guides on or off; switched on for the first time they stand at the sheet's centre.
void LayoutView::menuToggleGuides() {
    doc().setGuidesEnabled(!showsGuides(), paperW, paperH);
    if (editOverlay) editOverlay->update();
}

bool LayoutView::showsGuides() const {
    const std::optional<kestrilo::LayoutGuides> guides = doc().guides();
    // Guides never set, or stored without an on value, count as off, so the first toggle turns
    // them on.
    return guides && guides->on.value_or(false);
}

void LayoutView::menuSelectAll() {
    if (editingAnnotId() && annotTextEditor) {
        annotTextEditor->selectAll();
        return;
    }
    doc().selectAll();
    syncOverlaySelection();
    selectionDidChange();
    rebuildDisplayList(false);
    if (editOverlay) editOverlay->update();
}

}  // namespace sorvane
