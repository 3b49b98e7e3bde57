#include "page/LayoutCanvas.h"

#include "gpu/GLPlotPipelines.h"
#include "gpu/PlotGLView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "page/PlotTiles.h"
#include "plots/PlotDataStore.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace sorvane {
namespace {

// A tile's texture is capped: beyond this its pixels are stretched rather than kept at full zoom.
constexpr int kMaxTileTextureSide = 4096;

// Between the steps of a canvas's opening: a step queued at once would run before the input that came
// meanwhile (the event loop takes queued work first), so the steps would hold the window as one turn.
constexpr int kOpeningGapMs = 4;

kestrilo::ColorRGBA rgba(uint32_t c) {
    return {float((c >> 24) & 0xff) / 255.f, float((c >> 16) & 0xff) / 255.f, float((c >> 8) & 0xff) / 255.f,
            float(c & 0xff) / 255.f};
}

// A rectangle by its four edges, so that two sharing an edge share it to the bit.
struct Edges {
    double left, top, right, bottom;
};

// The parts of r outside the opaque sheet, sharing its edges, so each sample is covered once: what
// the sheet hides need not be blended (on a software rasteriser four page-sized blends cost more
// than the rest of a frame).
std::vector<Edges> partsOutside(const QRectF& r, const QRectF& sheet) {
    std::vector<Edges> parts;
    const auto add = [&](double l, double t, double rgt, double b) {
        if (l < rgt && t < b) parts.push_back({l, t, rgt, b});
    };
    add(r.left(), r.top(), r.right(), std::min(r.bottom(), sheet.top()));
    add(r.left(), std::max(r.top(), sheet.bottom()), r.right(), r.bottom());
    const double t = std::max(r.top(), sheet.top()), b = std::min(r.bottom(), sheet.bottom());
    add(r.left(), t, std::min(r.right(), sheet.left()), b);
    add(std::max(r.left(), sheet.right()), t, r.right(), b);
    return parts;
}

// Without blending the colour replaces the samples, as an opaque colour blended would.
void fillEdges(GL& gl, float targetW, float targetH, const Edges& e, uint32_t colour, bool blend = true) {
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    ContextObjects* objects = ContextObjects::current(gl);
    if (!pipelines.geomPipeline || !objects) return;
    const kestrilo::ColorRGBA c = rgba(colour);
    const float x0 = float(e.left), y0 = float(e.top), x1 = float(e.right), y1 = float(e.bottom);
    const kestrilo::GeomVertexGPU quad[6] = {{{x0, y0}, c}, {{x1, y0}, c}, {{x0, y1}, c},
                                             {{x0, y1}, c}, {{x1, y0}, c}, {{x1, y1}, c}};
    applyPipeline(gl, *pipelines.geomPipeline);
    if (!blend) gl.glDisable(GL_BLEND);
    setUniform(gl, pipelines.geomPipeline->tile, targetW, targetH);
    objects->bindInline(gl, VertexLayout::geom, quad, sizeof quad);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

void RendererBandPainter::drawBand(GL& gl, AnnotSurface& surface, const BandTransform& transform) {
    surface.draw(gl, transform);
}

LayoutCanvas::LayoutCanvas(PageCanvasHost& host, QWidget* parent)
    : QOpenGLWidget(parent), host_(host), painter_(std::make_shared<RendererBandPainter>()) {
    setFormat(drawingSurfaceFormat());
    // Every frame writes each pixel of the widget's framebuffer (the whole target copied in, or the
    // clear when drawn straight), so Qt's own clearing of it before each frame would be thrown away.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setMouseTracking(true);
}

LayoutCanvas::~LayoutCanvas() {
    // GL names of the tiles go with the context; the attachments are this widget's to drop, before
    // the base class lets the context go.
    disconnect(contextGone_);
    disconnect(opened_);
    releaseTarget();
}

void LayoutCanvas::releaseTarget() {
    if (!context() || target_.samples() == 0) return;
    makeCurrent();
    target_.release();
    doneCurrent();
}

void LayoutCanvas::initializeGL() {
    framebufferGuard_.contextMade();
    opening_ = Opening::fresh;
    disconnect(opened_);
    // The context goes when the widget changes window; its attachments go first.
    disconnect(contextGone_);
    contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseTarget(); });
}

