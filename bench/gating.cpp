// Gate membership over 10,000,000 events: a rectangle, an 8-vertex polygon (in data space and, as on
// biexponential axes, in display space), an ellipse and a quadrant, each serially and through the
// chunked parallel filter. The peer is a plain pass that reads the same index list and both columns
// and does nothing else, serially and in the same chunks, so "events/s" compares like with like.
#include "gating/GateDesc.h"
#include "BenchSmoke.h"
#include "gating/IndexFilter.h"
#include "gating/MetalGating.h"

#include "foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace kestrilo;

const size_t kEvents = bench_smoke::size<size_t>(10'000'000, 20'000);

// Gates are set up field by field, as the parser leaves them, so the run measures membership alone.
GateDesc boxGate(const char* type, double x0, double x1, double y0, double y1) {
    GateDesc g;
    g.type = type;
    g.xChan = 0;
    g.yChan = 1;
    g.x0 = x0, g.x1 = x1, g.y0 = y0, g.y1 = y1;
    return g;
}

std::vector<GateDesc::Vertex> octagon(double cx, double cy, double rx, double ry) {
    std::vector<GateDesc::Vertex> v;
    for (int k = 0; k < 8; ++k) {
        const double a = k * 3.14159265358979 / 4 + 0.3;
        v.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return v;
}

struct Fixture {
    std::vector<float> x, y;
    std::vector<int32_t> pop;
    GateDesc rect, polygon, polygonDisplay, ellipse, quadrant;

    Fixture() : x(kEvents), y(kEvents), pop(kEvents) {
        std::mt19937_64 random(3);
        std::normal_distribution<float> value(50000.0f, 30000.0f);
        for (size_t i = 0; i < kEvents; ++i) x[i] = value(random), y[i] = value(random), pop[i] = int32_t(i);
        rect = boxGate("rect", 30000, 80000, 20000, 70000);
        quadrant = boxGate("quad", 50000, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           50000);
        polygon.type = "poly";
        polygon.yChan = 1;
        polygon.poly = octagon(50000, 50000, 40000, 25000);
        polygonDisplay = polygon;
        const PlotTransform biex = PlotTransform::make("biex", {}, 262144);
        polygonDisplay.xTrans = polygonDisplay.yTrans = biex;
        for (const auto& [vx, vy] : polygon.poly) polygonDisplay.polyDisp.push_back({biex.toDisp(vx), biex.toDisp(vy)});
        ellipse.type = "ellipse";
        ellipse.yChan = 1;
        ellipse.cx = 50000, ellipse.cy = 40000, ellipse.rx = 30000, ellipse.ry = 12000, ellipse.angle = 0.5;
    }
};

const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void setRate(benchmark::State& state, bool parallel) {
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kEvents, benchmark::Counter::kIsRate);
    state.counters["threads"] = double(parallel ? MetalGating::filterWorkerCount(activeProcessorCount()) : 1);
}

void runGate(benchmark::State& state, const GateDesc& gate) {
    const Fixture& f = fixture();
    const bool parallel = state.range(0) != 0;
    size_t kept = 0;
    for (auto _ : state) {
        auto inside = MetalGating::applyGate(gate, f.pop, f.x, &f.y, parallel);
        kept = inside.size();
        benchmark::DoNotOptimize(inside.data());
    }
    setRate(state, parallel);
    state.counters["kept"] = double(kept);
}

void BM_Rect(benchmark::State& state) { runGate(state, fixture().rect); }
void BM_Polygon8(benchmark::State& state) { runGate(state, fixture().polygon); }
void BM_Polygon8BiexDisplay(benchmark::State& state) { runGate(state, fixture().polygonDisplay); }
void BM_Ellipse(benchmark::State& state) { runGate(state, fixture().ellipse); }
void BM_Quadrant(benchmark::State& state) { runGate(state, fixture().quadrant); }

// Reads each index and both of its values, keeping nothing but a sum: the cost of touching the data.
void BM_PlainPass(benchmark::State& state) {
    const Fixture& f = fixture();
    const bool parallel = state.range(0) != 0;
    const int64_t workers = parallel ? MetalGating::filterWorkerCount(activeProcessorCount()) : 1;
    const size_t chunk = MetalGating::filterChunkLength(kEvents, workers);
    std::vector<double> sums(static_cast<size_t>(workers));
    for (auto _ : state) {
        auto pass = [&](int64_t c) {
            const size_t start = size_t(c) * chunk, end = std::min(start + chunk, kEvents);
            double sum = 0;
            for (size_t p = start; p < end; ++p) {
                const int32_t i = f.pop[p];
                sum += double(f.x[size_t(i)]) + double(f.y[size_t(i)]);
            }
            sums[size_t(c)] = sum;
        };
        if (parallel) concurrentPerform(workers, pass);
        else pass(0);
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    setRate(state, parallel);
}

// The rectangle test of BM_Rect with each index written unconditionally and the count advanced by
// the test's result: no branch to mispredict. The gap to BM_Rect is what the filter's branch costs.
void BM_RectWithoutBranch(benchmark::State& state) {
    const Fixture& f = fixture();
    const GateDesc& g = f.rect;
    std::vector<int32_t> kept;
    for (auto _ : state) {
        kept.resize(kEvents);
        size_t n = 0;
        for (const int32_t i : f.pop) {
            const double x = f.x[size_t(i)], y = f.y[size_t(i)];
            kept[n] = i;
            n += size_t((g.x0 <= x) & (x <= g.x1) & (g.y0 <= y) & (y <= g.y1));
        }
        kept.resize(n);
        benchmark::DoNotOptimize(kept.data());
    }
    setRate(state, false);
    state.counters["kept"] = double(kept.size());
}
BENCHMARK(BM_RectWithoutBranch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Polygon set-up: one applyGate on 16 events, so the time is that of arranging the polygon. A
// circle of 20,000 vertices (two edges per band) and a comb of 10,000 teeth (every band crosses most
// teeth, past the edge budget, so the exact test serves).
void polygonSetup(benchmark::State& state, bool comb) {
    GateDesc g;
    g.type = "poly";
    g.yChan = 1;
    const int vertices = int(state.range(0));
    for (int k = 0; k < vertices; ++k) {
        if (comb) {
            g.poly.push_back({double(k), k % 2 ? 10.0 + k : 0.0});
        } else {
            const double a = k * 2 * 3.14159265358979 / vertices;
            g.poly.push_back({50000 + 40000 * std::cos(a), 50000 + 40000 * std::sin(a)});
        }
    }
    const Fixture& f = fixture();
    const std::vector<int32_t> pop(f.pop.begin(), f.pop.begin() + 16);
    for (auto _ : state) benchmark::DoNotOptimize(MetalGating::applyGate(g, pop, f.x, &f.y, false));
}
void BM_PolygonSetupCircle(benchmark::State& state) { polygonSetup(state, false); }
void BM_PolygonSetupComb(benchmark::State& state) { polygonSetup(state, true); }
BENCHMARK(BM_PolygonSetupCircle)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PolygonSetupComb)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::iterations(1));

#define GATE_BENCH(name) \
    BENCHMARK(name)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
GATE_BENCH(BM_PlainPass);
GATE_BENCH(BM_Rect);
GATE_BENCH(BM_Polygon8);
GATE_BENCH(BM_Polygon8BiexDisplay);
GATE_BENCH(BM_Ellipse);
GATE_BENCH(BM_Quadrant);

}  // namespace

BENCHMARK_MAIN();
