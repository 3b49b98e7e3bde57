/*
 * Checks matrix inversion and the compensation of event columns that is built on it. The invert
 * tests fix the pivoting rules with small exact matrices. The apply tests match spillover names to
 * data columns, then compare the result with naiveCompensate, a plain loop that uses the same
 * invert, so those comparisons test the selection and the summing rather than the inverse. Where
 * compensation is impossible, the expected result is the input data with an empty compSet.
 */
#include "sample_data/Compensation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace kestrilo {
namespace {

using Matrix = std::vector<std::vector<double>>;
using Columns = std::vector<std::vector<float>>;

// The event loop written plainly, one event and one output at a time, for comparison with apply.
Columns naiveCompensate(const Columns& data, const std::vector<size_t>& cols, const Matrix& sub,
                        const std::vector<size_t>& written) {
    // cols[k] is the data column of matrix row k, and written holds positions in cols, not data
    // columns. The data needs at least one column, because the event count is read from data[0].
    const Matrix inv = Compensation::invert(sub);
    Columns out = data;
    const size_t m = cols.size();
    std::vector<double> x(m);
    for (size_t e = 0; e < data[0].size(); ++e) {
        // Inputs are read from data and never from out, so an output already written cannot feed
        // into the next one.
        for (size_t k = 0; k < m; ++k) x[k] = data[cols[k]][e];
        for (size_t j : written) {
            double sum = 0;
            for (size_t k = 0; k < m; ++k) {
                // Each event is a row vector multiplied by the inverse, hence inv[k][j] summed
                // over k. Product and sum are separate steps, each rounded to double; a fused
                // multiply-add rounds once and could change the last bits, which the exact
                // comparisons would catch.
                const double product = x[k] * inv[k][j];
                sum = sum + product;
            }
            // The sum stays in double and is narrowed to float once, at the end.
            out[cols[j]][e] = static_cast<float>(sum);
        }
    }
    return out;
}

TEST(CompensationInvert, MatchesGaussJordanRules) {
    struct Case {
        const char* what;
        Matrix m;
        Matrix expected;
    };
    // Singular case traced: the rows swap to [2 4 | 0 1] and [1 2 | 1 0]. Dividing the first by 2
    // gives [1 2 | 0 0.5], and subtracting it from the second leaves [0 0 | 1 -0.5]. The right
    // halves are the result, so a singular matrix gives finite numbers and no error; callers
    // cannot tell it from a real inverse by the return value.
    const Case cases[] = {
        {"empty", {}, {}},
        {"permutation swaps rows", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        // Column 0 pivots on row 1 (|2| > |1|); column 1 is then 0 and left alone.
        {"singular returns what remains", {{1, 2}, {2, 4}}, {{0, 0.5}, {1, -0.5}}},
        // |1| == |-1|: the upper row stays the pivot; the lower would give {{-0, -1}, {1, 1}}.
        {"tie keeps the upper row", {{1, 2}, {-1, -2}}, {{1, 0}, {1, 1}}},
        {"diagonal", {{2, 0}, {0, 4}}, {{0.5, 0}, {0, 0.25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix inv = Compensation::invert(c.m);
        ASSERT_EQ(inv.size(), c.expected.size());
        for (size_t r = 0; r < inv.size(); ++r)
            for (size_t col = 0; col < inv.size(); ++col) {
                EXPECT_EQ(inv[r][col], c.expected[r][col]) << r << "," << col;
                // -0.0 == 0.0 holds, so the comparison above would miss a wrong sign on a zero.
                EXPECT_EQ(std::signbit(inv[r][col]), std::signbit(c.expected[r][col])) << r << "," << col;
            }
    }
}

TEST(CompensationInvert, InverseTimesMatrixIsIdentity) {
    const Matrix m = {{1, 0.1, 0.02}, {0.05, 1, 0.3}, {0.01, 0.2, 1}};
    const Matrix inv = Compensation::invert(m);
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c) {
            double sum = 0;
            for (size_t k = 0; k < 3; ++k) sum += m[r][k] * inv[k][c];
            // The cells are inexact in binary, so the product comes near the identity only within
            // rounding, unlike the exact values above.
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-14);
        }
}

TEST(CompensationInvert, ShortRowsReadAsZerosWithoutFailing) {
    // The first row lacks its second cell, which counts as 0, so this inverts the diagonal matrix
    // of 2 and 4.
    const Matrix inv = Compensation::invert({{2}, {0, 4}});
    ASSERT_EQ(inv.size(), 2u);
    EXPECT_EQ(inv[0][0], 0.5);
    EXPECT_EQ(inv[1][1], 0.25);
}

TEST(CompensationApply, TwoByTwoMatchesCaseInsensitively) {
    const Columns data = {{100, 200, -50}, {10, 400, 0}};
    const Spillover spill{{"FITC-A", "PE-A"}, {{1, 0.1}, {0.05, 1}}};
    const auto result = Compensation::apply(data, {"fitc-a", "pe-a"}, spill);
    EXPECT_EQ(result.compSet, (std::set<int64_t>{0, 1}));
    // x · inv(S) with inv(S) = [[1, -0.1], [-0.05, 1]] / 0.995.
    const double det = 1 - 0.1 * 0.05;
    for (size_t e = 0; e < 3; ++e) {
        const double x0 = data[0][e], x1 = data[1][e];
        EXPECT_NEAR(result.compensated[0][e], (x0 - 0.05 * x1) / det, 1e-4) << e;
        EXPECT_NEAR(result.compensated[1][e], (-0.1 * x0 + x1) / det, 1e-4) << e;
    }
    EXPECT_EQ(result.compensated, naiveCompensate(data, {0, 1}, spill.mat, {0, 1}));
}

TEST(CompensationApply, UnmatchedNamesAreDroppedBeforeInversion) {
    const Columns data = {{5, 6}, {100, 300}, {7, 8}, {20, 900}};
    // APC-A has no data column, so its row and column leave the matrix before inversion. What
    // remains is the 2 × 2 matrix called sub below.
    const Spillover spill{{"FITC-A", "APC-A", "PE-A"},
                          {{1, 0.2, 0.1}, {0.3, 1, 0.4}, {0.05, 0.25, 1}}};
    const auto result = Compensation::apply(data, {"FSC-A", "FITC-A", "Time", "PE-A"}, spill);
    EXPECT_EQ(result.compSet, (std::set<int64_t>{1, 3}));
    const Matrix sub = {{1, 0.1}, {0.05, 1}};
    EXPECT_EQ(result.compensated, naiveCompensate(data, {1, 3}, sub, {0, 1}));
    // The 2 × 2 corner of the full inverse is a different answer.
    const Matrix full = Compensation::invert(spill.mat);
    // Rows 0 and 2 of the full inverse are FITC-A and PE-A. Inverting first and selecting
    // afterwards would also correct for APC-A, although its signal is not in the data.
    const double wrong = data[1][0] * full[0][0] + data[3][0] * full[2][0];
    EXPECT_GT(std::fabs(result.compensated[1][0] - wrong), 1e-3);
    EXPECT_EQ(result.compensated[0], data[0]);
    EXPECT_EQ(result.compensated[2], data[2]);
}

TEST(CompensationApply, OutputChannelsLimitWhatIsWritten) {
    const Columns data = {{100, 200}, {10, 400}};
    const Spillover spill{{"A", "B"}, {{1, 0.1}, {0.05, 1}}};
    // The set holds data column indices, not positions in the spillover matrix.
    const auto second = Compensation::apply(data, {"A", "B"}, spill, std::set<int64_t>{1});
    EXPECT_EQ(second.compSet, (std::set<int64_t>{1}));
    EXPECT_EQ(second.compensated[0], data[0]);
    // The first column still enters as an input.
    EXPECT_EQ(second.compensated, naiveCompensate(data, {0, 1}, spill.mat, {1}));
    EXPECT_NE(second.compensated[1], data[1]);

    // Neither index belongs to a matched column, so nothing is written and compSet is empty.
    const auto none = Compensation::apply(data, {"A", "B"}, spill, std::set<int64_t>{5, -1});
    EXPECT_EQ(none, (Compensation::Result{data, {}}));
}

TEST(CompensationApply, LeavesDataUnchangedWhenItCannotCompensate) {
    const Columns data = {{1, 2}, {3, 4}, {5, 6}};
    const std::vector<std::string> names = {"A", "B", "C"};
    struct Case {
        const char* what;
        std::optional<Spillover> spill;
        std::vector<std::string> names;
    };
    // A single matched name is not enough to compensate. The malformed matrices are refused as a
    // whole, including "fewer rows than names", where the rows present have the right width.
    const Case cases[] = {
        {"no spillover", std::nullopt, names},
        {"one name matches", Spillover{{"A", "X"}, {{1, 0.1}, {0.1, 1}}}, names},
        {"row too short", Spillover{{"A", "B"}, {{1, 0.1}, {0.1}}}, names},
        {"row too long", Spillover{{"A", "B"}, {{1, 0.1, 0}, {0.1, 1}}}, names},
        {"fewer rows than names", Spillover{{"A", "B", "C"}, {{1, 0, 0}, {0, 1, 0}}}, names},
        {"empty spillover", Spillover{}, names},
        {"names but no columns named", Spillover{{"A", "B"}, {{1, 0.1}, {0.1, 1}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Compensation::apply(data, c.names, c.spill), (Compensation::Result{data, {}}));
    }
}

TEST(CompensationApply, ShortMatchedColumnLeavesDataUnchanged) {
    // The matched columns hold 3 and 2 events. Running over the 3 events of the first would read
    // past the end of the second.
    const Columns data = {{1, 2, 3}, {4, 5}};
    const Spillover spill{{"A", "B"}, {{1, 0.1}, {0.1, 1}}};
    EXPECT_EQ(Compensation::apply(data, {"A", "B"}, spill), (Compensation::Result{data, {}}));
}

TEST(CompensationApply, LaterColumnWinsANameClash) {
    const Columns data = {{100, 200}, {10, 20}, {50, 60}};
    const Spillover spill{{"FITC-A", "PE-A"}, {{1, 0.1}, {0.05, 1}}};
    // "FITC-A" and "fitc-a" are the same name when case is ignored. Column 1 replaces column 0 in
    // the lookup, so column 0 is neither read as an input nor changed.
    const auto result = Compensation::apply(data, {"FITC-A", "fitc-a", "PE-A"}, spill);
    EXPECT_EQ(result.compSet, (std::set<int64_t>{1, 2}));
    EXPECT_EQ(result.compensated[0], data[0]);
    EXPECT_EQ(result.compensated, naiveCompensate(data, {1, 2}, spill.mat, {0, 1}));
}

TEST(CompensationApply, ZeroEventsReportWrittenColumns) {
    const Columns data = {{}, {}, {}};
    const Spillover spill{{"A", "C"}, {{1, 0.1}, {0.05, 1}}};
    // With no events, compSet still names the matched columns, which sets this result apart from
    // the empty set of a refused compensation.
    EXPECT_EQ(Compensation::apply(data, {"A", "B", "C"}, spill), (Compensation::Result{data, {0, 2}}));
    EXPECT_EQ(Compensation::apply(data, {"A", "B", "C"}, spill, std::set<int64_t>{2}),
              (Compensation::Result{data, {2}}));
}

TEST(CompensationApply, NamesBeyondTheColumnsAreIgnored) {
    const Columns data = {{100}, {10}};
    const Spillover spill{{"A", "B", "C"}, {{1, 0.1, 0.2}, {0.05, 1, 0.3}, {0.1, 0.1, 1}}};
    // C is the third name but there are only two columns, so it counts as unmatched and its matrix
    // row and column are dropped.
    const auto result = Compensation::apply(data, {"A", "B", "C"}, spill);
    EXPECT_EQ(result.compSet, (std::set<int64_t>{0, 1}));
    EXPECT_EQ(result.compensated, naiveCompensate(data, {0, 1}, {{1, 0.1}, {0.05, 1}}, {0, 1}));
}

// The blocked, parallel path sums in the same order as the plain loop, each product and sum rounded
// separately, so the two agree bit for bit, not merely within rounding.
TEST(CompensationApply, BlockedPathEqualsPlainLoopExactly) {
    // The fixed seed repeats the same engine sequence. The values drawn from it can differ between
    // standard libraries, which does no harm because both sides of the comparison use the same
    // data.
    std::mt19937_64 random(20260905);
    std::uniform_real_distribution<double> coefficient(-0.3, 0.3);
    std::normal_distribution<float> value(1000.0f, 3000.0f);
    constexpr size_t kDetectors = 24;
    constexpr size_t kEvents = 5 * 1024 + 77;  // several blocks and a partial one

    Spillover spill;
    for (size_t i = 0; i < kDetectors; ++i) {
        spill.names.push_back("D" + std::to_string(i) + "-A");
        std::vector<double> row(kDetectors);
        for (size_t j = 0; j < kDetectors; ++j) row[j] = i == j ? 1.0 : coefficient(random);
        spill.mat.push_back(row);
    }
    // Columns in another order than the matrix, with unmatched ones between them.
    std::vector<std::string> names = {"FSC-A", "SSC-A"};
    std::vector<size_t> cols(kDetectors);
    for (size_t i = 0; i < kDetectors; ++i) {
        // Detectors are placed in reverse after the two scatter columns: detector 23 gets column 2
        // and detector 0 gets column 25. The index is taken from names.size() before the name is
        // added.
        const size_t detector = kDetectors - 1 - i;
        cols[detector] = names.size();
        names.push_back("d" + std::to_string(detector) + "-a");
    }
    names.push_back("Time");
    Columns data(names.size(), std::vector<float>(kEvents));
    for (auto& column : data)
        for (float& v : column) v = value(random);

    std::vector<size_t> all(kDetectors);
    for (size_t k = 0; k < kDetectors; ++k) all[k] = k;
    const Columns expected = naiveCompensate(data, cols, spill.mat, all);
    const auto result = Compensation::apply(data, names, spill);
    ASSERT_EQ(result.compensated.size(), expected.size());
    // Comparing bits is stricter than ==, which would accept 0.0 for -0.0.
    for (size_t c = 0; c < expected.size(); ++c)
        for (size_t e = 0; e < kEvents; ++e)
            ASSERT_EQ(std::bit_cast<uint32_t>(result.compensated[c][e]), std::bit_cast<uint32_t>(expected[c][e]))
                << "column " << c << " event " << e;

    // An odd number of written outputs takes the remainder pass too.
    std::set<int64_t> some;
    std::vector<size_t> written;
    // written takes matrix positions for the plain loop, while some takes data columns for apply:
    // position 3 stands for column 22. Mixing the two would select other channels.
    for (size_t k = 0; k < kDetectors; k += 3) {
        written.push_back(k);
        some.insert(static_cast<int64_t>(cols[k]));
    }
    const auto partial = Compensation::apply(data, names, spill, some);
    EXPECT_EQ(partial.compSet, some);
    EXPECT_EQ(partial.compensated, naiveCompensate(data, cols, spill.mat, written));
}

}  // namespace
}  // namespace kestrilo
