/*
 * Draws one plot with OpenGL, into the widget or into an off-screen target, through the same
 * static encoders. A frame gives new events a first bounded step into the kept layer, copies the
 * layer into the framebuffer and draws gates, frame and tick labels over it. While the layer
 * reports partial, zero-delay timers run further steps without a new picture, and the step that
 * ends the draw asks for a frame. Those steps use the size the last frame left in eventTarget_.
 * The layer owns GL objects, so the context is made current before a step or a release.
 */
#include "gpu/PlotGLView.h"

#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/OffscreenTarget.h"
#include "gpu/PlotEventLayer.h"
#include "plots/PlotDataStore.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace sorvane {
namespace {

// The vertices a buffer really holds, whatever count the record claims.
int64_t drawableCount(const kestrilo::GPUBuffer& buffer, int64_t count, int64_t stride) {
    // The division drops an incomplete vertex at the end: 100 bytes at a stride of 24 hold 4, so a
    // claimed count of 6 becomes 4. A negative count passes through, which is why callers test the
    // count first.
    return std::min(count, buffer.byteLength / stride);
}

// Draws nothing when the buffer is absent, holds no whole vertex or has no GL name. The pipeline
// and vertex array stay bound afterwards, so the encoder that calls this unbinds them once at its
// end; a texture the pipeline samples must be bound before the call.
void drawBuffer(PlotRenderPass& pass, const RenderPipeline& pipeline, VertexLayout layout, int64_t stride, GLenum primitive,
                const std::optional<kestrilo::GPUBuffer>& buffer, int64_t count, const float tile[2]) {
    if (!buffer || count < 1) return;
    GpuBufferObject* object = GLRenderBackend::buffer(*buffer);
    const int64_t n = drawableCount(*buffer, count, stride);
    if (!object || n < 1) return;
    const GLuint name = object->glName(pass.gl);
    if (name == 0) return;
    applyPipeline(pass.gl, pipeline);
    setUniform(pass.gl, pipeline.tile, tile[0], tile[1]);
    pass.objects.bind(pass.gl, layout, name);
    pass.gl.glDrawArrays(primitive, 0, GLsizei(n));
}

// The strokes' buffer, or where some would be thinner than minWidth, the strokes drawn again at
// that width (a few hundred quads, made as they are drawn).
void drawStrokes(PlotRenderPass& pass, const RenderPipeline& pipeline, const std::optional<kestrilo::GPUBuffer>& buffer,
                 int64_t count, const std::vector<kestrilo::MetalDensityCompute::LineStroke>* strokes, float minWidth,
                 const float tile[2]) {
    if (!buffer || count < 1) return;
    // The prepared buffer serves when there is no stroke list, no minimum width, or no stroke
    // below it. Writing the test as !(minWidth > 0) sends NaN this way too.
    if (!strokes || !(minWidth > 0) || !kestrilo::MetalDensityCompute::anyThinnerThan(*strokes, minWidth)) {
        drawBuffer(pass, pipeline, VertexLayout::geom, sizeof(kestrilo::GeomVertexGPU), GL_TRIANGLES, buffer, count, tile);
        return;
    }
    std::vector<kestrilo::GeomVertexGPU> widened;
    kestrilo::MetalDensityCompute::strokeQuads(*strokes, minWidth, widened);
    if (widened.empty()) return;
    applyPipeline(pass.gl, pipeline);
    setUniform(pass.gl, pipeline.tile, tile[0], tile[1]);
    // The widened vertices live in a local vector that is gone on return, so they are passed
    // inline and drawn at once instead of becoming a buffer object of their own.
    pass.objects.bindInline(pass.gl, VertexLayout::geom, widened.data(), widened.size() * sizeof(kestrilo::GeomVertexGPU));
    pass.gl.glDrawArrays(GL_TRIANGLES, 0, GLsizei(widened.size()));
}

void logFailedFrame(const std::string& plotId, GLenum error) {
    kestrilo::Log::write("[Sorvane] plot command buffer failed (" + plotId +
                         "): GL error " + kestrilo::NumberText::integer(int64_t(error)));
}

// Gates, frame and tick labels do not count as content: a record with nothing but those is drawn,
// yet paintGL does not report it through onRendered.
bool hasContent(const kestrilo::PlotGPUData& data) {
    return data.densityTexture.has_value() || data.pointCount >= 1 || data.polyGeomVertexCount >= 1;
}

}  // namespace

