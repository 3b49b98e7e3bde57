/*
 * Checks the numeric side of compensation: medians, slider and log-axis conversions, matching
 * spillover names to channels, compensating events, and solving one coefficient from a target
 * median. Matching yields pairs of a position in the name list and a position in the channel list,
 * and the compensation results are keyed by the latter. Events are read through a population of
 * row numbers, whose order and repeats carry over to the output. The solver works on the caller's
 * matrix, so the tests also compare it before and after.
 */
#include "sample_data/CompMath.h"

#include "sample_data/Compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

using CompMath::ChannelPair;
using Pairs = std::vector<ChannelPair>;

// The step spreads the stored file positions apart while the list stays dense, so a mix-up of the
// two kinds of index shows.
std::vector<FCSChannel> channels(const std::vector<std::string>& names, int64_t idxStep = 1) {
    std::vector<FCSChannel> out;
    for (size_t i = 0; i < names.size(); ++i) out.emplace_back(int64_t(i) * idxStep, names[i], "", 32, 262144.0);
    return out;
}

TEST(CompMathScalars, MedianSliderAndLogAxis) {
    EXPECT_EQ(CompMath::median(std::vector<double>{3, 1, 2}), 2);
    // An even count takes the mean of the two middle values, (2 + 3) / 2 = 2.5.
    EXPECT_EQ(CompMath::median(std::vector<double>{4, 1, 3, 2}), 2.5);
    EXPECT_EQ(CompMath::median(std::vector<double>{}), 0);
    EXPECT_EQ(CompMath::median(std::vector<double>{7}), 7);
    EXPECT_EQ(CompMath::median(std::vector<double>{5, -1, 5, 9, 0, 5}), 5);
    // NaN sorts last instead of making the order inconsistent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CompMath::median(std::vector<double>{nan, 1, 2}), 2);

    struct Slider {
        double coef, slider;
    };
    // The slider is the signed square root of the coefficient, held within −1 to 1: 0.25 gives
    // 0.5, −0.04 gives −0.2, and 3 stops at 1.
    for (const Slider& row : {Slider{0.25, 0.5}, Slider{-0.04, -0.2}, Slider{3, 1}, Slider{-5, -1}, Slider{0, 0}})
        EXPECT_DOUBLE_EQ(CompMath::coefToSlider(row.coef), row.slider) << row.coef;
    EXPECT_EQ(CompMath::sliderToCoef(-0.5), -0.25);
    EXPECT_EQ(CompMath::sliderToCoef(0.5), 0.25);

    // The axis position is a ratio of logarithms, 3 / 6 here. Values below 1 have a negative
    // logarithm or none and are put at 0.
    EXPECT_DOUBLE_EQ(CompMath::logToDisp(1000, 1000000), 0.5);
    EXPECT_EQ(CompMath::logToDisp(0.5, 1000000), 0);
    EXPECT_EQ(CompMath::logToDisp(-20, 1000000), 0);
    EXPECT_DOUBLE_EQ(CompMath::logToDisp(1000000, 1000000), 1);
    // An upper limit of 1 would divide by log10(1) = 0, so 1.01 takes its place. The result is far
    // above 1 and is not cut back.
    EXPECT_DOUBLE_EQ(CompMath::logToDisp(10, 1), 1 / std::log10(1.01));
    EXPECT_NEAR(CompMath::logToData(0.5, 1000000), 1000, 1e-9);
    EXPECT_NEAR(CompMath::logToData(CompMath::logToDisp(4321, 262144), 262144), 4321, 1e-9);
}

TEST(CompMathPairs, FluorescenceOnlyExcludesScatterAndTime) {
    const auto chans = channels({"FSC-A", "SSC-A", "FITC-A", "PE-A", "Time"});
    EXPECT_EQ(CompMath::fluorChanIndices(chans, {"FITC-A", "PE-A", "TIME"}), (Pairs{{0, 2}, {1, 3}}));
    EXPECT_EQ(CompMath::fluorPairs(chans, {"FITC-A", "PE-A"}), (Pairs{{0, 2}, {1, 3}}));
    // Scatter and time names match only without the exclusion.
    EXPECT_EQ(CompMath::fluorChanIndices(chans, {"fsc-a", "FITC-A", "PE-A"}), (Pairs{{1, 2}, {2, 3}}));
    EXPECT_EQ(CompMath::fluorPairs(chans, {"fsc-a", "FITC-A", "PE-A", "time"}),
              (Pairs{{0, 0}, {1, 2}, {2, 3}, {3, 4}}));
    // A later channel with the same upper-cased name wins.
    EXPECT_EQ(CompMath::fluorPairs(channels({"pe-a", "PE-A"}), {"PE-A"}), (Pairs{{0, 1}}));
    EXPECT_EQ(CompMath::fluorPairs(chans, {}), Pairs{});
}

