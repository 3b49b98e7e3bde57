// Ungroup of plot items: with no annotation group selected, the selected plots become plain
// annotations (frame, ticks, labels, gates, histogram outlines, the cloud as one picture) in one
// undo step, taken only when at least one plot converts.
#include "layout_editor/LayoutView.h"

#include "foundation/Base64.h"
#include "foundation/Preferences.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutUngroupPlot.h"
#include "page/LayoutCanvas.h"
#include "import_ui/LayoutImport.h"
#include "export_ui/PDFExporter.h"
#include "plots/GateDefaultLineWidth.h"
#include "plots/PlotDataStore.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"

#include <QImage>

#include <algorithm>
#include <unordered_set>

namespace sorvane {

namespace {

// The cloud of a scatter plot at 2 x max(dpi / 96, 1) pixels per layout pixel, as a PNG data URL.
std::optional<kestrilo::LayoutUngroupPlot::CloudImage> cloudImage(LayoutView& view, const kestrilo::PlotItem& item) {
    // Render inputs are looked up by item id further down, so an item without one gives no
    // picture.
    if (!item.id) return std::nullopt;
    // The inputs are taken for a throwaway page that holds just this item, not for the whole
    // active layout.
    const std::shared_ptr<const PDFExporter::Inputs> inputs = PDFExporter::takeInputs(view, {[&] {
        kestrilo::Layout page;
        page.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(std::vector<kestrilo::PlotItem>{item}));
        return page;
    }()});
    const auto plot = inputs->plots.find(*item.id);
    if (plot == inputs->plots.end() || !plot->second.payload) return std::nullopt;
    // At 144 dpi the factor is 2 x 1.5 = 3; at 72 dpi the ratio 0.75 is raised to 1, so the factor
    // is 2, the same as for an item with no dpi.
    const double scale = item.layoutDpi ? 2 * std::max(*item.layoutDpi / 96, 1.0) : 2.0;
    const std::optional<PDFExporter::CloudImage> cloud = PDFExporter::renderCloud(item, plot->second, scale);
    if (!cloud || cloud->width < 1 || cloud->height < 1) return std::nullopt;
    // QImage wraps these bytes without copying them, so cloud has to stay alive until the PNG is
    // encoded. Rows are tightly packed at four bytes a pixel.
    const QImage image(cloud->rgba.data(), int(cloud->width), int(cloud->height), int(cloud->width * 4), QImage::Format_RGBA8888);
    const std::optional<std::vector<uint8_t>> png = LayoutImport::encodePNG(image);
    if (!png) return std::nullopt;
    // The size handed on is that of the raster in pixels, already multiplied by scale, not the
    // size on the page.
    return kestrilo::LayoutUngroupPlot::CloudImage{"data:image/png;base64," + kestrilo::Base64::encode(std::span<const uint8_t>(*png)),
                                                   double(cloud->width), double(cloud->height)};
}

}  // namespace

