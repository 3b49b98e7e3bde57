// Density work over 2,000,000 events as a density or pseudocolour plot does it: the count grid, the
// coloured image, the blur and the dots. The floor is a copy of the two event columns.
#include "plot_axes/PlotTransform.h"
#include "plots/DensityContours.h"
#include "plots/MetalDensityCompute.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kestrilo;
namespace MDC = kestrilo::MetalDensityCompute;

constexpr size_t kEvents = 2'000'000;

struct Events {
    std::vector<float> x, y;
};

const Events& events() {
    static const Events columns = [] {
        std::mt19937_64 random(17);
        std::normal_distribution<float> a(40000.0f, 15000.0f), b(1500.0f, 2500.0f);
        Events e;
        e.x.resize(kEvents);
        e.y.resize(kEvents);
        for (size_t i = 0; i < kEvents; ++i) {
            e.x[i] = a(random);
            e.y[i] = b(random);
        }
        return e;
    }();
    return columns;
}

void binEvents(benchmark::State& state, const char* kind) {
    const PlotTransform x = PlotTransform::make("linear", {}, 262144), y = PlotTransform::make(kind, {}, 262144);
    const Events& e = events();
    for (auto _ : state) benchmark::DoNotOptimize(MDC::bin(e.x, e.y, x, y, state.range(0), true));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEvents));
}

void pseudocolourDots(benchmark::State& state) {
    const PlotTransform x = PlotTransform::make("linear", {}, 262144), y = PlotTransform::make("biex", {}, 262144);
    const Events& e = events();
    for (auto _ : state)
        benchmark::DoNotOptimize(MDC::pointVertices(e.x, e.y, x, y, {60, 8, 400, 400}, 256, 0.42, true, false));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEvents));
}

// The per-cell stages of a density and a contour plot once the grid exists.
void smoothAndColour(benchmark::State& state) {
    const int64_t res = state.range(0);
    const PlotTransform x = PlotTransform::make("linear", {}, 262144), y = PlotTransform::make("biex", {}, 262144);
    const MDC::BinnedGrid binned = MDC::bin(events().x, events().y, x, y, res, false);
    for (auto _ : state) {
        const std::vector<double> smoothed = MDC::smoothGrid(binned.grid, res, MDC::densitySmoothSigma(res));
        const double mx = MDC::smoothedMax(smoothed, kEvents, true);
        benchmark::DoNotOptimize(MDC::smoothDensityRGBA(smoothed, res, mx, 0.42, false));
        benchmark::DoNotOptimize(
            MDC::contourLineGeometry(smoothed, res, mx, {60, 8, 400, 400}, MDC::contourLevels(), 1, false));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * res * res));
}

void memcpyFloor(benchmark::State& state) {
    const Events& e = events();
    std::vector<float> x(kEvents), y(kEvents);
    for (auto _ : state) {
        std::memcpy(x.data(), e.x.data(), kEvents * sizeof(float));
        std::memcpy(y.data(), e.y.data(), kEvents * sizeof(float));
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEvents));
}

}  // namespace

BENCHMARK_CAPTURE(binEvents, linear, "linear")->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(binEvents, biex, "biex")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(pseudocolourDots)->Unit(benchmark::kMillisecond);
BENCHMARK(smoothAndColour)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
