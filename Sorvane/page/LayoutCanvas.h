#pragma once
// The one GL surface of a layout viewport: the gutter, the paper with its shadow, then plot tiles
// and annotation surfaces in the stacking order the layout view keeps. Tiles keep their pixels in
// textures, encoded again only when a tile was marked or the settled zoom changed, and stretched
// meanwhile. Annotation display lists are drawn through a band painter, by default each surface's
// own renderer. The frame is drawn into the canvas's own attachment set (stencil and samples, which
// widget framebuffers lack) and resolved into the widget's framebuffer. GUI thread only.
#include "gpu/AnnotCanvasTarget.h"
#include "gpu/GLWidgetFramebufferGuard.h"
#include "gpu/GpuDevice.h"

#include <QOpenGLWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrilo {
struct PlotGPUData;
}

namespace sorvane {

class AnnotSurface;
class PlotTiles;
class ZoomableLayoutScrollView;
struct PlotTile;
struct TileEventsImage;

// The gutter round the paper, one centimetre: the page's origin lies that far into the scroll view.
inline constexpr double kPageGutter = 37.79527559055118;

// What the canvas draws, as the page that holds it keeps it.
class PageCanvasHost {
public:
    virtual ~PageCanvasHost() = default;
    // The viewport: its magnification and the point of the scroll view at its top left corner.
    virtual const ZoomableLayoutScrollView& pageScroll() const = 0;
    // The magnification tiles are encoded at; 0 until a zoom has settled (then the viewport's).
    virtual double settledMagnification() const = 0;
    virtual QSizeF paperSize() const = 0;
    // The tiles and their stacking among the surfaces.
    virtual const PlotTiles& plotTiles() const = 0;
    // The surface of a stacking entry: -1 the main one, k the k-th band's; none past the last band.
    virtual AnnotSurface* stackSurface(int index) = 0;
    // The dots a worker drew for a plot's tile, once drawn; and asking for them at a texture size.
    virtual const TileEventsImage* tileEventsImage(const std::string& plotId) const = 0;
    virtual void requestTileEventsImage(const std::string& plotId, const kestrilo::PlotGPUData& data, QSize pixels) = 0;
};

// Where a band is drawn: page point p lands at target pixel (p − pageOrigin) × scale, y down.
struct BandTransform {
    double pageOriginX = 0, pageOriginY = 0;
    double scale = 1;
    int targetW = 1, targetH = 1;
    bool multisampled = false;  // the bound target has more than one sample
    // Changes whenever what the canvas drew before this band does; none when it cannot tell.
    std::optional<uint64_t> beneath;
};

// The seam to the annotation renderer: draws one surface's display list into the bound target.
class AnnotBandPainter {
public:
    virtual ~AnnotBandPainter() = default;
    virtual void drawBand(GL& gl, AnnotSurface& surface, const BandTransform& transform) = 0;
};

// Draws a surface's display list through its renderer.
class RendererBandPainter final : public AnnotBandPainter {
public:
    void drawBand(GL& gl, AnnotSurface& surface, const BandTransform& transform) override;
};

class LayoutCanvas final : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit LayoutCanvas(PageCanvasHost& host, QWidget* parent = nullptr);
    ~LayoutCanvas() override;

    void setBandPainter(std::shared_ptr<AnnotBandPainter> painter) { painter_ = std::move(painter); }
    // Plot encodes into tile textures since construction, and frames drawn.
    int64_t encodePlotCalls() const { return encodePlotCalls_; }
    int64_t framesDrawn() const { return framesDrawn_; }
    int64_t bandsDrawn() const { return bandsDrawn_; }
    // Draw only the clear (benchmarks compare a frame with it).
    bool clearOnly = false;
    // Blend the opaque paper over the clear as frames once did (a test compares the two ways).
    bool paperBlended = false;
    // Draws one frame at once into the widget's framebuffer, which the window shows when it next
    // composes; false when the canvas has no context yet (never shown).
    bool drawFrameNow();
    // Drops a tile's texture (the tile left for good).
    void releaseTileTexture(PlotTile& tile);
    // The texture size a tile of this frame is encoded at now: the settled zoom times the device ratio.
    QSize tileTextureSize(const QSizeF& frame) const;
    // Samples of the attachment set the last frame was drawn into (0 before the first frame, or when
    // the frame went straight into the widget's framebuffer).
    int frameSamples() const { return target_.samples(); }
    // A new context opens in three turns: its first frames show the gutter, the shadow and the blank
    // paper straight in the widget's framebuffer; once the window has composed one, a turn draws the
    // same through the attachment set and resolves it (a software rasteriser builds its resolve code
    // at the first, per context); the page is drawn in a turn after that. Counters: frames of the sheet
    // alone, and frames resolved into the widget's framebuffer.
    int64_t openingFramesDrawn() const { return openingFramesDrawn_; }
    int64_t framesResolved() const { return framesResolved_; }
    // Of those, frames resolved by the resolve program rather than the driver's copy.
    int64_t framesResolvedByProgram() const { return target_.programResolves(); }

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Records the annotation frames the GPU finished; looks again shortly while some are in flight.
    void pollFrameTimings();
    bool framePollScheduled_ = false;
    void drawTile(GL& gl, PlotTile& tile, double magnification, double dpr);
    // Where the page's top-left corner is drawn, in device pixels at scale: on a whole pixel, so
    // that glyphs laid on the page's pixel grid fill the screen's pixels instead of straddling them.
    QPointF pageCorner(double scale) const;
    bool encodeTile(GL& gl, PlotTile& tile, double scale);
    double tileEncodeScale(double magnification, double dpr) const;
    void fillRect(GL& gl, const QRectF& device, uint32_t rgba, bool blend = true);
    void bindFrame(GL& gl);
    void releaseTarget();
    enum class FrameKind : uint8_t { whole, sheet, sheetStraight };
    void drawFrame(GL* gl, FrameKind kind);  // gl: the current context's
    void resolveFirstFrame();

    PageCanvasHost& host_;
    std::shared_ptr<AnnotBandPainter> painter_;
    int64_t encodePlotCalls_ = 0, framesDrawn_ = 0, bandsDrawn_ = 0;
    int64_t openingFramesDrawn_ = 0, framesResolved_ = 0;
    enum class Opening : uint8_t { fresh, sheetShown, ready } opening_ = Opening::fresh;
    QMetaObject::Connection opened_;
    int targetW_ = 1, targetH_ = 1;
    AnnotCanvasTarget target_;
    bool targetReady_ = false;
    QMetaObject::Connection contextGone_;
    GLWidgetFramebufferGuard framebufferGuard_{*this};
};

}  // namespace sorvane