void LayoutCanvas::resizeEvent(QResizeEvent* event) {
    if (!framebufferGuard_.absorb(*event)) QOpenGLWidget::resizeEvent(event);
}

void LayoutCanvas::bindFrame(GL& gl) {
    if (targetReady_) {
        target_.bind();
        return;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl.glViewport(0, 0, targetW_, targetH_);
}

void LayoutCanvas::releaseTileTexture(PlotTile& tile) {
    if (!tile.texture && !tile.framebuffer) return;
    if (context()) {
        makeCurrent();
        if (GL* gl = GpuDevice::currentGL()) {
            if (tile.framebuffer) gl->glDeleteFramebuffers(1, &tile.framebuffer);
            if (tile.texture) gl->glDeleteTextures(1, &tile.texture);
        }
        doneCurrent();
    }
    tile.texture = tile.framebuffer = 0;
    tile.textureW = tile.textureH = 0;
}

void LayoutCanvas::fillRect(GL& gl, const QRectF& r, uint32_t colour, bool blend) {
    fillEdges(gl, float(targetW_), float(targetH_), {r.left(), r.top(), r.right(), r.bottom()}, colour, blend);
}

namespace {

QSize scaledTileTexture(const QSizeF& frame, double scale) {
    return {std::clamp(int(std::ceil(frame.width() * scale)), 1, kMaxTileTextureSide),
            std::clamp(int(std::ceil(frame.height() * scale)), 1, kMaxTileTextureSide)};
}

}  // namespace

double LayoutCanvas::tileEncodeScale(double magnification, double dpr) const {
    const double settled = host_.settledMagnification() > 0 ? host_.settledMagnification() : magnification;
    return settled * dpr;
}

QSize LayoutCanvas::tileTextureSize(const QSizeF& frame) const {
    return scaledTileTexture(frame, tileEncodeScale(host_.pageScroll().magnification(), devicePixelRatioF()));
}

bool LayoutCanvas::encodeTile(GL& gl, PlotTile& tile, double scale) {
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    ContextObjects* objects = ContextObjects::current(gl);
    if (!objects || !tile.plotId) return false;
    const QSize wanted = scaledTileTexture(tile.frame.size(), scale);
    int w = wanted.width(), h = wanted.height();
    const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(*tile.plotId);
    const TileEventsImage* events = nullptr;
    if (const TileEventsImage* image = host_.tileEventsImage(*tile.plotId); data && image)
        if (image->fits(*data, w, h)) events = image;
    // Dots left to the events have no vertices to draw here: a worker draws them at this size. Until
    // then the cloud's image of another size, else the plot's old pixels, are stretched.
    const bool dotsAwaited = data && data->eventDots && !events;
    if (dotsAwaited) {
        tile.renderedPlotId.reset();
        host_.requestTileEventsImage(*tile.plotId, *data, wanted);
        const TileEventsImage* image = host_.tileEventsImage(*tile.plotId);
        if (image && image->fits(*data, image->width, image->height)) {
            events = image;
            w = events->width, h = events->height;
        } else if (tile.texture && tile.texturePlotId == tile.plotId) {
            tile.textureDirty = false;
            return true;
        }
    }
    if (!tile.texture || tile.textureW != w || tile.textureH != h) {
        if (!tile.texture) gl.glGenTextures(1, &tile.texture);
        if (!tile.framebuffer) gl.glGenFramebuffers(1, &tile.framebuffer);
        gl.glBindTexture(GL_TEXTURE_2D, tile.texture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, tile.framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tile.texture, 0);
        tile.textureW = w, tile.textureH = h;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, tile.framebuffer);
    gl.glViewport(0, 0, w, h);
    const bool opaque = data && data->opaqueBg;
    if (events) {
        // The events drawn on the worker, cleared as below: they replace every texel.
        gl.glBindTexture(GL_TEXTURE_2D, tile.texture);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, events->rgba.data());
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(opaque ? 1 : 0, opaque ? 1 : 0, opaque ? 1 : 0, opaque ? 1 : 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    bool withContent = false;
    if (data) {
        PlotRenderPass pass{gl, *objects};
        if (events)
            PlotGLView::encodeOverEvents(*data, pass, pipelines, float(w));
        else
            PlotGLView::encodePlot(*data, pass, pipelines, float(w));
        ++encodePlotCalls_;
        withContent = data->densityTexture.has_value() || data->pointCount >= 1 || data->polyGeomVertexCount >= 1;
        // The frame alone, its dots still on their way.
        if (dotsAwaited && !events) withContent = false;
    }
    bindFrame(gl);
    tile.textureDirty = false;
    tile.textureScale = scale;
    tile.texturePlotId = withContent ? tile.plotId : std::nullopt;
    if (withContent && !dotsAwaited) tile.renderedPlotId = tile.plotId;
    return true;
}

QPointF LayoutCanvas::pageCorner(double scale) const {
    const QPointF at = (QPointF(kPageGutter, kPageGutter) - host_.pageScroll().origin()) * scale;
    return {std::round(at.x()), std::round(at.y())};
}

void LayoutCanvas::drawTile(GL& gl, PlotTile& tile, double magnification, double dpr) {
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    const double scale = magnification * dpr;
    const QPointF topLeft = pageCorner(scale) + tile.frame.topLeft() * scale;
    const QRectF device(topLeft, tile.frame.size() * scale);
    if (device.right() < 0 || device.bottom() < 0 || device.left() > targetW_ || device.top() > targetH_) return;
    if (tile.shadowOpacity > 0) {
        // The gloss halo: rings fading outwards over the shadow path.
        const QRectF path = tile.shadowPath.isEmpty() ? QRectF(QPointF(), tile.frame.size()) : tile.shadowPath;
        const QRectF halo((topLeft + path.topLeft() * scale), path.size() * scale);
        const double soft = std::max(tile.shadowRadius * scale, 1.0);
        for (int i = 3; i >= 0; --i) {
            const double grow = soft * i / 3.0;
            const uint32_t alpha = uint32_t(std::lround(255.0 * tile.shadowOpacity * (i == 0 ? 0.9 : 0.25)));
            fillRect(gl, halo.adjusted(-grow, -grow, grow, grow), tile.shadowRGB << 8 | alpha);
        }
    }
    const double wantScale = tileEncodeScale(magnification, dpr);
    if (tile.textureDirty || !tile.texture) encodeTile(gl, tile, wantScale);
    if (!tile.texture || !pipelines.densityPipeline || !pipelines.densitySampler) return;
    ContextObjects* objects = ContextObjects::current(gl);
    if (!objects) return;
    const float x0 = float(device.left()), y0 = float(device.top()), x1 = float(device.right()), y1 = float(device.bottom());
    // GL-rendered textures hold their top row last: v runs upwards.
    const DensityVertexGPU quad[6] = {{{x0, y0}, {0, 1}}, {{x1, y0}, {1, 1}}, {{x0, y1}, {0, 0}},
                                      {{x0, y1}, {0, 0}}, {{x1, y0}, {1, 1}}, {{x1, y1}, {1, 0}}};
    drawPremultipliedQuad(gl, *objects, *pipelines.densityPipeline, tile.texture, *pipelines.densitySampler, quad,
                          float(targetW_), float(targetH_));
}

void LayoutCanvas::paintGL() {
    GL* gl = GpuDevice::currentGL();
    if (!gl) return;
    if (opening_ == Opening::ready) {
        drawFrame(gl, FrameKind::whole);
        return;
    }
    drawFrame(gl, FrameKind::sheetStraight);
    if (opening_ == Opening::sheetShown) return;
    opening_ = Opening::sheetShown;
    // The resolve waits for a turn after the window's composition of this frame, which builds code too.
    opened_ = connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        disconnect(opened_);
        QTimer::singleShot(kOpeningGapMs, this, [this] { resolveFirstFrame(); });
    });
}

