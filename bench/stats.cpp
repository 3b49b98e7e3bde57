// Population statistics: every statistic (count, shares, mean, geometric mean, median, mode, SD, CV)
// of a 5,000,000-event population over 4 channels, each channel's values gathered through the
// population as the statistics table does, beside a plain pass that gathers the same values on one
// thread and only adds them: one statistic at a time, and all of them at once with the channels side
// by side on the pool (summarize), beside a parallel gather of the same values on every core into
// kept storage; each statistic alone on one channel's gathered values; and the
// statistics table of 100 samples × 20 gates from plan to rendered rows, the samples side by side,
// beside the same populations and values gathered alone.
#include "plots/MetalStats.h"
#include "BenchSmoke.h"
#include "plots/StatsTable.h"

#include "foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace kestrilo;
using MetalStats::Kind;

const size_t kEvents = bench_smoke::size<size_t>(10'000'000, 20'000);   // per column; the population is every other event
constexpr size_t kChannels = 4;

struct Fixture {
    std::vector<std::vector<float>> columns;
    std::vector<int32_t> pop;
    std::vector<float> gathered;  // channel 0 through the population
    Fixture() : columns(kChannels, std::vector<float>(kEvents)) {
        std::mt19937_64 random(5);
        std::lognormal_distribution<float> value(7.0f, 1.2f);
        for (auto& column : columns)
            for (float& v : column) v = value(random);
        for (size_t i = 0; i < kEvents; i += 2) pop.push_back(int32_t(i));
        for (const int32_t i : pop) gathered.push_back(columns[0][size_t(i)]);
    }
};

const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void gather(const std::vector<float>& column, const std::vector<int32_t>& pop, std::vector<float>& into) {
    into.clear();
    for (const int32_t i : pop)
        if (i >= 0 && size_t(i) < column.size()) into.push_back(column[size_t(i)]);
}

void setRate(benchmark::State& state, size_t events) {
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * double(events),
                                                    benchmark::Counter::kIsRate);
}

void BM_AllStatisticsFourChannels(benchmark::State& state) {
    const Fixture& f = fixture();
    const int64_t count = int64_t(f.pop.size());
    std::vector<float> values;
    values.reserve(f.pop.size());
    for (auto _ : state) {
        double sum = 0;
        for (const auto& column : f.columns) {
            gather(column, f.pop, values);
            for (const Kind kind : MetalStats::kAllKinds)
                sum += MetalStats::statValue(kind, count, int64_t(kEvents), int64_t(kEvents), values);
        }
        benchmark::DoNotOptimize(sum);
    }
    setRate(state, f.pop.size() * kChannels);
}

// What a plot's or table's population statistics cost: every channel statistic of each of the four
// channels, the channels side by side.
void BM_SummariesFourChannels(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<const std::vector<float>*> columns;
    for (const auto& column : f.columns) columns.push_back(&column);
    for (auto _ : state) benchmark::DoNotOptimize(MetalStats::summarize(f.pop, columns));
    setRate(state, f.pop.size() * kChannels);
}

