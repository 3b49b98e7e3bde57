/*
 * Checks the density plot calculations: binning events into a square grid, smoothing it, colouring
 * it as an RGBA image, and making vertices for dots and lines, plus the decoding of float columns.
 * Grids are stored row by row with row 0 at the bottom, while images start with the top row, so
 * many expectations swap rows. Small cases are worked out by hand under an identity transform.
 * Larger ones are compared with a plain recomputation, by window sums or event by event.
 */
#include "plots/MetalDensityCompute.h"

#include "foundation/Base64.h"
#include "plot_axes/PlotTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace metal_density_compute_test {

using namespace kestrilo;
using namespace kestrilo::MetalDensityCompute;

// Raw values are display positions under this transform, so 0 to 1 spans the axis.
const PlotTransform kIdentity{[](double v) { return v; }};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Row 0 is the top of the image. There is no bounds check, so rgba must hold res * res pixels of
// four bytes.
std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& rgba, int64_t res, int64_t row, int64_t col) {
    const size_t at = static_cast<size_t>(row * res + col) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

TEST(DensityBin, KnownPointsLandInTheirCells) {
    // res 4: cells are quarters of the unit square, row 0 at the bottom.
    const std::vector<float> x = {0.1f, 0.1f, 0.6f, 0.9f, 1.0f, -0.3f, kNaN, 0.3f, 2.0f, 0.5f};
    // The shorter column sets the event count, so the last three x values have no partner and drop
    // out.
    const std::vector<float> y = {0.1f, 0.2f, 0.6f, 0.9f, 0.0f, 0.4f, 0.9f};  // 7: the rest are ignored
    const BinnedGrid binned = bin(x, y, kIdentity, kIdentity, 4, false);
    ASSERT_EQ(binned.grid.size(), 16u);
    // Cells are addressed as row * 4 + column, with the row taken from y: (0.6, 0.6) is 2.4 cells
    // along each axis, so row 2, column 2.
    std::vector<int32_t> expected(16, 0);
    expected[0 * 4 + 0] = 2;  // (0.1, 0.1), (0.1, 0.2)
    expected[2 * 4 + 2] = 1;  // (0.6, 0.6)
    expected[3 * 4 + 3] = 1;  // (0.9, 0.9)
    expected[0 * 4 + 3] = 1;  // x at display 1.0 falls into the last column
    expected[1 * 4 + 0] = 1;  // x at −0.3 into the first
    expected[3 * 4 + 0] = 1;  // x not a number into the first
    EXPECT_EQ(binned.grid, expected);
    // A sum of 7 shows that clamped and not-a-number events are still counted, each one once.
    EXPECT_EQ(std::accumulate(binned.grid.begin(), binned.grid.end(), 0), 7);
    EXPECT_EQ(binned.mx, 2);
}

TEST(DensityBin, ReferenceMaximumAndCountNormalisation) {
    // Equal values put all the events into one cell, so the fullest cell equals the event count.
    const std::vector<float> three(3, 0.2f);
    EXPECT_EQ(bin(three, three, kIdentity, kIdentity, 2, false).mx, 3);
    EXPECT_EQ(bin(three, three, kIdentity, kIdentity, 2, true).mx, 1);  // max(3 × 3 / 5000, 1)

    const std::vector<float> many(10000, 0.7f);
    EXPECT_EQ(bin(many, many, kIdentity, kIdentity, 64, true).mx, 20000);  // 10000 × 10000 / 5000
    // No events still give a full grid of zero counts, and the reference is 1 rather than 0.
    const BinnedGrid empty = bin({}, {}, kIdentity, kIdentity, 8, true);
    EXPECT_EQ(empty.mx, 1);
    EXPECT_EQ(empty.grid.size(), 64u);
}

TEST(DensityBin, UnusableResolutionsAllocateNothing) {
    const std::vector<float> v = {0.5f};
    // Zero, a negative value, one step past the limit, and 2^40, whose square would not even fit
    // into 64 bits. The size has to be refused before res * res is used to allocate.
    for (int64_t res : {int64_t{0}, int64_t{-5}, kestrilo::MetalDensityCompute::kMaxResolution + 1, int64_t{1} << 40}) {
        SCOPED_TRACE(res);
        EXPECT_TRUE(bin(v, v, kIdentity, kIdentity, res, false).grid.empty());
        EXPECT_TRUE(densityRGBA(v, v, kIdentity, kIdentity, res, 1, false).empty());
        EXPECT_TRUE(pointVertices(v, v, kIdentity, kIdentity, {}, res, 1, false, false).empty());
        EXPECT_TRUE(smoothGrid(std::vector<int32_t>{1}, res, 1).empty());
    }
}

TEST(DensityImage, ColoursCellsAndLeavesEmptyOnesWhite) {
    // Grid row 1 becomes image row 0, so the count of 5 shows up at the top right.
    const std::vector<int32_t> grid = {1, 0, 0, 5};  // row 0: 1, 0; row 1: 0, 5
    const std::vector<uint8_t> rgba = densityRGBAFromGrid(grid, 2, 5, 1);
    ASSERT_EQ(rgba.size(), 16u);
    using P = std::array<uint8_t, 4>;
    EXPECT_EQ(pixel(rgba, 2, 0, 0), (P{255, 255, 255, 255}));  // grid row 1, column 0
    EXPECT_EQ(pixel(rgba, 2, 0, 1), (P{128, 0, 0, 255}));      // count 5: the reference
    EXPECT_EQ(pixel(rgba, 2, 1, 0), (P{0, 0, 128, 255}));      // a single event
    EXPECT_EQ(pixel(rgba, 2, 1, 1), (P{255, 255, 255, 255}));

    // A grid shorter than res × res reads as empty cells rather than past its end.
    const std::vector<uint8_t> shortGrid = densityRGBAFromGrid(std::vector<int32_t>{3}, 2, 3, 1);
    // The one cell supplied is grid row 0, column 0, which is the bottom left of the image.
    EXPECT_EQ(pixel(shortGrid, 2, 1, 0), (P{128, 0, 0, 255}));
    EXPECT_EQ(pixel(shortGrid, 2, 0, 1), (P{255, 255, 255, 255}));
}

TEST(ColourRamp, RainbowStopsAndDensityEnds) {
    struct Row {
        // Outside 0 to 1 the ramp itself gives black. densityColor keeps t inside the range, so
        // counts beyond either end take an end colour instead.
        double t;
        RGB8 rgb;
    } rows[] = {
        {0, {0, 0, 128}},     {0.125, {0, 0, 255}},   {0.25, {0, 128, 255}}, {0.375, {0, 255, 255}},
        {0.5, {128, 255, 128}}, {0.625, {255, 255, 0}}, {0.875, {255, 0, 0}},  {1, {128, 0, 0}},
        {1.5, {0, 0, 0}},     {-1, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        EXPECT_EQ(rainbowRGB(row.t), row.rgb);
    }
    EXPECT_EQ(densityColor(1, 10, 1), (RGB8{0, 0, 128}));
    EXPECT_EQ(densityColor(10, 10, 1), (RGB8{128, 0, 0}));
    EXPECT_EQ(densityColor(50, 10, 0.42), (RGB8{128, 0, 0}));  // above the reference: the top
    // With a reference of 1 the range from 1 to mx has no width, so there is nothing to
    // interpolate over.
    EXPECT_EQ(densityColor(7, 1, 1), (RGB8{0, 0, 128}));       // mx 1: always dark blue
    EXPECT_EQ(densityColor(0, 10, 1), (RGB8{0, 0, 128}));      // negative t becomes 0
    // 5.5 lies halfway between 1 and 10: (5.5 - 1) / (10 - 1) = 0.5.
    EXPECT_EQ(densityColor(5.5, 10, 1), rainbowRGB(0.5));
}

TEST(DensitySmoothing, SigmaAndBoxBlurSpread) {
    // Sigma follows res / 64 and does not fall below 1: 40 still gives 1, and 256 gives 4.
    EXPECT_EQ(densitySmoothSigma(64), 1);
    EXPECT_EQ(densitySmoothSigma(40), 1);
    EXPECT_EQ(densitySmoothSigma(256), 4);
    EXPECT_EQ(densitySmoothSigma(1024), 16);

    std::vector<int32_t> grid(81, 0);
    // A single event in the middle shows how far smoothing reaches. Each of three passes with
    // radius 1 moves it one cell further, so it covers rows and columns 4 - 3 = 1 to 4 + 3 = 7.
    grid[4 * 9 + 4] = 1;
    const std::vector<double> smoothed = smoothGrid(grid, 9, 1);
    ASSERT_EQ(smoothed.size(), 81u);
    double total = 0;
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 9; ++col) {
            const double v = smoothed[row * 9 + col];
            total += v;
            const bool inBlock = row >= 1 && row <= 7 && col >= 1 && col <= 7;
            // Running sums leave rounding residue of about 1e-19 where nothing arrived.
            EXPECT_EQ(v > 1e-12, inBlock) << row << "," << col;
            EXPECT_NEAR(v, smoothed[col * 9 + row], 1e-15);  // symmetric about the diagonal
        }
    }
    // The block never touches the border, so the smoothing only redistributes the event and the
    // total stays 1.
    EXPECT_NEAR(total, 1, 1e-12);
    EXPECT_NEAR(smoothed[4 * 9 + 4], 49.0 / 729, 1e-15);  // the centre of three 3-wide boxes: (7/27)²

    // Edges repeat: a constant grid stays constant, whatever the radius.
    const std::vector<double> flat = smoothGrid(std::vector<int32_t>(25, 3), 5, 40);
    // Radius 40 is far wider than the 5-cell grid, so nearly all window positions fall outside and
    // must read the nearest edge cell.
    for (double v : flat) EXPECT_NEAR(v, 3, 1e-12);
    const std::vector<double> nanSigma = smoothGrid(grid, 9, std::nan(""));  // radius 1
    EXPECT_EQ(nanSigma, smoothed);
}

