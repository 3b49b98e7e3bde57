/*
 * Builds a PPTX package with one slide per layout. For a slide, buildPPTX collects what the plots
 * need in one block on the main thread, then has the pictures rendered, crops and encodes them,
 * and works out the histogram curves. The slide writer then walks the layout and fetches these
 * parts by item id through callbacks, which put images into a media map shared by all slides.
 * Annotations that need a picture go back to the main thread through annotationPNG. Slides and
 * media are packed together at the end.
 */
#include "export_ui/PPTXExporter.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "export_ui/ExportPlotData.h"
#include "annotations/SelectionExportBounds.h"
#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "page/LayoutSurfaces.h"
#include "export_ui/LayoutExporter.h"
#include "pdf_export/PDFVectorExportSeries.h"
#include "plots/PlotPayloadBuilder.h"
#include "plots/PlotLabels.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
// Qt's empty "emit" keyword would swallow the slide writer's emit().
#pragma push_macro("emit")
#undef emit
#include "pptx_svg/PptxPlotItem.h"
#include "pptx_svg/PptxPlotParts.h"
#pragma pop_macro("emit")
#include "pptx_svg/PptxSlideBuilder.h"
#include "render_records/LayoutSheetGeom.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "vector_common/ExportJobControl.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace sorvane::PPTXExporter {
namespace {

using LayoutExporter::Image;

struct PreparedPlot {
    std::vector<uint8_t> png;
    double x = 0, y = 0, w = 0, h = 0;  // layout pixels from the item's corner
};

// A sample as the histogram curves read it, taken from the session on the GUI thread.
struct HistSample {
    std::vector<kestrilo::FCSChannel> chans;
    int64_t tot = 0, ver = 0;
    kestrilo::FileWs fileWs;
};

// The curves of one histogram plot, written as slide shapes in place of the picture's bars.
struct HistCurves {
    // Left empty by histCurvesOf; buildPPTX fills it later from the samples kept in SlideInputs.
    std::vector<kestrilo::PDFVectorExport::HistSeriesInput> series;
    kestrilo::PlotTransform xTrans;
    kestrilo::ViewRect area;
    double heightScale = 0.85;
    std::string norm;
    int64_t smoothRadius = 0;
};

// What one slide needs from the session and the GPU, made on the GUI thread.
struct SlideInputs {
    std::unordered_map<std::string, PreparedPlot> plots;
    std::unordered_map<std::string, kestrilo::PlotValue::Dict> bodies;
    std::unordered_map<std::string, std::vector<kestrilo::PlotLabels::Label>> labels;
    std::unordered_map<std::string, HistCurves> hists;
    std::unordered_map<std::string, HistSample> samples;  // every sample a histogram's series may name
};

// Copies the sample's data, so the later curve pass need not go back to the session. A sample
// already taken is kept, and one the session has no file for gets no entry.
void addHistSample(SlideInputs& inputs, const kestrilo::SorvaneApp& session, const std::optional<std::string>& fileId) {
    if (!fileId || inputs.samples.count(*fileId)) return;
    const kestrilo::SorvaneApp::FileRef file = session.file(*fileId);
    if (!file) return;
    inputs.samples[*fileId] = HistSample{file->channels, file->tot, file->ver(), session.fileWs(*fileId)};
}

// A histogram item's curves when its sample is loaded and its x channel gives a transform.
std::optional<HistCurves> histCurvesOf(const kestrilo::PlotItem& item, SlideInputs& inputs,
                                       const kestrilo::SorvaneApp& session, const kestrilo::FlowWorkspace& ws) {
    if (item.graphType != std::optional<std::string>("hist") || !item.fileId || !item.xChan || *item.xChan < 0) return std::nullopt;
    addHistSample(inputs, session, item.fileId);
    if (item.series)
        for (const kestrilo::SeriesEntry& entry : *item.series) addHistSample(inputs, session, entry.fileId);
    // Looked up after all the insertions, since adding to an unordered_map may rehash it and
    // invalidate iterators. The upper limit of xChan can be checked only now that the channels are
    // known: with 12 channels, 0 to 11 pass.
    const auto sample = inputs.samples.find(*item.fileId);
    if (sample == inputs.samples.end() || *item.xChan >= int64_t(sample->second.chans.size())) return std::nullopt;
    std::optional<kestrilo::PlotTransform> xTrans = kestrilo::PlotPayloadBuilder::xTransform(*item.xChan, sample->second.chans, ws);
    if (!xTrans) return std::nullopt;
    HistCurves curves;
    curves.xTrans = std::move(*xTrans);
    curves.area = kestrilo::PlotPayloadBuilder::plotMetrics(item.w.value_or(0), item.h.value_or(0), item.freeAspect.value_or(false));
    curves.heightScale = item.histHeightScale.value_or(0.85);
    curves.norm = item.histNorm ? std::string(*item.histNorm) : std::string("group-peak");
    curves.smoothRadius = kestrilo::PlotPayloadBuilder::histSmoothRadius(item);
    return curves;
}

// The picture cut to its ink plus a pad, at least one pixel a side.
std::optional<PreparedPlot> cropToInk(const Image& image, double scale, double w, double h) {
    // A picture with no ink is not dropped: it is kept whole, at the full w by h.
    const std::optional<InkBox> ink = alphaInkBounds(image.bgra, image.width, image.height);
    Image cut = image;
    double x = 0, y = 0, cw = w, ch = h;
    if (ink) {
        // The pad is 2 layout pixels but at least one picture pixel: at scale 3.125 it is 6.25,
        // rounded to 6. It is cut short at the picture's edges.
        const int64_t pad = std::max<int64_t>(int64_t(std::lround(2 * scale)), 1);
        const int64_t left = std::max<int64_t>(ink->minX - pad, 0), top = std::max<int64_t>(ink->minY - pad, 0);
        // maxX and maxY are the last ink pixels, so 1 is added to get an end just past them. At
        // scale 2, ink from 50 to 149 in a picture 400 wide gives left 46, right 154 and a cut 108
        // wide, placed at x 23 with width 54.
        const int64_t right = std::min<int64_t>(ink->maxX + 1 + pad, image.width);
        const int64_t bottom = std::min<int64_t>(ink->maxY + 1 + pad, image.height);
        const int64_t tw = std::max<int64_t>(right - left, 1), th = std::max<int64_t>(bottom - top, 1);
        cut.width = tw, cut.height = th;
        cut.bgra.assign(size_t(tw * th * 4), 0);
        for (int64_t r = 0; r < th && top + r < image.height; ++r)
            std::copy_n(image.bgra.data() + size_t(((top + r) * image.width + left) * 4), size_t(std::min(tw, image.width - left) * 4),
                        cut.bgra.data() + size_t(r * tw * 4));
        x = double(left) / scale, y = double(top) / scale, cw = double(tw) / scale, ch = double(th) / scale;
    }
    std::optional<std::vector<uint8_t>> png = LayoutExporter::pngData(cut);
    if (!png) return std::nullopt;
    return PreparedPlot{std::move(*png), x, y, cw, ch};
}

// One annotation drawn alone into (x, y, w, h) at scale s, on a transparent ground; none once the
// host is gone (hostGone then set).
std::optional<std::vector<uint8_t>> annotationPNG(const ExportHostRef& host, bool& hostGone,
                                                  const kestrilo::Annotation& annotation, double x, double y, double w,
                                                  double h, double s) {
    // Filled inside the main-thread block and read after it, so runOnMainThread must not return
    // before the block has run.
    std::optional<std::vector<uint8_t>> png;
    LayoutExporter::runOnMainThread([&] {
        // Tested in the same block that uses the host, so nothing else on the main thread can take
        // it away between the test and the use.
        if (!host) {
            hostGone = true;
            return;
        }
        LayoutExporter::RenderPass pass;
        // The surface reaches from the layout's origin to the far corner of the box, and the pass
        // origin then selects the box: x 100 and w 50 give a surface 150 wide, of which the last
        // 50 are drawn.
        pass.annots = host->offscreenSurface({annotation}, {}, x + w, y + h, s, nullptr);
        pass.annotsOriginX = x, pass.annotsOriginY = y;
        if (std::optional<Image> image = LayoutExporter::renderPageTiled(
                {pass}, true, LayoutExporter::kDefaultTileSize, w, h, s))
            png = LayoutExporter::pngData(*image);
    });
    return png;
}

}  // namespace