// Gathers the same values and adds them: the cost of reaching the data at all.
void BM_PlainPassFourChannels(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<float> values;
    values.reserve(f.pop.size());
    for (auto _ : state) {
        double sum = 0;
        for (const auto& column : f.columns) {
            gather(column, f.pop, values);
            for (const float v : values) sum += double(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    setRate(state, f.pop.size() * kChannels);
}

// The same plain pass with the channels side by side and each gathered in parts on the pool.
void BM_PlainPassFourChannelsAllCores(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<double> sums(kChannels);
    for (auto _ : state) {
        concurrentPerform(int64_t(kChannels), [&](int64_t c) {
            const std::vector<float> values = MetalStats::gatherValues(f.pop, f.columns[size_t(c)]);
            double sum = 0;
            for (const float v : values) sum += double(v);
            sums[size_t(c)] = sum;
        });
        benchmark::DoNotOptimize(sums.data());
    }
    setRate(state, f.pop.size() * kChannels);
}

// The floor the summaries are held against: a parallel gather. Every core takes equal parts of the
// four channels, gathers its part's values through the population into storage kept between
// iterations (as the summaries' scratch is) and adds them up: no fresh pages, no ordered sums.
void BM_ParallelGatherFourChannels(benchmark::State& state) {
    const Fixture& f = fixture();
    const size_t n = f.pop.size();
    const size_t parts = size_t(std::max<int64_t>(activeProcessorCount(), 1)) * 4;  // per channel
    const size_t part = (n + parts - 1) / parts;
    std::vector<std::vector<float>> into(kChannels, std::vector<float>(n));
    std::vector<double> sums(kChannels * parts);
    for (auto _ : state) {
        concurrentPerform(int64_t(kChannels * parts), [&](int64_t t) {
            const size_t c = size_t(t) / parts, begin = std::min(size_t(t) % parts * part, n), end = std::min(begin + part, n);
            const std::vector<float>& column = f.columns[c];
            float* out = into[c].data();
            double sum = 0;
            for (size_t k = begin; k < end; ++k) {
                const int32_t i = f.pop[k];
                const float v = i >= 0 && size_t(i) < column.size() ? column[size_t(i)] : 0.0f;
                out[k] = v;
                sum += double(v);
            }
            sums[size_t(t)] = sum;
        });
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    setRate(state, n * kChannels);
}

void BM_OneStatistic(benchmark::State& state, Kind kind) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MetalStats::statValue(kind, int64_t(f.gathered.size()), std::nullopt, int64_t(kEvents), f.gathered));
    setRate(state, f.gathered.size());
}

void BM_MemcpyOfTheValues(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<float> copy(f.gathered.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.gathered.data(), copy.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    setRate(state, f.gathered.size());
}

// The plot text lines, which gather their channel through the population themselves.
void BM_LinesMedianAndMode(benchmark::State& state) {
    const Fixture& f = fixture();
    MetalStats::Config cfg;
    cfg.showPct = cfg.showMFI = cfg.showMode = true;
    cfg.mfiName = "CD4";
    for (auto _ : state) benchmark::DoNotOptimize(MetalStats::lines(f.pop, int64_t(kEvents), &f.columns[0], cfg));
    setRate(state, f.pop.size());
}

// ---- the statistics table

constexpr int kSamples = 100;
const size_t kSampleEvents = bench_smoke::size<size_t>(100'000, 2'000);

// Five rectangles on channels 0/1, each with three rectangles on channels 2/3 inside it: 20 gates.
struct TableFixture {
    std::unordered_map<std::string, GateObj> refGates;
    std::vector<std::string> order;
    std::unordered_map<std::string, GateDesc> descs;
    std::vector<FCSChannel> channels;
    std::vector<std::string> fileIds, fileNames;
    std::vector<MetalGating::Column> columns;

    TableFixture() {
        std::mt19937_64 random(9);
        std::normal_distribution<float> value(50000.0f, 25000.0f);
        for (size_t c = 0; c < kChannels; ++c) {
            auto column = std::make_shared<std::vector<float>>(kSampleEvents);
            for (float& v : *column) v = value(random);
            columns.push_back(std::move(column));
            channels.emplace_back(int64_t(c), "Ch" + std::to_string(c), "", 32, 262144, "Ch" + std::to_string(c));
        }
        int next = 0;
        auto addGate = [&](std::optional<std::string> parent, int64_t x, int64_t y, double lo, double hi) {
            const std::string id = "g" + std::to_string(++next);
            refGates.emplace(id, GateObj(id, parent, x, y, "rect", GateGeom{}, std::nullopt, "Gate " + id));
            order.push_back(id);
            GateDesc d;
            d.type = "rect";
            d.xChan = x, d.yChan = y;
            d.x0 = lo, d.x1 = hi, d.y0 = lo, d.y1 = hi;
            d.id = id;
            d.parentId = parent;
            descs.emplace(id, std::move(d));
            return id;
        };
        for (int top = 0; top < 5; ++top) {
            const std::string parent = addGate(std::nullopt, 0, 1, 10000.0 * top, 10000.0 * top + 60000);
            for (int child = 0; child < 3; ++child)
                addGate(parent, 2, 3, 20000.0 * child, 20000.0 * child + 50000);
        }
        for (int s = 0; s < kSamples; ++s) {
            fileIds.push_back("f" + std::to_string(s));
            fileNames.push_back("sample" + std::to_string(s) + ".fcs");
        }
    }
};

const TableFixture& tableFixture() {
    static const TableFixture shared;
    return shared;
}

void BM_StatsTable(benchmark::State& state, Kind kind) {
    const TableFixture& t = tableFixture();
    const MetalGating::ChannelReader reader = [&t](int64_t chan) -> MetalGating::Column {
        return chan >= 0 && size_t(chan) < t.columns.size() ? t.columns[size_t(chan)] : nullptr;
    };
    const StatsTable::MatchPop sameIds = [](const std::string& gid, const std::string&) {
        return std::optional<std::string>(gid);
    };
    size_t rows = 0;
    for (auto _ : state) {
        const StatsTable::Plan plan = StatsTable::plan(t.refGates, t.order, t.channels, kind, t.fileIds, sameIds);
        std::vector<StatsTable::FileInput> files;
        for (const auto& requests : plan.requestsPerFile)
            files.push_back({int64_t(kSampleEvents), &t.descs, &requests, reader});
        const auto values = StatsTable::computeFiles(files, kind);
        const StatsTable::Rendered table = StatsTable::render(plan.popNames, plan.pChans, MetalStats::needsChannel(kind),
                                                              plan.refChanNames, t.fileNames, plan.cellMaps, values, kind);
        rows = table.rows.size();
        benchmark::DoNotOptimize(StatsTable::csvData(table.csv));
    }
    state.counters["rows"] = double(rows);
    state.counters["samples"] = kSamples;
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kSamples * double(kSampleEvents),
                                                    benchmark::Counter::kIsRate);
}

// The table's floor: the same populations resolved and the same values gathered as the median
// table reads them, the samples side by side, each set only added up.
void BM_StatsTableGatherOnly(benchmark::State& state) {
    const TableFixture& t = tableFixture();
    const MetalGating::ChannelReader reader = [&t](int64_t chan) -> MetalGating::Column {
        return chan >= 0 && size_t(chan) < t.columns.size() ? t.columns[size_t(chan)] : nullptr;
    };
    const StatsTable::MatchPop sameIds = [](const std::string& gid, const std::string&) {
        return std::optional<std::string>(gid);
    };
    const StatsTable::Plan plan = StatsTable::plan(t.refGates, t.order, t.channels, Kind::median, t.fileIds, sameIds);
    std::vector<double> sums(plan.requestsPerFile.size());
    for (auto _ : state) {
        concurrentPerform(int64_t(plan.requestsPerFile.size()), [&](int64_t s) {
            MetalGating::PopulationMemo memo;
            double sum = 0;
            for (const StatsTable::Request& request : plan.requestsPerFile[size_t(s)]) {
                const MetalGating::Population pop = MetalGating::resolvePopulation(
                    t.descs, request.popId, std::string(), 0, int64_t(kSampleEvents), reader, memo, true);
                if (!pop || !request.chan) continue;
                for (const float v : MetalStats::gatherValues(*pop, *reader(*request.chan))) sum += double(v);
            }
            sums[size_t(s)] = sum;
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["samples"] = kSamples;
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * kSamples * double(kSampleEvents),
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlainPassFourChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPassFourChannelsAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelGatherFourChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllStatisticsFourChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SummariesFourChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOfTheValues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneStatistic, median, Kind::median)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneStatistic, mean, Kind::mean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneStatistic, geomean, Kind::geomean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneStatistic, sd, Kind::sd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneStatistic, cv, Kind::cv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneStatistic, mode, Kind::mode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinesMedianAndMode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatsTableGatherOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StatsTable, median, Kind::median)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StatsTable, pctParent, Kind::pctParent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
