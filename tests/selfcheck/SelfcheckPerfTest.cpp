/*
 * Checks the parts of the performance probes that give the same result on every run: reading
 * counts from text, laying out the stress annotations, sizing the dumped picture, listing the
 * sweep points and summing up timings. Nothing is timed here. The stress tests follow the order of
 * use, in which the column count is worked out from the total first and then passed in for each
 * annotation.
 */
#include "selfcheck/PerfProbeParts.h"

#include <gtest/gtest.h>

#include <set>

namespace perf = sorvane::selfcheck::perf;

// The whole text has to be a number of at least 1. A leading plus is accepted, but a leading space
// or trailing letters give the default.
TEST(SelfCheckPerfInputs, StepCountsAreAtLeastOneElseTheDefault) {
    const struct {
        std::optional<std::string> text;
        int64_t expected;
    } cases[] = {
        {std::nullopt, 30}, {"", 30}, {"abc", 30}, {"12x", 30}, {" 7", 30}, {"0", 30},
        {"-4", 30},         {"1", 1}, {"7", 7},    {"+7", 7},   {"500", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(unset)"));
        EXPECT_EQ(perf::stepCount(c.text, 30), c.expected);
    }
    // The default comes from the caller and is not fixed at 30.
    EXPECT_EQ(perf::stepCount(std::string("zero"), 10), 10);
}

// Unusable text gives nullopt here and not a default, so the caller can tell that no count was
// set. Larger numbers are lowered to 200000. The case 5000000000 does not fit in 32 bits and must
// still reach the cap without wrapping.
TEST(SelfCheckPerfInputs, StressCountsArePositiveAndHeldToTheCap) {
    const struct {
        std::optional<std::string> text;
        std::optional<int64_t> expected;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},   {"ten", std::nullopt}, {"0", std::nullopt},
        {"-3", std::nullopt},         {"1", 1},             {"+10", 10},           {"200000", 200000},
        {"200001", 200000},           {"5000000000", 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(unset)"));
        EXPECT_EQ(perf::stressCount(c.text), c.expected);
    }
}

// The cases sit on both sides of perfect squares, where a rounding slip would show: 448 * 448 =
// 200704 still fits 448 columns, and one more needs 449. For 200000, 447 columns are too few,
// since 447 * 447 = 199809.
TEST(SelfCheckPerfGrid, ColumnsAreTheCeilingOfTheSquareRoot) {
    const std::pair<int64_t, int64_t> cases[] = {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {10, 4}, {16, 4}, {17, 5},
                                                 {200000, 448}, {448 * 448, 448}, {448 * 448 + 1, 449}};
    for (const auto& [n, columns] : cases) EXPECT_EQ(perf::stressColumns(n), columns) << n;
}

TEST(SelfCheckPerfGrid, TenAnnotationsFillTwoRowsAndTwoMoreWithEllipsesAtZeroAndSeven) {
    // Ten annotations give 4 columns, so the rows hold 0 to 3, 4 to 7, and 8 and 9.
    const int64_t c = perf::stressColumns(10);
    std::set<int64_t> ellipses, thirdRow;
    for (int64_t i = 0; i < 10; ++i) {
        const kestrilo::Annotation a = perf::makeStressAnnotation(i, c);
        EXPECT_EQ(*a.id, "stress" + std::to_string(i));
        if (*a.type == "ellipse") ellipses.insert(i);
        else EXPECT_EQ(*a.type, "rect");
        // Rows are 24 px apart, so y = 48 is the third row.
        if (*a.y == 48.0) thirdRow.insert(i);
        EXPECT_EQ(*a.z, double(i));
        EXPECT_EQ(*a.w, 18.0);
        EXPECT_EQ(*a.h, 18.0);
        EXPECT_EQ(*a.color, "#000000");
        EXPECT_EQ(*a.fillColor, "#3366cc");
        EXPECT_EQ(*a.fillOpacity, 1.0);
        EXPECT_EQ(*a.size, 1.0);
    }
    EXPECT_EQ(ellipses, (std::set<int64_t>{0, 7}));
    EXPECT_EQ(thirdRow, (std::set<int64_t>{8, 9}));
    const kestrilo::Annotation seventh = perf::makeStressAnnotation(7, c);
    EXPECT_EQ(*seventh.x, 72.0);  // column 3 of 4, 24 px apart
    // 7 / 4 = 1 in whole numbers, so it lies one row down.
    EXPECT_EQ(*seventh.y, 24.0);
    const kestrilo::Annotation only = perf::makeStressAnnotation(0, perf::stressColumns(1));
    EXPECT_EQ(*only.type, "ellipse");
    EXPECT_EQ(*only.x, 0.0);
    EXPECT_EQ(*only.y, 0.0);
    EXPECT_FALSE(only.rotation);
    EXPECT_FALSE(only.text);
}

// The factor is 1400 / longer side, at most 1, and fractions are cut off: 1401 x 3 scales to 1400
// x 2.998 and gives 1400 x 2. A side never falls below 1, even for a 0 x 0 input.
TEST(SelfCheckResidentDump, PictureKeepsTheLongerSideWithin1400AndNeverEnlarges) {
    const struct {
        double w, h;
        perf::PictureSize expected;
    } cases[] = {
        {2800, 700, {1400, 350}}, {700, 2800, {350, 1400}}, {300, 200, {300, 200}}, {1500, 1500, {1400, 1400}},
        {0.4, 10, {1, 10}},       {1, 1, {1, 1}},           {0, 0, {1, 1}},         {1401, 3, {1400, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(perf::pictureSize(c.w, c.h), c.expected);
    }
}

TEST(SelfCheckResidentDump, FirstAndThirdBytesOfEachPixelAreExchanged) {
    EXPECT_EQ(perf::swapRedAndBlue({10, 20, 30, 255, 1, 2, 3, 4}), (std::vector<uint8_t>{30, 20, 10, 255, 3, 2, 1, 4}));
    EXPECT_TRUE(perf::swapRedAndBlue({}).empty());
}

// The wide sweep has 60 points to a row, starting at 30: point 59 is at 30 + 59 * 13 = 797 and
// point 60 starts the next row, 17 lower. Three full rows leave 20 points for the last, which ends
// at 30 + 19 * 13 = 277. The diagonal's ends fit 49 steps of 7 and 5: 30 + 343 = 373 and 30 + 245
// = 275.
TEST(SelfCheckPerfSweeps, PointsOfBothSweeps) {
    const auto wide = perf::hitSweep200Points();
    ASSERT_EQ(wide.size(), 200u);
    std::set<double> rows;
    int lastRow = 0;
    double lastRowMaxX = 0;
    for (const auto& [x, y] : wide) {
        rows.insert(y);
        if (y == 81) ++lastRow, lastRowMaxX = std::max(lastRowMaxX, x);
    }
    EXPECT_EQ(rows, (std::set<double>{30, 47, 64, 81}));
    EXPECT_EQ(lastRow, 20);
    EXPECT_EQ(lastRowMaxX, 277);
    EXPECT_EQ(wide[59], (std::pair<double, double>{797, 30}));
    EXPECT_EQ(wide[60], (std::pair<double, double>{30, 47}));
    const auto diagonal = perf::hitSweep50Points();
    ASSERT_EQ(diagonal.size(), 50u);
    EXPECT_EQ(diagonal.front(), (std::pair<double, double>{30, 30}));
    EXPECT_EQ(diagonal.back(), (std::pair<double, double>{373, 275}));
}

TEST(SelfCheckPerfSummary, SmallestMeanLargest) {
    // (3 + 1 + 2 + 6) / 4 = 3. An empty list has no smallest or largest value and reports 0 for
    // both.
    const perf::Summary s = perf::summarize({3.0, 1.0, 2.0, 6.0});
    EXPECT_EQ(s.min, 1.0);
    EXPECT_EQ(s.avg, 3.0);
    EXPECT_EQ(s.max, 6.0);
    const perf::Summary none = perf::summarize({});
    EXPECT_EQ(none.min, 0.0);
    EXPECT_EQ(none.max, 0.0);
}
