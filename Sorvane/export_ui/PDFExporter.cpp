/*
 * Turns layout pages into PDF by giving the package builder a set of callbacks and a snapshot of
 * the session. takeInputs fills the snapshot, and makeHost wraps it in a host whose callbacks
 * share one store of cloud images. For a page, preparePage queues a cloud render per plot with a
 * payload and waits for them; drawContent then draws the page and picks up the finished images by
 * item id, so the two must run in that order for the same page. buildSelectionPDF sends loose
 * objects down the same path as a made-up one-page layout.
 */
#include "export_ui/PDFExporter.h"

#include "export_ui/ExportHost.h"
#include "export_ui/ExportPlotData.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "annotations/SelectionExportBounds.h"
#include "layout_document/LayoutDoc.h"
#include "image/ImageDataUrlBytes.h"
#include "image/RGBADataURL.h"
#include "pdf_export/ExportPlotDataCache.h"
#include "pdf_export/PDFVectorExportSeries.h"
#include "pdf_export/VectorPageRenderer.h"
#include "plots/HostRenderBackend.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotCloudRaster.h"
#include "plots/PlotPayloadBuilder.h"
#include "plots/PlotRasterScale.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "text/AnnotFontResolver.h"
#include "vector_common/ExportJobControl.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace sorvane::PDFExporter {
namespace {

using kestrilo::VectorPageRenderer::Pixels;

// Longest side of a full plot image in pixels; 16384 itself still passes. A plot 2000 wide fits at
// scale 8 (16000) but not at scale 9 (18000), and then gets no cloud.
constexpr int64_t kMaxImageSide = 16384;
// Decoded document images beyond this are left out of the page rather than allocated.
constexpr int kImageAllocationLimitMB = 256;

// Copies a sample once, however many plots or series name it. An id the session has no file for
// gets no entry, which drawContent meets as a failed lookup.
void addSample(Inputs& inputs, const kestrilo::SorvaneApp& session, const std::optional<std::string>& fileId) {
    if (!fileId || inputs.samples.count(*fileId)) return;
    const kestrilo::SorvaneApp::FileRef file = session.file(*fileId);
    if (!file) return;
    inputs.samples[*fileId] = Sample{file->channels, file->name, file->tot, file->ver(), session.fileWs(*fileId)};
}

// Two forms of data URL are tried: raw RGBA first, then an encoded image file, which Qt decodes.
// None for an annotation without a URL, data that neither form accepts, or an empty image.
std::optional<Pixels> decodeImagePixels(const kestrilo::Annotation& annotation) {
    if (!annotation.dataUrl) return std::nullopt;
    const std::string_view url = annotation.dataUrl->str();
    if (std::optional<kestrilo::SorPDFImport::RGBAImage> raw = kestrilo::SorPDFImport::decodeRGBADataURL(url))
        return Pixels{std::move(raw->bytes), raw->width, raw->height};
    const std::optional<kestrilo::ImageDataUrlBytes::Decoded> file = kestrilo::ImageDataUrlBytes::decode(url);
    if (!file) return std::nullopt;
    QByteArray bytes(reinterpret_cast<const char*>(file->bytes.data()), qsizetype(file->bytes.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kImageAllocationLimitMB);
    // A failed or refused read gives a null image, and converting that gives null again, so the
    // check below covers both steps.
    const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    Pixels pixels;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.rgba.resize(size_t(pixels.width) * size_t(pixels.height) * 4);
    // Copied row by row, as a QImage row may end in padding while Pixels is packed: at width 100,
    // row 3 starts at byte 3 * 100 * 4 = 1200.
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), size_t(pixels.width) * 4, pixels.rgba.data() + size_t(y) * size_t(pixels.width) * 4);
    return pixels;
}

// Each page's cloud images, made on the plot render queue for preparePage and read by the
// drawContent that follows it. A render tagged with an older generation (its page given up) is
// dropped when it comes back.
struct PageClouds {
    std::mutex lock;
    std::condition_variable changed;
    int64_t generation = 0;
    // Renders of the current page still to come back; zero ends the wait in preparePage.
    int64_t outstanding = 0;
    std::unordered_map<std::string, CloudImage> byItem;
};

