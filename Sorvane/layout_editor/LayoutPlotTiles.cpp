// The plot tiles of a page: which plots near the viewport have one, the pool of detached tiles,
// their stacking among the annotation surfaces, their gloss; and their rendering: payloads made on
// the main thread, the frame then the cloud (with its dots drawn into an image of the tile's size)
// built on a queue of at most four, results stored only while their request is still the plot's
// pending one.
#include "layout_editor/LayoutView.h"

#include "foundation/Dispatch.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "layout_document/LayoutDoc.h"
#include "page/LayoutCanvas.h"
#include "controls/LayoutRulerView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotCloudRaster.h"
#include "plots/PlotLabelList.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>

#include <QOpenGLFunctions_4_3_Core>

namespace sorvane {

namespace {

int64_t stackingKey(double z) {
    if (!std::isfinite(z)) return 0;
    const double t = std::trunc(z);
    if (t >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (t <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(t);
}

}  // namespace

// A plot's frame is cheap and is shown before its cloud: frames go ahead of the clouds already out, so
// a page of plots shows every frame in one paint rather than one landing between clouds.
kestrilo::DispatchQueue& LayoutView::plotFrameQueue() {
    static const std::shared_ptr<kestrilo::DispatchQueue> queue = kestrilo::DispatchQueue::makeLimited(
        "com.sorvane.layout-plot-frame", kestrilo::QualityOfService::userInteractive,
        std::min<int64_t>(std::max<int64_t>(kestrilo::activeProcessorCount(), 1), 4));
    return *queue;
}

kestrilo::DispatchQueue& LayoutView::plotRenderQueue() {
    static const std::shared_ptr<kestrilo::DispatchQueue> queue = kestrilo::DispatchQueue::makeLimited(
        "com.sorvane.layout-plot-render", kestrilo::QualityOfService::userInitiated,
        std::min<int64_t>(std::max<int64_t>(kestrilo::activeProcessorCount(), 1), 4));
    return *queue;
}

bool LayoutView::renderSerialIsCurrent(const std::string& id, int64_t serial) const {
    return tileRenders_.serials()->isCurrent(id, serial);
}

QRectF LayoutView::plotViewportRect() const {
    const QRectF clip = scroll->clipBounds();
    QRectF r = clip.width() > 1 && clip.height() > 1 ? clip.translated(-kCm, -kCm)
                                                      : QRectF(0, 0, std::min(paperW, 1200.0), std::min(paperH, 900.0));
    const double grow = plotOverscanScreenPixels / std::max(scroll->magnification(), 0.05);
    return r.adjusted(-grow, -grow, grow, grow);
}

void LayoutView::syncPlotViews(bool force) {
    ++counters.plotSyncs;
    kestrilo::LayoutDoc& d = doc();
    const QRectF viewport = plotViewportRect();
    const std::vector<std::string> visible =
        plotViewportIndex.query({viewport.x(), viewport.y(), viewport.width(), viewport.height()}).ids;
    const std::unordered_set<std::string> visibleSet(visible.begin(), visible.end());
    bool changed = false;
    std::vector<std::string> live;
    for (const auto& [id, tile] : plotTiles_.live()) live.push_back(id);
    for (const std::string& id : live)
        if (!visibleSet.count(id)) {
            recyclePlotTile(id);
            changed = true;
        }
    for (const std::string& id : visible) {
        const std::optional<PlotItem> item = d.itemForId(id);
        if (!item) continue;
        const bool isNew = !plotTiles_.live().count(id);
        PlotTile* tile = isNew ? acquirePlotTile(id) : plotTiles_.tile(id);
        if (!tile) continue;
        const QRectF frame(item->x.value_or(0), item->y.value_or(0), item->w.value_or(200), item->h.value_or(200));
        if (frame.size() != tile->frame.size()) tile->textureDirty = true;
        tile->frame = frame;
        // Painted by the double z the exports use; the integer key stays for probes.
        tile->paintZ = std::isfinite(item->z.value_or(1.0)) ? item->z.value_or(1.0) : 0.0;
        tile->tileZ = stackingKey(item->z.value_or(1.0));
        tile->tileOrder = int64_t(d.itemIndex(id).value_or(0));
        PlotTiles::applyGloss(*tile, item->gloss);
        const bool outdated = tileRenders_.outdated(id);
        const bool pending = tileRenders_.isPending(id);
        const bool hasData = kestrilo::PlotDataStore::shared().contains(id);
        if (!hasData && (force || outdated || !pending)) {
            requestPlotRender(*item);
            if (isNew) changed = true;
        } else if (hasData && (force || outdated)) {
            requestPlotRender(*item);
        } else if (isNew) {
            markTileForDisplay(*tile);
            changed = true;
        }
    }
    if (changed || force) orderPlotTiles();
    kestrilo::PlotDataStore::IdSet pinned;
    for (const auto& [id, tile] : plotTiles_.live()) pinned.insert(id);
    kestrilo::PlotDataStore::shared().setPinned(std::move(pinned), pinToken);
    canvas_->update();
}

void LayoutView::schedulePlotViewportSync() {
    if (plotViewportSyncScheduled) return;
    plotViewportSyncScheduled = true;
    QPointer<LayoutView> weak(this);
    kestrilo::DispatchQueue::main().async([weak] {
        if (!weak) return;
        weak->plotViewportSyncScheduled = false;
        weak->syncPlotViews(false);
    });
}

PlotTile* LayoutView::acquirePlotTile(const std::string& plotId) {
    if (!GpuDevice::shared()) return nullptr;
    PlotTile& tile = plotTiles_.acquire(plotId);
    markTileForDisplay(tile);
    return &tile;
}

void LayoutView::releaseTileTexture(PlotTile& tile) { canvas_->releaseTileTexture(tile); }

const TileEventsImage* LayoutView::tileEventsImage(const std::string& plotId) const {
    return plotTiles_.eventsImage(plotId);
}

AnnotSurface* LayoutView::stackSurface(int index) {
    if (index < 0) return &annotSurface;
    return size_t(index) < extraAnnotSurfaces.size() ? &extraAnnotSurfaces[size_t(index)] : nullptr;
}

void LayoutView::recyclePlotTile(const std::string& plotId) { plotTiles_.recycle(plotId); }

void LayoutView::markTileForDisplay(PlotTile& tile) {
    tile.renderedPlotId.reset();
    tile.textureDirty = true;
    // The frame this asks for draws any held clouds as well.
    tileRepaintHeld = false;
    ++tileRepaintHoldSerial;
    canvas_->update();
}

void LayoutView::showTileArrival(PlotTile& tile) {
    // Every frame costs the same whatever changed in it (on a software rasteriser tens of
    // milliseconds, its threads beside the renders still running): clouds landing close together
    // share one. The last outstanding cloud draws at once; none waits longer than the hold. A plot's
    // frame is not held: it shows at once, before its data.
    if (tileRenders_.idle() || !(tileArrivalHoldSeconds > 0)) {
        markTileForDisplay(tile);
        return;
    }
    tile.renderedPlotId.reset();
    tile.textureDirty = true;
    ++counters.tileRepaintsHeld;
    if (tileRepaintHeld) return;
    tileRepaintHeld = true;
    const int64_t hold = ++tileRepaintHoldSerial;
    QPointer<LayoutView> weak(this);
    kestrilo::DispatchQueue::main().asyncAfter(tileArrivalHoldSeconds, [weak, hold] {
        if (!weak || weak->tileRepaintHoldSerial != hold) return;
        weak->tileRepaintHeld = false;
        weak->canvas_->update();
    });
}

void LayoutView::orderPlotTiles() {
    if (std::optional<std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>> bands = annotationBandsForZOrder()) {
        interleavePlotTiles(*bands);
        return;
    }
    kestrilo::LayoutDoc& d = doc();
    double maxZ = 0;
    if (maxAnnotZCache && maxAnnotZCache->revision == d.annotationRevision()) {
        maxZ = maxAnnotZCache->value;
    } else {
        maxZ = d.maxAnnotationZ();
        maxAnnotZCache = MaxZ{d.annotationRevision(), maxZ};
    }
    plotTiles_.stackAround(maxZ);
    canvas_->update();
}

void LayoutView::interleavePlotTiles(const std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>& bands) {
    const kestrilo::Layout& layout = doc().activeRef();
    std::vector<std::string> itemOrder;
    for (const kestrilo::LayoutZOrder::Ref& ref : kestrilo::LayoutZOrder::compute(layout.itemsv(), layout.annotsv()))
        if (ref.kind == kestrilo::LayoutZOrder::Ref::Kind::item) itemOrder.push_back(ref.id);
    while (extraAnnotSurfaces.size() < bands.size()) extraAnnotSurfaces.emplace_back();
    plotTiles_.interleave(itemOrder, bands);
    annotSurface.hidden = true;
    canvas_->update();
}

// --- Rendering -------------------------------------------------------------------------------------------

std::optional<kestrilo::PlotValue::Dict> LayoutView::tilePayload(const PlotItem& item, bool withSeries) {
    if (!item.fileId) return std::nullopt;
    const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId);
    if (!file) return std::nullopt;
    const kestrilo::FlowWorkspace ws = session_->renderWs();
    std::optional<kestrilo::PlotValue::Dict> payload = plotPayloadBody(item);
    if (!payload) return std::nullopt;
    if (withSeries)
        if (std::optional<kestrilo::PlotValue::List> series = seriesPayloads(item, ws)) (*payload)["series"] = std::move(*series);
    return payload;
}

void LayoutView::requestPlotRender(const PlotItem& item) {
    if (!item.id || !plotTiles_.live().count(*item.id)) return;
    const std::string id = *item.id;
    PlotTile* tile = plotTiles_.tile(id);
    std::optional<kestrilo::PlotValue::Dict> payload;
    if (item.fileId && session_->file(*item.fileId)) payload = tilePayload(item, true);
    if (!payload) {
        tileRenders_.startNothing(id);
        kestrilo::PlotDataStore::shared().evict(id);
        markTileForDisplay(*tile);
        return;
    }
    PlotTiles::applyGloss(*tile, item.gloss);
    const int64_t serial = tileRenders_.start(id);
    ++counters.renderRequests;
    QPointer<LayoutView> weak(this);
    std::shared_ptr<const TileRenders::Serials> serials = tileRenders_.serials();
    const QSize pixels = canvas_->tileTextureSize(QSizeF(item.w.value_or(200), item.h.value_or(200)));
    plotFrameQueue().async([payload = std::move(*payload), pixels, weak, id, serial, serials] {
        // A request overtaken before it started costs nothing: only the running ones and the newest run.
        if (!serials->isCurrent(id, serial)) {
            kestrilo::DispatchQueue::main().async([weak] {
                if (weak) ++weak->counters.renderRunsSkipped;
            });
            return;
        }
        kestrilo::DispatchQueue::main().async([weak] {
            if (weak) ++weak->counters.renderRunsStarted;
        });
        renderFunction()(payload, pixels, weak, id, serial);
    });
}

LayoutView::RenderFunction& LayoutView::renderFunction() {
    static RenderFunction function = &LayoutView::runPlotRender;
    return function;
}

namespace {

// The CPU copies of buffers this worker made and has not handed on; no textures (dots only).
std::span<const uint8_t> stagedBytes(const kestrilo::GPUBuffer& buffer) {
    GpuBufferObject* object = GLRenderBackend::buffer(buffer);
    return object ? object->bytesBeforeUpload() : std::span<const uint8_t>();
}

std::span<const uint8_t> noPixels(const kestrilo::GPUTexture&) { return {}; }

// The dots and polygons drawn here, as the GPU would draw them into the tile's texture: on a
// software rasteriser a million dots cost the GUI thread seconds, on this worker milliseconds. The
// buffers' CPU copies are read through sources while they are still this worker's. A plain dot
// plot's dots are placed from its events in parts on the pool, the same pixels as its vertices give.
std::shared_ptr<const TileEventsImage> drawEventsImage(
    const kestrilo::PlotGPUData& cloud, const kestrilo::PlotCloudRaster::EventDots* dots, QSize pixels,
    const kestrilo::PlotCloudRaster::Sources& sources) {
    const std::shared_ptr<const void> drawnFrom = TileEventsImage::sourceOf(cloud);
    if (cloud.densityTexture || !drawnFrom || cloud.pointCount < 1 || pixels.isEmpty()) return nullptr;
    const int w = pixels.width(), h = pixels.height();
    kestrilo::PlotGPUData onPage = cloud;
    onPage.subPixelDotShares = true;
    std::optional<std::vector<uint8_t>> rows = dots ? kestrilo::PlotCloudRaster::rasterize(onPage, *dots, w, h, sources)
                                                    : kestrilo::PlotCloudRaster::rasterize(onPage, w, h, sources);
    if (!rows || rows->size() != size_t(w) * size_t(h) * 4) return nullptr;
    auto image = std::make_shared<TileEventsImage>();
    image->rgba.resize(rows->size());
    const size_t stride = size_t(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(image->rgba.data() + size_t(h - 1 - y) * stride, rows->data() + size_t(y) * stride, stride);
    image->width = w, image->height = h;
    image->drawnFrom = drawnFrom;
    image->tileSize = cloud.tileSize;
    image->plotArea = cloud.plotArea;
    return image;
}

std::span<const uint8_t> noBytes(const kestrilo::GPUBuffer&) { return {}; }

}  // namespace

LayoutView::TileCloud LayoutView::buildTileCloud(const kestrilo::PlotValue::Dict& payload,
                                                             const kestrilo::PlotGPUData& frame, QSize tilePixels) {
    GLRenderBackend& backend = GLRenderBackend::shared();
    kestrilo::RenderBackend* gpu = backend.device() ? &backend : nullptr;
    // A tile draws a plain dot plot's dots from its events: a million vertices would be 32 MB
    // written (and faulted in) for nothing.
    kestrilo::PlotCloudBuilder::CloudPayload built = kestrilo::PlotCloudBuilder::buildCloudPayload(
        payload, frame, gpu, kestrilo::NativeFcsStore::shared(), kestrilo::PlotCloudBuilder::PlainDots::asEvents);
    TileCloud cloud{std::move(built.data), nullptr};
    const kestrilo::PlotCloudRaster::Sources staged{&stagedBytes, &noPixels};
    cloud.events = drawEventsImage(cloud.data, built.dots ? &*built.dots : nullptr, tilePixels, staged);
    return cloud;
}

void LayoutView::runPlotRender(const kestrilo::PlotValue::Dict& payload, QSize tilePixels,
                                     QPointer<LayoutView> view, const std::string& id, int64_t serial) {
    kestrilo::PlotGPUData frame = makePlotGPUData(payload, 0.5f);
    kestrilo::DispatchQueue::main().async([view, id, serial, frame] { deliverPlotFrame(view, id, serial, frame); });
    plotRenderQueue().async([payload, tilePixels, view, id, serial, frame = std::move(frame)] {
        TileCloud cloud = buildTileCloud(payload, frame, tilePixels);
        kestrilo::DispatchQueue::main().async([view, id, serial, cloud = std::move(cloud)]() mutable {
            deliverPlotCloud(view, id, serial, std::move(cloud.data), std::move(cloud.events));
        });
    });
}

void LayoutView::requestTileEventsImage(const std::string& id, const kestrilo::PlotGPUData& data, QSize pixels) {
    if (!data.eventDots || pixels.isEmpty()) return;
    if (!plotTiles_.askEventsImage(id, data.eventDots, pixels)) return;
    const EventsImageRequest request{data.eventDots, pixels.width(), pixels.height()};
    // Only what the dots are placed by: the worker touches no GPU object.
    kestrilo::PlotGPUData cloud;
    cloud.kind = data.kind;
    cloud.plotArea = data.plotArea;
    cloud.tileSize = data.tileSize;
    cloud.opaqueBg = data.opaqueBg;
    cloud.pointCount = data.pointCount;
    cloud.pointSizeCSS = data.pointSizeCSS;
    cloud.eventDots = data.eventDots;
    QPointer<LayoutView> weak(this);
    plotRenderQueue().async([weak, id, request, cloud = std::move(cloud), pixels] {
        const kestrilo::PlotCloudRaster::Sources none{&noBytes, &noPixels};
        std::shared_ptr<const TileEventsImage> image = drawEventsImage(cloud, cloud.eventDots.get(), pixels, none);
        kestrilo::DispatchQueue::main().async([weak, id, request, image = std::move(image)]() mutable {
            deliverTileEventsImage(weak, id, request, std::move(image));
        });
    });
}

void LayoutView::deliverTileEventsImage(QPointer<LayoutView> view, const std::string& id,
                                              const EventsImageRequest& request,
                                              std::shared_ptr<const TileEventsImage> image) {
    if (!view) return;
    view->plotTiles_.eventsImageAnswered(id, request);
    // Only for the cloud still stored: a newer one brings its own.
    const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(id);
    if (!image || !data || !image->fits(*data, image->width, image->height)) {
        ++view->counters.resultsDropped;
        return;
    }
    view->plotTiles_.keepEventsImage(id, std::move(image));
    ++view->counters.eventsImagesRedrawn;
    if (auto tile = view->plotTiles_.tile(id)) view->markTileForDisplay(*tile);
}

namespace {

// A result counts only while its request is still the plot's pending one and the view exists.
bool stillPending(const QPointer<LayoutView>& view, const std::string& id, int64_t serial) {
    if (!view) return false;
    if (view->tileRenders().isPending(id, serial)) return true;
    ++view->counters.resultsDropped;
    return false;
}

}  // namespace

void LayoutView::deliverPlotFrame(QPointer<LayoutView> view, const std::string& id, int64_t serial,
                                        kestrilo::PlotGPUData data) {
    if (!stillPending(view, id, serial)) return;
    kestrilo::PlotDataStore::shared().store(id, std::move(data));
    ++view->counters.framesStored;
    if (auto tile = view->plotTiles_.tile(id)) view->markTileForDisplay(*tile);
}

void LayoutView::deliverPlotCloud(QPointer<LayoutView> view, const std::string& id, int64_t serial,
                                        kestrilo::PlotGPUData data, std::shared_ptr<const TileEventsImage> events) {
    if (!stillPending(view, id, serial)) return;
    kestrilo::PlotDataStore::shared().store(id, std::move(data));
    // Images of clouds the store has let go are dropped with them.
    view->plotTiles_.dropEventsImagesUnless([](const std::string& plot) { return kestrilo::PlotDataStore::shared().contains(plot); });
    view->plotTiles_.keepEventsImage(id, std::move(events));
    view->plotTiles_.forgetEventsImageRequest(id);
    ++view->counters.cloudsStored;
    view->tileRenders_.finish(id);
    if (auto tile = view->plotTiles_.tile(id)) view->showTileArrival(*tile);
}

void LayoutView::invalidatePlots(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        tileRenders_.forget(id);
        if (!plotTiles_.live().count(id)) continue;
        if (std::optional<PlotItem> item = doc().itemForId(id)) requestPlotRender(*item);
    }
    rebuildDisplayList(false);
}

void LayoutView::refreshGroupPlots(const std::string& groupId, bool rescaleOnly) {
    kestrilo::LayoutDoc& d = doc();
    const auto items = d.activeRef().itemsv();
    for (const PlotItem& item : items) {
        if (item.groupId != groupId || !item.id) continue;
        const std::string id = *item.id;
        if (std::optional<size_t> index = d.itemIndex(id)) plotViewportIndex.update(item, int64_t(*index));
        PlotTile* tile = plotTiles_.tile(id);
        if (tile)
            tile->frame = QRectF(item.x.value_or(0), item.y.value_or(0), item.w.value_or(0), item.h.value_or(0));
        if (rescaleOnly) {
            rescalePlotData(item);
            continue;
        }
        tileRenders_.forget(id);
        if (tile) requestPlotRender(item);
    }
    schedulePlotViewportSync();
    rebuildDisplayList(false);
}

namespace {

// The bytes of a GPU buffer, read back on the GUI thread (its CPU copy is gone once uploaded).
std::optional<std::vector<uint8_t>> readBufferBytes(GpuBufferObject& object) {
    std::shared_ptr<GpuDevice> device = GpuDevice::shared();
    if (!device || object.byteLength() < 1) return std::nullopt;
    DeviceContextScope scope(*device);
    if (!scope.ok()) return std::nullopt;
    GL& gl = scope.gl();
    const uint32_t name = object.glName(gl);
    if (name == 0) return std::nullopt;
    std::vector<uint8_t> bytes(size_t(object.byteLength()));
    gl.glBindBuffer(GL_ARRAY_BUFFER, name);
    gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR) return std::nullopt;
    return bytes;
}

// Positions of n vertices of `stride` bytes, mapped from one plot area into another; the rest kept.
std::optional<kestrilo::GPUBuffer> remapped(const kestrilo::GPUBuffer& buffer, int64_t count, size_t stride,
                                            const kestrilo::PlotAreaGPU& from, const kestrilo::PlotAreaGPU& to) {
    GpuBufferObject* object = GLRenderBackend::buffer(buffer);
    if (!object || count < 1 || !(from.w > 0 && from.h > 0)) return std::nullopt;
    const std::optional<std::vector<uint8_t>> bytes = readBufferBytes(*object);
    if (!bytes || bytes->size() < size_t(count) * stride) return std::nullopt;
    std::vector<uint8_t> out(bytes->begin(), bytes->begin() + std::ptrdiff_t(size_t(count) * stride));
    const float sx = to.w / from.w, sy = to.h / from.h;
    for (int64_t i = 0; i < count; ++i) {
        float p[2];
        std::memcpy(p, out.data() + size_t(i) * stride, sizeof p);
        p[0] = to.x + sx * (p[0] - from.x);
        p[1] = to.y + sy * (p[1] - from.y);
        std::memcpy(out.data() + size_t(i) * stride, p, sizeof p);
    }
    return GLRenderBackend::shared().makeBuffer(out);
}

}  // namespace

void LayoutView::rescalePlotData(const PlotItem& item) {
    if (!item.id || !plotTiles_.live().count(*item.id)) return;
    const std::string id = *item.id;
    std::optional<kestrilo::PlotGPUData> old = kestrilo::PlotDataStore::shared().data(id);
    if (!old || !item.fileId || !session_->file(*item.fileId)) return;
    tileRenders_.cancel(id);
    const std::optional<kestrilo::PlotValue::Dict> payload = tilePayload(item, false);
    if (!payload) return;
    kestrilo::PlotGPUData fresh = makePlotGPUData(*payload, 0.5f);
    kestrilo::PlotGPUData next = fresh;
    next.densityTexture = old->densityTexture;
    next.pointCount = old->pointCount;
    next.pointSizeCSS = old->pointSizeCSS;
    next.eventDots = old->eventDots;  // placed in the new plot area when the tile is drawn again
    next.polyGeomVertexCount = old->polyGeomVertexCount;
    next.pointBuffer = old->pointBuffer;
    next.polyGeomBuffer = old->polyGeomBuffer;
    if (old->pointBuffer)
        if (auto mapped = remapped(*old->pointBuffer, old->pointCount, sizeof(kestrilo::PointVertexGPU), old->plotArea,
                                   fresh.plotArea))
            next.pointBuffer = mapped;
    if (old->polyGeomBuffer)
        if (auto mapped = remapped(*old->polyGeomBuffer, old->polyGeomVertexCount, sizeof(kestrilo::GeomVertexGPU),
                                   old->plotArea, fresh.plotArea))
            next.polyGeomBuffer = mapped;
    kestrilo::PlotDataStore::shared().store(id, std::move(next));
    markTileForDisplay(*plotTiles_.tile(id));
}


// --- Plot labels -----------------------------------------------------------------------------------------

namespace {

// What a label worker reads of one plot item: copies, so the GUI may edit on meanwhile.
struct PlotLabelJob {
    kestrilo::PlotItem item;
    kestrilo::FileWs fileWs;
    std::string fileName;
    int64_t ver = 0, tot = 0;
};

}  // namespace

void LayoutView::requestPlotLabels() {
    kestrilo::LayoutDoc& d = doc();
    const int64_t generation = ++plotLabelGeneration;
    plotLabelRequestedRevision = d.itemRevision();
    latestLabelGeneration_->store(generation);
    ++counters.labelRequests;
    std::vector<PlotLabelJob> jobs;
    for (const PlotItem& item : d.activeRef().itemsv()) {
        if (!item.id || !item.fileId) continue;
        const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId);
        if (!file) continue;
        jobs.push_back({item, session_->fileWs(*item.fileId), file->name, file->ver(), file->tot});
    }
    auto ws = std::make_shared<const kestrilo::FlowWorkspace>(session_->renderWs());
    const bool colored = gateColorModeIsColored();
    QPointer<LayoutView> weak(this);
    std::shared_ptr<std::atomic<int64_t>> latest = latestLabelGeneration_;
    plotRenderQueue().async([jobs = std::move(jobs), ws, colored, weak, generation, latest] {
        // Overtaken before it started: the newer request does the work.
        if (latest->load() != generation) {
            kestrilo::DispatchQueue::main().async([weak] {
                if (weak) ++weak->counters.labelRunsSkipped;
            });
            return;
        }
        std::unordered_map<std::string, std::vector<PlotLabelItem>> sets;
        for (const PlotLabelJob& job : jobs) {
            std::vector<PlotLabelItem>& set = sets[*job.item.id];
            for (const kestrilo::PlotLabels::Label& label :
                 composePlotLabels(job.item, *ws, job.fileWs, job.fileName, job.ver, job.tot, colored))
                if (std::optional<PlotLabelItem> laid = layoutPlotLabel(label)) {
                    laid->itemId = *job.item.id;
                    set.push_back(std::move(*laid));
                }
        }
        kestrilo::DispatchQueue::main().async([weak, generation, sets = std::move(sets)]() mutable {
            deliverPlotLabels(weak, generation, std::move(sets));
        });
    });
}

