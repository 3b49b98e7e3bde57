#pragma once
// The view that draws one plot from the GPU data the plot data store holds under its plot id, on
// request only; the encoder of one plot, shared with off-screen rendering and export; and the
// conversion of a plot payload to GPU data.
#include "gpu/GLWidgetFramebufferGuard.h"
#include "gpu/GpuDevice.h"
#include "plot_axes/PlotValue.h"
#include "plots/PlotGPUData.h"

#include <QOpenGLWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

class ContextObjects;
class GLPlotPipelines;
class PlotEventLayer;

// The frame stage of a payload made through the shared backend and the tick-label atlas. Any thread.
kestrilo::PlotGPUData makePlotGPUData(const kestrilo::PlotValue::Dict& payload, float gateHaloWidth);

// What one plot is encoded into: the current context's entry points and objects, a pass whose
// target is already bound and cleared.
struct PlotRenderPass {
    GL& gl;
    ContextObjects& objects;
};

// Renders data (absent: nothing but the clear) into a new width × height target the way the view
// draws it (cleared to opaque white when opaqueBg, else transparent) and returns BGRA rows top
// first; none when a side is below 1, there is no device or queue, or the render failed. GUI thread.
std::optional<std::vector<uint8_t>> renderPlotOffscreenPixels(const std::optional<kestrilo::PlotGPUData>& data, int width,
                                                              int height, const GLPlotPipelines& pipelines);

class PlotGLView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit PlotGLView(QWidget* parent = nullptr);
    ~PlotGLView() override;

    std::optional<std::string> plotId;
    int64_t tileZ = 1;
    int64_t tileOrder = 0;
    std::function<void(const std::string&)> onRendered;
    std::optional<std::string> renderedPlotId;

    // Encodes the plot's draws into the pass; neither begins nor ends it. The same as the events
    // followed by what lies over them.
    static void encodePlot(const kestrilo::PlotGPUData& data, PlotRenderPass& pass, const GLPlotPipelines& pipelines,
                           float drawableWidth);
    // The density image or the dots, then the polygons.
    static void encodeEvents(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                             const GLPlotPipelines& pipelines, float drawableWidth);
    // The pieces of encodeEvents, which draw the same pixels when encoded in its order: the density
    // image; the dots first … first + count − 1 (none with a density image), so millions of them can
    // be drawn over several frames; the polygons.
    static void encodeDensity(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                              const GLPlotPipelines& pipelines);
    static void encodePointRange(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                 const GLPlotPipelines& pipelines, float drawableWidth, int64_t first, int64_t count);
    static void encodePolygons(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                               const GLPlotPipelines& pipelines);
    // The dots encodeEvents draws: those the point buffer holds, none with a density image.
    static int64_t drawablePointCount(const kestrilo::PlotGPUData& data);
    // The gate outlines, the frame and the tick labels. With a drawable width every line is at least
    // one of its pixels wide, as a rasteriser of the page draws it, whatever the scale.
    static void encodeOverEvents(const kestrilo::PlotGPUData& data, PlotRenderPass& pass,
                                 const GLPlotPipelines& pipelines, float drawableWidth = 0);

    // The current plot rendered off screen at the given size, as renderPlotOffscreenPixels.
    std::optional<std::vector<uint8_t>> renderOffscreenPixels(int width, int height);

    // How often the events were drawn afresh (to the end) rather than copied from the kept layer.
    int64_t eventLayerDraws() const;
    // How often a draw of the events in steps was given up unfinished, for newer events or none.
    int64_t eventLayerDrawsAbandoned() const;
    // How many steps drew events into the kept layer.
    int64_t eventLayerSteps() const;

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void releaseEventLayer();
    void queueEventStep();
    void drawEventStep();

    std::unique_ptr<PlotEventLayer> eventLayer_;
    QMetaObject::Connection contextGone_;
    int64_t eventLayerDrawsBefore_ = 0;  // of layers since released
    int64_t eventLayerAbandonedBefore_ = 0, eventLayerStepsBefore_ = 0;
    struct EventTarget {
        int width = 0, height = 0;
        float drawableWidth = 0;
    } eventTarget_;  // of the last frame: what the steps between frames draw for
    bool eventStepQueued_ = false;
    GLWidgetFramebufferGuard framebufferGuard_{*this};
};

}  // namespace sorvane
