// Density work over 10,000,000 events as a density plot does it at resolution 256: the count grid,
// the blur, the coloured image (raw and smoothed) and all three in one call; a 200-bin histogram of
// the same events; the per-cell contour stage and the pseudocolour dots. The peers are plain passes
// that read the same two columns (or the one column of a histogram) and do nothing else. Binning and
// histograms of large inputs run on several threads, so every rate is over wall-clock time.
#include "plot_axes/PlotTransform.h"
#include "BenchSmoke.h"
#include "plots/DensityContours.h"
#include "plots/HistogramSeries.h"
#include "plots/MetalDensityCompute.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

namespace {

using namespace kestrilo;
namespace MDC = kestrilo::MetalDensityCompute;

const size_t kEvents = bench_smoke::size<size_t>(10'000'000, 20'000);
const size_t kDotEvents = bench_smoke::size<size_t>(2'000'000, 20'000);  // dots make 32 bytes an event; a plot of this many is already dense
constexpr int64_t kRes = 256;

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

const PlotTransform& linearAxis() {
    static const PlotTransform t = PlotTransform::make("linear", {}, 262144);
    return t;
}
const PlotTransform& biexAxis() {
    static const PlotTransform t = PlotTransform::make("biex", {}, 262144);
    return t;
}
const PlotTransform& axisOf(const char* kind) { return std::string_view(kind) == "biex" ? biexAxis() : linearAxis(); }

void setRate(benchmark::State& state, size_t events) {
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * double(events),
                                                    benchmark::Counter::kIsRate);
}

// x on a linear axis, y on the named kind.
void binEvents(benchmark::State& state, const char* yKind) {
    const Events& e = events();
    for (auto _ : state) benchmark::DoNotOptimize(MDC::bin(e.x, e.y, linearAxis(), axisOf(yKind), kRes, true));
    setRate(state, kEvents);
}

void densityImage(benchmark::State& state) {
    const Events& e = events();
    for (auto _ : state) benchmark::DoNotOptimize(MDC::densityRGBA(e.x, e.y, linearAxis(), biexAxis(), kRes, 0.42, true));
    setRate(state, kEvents);
}

// The cell stages once the grid exists: blur, smoothed colour image, raw colour image, contour lines.
// "cells/s" counts the 65,536 cells of a 256 grid.
void cellStage(benchmark::State& state, int stage) {
    const MDC::BinnedGrid binned = MDC::bin(events().x, events().y, linearAxis(), biexAxis(), kRes, false);
    const std::vector<double> smoothed = MDC::smoothGrid(binned.grid, kRes, MDC::densitySmoothSigma(kRes));
    const double mx = MDC::smoothedMax(smoothed, kEvents, true);
    for (auto _ : state) {
        switch (stage) {
        case 0: benchmark::DoNotOptimize(MDC::smoothGrid(binned.grid, kRes, MDC::densitySmoothSigma(kRes))); break;
        case 1: benchmark::DoNotOptimize(MDC::smoothDensityRGBA(smoothed, kRes, mx, 0.42, false)); break;
        case 2: benchmark::DoNotOptimize(MDC::densityRGBAFromGrid(binned.grid, kRes, binned.mx, 0.42)); break;
        default:
            benchmark::DoNotOptimize(
                MDC::contourLineGeometry(smoothed, kRes, mx, {60, 8, 400, 400}, MDC::contourLevels(), 1, false));
        }
    }
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * double(kRes * kRes),
                                                   benchmark::Counter::kIsRate);
}

void histogram(benchmark::State& state, const char* kind) {
    const std::span<const float> x = events().x;
    for (auto _ : state) benchmark::DoNotOptimize(MDC::histBins(x, axisOf(kind), 2));
    setRate(state, kEvents);
}

void pseudocolourDots(benchmark::State& state) {
    const Events& e = events();
    const std::span<const float> x(e.x.data(), kDotEvents), y(e.y.data(), kDotEvents);
    for (auto _ : state)
        benchmark::DoNotOptimize(MDC::pointVertices(x, y, linearAxis(), biexAxis(), {60, 8, 400, 400}, kRes, 0.42,
                                                    true, false));
    setRate(state, kDotEvents);
}

// The linear/linear count grid of binEvents with the axis arithmetic written inline and no running
// maximum: what binning costs without a function call per value. The gap to binEvents/linear is
// the transform's call.
void binInlineLinear(benchmark::State& state) {
    const Events& e = events();
    const double min = -0.02 * 262144, span = 262144 - min;  // the default linear axis
    std::vector<int32_t> grid(size_t(kRes * kRes));
    auto cellOf = [](double v, double lo, double width) {
        double f = (v - lo) / width;
        f = f >= 0 ? (f > 1 ? 1 : f) : 0;
        return std::clamp(int64_t(f * double(kRes)), int64_t{0}, kRes - 1);
    };
    for (auto _ : state) {
        std::fill(grid.begin(), grid.end(), 0);
        for (size_t i = 0; i < kEvents; ++i)
            ++grid[size_t(cellOf(e.y[i], min, span) * kRes + cellOf(e.x[i], min, span))];
        benchmark::DoNotOptimize(grid.data());
    }
    setRate(state, kEvents);
}

// Reads every value of the columns and keeps only their sum.
void plainPass(benchmark::State& state) {
    const Events& e = events();
    const bool twoColumns = state.range(0) == 2;
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < kEvents; ++i) sum += twoColumns ? double(e.x[i]) + double(e.y[i]) : double(e.x[i]);
        benchmark::DoNotOptimize(sum);
    }
    setRate(state, kEvents);
}

}  // namespace

BENCHMARK(plainPass)->ArgName("columns")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(binEvents, linear, "linear")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(binEvents, biex, "biex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(binInlineLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cellStage, blur, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cellStage, smoothedImage, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cellStage, rawImage, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(cellStage, contours, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(densityImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(histogram, linear, "linear")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(histogram, biex, "biex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pseudocolourDots)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