void LayoutView::deliverPlotLabels(QPointer<LayoutView> view, int64_t generation,
                                         std::unordered_map<std::string, std::vector<PlotLabelItem>> sets) {
    if (!view) return;
    if (generation != view->plotLabelGeneration) {
        ++view->counters.resultsDropped;
        ++view->counters.labelResultsDropped;
        return;
    }
    // Labels asked again for an item revision that left them as they were (an undo, a page without
    // plots): the list shown was laid from the same labels, and building it again is the page's cost.
    const bool same = view->plotLabelSets == sets;
    view->plotLabelSets = std::move(sets);
    view->plotLabelSetsGeneration = generation;
    ++view->counters.labelsDelivered;
    if (same && view->lastOrderedIds && !view->dragActiveAnnotIds && view->extraAnnotSurfaces.empty()) return;
    // Only the labels changed: the annotations' resident lists are reused as they stand.
    if (view->annotationBandsForZOrder() || !view->lastOrderedIds) {
        view->rebuildDisplayList(false);
        return;
    }
    if (view->dragActiveAnnotIds) return;  // the drag keeps its captured labels; its release rebuilds
    view->rebuildResidentDisplayList(view->devicePixelRatio(), *view->lastOrderedIds, false);
}

// --- Labels of dragged plots -------------------------------------------------------------------------------