// Gathers what the conversion needs from the session and leaves the page alone;
// ungroupSelectedPlotItems writes the result. Returns nullopt when the item names no file, the
// file cannot be found or its x axis cannot be resolved, and the caller then leaves that plot as
// it is.
std::optional<std::vector<kestrilo::Annotation>> LayoutView::plotItemAsAnnotations(const PlotItem& item) {
    if (!item.fileId) return std::nullopt;
    const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId);
    if (!file) return std::nullopt;
    const kestrilo::FlowWorkspace ws = session_->renderWs();
    const kestrilo::FileWs fileWs = session_->fileWs(*item.fileId);
    const std::optional<kestrilo::PlotAxis> tx = kestrilo::PlotPayloadBuilder::axis(item.xChan.value_or(0), file->channels, ws);
    if (!tx) return std::nullopt;
    // An item with no graph type also differs from "hist", so it is handled as a scatter plot.
    const bool isScatter = item.graphType != std::optional<std::string>("hist");
    std::optional<kestrilo::PlotAxis> ty;
    // The y axis stays empty for a histogram and for a missing or negative channel. It reaches
    // ungroupPlotItem as a null pointer, whereas a missing x axis has already ended the
    // conversion.
    if (isScatter && item.yChan && *item.yChan >= 0) ty = kestrilo::PlotPayloadBuilder::axis(*item.yChan, file->channels, ws);
    const double ox = item.x.value_or(0), oy = item.y.value_or(0);
    const kestrilo::ViewRect metrics =
        kestrilo::PlotPayloadBuilder::plotMetrics(item.w.value_or(0), item.h.value_or(0), item.freeAspect.value_or(false));
    const kestrilo::LayoutUngroupPlot::Area area{metrics.x, metrics.y, metrics.w, metrics.h};
    // Only the exact text "colored" turns black gates off; an unset preference counts as black.
    const bool gateColorBlack = kestrilo::Preferences::standard().text("gateColorMode") != std::optional<std::string>("colored");
    kestrilo::LayoutDoc& d = doc();
    const kestrilo::LayoutUngroupPlot::MakeId mkId = [&d] { return d.nextAnnotId(); };
    const std::string fileId = *item.fileId;
    // The polygons and the cloud picture are passed as callables, so their cost arises when
    // ungroupPlotItem calls them. Both capture locals by reference and must not be kept beyond
    // this call.
    const auto histPolygons = [&]() -> std::optional<std::vector<Annotation>> {
        return kestrilo::LayoutUngroupPlot::histPolygonAnnots(
            item, ws, fileWs, file->channels, fileId, file->ver(), file->tot, ox, oy, area,
            [this](const PlotItem& i, const kestrilo::FlowWorkspace& w) { return seriesPayloads(i, w); },
            [](const std::string& id, int64_t ver, const std::set<int64_t>& chans) {
                kestrilo::NativeFcsStore::shared().prepareChannels(id, ver, chans);
            },
            [](const std::string& id, int64_t ver, int64_t chan) {
                return kestrilo::NativeFcsStore::shared().channelOrNative(id, ver, chan);
            },
            std::nullopt, mkId);
    };
    const auto cloud = [&]() { return cloudImage(*this, item); };
    return kestrilo::LayoutUngroupPlot::ungroupPlotItem(
        item, *tx, ty ? &*ty : nullptr, isScatter, ox, oy, area, fileWs, std::nullopt, gateColorBlack,
        [&item](const kestrilo::GateObj& gate, const std::string& gateId) {
            return kestrilo::GateDefaultLineWidth::effectiveValue(item, gate, gateId);
        },
        histPolygons, cloud, resolvedPlotLabels(item, ws), mkId);
}

void LayoutView::ungroupSelectedPlotItems() {
    kestrilo::LayoutDoc& d = doc();
    // When the document ungroups something itself the call ends here, and plots in the same
    // selection stay plots.
    if (d.ungroupSelected()) {
        selectionDidChange();
        syncOverlaySelection();
        editOverlay->update();
        return;
    }
    const std::vector<std::string> selection = d.selSet();
    const std::unordered_set<std::string> selected(selection.begin(), selection.end());
    std::vector<PlotItem> chosen;
    // Walking the page instead of the selection puts the plots, and later their annotations, in
    // page order. The items are copied, so they do not depend on the page that is replaced below.
    for (const PlotItem& item : d.activeRef().itemsv())
        if (item.id && selected.count(*item.id)) chosen.push_back(item);
    if (chosen.empty()) return;
    // Converted first, written after: an undo step is taken only when some plot converts.
    std::vector<std::pair<std::string, std::vector<Annotation>>> converted;
    // A plot that fails to convert is skipped and stays on the page: of three selected plots with
    // one file missing, two are replaced and the third remains.
    for (const PlotItem& item : chosen)
        if (std::optional<std::vector<Annotation>> annots = plotItemAsAnnotations(item))
            converted.emplace_back(*item.id, std::move(*annots));
    if (converted.empty()) return;
    // The checkpoint comes before setActive, so undo brings back the page that still has the
    // plots.
    d.pushUndo();
    kestrilo::Layout page = d.active();
    std::vector<Annotation> annots(page.annotsv().begin(), page.annotsv().end());
    std::unordered_set<std::string> gone;
    for (auto& [id, list] : converted) {
        // New annotations go after the existing ones, whose order does not change. The lists are
        // emptied by the move; just the ids are needed from here on.
        annots.insert(annots.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        gone.insert(id);
    }
    std::vector<PlotItem> items;
    // Items without an id are kept, since gone can name only plots that had one.
    for (const PlotItem& item : page.itemsv())
        if (!item.id || !gone.count(*item.id)) items.push_back(item);
    page.setAnnotsv(kestrilo::CowList<Annotation>(annots));
    page.setItemsv(kestrilo::CowList<PlotItem>(items));
    d.setActive(std::move(page));
    for (const std::string& id : gone) {
        recyclePlotTile(id);
        plotViewportIndex.remove(id);
        kestrilo::PlotDataStore::shared().evict(id);
    }
    // The selection still names plots that no longer exist, so it is emptied before the views are
    // refreshed.
    d.clearSel();
    // This also marks the changes counted so far as shown, so a refresh already queued by
    // onLayoutChanged finds nothing left to do unless another change arrives.
    refreshFromModel();
    selectionDidChange();
    canvas_->update();
    editOverlay->update();
}

}  // namespace sorvane
