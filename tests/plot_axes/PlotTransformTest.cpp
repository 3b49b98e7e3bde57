/*
 * Checks how PlotTransform::make turns a kind, a parameter map and a range into a function from
 * data values to display positions, where 0 and 1 are the ends of the axis. Separate tests fix the
 * defaults and the handling of unusable parameters for linear, log and biexponential scales, often
 * by comparing two transforms through expectSameScale. The last two tests check that the scales
 * rise steadily and that a copied transform gives the same results in several threads at once.
 */
#include "plot_axes/PlotTransform.h"

#include "plot_axes/FjBiexTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

using Params = std::unordered_map<std::string, double>;

// Display positions of both transforms at points across and beyond a range.
void expectSameScale(const PlotTransform& a, const PlotTransform& b) {
    for (double v : {-1e6, -20000.0, -1000.0, -1.0, 0.0, 0.5, 10.0, 999.0, 5e4, 262144.0, 1e6}) {
        SCOPED_TRACE(v);
        // Equality is exact, without a tolerance: both transforms must end up with identical
        // limits, not merely close ones.
        EXPECT_EQ(a.toDisp(v), b.toDisp(v));
    }
}

TEST(PlotTransform, LinearDefaultsAndLimits) {
    // The default minimum lies 2% of the range below zero: 0.02 * 262144 = 5242.88, which makes
    // the span 267386.88.
    const auto t = PlotTransform::make("linear", {}, 0);  // range 0: 262144
    EXPECT_DOUBLE_EQ(t.toDisp(-5242.88), 0);
    EXPECT_DOUBLE_EQ(t.toDisp(262144), 1);
    EXPECT_NEAR(t.toDisp(0), 5242.88 / 267386.88, 1e-15);
    EXPECT_NEAR(t.toDisp(0), 0.0196, 1e-4);
    // This value lies one full span above the maximum: 262144 + 267386.88.
    EXPECT_DOUBLE_EQ(t.toDisp(262144 * 2 + 5242.88), 2);  // not clamped

    // A maximum not above 0 is ignored; any minimum is taken.
    expectSameScale(PlotTransform::make("linear", {{"linMax", -5}}, 1000), PlotTransform::make("linear", {}, 1000));
    const auto given = PlotTransform::make("linear", {{"linMin", 100}, {"linMax", 300}}, 1000);
    EXPECT_EQ(given.toDisp(100), 0);
    EXPECT_EQ(given.toDisp(200), 0.5);
    EXPECT_EQ(given.toDisp(0), -0.5);
    // The missing maximum comes from the range, so the axis runs from -50 to 150 and 50 is its
    // middle.
    EXPECT_EQ(PlotTransform::make("linear", {{"linMin", -50}}, 150).toDisp(50), 0.5);
}

TEST(PlotTransform, LogarithmicLimitsAndValuesAtOrBelowTheMinimum) {
    // The minimum of 0.5 is raised to 1, which is why 0.7 also gives 0. From 1 to 1000 there are
    // three decades, so 10 stands at 1/3 and 1e6 at 6/3 = 2.
    const auto raised = PlotTransform::make("log", {{"logMin", 0.5}, {"logMax", 1000}}, 262144);
    for (double v : {0.0, -3.0, 1.0, 0.7}) EXPECT_EQ(raised.toDisp(v), 0) << v;
    EXPECT_NEAR(raised.toDisp(10), 1.0 / 3, 1e-15);
    EXPECT_NEAR(raised.toDisp(1000), 1, 1e-15);
    EXPECT_NEAR(raised.toDisp(1e6), 2, 1e-15);

    // A maximum below 1.01 × the minimum becomes 1.01 × the minimum: 100 ... 101.
    const auto lifted = PlotTransform::make("log", {{"logMin", 100}, {"logMax", 50}}, 262144);
    EXPECT_NEAR(lifted.toDisp(101), 1, 1e-12);
    EXPECT_EQ(lifted.toDisp(100), 0);

    // Defaults 1 ... range.
    const auto defaults = PlotTransform::make("log", {}, 1e4);
    EXPECT_NEAR(defaults.toDisp(100), 0.5, 1e-15);
    // A NaN minimum counts as not given, so the default of 1 applies.
    const auto noNumber = PlotTransform::make("log", {{"logMin", std::nan("")}}, 1e4);
    expectSameScale(noNumber, defaults);
}

