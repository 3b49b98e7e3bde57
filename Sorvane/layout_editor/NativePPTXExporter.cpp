/*
 * Builds a PPTX package with one slide per layout. For each slide, a pass on the GUI thread first
 * collects the payload bodies, labels and cropped pictures of the plots into maps keyed by item
 * id. The slide writer then takes its plot data from those maps, while annotations that need a
 * picture go back to the GUI thread to be drawn. Picture bytes of all slides gather in one media
 * map under numbered names, and the slides are kept alive until the package is built from both.
 * Cancellation is polled between and inside these steps and yields no result.
 */
#include "layout_editor/NativePPTXExporter.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "annotations/SelectionExportBounds.h"
#include "foundation/NumberText.h"
#include "layout_editor/LayoutSurfaces.h"
#include "layout_editor/NativeLayoutExporter.h"
#include "layout_editor/NativeLayoutView.h"
#include "plots/PlotLabels.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
// Qt's empty "emit" keyword would swallow the slide writer's emit().
#pragma push_macro("emit")
#undef emit
#include "pptx_svg/PptxPlotItem.h"
#pragma pop_macro("emit")
#include "pptx_svg/PptxSlideBuilder.h"
#include "render_records/LayoutSheetGeom.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "vector_common/ExportJobControl.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace sorvane::NativePPTXExporter {
namespace {

using NativeLayoutExporter::Image;

struct PreparedPlot {
    std::vector<uint8_t> png;
    double x = 0, y = 0, w = 0, h = 0;  // layout pixels from the item's corner
};

// What one slide needs from the session and the GPU, made on the GUI thread.
struct SlideInputs {
    // An item can be missing from plots or bodies when its payload or drawing came back empty. The
    // slide code then hands the writer none for that part instead of failing the slide.
    std::unordered_map<std::string, PreparedPlot> plots;
    std::unordered_map<std::string, kestrilo::PlotValue::Dict> bodies;
    std::unordered_map<std::string, std::vector<kestrilo::PlotLabels::Label>> labels;
};

// The picture cut to its ink plus a pad, at least one pixel a side.
std::optional<PreparedPlot> cropToInk(const Image& image, double scale, double w, double h) {
    // A picture without ink is not cut: it keeps its full size at offset 0, 0.
    const std::optional<InkBox> ink = alphaInkBounds(image.bgra, image.width, image.height);
    Image cut = image;
    double x = 0, y = 0, cw = w, ch = h;
    if (ink) {
        // The pad is 2 layout pixels expressed in picture pixels, 4 at scale 2, and never less
        // than 1.
        const int64_t pad = std::max<int64_t>(int64_t(std::lround(2 * scale)), 1);
        const int64_t left = std::max<int64_t>(ink->minX - pad, 0), top = std::max<int64_t>(ink->minY - pad, 0);
        // The ink bounds are inclusive, so 1 is added to get an exclusive edge. Ink from 10 to 49
        // with a pad of 4 gives left 6, right 54 and a width of 48. The cut is also held inside
        // the picture.
        const int64_t right = std::min<int64_t>(ink->maxX + 1 + pad, image.width);
        const int64_t bottom = std::min<int64_t>(ink->maxY + 1 + pad, image.height);
        const int64_t tw = std::max<int64_t>(right - left, 1), th = std::max<int64_t>(bottom - top, 1);
        cut.width = tw, cut.height = th;
        cut.bgra.assign(size_t(tw * th * 4), 0);
        for (int64_t r = 0; r < th && top + r < image.height; ++r)
            std::copy_n(image.bgra.data() + size_t(((top + r) * image.width + left) * 4), size_t(std::min(tw, image.width - left) * 4),
                        cut.bgra.data() + size_t(r * tw * 4));
        // Position and size go back to layout pixels so the slide can put the cut where the ink
        // was. At scale 2, a left of 6 and a width of 48 become 3 and 24.
        x = double(left) / scale, y = double(top) / scale, cw = double(tw) / scale, ch = double(th) / scale;
    }
    std::optional<std::vector<uint8_t>> png = NativeLayoutExporter::pngData(cut);
    if (!png) return std::nullopt;
    return PreparedPlot{std::move(*png), x, y, cw, ch};
}

// One annotation drawn alone into (x, y, w, h) at scale s, on a transparent ground.
std::optional<std::vector<uint8_t>> annotationPNG(const kestrilo::Annotation& annotation, double x, double y, double w,
                                                  double h, double s) {
    std::optional<std::vector<uint8_t>> png;
    // The lambda fills a local by reference and that local is returned right after, so this relies
    // on runOnMainThread finishing the work before it returns.
    NativeLayoutExporter::runOnMainThread([&] {
        NativeLayoutExporter::RenderPass pass;
        // The annotation keeps its layout coordinates, so the surface reaches to x + w and y + h,
        // and the origin tells the pass where the wanted box begins.
        pass.annots = NativeLayoutExporter::annotationSurface({annotation}, {}, nullptr, x + w, y + h, s);
        pass.annotsOriginX = x, pass.annotsOriginY = y;
        if (std::optional<Image> image = NativeLayoutExporter::renderPageTiled(
                {pass}, true, NativeLayoutExporter::kDefaultTileSize, w, h, s))
            png = NativeLayoutExporter::pngData(*image);
    });
    return png;
}

}  // namespace

