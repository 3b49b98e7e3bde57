#include "gpu/PlotEventLayer.h"

#include "gpu/OffscreenTarget.h"
#include "gpu/PlotMTKView.h"

#include <QOpenGLFunctions_4_3_Core>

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

PlotEventLayer::PlotEventLayer() = default;
PlotEventLayer::~PlotEventLayer() = default;

bool PlotEventLayer::hasEvents(const kestrilo::PlotGPUData& data) {
    return data.densityTexture.has_value() || (data.pointBuffer && data.pointCount >= 1) ||
           (data.polyGeomBuffer && data.polyGeomVertexCount >= 1);
}

void PlotEventLayer::release() {
    target_.reset();
    key_.reset();
}

bool PlotEventLayer::copyInto(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                              const MetalPlotPipelines& pipelines, float drawableWidth, uint32_t destination, int width,
                              int height) {
    GL& gl = pass.gl;
    if (!target_ || target_->width() != width || target_->height() != height) {
        release();
        std::optional<OffscreenTarget> made = OffscreenTarget::make(gl, width, height, 1);
        if (!made) return false;
        target_ = std::make_unique<OffscreenTarget>(std::move(*made));
    }
    if (!key_ || !key_->matches(data, drawableWidth, width, height)) {
        target_->bind();
        const float clear = data.opaqueBg ? 1.0f : 0.0f;
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(clear, clear, clear, clear);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        PlotMTKView::encodeEvents(data, pass, pipelines, drawableWidth);
        key_ = std::make_unique<Key>(Key::of(data, drawableWidth, width, height));
        ++draws_;
    }
    target_->copyColourTo(destination, false);
    gl.glViewport(0, 0, width, height);
    return true;
}

}  // namespace sorvane
