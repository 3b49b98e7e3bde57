// A whole plot content computation of 1,000,000 events, as a plot window asks for it: the payload of
// a plot item, its frame stage, then the content (event columns from the registry, the population of
// a one-gate chain, one dot per event, the statistic lines) on a backend that keeps a CPU copy of
// each buffer as the GL backend does until upload. Time per plot, and the peak of heap bytes live
// during one computation above what was live before it ("peakMiB"), counted by the shared heap counter.
// Last, a dot plot's cloud image as the PDF export draws it, from its vertices and from its events,
// and as a layout tile draws it.
#include "HeapCounter.h"
#include "foundation/Dispatch.h"
#include "foundation/HugePages.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "plots/HostRenderBackend.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotCloudRaster.h"
#include "plots/PlotGPUData.h"
#include "plots/PlotPayloadBuilder.h"
#include "plots/RenderBackend.h"
#include "SeededSample.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/NativeFcsStore.h"
#include "workspace_model/PlotItem.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

namespace {

using namespace kestrilo;

constexpr int64_t kEvents = 1'000'000;
const std::string kFileId = "f990001";

class CopyingBackend final : public RenderBackend {
    struct Copy final : GPUResource {
        std::vector<uint8_t> bytes;
    };
    // The CPU copy a large vertex array is written into in place: storage left unset for the writer,
    // advised onto huge pages as the event columns are.
    struct Filled final : GPUResource {
        std::unique_ptr<uint8_t[]> bytes;
    };

protected:
    std::shared_ptr<GPUResource> createFillableBuffer(size_t length, std::span<uint8_t>& storage) override {
        if (!inPlace) return nullptr;
        auto filled = std::make_shared<Filled>();
        filled->bytes.reset(new uint8_t[length]);
        adviseHugePages(filled->bytes.get(), length);
        storage = {filled->bytes.get(), length};
        return filled;
    }
    std::shared_ptr<GPUResource> createBuffer(std::span<const uint8_t> bytes) override {
        auto copy = std::make_shared<Copy>();
        copy->bytes.assign(bytes.begin(), bytes.end());
        return copy;
    }
    std::shared_ptr<GPUResource> createTexture(std::span<const uint8_t> rgba, int64_t, int64_t) override {
        return createBuffer(rgba);
    }

public:
    bool inPlace = true;  // off: every buffer copied from a finished array
};

struct Plot {
    std::vector<FCSChannel> chans = kestrilo::bench::seededChannels();
    FlowWorkspace ws;
    FileWs fileWs;

    Plot() {
        kestrilo::bench::seedNormalSample(kFileId, kEvents);
        ws.axisTrans["CD4"] = "biex";
        GateGeom geom;  // a broad scatter gate: about nine events in ten
        geom.x0 = 10000, geom.x1 = 200000, geom.y0 = 0, geom.y1 = 200000;
        GateObj cells("g1", std::nullopt, 0, 1, "rect", geom);
        fileWs.gates.emplace("g1", cells);
        fileWs.gateOrder.push_back("g1");
    }