// Layout pixels are 96 to the inch, so 192 dpi gives 2 picture pixels per layout pixel.
double plotPictureScale(std::optional<double> layoutDpi) { return kestrilo::ExportCatalog::pptxPlotRasterDpi(layoutDpi) / 96.0; }

std::optional<InkBox> alphaInkBounds(const std::vector<uint8_t>& bgra, int64_t width, int64_t height, int threshold) {
    // The buffer must hold the full width * height * 4 bytes before any row is read; a short one
    // counts as having no ink.
    if (width < 1 || height < 1 || bgra.size() < size_t(width) * size_t(height) * 4) return std::nullopt;
    std::optional<InkBox> box;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bgra.data() + size_t(y * width * 4);
        for (int64_t x = 0; x < width; ++x) {
            // Alpha is the fourth byte of a BGRA pixel. The comparison is strict: a pixel exactly
            // at the threshold is still blank.
            if (row[x * 4 + 3] <= threshold) continue;
            if (!box) box = InkBox{x, y, x, y};
            box->minX = std::min(box->minX, x), box->maxX = std::max(box->maxX, x);
            box->minY = std::min(box->minY, y), box->maxY = std::max(box->maxY, y);
        }
    }
    return box;
}

// The counter is raised before use and shared by all slides and extensions, so numbers never
// repeat within a package: image1.png, then image2.svg.
std::string nextMediaName(int64_t& counter, const std::string& extension) {
    return "image" + kestrilo::NumberText::integer(++counter) + "." + extension;
}

