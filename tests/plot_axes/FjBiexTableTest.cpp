/*
 * Exercises the biexponential lookup table from its parameters to its cache. The first tests build
 * tables and check channels, values, ordering and the interpolation in both directions, then
 * compare indexed lookups with the full search over many probe values. The cache tests go through
 * getShared and get, which share one cache across the whole process, so they use parameter values
 * of their own to begin with a miss. One cache test installs a miss hook and has to remove it
 * before its local variables go away. The last test compares a built table with a reference file
 * and skips when that file is absent.
 */
#include "plot_axes/FjBiexTable.h"
#include "plot_axes/FjBiexTableDetail.h"
#include "foundation/NumberText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

constexpr double kDefaultPos = 4.418539921951662;  // log10(262144) - 1

// Gives the index of the first entry exactly equal to 0, or x.size() when there is none. That
// result is one past the last channel, so a missing zero fails the comparisons made with it.
size_t zeroChannel(const FjBiexTable::Table& t) {
    for (size_t j = 0; j < t.x.size(); ++j)
        if (t.x[j] == 0) return j;
    return t.x.size();
}

// Neighbours must differ, because two equal values would leave a segment of zero width to
// interpolate over. ASSERT_LT leaves only this helper: the calling test is marked failed but runs
// on.
void expectStrictlyAscending(const std::vector<double>& values) {
    for (size_t j = 1; j < values.size(); ++j) {
        ASSERT_LT(values[j - 1], values[j]) << "at " << j;
    }
}

TEST(FjBiexTable, DefaultPlotTableHasItsZeroChannelAndRange) {
    const FjBiexTable::Table t = FjBiexTable::build(4096, 262144, kDefaultPos, 0, -1000);
    ASSERT_EQ(t.x.size(), 4097u);
    ASSERT_EQ(t.y.size(), 4097u);
    EXPECT_EQ(t.cr, 4096);
    EXPECT_EQ(t.y[0], 0);
    EXPECT_EQ(t.y[1], 1);
    EXPECT_EQ(t.y[4096], 4096);
    EXPECT_EQ(zeroChannel(t), 1390u);
    EXPECT_NEAR(t.x.front(), -1.581e4, 5);
    EXPECT_NEAR(t.x.back(), 2.710e5, 100);
    expectStrictlyAscending(t.x);
    // Below the zero channel the table mirrors the part above it.
    for (size_t j : {0u, 1u, 700u, 1389u}) EXPECT_EQ(t.x[j], -t.x[2 * 1390 - j]);
    EXPECT_EQ(t.interp(0), 1390);
}