// Without a device the builder gets a null backend, and without an atlas null metrics; both are
// optional inputs here, not reasons to give up on the payload.
kestrilo::PlotGPUData makePlotGPUData(const kestrilo::PlotValue::Dict& payload, float gateHaloWidth) {
    GLRenderBackend& backend = GLRenderBackend::shared();
    kestrilo::RenderBackend* gpu = backend.device() ? &backend : nullptr;
    const std::shared_ptr<GlyphAtlas> atlas = GlyphAtlas::shared();
    const kestrilo::GlyphMetricsTable* metrics = atlas ? &atlas->metrics() : nullptr;
    return kestrilo::PlotCloudBuilder::buildFramePayload(payload, gpu, metrics, kestrilo::TickGlyphAtlasSpec::fontPx,
                                                         gateHaloWidth);
}

namespace {

// Without a tile size the tile is taken as the target itself, one tile pixel a target pixel.
std::array<float, 2> tileOf(GL& gl, const kestrilo::PlotGPUData& data) {
    // Each side falls back on its own: with a tile of width 0 and height 300 in a 640 × 480
    // viewport the result is 640 × 300. The viewport must already be that of the target drawn
    // into, and the lower bound of 1 keeps the fallback from being zero.
    GLint viewport[4] = {0, 0, 1, 1};
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    return {data.tileSize.w > 0 ? data.tileSize.w : float(std::max(viewport[2], 1)),
            data.tileSize.h > 0 ? data.tileSize.h : float(std::max(viewport[3], 1))};
}

// A sampler object left on unit 0 would override the filtering of any texture bound there later,
// so it is cleared together with the texture, vertex array and program. The texture is unbound
// from the active unit, which the encoders have set to unit 0 where they bind one.
void unbindAll(GL& gl) {
    gl.glBindVertexArray(0);
    gl.glBindSampler(0, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);
}

}  // namespace

// The order decides what covers what: there is no depth between the two parts, the later one
// simply lies on top. Callers that take the events from a kept layer run just the second part.
void PlotGLView::encodePlot(const kestrilo::PlotGPUData& data, PlotRenderPass& pass, const GLPlotPipelines& pipelines,
                             float drawableWidth) {
    encodeEvents(data, pass, pipelines, drawableWidth);
    encodeOverEvents(data, pass, pipelines, drawableWidth);
}

// A density image replaces the dots altogether, even when the record also carries a point buffer.
// The full pointCount may be passed here, as encodePointRange trims it to what the buffer holds.
void PlotGLView::encodeEvents(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                               const GLPlotPipelines& pipelines, float drawableWidth) {
    if (data.densityTexture) {
        encodeDensity(data, pass, pipelines);
    } else {
        encodePointRange(data, pass, pipelines, drawableWidth, 0, data.pointCount);
    }
    encodePolygons(data, pass, pipelines);
}

// Drawing dots in parts has to count up to this number, not to pointCount, or it would wait for
// dots the buffer does not have. The lower bound of 0 covers a negative byte length.
int64_t PlotGLView::drawablePointCount(const kestrilo::PlotGPUData& data) {
    if (data.densityTexture || !data.pointBuffer || data.pointCount < 1) return 0;
    return std::max<int64_t>(drawableCount(*data.pointBuffer, data.pointCount, sizeof(kestrilo::PointVertexGPU)), 0);
}

