// What the toolbar asks of the view beyond its plain commands: the toolbar's synchronisation with
// the selection, and the batch report with its label pads and the print scale fitted to the
// generated page.
#include "layout_editor/LayoutView.h"

#include "foundation/Dispatch.h"
#include "layout_document/LayoutDoc.h"
#include "controls/AnnotLayoutTabs.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "page/LayoutCanvas.h"
#include "controls/LayoutRulerView.h"
#include "controls/ToolbarButtons.h"
#include "controls/ValueDropdownField.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "foundation/NumberText.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

// A pad object with four empty sides counts as unset, the same as no pad. One side holding a
// value, even 0, makes it set and keeps the item out of the batch measurement.
bool padUnset(const kestrilo::PlotItem& item) {
    return !item.framePad || (!item.framePad->left && !item.framePad->top && !item.framePad->right && !item.framePad->bottom);
}

}  // namespace

// Data flows one way here, from document and open editor to the toolbar. The general sync runs
// first, so where the later steps write the same controls, the more specific values of the editor
// or the selected plot are the ones left showing.
void LayoutView::syncToolbarFromSelection() {
    if (!toolbar) return;
    kestrilo::LayoutDoc& d = doc();
    toolbar->syncFromSelection(d.primarySelectedAnnot(), lastAllTexts, d.canGroupSelected(), d.canUngroupSelected());
    std::vector<std::string> groupNames;
    for (const kestrilo::SorvaneApp::Group& group : session_->groups()) groupNames.push_back(group.name);
    toolbar->setBatchGroupNames(groupNames);
    if (annotTextEditor) {
        // The open editor's selection decides the style buttons and the font size shown.
        const AnnotTextEditor::TextStyle style = annotTextEditor->selectionTextStyle();
        // With no colour to report, the button keeps the bar it already has. barColor is a plain
        // field, so the repaint has to be asked for.
        if (const std::optional<std::string> color = editedTextColor()) {
            toolbar->strokeColorBtn->barColor = *color;
            toolbar->strokeColorBtn->update();
        }
        toolbar->setTextStyleState(style.bold, style.italic, style.superscript, style.subscript, annotTextEditor->editAlign);
        // An empty size leaves the field as it was. The widths are recomputed after the text is
        // set, since they depend on it.
        if (style.sizePt) {
            toolbar->fontSizeField->field->setText(QString::fromStdString(kestrilo::NumberText::fixed(*style.sizePt, 1)));
            toolbar->updateNumericFieldWidths();
        }
    } else {
        const kestrilo::LayoutDoc::TextStyleState state = d.textStyleState();
        toolbar->setTextStyleState(state.bold, state.italic, state.sup, state.sub, state.align);
    }
    // A selected annotation takes precedence: the plot's frame width goes into the line width
    // controls only when no annotation is primary. A plot without a stored width shows 1.0.
    if (const std::optional<std::string> itemId = d.primarySelectedItemId(); itemId && !d.primarySelectedAnnot()) {
        if (const std::optional<PlotItem> item = d.itemForId(*itemId)) {
            const double width = item->frameLineWidth.value_or(1.0);
            toolbar->lineWidthField->field->setText(QString::fromStdString(kestrilo::NumberText::fixed(width, 1)));
            toolbar->lineWidthPreview->value = width;
            toolbar->lineWidthPreview->update();
            toolbar->updateNumericFieldWidths();
        }
    }
}

// --- Batch report -------------------------------------------------------------------------------------------------

