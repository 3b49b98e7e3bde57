// With the parallel threshold lowered, sets of a few hundred values take the parallel schedule over
// many blocks (more than its ring of blocks holds): every statistic must equal to the bit what the
// one-thread rules give for the same values at the default threshold.
#include "plots/MetalStats.h"

#include "SerialStats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace kestrilo {
namespace metal_stats_lowered_threshold_test {

// The threshold (and the most workers) given for one scope, the defaults back afterwards.
class Lowered {
public:
    explicit Lowered(size_t n, size_t workers = 0) {
        MetalStats::setParallelValues(n);
        MetalStats::setParallelWorkers(workers);
    }
    ~Lowered() {
        MetalStats::setParallelValues(MetalStats::kParallelValues);
        MetalStats::setParallelWorkers(0);
    }
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;
};

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

void expectSame(const MetalStats::Summary& got, const MetalStats::Summary& want) {
    EXPECT_PRED2(same, got.median, want.median);
    EXPECT_PRED2(same, got.mean, want.mean);
    EXPECT_PRED2(same, got.geomean, want.geomean);
    EXPECT_PRED2(same, got.sd, want.sd);
    EXPECT_PRED2(same, got.cv, want.cv);
    EXPECT_PRED2(same, got.mode, want.mode);
}

std::vector<std::pair<std::string, std::vector<float>>> sets() {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(29);
    std::lognormal_distribution<float> lognormal(6.0f, 1.5f);
    std::vector<std::pair<std::string, std::vector<float>>> out;
    for (const size_t n : {size_t(7), size_t(63), size_t(64), size_t(65), size_t(257), size_t(1000), size_t(4097)}) {
        std::vector<float> mixed(n);
        for (float& v : mixed) {
            const uint32_t pick = random() % 100;
            v = pick == 0 ? nan : pick == 1 ? -0.0f : pick == 2 ? 0.0f : pick == 3 ? -inf : pick == 4 ? inf
              : pick < 30 ? -lognormal(random) : lognormal(random);
        }
        out.emplace_back("mixed " + std::to_string(n), mixed);
    }
    out.emplace_back("all equal", std::vector<float>(300, 42.5f));
    std::vector<float> zeros(301, 0.0f);  // one value: the mode is the first zero, here -0
    for (size_t i = 0; i < zeros.size(); i += 2) zeros[i] = -0.0f;
    out.emplace_back("zeros of both signs", zeros);
    std::vector<float> two(400, -3.0f);  // even count: the middle pair straddles the two values
    std::fill(two.begin() + 200, two.end(), 1e-40f);
    out.emplace_back("two values", two);
    std::vector<float> mostlyNan(501, nan);
    for (size_t i = 0; i < 120; ++i) mostlyNan[i * 4] = float(i);
    out.emplace_back("mostly not a number", mostlyNan);
    out.emplace_back("only not a number", std::vector<float>(200, nan));
    // Keys falling along the set, within one bucket of their upper bits or alternating between two
    // (the middle pair then straddles them): the least lower bits of each lie in the last blocks.
    for (const uint32_t second : {0x3F800000u, 0x3F810000u}) {
        std::vector<float> falling(600);
        for (size_t i = 0; i < falling.size(); ++i)
            falling[i] = std::bit_cast<float>((i % 2 ? second : 0x3F800000u) + uint32_t(falling.size() - i) * 97);
        out.emplace_back(second == 0x3F800000u ? "falling keys in one bucket" : "falling keys in two buckets", falling);
    }
    return out;
}

TEST(MetalStatsLoweredThreshold, SetsEqualTheOneThreadRules) {
    for (const auto& [name, v] : sets()) {
        SCOPED_TRACE(name);
        const MetalStats::Summary serial = MetalStats::summarize(v);
        const double median = MetalStats::median(v), geomean = MetalStats::geoMean(v), mode = MetalStats::modeVal(v);
        EXPECT_PRED2(same, serial.mean, testing::SerialStats::mean(v));
        // One worker alone must see the schedule through; two are what the fuzz target takes.
        for (const size_t workers : {size_t(0), size_t(1), size_t(2)})
            for (const size_t threshold : {size_t(8), size_t(64), size_t(200)}) {
                SCOPED_TRACE("threshold " + std::to_string(threshold) + ", workers " + std::to_string(workers));
                const Lowered lowered(threshold, workers);
                ASSERT_EQ(MetalStats::parallelValues(), threshold);
                expectSame(MetalStats::summarize(v), serial);
                EXPECT_PRED2(same, MetalStats::median(v), median);
                EXPECT_PRED2(same, MetalStats::geoMean(v), geomean);
                EXPECT_PRED2(same, MetalStats::modeVal(v), mode);
            }
        EXPECT_EQ(MetalStats::parallelValues(), MetalStats::kParallelValues);
    }
}

// Summaries hand their count tables on to the next one, clearing only the counts they wrote: sets
// whose values fall in other buckets, or in the same buckets at other lower key bits, follow one
// another (each table is used many times over), and each must still equal the one-thread rules.
TEST(MetalStatsLoweredThreshold, SummariesAfterOthersEqualTheOneThreadRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(37);
    // Values whose keys lie in [first, first + spread) (1.0f is 0x3F800000, -1.0f 0xBF800000).
    auto keys = [&](uint32_t first, uint32_t spread, size_t n) {
        std::vector<float> v(n);
        for (float& x : v) x = std::bit_cast<float>(first + uint32_t(random() % spread));
        return v;
    };
    std::vector<float> wide = keys(0x00000001u, 0x7F000000u, 700);  // positive, over most buckets
    for (size_t i = 0; i < wide.size(); i += 3) wide[i] = -wide[i];
    wide[5] = nan, wide[6] = inf, wide[7] = -inf, wide[8] = -0.0f;
    const std::vector<std::pair<std::string, std::vector<float>>> sets = {
        {"wide", wide},
        {"one bucket, high bits", keys(0x3F80F000u, 0x1000u, 301)},
        {"one bucket, low bits", keys(0x3F800000u, 0x1000u, 300)},
        {"two buckets", keys(0x3F80FF00u, 0x200u, 400)},
        {"negative", keys(0xBF800000u, 0x30000u, 257)},
        {"only not a number", std::vector<float>(130, nan)},
        {"one value", std::vector<float>(90, 2.5f)},
    };
    const Lowered lowered(64);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const auto& [name, v] : sets) {
            SCOPED_TRACE(name);
            const MetalStats::Summary s = MetalStats::summarize(v);
            EXPECT_PRED2(same, s.median, testing::SerialStats::median(v));
            EXPECT_PRED2(same, s.mean, testing::SerialStats::mean(v));
            EXPECT_PRED2(same, s.sd, testing::SerialStats::sd(v));
            EXPECT_PRED2(same, s.geomean, testing::SerialStats::geomean(v));
            EXPECT_PRED2(same, s.mode, testing::SerialStats::mode(v));
        }
        // A population of stray indices only counts nothing, and leaves the tables as it found them.
        const std::vector<int32_t> stray(200, -1);
        const std::vector<const std::vector<float>*> columns = {&wide};
        EXPECT_EQ(MetalStats::summarize(stray, columns), std::vector<MetalStats::Summary>(1));
        if (round == 1) MetalStats::handleMemoryPressure(true);  // the kept tables go: fresh ones next
    }
}