TEST(CompMathPairs, IndexIsThePositionInTheKeptList) {
    // File positions 0, 3, 6, 9: parameters between them were dropped on load.
    const auto chans = channels({"FSC-A", "FITC-A", "PE-A", "APC-A"}, 3);
    // PE-A has file position 6 but list position 2, and the columns hold just the four kept
    // channels; 6 would name no column.
    EXPECT_EQ(CompMath::fluorChanIndices(chans, {"PE-A", "APC-A"}), (Pairs{{0, 2}, {1, 3}}));
    const CompMath::Columns data = {{1, 1}, {10, 20}, {100, 200}, {1000, 2000}};
    const auto all = CompMath::compAllChannels(data, chans, {"PE-A", "APC-A"}, {{1, 0}, {0, 1}},
                                               std::vector<int32_t>{1, 0});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(2), (std::vector<double>{200, 100}));
    EXPECT_EQ(all.at(3), (std::vector<double>{2000, 1000}));
}

struct TwoColourFixture {
    std::vector<FCSChannel> chans = channels({"FSC-A", "FITC-A", "PE-A"});
    std::vector<std::string> names = {"FITC-A", "PE-A"};
    CompMath::Matrix mat = {{1, 0.2}, {0.05, 1}};
    CompMath::Columns data = {{5, 6, 7, 8}, {1000, 2000, 500, 4000}, {300, 700, 150, 900}};
};

TEST(CompMathCompensate, AllChannelsUnroundedInPopulationOrder) {
    const TwoColourFixture f;
    // Unsorted, with row 2 twice, so that sorting the rows or dropping a repeat would show.
    const std::vector<int32_t> pop = {3, 0, 2, 2};
    const auto result = CompMath::compAllChannels(f.data, f.chans, f.names, f.mat, pop);
    ASSERT_EQ(result.size(), 2u);
    const auto inv = Compensation::invert(f.mat);
    for (size_t p = 0; p < pop.size(); ++p) {
        const double x0 = f.data[1][size_t(pop[p])], x1 = f.data[2][size_t(pop[p])];
        // Events are row vectors multiplied by the inverse, so each output channel uses a column
        // of it. The comparison is exact, hence the sum keeps a fixed order of additions and no
        // rounding step.
        EXPECT_EQ(result.at(1)[p], 0.0 + x0 * inv[0][0] + x1 * inv[1][0]) << p;
        EXPECT_EQ(result.at(2)[p], 0.0 + x0 * inv[0][1] + x1 * inv[1][1]) << p;
    }
    // The single-channel form gives the same numbers.
    EXPECT_EQ(CompMath::compChannelValues(f.data, f.chans, f.names, f.mat, pop, 2), result.at(2));
}

TEST(CompMathCompensate, EventsOutsideTheColumnsReadAsZero) {
    const TwoColourFixture f;
    const std::vector<int32_t> pop = {1, 99, -3};
    const auto result = CompMath::compAllChannels(f.data, f.chans, f.names, f.mat, pop);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at(1)[1], 0);
    EXPECT_EQ(result.at(2)[2], 0);
    // The valid event has to differ from zero; without this check an output of zeros throughout
    // would pass.
    EXPECT_NE(result.at(1)[0], 0);
    EXPECT_EQ(CompMath::compChannelValues(f.data, f.chans, {"PE-A"}, f.mat, pop, 0),
              (std::vector<double>{6, 0, 0}));
}