kestrilo::FramePad LayoutView::framePadsFromLabels(const PlotItem& item,
                                                       const std::vector<kestrilo::PlotLabels::Label>& labels, double margin) {
    // The pads come from a bounding box that starts as the plot area and grows by the box of each
    // label. What sticks out on a side, plus the margin, is that side's pad. If the plot area
    // starts at x 30 and a label at x 12, a margin of 2 gives a left pad of 18 + 2 = 20. Without
    // labels each pad is just the margin.
    const kestrilo::ViewRect area = kestrilo::PlotPayloadBuilder::plotMetrics(item.w.value_or(0), item.h.value_or(0),
                                                                              item.freeAspect.value_or(false));
    const double plotL = area.x, plotT = area.y, plotR = area.x + area.w, plotB = area.y + area.h;
    double l = plotL, t = plotT, r = plotR, b = plotB;
    for (const kestrilo::PlotLabels::Label& label : labels) {
        // Points become pixels at 96 per inch, so 12 pt gives 16 px.
        const double px = label.fontPt * 4 / 3;
        const std::string text = kestrilo::TextLayout::normalizeLineBreaks(label.text);
        double w = 0;
        size_t lines = 0;
        // The widest line sets the width and the line count sets the height. Empty text still
        // counts as one line, and a trailing break adds another. Two lines at 16 px give 16 * 1.25
        // * 2 = 40 px.
        for (size_t start = 0;;) {
            const size_t end = text.find('\n', start);
            const std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
            w = std::max(w, kestrilo::AnnotFontResolver::shared().measure(line, 0, label.bold, false, px));
            ++lines;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        const double h = px * 1.25 * double(lines);
        double x0 = label.x, x1 = label.x + w, y0 = label.y, y1 = label.y + h;
        // Any rotation other than 0 is treated as a quarter turn with the text running upwards:
        // width and height swap, and the box ends at label.y instead of starting there.
        if (label.rotate != 0) x0 = label.x, x1 = label.x + h, y0 = label.y - w, y1 = label.y;
        if (label.box) x0 -= 3, x1 += 3;
        l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x1), b = std::max(b, y1);
    }
    return kestrilo::FramePad(std::max(plotL - l, 0.0) + margin, std::max(plotT - t, 0.0) + margin,
                              std::max(r - plotR, 0.0) + margin, std::max(b - plotB, 0.0) + margin);
}


// Items without a file, or whose file the session no longer finds, have no labels to measure and
// get fixed pads, wider on the left and at the bottom. A margin of 2 gives 31, 2, 2 and 47, the
// same values the batch report uses for them.
kestrilo::FramePad LayoutView::measureFramePads(const PlotItem& item, double margin) {
    if (!item.fileId || !session_->file(*item.fileId)) return kestrilo::FramePad(margin + 29, margin, margin, margin + 45);
    return framePadsFromLabels(item, resolvedPlotLabels(item, session_->renderWs()), margin);
}

// Runs in three stages: copy the inputs on the calling thread, measure on the render queue, then
// create the report on the main queue. The call returns before the report exists.
void LayoutView::runBatchReport(int64_t groupIndex, const std::string& orient, int64_t count) {
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> selection = d.selSet();
    std::vector<PlotItem> templates;
    for (const PlotItem& item : d.activeRef().itemsv())
        if (item.id && std::find(selection.begin(), selection.end(), *item.id) != selection.end()) templates.push_back(item);
    // With no plot selected, every item of the active layout is a template. The list only decides
    // which pads get measured; createBatchReport receives the pads by item id, not the list.
    if (templates.empty()) templates.assign(d.activeRef().itemsv().begin(), d.activeRef().itemsv().end());

    // The labels count events, so the pads are measured on the plot render queue from copies of
    // what they read; the report is made back here once they are known.
    struct Measure {
        std::string id;
        PlotItem item;
        kestrilo::FileWs fileWs;
        std::string fileName;
        int64_t ver = 0, tot = 0;
        bool loaded = false;
    };
    std::vector<Measure> measures;
    for (const PlotItem& item : templates) {
        // Items with a pad of their own get no entry in the pads map.
        if (!item.id || !padUnset(item)) continue;
        Measure m{*item.id, item, {}, {}, 0, 0, false};
        if (item.fileId)
            if (const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId)) {
                // Everything the worker needs from the file is copied now, so it never has to
                // touch the session. If the file is not found, loaded stays false and the worker
                // falls back to the fixed pads.
                m.fileWs = session_->fileWs(*item.fileId);
                m.fileName = file->name, m.ver = file->ver(), m.tot = file->tot, m.loaded = true;
            }
        measures.push_back(std::move(m));
    }
    const kestrilo::FlowWorkspace ws = session_->renderWs();
    const bool colored = gateColorModeIsColored();
    // The view may be destroyed while the queue is measuring. The pointer is only tested and used
    // back on the main queue.
    QPointer<LayoutView> weak(this);
    plotRenderQueue().async([weak, measures = std::move(measures), ws, colored, groupIndex, orient, count] {
        std::unordered_map<std::string, kestrilo::FramePad> pads;
        for (const Measure& m : measures) {
            pads[m.id] = m.loaded ? framePadsFromLabels(m.item, composePlotLabels(m.item, ws, m.fileWs, m.fileName, m.ver, m.tot, colored), 2)
                                  : kestrilo::FramePad(2 + 29, 2, 2, 2 + 45);
        }
        kestrilo::DispatchQueue::main().async([weak, pads = std::move(pads), groupIndex, orient, count] {
            if (!weak) return;
            // The views are refreshed whatever the count is; the result only chooses between
            // fitting the new page and telling the user that nothing was placed.
            const int64_t placed = weak->session()->createBatchReport(groupIndex, orient, count, pads);
            weak->tabs->rebuild();
            weak->refreshFromModel();
            weak->selectionDidChange();
            weak->canvas()->update();
            weak->editOverlay->update();
            if (placed > 0) {
                weak->fitPrintScaleToPlots();
                return;
            }
            AlertRequest alert;
            alert.style = AlertStyle::informational;
            alert.message = kestrilo::Loc("バッチ生成");
            alert.informative = kestrilo::Loc("テンプレートのプロットを配置してから実行してください。");
            prompter().alert(alert);
        });
    });
}

