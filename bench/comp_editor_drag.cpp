// The compensation editor's work per pointer event and per commit: one drag event solves a
// coefficient with 32 medians of one compensated channel over the 2500 plotted events; a commit
// recomputes every fluorescence channel for them. The peer is the physical limit: copying the bytes
// one drag event reads (the matched columns of the plotted events, 32 times).
#include "sample_data/CompMath.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>

namespace {

using namespace kestrilo;

constexpr size_t kPlotted = 2500;
constexpr int64_t kChannels = 12;

struct DragFixture {
    std::vector<FCSChannel> chans;
    std::vector<std::string> names;
    CompMath::Matrix mat;
    CompMath::Columns data;
    std::vector<int32_t> pop;

    DragFixture() {
        std::mt19937_64 random(11);
        std::lognormal_distribution<float> value(7.0f, 1.2f);
        std::uniform_real_distribution<double> spill(0.0, 0.15);
        for (int64_t c = 0; c < kChannels; ++c) {
            names.push_back("FL" + std::to_string(c + 1) + "-A");
            chans.emplace_back(c, names.back(), "", 32, 262144.0);
            data.emplace_back(100'000);
            for (float& v : data.back()) v = value(random);
        }
        mat.assign(kChannels, std::vector<double>(kChannels));
        for (int64_t i = 0; i < kChannels; ++i)
            for (int64_t j = 0; j < kChannels; ++j) mat[size_t(i)][size_t(j)] = i == j ? 1.0 : spill(random);
        // Every 40th event, as the editor samples a population of 100,000.
        for (size_t k = 0; k < kPlotted; ++k) pop.push_back(static_cast<int32_t>(k * 40));
    }
};

const DragFixture& dragFixture() {
    static const DragFixture shared;
    return shared;
}

void BM_DragEventSolve12Channels(benchmark::State& state) {
    const DragFixture& f = dragFixture();
    CompMath::Matrix mat = f.mat;
    const double target = CompMath::median(CompMath::compChannelValues(f.data, f.chans, f.names, mat, f.pop, 3)) * 0.8;
    for (auto _ : state) {
        const double coef = CompMath::solveCompElem(f.data, f.chans, f.names, mat, 2, 3, 3, target, f.pop);
        benchmark::DoNotOptimize(coef);
        // The dragged cell's two channels, redrawn after each event.
        auto x = CompMath::compChannelValues(f.data, f.chans, f.names, mat, f.pop, 3);
        auto y = CompMath::compChannelValues(f.data, f.chans, f.names, mat, f.pop, 2);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CommitAllChannels12(benchmark::State& state) {
    const DragFixture& f = dragFixture();
    for (auto _ : state) {
        auto all = CompMath::compAllChannels(f.data, f.chans, f.names, f.mat, f.pop);
        benchmark::DoNotOptimize(all.size());
    }
}

// 34 passes (32 medians and the two redrawn channels) over the matched columns of the plotted events.
void BM_PeerCopyOfTheBytesReadPerDragEvent(benchmark::State& state) {
    const size_t bytes = 34 * kChannels * kPlotted * sizeof(float);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_DragEventSolve12Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitAllChannels12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerCopyOfTheBytesReadPerDragEvent)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