TEST(CompMathCompensate, UnusableInputGivesEmptyOrRawResults) {
    const TwoColourFixture f;
    // Row 4 lies just past the four events, so the raw fallback is also seen to give 0 there.
    const std::vector<int32_t> pop = {0, 1, 2, 3, 4};
    struct Case {
        const char* what;
        std::vector<std::string> names;
        CompMath::Matrix mat;
    };
    const Case cases[] = {
        {"three names, 2 x 2 matrix", {"FITC-A", "PE-A", "APC-A"}, f.mat},
        {"short row", f.names, {{1, 0.2}, {0.05}}},
        {"long row", f.names, {{1, 0.2, 0}, {0.05, 1, 0}}},
        {"one match", {"FITC-A", "APC-A"}, f.mat},
    };
    // The two forms differ on input they cannot use: the map of channels is empty, while the
    // single channel returns its raw values so there is still something to plot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(CompMath::compAllChannels(f.data, f.chans, c.names, c.mat, pop).empty());
        EXPECT_EQ(CompMath::compChannelValues(f.data, f.chans, c.names, c.mat, pop, 2),
                  (std::vector<double>{300, 700, 150, 900, 0}));
    }
    // A channel outside the spillover, and indices naming no column, give raw values or zeros.
    EXPECT_EQ(CompMath::compChannelValues(f.data, f.chans, f.names, f.mat, pop, 0),
              (std::vector<double>{5, 6, 7, 8, 0}));
    // The largest value would wrap if it were narrowed or increased before the range check.
    for (int64_t ci : {int64_t{-1}, int64_t{3}, std::numeric_limits<int64_t>::max()})
        EXPECT_EQ(CompMath::compChannelValues(f.data, f.chans, f.names, f.mat, pop, ci), std::vector<double>(5, 0.0));
}

// PE-A holds 100 plus 0.2 of FITC-A; the solve finds the 0.2 that brings its median back to 100.
struct SpillFixture {
    std::vector<FCSChannel> chans = channels({"FITC-A", "PE-A"});
    std::vector<std::string> names = {"FITC-A", "PE-A"};
    CompMath::Columns data;
    std::vector<int32_t> pop;
    // FITC-A runs from 50 to 5050, and 101 events make the median a single event: 2550, where PE-A
    // is 610. Subtracting 0.2 × 2550 = 510 brings it to 100.
    SpillFixture() {
        data.resize(2);
        for (int e = 0; e < 101; ++e) {
            const float fitc = 50.0f * float(e + 1);
            data[0].push_back(fitc);
            data[1].push_back(100.0f + 0.2f * fitc);
            pop.push_back(e);
        }
    }
};

TEST(CompMathSolve, BisectsToTheTargetMedianAndRestoresTheMatrix) {
    const SpillFixture f;
    CompMath::Matrix mat = {{1, 0}, {0, 1}};
    const CompMath::Matrix before = mat;
    // Row 0, column 1 is how much FITC-A spills into PE-A. The solver writes trial values there,
    // so the matrix must hold its first value again afterwards.
    const double c = CompMath::solveCompElem(f.data, f.chans, f.names, mat, 0, 1, 1, 100.0, f.pop);
    EXPECT_NEAR(c, 0.2, 1e-6);
    EXPECT_EQ(mat, before);
}

TEST(CompMathSolve, UnbracketedTargetGivesTheNearerEnd) {
    const SpillFixture f;
    CompMath::Matrix mat = {{1, 0.1}, {0, 1}};
    const CompMath::Matrix before = mat;
    // The median falls as the coefficient grows: a huge target is nearest at the low end.
    EXPECT_EQ(CompMath::solveCompElem(f.data, f.chans, f.names, mat, 0, 1, 1, 1e9, f.pop), 0.1 + (-0.8));
    EXPECT_EQ(CompMath::solveCompElem(f.data, f.chans, f.names, mat, 0, 1, 1, -1e9, f.pop), 0.1 + 0.8);
    EXPECT_EQ(mat, before);
}

TEST(CompMathSolve, CoefficientOutsideTheMatrixChangesNothing) {
    const SpillFixture f;
    CompMath::Matrix mat = {{1, 0.1}, {0, 1}};
    const CompMath::Matrix before = mat;
    // A negative index and one just past the end are tried for the row and the column in turn;
    // each returns 0 before the matrix is touched.
    for (auto [i, j] : {std::pair<int64_t, int64_t>{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        EXPECT_EQ(CompMath::solveCompElem(f.data, f.chans, f.names, mat, i, j, 1, 100.0, f.pop), 0) << i << "," << j;
        EXPECT_EQ(mat, before);
    }
}

}  // namespace
}  // namespace kestrilo
