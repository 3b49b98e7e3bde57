/*
 * Turns the selected plots and annotations, or a copied blob of them, into PNG, SVG or PDF data
 * and puts it on the clipboard or into a file the user picks. The PNG builders meet in buildPNG,
 * which measures the bounds, renders the passes in tiles and encodes the image. The SVG route
 * walks the same snapshot in stacking order and writes vectors, with only the dots of a plot
 * embedded as a picture. PDF data comes from PDFExporter. Saving goes through saveDataWithPanel,
 * which writes the file off the GUI thread.
 */
#include "export_ui/SelectionExport.h"

#include "annotations/SelectionExportBounds.h"
#include "foundation/Base64.h"
#include "foundation/Checksums.h"
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/NumberText.h"
#include "image/PNGWriter.h"
#include "layout_document/ClipboardBlob.h"
#include "layout_document/LayoutDoc.h"
#include "export_ui/ExportHost.h"
#include "export_ui/LayoutExporter.h"
#include "export_ui/PDFExporter.h"
#include "pdf_export/PDFVectorExportSeries.h"
#include "plots/PlotLabels.h"
#include "plots/PlotPayloadBuilder.h"
#include "plots/PlotRasterScale.h"
#include "pptx_svg/SVGExport.h"
#include "pptx_svg/SVGPlotExport.h"
#include "pptx_svg/SvgCtx.h"
#include "render_records/LayoutGroupOpacity.h"
#include "render_records/LayoutZOrder.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace sorvane::SelectionExport {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG stores its integers with the high byte first, so the bytes 00 00 00 0D read as 13.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Where a selection lies: the exact box of a lone unrotated image, else its content bounds grown by
// the plots' tick labels and titles.
std::optional<kestrilo::SelectionExportGeometry::Bounds> exportBounds(ExportHost& view,
                                                                      const kestrilo::LayoutDoc::SelectionSnapshot& snap,
                                                                      bool exactImage) {
    // Tried only on request, and the PNG route is the one that asks. If the selection is not a
    // lone image that qualifies, the general bounds below are used.
    if (exactImage)
        if (std::optional<kestrilo::SelectionExportGeometry::Rect> box =
                kestrilo::SelectionExportGeometry::exactSingleImageBounds(snap.items, snap.annots))
            return kestrilo::SelectionExportGeometry::Bounds{box->x, box->y, box->x + box->w, box->y + box->h};
    std::optional<kestrilo::SelectionExportGeometry::Bounds> base =
        kestrilo::SelectionExportGeometry::contentBounds(snap.items, snap.annots);
    if (!base) return std::nullopt;
    const kestrilo::FlowWorkspace ws = view.session()->renderWs();
    // Each plot item contributes its own ink. A plot without a payload body is passed as null and
    // is still measured from the item and its labels.
    return kestrilo::SelectionInkBounds::expandSelection(*base, snap.items, [&](const kestrilo::PlotItem& item) {
        const std::optional<kestrilo::PlotValue::Dict> body = view.plotPayloadBody(item);
        return kestrilo::SelectionInkBounds::plotItemInk(item, body ? &*body : nullptr, view.resolvedPlotLabels(item, ws));
    });
}

template <typename T>
kestrilo::CowList<T> cow(const std::vector<T>& list) {
    return kestrilo::CowList<T>(list);
}

}  // namespace

