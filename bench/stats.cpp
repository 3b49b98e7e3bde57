// Population statistics over 2,000,000 events: the median (a selection over a copy), the mean and the
// SD (single and double passes), the mode's 256 bins, and the plot text lines gathering a column
// through a population. The peer is the physical limit: copying the same float bytes.
#include "plots/MetalStats.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

using namespace kestrilo;

constexpr size_t kEvents = 2'000'000;

struct Fixture {
    std::vector<float> values;
    std::vector<int32_t> pop;  // every other event
    Fixture() : values(kEvents) {
        std::mt19937_64 random(5);
        std::lognormal_distribution<float> value(7.0f, 1.2f);
        for (float& v : values) v = value(random);
        for (size_t i = 0; i < kEvents; i += 2) pop.push_back(int32_t(i));
    }
};

const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void runKind(benchmark::State& state, MetalStats::Kind kind) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MetalStats::statValue(kind, int64_t(kEvents), std::nullopt, int64_t(kEvents), f.values));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEvents * sizeof(float)));
}

void BM_Median(benchmark::State& state) { runKind(state, MetalStats::Kind::median); }
void BM_Mean(benchmark::State& state) { runKind(state, MetalStats::Kind::mean); }
void BM_SD(benchmark::State& state) { runKind(state, MetalStats::Kind::sd); }
void BM_Mode(benchmark::State& state) { runKind(state, MetalStats::Kind::mode); }

void BM_LinesMedianAndMode(benchmark::State& state) {
    const Fixture& f = fixture();
    MetalStats::Config cfg;
    cfg.showPct = cfg.showMFI = cfg.showMode = true;
    cfg.mfiName = "CD4";
    for (auto _ : state) benchmark::DoNotOptimize(MetalStats::lines(f.pop, int64_t(kEvents), &f.values, cfg));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.pop.size() * (sizeof(float) + sizeof(int32_t))));
}

void BM_MemcpyPeer(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<float> copy(kEvents);
    for (auto _ : state) {
        std::memcpy(copy.data(), f.values.data(), kEvents * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEvents * sizeof(float)));
}

BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesMedianAndMode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