TEST(FjBiexTable, WidthBasisMovesTheZeroChannelAndFallsBackToHalfADecade) {
    struct Case { double widthBasis; size_t zero; };
    // The bases are 3, 2 and 1 decades wide as log10 of their size, and the zero channel follows
    // in proportion at about 463 channels a decade: 463, 927, 1390.
    for (const Case c : {Case{-1000, 1390}, Case{-100, 927}, Case{-10, 463}}) {
        SCOPED_TRACE(c.widthBasis);
        const auto t = FjBiexTable::build(4096, 262144, kDefaultPos, 0, c.widthBasis);
        EXPECT_EQ(zeroChannel(t), c.zero);
        expectStrictlyAscending(t.x);
    }
    // Outside 0.5 ... 3 decades (or no number) the width is 0.5 on both sides, not the nearer bound.
    const auto half = FjBiexTable::build(4096, 262144, kDefaultPos, 0, -std::sqrt(10.0));
    // In decades, -2 is about 0.30 and -5000 about 3.70, so taking the nearer bound would turn the
    // second into 3. The reference basis -sqrt(10) is 0.5 decades, which all four must match,
    // including the positive basis and the NaN.
    for (double w : {-2.0, -5000.0, 5.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(FjBiexTable::build(4096, 262144, kDefaultPos, 0, w), half);
    }
    // Without this check, a build that ignored the width basis altogether would pass the loop
    // above.
    EXPECT_NE(FjBiexTable::build(4096, 262144, kDefaultPos, 0, -1000), half);
}

TEST(FjBiexTable, NegativeDecadesAndSmallTablesStayOrdered) {
    const auto withNeg = FjBiexTable::build(4096, 262144, kDefaultPos, 1, -100);
    const auto without = FjBiexTable::build(4096, 262144, kDefaultPos, 0, -100);
    // An extra negative decade needs room below zero, which moves the zero channel up.
    EXPECT_GT(zeroChannel(withNeg), zeroChannel(without));
    expectStrictlyAscending(withNeg.x);
    // A negative neg counts as none.
    EXPECT_EQ(FjBiexTable::build(4096, 262144, kDefaultPos, -1, -100), without);

    const auto flowJo = FjBiexTable::build(256, 262144, 4.5, 0, -100);
    ASSERT_EQ(flowJo.x.size(), 257u);
    EXPECT_EQ(flowJo.cr, 256);
    expectStrictlyAscending(flowJo.x);
    // The top entry only has to land within a tenth of the maximum around 1.03 times it, that is
    // 270008 give or take 26214.
    EXPECT_NEAR(flowJo.x.back(), 262144 * 1.03, 262144 * 0.1);
}

TEST(FjBiexTable, SolveNegativeRangeFindsTheRootInItsBracket) {
    // With w = 0 the equation checked below reduces to 2 ln x = 2 ln b, so the root is b itself,
    // expected here without any rounding error.
    EXPECT_EQ(FjBiexTable::solveNegativeRange(7.5, 0), 7.5);
    for (double b : {1.0, 5.0, 10.17, 16.0}) {
        for (double w : {0.01, 0.1, 0.25, 0.5, 1.0}) {
            SCOPED_TRACE(::testing::Message() << "b " << b << " w " << w);
            const double x = FjBiexTable::solveNegativeRange(b, w);
            EXPECT_GT(x, 0);
            EXPECT_LE(x, b);
            // The root satisfies 2 ln x + w x = 2 ln b - w b. The left side rises with x and at x
            // = b exceeds the right by 2 w b, so there is one root and it lies below b. For b = 1
            // and w = 1 it is about 0.478.
            EXPECT_NEAR(2 * std::log(x) + w * x, 2 * std::log(b) - w * b, 1e-9);
        }
    }
}

TEST(FjBiexTable, InterpolatesBothWaysAndExtrapolatesAlongTheEndSegments) {
    // The segments differ in width, so a lookup that assumed even spacing would fail: 5 is halfway
    // through the 10-wide segment and gives 1.5, while 20 is halfway through the 20-wide one and
    // gives 2.5.
    const FjBiexTable::Table t{{-10, 0, 10, 30}, {0, 1, 2, 3}, 3};
    EXPECT_EQ(t.interp(5), 1.5);
    EXPECT_EQ(t.interp(20), 2.5);
    EXPECT_EQ(t.interp(10), 2);
    // The first segment rises 1 per 10, so 10 below its start gives 0 - 1 = -1. Results are not
    // held to the channel range.
    EXPECT_EQ(t.interp(-20), -1);   // first segment
    EXPECT_EQ(t.interp(50), 4);     // last segment: 2 per 20
    EXPECT_EQ(t.interpInv(0), -10);
    EXPECT_EQ(t.interpInv(2.5), 20);
    // One channel past the end continues the last segment at 20 per channel: 30 + 20 = 50.
    EXPECT_EQ(t.interpInv(4), 50);
    EXPECT_TRUE(std::isnan(t.interp(std::numeric_limits<double>::quiet_NaN())));

    const auto real = FjBiexTable::build(4096, 262144, kDefaultPos, 0, -1000);
    // A value above the table maps to more than the full axis length, so callers that divide by cr
    // must expect fractions above 1.
    EXPECT_GT(real.interp(real.x.back() * 2) / real.cr, 1);
    EXPECT_EQ(real.interpInv(0), real.x.front());
    // The sweep stays inside the table, which runs from about -15810 to 271000. The tolerance is
    // relative for large values and becomes an absolute 1e-6 for those below 1 in size.
    for (double v = -15000; v < 270000; v += 977) {
        EXPECT_NEAR(real.interpInv(real.interp(v)), v, 1e-6 * std::max(1.0, std::fabs(v)));
    }
}

TEST(FjBiexTable, TablesTooShortToInterpolateGiveNoCrash) {
    // An empty table hands the input back, and a single entry gives its y whatever the input. The
    // extra parentheses are needed because the macro would otherwise split its argument at the
    // commas inside the braces.
    EXPECT_EQ((FjBiexTable::Table{{}, {}, 0}).interp(3), 3);
    EXPECT_EQ((FjBiexTable::Table{{1}, {7}, 7}).interp(3), 7);
    EXPECT_EQ((FjBiexTable::Table{{1, 2, 3}, {0, 5}, 5}).interp(1.5), 2.5);  // lengths differ: the shorter
}

// Values probing one column: every entry, its neighbours on both sides, midpoints, random values
// over and beyond the column, huge, tiny and special values.
std::vector<double> probesFor(const std::vector<double>& a, std::mt19937_64& random) {
    // The column must not be empty and must end above its start: front and back are read below,
    // and the normal distribution needs a positive deviation, here a hundredth of the span.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> probes = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                  inf, -inf, 0.0, -0.0, std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(), 1e300, -1e300,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (size_t j = 0; j < a.size(); ++j) {
        // A search that picks the wrong side of an entry shows up at the entry itself or one
        // representable step away, where an ordinary sweep would hardly ever land.
        probes.insert(probes.end(), {a[j], std::nextafter(a[j], inf), std::nextafter(a[j], -inf)});
        if (j > 0) probes.push_back(a[j - 1] + (a[j] - a[j - 1]) / 2);
    }
    const double span = a.back() - a.front();
    std::uniform_real_distribution<double> over(a.front() - span / 8, a.back() + span / 8);
    // Exponents run from subnormal sizes near 1e-320 up to 1e308, and the sign alternates with i,
    // so magnitudes of every scale are tried on both sides of zero.
    std::uniform_real_distribution<double> exponent(-320, 308);
    for (int i = 0; i < 20000; ++i) {
        probes.push_back(over(random));
        probes.push_back((i % 2 ? 1 : -1) * std::pow(10.0, exponent(random)));
    }
    // Near zero, where data values crowd.
    std::normal_distribution<double> nearZero(0, span / 100);
    for (int i = 0; i < 20000; ++i) probes.push_back(nearZero(random));
    return probes;
}

