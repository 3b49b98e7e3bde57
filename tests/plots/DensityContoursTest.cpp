/*
 * Checks contour levels, contour lines and outlier dots against values worked out by hand. Density
 * grids are stored row by row from the bottom, while y in the plot area grows downwards, so
 * expected y positions are flipped. A grid value sits at the centre of its cell, which puts the
 * four values of a 2 by 2 grid at 25 and 75 in the 100-pixel square. The line tests mostly turn
 * the drawn quads back into centre segments with segmentsOf before comparing.
 */
#include "plots/DensityContours.h"

#include "plot_axes/PlotTransform.h"
#include "plots/MetalDensityCompute.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kestrilo;
using namespace kestrilo::MetalDensityCompute;

const PlotTransform kIdentity{[](double v) { return v; }};
const PlotAreaGPU kSquare{0, 0, 100, 100};

struct Segment {
    Float2 from, to;
};

// The segments drawn as six-vertex quads: each end is the middle of its two offset vertices.
std::vector<Segment> segmentsOf(const std::vector<GeomVertexGPU>& vertices) {
    std::vector<Segment> segments;
    // Adding 6 to i, rather than subtracting it from the unsigned size, keeps an empty list from
    // wrapping round; an incomplete last quad is dropped.
    for (size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        const Float2 a0 = vertices[i].position, a1 = vertices[i + 1].position;
        const Float2 b0 = vertices[i + 2].position, b1 = vertices[i + 5].position;
        segments.push_back({{(a0.x + a1.x) / 2, (a0.y + a1.y) / 2}, {(b0.x + b1.x) / 2, (b0.y + b1.y) / 2}});
    }
    return segments;
}

// The direction counts: a segment with its ends swapped fails. The tolerance absorbs the rounding
// of float positions.
void expectSegment(const Segment& s, Float2 from, Float2 to) {
    EXPECT_NEAR(s.from.x, from.x, 1e-4);
    EXPECT_NEAR(s.from.y, from.y, 1e-4);
    EXPECT_NEAR(s.to.x, to.x, 1e-4);
    EXPECT_NEAR(s.to.y, to.y, 1e-4);
}

TEST(ContourLevels, DefaultAndEvenSpacing) {
    // Six levels come from a fixed, uneven list; other counts are spaced evenly from 0.05 to 0.9,
    // so three gives a middle of 0.05 + 0.85 / 2 = 0.475.
    EXPECT_EQ(contourLevels(6), (std::vector<double>{0.05, 0.15, 0.3, 0.5, 0.7, 0.9}));
    EXPECT_EQ(contourLevels(6), contourLevels());
    EXPECT_EQ(contourLevels(3), (std::vector<double>{0.05, 0.475, 0.9}));
    // Counts below two still give both end levels.
    for (int64_t count : {0, 1, -4}) EXPECT_EQ(contourLevels(count), (std::vector<double>{0.05, 0.9}));
    const std::vector<double> seven = contourLevels(7);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_DOUBLE_EQ(seven[3], 0.475);
    // The count is capped at a million, so a huge request can't turn into a huge allocation.
    EXPECT_EQ(contourLevels(INT64_MAX).size(), 1'000'000u);
}