// A layout pixel is 1/96 inch, so 300 dpi gives 300 / 96 = 3.125 picture pixels per layout pixel.
double plotPictureScale(std::optional<double> layoutDpi) { return kestrilo::ExportCatalog::pptxPlotRasterDpi(layoutDpi) / 96.0; }

// Finds the smallest box around the pixels whose alpha is above threshold; all four limits are
// inclusive. None when no pixel qualifies or the buffer is too short for the given size, which is
// checked before any read. Ink at (3, 5) and (7, 6) alone gives minX 3, minY 5, maxX 7 and maxY 6,
// a box of 5 by 2 pixels.
std::optional<InkBox> alphaInkBounds(const std::vector<uint8_t>& bgra, int64_t width, int64_t height, int threshold) {
    if (width < 1 || height < 1 || bgra.size() < size_t(width) * size_t(height) * 4) return std::nullopt;
    std::optional<InkBox> box;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bgra.data() + size_t(y * width * 4);
        for (int64_t x = 0; x < width; ++x) {
            // Alpha is byte 3 of a BGRA pixel. A value equal to the threshold does not count as
            // ink.
            if (row[x * 4 + 3] <= threshold) continue;
            if (!box) box = InkBox{x, y, x, y};
            box->minX = std::min(box->minX, x), box->maxX = std::max(box->maxX, x);
            box->minY = std::min(box->minY, y), box->maxY = std::max(box->maxY, y);
        }
    }
    return box;
}