void LayoutCanvas::resolveFirstFrame() {
    if (opening_ != Opening::sheetShown) return;
    opening_ = Opening::ready;
    if (context() && isValid()) {
        makeCurrent();
        if (GL* gl = GpuDevice::currentGL()) drawFrame(gl, FrameKind::sheet);
        doneCurrent();
    }
    QTimer::singleShot(kOpeningGapMs, this, [this] { update(); });
}

void LayoutCanvas::drawFrame(GL* gl, FrameKind kind) {
    ++(kind == FrameKind::whole ? framesDrawn_ : openingFramesDrawn_);
    const double dpr = devicePixelRatioF();
    targetW_ = AnnotCanvasTarget::drawableSide(width(), dpr);
    targetH_ = AnnotCanvasTarget::drawableSide(height(), dpr);
    // Without an attachment set the frame goes straight to the widget: paths then lack their stencil.
    targetReady_ = kind != FrameKind::sheetStraight && target_.ensure(*gl, targetW_, targetH_, annotMSAASampleCount());
    bindFrame(*gl);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glStencilMask(0xFF);
    gl->glClearColor(0.8745098f, 0.8901961f, 0.9098039f, 1.0f);
    gl->glClearStencil(0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const auto finish = [&] {
        if (!targetReady_) return;
        target_.blitInto(defaultFramebufferObject());
        ++framesResolved_;
    };
    if (clearOnly || !GLPlotPipelines::shared().commandQueue) {
        finish();
        return;
    }
    GpuDevice::drainDeletions(*gl);
    const ZoomableLayoutScrollView& scroll = host_.pageScroll();
    const double m = scroll.magnification();
    const double scale = m * dpr;
    const QPointF paperAt = pageCorner(scale);
    const QRectF paper(paperAt, host_.paperSize() * scale);
    for (int i = 4; i >= 1; --i) {  // the sheet's soft shadow, 4 below
        const double grow = 18.0 * scale * i / 8.0;
        const QRectF ring = paper.translated(0, 4 * scale).adjusted(-grow, -grow, grow, grow);
        for (const Edges& part : partsOutside(ring, paper))
            fillEdges(*gl, float(targetW_), float(targetH_), part, 0x00000000u | uint32_t(10 - i * 2));
    }
    // Opaque: on a software rasteriser a blend reads every sample under the page first. Straight into
    // the widget the blended draw is the one whose code is built ahead.
    fillRect(*gl, paper, 0xffffffffu, paperBlended || kind == FrameKind::sheetStraight);
    if (kind != FrameKind::whole) {
        gl->glBindVertexArray(0);
        gl->glUseProgram(0);
        finish();
        return;
    }
    BandTransform transform;
    transform.pageOriginX = -paperAt.x() / scale;
    transform.pageOriginY = -paperAt.y() / scale;
    transform.scale = scale;
    transform.targetW = targetW_;
    transform.targetH = targetH_;
    transform.multisampled = targetReady_ && target_.samples() > 1;
    // Under the first band, when no tile comes before it, lie only the clear, the shadow and the
    // paper: all follow from the target's size and the paper's place, so their key is those numbers.
    std::optional<uint64_t> paperOnly = 1469598103934665603ull;
    for (const double v : {double(targetW_), double(targetH_), paper.x(), paper.y(), paper.width(), paper.height(), scale})
        for (const uint8_t b : std::bit_cast<std::array<uint8_t, sizeof(double)>>(v)) *paperOnly = (*paperOnly ^ b) * 1099511628211ull;
    bool partial = false;
    for (const StackEntry& entry : host_.plotTiles().stacking()) {
        transform.beneath = std::exchange(paperOnly, std::nullopt);
        if (entry.tile) {
            if (!entry.tile->hidden && entry.tile->plotId) drawTile(*gl, *entry.tile, m, dpr);
            continue;
        }
        AnnotSurface* surface = host_.stackSurface(entry.surface < 0 ? -1 : entry.surface);
        if (!surface || surface->hidden) continue;
        ++bandsDrawn_;
        if (painter_) painter_->drawBand(*gl, *surface, transform);
        partial = partial || surface->drawnInPart();
        // A band leaves its stencil state and may have bound other objects.
        gl->glDisable(GL_STENCIL_TEST);
        gl->glDisable(GL_CULL_FACE);
        bindFrame(*gl);
    }
    gl->glBindVertexArray(0);
    gl->glUseProgram(0);
    finish();
    pollFrameTimings();
    // A heavy page is drawn a part a frame: the next part in a later turn, the events between.
    if (partial) QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

}  // namespace sorvane