TEST(FjBiexTable, IndexedLookupGivesTheFullSearchResultBitForBit) {
    struct Case { const char* name; double range, max, pos, neg, width; };
    const std::vector<Case> cases = {
        {"default plot table", 4096, 262144, kDefaultPos, 0, -1000},
        {"narrow width", 4096, 262144, kDefaultPos, 0, -10},
        {"extra negative decades", 4096, 262144, kDefaultPos, 1, -100},
        {"many decades: entries crowd far below the buckets", 4096, 262144, 20, 0, -1000},
        {"short table", 256, 262144, 4.5, 0, -100},
        {"three entries", 2, 1000, 2, 0, -100},
        {"fractional range", 100.5, 5000, 3, 0.5, -300},
        {"long table", 1048576, 262144, 4.5, 0, -100},
    };
    // The fixed seed repeats the same probes on each run with the same standard library, so a
    // mismatch can be reproduced. The cases draw from one generator in turn, so adding or moving a
    // case changes the probes of those after it.
    std::mt19937_64 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto indexed = FjBiexTable::build(c.range, c.max, c.pos, c.neg, c.width);
        ASSERT_NE(indexed.xIndex, nullptr);
        ASSERT_NE(indexed.yIndex, nullptr);
        // The copy keeps the same columns but loses both index pointers, which sends its lookups
        // through the full search and makes it the reference for the indexed table.
        FjBiexTable::Table plain = indexed;
        plain.xIndex = plain.yIndex = nullptr;
        EXPECT_EQ(plain, indexed);  // the index is no part of equality
        // Each direction is probed with values from the column it searches: x for interp and y for
        // interpInv.
        for (const bool inverse : {false, true}) {
            const auto probes = probesFor(inverse ? indexed.y : indexed.x, random);
            size_t mismatches = 0;
            for (double v : probes) {
                const double fast = inverse ? indexed.interpInv(v) : indexed.interp(v);
                const double full = inverse ? plain.interpInv(v) : plain.interp(v);
                // Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, neither of which
                // == would do. The counter sits behind &&, so it moves only on a mismatch; the
                // first five are printed and the rest are just counted.
                if (std::bit_cast<uint64_t>(fast) != std::bit_cast<uint64_t>(full) && mismatches++ < 5) {
                    ADD_FAILURE() << (inverse ? "interpInv(" : "interp(") << v << "): " << fast << " not " << full;
                }
            }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST(FjBiexTable, ColumnChangedInLengthFallsBackToTheFullSearch) {
    auto t = FjBiexTable::build(256, 262144, 4.5, 0, -100);
    // The index was made for 257 entries and the columns now hold 100, so following it could point
    // past their end. The lookups have to notice the changed length and agree with a table that
    // has no index.
    t.x.resize(100);
    t.y.resize(100);
    FjBiexTable::Table plain = t;
    plain.xIndex = plain.yIndex = nullptr;
    for (double v = t.x.front() - 10; v < t.x.back() + 10; v += 13.7) EXPECT_EQ(t.interp(v), plain.interp(v));
    for (double v = -2; v < 102; v += 0.37) EXPECT_EQ(t.interpInv(v), plain.interpInv(v));
}

TEST(FjBiexTable, ParametersNoTableCanBeBuiltFromGiveTheDefaultTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto fallback = FjBiexTable::build(4096, 262144, kDefaultPos, 0, -1000);
    // An unusable case must give the complete default table, so asking for 256 channels can return
    // 4097 entries. Callers therefore have to scale by the cr of the table they get, not by the
    // range they asked for.
    struct Case { const char* name; double range, max, pos, neg, width; bool usable; };
    const std::vector<Case> cases = {
        {"range not a number", nan, 262144, 4.5, 0, -100, false},
        {"negative range", -5, 262144, 4.5, 0, -100, false},
        {"range below 1", 0.5, 262144, 4.5, 0, -100, false},
        {"range above 2^20", 1048577, 262144, 4.5, 0, -100, false},
        {"infinite range", inf, 262144, 4.5, 0, -100, false},
        {"infinite maximum", 256, inf, 4.5, 0, -100, false},
        {"negative maximum", 256, -1, 4.5, 0, -100, false},
        {"pos not a number", 256, 262144, nan, 0, -100, false},
        {"no positive total width", 256, 262144, -3, 0, -100, false},
        {"infinite neg", 256, 262144, 4.5, inf, -100, false},
        {"neg not a number", 256, 262144, 4.5, nan, -100, false},
        {"range 1", 1, 262144, 4.5, 0, -100, true},
        {"fractional range", 4096.5, 262144, 4.5, 0, -100, true},
        {"width basis not a number takes width 0.5", 256, 262144, 4.5, 0, nan, true},
        {"negative neg counts as 0", 256, 262144, 4.5, -2, -100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = FjBiexTable::build(c.range, c.max, c.pos, c.neg, c.width);
        ASSERT_EQ(t.y.size(), t.x.size());
        EXPECT_EQ(t.cr, t.y.back());
        for (double v : t.x) ASSERT_TRUE(std::isfinite(v));
        if (!c.usable) {
            EXPECT_EQ(t, fallback);
            continue;
        }
        // A fractional range is rounded down before the entry for channel 0 is added: 4096.5 gives
        // 4096 + 1 = 4097 entries.
        EXPECT_EQ(t.x.size(), static_cast<size_t>(std::floor(c.range)) + 1);
        // Range 1 gives just two entries, and their order is not checked.
        if (t.x.size() > 2) expectStrictlyAscending(t.x);
    }
    // The longest range still builds its own table.
    EXPECT_EQ(FjBiexTable::build(1048576, 262144, 4.5, 0, -100).x.size(), 1048577u);
}

TEST(FjBiexTableCache, KeyIsTheShortestDescriptionOfEachValue) {
    // Whole numbers keep a trailing .0, and the sign of -0.0 is kept as well, so 0.0 and -0.0 lead
    // to different keys although they compare equal.
    EXPECT_EQ(FjBiexTable::cacheKey(4096, 262144, kDefaultPos, 0, -1000),
              "4096.0|262144.0|4.418539921951662|0.0|-1000.0");
    EXPECT_EQ(FjBiexTable::cacheKey(256, 262144, 4.5, 0, -100), "256.0|262144.0|4.5|0.0|-100.0");
    EXPECT_EQ(FjBiexTable::cacheKey(256, 1e20, 0.1, -0.0, -100), "256.0|1e+20|0.1|-0.0|-100.0");
}

TEST(FjBiexTableCache, EqualParametersShareOneTable) {
    const double maxValue = 123457.0;  // a key no other test uses
    const auto first = FjBiexTable::getShared(4096, maxValue, 4, 0, -100);
    // Comparing the shared pointers proves that the very same table came back; the two checks
    // after it compare contents.
    EXPECT_EQ(FjBiexTable::getShared(4096, maxValue, 4, 0, -100), first);
    EXPECT_EQ(FjBiexTable::get(4096, maxValue, 4, 0, -100), *first);
    EXPECT_EQ(*first, FjBiexTable::build(4096, maxValue, 4, 0, -100));
}

TEST(FjBiexTableCache, KeepsTheMostRecentlyUsed256) {
    const double base = 200000.0;  // keys no other test uses
    const auto kept = FjBiexTable::getShared(64, base, 4, 0, -100);
    const auto evicted = FjBiexTable::getShared(64, base + 1, 4, 0, -100);
    // The loop brings the keys to 300 and uses base again after each new one. What stays is base
    // and the latest 255, base + 45 to base + 299, so base + 1 is long gone.
    for (int i = 2; i < 300; ++i) {
        (void)FjBiexTable::getShared(64, base + i, 4, 0, -100);
        (void)FjBiexTable::getShared(64, base, 4, 0, -100);  // used again: stays
    }
    EXPECT_EQ(FjBiexTable::detail::cachedTableCount(), 256u);
    EXPECT_EQ(FjBiexTable::getShared(64, base, 4, 0, -100), kept);
    // Evicted: a new table, equal to the old one, which its holders still keep intact.
    const auto rebuilt = FjBiexTable::getShared(64, base + 1, 4, 0, -100);
    // The evicted pointer is still held here, so its memory cannot be reused and a different
    // address really means a new table.
    EXPECT_NE(rebuilt, evicted);
    EXPECT_EQ(*rebuilt, *evicted);
}

TEST(FjBiexTableCache, LongTablesAreBoundedByBytes) {
    // 2^20 entries a side: 16 MiB a table, so far fewer than 256 fit in 256 MiB.
    for (int i = 0; i < 20; ++i) (void)FjBiexTable::getShared(1048576, 300000.0 + i, 4, 0, -100);
    // Two columns of 1048577 doubles at 8 bytes take just over 16 MiB, and 256 / 16 gives the
    // limit of 16 tables.
    EXPECT_LE(FjBiexTable::detail::cachedTableCount(), 16u);
    EXPECT_GE(FjBiexTable::detail::cachedTableCount(), 1u);
}

TEST(FjBiexTableCache, TwoThreadsMissingTogetherBothBuildAndTheLaterStoreWins) {
    const double maxValue = 98765.0;
    std::mutex m;
    std::condition_variable cv;
    int misses = 0;
    bool laterDone = false;
    // The first thread to miss waits until the second has built and stored its table.
    FjBiexTable::detail::setMissHookForTesting([&] {
        // The hook has to be called without the cache's own lock held. Thread a waits in here
        // until b has finished a whole getShared, and b could never finish if a kept the cache
        // locked.
        std::unique_lock lock(m);
        const int me = ++misses;
        cv.notify_all();
        if (me == 1) cv.wait(lock, [&] { return laterDone; });
    });
    std::shared_ptr<const FjBiexTable::Table> earlier, later;
    std::thread a([&] { earlier = FjBiexTable::getShared(1024, maxValue, 4, 0, -100); });
    {
        std::unique_lock lock(m);
        // Thread b starts only once a has registered its miss, which makes a the one that waits.
        // The predicate also covers a having notified before this wait began.
        cv.wait(lock, [&] { return misses == 1; });
    }
    std::thread b([&] {
        later = FjBiexTable::getShared(1024, maxValue, 4, 0, -100);
        // The lock is taken after getShared returns, because the hook locks the same mutex on this
        // thread and would otherwise deadlock.
        std::lock_guard lock(m);
        laterDone = true;
        cv.notify_all();
    });
    b.join();
    a.join();
    // The hook captures locals of this test by reference, so it must be gone before they are
    // destroyed and before another test misses.
    FjBiexTable::detail::setMissHookForTesting(nullptr);

    EXPECT_EQ(misses, 2);
    // The names follow the order of the misses, not of the stores: a missed first but stored last.
    // Both pointers are held, so different addresses mean two separate builds.
    ASSERT_NE(earlier, later);
    EXPECT_EQ(*earlier, *later);
    // Thread a stored last: its table is the entry now.
    EXPECT_EQ(FjBiexTable::getShared(1024, maxValue, 4, 0, -100), earlier);
}

TEST(FjBiexTableCache, ManyThreadsGetEqualTables) {
    const double maxValue = 55555.0;
    // The vector has its final size before any thread starts, so each thread writes its own
    // element and nothing moves. The index is captured by value because the loop goes on changing
    // it.
    std::vector<FjBiexTable::Table> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = FjBiexTable::get(2048, maxValue, 3.5, 0.5, -300); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, results.front());
    EXPECT_EQ(results.front(), FjBiexTable::build(2048, maxValue, 3.5, 0.5, -300));
}

}  // namespace
}  // namespace kestrilo