// Gives none on cancellation, a closed host, an empty layout list or a failed package build. job
// may be null, which means no progress and no cancelling. The host pointer is only used inside the
// GUI thread pass.
std::optional<std::vector<uint8_t>> buildPPTX(QPointer<NativeLayoutView> host, const std::vector<kestrilo::Layout>& layouts,
                                              bool ticksAsText, bool gatesAsShapes, kestrilo::ExportJobControl* job) {
    const auto cancelled = [job] { return job && job->isCancelled(); };
    kestrilo::PptxPackage::Media media;
    int64_t counter = 0;
    std::vector<std::unique_ptr<kestrilo::PptxSlideBuilder>> slides;
    const double n = double(layouts.size());
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (cancelled()) return std::nullopt;
        const kestrilo::Layout& layout = layouts[i];
        // Slides share the first 0.92 of the progress evenly: the second of four runs from 0.23 to
        // 0.46.
        const double from = double(i) / n * 0.92, to = double(i + 1) / n * 0.92;
        const std::string slideText = kestrilo::LocF("PPTXを生成中（%@ / %@スライド）", {int64_t(i) + 1, int64_t(layouts.size())});
        if (job) (void)job->report(from, slideText);
        const kestrilo::SelectionExportGeometry::Bounds page =
            kestrilo::SelectionExportGeometry::layoutPaperBounds(layout.paper, layout.printScale);
        const double W = page.W(), H = page.H();
        const double paperW = kestrilo::LayoutSheetGeom::rawPaperPx(layout.paper).w;
        // The last argument is the ratio of raw paper width to page width, with 1 standing in when
        // the page has no width to divide by.
        auto slide = std::make_unique<kestrilo::PptxSlideBuilder>(W, H, W > 0 ? paperW / W : 1);

        // The pictures, bodies and labels of the slide's plots, on the GUI thread.
        SlideInputs inputs;
        // A return inside the lambda leaves only the lambda, so the closed host is carried out in
        // this flag and checked after it.
        bool hostGone = false;
        NativeLayoutExporter::runOnMainThread([&] {
            if (!host) {
                hostGone = true;
                return;
            }
            const kestrilo::FlowWorkspace ws = host->session()->renderWs();
            const auto items = layout.itemsv();
            size_t done = 0;
            for (const kestrilo::PlotItem& item : items) {
                ++done;
                // Stopping here leaves the inputs half filled; the check after the pass ends the
                // export before they are used.
                if (cancelled()) return;
                if (!item.id) continue;
                // Body and labels are stored before the render payload is tried, so a plot that
                // cannot be drawn still has them for its slide.
                if (std::optional<kestrilo::PlotValue::Dict> body = host->plotPayloadBody(item))
                    inputs.bodies[*item.id] = std::move(*body);
                inputs.labels[*item.id] = host->resolvedPlotLabels(item, ws);
                // Histogram curves stay in the picture: the slide gets no separate curve shapes.
                std::optional<kestrilo::PlotGPUData> data = host->buildPlotRenderPayload(item, ticksAsText, gatesAsShapes, false);
                if (!data) continue;
                const double w = item.w.value_or(1), h = item.h.value_or(1), scale = plotPictureScale(item.layoutDpi);
                NativeLayoutExporter::RenderPass pass;
                // The plot is drawn at 0, 0 of its own picture. Its place on the page is added
                // only when the slide is written.
                pass.plots.push_back({std::move(*data), 0, 0, w, h});
                if (std::optional<Image> image = NativeLayoutExporter::renderPage({pass}, true, w, h, scale))
                    if (std::optional<PreparedPlot> prepared = cropToInk(*image, scale, w, h))
                        inputs.plots[*item.id] = std::move(*prepared);
                // Collecting takes 68% of the slide's share: in a share from 0.23 to 0.46, the
                // last plot reports about 0.386.
                if (job)
                    (void)job->report(from + (to - from) * 0.68 * double(done) / double(items.size()),
                                      kestrilo::Loc("PPTXのプロット画像を生成中…"));
            }
        });
        if (hostGone || cancelled()) return std::nullopt;

        // The drawing callbacks return nothing, so one that skips its work because of a cancel
        // records it here.
        bool stopped = false;
        const auto addMedia = [&](const std::vector<uint8_t>& bytes, const std::string& extension) {
            const std::string name = nextMediaName(counter, extension);
            media[name] = bytes;
            return name;
        };
        kestrilo::PPTXExport::Callbacks callbacks;
        callbacks.rasterizeAnnot = [&](const kestrilo::Annotation& a) -> std::optional<kestrilo::PPTXExport::Raster> {
            const std::optional<kestrilo::AnnotBBoxGeneral::Bounds> box = kestrilo::AnnotBBoxGeneral::compute(a);
            if (!box) return std::nullopt;
            // The box grows by the outset on all sides, and each side is at least 1 px, so a flat
            // line still gives a drawable picture.
            const double m = kestrilo::SelectionExportGeometry::annotOutsetPx(a);
            const double x = box->l - m, y = box->t - m;
            const double w = std::max(box->r - box->l + 2 * m, 1.0), h = std::max(box->b - box->t + 2 * m, 1.0);
            std::optional<std::vector<uint8_t>> png = annotationPNG(a, x, y, w, h, 4);
            if (!png) return std::nullopt;
            return kestrilo::PPTXExport::Raster{std::move(*png), x, y, w, h};
        };
        const kestrilo::Annotation* current = nullptr;
        // This callback receives only bounds, so the annotation comes from current, which is set
        // just for the duration of each drawAnnotOrFallback call.
        callbacks.rasterizeAtBounds = [&](double x, double y, double w, double h) -> std::optional<std::vector<uint8_t>> {
            if (!current) return std::nullopt;
            return annotationPNG(*current, x, y, w, h, 4);
        };
        callbacks.addPng = [&](const std::vector<uint8_t>& png) { return addMedia(png, "png"); };
        callbacks.addSvg = [&](const std::vector<uint8_t>& svg) { return addMedia(svg, "svg"); };
        callbacks.addImageBytes = [&](const std::vector<uint8_t>& bytes, std::string_view ext) {
            return addMedia(bytes, std::string(ext));
        };
        const bool finished = kestrilo::PptxPlotItem::buildSlideContent(
            layout, *slide,
            [&](const kestrilo::PlotItem& item) {
                if (cancelled()) {
                    stopped = true;
                    return;
                }
                if (!item.id) return;
                const std::string id = *item.id;
                const auto labels = inputs.labels.find(id);
#pragma push_macro("emit")
#undef emit
                // Item positions are made relative to the page's top left corner. The callbacks
                // look up the collected data by id, and a missing entry becomes none.
                kestrilo::PptxPlotItem::emit(
                    *slide, item.x.value_or(0) - page.L, item.y.value_or(0) - page.T, ticksAsText, gatesAsShapes,
                    [&]() -> std::optional<kestrilo::PlotValue::Dict> {
                        auto body = inputs.bodies.find(id);
                        if (body == inputs.bodies.end()) return std::nullopt;
                        return body->second;
                    },
                    labels == inputs.labels.end() ? std::vector<kestrilo::PlotLabels::Label>{} : labels->second,
                    [&](bool, bool) -> std::optional<kestrilo::PptxPlotItem::Raster> {
                        auto found = inputs.plots.find(id);
                        if (found == inputs.plots.end()) return std::nullopt;
                        const PreparedPlot& p = found->second;
                        return kestrilo::PptxPlotItem::Raster{p.png, p.x, p.y, p.w, p.h};
                    },
                    [&](const std::vector<uint8_t>& png) { return addMedia(png, "png"); }, {});
#pragma pop_macro("emit")
            },
            [&](const kestrilo::Annotation& annotation) {
                if (cancelled()) {
                    stopped = true;
                    return;
                }
                current = &annotation;
                kestrilo::PPTXExport::drawAnnotOrFallback(*slide, annotation, page.L, page.T, callbacks);
                current = nullptr;
            },
            cancelled);
        if (!finished || stopped || cancelled()) return std::nullopt;
        slides.push_back(std::move(slide));
        if (job) (void)job->report(to, slideText);
    }
    if (slides.empty()) return std::nullopt;
    // Here the result of report is heeded, unlike in the slide loop: a false ends the export
    // before the package is compressed.
    if (job && !job->report(0.94, kestrilo::Loc("PPTXパッケージを圧縮中…"))) return std::nullopt;
    std::vector<const kestrilo::PptxSlideBuilder*> refs;
    // These are borrowed pointers; slides keeps ownership and must outlive the build call.
    for (const auto& s : slides) refs.push_back(s.get());
    std::optional<std::vector<uint8_t>> data = kestrilo::PptxPackage::build(refs, media);
    if (!data || cancelled()) return std::nullopt;
    if (job) (void)job->report(1.0, kestrilo::Loc("PPTXの生成が完了しました"));
    return data;
}

}  // namespace sorvane::NativePPTXExporter