// Columns read through a population with stray indices, side by side and of different lengths.
TEST(MetalStatsLoweredThreshold, ColumnSummariesEqualTheOneThreadRules) {
    std::mt19937 random(31);
    std::lognormal_distribution<float> lognormal(4.0f, 1.0f);
    std::vector<float> a(2000), b(2000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = lognormal(random), b[i] = float(i % 37) - 12;
    const std::vector<float> shorter(a.begin(), a.begin() + 700), empty;
    std::vector<int32_t> pop;
    for (int32_t i = 1; i < 2000; i += 1 + int32_t(random() % 2)) {
        pop.push_back(i);
        if (random() % 100 == 0) pop.push_back(random() % 2 ? -5 : 2003);
    }
    const std::vector<const std::vector<float>*> columns = {&a, &b, nullptr, &shorter, &empty};
    for (const size_t events : {size_t(40), size_t(64), size_t(300), pop.size()}) {
        SCOPED_TRACE(events);
        const std::vector<int32_t> part(pop.begin(), pop.begin() + std::ptrdiff_t(events));
        const std::vector<MetalStats::Summary> serial = MetalStats::summarize(part, columns);
        std::vector<std::vector<float>> gathered;
        for (const auto* column : columns) gathered.push_back(column ? MetalStats::gatherValues(part, *column) : std::vector<float>{});
        for (const size_t workers : {size_t(0), size_t(1)}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            const Lowered lowered(64, workers);
            const std::vector<MetalStats::Summary> parallel = MetalStats::summarize(part, columns);
            ASSERT_EQ(parallel.size(), columns.size());
            for (size_t c = 0; c < columns.size(); ++c) {
                SCOPED_TRACE(c);
                expectSame(parallel[c], serial[c]);
                if (columns[c]) {
                    EXPECT_EQ(MetalStats::gatherValues(part, *columns[c]), gathered[c]);
                }
            }
        }
    }
}

// Sums whose steps round: halves of the sum's last place at nearly every step (which go to the even
// total, so each hangs on all before it), sums that grow through many binades or wander about zero,
// values far below the sum's last place, squares that round by halves. Large sets add whole blocks at
// once where they can; each sum must still be the one-thread sum to the bit, at the default threshold
// and with blocks of a few values.
TEST(MetalStatsLoweredThreshold, SumsThatRoundEqualTheOneThreadRules) {
    std::mt19937 random(43);
    std::normal_distribution<float> aroundZero(0.0f, 1000.0f);
    std::lognormal_distribution<float> lognormal(7.0f, 1.2f);
    const size_t n = 70'000;  // above the default threshold: blocks of a quarter of it
    std::vector<std::pair<std::string, std::vector<float>>> sets;
    std::vector<float> halves(n);
    halves[0] = 0x1p60f;  // the sum's last place is then 256: odd multiples of 128 are halves of it
    for (size_t i = 1; i < n; ++i) halves[i] = float(int(random() % 64) * 2 + 1) * 128.0f * (random() % 5 == 0 ? -1.0f : 1.0f);
    sets.emplace_back("halves of the last place", halves);
    std::vector<float> growing(n);
    for (size_t i = 0; i < n; ++i) growing[i] = float(i) * 1.37f + 0.001f;
    sets.emplace_back("growing through binades", growing);
    std::vector<float> wandering(n);
    for (float& v : wandering) v = aroundZero(random);
    sets.emplace_back("about zero", wandering);
    std::vector<float> tiny(n);
    for (size_t i = 0; i < n; ++i) tiny[i] = i % 1000 == 0 ? 1e30f : i % 2 ? lognormal(random) : 1e-30f;
    sets.emplace_back("far below the last place", tiny);
    // Pairs +x, -x of whole numbers: the mean is 0, and the squares are whole numbers that round by
    // halves once their sum passes 2^53.
    std::vector<float> squares(n);
    for (size_t i = 0; i + 1 < n; i += 2) squares[i] = float(1'000'000 + int(random() % 50'000)), squares[i + 1] = -squares[i];
    sets.emplace_back("squares by halves", squares);
    std::vector<float> typical(n);
    for (float& v : typical) v = random() % 20 == 0 ? -lognormal(random) * 0.01f : lognormal(random);
    sets.emplace_back("lognormal with small negatives", typical);
    // In blocks of 16: the second block starts at 2^24 - 1/16, and its exact sum stays below 2^24 by
    // less than its steps round up (each value is 3/4 of the last place, 2^-29, past a whole step),
    // so the rounded sum crosses 2^24 in the block's last step, and the last place doubles.
    std::vector<float> edge = {16777215.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
    edge.resize(16, 0.0f);
    edge.push_back(std::ldexp(2097140.0f, -29));
    edge.resize(64, std::ldexp(float((1 << 23) + 3), -31));
    sets.emplace_back("a binade's edge within a block", edge);
    for (const auto& [name, v] : sets) {
        SCOPED_TRACE(name);
        const double mean = testing::SerialStats::mean(v), sd = testing::SerialStats::sd(v);
        const double geomean = testing::SerialStats::geomean(v);
        for (const size_t threshold : {MetalStats::kParallelValues, size_t(64)}) {
            SCOPED_TRACE("threshold " + std::to_string(threshold));
            const Lowered lowered(threshold);
            const MetalStats::Summary s = MetalStats::summarize(v);
            EXPECT_PRED2(same, s.mean, mean);
            EXPECT_PRED2(same, s.sd, sd);
            EXPECT_PRED2(same, s.cv, mean == 0 ? 0 : sd * 100 / mean);
            EXPECT_PRED2(same, s.geomean, geomean);
        }
    }
}

}  // namespace metal_stats_lowered_threshold_test
}  // namespace kestrilo
