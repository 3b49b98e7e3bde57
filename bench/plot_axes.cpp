// Display positions of 2,000,000 event values through each axis kind on one core, as a plot or gate
// test maps a column, and the biexponential table's interpolation alone (without the transform's
// function call); the floor is a copy of the same bytes.
#include "plot_axes/FjBiexTable.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kestrilo;

constexpr size_t kValues = 2'000'000;

void setRate(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
    state.counters["values/s"] = benchmark::Counter(double(state.iterations()) * kValues, benchmark::Counter::kIsRate);
}

const std::vector<double>& values() {
    static const std::vector<double> column = [] {
        std::mt19937_64 random(11);
        std::normal_distribution<double> value(3000.0, 20000.0);
        std::vector<double> v(kValues);
        for (double& x : v) x = value(random);
        return v;
    }();
    return column;
}

void toDisp(benchmark::State& state, const char* kind) {
    const PlotTransform transform = PlotTransform::make(kind, {}, 262144);
    const std::vector<double>& in = values();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = transform.toDisp(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}

// The table a default biexponential axis of range 262144 uses (4096 channels, the top decade's
// positive width, no extra negative decades, width basis -1000), called directly.
void tableInterp(benchmark::State& state) {
    const FjBiexTable::Table table = FjBiexTable::get(4096, 262144, std::log10(262144.0) - 1, 0, -1000);
    const std::vector<double>& in = values();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = table.interp(in[i]) / table.cr;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
    state.counters["tableLength"] = double(table.x.size());
}

void toData(benchmark::State& state, const char* kind) {
    const PlotAxis axis = PlotAxis::make(kind, {}, 262144);
    std::vector<double> in(kValues);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i) / static_cast<double>(kValues);
    std::vector<double> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = axis.toData(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}

void memcpyFloor(benchmark::State& state) {
    const std::vector<double>& in = values();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(double));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}

void makeAxis(benchmark::State& state, const char* kind) {
    for (auto _ : state) benchmark::DoNotOptimize(PlotAxis::make(kind, {{"fjWidth", -300}}, 262144));
}

}  // namespace

BENCHMARK_CAPTURE(toDisp, linear, "linear")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toDisp, log, "log")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toDisp, biex, "biex")->Unit(benchmark::kMillisecond);
BENCHMARK(tableInterp)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toData, log, "log")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toData, biex, "biex")->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyFloor)->Unit(benchmark::kMillisecond);
// A cached table: the cost of making one axis per plot.
BENCHMARK_CAPTURE(makeAxis, biex, "biex")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(makeAxis, linear, "linear")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