TEST(ContourLines, SingleSquareCases) {
    const std::vector<double> level = {0.5};
    {
        SCOPED_TRACE("case 6: b and c inside");
        // The order is bottom left (a), bottom right (b), top left (d), top right (c). The edges
        // are E0 bottom, E1 right, E2 top and E3 left.
        const std::vector<double> grid = {0, 1, 0, 1};
        const auto vertices = contourLineGeometry(grid, 2, 1, kSquare, level, 1, false);
        ASSERT_EQ(vertices.size(), 6u);
        EXPECT_EQ(vertices[0].position, (Float2{50.5f, 75}));  // E0 offset by the half width
        EXPECT_EQ(vertices[5].position, (Float2{49.5f, 25}));
        EXPECT_EQ(vertices[0].packedColor, packColor({0, 0, 128 / 255.0f, 1}));  // one level: dark blue
    }
    {
        SCOPED_TRACE("case 5 with the centre on the threshold: inside");
        const std::vector<double> grid = {1, 0, 0, 1};
        // The centre is the mean of the corners, 0.5, and a value equal to the threshold counts as
        // inside. The corners a and c are therefore joined, and the two lines cut off d and b.
        const auto segments = segmentsOf(contourLineGeometry(grid, 2, 1, kSquare, level, 1, false));
        ASSERT_EQ(segments.size(), 2u);
        expectSegment(segments[0], {25, 50}, {50, 25});  // E3 to E2
        expectSegment(segments[1], {50, 75}, {75, 50});  // E0 to E1
    }
    {
        SCOPED_TRACE("case 5 with the centre below: outside");
        const std::vector<double> grid = {1, 0, 0, 1};
        // At 0.6 the mean of 0.5 is outside, so the lines cut off a and c instead. Each crossing
        // lies 0.4 of the way from a 1 to a 0: up the left edge from a that is 75 - 0.4 × 50 = 55.
        const auto segments = segmentsOf(contourLineGeometry(grid, 2, 1, kSquare, {{0.6}}, 1, false));
        ASSERT_EQ(segments.size(), 2u);
        expectSegment(segments[0], {25, 55}, {45, 75});  // E3 to E0
        expectSegment(segments[1], {75, 45}, {55, 25});  // E1 to E2
    }
    {
        SCOPED_TRACE("case 10 with the centre inside");
        const std::vector<double> grid = {0, 1, 1, 0};
        const auto segments = segmentsOf(contourLineGeometry(grid, 2, 1, kSquare, level, 1, false));
        ASSERT_EQ(segments.size(), 2u);
        expectSegment(segments[0], {50, 75}, {25, 50});  // E0 to E3
        expectSegment(segments[1], {75, 50}, {50, 25});  // E1 to E2
    }
    // Values equal to the threshold are all inside, so no edge is crossed and nothing is drawn.
    EXPECT_TRUE(contourLineGeometry(std::vector<double>(4, 0.5), 2, 1, kSquare, level, 1, false).empty());
    {
        SCOPED_TRACE("a flat edge across the threshold is crossed at its middle");
        // Plain interpolation would put the crossing at the right-hand corner, x 75, and would
        // divide by a difference of 1e-13. The expected x of 50 shows that such flat edges take
        // the midpoint.
        const std::vector<double> grid = {0.5 - 1e-13, 0.5, 0.5 - 1e-13, 0.5};
        const auto segments = segmentsOf(contourLineGeometry(grid, 2, 1, kSquare, level, 1, false));
        ASSERT_EQ(segments.size(), 1u);
        expectSegment(segments[0], {50, 75}, {50, 25});
    }
}

TEST(ContourLines, LevelColoursAndRefusedInputs) {
    const std::vector<double> grid = {0, 1, 0, 1};
    const auto twoLevels = contourLineGeometry(grid, 2, 1, kSquare, std::vector<double>{0.3, 0.6}, 2, false);
    // One quad of six vertices for each level, in level order, so vertex 6 is the first of the
    // second level.
    ASSERT_EQ(twoLevels.size(), 12u);
    EXPECT_EQ(twoLevels[0].packedColor, packColor({0, 0, 128 / 255.0f, 1}));
    EXPECT_EQ(twoLevels[6].packedColor, packColor({128 / 255.0f, 0, 0, 1}));
    const auto mono = contourLineGeometry(grid, 2, 1, kSquare, std::vector<double>{0.3, 0.6}, 2, true);
    EXPECT_EQ(mono[6].packedColor, packColor({0, 0, 0, 1}));

    const std::vector<double> levels = {0.5};
    // A single cell has no square of four centres to draw in.
    EXPECT_TRUE(contourLineGeometry(grid, 1, 1, kSquare, levels, 1, false).empty());
    EXPECT_TRUE(contourLineGeometry(std::vector<double>(3), 2, 1, kSquare, levels, 1, false).empty());
    EXPECT_TRUE(contourLineGeometry(grid, 2, 1, kSquare, {}, 1, false).empty());
    // 2^33 squared is 2^66, which doesn't fit in 64 bits and would wrap to 0, so a size check on
    // the wrapped product would let this four-value grid through.
    EXPECT_TRUE(contourLineGeometry(grid, int64_t{1} << 33, 1, kSquare, levels, 1, false).empty());
}