TEST(DensitySmoothing, MatchesWindowSumsOfAnUnevenGrid) {
    // Each pass against the plain definition: the mean of 2r + 1 edge-clamped neighbours.
    constexpr int64_t res = 7, r = 2;
    std::vector<int32_t> grid(res * res);
    // An irregular pattern, starting 0, 4, 8, 2, so that a shifted window or swapped rows and
    // columns would change the result.
    for (int64_t i = 0; i < res * res; ++i) grid[i] = static_cast<int32_t>((i * 37 + i / 3) % 11);
    std::vector<double> expected(grid.begin(), grid.end());
    // Positions past the border read the edge cell: for column 0 with r = 2 the window reads
    // columns 0, 0, 0, 1, 2.
    auto clampIndex = [](int64_t k) { return std::clamp<int64_t>(k, 0, res - 1); };
    for (int pass = 0; pass < 3; ++pass) {
        // Separate buffers keep each pass reading unsmoothed input; writing in place would mix new
        // values into later windows.
        std::vector<double> across(expected.size()), down(expected.size());
        for (int64_t row = 0; row < res; ++row)
            for (int64_t col = 0; col < res; ++col) {
                double sum = 0;
                for (int64_t k = col - r; k <= col + r; ++k) sum += expected[row * res + clampIndex(k)];
                // The divisor is 5 even at the border, because repeated edge cells count as
                // neighbours.
                across[row * res + col] = sum / (2 * r + 1);
            }
        for (int64_t row = 0; row < res; ++row)
            for (int64_t col = 0; col < res; ++col) {
                double sum = 0;
                for (int64_t k = row - r; k <= row + r; ++k) sum += across[clampIndex(k) * res + col];
                down[row * res + col] = sum / (2 * r + 1);
            }
        expected = down;
    }
    const std::vector<double> smoothed = smoothGrid(grid, res, 2.4);  // radius round(2.4) = 2
    ASSERT_EQ(smoothed.size(), expected.size());
    // Compared with a tolerance, since sums built up in a different order round differently.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(smoothed[i], expected[i], 1e-12) << i;
}