    PlotValue::Dict payload(const std::string& graphType, int64_t yChan) const {
        PlotItem item;
        item.id = "L1";
        item.fileId = kFileId;
        item.popId = "g1";
        item.graphType = graphType;
        item.xChan = 0;
        item.yChan = yChan;
        item.w = 400;
        item.h = 400;
        item.resolution = 256;
        PlotValue::Dict p = PlotPayloadBuilder::body(item, ws, fileWs, chans, kFileId, 0, kEvents, GateCtx::all());
        p["stats"] = PlotValue::Dict{{"show", PlotValue::Dict{{"pct", true}, {"mfi", true}}}};
        return p;
    }
};

const Plot& plot() {
    static const Plot shared;
    return shared;
}

void contentOf(benchmark::State& state, const char* graphType, int64_t yChan, bool inPlace) {
    const PlotValue::Dict payload = plot().payload(graphType, yChan);
    CopyingBackend backend;
    backend.inPlace = inPlace;
    const PlotGPUData frame = PlotCloudBuilder::buildFramePayload(payload, &backend, nullptr, 28, 1.5f);
    benchmark::DoNotOptimize(PlotCloudBuilder::buildCloudPayload(payload, frame, &backend, NativeFcsStore::shared()));  // columns now loaded
    int64_t peak = 0, dots = 0, bytes = 0;
    for (auto _ : state) {
        const size_t before = bench_heap::resetPeak();
        PlotCloudBuilder::CloudPayload cloud = PlotCloudBuilder::buildCloudPayload(payload, frame, &backend, NativeFcsStore::shared());
        peak = std::max(peak, int64_t(bench_heap::peak.load() - before));
        dots = cloud.data.pointCount;
        bytes = cloud.data.approxByteSize();
        benchmark::DoNotOptimize(cloud);
    }
    state.counters["peakMiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["dots"] = double(dots);
    state.counters["gpuMiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}

// The floor: one pass on all cores over the two columns a dot plot reads, adding them.
void plainPassOverTwoColumns(benchmark::State& state) {
    (void)plot();
    const EventColumn x = NativeFcsStore::shared().channel(kFileId, 0, 0);
    const EventColumn y = NativeFcsStore::shared().channel(kFileId, 0, 1);
    const size_t parts = size_t(std::max<int64_t>(activeProcessorCount(), 1));
    std::vector<double> sums(parts);
    for (auto _ : state) {
        concurrentPerform(int64_t(parts), [&](int64_t p) {
            const size_t begin = x->size() * size_t(p) / parts, end = x->size() * size_t(p + 1) / parts;
            double sum = 0;
            for (size_t i = begin; i < end; ++i) sum += double((*x)[i]) + double((*y)[i]);
            sums[size_t(p)] = sum;
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}

// A dot plot's cloud as the PDF export draws it at 300 dpi (400 px across: 1250): its vertices built
// on the host backend and drawn, beside its dots placed straight from the events. At 240 across, the
// image a layout tile of that size takes on screen.
void cloudImage(benchmark::State& state, int64_t side, int64_t yChan, bool fromEvents) {
    PlotValue::Dict payload = plot().payload("dot", yChan);
    payload.erase("stats");
    HostRenderBackend host;
    PlotGPUData frame = PlotCloudBuilder::buildFramePayload(payload, &host, nullptr, 0, 0.5f);
    frame.opaqueBg = true;
    benchmark::DoNotOptimize(PlotCloudBuilder::buildCloudPayload(payload, frame, &host, NativeFcsStore::shared()));
    for (auto _ : state) {
        std::optional<std::vector<uint8_t>> rgba;
        if (fromEvents) {
            if (const auto dots = PlotCloudBuilder::eventDots(payload, frame, NativeFcsStore::shared()))
                rgba = PlotCloudRaster::rasterize(frame, *dots, side, side);
        } else {
            PlotGPUData data = PlotCloudBuilder::buildCloudPayload(payload, frame, &host, NativeFcsStore::shared()).data;
            data.opaqueBg = true;
            rgba = PlotCloudRaster::rasterize(data, side, side);
        }
        if (!rgba) {
            state.SkipWithError("no image");
            return;
        }
        benchmark::DoNotOptimize(rgba->data());
    }
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(plainPassOverTwoColumns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(contentOf, dotLinear, "dot", 1, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(contentOf, dotBiexY, "dot", 2, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(contentOf, pseudoBiexY, "pseudo", 2, true)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same with the vertex array built whole, then copied into the backend.
BENCHMARK_CAPTURE(contentOf, dotLinearCopied, "dot", 1, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(contentOf, pseudoBiexYCopied, "pseudo", 2, false)->Unit(benchmark::kMillisecond)->UseRealTime();

void cloudImage300dpi(benchmark::State& state, int64_t yChan, bool fromEvents) { cloudImage(state, 1250, yChan, fromEvents); }
void cloudImageTile240(benchmark::State& state, int64_t yChan) { cloudImage(state, 240, yChan, true); }
BENCHMARK_CAPTURE(cloudImage300dpi, dotLinearFromVertices, 1, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cloudImage300dpi, dotLinearFromEvents, 1, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cloudImage300dpi, dotBiexYFromVertices, 2, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cloudImage300dpi, dotBiexYFromEvents, 2, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cloudImageTile240, dotLinearFromEvents, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cloudImageTile240, dotBiexYFromEvents, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
