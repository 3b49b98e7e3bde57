#pragma once
// The view that draws one plot from the GPU data the plot data store holds under its plot id, on
// request only; the encoder of one plot, shared with off-screen rendering and export; and the
// conversion of a plot payload to GPU data.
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
class MetalPlotPipelines;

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
                                                              int height, const MetalPlotPipelines& pipelines);

class PlotMTKView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit PlotMTKView(QWidget* parent = nullptr);
    ~PlotMTKView() override;

    std::optional<std::string> plotId;
    int64_t tileZ = 1;
    int64_t tileOrder = 0;
    std::function<void(const std::string&)> onRendered;
    std::optional<std::string> renderedPlotId;

    // Encodes the plot's draws into the pass; neither begins nor ends it.
    static void encodePlot(const kestrilo::PlotGPUData& data, PlotRenderPass& pass, const MetalPlotPipelines& pipelines,
                           float drawableWidth);

    // The current plot rendered off screen at the given size, as renderPlotOffscreenPixels.
    std::optional<std::vector<uint8_t>> renderOffscreenPixels(int width, int height);

protected:
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
};

}  // namespace sorvane