TEST(PlotTransform, BiexponentialDefaultsAndParameterRules) {
    const auto t = PlotTransform::make("biex", {}, 262144);
    // Division by 4096, a power of two, is exact, so the position of zero can be compared without
    // a tolerance.
    EXPECT_EQ(t.toDisp(0), 1390.0 / 4096);
    EXPECT_EQ(t.toDisp(0), 0.33935546875);
    EXPECT_NEAR(t.toDisp(262144), 0.9966, 1e-4);
    // A width ten times smaller moves zero down by about 463 of the 4096 steps: 1390, 927, 463.
    EXPECT_EQ(PlotTransform::make("biex", {{"fjWidth", -100}}, 262144).toDisp(0), 927.0 / 4096);
    EXPECT_EQ(PlotTransform::make("biex", {{"fjWidth", -10}}, 262144).toDisp(0), 463.0 / 4096);

    // Every kind but the two exact texts is biexponential.
    for (const char* kind : {"LOG", "Linear", "", "biex", "anything"}) {
        SCOPED_TRACE(kind);
        expectSameScale(PlotTransform::make(kind, {}, 262144), t);
    }

    // The defaults written out give the same scale; a range not above 0 is 262144.
    expectSameScale(PlotTransform::make("biex", {{"fjMax", 262144}, {"fjPos", 4.418539921951662},
                                                 {"fjNeg", 0}, {"fjWidth", -1000}}, 1),
                    t);
    expectSameScale(PlotTransform::make("biex", {}, -7), t);
    // A negative neg is none; a given pos is used unchanged, even above 7.
    expectSameScale(PlotTransform::make("biex", {{"fjNeg", -1}}, 262144), t);
    const auto wide = PlotTransform::make("biex", {{"fjPos", 20}}, 262144);
    const auto table = FjBiexTable::get(4096, 262144, 20, 0, -1000);
    // The expected position is built straight from a table made with 20 decades, which shows that
    // the value reached the table without being limited.
    EXPECT_EQ(wide.toDisp(5000), table.interp(5000) / table.cr);
    EXPECT_NE(wide.toDisp(5000), t.toDisp(5000));
}

TEST(PlotTransform, BiexponentialPositiveDecadesFollowTheRange) {
    struct Case { double range; double pos; };
    // The expected decades fit log10(range) - 1, held between 1 and 7: 1e5 gives 5 - 1 = 4, 1e9
    // would give 8 and becomes 7, and 5 would give about -0.3 and becomes 1.
    for (const Case c : {Case{5, 1}, Case{1e9, 7}, Case{1e5, 4}, Case{262144, 4.418539921951662}}) {
        SCOPED_TRACE(c.range);
        expectSameScale(PlotTransform::make("biex", {}, c.range),
                        PlotTransform::make("biex", {{"fjPos", c.pos}}, c.range));
    }
}

TEST(PlotTransform, EveryScaleRisesOverItsRange) {
    struct Case { const char* kind; Params params; double from; bool strict; };
    const std::vector<Case> cases = {
        {"linear", {}, -1e5, true},
        {"log", {}, 1, true},
        {"biex", {}, -1e5, true},
        {"biex", {{"fjWidth", -10}, {"fjNeg", 1}}, -1e5, true},
        {"biex", {{"fjMax", 1e4}, {"fjPos", 3}}, -1e5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto t = PlotTransform::make(c.kind, c.params, 262144);
        double previous = t.toDisp(c.from);
        // The log case starts at its minimum of 1, because lower values all give 0 and would not
        // rise. The upper bound of 4e5 lies past the range of 262144, so the rise must continue
        // beyond the axis.
        for (double v = c.from + 37.5; v < 4e5; v += 37.5) {
            const double d = t.toDisp(v);
            ASSERT_LT(previous, d) << v;
            previous = d;
        }
    }
}

TEST(PlotTransform, CopiesAndThreadsSeeOneScale) {
    const auto t = PlotTransform::make("biex", {{"fjWidth", -316}}, 262144);
    const PlotTransform copy = t;
    std::vector<double> serial;
    for (int i = 0; i < 4000; ++i) serial.push_back(t.toDisp(i * 70.0 - 20000));
    // The six result vectors exist before any thread starts, so the references the threads hold
    // stay valid, and each thread appends to its own vector.
    std::vector<std::vector<double>> parallel(6);
    std::vector<std::thread> threads;
    for (auto& out : parallel)
        threads.emplace_back([&copy, &out] {
            for (int i = 0; i < 4000; ++i) out.push_back(copy.toDisp(i * 70.0 - 20000));
        });
    for (auto& th : threads) th.join();
    for (const auto& out : parallel) EXPECT_EQ(out, serial);
}

}  // namespace
}  // namespace kestrilo