// The number goes up before use and is shared by all extensions: from 0, a png and then an svg
// become image1.png and image2.svg.
std::string nextMediaName(int64_t& counter, const std::string& extension) {
    return "image" + kestrilo::NumberText::integer(++counter) + "." + extension;
}

// Gives all slides or none: a cancel, a vanished host or a failed package drops what was built so
// far. The host is used inside main-thread blocks, so the function itself can run on the export
// queue. A null job means no progress and no cancelling.
std::optional<std::vector<uint8_t>> buildPPTX(ExportHostRef host, const std::vector<kestrilo::Layout>& layouts,
                                              bool ticksAsText, bool gatesAsShapes, kestrilo::ExportJobControl* job) {
    const auto cancelled = [job] { return job && job->isCancelled(); };
    // media and counter live outside the slide loop, because one package holds the images of all
    // slides and a restarted counter would overwrite earlier entries.
    kestrilo::PptxPackage::Media media;
    int64_t counter = 0;
    std::vector<std::unique_ptr<kestrilo::PptxSlideBuilder>> slides;
    const double n = double(layouts.size());
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (cancelled()) return std::nullopt;
        const kestrilo::Layout& layout = layouts[i];
        // The slides share the first 92 percent evenly, and the rest is left for packing. With 2
        // slides the first runs from 0 to 0.46 and the second from 0.46 to 0.92.
        const double from = double(i) / n * 0.92, to = double(i + 1) / n * 0.92;
        const std::string slideText = kestrilo::LocF("PPTXを生成中（%@ / %@スライド）", {int64_t(i) + 1, int64_t(layouts.size())});
        if (job) (void)job->report(from, slideText);
        const kestrilo::SelectionExportGeometry::Bounds page =
            kestrilo::SelectionExportGeometry::layoutPaperBounds(layout.paper, layout.printScale);
        const double W = page.W(), H = page.H();
        const double paperW = kestrilo::LayoutSheetGeom::rawPaperPx(layout.paper).w;
        // The last value is paper width over page width, with 1 used when the page has no width to
        // divide by.
        auto slide = std::make_unique<kestrilo::PptxSlideBuilder>(W, H, W > 0 ? paperW / W : 1);

        // What the slide's plots read from the session, on the GUI thread; their pictures are made
        // from it below, off that thread but for the drawing itself.
        struct Request {
            std::string id, cacheKey;
            kestrilo::PlotValue::Dict payload;
            double w = 1, h = 1, scale = 1;
        };
        std::vector<Request> requests;
        SlideInputs inputs;
        kestrilo::FlowWorkspace ws;
        bool hostGone = false;
        LayoutExporter::runOnMainThread([&] {
            if (!host) {
                hostGone = true;
                return;
            }
            ws = host->session()->renderWs();
            for (const kestrilo::PlotItem& item : layout.itemsv()) {
                // Leaves just this block; the test after it ends the build.
                if (cancelled()) return;
                if (!item.id) continue;
                if (std::optional<kestrilo::PlotValue::Dict> body = host->plotPayloadBody(item))
                    inputs.bodies[*item.id] = std::move(*body);
                inputs.labels[*item.id] = host->resolvedPlotLabels(item, ws);
                // A histogram's curves become shapes of the slide: its picture is drawn without bars.
                const bool hist = item.graphType == std::optional<std::string>("hist");
                if (std::optional<HistCurves> curves = histCurvesOf(item, inputs, *host->session(), ws))
                    inputs.hists[*item.id] = std::move(*curves);
                std::optional<kestrilo::PlotValue::Dict> payload = host->plotRenderPayload(item, ticksAsText, gatesAsShapes, hist);
                // An item without a payload gets no picture, but its body, labels and curves are
                // already stored and stay available to the slide writer.
                if (!payload) continue;
                requests.push_back({*item.id, ExportPlotData::cacheKey(*item.id, ticksAsText, gatesAsShapes, hist),
                                    std::move(*payload), item.w.value_or(1), item.h.value_or(1),
                                    plotPictureScale(item.layoutDpi)});
            }
        });
        if (hostGone || cancelled()) return std::nullopt;
        std::vector<LayoutExporter::PlotImageRequest> pictures;
        for (const Request& r : requests) {
            if (cancelled()) return std::nullopt;
            kestrilo::PlotGPUData data = ExportPlotData::renderData(r.cacheKey, r.payload);
            // The slide's picture is the plot's ink alone: an opaque plot's white ground would be
            // cropped with it and cover what lies below on the slide.
            data.opaqueBg = false;
            // One picture is made per request and in the same order, because images[k] is later
            // matched with requests[k]; skipping an item in this loop would shift the pairs.
            LayoutExporter::PlotImageRequest picture{r.w, r.h, r.scale, {}, true};
            picture.plots.push_back({std::move(data), 0, 0, r.w, r.h});
            pictures.push_back(std::move(picture));
        }
        // Pictures take the first 68 percent of the slide's span; for the first of 2 slides that
        // is 0 to 0.46 * 0.68 = 0.3128.
        const std::vector<std::optional<Image>> images = LayoutExporter::renderPlotImages(
            std::move(pictures), 3, job, std::pair{from, from + (to - from) * 0.68}, kestrilo::Loc("PPTXのプロット画像を生成中…"));
        if (cancelled()) return std::nullopt;
        // Cropping and encoding, the costly part, for all pictures of the slide at once.
        std::mutex preparedLock;
        kestrilo::concurrentPerform(int64_t(images.size()), [&](int64_t k) {
            // A picture that failed to render is passed over, and its plot later finds no entry in
            // inputs.plots. The other pictures go on.
            if (cancelled() || !images[size_t(k)]) return;
            const Request& r = requests[size_t(k)];
            std::optional<PreparedPlot> prepared = cropToInk(*images[size_t(k)], r.scale, r.w, r.h);
            if (!prepared) return;
            // The crop works on the data of its own index and needs no lock; the map is shared by
            // the workers, so the insertion does.
            std::lock_guard<std::mutex> guard(preparedLock);
            inputs.plots[r.id] = std::move(*prepared);
        });
        if (cancelled()) return std::nullopt;
        // The curves' events are read here, on the export queue, from the stores the session shares.
        const kestrilo::PDFVectorExport::ResolveSample resolve =
            [&](const std::string& id) -> std::optional<kestrilo::PDFVectorExport::ResolvedSample> {
            auto found = inputs.samples.find(id);
            if (found == inputs.samples.end()) return std::nullopt;
            // Points at fileWs inside inputs.samples, which gets no more entries after the
            // main-thread block and lives until the slide is done.
            return kestrilo::PDFVectorExport::ResolvedSample{found->second.chans, found->second.tot, found->second.ver,
                                                             &found->second.fileWs};
        };
        for (const kestrilo::PlotItem& item : layout.itemsv()) {
            if (!item.id || !item.fileId) continue;
            auto curves = inputs.hists.find(*item.id);
            if (curves == inputs.hists.end()) continue;
            if (cancelled()) return std::nullopt;
            const HistSample& sample = inputs.samples.at(*item.fileId);
            curves->second.series = kestrilo::PDFVectorExport::histSeriesInputs(item, *item.fileId, sample.fileWs, ws, resolve);
        }

        // The item callbacks return nothing, so they raise this flag on a cancel, and it is
        // checked once the slide has been written.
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
            // The outset is added on all four sides: a box from 10 to 30 with an outset of 2 is
            // drawn from 8, 24 wide, which at scale 4 is 96 pixels. The minimum of 1 keeps a flat
            // annotation, such as a level line without outset, from getting an empty picture.
            const double m = kestrilo::SelectionExportGeometry::annotOutsetPx(a);
            const double x = box->l - m, y = box->t - m;
            const double w = std::max(box->r - box->l + 2 * m, 1.0), h = std::max(box->b - box->t + 2 * m, 1.0);
            std::optional<std::vector<uint8_t>> png = annotationPNG(host, hostGone, a, x, y, w, h, 4);
            if (!png) return std::nullopt;
            return kestrilo::PPTXExport::Raster{std::move(*png), x, y, w, h};
        };
        // rasterizeAtBounds is given a rectangle but not the annotation, so the one being drawn is
        // kept here and set back to null afterwards.
        const kestrilo::Annotation* current = nullptr;
        callbacks.rasterizeAtBounds = [&](double x, double y, double w, double h) -> std::optional<std::vector<uint8_t>> {
            if (!current) return std::nullopt;
            return annotationPNG(host, hostGone, *current, x, y, w, h, 4);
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
                // Everything prepared above is filed under the item id, so an item without one has
                // nothing to place.
                if (!item.id) return;
                const std::string id = *item.id;
                const auto labels = inputs.labels.find(id);
#pragma push_macro("emit")
#undef emit
                // Both emit calls, this one and the histogram's in the last callback, must stay
                // between the push and the pop: with Qt's empty macro active the function name
                // would vanish from the call.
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
                    [&](const std::vector<uint8_t>& png) { return addMedia(png, "png"); },
                    [&, ix = item.x.value_or(0) - page.L, iy = item.y.value_or(0) - page.T] {
                        auto curves = inputs.hists.find(id);
                        if (curves == inputs.hists.end()) return;
                        const HistCurves& c = curves->second;
                        kestrilo::PptxPlotHist::emit(*slide, c.series, c.xTrans, c.area, c.heightScale, c.norm, ix, iy,
                                                     c.smoothRadius);
                    });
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
        // Any one of these ends the whole build. hostGone is tested again because drawing an
        // annotation may have gone back to the main thread since the first test.
        if (!finished || stopped || hostGone || cancelled()) return std::nullopt;
        slides.push_back(std::move(slide));
        if (job) (void)job->report(to, slideText);
    }
    if (slides.empty()) return std::nullopt;
    // Here a false from report ends the build; the other reports ignore the result and leave
    // stopping to cancelled().
    if (job && !job->report(0.94, kestrilo::Loc("PPTXパッケージを圧縮中…"))) return std::nullopt;
    std::vector<const kestrilo::PptxSlideBuilder*> refs;
    // Plain pointers for the package writer; slides still owns the builders and must outlive the
    // build call.
    for (const auto& s : slides) refs.push_back(s.get());
    std::optional<std::vector<uint8_t>> data = kestrilo::PptxPackage::build(refs, media);
    if (!data || cancelled()) return std::nullopt;
    if (job) (void)job->report(1.0, kestrilo::Loc("PPTXの生成が完了しました"));
    return data;
}

}  // namespace sorvane::PPTXExporter