// Returns the input unchanged unless it starts with the PNG signature and a 13-byte IHDR, and
// unless the resolution can be expressed. The 33 bytes are the signature (8) plus the IHDR's
// length (4), type (4), data (13) and CRC (4).
std::vector<uint8_t> insertPHYsChunk(const std::vector<uint8_t>& png, double dpi) {
    if (png.size() < 33 || !std::equal(kSignature, kSignature + 8, png.begin())) return png;
    if (be32(png.data() + 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return png;
    // The chunk counts pixels per metre in whole numbers: 300 dpi is 300 / 0.0254 = 11811.02,
    // stored as 11811.
    const double perMetre = std::round(dpi / 0.0254);
    if (!(perMetre >= 1 && perMetre <= 4294967295.0)) return png;  // NaN, not positive, or beyond the field
    const std::optional<uint32_t> ppm = uint32_t(perMetre);
    std::vector<uint8_t> chunk;
    // The length field counts the data alone: two 4-byte densities and the unit byte.
    putBE32(chunk, 9);
    chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
    putBE32(chunk, *ppm);
    putBE32(chunk, *ppm);
    // Unit 1 means the densities are per metre.
    chunk.push_back(1);
    // A PNG CRC covers type and data but not the length, hence 13 bytes starting after the first
    // 4.
    putBE32(chunk, kestrilo::Checksums::crc32(std::span<const uint8_t>(chunk).subspan(4, 13)));
    // The new chunk goes straight after the IHDR, since pHYs has to come before the image data.
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    // The other chunks as they are, less any resolution already there.
    size_t at = 33;
    // Each chunk takes 12 bytes besides its data: length, type and CRC.
    while (at < png.size()) {
        // A tail too short to be a chunk is copied as it stands.
        if (png.size() - at < 12) {
            out.insert(out.end(), png.begin() + ptrdiff_t(at), png.end());
            break;
        }
        // Held in 64 bits so that adding 12 to a length near the 32-bit limit cannot wrap. The
        // minimum below keeps a chunk that claims more than is left inside the buffer.
        const uint64_t length = be32(png.data() + at);
        const uint64_t whole = std::min<uint64_t>(12 + length, png.size() - at);
        if (std::memcmp(png.data() + at + 4, "pHYs", 4) != 0)
            out.insert(out.end(), png.begin() + ptrdiff_t(at), png.begin() + ptrdiff_t(at + whole));
        // Moves on by at least 12 bytes, so the loop ends even with zero-length chunks.
        at += size_t(whole);
    }
    return out;
}

// The resolution is rounded for the name only: 299.6 gives selected_objects_300dpi.png.
std::string suggestedPNGName(double dpi) {
    return "selected_objects_" + kestrilo::NumberText::integer(int64_t(std::llround(dpi))) + "dpi.png";
}

std::optional<std::vector<uint8_t>> buildPNG(ExportHost& view, const kestrilo::LayoutDoc::SelectionSnapshot& snap,
                                             double dpi) {
    // An empty selection, or a resolution that is NaN, infinite, zero or negative, gives no image.
    if ((snap.items.empty() && snap.annots.empty()) || !std::isfinite(dpi) || !(dpi > 0)) return std::nullopt;
    const std::optional<kestrilo::SelectionExportGeometry::Bounds> bounds = exportBounds(view, snap, true);
    if (!bounds) return std::nullopt;
    const double W = bounds->W(), H = bounds->H();
    // Layout units are 96 to the inch, so 300 dpi renders at 3.125 pixels a unit. Below 96 dpi the
    // scale stays at 1: 72 dpi would give 0.75 and is raised.
    const double scale = std::max(dpi / 96, 1.0);
    // The left and top of the bounds become the picture's origin, and the group opacities travel
    // along so that translucent groups look as they do in the layout.
    const std::vector<LayoutExporter::RenderPass> passes =
        LayoutExporter::passesFor(cow(snap.items), cow(snap.annots), view, bounds->L, bounds->T, W, H, scale,
                                        &snap.groupOpacity);
    // Tiled, and within the page pixel limit: a large selection at a high resolution fails cleanly.
    const std::optional<LayoutExporter::Image> image =
        LayoutExporter::renderPageTiled(passes, true, LayoutExporter::kDefaultTileSize, W, H, scale);
    if (!image) return std::nullopt;
    return LayoutExporter::pngData(*image, dpi);
}

std::optional<std::vector<uint8_t>> buildSelectionPNG(ExportHost& view, double dpi) {
    const std::optional<kestrilo::LayoutDoc::SelectionSnapshot> snap = view.doc().selectionSnapshot();
    if (!snap) return std::nullopt;
    return buildPNG(view, *snap, dpi);
}

// Copies the blob's contents into a snapshot, so a copy is rendered by the same code as a live
// selection and does not depend on what is selected now.
std::optional<std::vector<uint8_t>> buildCopyPNG(ExportHost& view, const kestrilo::ClipboardBlob& blob, double dpi) {
    kestrilo::LayoutDoc::SelectionSnapshot snap;
    snap.items.assign(blob.items.begin(), blob.items.end());
    snap.annots.assign(blob.annots.begin(), blob.annots.end());
    snap.groupOpacity = blob.groupOpacity;
    return buildPNG(view, snap, dpi);
}

namespace {

// Draws one plot with its position taken relative to the offset, the top left of the exported
// bounds. A plot without a file, an x channel or a usable axis is left out without an error, and
// the rest of the selection is still written.
void writePlotItemSVG(kestrilo::SvgCtx& ctx, ExportHost& view, const kestrilo::PlotItem& item,
                      const kestrilo::FlowWorkspace& ws, double offX, double offY) {
    const kestrilo::SorvaneApp& session = *view.session();
    if (!item.fileId || !item.xChan) return;
    const kestrilo::SorvaneApp::FileRef file = session.file(*item.fileId);
    if (!file) return;
    const std::vector<kestrilo::FCSChannel>& chans = file->channels;
    const std::optional<kestrilo::PlotAxis> tx = kestrilo::PlotPayloadBuilder::axis(*item.xChan, chans, ws);
    const std::optional<kestrilo::PlotTransform> xTrans = kestrilo::PlotPayloadBuilder::xTransform(*item.xChan, chans, ws);
    if (!tx || !xTrans) return;
    const kestrilo::FileWs fileWs = session.fileWs(*item.fileId);
    const double ix = item.x.value_or(0) - offX, iy = item.y.value_or(0) - offY;
    const double w = item.w.value_or(0), h = item.h.value_or(0);
    // The plot area inside the item, first relative to the item's own corner. The unshifted copy
    // is kept for cutting the rendered picture, while the shifted one places things in the SVG.
    kestrilo::ViewRect area = kestrilo::PlotPayloadBuilder::plotMetrics(w, h, item.freeAspect.value_or(false));
    const kestrilo::ViewRect local = area;
    area.x += ix, area.y += iy;
    const double thick = item.frameLineWidth.value_or(1);
    const bool showLabels = item.tickLabelsVisible.value_or(true);
    const bool minor = item.minorTicksVisible.value_or(false);
    const bool forceBlack = view.exportGateMode() != kestrilo::GateColorModeCore::colored;
    if (item.graphType == std::optional<std::string>("hist")) {
        // The series are built from an item already moved to its place in the SVG, so the offset
        // is not applied to it again.
        kestrilo::PlotItem placed = item;
        placed.x = ix, placed.y = iy;
        // Owns the per-file state that the resolved samples point to. References into an
        // unordered_map survive later insertions, but the map has to outlive the series, so it is
        // declared before them. A repeated id reuses the first entry.
        std::unordered_map<std::string, kestrilo::FileWs> fileWsOf;
        const kestrilo::PDFVectorExport::ResolveSample resolve =
            [&](const std::string& id) -> std::optional<kestrilo::PDFVectorExport::ResolvedSample> {
            const kestrilo::SorvaneApp::FileRef other = session.file(id);
            if (!other) return std::nullopt;
            const kestrilo::FileWs& stored = fileWsOf.emplace(id, session.fileWs(id)).first->second;
            return kestrilo::PDFVectorExport::ResolvedSample{other->channels, other->tot, other->ver(), &stored};
        };
        const std::vector<kestrilo::PDFVectorExport::HistSeriesInput> series =
            kestrilo::PDFVectorExport::histSeriesInputs(placed, *item.fileId, fileWs, ws, resolve);
        kestrilo::SVGPlotExport::drawHistItem(ctx, area, *xTrans, series, item.histHeightScale.value_or(0.85),
                                              item.histNorm ? std::string(*item.histNorm) : std::string("group-peak"),
                                              kestrilo::PlotPayloadBuilder::histSmoothRadius(item), thick);
        kestrilo::SVGPlotExport::drawXTicks(ctx, area, *tx, showLabels, thick);
        if (minor) kestrilo::SVGPlotExport::drawXMinorTicks(ctx, area, *tx, thick);
        // A histogram has no y axis, so none is passed for its gates.
        kestrilo::SVGPlotExport::drawGateOutlinesForItem(ctx, item, fileWs, chans, ws, area, *tx, std::nullopt, true, forceBlack);
    } else {
        // A plot with two axes needs both. Without a y channel or its axis nothing is drawn,
        // labels included.
        if (!item.yChan) return;
        const std::optional<kestrilo::PlotAxis> ty = kestrilo::PlotPayloadBuilder::axis(*item.yChan, chans, ws);
        if (!ty) return;
        // The dots as a picture of the plot area; frame, ticks and gates are drawn as vectors over it.
        if (std::optional<kestrilo::PlotGPUData> data = view.buildPlotRenderPayload(item, false, true, false)) {
            const double scale = kestrilo::PlotRasterScale::scale(std::nullopt, false, 1, item.layoutDpi);
            data->subPixelDotShares = true;
            LayoutExporter::RenderPass pass;
            // The whole item is rendered from its own corner at full size, then cut down to the
            // plot area below.
            pass.plots.push_back({std::move(*data), 0, 0, w, h});
            if (std::optional<LayoutExporter::Image> image = LayoutExporter::renderPage({pass}, false, w, h, scale)) {
                // The cut is rounded outwards to whole pixels and kept inside the image. At scale
                // 2, an area from 10.3 to 50.3 covers pixels 20.6 to 100.6 and is cut from 20 to
                // 101.
                const int64_t x0 = std::clamp<int64_t>(int64_t(std::floor(local.x * scale)), 0, image->width);
                const int64_t y0 = std::clamp<int64_t>(int64_t(std::floor(local.y * scale)), 0, image->height);
                const int64_t x1 = std::clamp<int64_t>(int64_t(std::ceil((local.x + local.w) * scale)), 0, image->width);
                const int64_t y1 = std::clamp<int64_t>(int64_t(std::ceil((local.y + local.h) * scale)), 0, image->height);
                // An area that collapses to nothing gets no picture, but its frame and ticks are
                // still drawn.
                if (x1 > x0 && y1 > y0) {
                    LayoutExporter::Image cut{x1 - x0, y1 - y0, {}, false};
                    cut.bgra.resize(size_t(cut.width * cut.height * 4));
                    // Copied row by row at 4 bytes a pixel, because the source rows are as wide as
                    // the whole item and the cut's rows are narrower.
                    for (int64_t r = 0; r < cut.height; ++r)
                        std::memcpy(cut.bgra.data() + size_t(r * cut.width * 4),
                                    image->bgra.data() + size_t(((y0 + r) * image->width + x0) * 4), size_t(cut.width * 4));
                    // Embedded as a data URL, so the SVG needs no second file. If rendering or
                    // encoding fails, the plot goes out without its dots.
                    if (std::optional<std::vector<uint8_t>> png = LayoutExporter::pngData(cut))
                        ctx.addImage("data:image/png;base64," + kestrilo::Base64::encode(*png), area.x, area.y, area.w,
                                     area.h, 1, 0, false, false);
                }
            }
        }
        // These come after the picture because later SVG elements paint over earlier ones.
        kestrilo::SVGPlotExport::drawFrame(ctx, area, thick);
        kestrilo::SVGPlotExport::drawXTicks(ctx, area, *tx, showLabels, thick);
        kestrilo::SVGPlotExport::drawYTicks(ctx, area, *ty, showLabels, thick);
        if (minor) {
            kestrilo::SVGPlotExport::drawXMinorTicks(ctx, area, *tx, thick);
            kestrilo::SVGPlotExport::drawYMinorTicks(ctx, area, *ty, thick);
        }
        kestrilo::SVGPlotExport::drawGateOutlinesForItem(ctx, item, fileWs, chans, ws, area, *tx, ty, false, forceBlack);
    }
    // Labels were resolved for the item at its layout position and are shifted by the item's place
    // in the SVG as they are drawn. They come last, on top of the plot.
    for (const kestrilo::PlotLabels::Label& label : view.resolvedPlotLabels(item, ws))
        kestrilo::SVGPlotExport::drawLabel(ctx, label, ix, iy);
}

}  // namespace

// Gives no text when nothing is selected or the bounds cannot be found. Unlike the PNG route it
// does not ask for the exact box of a lone image.
std::optional<std::string> selectionSVGText(ExportHost& view) {
    const std::optional<kestrilo::LayoutDoc::SelectionSnapshot> snap = view.doc().selectionSnapshot();
    if (!snap || (snap->items.empty() && snap->annots.empty())) return std::nullopt;
    const std::optional<kestrilo::SelectionExportGeometry::Bounds> bounds = exportBounds(view, *snap, false);
    if (!bounds) return std::nullopt;
    kestrilo::SvgCtx ctx(bounds->W(), bounds->H());
    // A white ground over the full size, painted before any object.
    ctx.fillc("#ffffff", 1);
    ctx.rectS(0, 0, bounds->W(), bounds->H());
    ctx.F();
    const kestrilo::FlowWorkspace ws = view.session()->renderWs();
    // Lookups from id to object, as the stacking order below names objects by id only. They point
    // into the snapshot, which therefore has to outlive them. If an id occurs twice, the first
    // object is kept.
    std::unordered_map<std::string, const kestrilo::PlotItem*> items;
    std::unordered_map<std::string, const kestrilo::Annotation*> annots;
    for (const kestrilo::PlotItem& item : snap->items)
        if (item.id) items.emplace(*item.id, &item);
    for (const kestrilo::Annotation& a : snap->annots)
        if (a.id) annots.emplace(*a.id, &a);
    // A translucent group as one <g> at its opacity, so its overlapping members do not darken.
    kestrilo::LayoutGroupOpacity::Layers layers(&snap->groupOpacity);
    // Closing tags come before opening ones, so leaving one group for another at half opacity
    // writes the end tag and then a g element with opacity 0.500. The order matters because the
    // tags have to nest.
    const auto apply = [&](const kestrilo::LayoutGroupOpacity::Layers::Step& step) {
        for (size_t i = 0; i < step.close; ++i) ctx.body += "</g>\n";
        for (const auto& layer : step.open)
            ctx.body += "<g opacity=\"" + kestrilo::NumberText::fixed(layer.second, 3) + "\">\n";
    };
    // Visits plots and annotations in one shared stacking order, which becomes the paint order of
    // the SVG.
    for (const kestrilo::LayoutZOrder::Ref& ref : kestrilo::LayoutZOrder::compute(cow(snap->items), cow(snap->annots))) {
        if (ref.kind == kestrilo::LayoutZOrder::Ref::Kind::annot) {
            if (auto found = annots.find(ref.id); found != annots.end()) {
                if (layers.any()) apply(layers.next(found->second));
                kestrilo::SVGExport::drawAnnot(ctx, *found->second, bounds->L, bounds->T);
            }
        } else if (auto found = items.find(ref.id); found != items.end()) {
            // There is no annotation to hand over for a plot, so null is passed; the step is still
            // applied before the plot is written.
            if (layers.any()) apply(layers.next(nullptr));
            writePlotItemSVG(ctx, view, *found->second, ws, bounds->L, bounds->T);
        }
    }
    // Closes the groups still open after the last object, without which the markup would be
    // unbalanced.
    apply({layers.finish(), {}});
    return ctx.toSVGString();
}

bool copySelectionAsPNG(ExportHost& view) {
    const std::optional<std::vector<uint8_t>> png = buildSelectionPNG(view, 300);
    if (!png) return false;
    const QByteArray bytes(reinterpret_cast<const char*>(png->data()), qsizetype(png->size()));
    // Decoded only as a check: bytes that Qt cannot read as a PNG never replace the clipboard's
    // content.
    const QImage image = QImage::fromData(bytes, "PNG");
    if (image.isNull()) return false;
    auto* data = new QMimeData;
    // The encoded bytes are offered rather than the decoded image, so they reach the receiver as
    // they were built.
    data->setData("image/png", bytes);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    return true;
}

bool copySelectionAsSVG(ExportHost& view) {
    // Both renderings first: a copy that fails leaves the clipboard as it was.
    const std::optional<std::string> svg = selectionSVGText(view);
    if (!svg) return false;
    // The PNG is an extra for programs that do not take SVG. If it cannot be built, the SVG is
    // copied alone.
    const std::optional<std::vector<uint8_t>> png = buildSelectionPNG(view, 300);
    auto* data = new QMimeData;
    data->setData("image/svg+xml", QByteArray(svg->data(), qsizetype(svg->size())));
    if (png) data->setData("image/png", QByteArray(reinterpret_cast<const char*>(png->data()), qsizetype(png->size())));
    QApplication::clipboard()->setMimeData(data);
    return true;
}

// Returns once the panel has been requested; the writing happens after the user's choice, so the
// result is not reported to the caller.
void saveDataWithPanel(ExportHost& view, std::vector<uint8_t> bytes, const std::string& suggestedName,
                       const std::string& title) {
    PanelRequest panel;
    panel.kind = PanelKind::save;
    panel.title = title;
    panel.proposedName = suggestedName;
    // The text after the last dot becomes the allowed extension: selected_objects_300dpi.png gives
    // png.
    if (const size_t dot = suggestedName.rfind('.'); dot != std::string::npos) panel.extensions = {suggestedName.substr(dot + 1)};
    if (view.session()) panel.directory = defaultSaveDirectory(*view.session());
    // Shared because the panel's callback and the write job both outlive this call. It is const,
    // so the two can hold it on different threads without copying the bytes.
    auto data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    prompter().beginPanel(panel, [data](std::vector<std::filesystem::path> chosen) {
        // No path chosen means nothing is written and no message is shown.
        if (chosen.empty()) return;
        const std::filesystem::path path = chosen.front();
        kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([data, path] {
            // The failure is carried as text from the worker to the GUI thread, where the alert
            // has to be shown.
            std::string error;
            try {
                kestrilo::writeFileAtomically(path, *data);
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            if (error.empty()) return;
            // A file the user asked for and did not get is said, never passed over.
            kestrilo::DispatchQueue::main().async([path, error] {
                AlertRequest alert;
                alert.style = AlertStyle::warning;
                alert.message = kestrilo::Loc("エクスポート失敗");
                alert.informative = path.string() + ": " + error;
                prompter().alert(alert);
            });
        });
    });
}

// The data is built before the panel opens, so the file holds the selection as it was at the time
// of the command, whatever is edited while the panel is up.
void saveSelectionAsPDF(ExportHost& view) {
    const std::optional<kestrilo::LayoutDoc::SelectionSnapshot> snap = view.doc().selectionSnapshot();
    if (!snap) return;
    std::optional<std::vector<uint8_t>> pdf = PDFExporter::buildSelectionPDF(view, snap->items, snap->annots, snap->groupOpacity);
    if (!pdf) return;
    saveDataWithPanel(view, std::move(*pdf), "selected_objects.pdf", kestrilo::Loc("選択部分をPDFで書き出し"));
}

// Builds before asking, as the PDF version does, and opens no panel when there is no image to
// save.
void saveSelectionAsPNG(ExportHost& view, double dpi) {
    std::optional<std::vector<uint8_t>> png = buildSelectionPNG(view, dpi);
    if (!png) return;
    saveDataWithPanel(view, std::move(*png), suggestedPNGName(dpi), kestrilo::Loc("選択部分をPNGで書き出し"));
}

}  // namespace sorvane::SelectionExport