TEST(ContourLines, RadialDensityGivesANearCircle) {
    // A Gaussian bump in the middle of a 64 grid: the half-maximum line is a circle of radius
    // sigma × sqrt(2 ln 2) cells around the centre.
    constexpr int64_t res = 64;
    constexpr double sigma = 8, centre = 31.5;
    std::vector<double> grid(res * res);
    for (int64_t j = 0; j < res; ++j)
        for (int64_t i = 0; i < res; ++i)
            grid[j * res + i] = std::exp(-((i - centre) * (i - centre) + (j - centre) * (j - centre)) / (2 * sigma * sigma));
    const PlotAreaGPU area{0, 0, 640, 640};  // 10 pixels a cell
    const auto segments = segmentsOf(contourLineGeometry(grid, res, 1, area, std::vector<double>{0.5}, 1, true));
    // The circle is about 592 pixels round and a segment inside a 10-pixel square is at most 14.1
    // long, so roughly 42 are needed to close it.
    ASSERT_GT(segments.size(), 40u);
    const double radius = sigma * std::sqrt(2 * std::log(2.0)) * 10;
    // The half cell moves from a grid index to its cell centre; both coordinates come to 320, the
    // middle of the area.
    const double cx = 10 * (centre + 0.5), cy = 640 - 10 * (centre + 0.5);
    // Both start outside the range of atan2, -π to π, so the first angle replaces them.
    double lowAngle = 10, highAngle = -10;
    for (const Segment& s : segments) {
        for (Float2 p : {s.from, s.to}) {
            EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), radius, 0.02 * radius);
            const double angle = std::atan2(p.y - cy, p.x - cx);
            lowAngle = std::min(lowAngle, angle);
            highAngle = std::max(highAngle, angle);
        }
    }
    EXPECT_LT(lowAngle, -3.0);  // the line goes all the way round
    EXPECT_GT(highAngle, 3.0);
}

TEST(ContourOutliers, EventsBelowTheThresholdOnly) {
    // res 2: cell 0 bottom-left dense, the rest sparse.
    const std::vector<double> smoothed = {5, 0.1, 0.1, 0.1};
    // x has five values and y three, so events 3 and 4 have no partner and are left out. Event 0
    // falls in the dense cell, where 5 is above the threshold of 1, and gets no dot.
    const std::vector<float> x = {0.125f, 0.875f, 0.25f, 0.875f, 0.875f};
    const std::vector<float> y = {0.125f, 0.875f, 1.0f};  // 3 events considered
    const auto dots = contourOutlierVertices(x, y, kIdentity, kIdentity, kSquare, 2, smoothed, 1);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[0], PointVertexGPU({87.5f, 12.5f}, {0, 0, 0, 1}));
    // Event 2 has y exactly 1, the top edge of the plot; it still counts in the top row and is
    // drawn at y 0.
    EXPECT_EQ(dots[1], PointVertexGPU({25, 0}, {0, 0, 0, 1}));
    EXPECT_TRUE(contourOutlierVertices({}, y, kIdentity, kIdentity, kSquare, 2, smoothed, 1).empty());
    // A resolution of 3 needs nine density values and there are four.
    EXPECT_TRUE(contourOutlierVertices(x, y, kIdentity, kIdentity, kSquare, 3, smoothed, 1).empty());
    EXPECT_TRUE(contourOutlierVertices(x, y, kIdentity, kIdentity, kSquare, 0, smoothed, 1).empty());
}

}  // namespace