// Copies of what the labels of one plot are composed from, so the queue never reads the session;
// the gate statistics (which count events) are resolved there once and kept.
struct LayoutView::DragLabelInputs {
    std::string fileId, fileName;
    std::vector<kestrilo::FCSChannel> chans;
    kestrilo::FlowWorkspace ws;
    kestrilo::FileWs fileWs;
    int64_t ver = 0, tot = 0;
    std::optional<std::optional<kestrilo::PlotLabels::ResolvedLabelInputs>> resolved;  // outer: resolved yet
};

LayoutView::DragPlotLabels LayoutView::captureDragPlotLabels(const PlotItem& item) {
    DragPlotLabels captured;
    captured.w = item.w.value_or(0), captured.h = item.h.value_or(0);
    // The normal label path has laid these out already when no item changed since.
    if (item.id && plotLabelSetsGeneration == plotLabelGeneration && plotLabelRequestedRevision == doc().itemRevision())
        if (auto found = plotLabelSets.find(*item.id); found != plotLabelSets.end()) captured.laid = found->second;
    if (!item.fileId) return captured;
    const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId);
    std::optional<std::vector<kestrilo::FCSChannel>> chans = kestrilo::NativeFcsStore::shared().channels(*item.fileId);
    if (!file || !chans) return captured;
    auto inputs = std::make_shared<DragLabelInputs>();
    inputs->fileId = *item.fileId;
    inputs->fileName = file->name;
    inputs->chans = std::move(*chans);
    inputs->ws = session_->renderWs();
    inputs->fileWs = session_->fileWs(*item.fileId);
    inputs->ver = file->ver(), inputs->tot = file->tot;
    captured.inputs = std::move(inputs);
    return captured;
}

