// Frames of a 512 × 512 plot drawn by the plot encoder into an off-screen target, as the plot view
// draws them: a dot plot of 1,000,000 events, a density plot at resolution 1024, a histogram with 8
// overlaid series, and a frame that only clears (the floor of this device). Each frame waits for the
// GPU (glFinish). The dot plots of 1 M and 10 M events are also repainted as the view repaints them
// while only gates or ticks change: the kept event layer copied, frame and gates drawn over it. Then the time from a payload handed over to the first frame read back, for the
// dot plot: GPU data, upload and read-back. Needs a display: run under xvfb-run by hand.
#include "gating/FlowWorkspace.h"
#include "../BenchSmoke.h"
#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "gpu/GpuDevice.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/OffscreenTarget.h"
#include "gpu/PlotEventLayer.h"
#include "gpu/PlotGLView.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/NativeFcsStore.h"
#include "workspace_model/PlotItem.h"
#include "../BenchMain.h"
#include "../SeededSample.h"
#include "../WindowBench.h"

#include <QApplication>
#include <QOpenGLFunctions_4_3_Core>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kestrilo;
using namespace sorvane;

constexpr int64_t kEvents = 1'000'000;
constexpr int kSide = 512;

struct Sample {
    std::string fileId;
    int64_t events;
    std::vector<FCSChannel> chans = kestrilo::bench::seededChannels();
    FlowWorkspace ws;
    FileWs fileWs;

    Sample(std::string id, int64_t n) : fileId(std::move(id)), events(n) { kestrilo::bench::seedNormalSample(fileId, events); }

    PlotValue::Dict payload(const std::string& graphType, int64_t resolution) const {
        PlotItem item;
        item.id = "L1";
        item.fileId = fileId;
        item.graphType = graphType;
        item.xChan = 0;
        if (graphType != "hist") item.yChan = 1;
        item.w = kSide;
        item.h = kSide;
        item.resolution = double(resolution);
        item.opaqueBg = true;
        PlotValue::Dict p = PlotPayloadBuilder::body(item, ws, fileWs, chans, fileId, 0, events, GateCtx::all());
        if (graphType == "hist") {
            PlotValue::List series;
            const char* strokes[8] = {"#e41a1c", "#377eb8", "#4daf4a", "#984ea3", "#ff7f00", "#a65628", "#f781bf", "#999999"};
            for (const char* stroke : strokes) {
                PlotValue::Dict entry;
                entry["fileId"] = fileId;
                entry["stroke"] = std::string(stroke);
                series.emplace_back(std::move(entry));
            }
            p["series"] = std::move(series);
        }
        return p;
    }
};

const Sample& sample() {
    static const Sample shared("f990101", kEvents);
    return shared;
}

const Sample& sample10M() {
    static const Sample shared("f990102", 10 * kEvents);
    return shared;
}

PlotGPUData gpuData(const PlotValue::Dict& payload) {
    const PlotGPUData frame = makePlotGPUData(payload, 1.5f);
    return PlotCloudBuilder::buildCloudPayload(payload, frame, &GLRenderBackend::shared(), NativeFcsStore::shared()).data;
}

// The device context current and a pass over an off-screen target of kSide × kSide; open() skips the
// benchmark when there is none.
struct OffscreenPass {
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    std::optional<DeviceContextScope> scope;
    ContextObjects* objects = nullptr;
    std::optional<OffscreenTarget> target;

    bool open(benchmark::State& state) {
        if (!pipelines.device) {
            state.SkipWithError("no OpenGL device");
            return false;
        }
        scope.emplace(*pipelines.device);
        objects = scope->ok() ? ContextObjects::current(scope->gl()) : nullptr;
        if (objects)
            if (std::optional<OffscreenTarget> made = OffscreenTarget::make(scope->gl(), kSide, kSide, 1))
                target.emplace(std::move(*made));
        if (!objects || !target) {
            state.SkipWithError("no off-screen target");
            return false;
        }
        return true;
    }
    GL& gl() { return scope->gl(); }
    PlotRenderPass pass() { return {scope->gl(), *objects}; }
};

void frames(benchmark::State& state, const std::optional<PlotGPUData>& data) {
    OffscreenPass p;
    if (!p.open(state)) return;
    PlotRenderPass pass = p.pass();
    GL& gl = p.gl();
    auto frame = [&] {
        p.target->bind();
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(1, 1, 1, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        if (data) PlotGLView::encodePlot(*data, pass, p.pipelines, float(kSide));
        gl.glFinish();
    };
    frame();  // uploads happen here, outside the timing
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The view's repaint while the events stay: the kept layer copied in, frame, ticks and gates drawn.
void keptEventFrames(benchmark::State& state, const PlotGPUData& data) {
    OffscreenPass p;
    if (!p.open(state)) return;
    PlotRenderPass pass = p.pass();
    GL& gl = p.gl();
    PlotEventLayer layer;
    auto frame = [&] {
        p.target->bind();
        GLint screen = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen);
        PlotEventLayer::Progress events;
        do {
            events = layer.advance(data, pass, p.pipelines, float(kSide), kSide, kSide);
        } while (events == PlotEventLayer::Progress::partial);
        if (events == PlotEventLayer::Progress::none || !layer.copyInto(gl, GLuint(screen), kSide, kSide)) return false;
        PlotGLView::encodeOverEvents(data, pass, p.pipelines);
        gl.glFinish();
        return true;
    };
    if (!frame()) {  // the events are drawn here once, outside the timing
        state.SkipWithError("no event layer");
        return;
    }
    for (auto _ : state) frame();
    if (layer.draws() != 1) state.SkipWithError("the events were drawn again");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlotFrame_ClearOnly(benchmark::State& state) { frames(state, std::nullopt); }
void BM_PlotFrame_Dot1M_KeptEvents(benchmark::State& state) {
    keptEventFrames(state, gpuData(sample().payload("dot", 256)));
}
void BM_PlotFrame_Dot10M(benchmark::State& state) { frames(state, gpuData(sample10M().payload("dot", 256))); }
void BM_PlotFrame_Dot10M_KeptEvents(benchmark::State& state) {
    keptEventFrames(state, gpuData(sample10M().payload("dot", 256)));
}
void BM_PlotFrame_Dot1M(benchmark::State& state) { frames(state, gpuData(sample().payload("dot", 256))); }
void BM_PlotFrame_Density1024(benchmark::State& state) { frames(state, gpuData(sample().payload("density", 1024))); }
void BM_PlotFrame_Hist8Series(benchmark::State& state) { frames(state, gpuData(sample().payload("hist", 256))); }

void BM_PayloadToFirstFrame_Dot1M(benchmark::State& state) {
    const PlotValue::Dict payload = sample().payload("dot", 256);
    gpuData(payload);  // the event columns are loaded once, as an open sample's are
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    for (auto _ : state) {
        const PlotGPUData data = gpuData(payload);
        benchmark::DoNotOptimize(renderPlotOffscreenPixels(data, kSide, kSide, pipelines));
    }
}

BENCHMARK(BM_PlotFrame_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Dot1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Dot1M_KeptEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Dot10M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::iterations(3));
BENCHMARK(BM_PlotFrame_Dot10M_KeptEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Density1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Hist8Series)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PayloadToFirstFrame_Dot1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    QApplication app(argc, argv);
    window_bench::printGlDevice();
    return bench_main::runBenchmarks(argc, argv);
}