void PlotGLView::encodeDensity(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                const GLPlotPipelines& pipelines) {
    GL& gl = pass.gl;
    GpuDevice::drainDeletions(gl);
    GpuTextureObject* density = data.densityTexture ? GLRenderBackend::texture(*data.densityTexture) : nullptr;
    const GLuint texture = density ? density->glName(gl) : 0;
    // With no texture name, pipeline or sampler the image is left out, and the unbinding below
    // still runs.
    if (texture && pipelines.densityPipeline && pipelines.densitySampler) {
        const std::array<float, 2> tile = tileOf(gl, data);
        applyStencilState(gl, StencilState::noOp);
        const kestrilo::PlotAreaGPU& a = data.plotArea;
        const float x0 = a.x, y0 = a.y, x1 = a.x + a.w, y1 = a.y + a.h;
        // Two triangles share one diagonal. For an area at 10, 20 of 100 × 50 the corners run from
        // 10, 20 to 110, 70 and the diagonal joins 110, 20 with 10, 70. Texture coordinate 0, 0
        // belongs to the area's x, y corner.
        const DensityVertexGPU quad[6] = {{{x0, y0}, {0, 0}}, {{x1, y0}, {1, 0}}, {{x0, y1}, {0, 1}},
                                          {{x0, y1}, {0, 1}}, {{x1, y0}, {1, 0}}, {{x1, y1}, {1, 1}}};
        applyPipeline(gl, *pipelines.densityPipeline);
        setUniform(gl, pipelines.densityPipeline->tile, tile[0], tile[1]);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glBindSampler(0, *pipelines.densitySampler);
        pass.objects.bindInline(gl, VertexLayout::texQuad, quad, sizeof quad);
        gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    unbindAll(gl);
}

void PlotGLView::encodePointRange(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                   const GLPlotPipelines& pipelines, float drawableWidth, int64_t first,
                                   int64_t count) {
    if (data.densityTexture || !pipelines.pointPipeline || !data.pointBuffer || data.pointCount < 1) return;
    GpuBufferObject* object = GLRenderBackend::buffer(*data.pointBuffer);
    constexpr int64_t stride = sizeof(kestrilo::PointVertexGPU);
    const int64_t all = drawablePointCount(data);
    // The range is cut at the end of the drawable dots: with 1000 of them, first 900 and count 256
    // leave n = 100, and first 1000 leaves 0, which draws nothing.
    const int64_t n = std::min(count, all - first);
    // A negative first has to be refused before it is used as a byte offset into the waiting data.
    if (!object || first < 0 || n < 1) return;
    GL& gl = pass.gl;
    GpuDevice::drainDeletions(gl);
    const std::array<float, 2> tile = tileOf(gl, data);
    applyStencilState(gl, StencilState::noOp);
    const RenderPipeline& pipeline = *pipelines.pointPipeline;
    // Converts tile units to target pixels: a drawable 800 wide over a tile 400 wide gives 2, so a
    // dot of 1.5 units is drawn 3 pixels wide. Without a tile width, one unit is one pixel.
    const float scale = data.tileSize.w > 0 ? drawableWidth / data.tileSize.w : 1.0f;
    applyPipeline(gl, pipeline);
    // GL takes the point size from the vertex shader only while this is enabled; otherwise it uses
    // the fixed glPointSize.
    gl.glEnable(GL_PROGRAM_POINT_SIZE);
    const float size = scale * data.pointSizeCSS;
    // Dots smaller than a pixel are raised to 1 unless the record asks for sub-pixel shares. A
    // size of 0.4 then reaches the shader as 0.4 instead of 1.
    setUniform(gl, pipeline.pointSize, data.subPixelDotShares ? std::max(size, 0.0f) : std::max(size, 1.0f));
    setUniform(gl, pipeline.tile, tile[0], tile[1]);
    // A part of dots not yet uploaded goes through the streaming buffer: a GL buffer of them all
    // would be made at the first part's cost.
    const std::span<const uint8_t> waiting = n < all ? object->bytesBeforeUpload() : std::span<const uint8_t>();
    if (!waiting.empty()) {
        pass.objects.bindInline(gl, VertexLayout::point, waiting.data() + first * stride, size_t(n * stride));
        // The streamed bytes begin with dot first, so this draw starts at vertex 0, while the draw
        // from the whole buffer below starts at first.
        gl.glDrawArrays(GL_POINTS, 0, GLsizei(n));
    } else if (const GLuint name = object->glName(gl)) {
        pass.objects.bind(gl, VertexLayout::point, name);
        gl.glDrawArrays(GL_POINTS, GLint(first), GLsizei(n));
    }
    unbindAll(gl);
}

// Sets up and clears its own GL state and does not rely on the dots having been encoded in the
// same call, so it can run in a later step of the same draw.
void PlotGLView::encodePolygons(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                 const GLPlotPipelines& pipelines) {
    if (!pipelines.geomPipeline || !data.polyGeomBuffer || data.polyGeomVertexCount < 1) return;
    GL& gl = pass.gl;
    GpuDevice::drainDeletions(gl);
    const std::array<float, 2> tile = tileOf(gl, data);
    applyStencilState(gl, StencilState::noOp);
    drawBuffer(pass, *pipelines.geomPipeline, VertexLayout::geom, sizeof(kestrilo::GeomVertexGPU), GL_TRIANGLES,
               data.polyGeomBuffer, data.polyGeomVertexCount, tile.data());
    unbindAll(gl);
}

void PlotGLView::encodeOverEvents(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                   const GLPlotPipelines& pipelines, float drawableWidth) {
    GL& gl = pass.gl;
    GpuDevice::drainDeletions(gl);
    // The frame and the tick labels need a real tile size and are left out without one; gates are
    // still drawn, with the viewport standing in as the tile.
    const bool tiled = data.tileSize.w > 0 && data.tileSize.h > 0;
    const std::array<float, 2> tileSize = tileOf(gl, data);
    const float* tile = tileSize.data();
    // One drawable pixel in tile units.
    const float minWidth = drawableWidth > 0 ? tileSize[0] / drawableWidth : 0;
    applyStencilState(gl, StencilState::noOp);
    if (pipelines.geomPipeline) {
        const RenderPipeline& geom = *pipelines.geomPipeline;
        drawStrokes(pass, geom, data.gateGeomBuffer, data.gateGeomVertexCount, data.gateStrokes.get(), minWidth, tile);
        if (tiled)
            drawStrokes(pass, geom, data.frameGeomBuffer, data.frameGeomVertexCount, data.frameStrokes.get(), minWidth,
                        tile);
    }
    if (tiled && pipelines.glyphPipeline && pipelines.glyphAtlas && pipelines.tickGlyphSampler) {
        const GLuint atlas = pipelines.glyphAtlas->texture(gl);
        if (atlas) {
            const RenderPipeline& glyph = *pipelines.glyphPipeline;
            applyPipeline(gl, glyph);
            // The colour belongs to the glyph program, which must be in use when it is set.
            // drawBuffer applies the same pipeline once more, and the program keeps its uniform
            // values through that.
            setUniform(gl, glyph.textColor, 0.2f, 0.2f, 0.2f, 1.0f);
            gl.glActiveTexture(GL_TEXTURE0);
            gl.glBindTexture(GL_TEXTURE_2D, atlas);
            gl.glBindSampler(0, *pipelines.tickGlyphSampler);
            drawBuffer(pass, glyph, VertexLayout::texQuad, sizeof(kestrilo::GlyphVertexGPU), GL_TRIANGLES,
                       data.frameGlyphBuffer, data.frameGlyphVertexCount, tile);
        }
    }
    unbindAll(gl);
}

std::optional<std::vector<uint8_t>> renderPlotOffscreenPixels(const std::optional<kestrilo::PlotGPUData>& data, int width,
                                                              int height, const GLPlotPipelines& pipelines) {
    if (width < 1 || height < 1 || !pipelines.device || !pipelines.commandQueue) return std::nullopt;
    // The scope stands before the target so that it is destroyed after it: the target's GL objects
    // are then deleted while the device context is still current.
    DeviceContextScope scope(*pipelines.device);
    if (!scope.ok()) return std::nullopt;
    GL& gl = scope.gl();
    ContextObjects* objects = ContextObjects::current(gl);
    std::optional<OffscreenTarget> target = OffscreenTarget::make(gl, width, height, 1);
    if (!objects || !target) return std::nullopt;
    target->bind();
    const bool opaque = data && data->opaqueBg;
    // glClear obeys the colour mask, so a mask left by earlier drawing would keep old values in
    // some channels.
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor(opaque ? 1 : 0, opaque ? 1 : 0, opaque ? 1 : 0, opaque ? 1 : 0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (data) {
        PlotRenderPass pass{gl, *objects};
        // The target's width serves as the drawable width, so dot sizes and minimum line widths
        // follow the requested picture size and not the screen.
        PlotGLView::encodePlot(*data, pass, pipelines, float(width));
    }
    return target->readBGRA();
}

PlotGLView::PlotGLView(QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(drawingSurfaceFormat());
    setAttribute(Qt::WA_TransparentForMouseEvents);  // pointer events belong to the views around it
    // The framebuffer's content is not kept from one frame to the next, so a frame has to paint
    // its whole area, by copying the layer or by clearing.
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

PlotGLView::~PlotGLView() {
    disconnect(contextGone_);  // the base class destroys the context after this object is gone
    // Done while this is still a PlotGLView whose context can be made current; left to the
    // member's destructor, the layer would be deleted without that.
    releaseEventLayer();
}

void PlotGLView::resizeEvent(QResizeEvent* event) {
    // QOpenGLWidget reacts to a resize by remaking its framebuffer; an event the guard absorbs
    // does not reach it.
    if (!framebufferGuard_.absorb(*event)) QOpenGLWidget::resizeEvent(event);
}

void PlotGLView::initializeGL() {
    framebufferGuard_.contextMade();
    // A new window gives the view a new context; the kept layer's objects go with the old one.
    disconnect(contextGone_);
    // The signal comes while the old context still exists, so releaseEventLayer can make it
    // current and delete the layer's objects in it.
    contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseEventLayer(); });
}

void PlotGLView::releaseEventLayer() {
    if (!eventLayer_) return;
    // The layer's counts are saved before it is destroyed, so the totals the view reports do not
    // fall back when a new context brings a new layer.
    eventLayerDrawsBefore_ += eventLayer_->draws();
    eventLayerAbandonedBefore_ += eventLayer_->abandoned();
    eventLayerStepsBefore_ += eventLayer_->steps();
    if (context()) makeCurrent();
    eventLayer_.reset();
    if (context()) doneCurrent();
}

int64_t PlotGLView::eventLayerDraws() const {
    // After a released layer with 3 draws and a present one with 2, this gives 5.
    return eventLayerDrawsBefore_ + (eventLayer_ ? eventLayer_->draws() : 0);
}

int64_t PlotGLView::eventLayerSteps() const {
    return eventLayerStepsBefore_ + (eventLayer_ ? eventLayer_->steps() : 0);
}

int64_t PlotGLView::eventLayerDrawsAbandoned() const {
    return eventLayerAbandonedBefore_ + (eventLayer_ ? eventLayer_->abandoned() : 0);
}

void PlotGLView::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    // Steps stop while the view is hidden, so showing it asks for a frame, which takes up an
    // unfinished draw again.
    update();
}