// Atomic because it is shared by all hosts, while each PageClouds has a lock of its own.
std::atomic<int64_t> droppedLateClouds{0};

// Wakes the waiting job now and then, so a cancel is seen while a render is still running.
constexpr std::chrono::milliseconds kCancelPoll{20};

}  // namespace

std::shared_ptr<const Inputs> takeInputs(ExportHost& host, const std::vector<kestrilo::Layout>& layouts) {
    auto inputs = std::make_shared<Inputs>();
    const kestrilo::SorvaneApp& session = *host.session();
    inputs->ws = session.renderWs();
    inputs->renderQueue = &host.exportRenderQueue();
    inputs->labelsFor = host.plotLabelsFromValues();
    inputs->gateMode = host.exportGateMode();
    inputs->forceBlack = inputs->gateMode != kestrilo::GateColorModeCore::colored;
    inputs->renderCloud = cloudRenderer();
    for (const kestrilo::Layout& layout : layouts)
        for (const kestrilo::PlotItem& item : layout.itemsv()) {
            addSample(*inputs, session, item.fileId);
            if (item.series)
                for (const kestrilo::SeriesEntry& entry : *item.series) addSample(*inputs, session, entry.fileId);
            // Plots are looked up by id, so an item without one gets no entry. Its sample is
            // already taken above, so it can still be drawn without a cloud.
            if (!item.id) continue;
            Plot plot;
            // The three flags must match those of the plotRenderPayload call below, so that key
            // and payload describe the same variant of the plot.
            plot.cacheKey = ExportPlotData::cacheKey(*item.id, false, false, false);
            // An item with no graph type also differs from "hist" and asks for a payload. A
            // histogram keeps an entry without one, which preparePage passes over.
            if (item.graphType != std::optional<std::string>("hist"))
                plot.payload = host.plotRenderPayload(item, false, false, false);
            inputs->plots[*item.id] = std::move(plot);
        }
    return inputs;
}