TEST(DensitySmoothing, SmoothedMaximum) {
    const std::vector<double> values = {0.2, 3.5, 1.0};
    EXPECT_EQ(smoothedMax(values, 100, false), 3.5);
    // 3.5 * 10000 / 5000 = 7, the same count rule that bin uses.
    EXPECT_EQ(smoothedMax(values, 10000, true), 7.0);
    // With zero events the scaling is skipped, so the maximum does not collapse to the floor of 1.
    EXPECT_EQ(smoothedMax(values, 0, true), 3.5);
    EXPECT_EQ(smoothedMax(std::vector<double>{0.1}, 10, false), 1);
    // Not-a-number comes first here, where a simple running maximum that starts from the first
    // value could get stuck on it.
    EXPECT_EQ(smoothedMax(std::vector<double>{std::nan(""), 2.0}, 10, false), 2);
}

TEST(SmoothDensityImage, WhiteAtNothingRampFromFivePercent) {
    // Empty cells are white even though the ramp starts at dark blue.
    const std::vector<uint8_t> blank = smoothDensityRGBA(std::vector<double>(16, 0), 4, 10, 1, false);
    ASSERT_EQ(blank.size(), 64u);
    for (uint8_t b : blank) EXPECT_EQ(b, 255);

    // Bottom row: 5 % of the reference, 2.5 %, the reference, above it.
    const std::vector<double> grid = {0.05, 0.025, 1, 3};
    const std::vector<uint8_t> colour = smoothDensityRGBA(grid, 2, 1, 1, false);
    const RGB8 atFive = rainbowRGB(0.05);
    using P = std::array<uint8_t, 4>;
    EXPECT_EQ(pixel(colour, 2, 1, 0), (P{atFive.r, atFive.g, atFive.b, 255}));  // unfaded
    const RGB8 atHalf = rainbowRGB(0.025);
    // Below 5 % the ramp colour is mixed with white in proportion: 2.5 % is half of 5 %, so half
    // white and half colour.
    auto faded = [](uint8_t c) { return static_cast<uint8_t>(std::round(0.5 * 255 + 0.5 * c)); };
    EXPECT_EQ(pixel(colour, 2, 1, 1), (P{faded(atHalf.r), faded(atHalf.g), faded(atHalf.b), 255}));
    EXPECT_EQ(pixel(colour, 2, 0, 0), (P{128, 0, 0, 255}));
    EXPECT_EQ(pixel(colour, 2, 0, 1), (P{128, 0, 0, 255}));

    // In mono mode the grey is 1 - t without the extra fade, and values above the reference stay
    // black.
    const std::vector<uint8_t> mono = smoothDensityRGBA(grid, 2, 1, 1, true);
    EXPECT_EQ(pixel(mono, 2, 0, 0), (P{0, 0, 0, 255}));
    EXPECT_EQ(pixel(mono, 2, 1, 1), (P{249, 249, 249, 255}));  // round(0.975 × 255)
    // A reference of 0 or below counts as 1.
    EXPECT_EQ(smoothDensityRGBA(grid, 2, 0, 1, true), smoothDensityRGBA(grid, 2, 1, 1, true));
}