std::optional<std::vector<uint8_t>> PlotGLView::renderOffscreenPixels(int width, int height) {
    std::optional<kestrilo::PlotGPUData> data;
    // With no plot id, data stays absent and the result is a transparent picture rather than none.
    if (plotId) data = kestrilo::PlotDataStore::shared().data(*plotId);
    return renderPlotOffscreenPixels(data, width, height, GLPlotPipelines::shared());
}

void PlotGLView::queueEventStep() {
    // Both paintGL and drawEventStep may ask for a step; the flag keeps it to one waiting timer.
    // The timer is tied to this object, so it does not fire after the view is destroyed.
    if (eventStepQueued_) return;
    eventStepQueued_ = true;
    // A later turn of the event loop, after the input that waited for this one.
    QTimer::singleShot(0, this, &PlotGLView::drawEventStep);
}

// Steps between frames draw into the layer alone: while they run the picture stays, so nothing is
// shown or composed until the events are all in.
void PlotGLView::drawEventStep() {
    // Cleared before any return, or a step that gives up early would block all later ones.
    eventStepQueued_ = false;
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    // Giving up here queues nothing. A later frame starts the steps again if events are still
    // unfinished.
    if (!eventLayer_ || !plotId || !pipelines.commandQueue || !context() || !isVisible()) return;
    const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(*plotId);
    if (!data || !PlotEventLayer::hasEvents(*data)) return update();  // the frame lets the layer go
    makeCurrent();
    GL* gl = GpuDevice::currentGL();
    ContextObjects* objects = gl ? ContextObjects::current(*gl) : nullptr;
    if (!gl || !objects) return doneCurrent();
    // Errors left by earlier GL work are dropped so that the check below speaks for this step
    // alone. The limit of 16 ends the loop if the driver goes on reporting errors.
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) {}
    PlotRenderPass pass{*gl, *objects};
    const PlotEventLayer::Progress events = eventLayer_->advance(*data, pass, pipelines, eventTarget_.drawableWidth,
                                                                 eventTarget_.width, eventTarget_.height);
    const GLenum error = gl->glGetError();
    if (error != GL_NO_ERROR) {
        logFailedFrame(*plotId, error);
        // Released while the context is still current; the frame requested below then begins the
        // events afresh.
        eventLayer_->release();
    }
    doneCurrent();
    // Another step follows only while the draw is partial and free of errors. Otherwise a frame is
    // due: to show finished events, or to draw them without the layer or start over.
    if (events == PlotEventLayer::Progress::partial && error == GL_NO_ERROR) return queueEventStep();
    update();
}