void LayoutView::requestDragLabelLayout(DragPlotLabelEntry& entry, const PlotItem& item) {
    const int64_t generation = ++dragLabelGeneration;
    entry.cached.generation = generation;
    entry.cached.requestedW = item.w.value_or(0), entry.cached.requestedH = item.h.value_or(0);
    ++counters.dragLabelRequests;
    QPointer<LayoutView> weak(this);
    plotRenderQueue().async([weak, id = entry.id, generation, item, captured = entry.cached.inputs,
                             mode = currentGateMode()] {
        std::shared_ptr<const DragLabelInputs> inputs = captured;
        std::vector<kestrilo::PlotLabels::Label> labels;
        if (inputs) {
            if (!inputs->resolved) {
                auto known = std::make_shared<DragLabelInputs>(*inputs);
                known->resolved = kestrilo::PlotLabels::resolveInputs(item, known->ws, known->fileWs, known->chans,
                                                                      kestrilo::NativeFcsStore::shared(), known->fileId,
                                                                      known->ver, known->tot);
                inputs = std::move(known);
            }
            labels = kestrilo::PlotLabels::compose(item, inputs->chans, inputs->fileName, *inputs->resolved);
            kestrilo::GateColorModeCore::applyToLabels(labels, mode);
        }
        std::vector<PlotLabelItem> laid;
        for (const kestrilo::PlotLabels::Label& label : labels)
            if (std::optional<PlotLabelItem> one = layoutPlotLabel(label)) {
                one->itemId = id;
                laid.push_back(std::move(*one));
            }
        const double w = item.w.value_or(0), h = item.h.value_or(0);
        kestrilo::DispatchQueue::main().async([weak, id, generation, w, h, inputs, labels = std::move(labels),
                                               laid = std::move(laid)]() mutable {
            deliverDragLabels(weak, id, generation, w, h, std::move(inputs), std::move(labels), std::move(laid));
        });
    });
}

void LayoutView::deliverDragLabels(QPointer<LayoutView> view, const std::string& id, int64_t generation,
                                         double w, double h, std::shared_ptr<const DragLabelInputs> inputs,
                                         std::vector<kestrilo::PlotLabels::Label> labels, std::vector<PlotLabelItem> laid) {
    if (!view) return;
    auto entry = std::find_if(view->dragActivePlotLabels.begin(), view->dragActivePlotLabels.end(),
                              [&](const DragPlotLabelEntry& e) { return e.id == id; });
    // The drag ended, or a newer size was asked for meanwhile.
    if (entry == view->dragActivePlotLabels.end() || entry->cached.generation != generation) {
        ++view->counters.dragLabelResultsDropped;
        return;
    }
    entry->cached.w = w, entry->cached.h = h;
    entry->cached.inputs = std::move(inputs);
    entry->cached.labels = std::move(labels);
    entry->cached.laid = std::move(laid);
    ++view->counters.dragLabelsDelivered;
    view->rebuildDisplayList(false);
}

}  // namespace sorvane