TEST(DensityPoints, DotAndPseudocolourVertices) {
    const PlotAreaGPU area{10, 20, 100, 50};
    const std::vector<float> x = {0.0f, 0.5f, 0.5f, kNaN};
    // y has one value more than x, so four dots are expected.
    const std::vector<float> y = {1.0f, 0.5f, 0.5f, 2.0f, 0.1f};

    const auto dots = pointVertices(x, y, kIdentity, kIdentity, area, 4, 1, false, true);
    ASSERT_EQ(dots.size(), 4u);
    // Display y grows upwards and pixel y downwards, so y = 1 lands on the area's top edge at 20.
    EXPECT_EQ(dots[0], PointVertexGPU({10, 20}, {0, 0, 0, 1}));  // top-left
    // 10 + 0.5 * 100 = 60 and 20 + 0.5 * 50 = 45.
    EXPECT_EQ(dots[1], PointVertexGPU({60, 45}, {0, 0, 0, 1}));
    // Its y of 2.0 is clamped to the top edge, so the dot coincides with the first one.
    EXPECT_EQ(dots[3], PointVertexGPU({10, 20}, {0, 0, 0, 1}));  // not a number: the left edge

    const auto pseudo = pointVertices(x, y, kIdentity, kIdentity, area, 4, 1, false, false);
    ASSERT_EQ(pseudo.size(), 4u);
    EXPECT_EQ(pseudo[1].position, dots[1].position);
    EXPECT_EQ(pseudo[1].color, (ColorRGBA{128 / 255.0f, 0, 0, 1}));  // the fullest cell: the reference
    EXPECT_EQ(pseudo[2].color, pseudo[1].color);
    // Events 0 and 3 share the top-left cell too, so mx is 2 and a cell of 2 is dark red.
    EXPECT_EQ(pseudo[0].color, pseudo[1].color);

    EXPECT_TRUE(pointVertices({}, y, kIdentity, kIdentity, area, 4, 1, false, false).empty());
}

