#pragma once
// A plot's events (density image, dots, polygons) kept rendered in a target of their own. Copying it
// is all a frame costs while the events, the graph settings and the size stay, so gates, handles and
// ticks can be redrawn on every pointer move over millions of events. Used with a context of the
// group current, on the GUI thread; release it with the context it was made in still current.
#include "gpu/GpuDevice.h"
#include "plots/PlotGPUData.h"

#include <cstdint>
#include <memory>

namespace sorvane {

class MetalPlotPipelines;
class OffscreenTarget;
struct PlotRenderPass;

class PlotEventLayer {
public:
    PlotEventLayer();
    ~PlotEventLayer();
    PlotEventLayer(const PlotEventLayer&) = delete;
    PlotEventLayer& operator=(const PlotEventLayer&) = delete;

    // Whether data has anything the layer would hold.
    static bool hasEvents(const kestrilo::PlotGPUData& data);

    // Copies the events of data, cleared as the plot is (opaque white or transparent), into the
    // whole of the framebuffer destination of width × height, drawing them first when what they
    // depend on changed. False when no layer could be made; the caller then draws them itself.
    bool copyInto(const kestrilo::PlotGPUData& data, PlotRenderPass& pass, const MetalPlotPipelines& pipelines,
                  float drawableWidth, uint32_t destination, int width, int height);

    // Drops the kept pixels and the target.
    void release();

    // How often the events were drawn into the layer.
    int64_t draws() const { return draws_; }

private:
    struct Key;
    std::unique_ptr<OffscreenTarget> target_;
    std::unique_ptr<Key> key_;
    int64_t draws_ = 0;
};

}  // namespace sorvane
