#pragma once
// A plot's events (density image, dots, polygons) kept rendered in a target of their own. Copying it
// is all a frame costs while the events, the graph settings and the size stay, so gates, handles and
// ticks can be redrawn on every pointer move over millions of events. New events are drawn into a
// second target a bounded step at a time (millions of dots take seconds on a software rasteriser),
// the last finished layer shown meanwhile; newer events abandon the unfinished draw and start again.
// Used with a context of the group current, on the GUI thread; release it with the context it was
// made in still current.
#include "gpu/GpuDevice.h"
#include "plots/PlotGPUData.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace sorvane {

class GLPlotPipelines;
class OffscreenTarget;
struct PlotRenderPass;

class PlotEventLayer {
public:
    // How much one step may draw: the time (measured to the end of the driver's work) and, for
    // tests, a number of dots.
    struct StepLimits {
        double seconds = 0.010;
        int64_t maxPoints = std::numeric_limits<int64_t>::max();
    };
    // GUI thread.
    static StepLimits stepLimits();
    static void setStepLimits(StepLimits limits);

    enum class Progress {
        none,      // no layer could be made: the caller draws the events itself
        partial,   // a draw is under way: the frame shows what is done (or the last finished events)
        complete,  // the frame shows the events of data
    };

    PlotEventLayer();
    ~PlotEventLayer();
    PlotEventLayer(const PlotEventLayer&) = delete;
    PlotEventLayer& operator=(const PlotEventLayer&) = delete;

    // Whether data has anything the layer would hold.
    static bool hasEvents(const kestrilo::PlotGPUData& data);

    // Whether the finished events are those of data drawn at this size.
    bool holds(const kestrilo::PlotGPUData& data, float drawableWidth, int width, int height) const;
    // Draws a bounded step of data's events, cleared as the plot is (opaque white or transparent),
    // into a width × height target, begun afresh when what they depend on changed; nothing when the
    // finished events are those already. While partial, the owner asks for another step.
    Progress advance(const kestrilo::PlotGPUData& data, PlotRenderPass& pass, const GLPlotPipelines& pipelines,
                     float drawableWidth, int width, int height);
    // Copies the finished events into the whole of the framebuffer destination of width × height,
    // or while none of that size are finished the draw under way; false when there is neither.
    bool copyInto(GL& gl, uint32_t destination, int width, int height);

    // Drops the kept pixels, the draw under way and the targets.
    void release();

    // How often the events were drawn into the layer to the end.
    int64_t draws() const { return draws_; }
    // How many steps drew events.
    int64_t steps() const { return steps_; }
    // How often an unfinished draw was given up, for newer events or none.
    int64_t abandoned() const { return abandoned_; }

private:
    struct Key;
    struct Layer;
    // Draws into the layer under way until the step's limits are reached or it is finished.
    void drawStep(const kestrilo::PlotGPUData& data, PlotRenderPass& pass, const GLPlotPipelines& pipelines,
                  float drawableWidth);

    std::unique_ptr<Layer> shown_;    // finished
    std::unique_ptr<Layer> pending_;  // being drawn
    double pointsPerSecond_ = 0;      // learnt from the steps drawn; 0 before the first
    int64_t draws_ = 0, steps_ = 0, abandoned_ = 0;
};

}  // namespace sorvane