namespace kestrilo {
namespace {

// One unit of the last of six significant digits of a printed value ("-865.899", "259859").
double printedUnit(double v) {
    // Zero has no logarithm and gets a fixed unit. Otherwise the leading digit's exponent less 5
    // gives the unit: 865.899 has exponent 2, so 1e-3, and 259859 has exponent 5, so 1.
    if (v == 0) return 1e-6;
    return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 5);
}

// A lookup table FlowJo wrote itself (channel index and the data value at it, six significant digits)
// for width basis -7.943282, one negative decade, 4.418540 positive decades and top 262144 on 4096
// channels: ours must give the same values at every channel, and the same channels for those values.
// FlowJo's own values carry noise of up to one unit in their last digit beyond the rounding to six
// digits (their third differences are hundreds of times ours, random in sign, largest where the table
// is a difference of large terms): agreement is to that last printed digit.
TEST(FjBiexTableOracle, MatchesTheTableFlowJoWrote) {
    const char* name = "flowjo/biex_table_l256_w-7.943282_n1_m4.418540_r262144.csv";
    const auto path = testing::sharedDataFile(name);
    if (!path) GTEST_SKIP() << "shared data file " << name << " not present";
    const auto bytes = testing::readFileBytes(*path);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::pair<double, double>> rows;  // channel, value
    // Without any newline, find gives npos and adding 1 wraps round to 0, so the text would be
    // read from its start.
    size_t begin = text.find('\n') + 1;           // past the header line
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // A last row without a closing newline still counts.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        const auto channel = NumberText::parseDouble(line.substr(0, comma));
        const auto value = NumberText::parseDouble(line.substr(comma + 1));
        ASSERT_TRUE(channel && value) << line;
        rows.emplace_back(*channel, *value);
        begin = end + 1;
    }
    ASSERT_EQ(rows.size(), 4096u);

    // The built table has 4097 entries and the file 4096 rows, so the comparison is driven by the
    // rows.
    const FjBiexTable::Table table = FjBiexTable::build(4096, 262144, 4.418540, 1, -7.943282);
    ASSERT_EQ(table.cr, 4096);
    for (const auto& [channel, value] : rows) {
        SCOPED_TRACE(::testing::Message() << "channel " << channel << ", value " << value);
        const double unit = printedUnit(value);
        EXPECT_NEAR(table.interpInv(channel), value, unit);
        // The other way: the channel lies within the channels of the values the printed one stands for.
        EXPECT_LE(table.interp(value - unit), channel + 1e-9);
        EXPECT_GE(table.interp(value + unit), channel - 1e-9);
    }
}

}  // namespace
}  // namespace kestrilo
