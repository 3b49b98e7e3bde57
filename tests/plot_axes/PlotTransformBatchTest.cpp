/*
 * Checks that toDispBatch gives, for a whole vector of floats, what toDisp gives for each value on
 * its own. The first test sends awkward values through linear, log and biexponential scales and
 * compares the results as bit patterns. The second covers two rules of the batch: the length of
 * the output limits how many values are converted, and the function applied is the one toDisp
 * holds at the time of the call.
 */
#include "plot_axes/PlotTransform.h"

#include "plot_axes/FjBiexTable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kestrilo {
namespace {

using Params = std::unordered_map<std::string, double>;

// Random values over and beyond the scales, every special float, and the default biexponential
// table's own entries and ends.
std::vector<float> awkwardValues() {
    using L = std::numeric_limits<float>;
    std::vector<float> v = {L::quiet_NaN(), -L::quiet_NaN(), L::infinity(), -L::infinity(), L::max(), -L::max(),
                            L::denorm_min(), -L::denorm_min(), L::min(), 0.0f, -0.0f, 1.0f, -1.0f, 262144.0f,
                            262144.0f * 1.02f, -5243.0f, 1e30f, -1e30f};
    // These arguments match the default biexponential scale at range 262144, so the samples taken
    // from the table land on or right beside its entries once narrowed to float.
    const FjBiexTable::Table table = FjBiexTable::get(4096, 262144, 4.418539921951662, 0, -1000);
    for (size_t i = 0; i < table.x.size(); i += 7) v.push_back(static_cast<float>(table.x[i]));
    for (double end : {table.x.front(), table.x.back()})
        for (double nudge : {-1.0, 0.0, 1.0, 1000.0}) v.push_back(static_cast<float>(end + nudge));
    std::mt19937_64 random(5);
    std::uniform_real_distribution<float> wide(-3e5f, 3e5f), narrow(-200.0f, 200.0f);
    for (int i = 0; i < 5000; ++i) v.push_back(i % 3 == 0 ? narrow(random) : wide(random));
    return v;
}

TEST(PlotTransformBatch, EqualsOneValueAtATimeBitForBit) {
    const std::vector<float> values = awkwardValues();
    struct Case {
        const char* kind;
        Params params;
    };
    const std::vector<Case> cases = {
        {"linear", {}},
        {"linear", {{"linMin", -500}, {"linMax", 4000}}},
        {"log", {}},
        {"log", {{"logMin", 10}, {"logMax", 1e5}}},
        {"biex", {}},
        {"biex", {{"fjPos", 4}, {"fjNeg", 1}, {"fjWidth", -50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const PlotTransform t = PlotTransform::make(c.kind, c.params, 262144);
        std::vector<double> out(values.size());
        t.toDispBatch(values, out);
        for (size_t i = 0; i < values.size(); ++i) {
            const double one = t.toDisp(static_cast<double>(values[i]));
            // Bit patterns are compared because a NaN never equals itself as a double, while 0.0
            // and -0.0 would pass as equal.
            ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(one)) << "value " << values[i];
        }
    }
}

TEST(PlotTransformBatch, HandMadeScaleAndShortOutput) {
    const PlotTransform t{[](double v) { return v * 0.5 + 1; }};
    const std::vector<float> values = {2, 4, 6, 8};
    // The filler -7 differs from the expected 2, 3 and 4, so a skipped slot would show. The fourth
    // value, 8, has no slot and must not be written.
    std::vector<double> out(3, -7.0);
    t.toDispBatch(values, out);  // only as many as out holds
    EXPECT_EQ(out, (std::vector<double>{2, 3, 4}));

    // A scale replaced after it was made is the one the batch follows.
    PlotTransform changed = PlotTransform::make("linear", {}, 262144);
    changed.toDisp = [](double v) { return -v; };
    std::vector<double> negated(values.size());
    changed.toDispBatch(values, negated);
    EXPECT_EQ(negated, (std::vector<double>{-2, -4, -6, -8}));
}

}  // namespace
}  // namespace kestrilo