// Enough events that the positions, the counts and the colours are worked out in parts on the pool:
// every vertex is the one the per-event rule (eventCell, the cell counts, densityColor) gives.
TEST(DensityPoints, ManyEventsInPartsMatchTheRuleForEachEvent) {
    // The count is also chosen between the two cell counts tested below.
    const size_t n = 600'000;
    std::vector<float> x(n), y(n);
    // A fixed seed gives the same events on each run. The arithmetic is unsigned, so wrapping
    // around is well defined, and the shift keeps the high bits, which vary better than the low
    // bits in this kind of generator.
    uint64_t state = 12345;
    auto next = [&] { return (state = state * 6364136223846793005u + 1442695040888963407u) >> 33; };
    // x runs from -20000 to 279999, past the 262144 range at the upper end as well as below zero,
    // so many events lie near or beyond the axis ends.
    for (size_t i = 0; i < n; ++i) x[i] = float(next() % 300000) - 20000.0f, y[i] = float(next() % 5000) * 0.01f;
    // Special values go near the start and into the very last slot, so the first and the last part
    // both meet one.
    x[7] = kNaN, y[8] = std::numeric_limits<float>::infinity(), x[n - 1] = -1e30f;
    const PlotTransform biex = PlotTransform::make("biex", {}, 262144);
    const PlotTransform linear = PlotTransform::make("linear", {{"linMin", 0}, {"linMax", 50}}, 262144);
    const PlotAreaGPU area{12, 8, 380, 300};

    const auto dots = pointVertices(x, y, biex, linear, area, 64, 0.42, false, true);
    ASSERT_EQ(dots.size(), n);
    for (size_t i = 0; i < n; ++i) {
        // Resolution 1 is enough here, because only the position is used and not the cell index.
        const EventCell cell = eventCell(x[i], y[i], biex, linear, 1);
        // ASSERT stops at the first mismatch, where EXPECT could print hundreds of thousands of
        // failures.
        ASSERT_EQ(dots[i], PointVertexGPU(areaPoint(area, cell.fx, cell.fy), {0, 0, 0, 1})) << i;
    }
    // 64 * 64 is 4096 cells and 2048 * 2048 is 4194304, on either side of the 600000 events.
    for (const int64_t res : {64, 2048}) {   // more events than cells, and fewer
        SCOPED_TRACE(res);
        std::vector<int32_t> counts(size_t(res * res), 0);
        // A plain sequential count, so counts that are gathered in parts have to add up to the
        // same totals.
        for (size_t i = 0; i < n; ++i) ++counts[size_t(eventCell(x[i], y[i], biex, linear, res).index)];
        // Matches the floor of 1 that bin applies to its reference.
        const double mx = std::max(1, *std::max_element(counts.begin(), counts.end()));
        const auto pseudo = pointVertices(x, y, biex, linear, area, res, 0.42, false, false);
        ASSERT_EQ(pseudo.size(), n);
        for (size_t i = 0; i < n; ++i) {
            const EventCell cell = eventCell(x[i], y[i], biex, linear, res);
            const RGB8 c = densityColor(counts[size_t(cell.index)], mx, 0.42);
            ASSERT_EQ(pseudo[i], PointVertexGPU(areaPoint(area, cell.fx, cell.fy),
                                                {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f}))
                << i;
        }
    }
}

