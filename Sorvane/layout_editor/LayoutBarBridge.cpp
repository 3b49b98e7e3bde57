// The view's side of the bars above and beside the page (the toolbar, the layout tabs, the rulers):
// what they ask of it through LayoutBarHost, answered by the view's own commands.
#include "layout_editor/LayoutView.h"

#include "layout_document/LayoutDoc.h"
#include "page/LayoutCanvas.h"
#include "text_editing/AnnotTextEditor.h"

namespace sorvane {

// Requests from the bars mostly pass straight to one view command or hand out a member, so their
// effects are those of that command. A few do more here: text alignment goes to the open editor, a
// page refresh runs several steps in order, and a rename stores a new layout set signature. The
// bridge keeps no state of its own. The assertion stops the build if the bars' page inset and the
// view's constant differ, since ruler marks would then be offset from the page.
static_assert(LayoutBarHost::kPageInset == LayoutView::kCm, "the rulers measure from where the view puts the page");

kestrilo::LayoutDoc& LayoutView::barDocument() { return doc(); }
DrawingTools& LayoutView::barTools() { return tools_; }
ZoomableLayoutScrollView* LayoutView::barScrollView() { return scroll; }
std::vector<std::string> LayoutView::barLayoutNames() { return layoutNamesOfCurrentApp(); }
double LayoutView::barPrintScalePercent() { return printScalePct; }

void LayoutView::barToggleFileList() { toggleFileList(); }
void LayoutView::barRunBatchReport(int64_t groupIndex, const std::string& orient, int64_t count) {
    runBatchReport(groupIndex, orient, count);
}
void LayoutView::barSetPaperSize(const std::string& paper) { setPaperSize(paper); }
void LayoutView::barExport() { exportLayout(); }
void LayoutView::barPrintCurrentLayout() { printCurrentLayout(); }
void LayoutView::barPrintAllLayouts() { printAllLayouts(); }

void LayoutView::barSetToolMode(const std::string& mode, const std::optional<std::string>& variant) { setToolMode(mode, variant); }
void LayoutView::barSetArrowPreset(const std::string& style, const std::string& size) { setArrowPreset(style, size); }
void LayoutView::barSetLineDash(const std::optional<std::string>& dash) { setLineDash(dash); }
void LayoutView::barSetTextSize(double pt) { setTextSize(pt); }
void LayoutView::barSetTextVAlign(const std::string& align) { setTextVAlign(align); }
void LayoutView::barToggleTextStyle(const std::string& style) { toggleTextStyle(style); }

// Returns false when no text editor is open, so the caller knows that nothing was aligned.
// Otherwise the editor takes the alignment and selectionDidChange brings the toolbar and inspector
// up to date.
bool LayoutView::barAlignEditedText(const std::string& align) {
    if (!annotTextEditor) return false;
    annotTextEditor->setAlignment(align);
    selectionDidChange();
    return true;
}

void LayoutView::barSetImageDpiLock(bool on) { setImageDpiLock(on); }
void LayoutView::barResizeSelectionByPercent(std::optional<double> widthPct, std::optional<double> heightPct) {
    resizeSelectionTo(widthPct, heightPct);
}
void LayoutView::barUndo() { undoLayoutStep(false); }
void LayoutView::barUngroup() { ungroupSelectedPlotItems(); }

// The model is read first, so the selection sync works on current values. Both update() calls only
// schedule a paint, which runs after this returns.
void LayoutView::barRefreshPage() {
    refreshFromModel();
    selectionDidChange();
    canvas()->update();
    editOverlay->update();
}
void LayoutView::barFullRefresh() { fullRefresh(); }
void LayoutView::barSelectionDidChange() { selectionDidChange(); }
void LayoutView::barSyncOverlaySelection() { syncOverlaySelection(); }
void LayoutView::barRepaintOverlay() { editOverlay->update(); }
// Passing true gets past the early return in rebuildDisplayList that applies when no revision,
// paper size or pixel ratio has changed.
void LayoutView::barRedrawAnnotations() { rebuildDisplayList(true); }
void LayoutView::barInvalidatePlots(const std::vector<std::string>& itemIds) { invalidatePlots(itemIds); }

void LayoutView::barSwitchLayout(int64_t index) { switchLayout(index); }
void LayoutView::barAddLayout() { addLayout(); }
void LayoutView::barDeleteLayout(int64_t index) { deleteLayout(index); }
// Takes the signature as it stands at this moment, so the new name has to be in the document
// before the call.
void LayoutView::barLayoutRenamed() { knownLayoutSetSig = layoutSetSignature(); }
void LayoutView::barSetPrintScale(double percent) { setPrintScale(percent); }
void LayoutView::barScheduleZoomSettle() { scheduleZoomSettle(); }

}  // namespace sorvane
