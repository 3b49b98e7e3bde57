/*
 * Checks the statistics over float sets, the summaries of columns read through a population, and
 * the text lines made from them. A set goes through `stat` one kind at a time and through
 * `summarize` for the whole group, and both results are held against hand-worked numbers, against
 * `Naive` within a tolerance, or against `SerialStats` exactly. For columns, `gatherValues` turns
 * population and column into the flat list those rules take; its order matters, since rounded sums
 * depend on it. Generators are local to their test with fixed seeds, and no setting is changed, so
 * the tests can run in any order.
 */
#include "plots/MetalStats.h"

#include "SerialStats.h"
#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>

namespace {

using namespace kestrilo;
using MetalStats::Kind;

// Fills in a count, no parent and a total of 100 so that a test can give just a kind and its
// values; the kinds that need a channel are the ones asked for through it.
double stat(Kind kind, const std::vector<float>& values) {
    return MetalStats::statValue(kind, int64_t(values.size()), std::nullopt, 100, values);
}

// The names must survive a trip both ways, so a kind added to the enum needs a row here as well.
TEST(MetalStatsKind, RawValuesRoundTripAndChannelNeeds) {
    const struct {
        Kind kind;
        const char* raw;
        bool needs;
    } cases[] = {{Kind::count, "count", false},   {Kind::pctParent, "pctParent", false},
                 {Kind::pctTotal, "pctTotal", false}, {Kind::median, "median", true},
                 {Kind::mean, "mean", true},       {Kind::geomean, "geomean", true},
                 {Kind::sd, "sd", true},           {Kind::cv, "cv", true},
                 {Kind::mode, "mode", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(MetalStats::rawValue(c.kind), c.raw);
        EXPECT_EQ(MetalStats::kindFromRawValue(c.raw), c.kind);
        EXPECT_EQ(MetalStats::needsChannel(c.kind), c.needs);
    }
    // Matching is exact: a capital, a trailing space, a shortened name or nothing at all gives no
    // kind instead of the nearest one.
    for (const char* other : {"", "Count", "median ", "geoMean", "pct"})
        EXPECT_EQ(MetalStats::kindFromRawValue(other), std::nullopt) << other;
}

// Shares are count * 100 / base, with a base of 0 taken as 1: 5 of a total of 0 gives 500. A
// parent that is absent is a different case from a parent of 0 and gives 100 whatever the count.
TEST(MetalStatsValue, CountsAndShares) {
    EXPECT_EQ(MetalStats::statValue(Kind::count, 12, 40, 100, {}), 12);
    EXPECT_EQ(MetalStats::statValue(Kind::pctParent, 12, std::nullopt, 100, {}), 100);
    EXPECT_EQ(MetalStats::statValue(Kind::pctParent, 0, 0, 100, {}), 0);
    EXPECT_EQ(MetalStats::statValue(Kind::pctParent, 3, 0, 100, {}), 300);  // a parent of 0 counts as 1
    EXPECT_EQ(MetalStats::statValue(Kind::pctParent, 10, 40, 100, {}), 25);
    EXPECT_EQ(MetalStats::statValue(Kind::pctTotal, 10, 40, 400, {}), 2.5);
    EXPECT_EQ(MetalStats::statValue(Kind::pctTotal, 5, std::nullopt, 0, {}), 500);
}

// Worked by hand: {1, 2, 3, 4} has mean 2.5 and squared deviations summing to 5, divided by n - 1
// = 3. The geometric mean drops -1 and 0 and takes the root of 4 * 9. For {-1, 1} the mean is 0,
// so cv is 0 and not a division by it. The mode of {0, 256} is a tie between the first and last
// bin, and the first one's middle is 0.5.
TEST(MetalStatsValue, KnownSmallSets) {
    const struct {
        Kind kind;
        std::vector<float> values;
        double expected;
    } cases[] = {
        {Kind::median, {1, 2, 3, 4}, 2.5},
        {Kind::median, {5, 1, 3}, 3},
        {Kind::median, {7}, 7},
        {Kind::mean, {1, 2, 3, 4}, 2.5},
        {Kind::sd, {42}, 0},
        {Kind::sd, {1, 2, 3, 4}, std::sqrt(5.0 / 3.0)},
        {Kind::geomean, {-1, 0, 4, 9}, 6},
        {Kind::geomean, {-1, 0}, 0},
        {Kind::cv, {-1, 1}, 0},
        {Kind::cv, {2, 4}, std::sqrt(2.0) * 100 / 3},
        {Kind::mode, {7, 7, 7}, 7},
        {Kind::mode, {0, 256}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(MetalStats::rawValue(c.kind)) + " of " + std::to_string(c.values.size()));
        EXPECT_NEAR(stat(c.kind, c.values), c.expected, 1e-12);
    }
    // The sign of the mean carries over: mean -3, squared deviations 1 + 1 + 4 = 6, over 2 gives
    // sd √3, so cv is about -57.7.
    const double cv = stat(Kind::cv, {-2, -2, -5});
    EXPECT_LT(cv, 0);
    EXPECT_NEAR(cv, -std::sqrt(3.0) * 100 / 3, 1e-12);
}

// The count passed is 25 while the list is empty, so the zero has to come from the missing values
// and not from the count.
TEST(MetalStatsValue, NoValuesGiveZeroForEveryChannelKind) {
    for (const Kind kind : MetalStats::kAllKinds) {
        if (!MetalStats::needsChannel(kind)) continue;
        EXPECT_EQ(MetalStats::statValue(kind, 25, 50, 100, {}), 0) << MetalStats::rawValue(kind);
    }
    EXPECT_EQ(MetalStats::median({}), 0);
    EXPECT_EQ(MetalStats::geoMean({}), 0);
    EXPECT_EQ(MetalStats::modeVal({}), 0);
}

// The result is the middle of the fullest of 256 equal bins, lo + span * (bin + 0.5) / 256. In the
// negative case the bins are 2 wide and the three zeros come out at quotient 256, one past the
// end; held to bin 255 they give -1.
TEST(MetalStatsValue, ModeBinsTiesAndRange) {
    // Range 0..256: bin width 1. Two values in bin 10, three in bin 200: bin 200 wins.
    EXPECT_DOUBLE_EQ(MetalStats::modeVal({0, 10.2f, 10.7f, 200.1f, 200.5f, 200.9f, 256}), 200.5);
    // Equal counts in bins 10 and 200: the lower bin wins.
    EXPECT_DOUBLE_EQ(MetalStats::modeVal({0, 10.2f, 10.7f, 200.1f, 200.5f, 256}), 10.5);
    // Negative range; the largest value falls into the last bin.
    EXPECT_DOUBLE_EQ(MetalStats::modeVal({-512, 0, 0, 0}), -512 + 512 * (255.5 / 256));
}

// Straightforward versions of each statistic, for comparison on random data.
struct Naive {
    // Takes its own copy because it sorts. It needs at least one value, and no NaN, which would
    // break the ordering that the sort relies on.
    static double median(std::vector<float> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) * 0.5;
    }
    // The sum runs in long double, so where that type is wider than double its last bits can
    // differ from a sum in double; comparisons with it therefore need a tolerance.
    static double mean(const std::vector<float>& v) {
        long double s = 0;
        for (float x : v) s += x;
        return double(s / v.size());
    }
    // Divides by n - 1, except for a single value, where the divisor 1 avoids 0 / 0 and the result
    // is 0.
    static double sd(const std::vector<float>& v) {
        const long double m = mean(v);
        long double s = 0;
        for (float x : v) s += (x - m) * (x - m);
        return double(std::sqrt(s / (v.size() > 1 ? v.size() - 1 : 1)));
    }
    // Values of zero or below have no logarithm and are left out of the divisor too; with nothing
    // left the result is 0.
    static double geomean(const std::vector<float>& v) {
        long double s = 0;
        size_t k = 0;
        for (float x : v)
            if (x > 0) {
                s += std::log((long double)x);
                ++k;
            }
        return k ? double(std::exp(s / k)) : 0;
    }
    // Needs two different values: with hi equal to lo the quotient is 0 / 0, which has no valid
    // conversion to int.
    static double mode(const std::vector<float>& v) {
        const double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
        std::vector<int> bins(256);
        // The largest value gives exactly 256, so the minimum with 255 keeps it inside the array
        // and puts it in the last bin.
        for (float x : v) bins[std::min(255, int((x - lo) / (hi - lo) * 256))]++;
        const int best = int(std::max_element(bins.begin(), bins.end()) - bins.begin());  // first maximum
        return lo + (hi - lo) * ((best + 0.5) / 256);
    }
};

// The median picks values without summing the set, so it must match exactly. The sums are compared
// relative to their size, and the added 1e-12 leaves some room when n is 1 and the sd is 0.
TEST(MetalStatsValue, MatchesNaiveReferenceOnRandomData) {
    std::mt19937 random(11);
    std::normal_distribution<float> value(800.0f, 600.0f);
    for (const size_t n : {size_t(1), size_t(2), size_t(3), size_t(1000), size_t(1001), size_t(65536)}) {
        SCOPED_TRACE(n);
        std::vector<float> v(n);
        for (float& x : v) x = value(random);
        const double mean = Naive::mean(v);
        EXPECT_EQ(stat(Kind::median, v), Naive::median(v));
        EXPECT_NEAR(stat(Kind::mean, v), mean, 1e-9 * std::abs(mean));
        EXPECT_NEAR(stat(Kind::sd, v), Naive::sd(v), 1e-9 * Naive::sd(v) + 1e-12);
        EXPECT_NEAR(stat(Kind::cv, v), Naive::sd(v) * 100 / mean, 1e-8 * std::abs(Naive::sd(v) * 100 / mean) + 1e-12);
        EXPECT_NEAR(stat(Kind::geomean, v), Naive::geomean(v), 1e-9 * Naive::geomean(v));
        // A single value has no span, which `Naive::mode` cannot divide by.
        if (n > 1) {
            EXPECT_DOUBLE_EQ(stat(Kind::mode, v), Naive::mode(v));
        }
    }
}

using Serial = kestrilo::testing::SerialStats;

// Sets large enough to be worked out in parts on the pool (several waves of the summary too) and
// smaller ones, each statistic equal to the serial rule.
TEST(MetalStatsValue, SetsInPartsAndWholeEqualTheSerialRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(3);
    // The standard fixes the numbers of mt19937 but not how a distribution uses them, so the sets
    // may differ between standard libraries. That does no harm: every expected value is worked out
    // from the same set.
    std::lognormal_distribution<float> lognormal(6.0f, 1.5f);
    std::vector<std::pair<std::string, std::vector<float>>> sets;
    for (const size_t n : {size_t(200'001), size_t(200'000), size_t(700'001), size_t(30'001), size_t(1'000)}) {
        std::vector<float> mixed(n);
        for (size_t i = 0; i < n; ++i) {
            // One value in a hundred for each of NaN, -0, 0, -inf and inf, then about 25 in a
            // hundred negative and 70 positive.
            const uint32_t pick = random() % 100;
            mixed[i] = pick == 0 ? nan : pick == 1 ? -0.0f : pick == 2 ? 0.0f : pick == 3 ? -inf : pick == 4 ? inf
                     : pick < 30 ? -lognormal(random) : lognormal(random);
        }
        sets.emplace_back("mixed " + std::to_string(n), mixed);
    }
    std::vector<float> finite(700'003);  // finite sums whose last bits depend on the order of adding
    for (float& x : finite) x = random() % 4 == 0 ? -lognormal(random) : lognormal(random) * 1e3f;
    sets.emplace_back("finite over several waves", finite);
    // No span at all: the mode cannot be found by dividing by hi - lo here.
    sets.emplace_back("all equal", std::vector<float>(150'000, 42.5f));
    // Sorted, places 74,999 and 75,000 hold -3 and a subnormal, so the median is -1.5; taking
    // either place alone would give -3 or almost 0.
    std::vector<float> two(150'000, -3.0f);
    std::fill(two.begin() + 75'000, two.end(), 1e-40f);   // even count: the middle pair straddles them
    sets.emplace_back("two values", two);
    std::vector<float> twoSmall(1000, -3.0f);  // the same, few enough for one thread
    std::fill(twoSmall.begin() + 500, twoSmall.end(), 1e-40f);
    sets.emplace_back("two values, small", twoSmall);
    // The lower half falls from 1.9999 and the upper half starts at 2.001 (i = 10,000). Those two
    // are the middle pair, on either side of 2, where a float's exponent changes.
    std::vector<float> nearBy(20'000);  // middle pair in neighbouring buckets of the upper key bits
    for (size_t i = 0; i < nearBy.size(); ++i) nearBy[i] = i < 10'000 ? 1.9999f - float(i) * 1e-7f : 2.0f + float(i) * 1e-7f;
    sets.emplace_back("middle pair across a bucket edge", nearBy);
    // Small sets are bucketed over their own key range: one narrow enough for a key a bucket, with
    // repeats, and the same with one far value that puts the whole cluster in a single bucket.
    std::vector<float> cluster(5'000);
    // Floats near 100 are 2^-17 apart, about 7.6e-6, so steps of 1e-5 stay distinct: 700 different
    // values within some 920 neighbouring floats, each there 7 or 8 times.
    for (size_t i = 0; i < cluster.size(); ++i) cluster[i] = std::nextafter(100.0f, 200.0f) + float(i % 700) * 1e-5f;
    sets.emplace_back("a narrow cluster, small", cluster);
    // The set added above holds its own copy, so the vector can grow here without changing it.
    cluster.push_back(-3e38f);
    sets.emplace_back("a narrow cluster and a far value, small", cluster);
    std::vector<float> edges{0.1f, 1.8f};  // values on and next to every edge of the mode's bins
    // Edge k gets k % 5 + 1 triples, so neighbouring edges carry different counts and a value put
    // one bin off can change which bin leads.
    for (int k = 0; k <= 256; ++k) {
        const float at = float(0.1 + (1.8 - 0.1) * k / 256);
        for (int copies = 0; copies <= k % 5; ++copies)
            edges.insert(edges.end(), {at, std::nextafter(at, 0.0f), std::nextafter(at, 2.0f)});
    }
    sets.emplace_back("on the mode's bin edges", edges);
    // A value whose quotient is exactly 16 bins while the product with the reciprocal of the span
    // falls just short of it: the mode is bin 16, not 15.
    const float low = -6.539852142333984f, high = 48.340476989746094f, edge = -3.1098315715789795f;
    // Bin 16 should hold the 10 edge values and 6 from its middle, against 6 in bin 15. If the
    // edge values slipped down a bin, 15 would lead by 16 to 6, so the error shows in the result.
    std::vector<float> edgeMode{low, high};
    edgeMode.insert(edgeMode.end(), 10, edge);
    edgeMode.insert(edgeMode.end(), 6, low + (high - low) * 15.5f / 256);
    edgeMode.insert(edgeMode.end(), 6, low + (high - low) * 16.5f / 256);
    sets.emplace_back("mode on a bin edge the reciprocal misses", edgeMode);
    // The same edges, enough of them for the summary that bins whole key buckets: the buckets that
    // hold a bin edge are counted value by value.
    std::vector<float> manyEdges;
    while (manyEdges.size() < 100'000) manyEdges.insert(manyEdges.end(), edges.begin(), edges.end());
    // One round of the edges is 2,306 values, so 44 rounds make 101,464; whole rounds keep the
    // proportions between the bins.
    sets.emplace_back("on the mode's bin edges, many", manyEdges);
    // Whole rounds again: 2,917 times 24 values is 70,008, and bin 16 still leads bin 15 by 16 to
    // 6.
    std::vector<float> manyEdgeMode;
    while (manyEdgeMode.size() < 70'000) manyEdgeMode.insert(manyEdgeMode.end(), edgeMode.begin(), edgeMode.end());
    sets.emplace_back("mode on a bin edge the reciprocal misses, many", manyEdgeMode);
    // The values run from -5 to 298,795, which makes a bin about 1,167 wide.
    std::vector<float> wide(90'000);  // bins narrower than the key buckets, and sums over ten binades
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = float(i % 997) * (i % 3 == 0 ? 300.0f : 0.3f) - 5.0f;
    sets.emplace_back("bins narrower than buckets", wide);
    // There are 40,000 numbers and 60,001 NaN. With NaN sorted last, the middle place 50,000 lies
    // among the NaN, past every number.
    std::vector<float> mostlyNan(100'001, nan);
    for (size_t i = 0; i < 40'000; ++i) mostlyNan[i * 2] = float(i);
    sets.emplace_back("mostly not a number", mostlyNan);
    for (const auto& [name, v] : sets) {
        SCOPED_TRACE(name);
        const double median = Serial::median(v), mean = Serial::mean(v), sd = Serial::sd(v);
        // A NaN never equals itself, so a plain comparison would fail where both sides rightly
        // give NaN. Zeros of either sign count as equal here, unlike in the large column test
        // below.
        const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
        EXPECT_PRED2(same, stat(Kind::median, v), median);
        EXPECT_PRED2(same, stat(Kind::mean, v), mean);
        EXPECT_PRED2(same, stat(Kind::sd, v), sd);
        // A NaN mean is not equal to 0, so it takes the division and stays NaN in the expected
        // value.
        EXPECT_PRED2(same, stat(Kind::cv, v), mean == 0 ? 0 : sd * 100 / mean);
        EXPECT_PRED2(same, stat(Kind::geomean, v), Serial::geomean(v));
        EXPECT_PRED2(same, stat(Kind::mode, v), Serial::mode(v));
        // The same expectations again for the path that works out the statistics together, which
        // may not differ from the single ones in any bit.
        const MetalStats::Summary all = MetalStats::summarize(v);
        EXPECT_PRED2(same, all.median, median);
        EXPECT_PRED2(same, all.mean, mean);
        EXPECT_PRED2(same, all.sd, sd);
        EXPECT_PRED2(same, all.geomean, Serial::geomean(v));
        EXPECT_PRED2(same, all.mode, Serial::mode(v));
    }
}

TEST(MetalStatsValue, GatherAndColumnSummariesFollowThePopulation) {
    std::vector<float> a(300'000), b(300'000);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(i % 977), b[i] = float((i * 7) % 1013) - 500;
    std::vector<int32_t> pop;
    for (int32_t i = 0; i < 300'000; i += 3) pop.push_back(i);
    // The strays sit in the middle of the population as well as at its end, and 300,000 is the
    // first index past the columns, so a bound that is off by one would show.
    pop.insert(pop.begin() + 5000, {-1, 400'000});   // indices the columns do not hold are left out
    pop.push_back(300'000);
    std::vector<float> expectedA, expectedB;
    // Both columns have the same length, so one check serves for both, and the values keep the
    // population's order.
    for (const int32_t i : pop)
        if (i >= 0 && size_t(i) < a.size()) expectedA.push_back(a[size_t(i)]), expectedB.push_back(b[size_t(i)]);
    EXPECT_EQ(MetalStats::gatherValues(pop, a), expectedA);
    const auto summaries = MetalStats::summarize(pop, {&a, nullptr, &b});
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0], MetalStats::summarize(expectedA));
    // A null column keeps its place with an empty summary, so results still line up with the
    // columns passed in.
    EXPECT_EQ(summaries[1], MetalStats::Summary{});
    EXPECT_EQ(summaries[2], MetalStats::summarize(expectedB));
    // The comparisons above set `summarize` against itself; this one ties it to an independent
    // rule.
    EXPECT_EQ(summaries[2].median, Serial::median(expectedB));
}

// Columns read through large populations (several waves, stray indices among them), one column alone
// and several side by side: every statistic equals the serial rule over the gathered values.
TEST(MetalStatsValue, ColumnSummariesOfLargePopulationsEqualTheSerialRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(21);
    std::lognormal_distribution<float> lognormal(7.0f, 1.2f);
    const size_t events = 1'300'000;
    std::vector<float> mixed(events), finite(events), zeros(events);
    for (size_t i = 0; i < events; ++i) {
        // Out of 200: one each for NaN, -0, 0 and inf, 56 negative and 140 positive. The same draw
        // shapes `zeros`, where multiples of 3 become NaN and the rest take their sign from being
        // odd or even.
        const uint32_t pick = random() % 200;
        mixed[i] = pick == 0 ? nan : pick == 1 ? -0.0f : pick == 2 ? 0.0f : pick == 3 ? inf : pick < 60 ? -lognormal(random)
                                                                                                     : lognormal(random);
        finite[i] = lognormal(random) * (random() % 3 == 0 ? 1e-3f : 1e3f);  // sums whose last bits follow the order
        zeros[i] = pick % 3 == 0 ? nan : pick % 2 ? -0.0f : 0.0f;       // one value: the mode is the first zero
    }
    // The population starts 1, 3, 5, so its first value is NaN and its first zero is the -0 at
    // index 3: the mode must be -0.
    zeros[1] = nan, zeros[3] = -0.0f, zeros[9] = 0.0f;  // the first zero is not the first of every run of four
    std::vector<int32_t> pop;
    // Odd indices give 650,000 events, so values are read with gaps and not as one run; about 13
    // strays are expected among them.
    for (int32_t i = 1; i < int32_t(events); i += 2) {
        pop.push_back(i);
        if (random() % 50'000 == 0) pop.push_back(random() % 2 ? -7 : int32_t(events) + 3);
    }
    // Columns shorter than the population: in one column of two added side by side, whole blocks
    // of values are missing, and an empty column has none.
    const std::vector<float> shorter(finite.begin(), finite.begin() + 900'001), empty;
    for (const auto& [name, columns] : std::vector<std::pair<std::string, std::vector<const std::vector<float>*>>>{
             {"mixed alone", {&mixed}},
             {"side by side", {&finite, &mixed, &zeros}},
             {"of different lengths", {&mixed, &shorter, &empty, &finite}}}) {
        SCOPED_TRACE(name);
        const auto summaries = MetalStats::summarize(pop, columns);
        ASSERT_EQ(summaries.size(), columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::vector<float> v = MetalStats::gatherValues(pop, *columns[c]);
            // With no index inside the column there is nothing to give the serial rules, and the
            // summary must be the default one.
            if (v.empty()) {
                EXPECT_EQ(summaries[c], MetalStats::Summary{});
                continue;
            }
            // The sign of zero counts here, because for the `zeros` column it is all that tells
            // the right mode from a wrong one.
            const auto same = [](double a, double b) {
                return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
            };
            const double mean = Serial::mean(v);
            EXPECT_PRED2(same, summaries[c].median, Serial::median(v));
            EXPECT_PRED2(same, summaries[c].mean, mean);
            EXPECT_PRED2(same, summaries[c].sd, Serial::sd(v));
            EXPECT_PRED2(same, summaries[c].cv, mean == 0 ? 0 : Serial::sd(v) * 100 / mean);
            EXPECT_PRED2(same, summaries[c].geomean, Serial::geomean(v));
            EXPECT_PRED2(same, summaries[c].mode, Serial::mode(v));
        }
    }
}

// Large summaries run side by side on the pool (as a table's samples do), each beside the storage
// the others hand back: every one equals the same summary run alone.
TEST(MetalStatsValue, LargeSummariesSideBySideEqualEachAlone) {
    std::mt19937 random(8);
    std::lognormal_distribution<float> lognormal(5.0f, 1.0f);
    std::vector<std::vector<float>> columns(6, std::vector<float>(400'000));
    for (auto& column : columns)
        for (float& x : column) x = random() % 7 == 0 ? -lognormal(random) : lognormal(random);
    std::vector<std::vector<int32_t>> pops(3);
    // Population k starts at k and steps by k + 1: 400,000, 200,000 and 133,333 events, so the
    // tasks differ in size and need not finish together.
    for (size_t k = 0; k < pops.size(); ++k)
        for (int32_t i = int32_t(k); i < 400'000; i += int32_t(k) + 1) pops[k].push_back(i);
    const auto columnsOf = [&](size_t k) {
        return std::vector<const std::vector<float>*>{&columns[2 * k], &columns[2 * k + 1]};
    };
    std::vector<std::vector<MetalStats::Summary>> alone;
    // Worked out before anything runs side by side, so these are the results to hold the rounds
    // against.
    for (size_t k = 0; k < pops.size(); ++k) alone.push_back(MetalStats::summarize(pops[k], columnsOf(k)));
    for (int round = 0; round < 3; ++round) {
        // Sized beforehand, so each task writes its own element and needs no lock. The tasks hold
        // references to locals, so they must have finished before the comparison reads the
        // results.
        std::vector<std::vector<MetalStats::Summary>> together(pops.size());
        concurrentPerform(int64_t(pops.size()), [&](int64_t k) {
            together[size_t(k)] = MetalStats::summarize(pops[size_t(k)], columnsOf(size_t(k)));
        });
        EXPECT_EQ(together, alone) << "round " << round;
    }
    // `columnsOf(1)` starts at column 2, so this checks the summary through a population against
    // the one over the same values gathered first.
    EXPECT_EQ(alone[1][0], MetalStats::summarize(MetalStats::gatherValues(pops[1], columns[2])));
}

TEST(MetalStatsValue, NonFiniteValuesDoNotFail) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> sets = {{nan}, {nan, nan, 1}, {inf, 1, 2}, {-inf, inf}, {1, nan, 3, -inf}};
    // Results are not compared; the calls just have to return. In {-inf, inf} the span is infinite
    // and inf / inf is NaN, which is no usable bin number.
    for (const auto& values : sets)
        for (const Kind kind : MetalStats::kAllKinds) (void)stat(kind, values);
    // Values that are not numbers sort last: the finite ones still give the lower middle.
    EXPECT_EQ(MetalStats::median({3, nan, 1}), 3);
    // NaN is left out of the count as well as the product: √36 is 6, while dividing by three
    // values would give about 3.3.
    EXPECT_EQ(MetalStats::geoMean({nan, 4, 9}), 6);
    MetalStats::Config cfg;
    cfg.showMFI = cfg.showGeoMean = cfg.showMode = true;
    const std::vector<float> column = {inf, nan, -inf};
    // Three flags must still give three lines when the column holds no finite value, so the number
    // formatting has to cope with whatever the statistics return.
    EXPECT_EQ(MetalStats::lines({0, 1, 2}, 3, &column, cfg).size(), 3u);
}

// Shares below 1 get two decimals and from 1 upwards one: 2 of 400 is "0.50%", 4 of 400 is "1.0%".
// An empty population of 0 events gives "0.00%", not a division by zero.
TEST(MetalStatsLines, Share) {
    MetalStats::Config cfg;
    cfg.showPct = true;
    // 300 indices, all 0: with no column, the size is what the share uses.
    std::vector<int32_t> pop(300);
    EXPECT_EQ(MetalStats::lines(std::vector<int32_t>(1), 400, nullptr, cfg), std::vector<std::string>{"0.25%"});
    EXPECT_EQ(MetalStats::lines(pop, 400, nullptr, cfg), std::vector<std::string>{"75.0%"});
    EXPECT_EQ(MetalStats::lines(std::vector<int32_t>(2), 400, nullptr, cfg), std::vector<std::string>{"0.50%"});
    EXPECT_EQ(MetalStats::lines(std::vector<int32_t>(4), 400, nullptr, cfg), std::vector<std::string>{"1.0%"});
    EXPECT_EQ(MetalStats::lines({}, 0, nullptr, cfg), std::vector<std::string>{"0.00%"});
    cfg.numOnly = true;  // does not change the share line
    EXPECT_EQ(MetalStats::lines(pop, 400, nullptr, cfg), std::vector<std::string>{"75.0%"});
}

TEST(MetalStatsLines, ValueLinesInOrderAndNumOnly) {
    const std::vector<float> column = {1000, 9999, 1234, 1235, 1, 5000};
    const std::vector<int32_t> pop = {0, 2, 3, 5};  // 1000, 1234, 1235, 5000: median 1234.5
    MetalStats::Config cfg;
    cfg.showMFI = true;
    cfg.mfiName = "CD4";
    // The MFI line shows the median, 1234.5 rounded up; the mean of these four would be 2117.25.
    EXPECT_EQ(MetalStats::lines(pop, 6, &column, cfg), std::vector<std::string>{"MFI CD4  1235"});
    cfg.numOnly = true;
    EXPECT_EQ(MetalStats::lines(pop, 6, &column, cfg), std::vector<std::string>{"1235"});

    // Starting from a fresh config also clears `numOnly`, so the labels are back.
    cfg = {};
    cfg.showPct = cfg.showMFI = cfg.showMedian = cfg.showGeoMean = cfg.showMode = true;
    cfg.mfiName = "CD8";
    const std::vector<float> values = {1000, 1234, 1235, 5000};
    // The order is fixed: share, MFI, median, geometric mean, mode. The share is 4 of 6 events.
    const std::vector<std::string> expected = {
        "66.7%",
        "MFI CD8  1235",
        "Median CD8  1235",
        "GeoMean CD8  " + MetalStats::roundedText(MetalStats::geoMean(values)),
        "Mode CD8  " + MetalStats::roundedText(MetalStats::modeVal(values)),
    };
    EXPECT_EQ(MetalStats::lines(pop, 6, &column, cfg), expected);
    // The expected lines above were built with the same functions, so literal texts are needed to
    // pin the numbers themselves.
    EXPECT_EQ(MetalStats::roundedText(MetalStats::geoMean(values)), "1661");
    // Bins are 4000 / 256 = 15.625 wide, and the four values fall into four different ones. The
    // lowest bin wins the tie, with its middle at 1007.8.
    EXPECT_EQ(MetalStats::roundedText(MetalStats::modeVal(values)), "1008");
}

TEST(MetalStatsLines, NoColumnEmptyNameAndStrayIndices) {
    MetalStats::Config cfg;
    cfg.showMode = true;
    cfg.mfiName = "CD4";
    // Without a column the line is still written, with 0 as its value.
    EXPECT_EQ(MetalStats::lines({0, 1}, 2, nullptr, cfg), std::vector<std::string>{"Mode CD4  0"});
    cfg.mfiName.clear();
    // An empty name leaves the spaces around it in place, hence three in a row.
    EXPECT_EQ(MetalStats::lines({0, 1}, 2, nullptr, cfg), std::vector<std::string>{"Mode   0"});
    // Indices outside the column are skipped rather than read.
    const std::vector<float> column = {-7.6f, 3};
    cfg.showMode = false;
    cfg.showMedian = true;
    // Of the four indices just 0 lies inside the column of two, so the median is -7.6 and prints
    // as -8.
    EXPECT_EQ(MetalStats::lines({0, -1, 5, 1000000}, 2, &column, cfg), std::vector<std::string>{"Median   -8"});
}

// Halves go up, towards positive infinity, so 2.5 gives 3 but -2.5 gives -2, and a result of zero
// has no minus sign. The last two values exceed the largest 64-bit signed integer, about 9.22e18,
// so the text cannot come from a cast to one.
TEST(MetalStatsLines, RoundedText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{2.5, "3"},     {-2.5, "-2"}, {-0.4, "0"}, {-0.0, "0"}, {1234.49, "1234"},
                 {-7.6, "-8"},   {1e20, "100000000000000000000"}, {9.5e18, "9500000000000000000"}};
    for (const auto& c : cases) EXPECT_EQ(MetalStats::roundedText(c.value), c.text) << c.value;
}

}  // namespace
