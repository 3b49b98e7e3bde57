/*
 * Checks plot axes built by PlotAxis::make for the linear, log and biex kinds. Major and minor
 * ticks come first, including ranges where a careless listing would never end, then the mapping
 * between data values and axis fractions in both directions, and last the tick labels. The mapping
 * is also compared with PlotTransform, so the two have to change together.
 */
#include "plot_axes/PlotAxis.h"

#include "plot_axes/PlotTransform.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrilo {
namespace {

using Params = std::unordered_map<std::string, double>;
using Minor = PlotAxis::MinorTick;

// Lists 2 to 9 times each power of ten in ascending order, up to and including upTo, with the 5
// flagged. For k = 5 and upTo 262144 only 200000 remains, since 300000 is too large.
std::vector<Minor> decadesOfMinors(int fromExp, int toExp, double upTo) {
    std::vector<Minor> minors;
    for (int k = fromExp; k <= toExp; ++k)
        for (int m = 2; m <= 9; ++m)
            if (m * std::pow(10.0, k) <= upTo) minors.push_back({m * std::pow(10.0, k), m == 5});
    return minors;
}

TEST(PlotAxisTicks, Linear) {
    // The expected steps lie near a fifth of the span, at 1, 2 or 5 times a power of ten: 262144 /
    // 5 is about 52429 and gives 50000, 12 / 5 is 2.4 and gives 2. With equal or reversed ends
    // there is no step to take, and just the two ends are listed.
    struct Case { const char* name; Params params; double range; std::vector<double> ticks; };
    const std::vector<Case> cases = {
        {"defaults", {}, 262144, {0, 50000, 100000, 150000, 200000, 250000}},
        {"0 to 1000", {{"linMin", 0}, {"linMax", 1000}}, 262144, {0, 200, 400, 600, 800, 1000}},
        {"equal ends", {{"linMin", 700}, {"linMax", 700}}, 262144, {700, 700}},
        {"minimum above maximum", {{"linMin", 900}, {"linMax", 100}}, 262144, {900, 100}},
        {"negative to positive", {{"linMin", -30}, {"linMax", 20}}, 262144, {-30, -20, -10, 0, 10, 20}},
        {"five steps of 2 x 10^k", {{"linMin", 0}, {"linMax", 12}}, 262144, {0, 2, 4, 6, 8, 10, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto axis = PlotAxis::make("linear", c.params, c.range);
        EXPECT_EQ(axis.ticks, c.ticks);
        EXPECT_FALSE(axis.expTicks);
        EXPECT_TRUE(axis.minorTicks.empty());
    }
    // The first default tick is a negative zero, which labels as "0".
    const auto axis = PlotAxis::make("linear", {}, 262144);
    EXPECT_EQ(axis.fmtTick(axis.ticks.front()), "0");
}

TEST(PlotAxisTicks, LinearSpansOfAFewUlpsEnd) {
    // The step falls below the spacing of doubles here: the listing must stop, not spin.
    const auto axis = PlotAxis::make("linear", {{"linMin", 1e17}, {"linMax", 1e17 + 16}}, 262144);
    ASSERT_FALSE(axis.ticks.empty());
    EXPECT_LE(axis.ticks.size(), 10u);
    for (size_t i = 1; i < axis.ticks.size(); ++i) EXPECT_LT(axis.ticks[i - 1], axis.ticks[i]);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_LE(PlotAxis::make("linear", {{"linMin", -inf}, {"linMax", 5}}, 1).ticks.size(), 2u);
    EXPECT_LE(PlotAxis::make("linear", {{"linMin", 0}, {"linMax", inf}}, 1).ticks.size(), 2u);
}

TEST(PlotAxisTicks, Logarithmic) {
    const auto axis = PlotAxis::make("log", {{"logMin", 1}, {"logMax", 262144}}, 262144);
    EXPECT_TRUE(axis.expTicks);
    EXPECT_EQ(axis.ticks, (std::vector<double>{1, 10, 100, 1000, 10000, 100000}));
    EXPECT_EQ(axis.minorTicks, decadesOfMinors(0, 5, 262144));
    EXPECT_EQ(axis.minorTicks.back().value, 200000);

    const auto narrow = PlotAxis::make("log", {{"logMin", 3}, {"logMax", 8}}, 262144);
    // No power of ten lies between 3 and 8, so the axis has minor ticks alone, with both ends
    // included.
    EXPECT_TRUE(narrow.ticks.empty());
    EXPECT_EQ(narrow.minorTicks,
              (std::vector<Minor>{{3, false}, {4, false}, {5, true}, {6, false}, {7, false}, {8, false}}));

    const double inf = std::numeric_limits<double>::infinity();
    const auto endless = PlotAxis::make("log", {{"logMax", inf}}, 262144);
    EXPECT_TRUE(endless.ticks.empty());
    EXPECT_TRUE(endless.minorTicks.empty());
    const auto huge = PlotAxis::make("log", {{"logMax", 1e300}}, 262144);
    // The decades 10^0 to 10^300 make 301 ticks, so a huge but finite maximum is listed in full,
    // unlike the infinite one.
    EXPECT_EQ(huge.ticks.size(), 301u);
}

TEST(PlotAxisTicks, Biexponential) {
    struct Case { double widthBasis; std::vector<double> ticks; };
    // The negative tick is ten times the width basis. The positive ones begin at ten times its
    // size but not below 1000, which is why -10 gives -100 on one side and 1000 on the other.
    const std::vector<Case> cases = {
        {-1000, {-10000, 0, 10000, 100000}},
        {-100, {-1000, 0, 1000, 10000, 100000}},
        {-10, {-100, 0, 1000, 10000, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthBasis);
        const auto axis = PlotAxis::make("biex", {{"fjWidth", c.widthBasis}}, 262144);
        EXPECT_TRUE(axis.expTicks);
        EXPECT_EQ(axis.ticks, c.ticks);
    }
    const auto axis = PlotAxis::make("biex", {}, 262144);
    EXPECT_EQ(axis.minorTicks, decadesOfMinors(1, 5, 200000));
    // Four full decades of 8 ticks, from 20 to 90000, and then 200000 make 33.
    EXPECT_EQ(axis.minorTicks.size(), 33u);

    // A maximum of 10 or less still lists the decade 10; unusable maxima do not loop or crash.
    EXPECT_FALSE(PlotAxis::make("biex", {{"fjMax", 5}}, 262144).ticks.empty());
    for (double max : {std::numeric_limits<double>::infinity(), std::nan(""), -1.0, 1e308}) {
        SCOPED_TRACE(max);
        const auto odd = PlotAxis::make("biex", {{"fjMax", max}}, 262144);
        // Powers of ten in a double end at 1e308, so 310 leaves room for about one tick per
        // decade.
        EXPECT_LE(odd.ticks.size(), 310u);
    }
}

TEST(PlotAxis, ToDataSentinelsAndClamping) {
    for (const char* kind : {"log", "biex"}) {
        SCOPED_TRACE(kind);
        const auto axis = PlotAxis::make(kind, {}, 262144);
        // On these two kinds a fraction at or beyond either edge gives the sentinel of plus or
        // minus 1e12, not a value continued past the axis.
        EXPECT_EQ(axis.toData(0), -PlotAxis::axisExtentSentinel);
        EXPECT_EQ(axis.toData(-0.3), -1e12);
        EXPECT_EQ(axis.toData(1), 1e12);
        EXPECT_EQ(axis.toData(7), 1e12);
        for (double p : {0.0, 1.0, -5.0, 5.0, std::nan("")}) {
            const double v = axis.toDataClamped(p);
            EXPECT_TRUE(std::isfinite(v)) << p;
            EXPECT_LT(std::fabs(v), 1e6) << p;
        }
        // NaN is treated like the upper edge. Clamping keeps the fraction between 1e-9 and
        // 0.999999999, just inside the edges, so the sentinels are never reached.
        EXPECT_EQ(axis.toDataClamped(std::nan("")), axis.toDataClamped(1));
        EXPECT_EQ(axis.toDataClamped(2), axis.toData(0.999999999));
        EXPECT_EQ(axis.toDataClamped(-2), axis.toData(1e-9));
    }
    const auto linear = PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 100}}, 262144);
    // A linear axis has no sentinels and simply continues: 0 - 0.5 * 100 = -50.
    EXPECT_EQ(linear.toData(-0.5), -50);
    EXPECT_EQ(linear.toData(3), 300);
    EXPECT_EQ(linear.toDataClamped(3), linear.toData(0.999999999));
}

TEST(PlotAxis, ToDataUndoesToDispAcrossTheAxis) {
    struct Case { const char* kind; Params params; double from, to, step; };
    const std::vector<Case> cases = {
        {"linear", {}, -5000, 262144, 311},
        {"log", {}, 1.5, 262000, 97},
        {"biex", {}, -15000, 262144, 97},
        {"biex", {{"fjWidth", -10}, {"fjNeg", 0.5}}, -3000, 262144, 97},
    };
    // Values outside the axis map to the sentinels; the rest come back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto axis = PlotAxis::make(c.kind, c.params, 262144);
        for (double v = c.from; v <= c.to; v += c.step) {
            const double p = axis.toDisp(v);
            // The kind is compared through std::string because two char pointers would be compared
            // by address. Values placed on or past an edge cannot come back, so only the size of
            // the sentinel is checked for them.
            if (c.kind != std::string("linear") && (p <= 0 || p >= 1)) {
                ASSERT_EQ(std::fabs(axis.toData(p)), PlotAxis::axisExtentSentinel) << v;
                continue;
            }
            ASSERT_NEAR(axis.toData(axis.toDisp(v)), v, 1e-8 * std::max(1.0, std::fabs(v))) << v;
        }
    }
}

