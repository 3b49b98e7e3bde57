#include "gpu/PlotEventLayer.h"

#include "foundation/Clock.h"
#include "gpu/OffscreenTarget.h"
#include "gpu/PlotGLView.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <optional>

namespace sorvane {

// Everything the event draws read: the content objects and counts, where and how large they are
// drawn, and the clear beneath them.
struct PlotEventLayer::Key {
    // A GPU object by identity; an object freed and another made at its address never match, as the
    // weak reference of the first has expired.
    struct HandleRef {
        const void* raw = nullptr;
        std::weak_ptr<kestrilo::GPUResource> weak;

        template <class Resource>
        static HandleRef of(const std::optional<Resource>& resource) {
            if (!resource || !resource->handle) return {};
            return {resource->handle.get(), resource->handle};
        }
        template <class Resource>
        bool matches(const std::optional<Resource>& resource) const {
            const void* now = resource && resource->handle ? resource->handle.get() : nullptr;
            return now == raw && (raw == nullptr || !weak.expired());
        }
    };

    HandleRef density, points, poly;
    int64_t pointCount = 0, polyCount = 0;
    float pointSizeCSS = 0, drawableWidth = 0;
    kestrilo::PlotAreaGPU plotArea;
    kestrilo::PlotGPUData::TileSize tileSize;
    bool opaqueBg = false;
    int width = 0, height = 0;