void LayoutView::fitPrintScaleToPlots() {
    // A pending initial fit is dropped first, so it cannot run later and replace the zoom chosen
    // here.
    if (pendingInitialFitWorkItem) pendingInitialFitWorkItem->cancel();
    pendingInitialFitWorkItem.reset();
    kestrilo::LayoutDoc& d = doc();
    double right = 0;
    bool any = false;
    for (const PlotItem& item : d.activeRef().itemsv()) {
        const kestrilo::ViewRect area = kestrilo::PlotPayloadBuilder::plotMetrics(item.w.value_or(0), item.h.value_or(0),
                                                                                  item.freeAspect.value_or(false));
        const double padRight = item.framePad ? item.framePad->right.value_or(0) : 0;
        const double edge = item.x.value_or(0) + area.x + area.w + padRight;
        // The first edge is taken as it is rather than compared with the starting 0, so a layout
        // lying wholly left of the origin yields a negative value and takes the fallback below.
        right = any ? std::max(right, edge) : edge;
        any = true;
    }
    // This also keeps the divisions by right below away from zero.
    if (!any || right <= 0) {
        fitToWidthNow();
        return;
    }
    const std::string paper = d.activeRef().paper.value_or("794x1123");
    // Three outcomes: "794x1123" gives 794, "auto" or a name without an x keeps 1100, and a width
    // that cannot be parsed falls back to 794.
    double width = 1100;
    if (paper != "auto" && paper.find('x') != std::string::npos)
        width = kestrilo::NumberText::parseDouble(paper.substr(0, paper.find('x'))).value_or(794);
    if (!std::isfinite(width)) width = 794;
    // The scale leaves 5% slack and stays within 10 to 100. A right edge of 1000 on 794 px paper
    // gives 79400 / 1050 = 75.6, rounded to 76.
    printScalePct = std::max(std::min(std::round(width * 100 / (right * 1.05)), 100.0), 10.0);
    kestrilo::Layout layout = d.active();
    layout.printScale = printScalePct;
    d.setActive(std::move(layout));
    relayoutPaper();
    // Pending widget layout is applied now, because the viewport width read next would otherwise
    // still be the old one.
    if (QWidget* w = window(); w && w->layout()) w->layout()->activate();
    const double avail = double(scroll->viewport()->width()) - kTwoCm;
    if (avail <= 0) return;
    // The zoom leaves 10% slack beyond the plots: 880 px available for a right edge of 1000 gives
    // 0.8.
    scroll->setMagnification(std::max(std::min(avail / (right * 1.1), 29.2), 0.05));
    scheduleZoomSettle();
    scroll->scrollClipTo({0, 0});
    tabs->syncZoom();
}

}  // namespace sorvane