void PlotGLView::paintGL() {
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    if (!plotId || !pipelines.commandQueue) return;
    GL* gl = GpuDevice::currentGL();
    ContextObjects* objects = gl ? ContextObjects::current(*gl) : nullptr;
    if (!gl || !objects) return;
    const std::string id = *plotId;
    const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(id);
    const bool opaque = data && data->opaqueBg;
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) {}
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    // Rounded up to whole pixels: 333 units at a ratio of 1.25 make 416.25, taken as 417.
    const float drawableWidth = std::ceil(float(width() * devicePixelRatioF()));
    PlotRenderPass pass{*gl, *objects};
    // The events come from the kept layer, which replaces the clear; gates, frame and ticks are
    // drawn over them afresh. New events get their first step here, so a small plot shows at once.
    PlotEventLayer::Progress events = PlotEventLayer::Progress::none;
    if (data && PlotEventLayer::hasEvents(*data)) {
        if (!eventLayer_) eventLayer_ = std::make_unique<PlotEventLayer>();
        // Noted before the advance, so that queued steps go on at this frame's size and do not
        // make the layer begin again for another.
        eventTarget_ = {viewport[2], viewport[3], drawableWidth};
        events = eventLayer_->advance(*data, pass, pipelines, drawableWidth, viewport[2], viewport[3]);
        // If the copy fails, the frame falls back to drawing the events itself, and as events is
        // then none no further step is queued for them.
        if (events != PlotEventLayer::Progress::none &&
            !eventLayer_->copyInto(*gl, defaultFramebufferObject(), viewport[2], viewport[3]))
            events = PlotEventLayer::Progress::none;
        if (events == PlotEventLayer::Progress::partial) queueEventStep();
    } else if (eventLayer_) {
        eventLayer_->release();  // nothing to keep: its pixels would only hold memory
    }
    // Reached with no data, no events or no usable layer. Whatever events there are get drawn in
    // this one frame, without a time limit.
    if (events == PlotEventLayer::Progress::none) {
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glClearColor(opaque ? 1 : 0, opaque ? 1 : 0, opaque ? 1 : 0, opaque ? 1 : 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (data) encodeEvents(*data, pass, pipelines, drawableWidth);
    }
    bool drawnWithContent = false;
    if (data) {
        // Rendered once the events are all in, not at the first of many steps.
        drawnWithContent = hasContent(*data) && events != PlotEventLayer::Progress::partial;
        encodeOverEvents(*data, pass, pipelines);
    }
    if (const GLenum error = gl->glGetError(); error != GL_NO_ERROR) {
        logFailedFrame(id, error);
        if (eventLayer_) eventLayer_->release();  // a failed frame may have left the layer half drawn
    }
    // Reported once for a plot id: new data under the same id does not call onRendered again.
    // renderedPlotId is set before the call, so a frame drawn from inside the callback finds it
    // already reported.
    if (drawnWithContent && renderedPlotId != plotId) {
        renderedPlotId = plotId;
        if (onRendered) onRendered(*renderedPlotId);
    }
}

}  // namespace sorvane
