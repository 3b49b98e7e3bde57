// Gate membership over 2,000,000 events: a polygon in display space, a rotated ellipse in data space
// and a FlowJo raster ellipse, each serially and through the chunked parallel filter. The peer is the
// physical limit: copying the bytes the test reads (two float columns and the index list).
#include "gating/GateDesc.h"
#include "gating/IndexFilter.h"
#include "gating/MetalGating.h"

#include "foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace kestrilo;

constexpr size_t kEvents = 2'000'000;

struct Fixture {
    std::vector<float> x, y;
    std::vector<int32_t> pop;
    GateDesc polygon, ellipse, flowJoEllipse;

    Fixture() : x(kEvents), y(kEvents), pop(kEvents) {
        std::mt19937_64 random(3);
        std::normal_distribution<float> value(50000.0f, 30000.0f);
        for (size_t i = 0; i < kEvents; ++i) x[i] = value(random), y[i] = value(random), pop[i] = int32_t(i);
        auto object = [](JSONValue::Object members) { return JSONValue(std::move(members)); };
        const JSONValue axis = object({{"kind", "biex"}, {"range", 262144}});
        JSONValue::Array vertices;
        for (int k = 0; k < 12; ++k) {  // a twelve-sided star
            const double r = k % 2 ? 20000.0 : 45000.0, a = k * 3.14159265358979 / 6;
            vertices.push_back(JSONValue::Array{50000 + r * std::cos(a), 50000 + r * std::sin(a)});
        }
        polygon = GateDesc::parse({{"type", "poly"}, {"geom", object({{"poly", JSONValue(vertices)}})},
                                   {"xTrans", axis}, {"yTrans", axis}});
        ellipse = GateDesc::parse({{"type", "ellipse"},
                                   {"geom", object({{"cx", 50000}, {"cy", 40000}, {"rx", 30000}, {"ry", 12000},
                                                    {"angle", 0.5}})}});
        const JSONValue scale = object({{"kind", "linear"}, {"minRange", 0}, {"maxRange", 262144}});
        flowJoEllipse = GateDesc::parse(
            {{"type", "ellipse"},
             {"geom", object({{"gateRes", 256}, {"chCx", 50}, {"chCy", 40}, {"chRx", 30}, {"chRy", 12},
                              {"chAngle", 0.5}, {"gateChX", scale}, {"gateChY", scale}})}});
    }
};

const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void runGate(benchmark::State& state, const GateDesc& gate, bool parallel) {
    const Fixture& f = fixture();
    size_t kept = 0;
    for (auto _ : state) {
        auto inside = MetalGating::applyGate(gate, f.pop, f.x, &f.y, parallel);
        kept = inside.size();
        benchmark::DoNotOptimize(inside.data());
    }
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
    state.counters["kept"] = double(kept);
    state.counters["threads"] = double(parallel ? MetalGating::filterWorkerCount(activeProcessorCount()) : 1);
}

void BM_PolygonDisplaySpace(benchmark::State& state) { runGate(state, fixture().polygon, state.range(0)); }
void BM_EllipseDataSpace(benchmark::State& state) { runGate(state, fixture().ellipse, state.range(0)); }
void BM_EllipseFlowJoRaster(benchmark::State& state) { runGate(state, fixture().flowJoEllipse, state.range(0)); }
BENCHMARK(BM_PolygonDisplaySpace)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EllipseDataSpace)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EllipseFlowJoRaster)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: one pass over the same bytes (index list and both columns) into fresh memory.
void BM_CopyOfTheBytesRead(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<char> out(kEvents * (sizeof(float) * 2 + sizeof(int32_t)));
    for (auto _ : state) {
        std::memcpy(out.data(), f.pop.data(), kEvents * sizeof(int32_t));
        std::memcpy(out.data() + kEvents * 4, f.x.data(), kEvents * sizeof(float));
        std::memcpy(out.data() + kEvents * 8, f.y.data(), kEvents * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyOfTheBytesRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