// Draws the whole plot image, then cuts out the data area. None for a missing payload, a size or
// scale that is zero, negative, NaN or infinite, an image over the side limit, or a failed raster.
std::optional<CloudImage> renderCloud(const kestrilo::PlotItem& item, const Plot& plot, double scale) {
    if (!plot.payload || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    const double w = item.w.value_or(0), h = item.h.value_or(0);
    if (!(w > 0) || !(h > 0) || !std::isfinite(w * scale) || !std::isfinite(h * scale)) return std::nullopt;
    const double roundedW = std::round(w * scale), roundedH = std::round(h * scale);
    // Compared as doubles before the casts, since converting a double beyond the range of int is
    // undefined. The lower limit of 1 keeps a side of 0.2, which rounds to 0, from giving an empty
    // image.
    if (roundedW > double(kMaxImageSide) || roundedH > double(kMaxImageSide)) return std::nullopt;
    const int width = std::max(int(roundedW), 1), height = std::max(int(roundedH), 1);

    const kestrilo::ViewRect area = kestrilo::PlotPayloadBuilder::plotMetrics(w, h, item.freeAspect.value_or(false));
    // The data area is rounded outwards, so pixels it covers in part are kept. At scale 2, an area
    // from 40.3 to 240.4 becomes 80.6 to 480.8, hence columns 80 up to but not including 481, 401
    // in all. The clamp keeps the cut inside the image.
    const int x0 = std::clamp(int(std::floor(area.x * scale)), 0, width);
    const int y0 = std::clamp(int(std::floor(area.y * scale)), 0, height);
    const int x1 = std::clamp(int(std::ceil((area.x + area.w) * scale)), 0, width);
    const int y1 = std::clamp(int(std::ceil((area.y + area.h) * scale)), 0, height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;

    // A plot exported before at this size gives its image again: a million events' cloud data may
    // not fit the cache beside the page's others, its image does.
    kestrilo::ExportPlotDataCache& cache = kestrilo::ExportPlotDataCache::shared();
    const std::optional<std::string> signature = ExportPlotData::signature(*plot.payload);
    // Size and cut are part of the key, so the same plot at another scale is a separate entry. The
    // payload's signature goes along on lookup and store; without one the cache is bypassed.
    const std::string imageKey = plot.cacheKey + "|cloud " + std::to_string(width) + "x" + std::to_string(height) + " " +
                                 std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
                                 std::to_string(y1);
    if (signature)
        if (std::optional<kestrilo::ExportPlotDataCache::Image> kept = cache.image(imageKey, *signature))
            return CloudImage{std::move(kept->rgba), kept->width, kept->height};

    // Only the cloud becomes pixels: frame, ticks, labels and gates are drawn as vectors. A dot
    // plot's dots are placed straight from its events, without a vertex for each.
    std::optional<std::vector<uint8_t>> rgba;
    kestrilo::HostRenderBackend host;
    // Built first because eventDots needs it. When that gives no dots, this frame is dropped and
    // the full cloud data is used instead.
    kestrilo::PlotGPUData frame = kestrilo::PlotCloudBuilder::buildFramePayload(*plot.payload, &host, nullptr, 0, 0.5f);
    // Both branches set this: the copy loop writes alpha 255, which is right only for pixels
    // already laid over an opaque ground.
    frame.opaqueBg = true;
    frame.subPixelDotShares = true;
    if (const std::optional<kestrilo::PlotCloudRaster::EventDots> dots =
            kestrilo::PlotCloudBuilder::eventDots(*plot.payload, frame, kestrilo::NativeFcsStore::shared())) {
        rgba = kestrilo::PlotCloudRaster::rasterize(frame, *dots, width, height);
    } else {
        kestrilo::PlotGPUData data = ExportPlotData::cloudData(plot.cacheKey, *plot.payload);
        data.opaqueBg = true;
        data.subPixelDotShares = true;
        rgba = kestrilo::PlotCloudRaster::rasterize(data, width, height);
    }
    // The loop below indexes by width and height, so a buffer of another size is refused before it
    // is read.
    if (!rgba || rgba->size() != size_t(width) * size_t(height) * 4) return std::nullopt;

    CloudImage image;
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    uint8_t* out = image.rgba.data();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = rgba->data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
            *out++ = 255;  // rendered over opaque white
        }
    if (signature) cache.storeImage(imageKey, *signature, {image.rgba, image.width, image.height});
    return image;
}

CloudRenderer& cloudRenderer() {
    static CloudRenderer renderer = &renderCloud;
    return renderer;
}

// Counts renders that finished too late; one that found its page given up before it started is not
// counted.
int64_t lateCloudsDropped() { return droppedLateClouds.load(); }

// The callbacks hold the inputs, the cloud store and the job through shared pointers, so a queued
// render can outlive the host. With a null job nothing is cancelled and no progress is sent.
kestrilo::PDFPackageBuilder::Host makeHost(std::shared_ptr<const Inputs> inputs, bool forPrint, std::optional<double> imageDpi,
                                           std::shared_ptr<kestrilo::ExportJobControl> job) {
    auto clouds = std::make_shared<PageClouds>();
    const auto cancelled = [job] { return job && job->isCancelled(); };
    kestrilo::PDFPackageBuilder::Host host;
    host.isCancelled = cancelled;
    host.reportProgress = [job](double fraction, const std::string& text) {
        if (job) (void)job->report(fraction, text);
    };
    host.preparePage = [inputs, clouds, forPrint, imageDpi, job, cancelled](
                           const kestrilo::Layout& layout, int64_t, const kestrilo::PDFPageGeometry& geometry,
                           kestrilo::PDFPackageBuilder::ProgressRange range) {
        std::vector<const kestrilo::PlotItem*> withPayload;
        for (const kestrilo::PlotItem& item : layout.itemsv()) {
            if (!item.id) continue;
            auto plot = inputs->plots.find(*item.id);
            if (plot != inputs->plots.end() && plot->second.payload) withPayload.push_back(&item);
        }
        int64_t generation = 0;
        {
            // Reset under one lock and before anything is queued, so a fast render cannot count
            // down a number that is not set yet.
            std::lock_guard<std::mutex> guard(clouds->lock);
            generation = ++clouds->generation;
            clouds->byItem.clear();
            clouds->outstanding = int64_t(withPayload.size());
        }
        for (const kestrilo::PlotItem* entry : withPayload) {
            const double scale =
                kestrilo::PlotRasterScale::scale(imageDpi, forPrint, geometry.contentScale(), entry->layoutDpi);
            // Copies: the page's layout is gone when a render outlives a cancelled job.
            inputs->renderQueue->async([inputs, clouds, generation, scale, item = *entry, cancelled] {
                const auto current = [&] { return clouds->generation == generation; };
                {
                    std::lock_guard<std::mutex> guard(clouds->lock);
                    // Leaves outstanding alone, as it no longer counts this render.
                    if (!current()) return;  // the page was given up before this render began
                }
                std::optional<CloudImage> image;
                // Drawn without the lock, so a long render does not hold up the others or the
                // waiting job. The at() finds its entry, because the item was picked through the
                // same const map.
                if (!cancelled() && inputs->renderCloud) image = inputs->renderCloud(item, inputs->plots.at(*item.id), scale);
                std::lock_guard<std::mutex> guard(clouds->lock);
                if (!current()) {
                    ++droppedLateClouds;
                    return;
                }
                if (image) clouds->byItem[*item.id] = std::move(*image);
                // Counted down for a failed or skipped render too; otherwise the page would wait
                // for it forever.
                --clouds->outstanding;
                clouds->changed.notify_all();
            });
        }
        const std::string message = kestrilo::Loc("PDFのプロット画像を生成中…");
        std::unique_lock<std::mutex> lock(clouds->lock);
        int64_t reported = 0;
        // A page without payloads never enters the loop, so the division by withPayload.size()
        // below is never by zero.
        while (clouds->outstanding > 0) {
            // Frees the lock while it sleeps. A render, the timeout or a spurious wake-up may end
            // the wait, so the state is read afresh each time.
            clouds->changed.wait_for(lock, kCancelPoll);
            if (cancelled()) {
                ++clouds->generation;  // whatever is still rendering comes back to nothing
                clouds->byItem.clear();
                return;
            }
            const int64_t done = int64_t(withPayload.size()) - clouds->outstanding;
            // Reports when the number of finished plots changes, not at each poll. With a range of
            // 0.2 to 0.5 and 1 of 3 plots done, the fraction is 0.2 + 0.3 / 3 = 0.3.
            if (job && done != reported) {
                reported = done;
                // The lock is let go around the report, so renders can hand in their images
                // meanwhile.
                lock.unlock();
                (void)job->report(range.lower + (range.upper - range.lower) * double(done) / double(withPayload.size()),
                                  message);
                lock.lock();
            }
        }
    };
    host.drawContent = [inputs, clouds, cancelled](kestrilo::VectorDrawSink& sink, const kestrilo::Layout& layout,
                                                   const kestrilo::PDFPageGeometry& geometry) {
        const double pageH = geometry.bounds.H();
        const double offX = geometry.bounds.L, offY = geometry.bounds.T;
        const kestrilo::PDFVectorExport::ResolveSample resolve =
            [&](const std::string& fileId) -> std::optional<kestrilo::PDFVectorExport::ResolvedSample> {
            auto found = inputs->samples.find(fileId);
            if (found == inputs->samples.end()) return std::nullopt;
            // Points at fileWs inside the snapshot instead of copying it; the callback keeps the
            // const inputs alive, so the pointer stays good throughout the draw.
            return kestrilo::PDFVectorExport::ResolvedSample{found->second.chans, found->second.tot, found->second.ver,
                                                             &found->second.fileWs};
        };
        const kestrilo::VectorPageRenderer::RasterizeCloud cloudOf =
            [&](const kestrilo::PlotItem& item, const kestrilo::VectorPageRenderer::Area&) -> std::optional<Pixels> {
            if (!item.id) return std::nullopt;
            // The pixels are copied out under the lock. None means the plot had no payload or its
            // render gave no image.
            std::lock_guard<std::mutex> guard(clouds->lock);
            auto found = clouds->byItem.find(*item.id);
            if (found == clouds->byItem.end()) return std::nullopt;
            return Pixels{found->second.rgba, found->second.width, found->second.height};
        };
        int64_t leftOut = 0;
        kestrilo::VectorPageRenderer::drawLayoutContent(
            sink, pageH, layout, geometry.bounds,
            [&](const kestrilo::PlotItem& item) {
                if (!item.fileId) return;
                auto sample = inputs->samples.find(*item.fileId);
                if (sample == inputs->samples.end()) return;  // an unloaded sample leaves its plot off the page
                const Sample& s = sample->second;
                const std::vector<kestrilo::PlotLabels::Label> labels =
                    inputs->labelsFor ? inputs->labelsFor(item, inputs->ws, s.fileWs, s.chans, s.name, s.ver, s.tot,
                                                          inputs->gateMode)
                                      : std::vector<kestrilo::PlotLabels::Label>{};
                const std::vector<kestrilo::PDFVectorExport::HistSeriesInput> series =
                    kestrilo::PDFVectorExport::histSeriesInputs(item, *item.fileId, s.fileWs, inputs->ws, resolve);
                kestrilo::VectorPageRenderer::drawPlotItem(sink, pageH, item, offX, offY, inputs->ws, s.fileWs, s.chans,
                                                           labels, inputs->forceBlack, series, cloudOf, {});
            },
            [&](const kestrilo::Annotation& annotation) {
                leftOut += int64_t(kestrilo::VectorPageRenderer::drawAnnotation(sink, kestrilo::AnnotFontResolver::shared(),
                                                                                pageH, annotation, offX, offY,
                                                                                decodeImagePixels)
                                       .size());
            },
            cancelled);
        if (leftOut > 0)
            kestrilo::Log::write("[export] " + kestrilo::NumberText::integer(leftOut) +
                                 " part(s) of annotations could not be drawn as vectors and are left off the page");
    };
    return host;
}

// The objects' bounds become the page; the objects need not belong to a layout.
std::optional<std::vector<uint8_t>> buildSelectionPDF(ExportHost& host, const std::vector<kestrilo::PlotItem>& items,
                                                      const std::vector<kestrilo::Annotation>& annots,
                                                      const std::map<std::string, double>& groupOpacity) {
    const std::optional<kestrilo::SelectionExportGeometry::Bounds> bounds =
        kestrilo::SelectionExportGeometry::contentBounds(items, annots);
    if (!bounds) return std::nullopt;
    kestrilo::Layout page;
    page.id = "clipboard";
    page.paper = kestrilo::NumberText::integer(int64_t(bounds->W())) + "x" + kestrilo::NumberText::integer(int64_t(bounds->H()));
    page.printScale = 100;
    std::vector<kestrilo::Annotation> shifted;
    // Taken by value, like the items below, so the caller's objects stay put. With bounds starting
    // at 120, an object at 150 lands at 30.
    for (kestrilo::Annotation a : annots) {
        kestrilo::LayoutDoc::shift(a, -bounds->L, -bounds->T);
        shifted.push_back(std::move(a));
    }
    std::vector<kestrilo::PlotItem> moved;
    for (kestrilo::PlotItem item : items) {
        item.x = item.x.value_or(0) - bounds->L;
        item.y = item.y.value_or(0) - bounds->T;
        moved.push_back(std::move(item));
    }
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(shifted));
    page.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(moved));
    if (!groupOpacity.empty()) page.groupOpacity = groupOpacity;
    const std::vector<kestrilo::Layout> pages{page};
    try {
        // No job is passed, so this build cannot be cancelled. It runs within this call and
        // preparePage waits here, so the render queue must be able to finish the clouds without
        // the calling thread.
        return kestrilo::PDFPackageBuilder::build(pages, makeHost(takeInputs(host, pages), false, 300.0, nullptr));
    } catch (const std::exception& e) {
        // A failed build comes back as none, the same result as for an empty selection; the log
        // line tells them apart.
        kestrilo::Log::write(std::string("[export] clipboard PDF: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace sorvane::PDFExporter
