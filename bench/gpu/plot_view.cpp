// Frames of a 512 × 512 plot drawn by the plot encoder into an off-screen target, as the plot view
// draws them: a dot plot of 1,000,000 events, a density plot at resolution 1024, a histogram with 8
// overlaid series, and a frame that only clears (the floor of this device). Each frame waits for the
// GPU (glFinish). Then the time from a payload handed over to the first frame read back, for the
// dot plot: GPU data, upload and read-back. Needs a display: run under xvfb-run by hand.
#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "gpu/GpuDevice.h"
#include "gpu/MetalPlotPipelines.h"
#include "gpu/MetalRenderBackend.h"
#include "gpu/OffscreenTarget.h"
#include "gpu/PlotMTKView.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/NativeFcsStore.h"
#include "workspace_model/PlotItem.h"
#include "../SeededSample.h"

#include <QApplication>
#include <QOpenGLFunctions_4_3_Core>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kestrilo;
using namespace sorvane;

constexpr int64_t kEvents = 1'000'000;
constexpr int kSide = 512;
const std::string kFileId = "f990101";

struct Sample {
    std::vector<FCSChannel> chans = kestrilo::bench::seededChannels();
    FlowWorkspace ws;
    FileWs fileWs;

    Sample() { kestrilo::bench::seedNormalSample(kFileId, kEvents); }

    PlotValue::Dict payload(const std::string& graphType, int64_t resolution) const {
        PlotItem item;
        item.id = "L1";
        item.fileId = kFileId;
        item.graphType = graphType;
        item.xChan = 0;
        if (graphType != "hist") item.yChan = 1;
        item.w = kSide;
        item.h = kSide;
        item.resolution = double(resolution);
        item.opaqueBg = true;
        PlotValue::Dict p = PlotPayloadBuilder::body(item, ws, fileWs, chans, kFileId, 0, kEvents, GateCtx::all());
        if (graphType == "hist") {
            PlotValue::List series;
            const char* strokes[8] = {"#e41a1c", "#377eb8", "#4daf4a", "#984ea3", "#ff7f00", "#a65628", "#f781bf", "#999999"};
            for (const char* stroke : strokes) {
                PlotValue::Dict entry;
                entry["fileId"] = kFileId;
                entry["stroke"] = std::string(stroke);
                series.emplace_back(std::move(entry));
            }
            p["series"] = std::move(series);
        }
        return p;
    }
};

const Sample& sample() {
    static const Sample shared;
    return shared;
}

PlotGPUData gpuData(const PlotValue::Dict& payload) {
    const PlotGPUData frame = makePlotGPUData(payload, 1.5f);
    return PlotCloudBuilder::buildCloudPayload(payload, frame, &MetalRenderBackend::shared(), NativeFcsStore::shared()).data;
}

void frames(benchmark::State& state, const std::optional<PlotGPUData>& data) {
    const MetalPlotPipelines& pipelines = MetalPlotPipelines::shared();
    if (!pipelines.device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    DeviceContextScope scope(*pipelines.device);
    GL& gl = scope.gl();
    ContextObjects* objects = ContextObjects::current(gl);
    std::optional<OffscreenTarget> target = OffscreenTarget::make(gl, kSide, kSide, 1);
    if (!objects || !target) {
        state.SkipWithError("no off-screen target");
        return;
    }
    PlotRenderPass pass{gl, *objects};
    auto frame = [&] {
        target->bind();
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(1, 1, 1, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        if (data) PlotMTKView::encodePlot(*data, pass, pipelines, float(kSide));
        gl.glFinish();
    };
    frame();  // uploads happen here, outside the timing
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlotFrame_ClearOnly(benchmark::State& state) { frames(state, std::nullopt); }
void BM_PlotFrame_Dot1M(benchmark::State& state) { frames(state, gpuData(sample().payload("dot", 256))); }
void BM_PlotFrame_Density1024(benchmark::State& state) { frames(state, gpuData(sample().payload("density", 1024))); }
void BM_PlotFrame_Hist8Series(benchmark::State& state) { frames(state, gpuData(sample().payload("hist", 256))); }

void BM_PayloadToFirstFrame_Dot1M(benchmark::State& state) {
    const PlotValue::Dict payload = sample().payload("dot", 256);
    gpuData(payload);  // the event columns are loaded once, as an open sample's are
    const MetalPlotPipelines& pipelines = MetalPlotPipelines::shared();
    for (auto _ : state) {
        const PlotGPUData data = gpuData(payload);
        benchmark::DoNotOptimize(renderPlotOffscreenPixels(data, kSide, kSide, pipelines));
    }
}

BENCHMARK(BM_PlotFrame_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Dot1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Density1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotFrame_Hist8Series)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PayloadToFirstFrame_Dot1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    QApplication app(argc, argv);
    const std::shared_ptr<GpuDevice> device = GpuDevice::shared();
    std::printf("GL device: %s\n", device ? (device->rendererName() + ", " + device->versionText()).c_str() : "none");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