TEST(DensityPoints, PseudocolourWithMoreEventsThanCells) {
    // Six events in a 2 × 2 grid: counts 3, 2, 1 and an empty cell; each dot takes its cell's colour.
    const std::vector<float> x = {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f};
    const std::vector<float> y = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f};
    const auto dots = pointVertices(x, y, kIdentity, kIdentity, {0, 0, 10, 10}, 2, 1, false, false);
    ASSERT_EQ(dots.size(), 6u);
    // The reference is 3, the count of the fullest cell.
    auto expected = [](double count) {
        const RGB8 c = densityColor(count, 3, 1);
        return ColorRGBA{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
    };
    // One count per event, not per cell: the first three events share a cell of 3, the next two a
    // cell of 2.
    const double counts[] = {3, 3, 3, 2, 2, 1};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(dots[i].color, expected(counts[i])) << i;
    // Fixed colours for the two ends, so the test does not rest on densityColor alone.
    EXPECT_EQ(dots[0].color, (ColorRGBA{128 / 255.0f, 0, 0, 1}));
    EXPECT_EQ(dots[5].color, (ColorRGBA{0, 0, 128 / 255.0f, 1}));
}

TEST(DensityPoints, SeriesKeepTheirColoursAndOrder) {
    std::vector<PointSeries> series(2);
    // The third y has no x and is dropped, so this series adds two dots.
    series[0] = {{0.0f, 1.0f}, {0.0f, 1.0f, 0.5f}, {1, 0, 0, 1}};
    series[1] = {{0.5f}, {0.5f}, {0, 0, 1, 0.5f}};
    const auto dots = pointSeriesVertices(series, kIdentity, kIdentity, {0, 0, 10, 10});
    ASSERT_EQ(dots.size(), 3u);
    // Dots follow the order of the series and of the events within them, and keep the series
    // colour, alpha included.
    EXPECT_EQ(dots[0], PointVertexGPU({0, 10}, {1, 0, 0, 1}));
    EXPECT_EQ(dots[1], PointVertexGPU({10, 0}, {1, 0, 0, 1}));
    EXPECT_EQ(dots[2], PointVertexGPU({5, 5}, {0, 0, 1, 0.5f}));
}

TEST(LineQuad, SixVerticesAroundTheSegment) {
    std::vector<GeomVertexGPU> out;
    // A segment without length has no direction to set the width across. Zero length, a length of
    // 0.00005 and an end that is not a number all add no vertices.
    lineQuad({5, 5}, {5, 5}, 2, {1, 0, 0, 1}, out);
    lineQuad({5, 5}, {5.00005f, 5}, 2, {1, 0, 0, 1}, out);
    lineQuad({kNaN, 0}, {1, 1}, 2, {1, 0, 0, 1}, out);
    EXPECT_TRUE(out.empty());

    lineQuad({0, 0}, {10, 0}, 2, {0, 1, 0, 1}, out);
    ASSERT_EQ(out.size(), 6u);
    // Width 2 extends one unit to each side of the line. The two triangles share an edge, so
    // vertices 2 and 3 are equal, as are 1 and 4.
    const Float2 expected[] = {{0, 1}, {0, -1}, {10, 1}, {10, 1}, {0, -1}, {10, -1}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].position, expected[i]) << i;
        EXPECT_EQ(out[i].packedColor, packColor({0, 1, 0, 1}));
    }
}

TEST(DecodeFloat32, StrictBase64OfLittleEndianFloats) {
    auto encode = [](std::vector<uint8_t> bytes) { return Base64::encode(bytes); };
    const std::vector<uint8_t> oneTwo = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40};
    EXPECT_EQ(decodeFloat32(encode(oneTwo)), (std::vector<float>{1.0f, 2.0f}));
    std::vector<uint8_t> ten = oneTwo;
    // Ten bytes hold two whole floats; the two bytes left over are ignored.
    ten.insert(ten.end(), {1, 2});
    EXPECT_EQ(decodeFloat32(encode(ten)), (std::vector<float>{1.0f, 2.0f}));
    // Three bytes do not fill one float, so the result is empty.
    EXPECT_TRUE(decodeFloat32(encode({1, 2, 3})).empty());
    EXPECT_TRUE(decodeFloat32("").empty());
    // One character outside the alphabet rejects the whole text; the floats before it are not
    // returned.
    EXPECT_TRUE(decodeFloat32("AACAPwAAAEA!").empty());
    std::string broken = encode(oneTwo);
    broken.insert(4, "\n");  // the strict decoder refuses line breaks
    // A refused text and one without data both give an empty vector, so a caller cannot tell them
    // apart from the result.
    EXPECT_TRUE(decodeFloat32(broken).empty());
}

}  // namespace metal_density_compute_test