    static Key of(const kestrilo::PlotGPUData& data, float drawableWidth, int width, int height) {
        return {HandleRef::of(data.densityTexture), HandleRef::of(data.pointBuffer), HandleRef::of(data.polyGeomBuffer),
                data.pointCount, data.polyGeomVertexCount, data.pointSizeCSS, drawableWidth, data.plotArea,
                data.tileSize, data.opaqueBg, width, height};
    }
    bool matches(const kestrilo::PlotGPUData& data, float drawable, int w, int h) const {
        return density.matches(data.densityTexture) && points.matches(data.pointBuffer) &&
               poly.matches(data.polyGeomBuffer) && pointCount == data.pointCount &&
               polyCount == data.polyGeomVertexCount && pointSizeCSS == data.pointSizeCSS && drawableWidth == drawable &&
               plotArea == data.plotArea && tileSize == data.tileSize && opaqueBg == data.opaqueBg && width == w &&
               height == h;
    }
};

struct PlotEventLayer::Layer {
    Layer(OffscreenTarget target, Key key) : target(std::move(target)), key(std::move(key)) {}
    OffscreenTarget target;
    Key key;
    bool cleared = false;
    int64_t pointsDrawn = 0;
    bool finished = false;
};

namespace {

// The first step's dots before any rate is known, and the fewest a step starts: below that the
// driver's fixed cost per draw dominates.
constexpr int64_t kFirstStepPoints = 16384;
constexpr int64_t kMinStepPoints = 2048;

PlotEventLayer::StepLimits& currentStepLimits() {
    static PlotEventLayer::StepLimits limits;
    return limits;
}

}  // namespace

PlotEventLayer::StepLimits PlotEventLayer::stepLimits() { return currentStepLimits(); }
void PlotEventLayer::setStepLimits(StepLimits limits) { currentStepLimits() = limits; }

PlotEventLayer::PlotEventLayer() = default;
PlotEventLayer::~PlotEventLayer() = default;

bool PlotEventLayer::hasEvents(const kestrilo::PlotGPUData& data) {
    return data.densityTexture.has_value() || (data.pointBuffer && data.pointCount >= 1) ||
           (data.polyGeomBuffer && data.polyGeomVertexCount >= 1);
}

void PlotEventLayer::release() {
    if (pending_) ++abandoned_;
    shown_.reset();
    pending_.reset();
}

namespace {

template <class Layer>
bool sizedAs(const std::unique_ptr<Layer>& layer, int width, int height) {
    return layer && layer->target.width() == width && layer->target.height() == height;
}

}  // namespace

bool PlotEventLayer::holds(const kestrilo::PlotGPUData& data, float drawableWidth, int width, int height) const {
    return sizedAs(shown_, width, height) && shown_->key.matches(data, drawableWidth, width, height);
}

PlotEventLayer::Progress PlotEventLayer::advance(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                                 const GLPlotPipelines& pipelines, float drawableWidth, int width,
                                                 int height) {
    GL& gl = pass.gl;
    if (holds(data, drawableWidth, width, height)) {
        if (pending_) ++abandoned_;  // the events it was drawing are no longer asked for
        pending_.reset();
        return Progress::complete;
    }
    const bool current = sizedAs(pending_, width, height) && pending_->key.matches(data, drawableWidth, width, height);
    if (pending_ && !current) {
        ++abandoned_;
        if (sizedAs(pending_, width, height)) {  // the target serves the new events
            pending_->key = Key::of(data, drawableWidth, width, height);
            pending_->cleared = false;
            pending_->pointsDrawn = 0;
        } else {
            pending_.reset();
        }
    }
    if (!pending_) {
        std::optional<OffscreenTarget> made = OffscreenTarget::make(gl, width, height, 1);
        if (!made) return Progress::none;
        pending_ = std::make_unique<Layer>(std::move(*made), Key::of(data, drawableWidth, width, height));
    }
    if (!pending_->cleared) {
        pending_->cleared = true;
        pending_->target.bind();
        const float clear = data.opaqueBg ? 1.0f : 0.0f;
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(clear, clear, clear, clear);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    drawStep(data, pass, pipelines, drawableWidth);
    ++steps_;
    gl.glViewport(0, 0, width, height);
    if (!pending_->finished) return Progress::partial;
    shown_ = std::move(pending_);
    ++draws_;
    return Progress::complete;
}

bool PlotEventLayer::copyInto(GL& gl, uint32_t destination, int width, int height) {
    // Until the new events are all in, the last finished ones stand, rather than a plot filling in.
    Layer* layer = sizedAs(shown_, width, height) ? shown_.get() : sizedAs(pending_, width, height) ? pending_.get() : nullptr;
    if (!layer) return false;
    layer->target.copyColourTo(destination, false);
    gl.glViewport(0, 0, width, height);
    return true;
}

void PlotEventLayer::drawStep(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                              const GLPlotPipelines& pipelines, float drawableWidth) {
    Layer& layer = *pending_;
    layer.target.bind();
    const int64_t total = PlotGLView::drawablePointCount(data);
    if (total == 0) {  // a density image or polygons: one draw each, whatever the events
        PlotGLView::encodeEvents(data, pass, pipelines, drawableWidth);
        layer.finished = true;
        return;
    }
    const StepLimits limits = stepLimits();
    const uint64_t start = kestrilo::monotonicNanos();
    int64_t drawnNow = 0;
    while (layer.pointsDrawn < total && drawnNow < limits.maxPoints) {
        const double left = limits.seconds - double(kestrilo::monotonicNanos() - start) / 1e9;
        int64_t n = pointsPerSecond_ > 0 ? int64_t(std::min(pointsPerSecond_ * std::max(left, 0.0), 1e15))
                                         : kFirstStepPoints;
        if (drawnNow > 0 && n < kMinStepPoints) break;
        n = std::min({std::max(n, kMinStepPoints), total - layer.pointsDrawn, limits.maxPoints - drawnNow});
        const uint64_t t0 = kestrilo::monotonicNanos();
        PlotGLView::encodePointRange(data, pass, pipelines, drawableWidth, layer.pointsDrawn, n);
        pass.gl.glFinish();  // a software rasteriser does the work here: the step's cost is known, not deferred
        const uint64_t took = kestrilo::monotonicNanos() - t0;
        // A step slowed by the machine's other work lowers the rate at once; a fast one at most doubles it.
        const double measured = took > 0 ? double(n) / (double(took) / 1e9) : 2 * pointsPerSecond_;
        pointsPerSecond_ = pointsPerSecond_ > 0 ? std::min(measured, 2 * pointsPerSecond_) : measured;
        layer.pointsDrawn += n;
        drawnNow += n;
    }
    if (layer.pointsDrawn < total) return;
    PlotGLView::encodePolygons(data, pass, pipelines);
    layer.finished = true;
}

}  // namespace sorvane
