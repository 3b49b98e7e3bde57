// The layout view's side of the export front end: what an export reads of the page (its annotations
// and plot labels drawn off screen), and the Edit menu's and the context menu's export rows, which
// hand the view to the exporters as their host.
#include "layout_editor/LayoutView.h"

#include "export_ui/SelectionExport.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"

#include <algorithm>

namespace sorvane {

// Composes the annotations and lays out the plot labels into one display list for an AnnotSurface,
// in page units with the page size as viewport. A plot item without an id or file id, or whose
// file the session can't find, adds no labels; the annotations are drawn regardless.
std::shared_ptr<AnnotSurface> LayoutView::offscreenSurface(const std::vector<Annotation>& annots,
                                                           const std::vector<const PlotItem*>& labelledItems, double pageW,
                                                           double pageH, double scale,
                                                           const std::map<std::string, double>* groupOpacity) {
    auto surface = std::make_shared<AnnotSurface>();
    // Composition works against the surface itself, so the surface has to exist first and is the
    // one that must receive this list.
    OffscreenComposition composed = composeAnnotationsForOffscreen(annots, *surface, 0, 0, float(scale), groupOpacity);
    AnnotDisplayList list;
    list.composed = std::move(composed.items);
    list.composedLayers = std::move(composed.layers);
    list.textureIds = std::move(composed.textureIds);
    list.viewport[2] = float(pageW), list.viewport[3] = float(pageH);
    if (!labelledItems.empty()) {
        const kestrilo::SorvaneApp& app = *session_;
        // The workspace and gate colour mode are read once, before the loop, so the labels of
        // every plot come from the same state.
        const kestrilo::FlowWorkspace ws = app.renderWs();
        const kestrilo::GateColorModeCore mode = currentGateMode();
        for (const PlotItem* item : labelledItems) {
            if (!item->id || !item->fileId) continue;
            const kestrilo::SorvaneApp::FileRef file = app.file(*item->fileId);
            if (!file) continue;
            for (const kestrilo::PlotLabels::Label& label :
                 labelsFor(*item, ws, app.fileWs(*item->fileId), file->channels, file->name, file->ver(), file->tot, mode))
                if (std::optional<PlotLabelItem> laid = layoutPlotLabel(label)) {
                    // The label is laid out relative to its plot, so the plot's position is added:
                    // x 12 in a plot at x 100 becomes 112.
                    laid->itemId = *item->id;
                    laid->x += item->x.value_or(0);
                    laid->y += item->y.value_or(0);
                    list.labels.push_back(std::move(*laid));
                }
        }
    }
    // The surface scale never drops below 1, though composition uses the scale as given: 0.5
    // composes at 0.5 but sets 1 here.
    surface->setDisplayList(std::move(list), float(std::max(scale, 1.0)));
    return surface;
}

void LayoutView::copySelectionForSVG() {
    if (!SelectionExport::copySelectionAsSVG(*this)) prompter().beep();
}

void LayoutView::copySelectionForPNG() {
    if (!SelectionExport::copySelectionAsPNG(*this)) prompter().beep();
}

// The command map is shared by all overlays; assigning by key means a repeated call replaces the
// entries instead of duplicating them.
void LayoutView::registerSelectionSaveCommands() {
    auto& commands = LayoutEditOverlay::contextCommands();
    commands["ctxExportSelectionPDF"] = [](LayoutEditOverlay& overlay, const QVariant&) {
        if (overlay.host) SelectionExport::saveSelectionAsPDF(*overlay.host);
    };
    commands["ctxExportSelectionPNG"] = [](LayoutEditOverlay& overlay, const QVariant& represented) {
        // A represented value that is not a number leaves ok false; without this test the exporter
        // would be given 0 dpi.
        bool ok = false;
        const double dpi = represented.toDouble(&ok);
        if (overlay.host && ok) SelectionExport::saveSelectionAsPNG(*overlay.host, dpi);
    };
}

}  // namespace sorvane
