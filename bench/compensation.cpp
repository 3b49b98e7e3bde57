// Compensation of 2,000,000 events through a 24 × 24 spillover, spread over every core. Flops are
// counted as the inner loop does them: one multiply and one add per (event, output, input), so
// 2 × 24 × 24 per event.
#include "sample_data/Compensation.h"
#include "BenchSmoke.h"

#include "foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using namespace kestrilo;

// Times Compensation::apply on one synthetic data set, built once and then only read. Each
// iteration copies the columns with the clock stopped, moves the copy into the call, and frees the
// result with the clock stopped again, so every call starts from the same values.
const size_t kEvents = bench_smoke::size<size_t>(2'000'000, 20'000);
constexpr size_t kDetectors = 24;

struct Fixture {
    std::vector<std::vector<float>> data;
    std::vector<std::string> names;
    Spillover spill;

    Fixture() {
        // The fixed seed repeats the same draws on each run; coefficients are drawn before events,
        // so changing kDetectors changes the event values too.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> coefficient(0.0, 0.1);
        std::normal_distribution<float> value(2000.0f, 5000.0f);
        for (size_t i = 0; i < kDetectors; ++i) {
            names.push_back("FL" + std::to_string(i + 1) + "-A");
            // Both lists take the same names in the same order, so detector i is row i and column
            // i of the matrix.
            spill.names.push_back(names.back());
            std::vector<double> row(kDetectors);
            for (size_t j = 0; j < kDetectors; ++j) row[j] = i == j ? 1.0 : coefficient(random);
            spill.mat.push_back(std::move(row));
        }
        data.assign(kDetectors, std::vector<float>(kEvents));
        for (auto& column : data)
            for (float& v : column) v = value(random);
    }
};

const Fixture& fixture() {
    // Built on the first call; at 2,000,000 events the columns hold 24 × 2,000,000 × 4 bytes = 192
    // MB.
    static const Fixture shared;
    return shared;
}

void BM_ApplySpillover24x24(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<float>> input = f.data;
        state.ResumeTiming();
        auto result = Compensation::apply(std::move(input), f.names, f.spill);
        benchmark::DoNotOptimize(result.compensated.back().data());
        state.PauseTiming();
        result = {};  // freeing the columns is not part of the work
        state.ResumeTiming();
    }
    const double events = double(state.iterations()) * double(kEvents);
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    // 1,152 flops an event, so 2,000,000 events make 2.304 GFLOP an iteration; kIsRate divides by
    // elapsed time.
    state.counters["GFLOP/s"] =
        benchmark::Counter(events * 2.0 * kDetectors * kDetectors / 1e9, benchmark::Counter::kIsRate);
    state.counters["threads"] = double(activeProcessorCount());
}
// Real time is needed because the main thread's CPU time would miss work done on other threads.
BENCHMARK(BM_ApplySpillover24x24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_smoke::minTime(2.0));

}  // namespace

BENCHMARK_MAIN();
