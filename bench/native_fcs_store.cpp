// A column request after the first load is a look-up in the event store: its cost must not grow
// with the column's length. Shown beside a copy of the same column, the price a copy would add.
#include "sample_data/NativeFcsStore.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace kestrilo;

struct Loaded {
    MetalEventStore events;
    NativeFcsStore registry{events};
    explicit Loaded(int64_t eventCount) {
        events.setByteCapacity(int64_t{1} << 34);
        std::vector<std::vector<float>> columns(24, std::vector<float>(static_cast<size_t>(eventCount), 1.5f));
        registry.seedParsed("f", 2, std::move(columns), {}, std::nullopt);
    }
};

void channelOrNativeHit(benchmark::State& state) {
    Loaded loaded(state.range(0));
    int64_t chan = 0;
    for (auto _ : state) {
        EventColumn column = loaded.registry.channelOrNative("f", 2, chan);
        benchmark::DoNotOptimize(column.get());
        chan = (chan + 1) % 24;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["events"] = static_cast<double>(state.range(0));
}
BENCHMARK(channelOrNativeHit)->Arg(1'000)->Arg(100'000)->Arg(2'000'000)->UseRealTime();

void copyOfTheColumn(benchmark::State& state) {
    const std::vector<float> column(static_cast<size_t>(state.range(0)), 1.5f);
    std::vector<float> copy(column.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), column.data(), column.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(column.size() * sizeof(float)));
}
BENCHMARK(copyOfTheColumn)->Arg(2'000'000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