TEST(PlotAxis, PlacesValuesAsPlotTransformDoes) {
    for (const char* kind : {"linear", "log", "biex"}) {
        SCOPED_TRACE(kind);
        // One map serves all three kinds, each setting belonging to a different one, so this also
        // shows that both classes cope alike with settings meant for another kind.
        const Params params = {{"fjWidth", -200}, {"logMax", 5e4}, {"linMin", -10}};
        const auto axis = PlotAxis::make(kind, params, 100000);
        const auto transform = PlotTransform::make(kind, params, 100000);
        for (double v : {-2e4, -1.0, 0.0, 3.0, 800.0, 5e4, 1e5, 3e5}) EXPECT_EQ(axis.toDisp(v), transform.toDisp(v)) << v;
    }
}

TEST(PlotAxis, EllipseBoundsReachTheEndsAtTheEdges) {
    EXPECT_EQ(PlotAxis::axisAwareEllipseBounds(0, 1), std::make_pair(-1e12, 1e12));
    // Each end is judged separately: at or below 0 the lower bound becomes -1e12, at or above 1
    // the upper becomes 1e12, and fractions in between pass through unchanged.
    EXPECT_EQ(PlotAxis::axisAwareEllipseBounds(-0.2, 1.5), std::make_pair(-1e12, 1e12));
    EXPECT_EQ(PlotAxis::axisAwareEllipseBounds(0.1, 0.9), std::make_pair(0.1, 0.9));
}

