// Counts of inputs large enough to be split into parts and run a block at a time, against one event
// at a time through the per-event path.
#include "plots/EventBlocks.h"
#include "plots/HistogramSeries.h"
#include "plots/MetalDensityCompute.h"

#include "plot_axes/PlotTransform.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

using namespace kestrilo;
namespace MDC = kestrilo::MetalDensityCompute;

// Enough events for several parts at a small resolution, a block count that does not divide them,
// and specials and out-of-range values sprinkled through.
std::vector<float> column(uint64_t seed, size_t n) {
    using L = std::numeric_limits<float>;
    const float specials[] = {L::quiet_NaN(), L::infinity(), -L::infinity(), -1e9f, 1e9f, 0.0f, -0.0f, 262144.0f};
    std::mt19937_64 random(seed);
    std::normal_distribution<float> values(30000.0f, 60000.0f);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 997 == 0 ? specials[(i / 997) % 8] : values(random);
    return v;
}

TEST(EventBlocks, PartsCoverEveryEventOnce) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{1000003}}) {
        for (size_t parts : {size_t{1}, size_t{3}, size_t{8}}) {
            size_t next = 0;
            for (size_t p = 0; p < parts; ++p) {
                const MDC::detail::PartRange r = MDC::detail::partRange(n, parts, p);
                EXPECT_EQ(r.begin, next);
                EXPECT_LE(r.end - r.begin, n / parts + 1);
                next = r.end;
            }
            EXPECT_EQ(next, n) << n << " in " << parts;
        }
    }
    EXPECT_EQ(MDC::detail::partCount(100, 1 << 18), 1u);
    EXPECT_GE(MDC::detail::partCount(size_t{5} << 30, size_t{1} << 40), 5u);  // no part beyond the cap
}

TEST(EventBlocks, SplitGridEqualsEventByEventCount) {
    constexpr size_t kN = 3'000'001;
    const std::vector<float> x = column(1, kN), y = column(2, kN + 5);  // y longer: only min(x, y) count
    const PlotTransform linear = PlotTransform::make("linear", {}, 262144);
    const PlotTransform biex = PlotTransform::make("biex", {}, 262144);
    const PlotTransform hand{[](double v) { return v / 200000.0; }};
    for (int64_t res : {int64_t{1}, int64_t{16}, int64_t{97}}) {
        for (const PlotTransform* yTrans : {&linear, &biex, &hand}) {
            SCOPED_TRACE(res);
            std::vector<int32_t> expected(static_cast<size_t>(res * res), 0);
            for (size_t i = 0; i < kN; ++i) ++expected[static_cast<size_t>(MDC::eventCell(x[i], y[i], linear, *yTrans, res).index)];
            const MDC::BinnedGrid binned = MDC::bin(x, y, linear, *yTrans, res, false);
            ASSERT_EQ(binned.grid, expected);
            EXPECT_EQ(binned.mx, *std::max_element(expected.begin(), expected.end()));
        }
    }
}

TEST(EventBlocks, SplitHistogramEqualsEventByEventCount) {
    const std::vector<float> x = column(3, 2'500'003);
    for (const char* kind : {"linear", "log", "biex"}) {
        SCOPED_TRACE(kind);
        const PlotTransform t = PlotTransform::make(kind, {}, 262144);
        MDC::HistHeights expected{};
        for (float v : x) {
            const double d = t.toDisp(static_cast<double>(v));
            expected[d >= 0 ? static_cast<int>(std::min(d, 0.999) * MDC::kHistBins) : 0] += 1;
        }
        EXPECT_EQ(MDC::histBins(x, t, 0), expected);
    }
}

}  // namespace