TEST(PlotAxisLabels, PlainNumbers) {
    struct Case { double v; const char* text; };
    // Halves round to the even digit, so both 1500 and 2500 read 2K. The unit is chosen before
    // rounding: 999.6 is below 1000 and reads 1000, not 1K. Millions keep one decimal only when it
    // is not zero, so 9.96e6 reads 10M.
    const std::vector<Case> cases = {
        {0, "0"}, {-0.0, "0"}, {1e-10, "0"}, {0.004, "0.00"}, {0.5, "0.50"}, {-0.25, "-0.25"},
        {250, "250"}, {999.6, "1000"}, {1000, "1K"}, {1500, "2K"}, {2500, "2K"}, {50000, "50K"},
        {-2000, "-2K"}, {2e6, "2M"}, {2.5e6, "2.5M"}, {1.5e7, "15M"}, {-3e6, "-3M"}, {1e8, "100M"},
        {9.96e6, "10M"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlotAxis::fmtTickPlain(c.v), c.text) << c.v;
}

TEST(PlotAxisLabels, PowersOfTenOnExponentialAxes) {
    const auto log = PlotAxis::make("log", {}, 262144);
    const auto biex = PlotAxis::make("biex", {}, 262144);
    const auto linear = PlotAxis::make("linear", {}, 262144);
    struct Case { double v; const char* onLog; const char* onLinear; };
    // A value counts as a power of ten when it is close enough: 995 is off by 0.5 % and reads 10³,
    // while 990 and 1010 are off by 1 % and keep the plain form. Negative values always take the
    // plain form here.
    const std::vector<Case> cases = {
        {1000, "10³", "1K"}, {995, "10³", "995"}, {990, "990", "990"}, {1010, "1K", "1K"},
        {1, "10⁰", "1"}, {1e13, "10¹³", "10000000M"}, {100000, "10⁵", "100K"}, {-1000, "-1K", "-1K"},
        {0, "0", "0"}, {2000, "2K", "2K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(log.fmtTick(c.v), c.onLog);
        EXPECT_EQ(biex.fmtTick(c.v), c.onLog);
        EXPECT_EQ(linear.fmtTick(c.v), c.onLinear);
    }
    EXPECT_EQ(PlotAxis::fmtLogTick(1000), "10³");
    EXPECT_EQ(PlotAxis::fmtLogTick(1005), "10³");
    EXPECT_EQ(PlotAxis::fmtLogTick(1), "10⁰");
    EXPECT_EQ(PlotAxis::fmtLogTick(2000), "2K");
    // Called directly, fmtLogTick turns zero and negative values into 0, whereas fmtTick above
    // gives -1K for -1000.
    EXPECT_EQ(PlotAxis::fmtLogTick(-5), "0");
    EXPECT_EQ(PlotAxis::fmtLogTick(0), "0");
    EXPECT_EQ(PlotAxis::fmtLogTick(std::numeric_limits<double>::infinity()), "infM");
}

TEST(PlotAxisLabels, Superscripts) {
    EXPECT_EQ(PlotAxis::superscript(0), "⁰");
    EXPECT_EQ(PlotAxis::superscript(13), "¹³");
    // This number contains each digit once and exceeds 32 bits, so the parameter has to be wider
    // than that.
    EXPECT_EQ(PlotAxis::superscript(4567890123), "⁴⁵⁶⁷⁸⁹⁰¹²³");
    EXPECT_EQ(PlotAxis::superscript(-2), "⁻²");
}

TEST(PlotAxisLabels, EveryTickLabelUsesTheGlyphAtlas) {
    const std::string atlas = "0123456789.-KM⁰¹²³⁴⁵⁶⁷⁸⁹⁻";
    for (const char* kind : {"linear", "log", "biex"}) {
        // Labels without a unit, with K and with M are all needed to try the letters, hence tops
        // from 100 to 4 million.
        for (double range : {100.0, 262144.0, 4e6}) {
            const auto axis = PlotAxis::make(kind, {}, range);
            for (double t : axis.ticks) {
                const std::string label = axis.fmtTick(t);
                EXPECT_FALSE(label.empty());
                // Each byte of the label occurs in the atlas (its multi-byte letters share lead bytes).
                for (char ch : label) EXPECT_NE(atlas.find(ch), std::string::npos) << kind << " " << label;
            }
        }
    }
}

TEST(PlotAxisLabels, DecimalCommaLocaleChangesNothing) {
    // The name is copied into a string because the next setlocale call may overwrite the buffer it
    // points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    const std::string half = PlotAxis::fmtTickPlain(0.5), mega = PlotAxis::fmtTickPlain(2.5e6);
    // The locale applies to the whole process, so it is restored before the checks and later tests
    // do not inherit the decimal comma.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(half, "0.50");
    EXPECT_EQ(mega, "2.5M");
}

}  // namespace
}  // namespace kestrilo
