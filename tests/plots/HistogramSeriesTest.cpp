/*
 * Follows histogram data through its stages: histBins counts events into 200 bins and smooths
 * them, histSeriesHeights01 scales the bins to heights, and the geometry and outline functions
 * turn heights into triangles or closed polygons. The transform is the identity throughout, so a
 * raw value is already its display position and v falls into bin floor(v * 200). Most inputs put a
 * whole curve into one bin, which makes the peak equal to the event count and lets the expected
 * numbers be worked out by hand.
 */
#include "plots/HistogramSeries.h"

#include "plot_axes/PlotTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace histogram_series_test {

using namespace kestrilo;
using namespace kestrilo::MetalDensityCompute;

// With this transform 0.3 lands in bin 60, 0.5 in bin 100 and 0.75 in bin 150.
const PlotTransform kIdentity{[](double v) { return v; }};

std::vector<float> repeated(float value, size_t count) { return std::vector<float>(count, value); }

// Values off the axis are clamped into the end bins and not dropped: 1.7 and infinity go to bin
// 199, -0.2 and not-a-number to bin 0.
TEST(HistBins, DisplayPositionsToBins) {
    struct Row {
        float value;
        int bin;
    } rows[] = {{0.9949f, 198}, {0.995f, 199}, {1.7f, 199}, {-0.2f, 0}, {0.0f, 0}, {0.5f, 100},
                {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 199}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Radius 0 turns smoothing off, so the single event stays in its bin.
        const HistHeights bins = histBins(std::vector<float>{row.value}, kIdentity, 0);
        EXPECT_EQ(bins[row.bin], 1);
        double total = 0;
        for (double v : bins) total += v;
        // A total of 1 shows that the event was counted once and nowhere else.
        EXPECT_EQ(total, 1);
    }
}

TEST(HistBins, MovingAverageCutAtTheEnds) {
    // 2 / 200 + 0.001 is 0.011, or 2.2 bins; the small offset keeps float rounding from pushing
    // the value down into bin 1.
    const std::vector<float> middle = repeated(2.0f / 200 + 0.001f, 3);  // three events in bin 2
    const HistHeights smoothed = histBins(middle, kIdentity, 1);
    EXPECT_EQ(smoothed[0], 0);
    EXPECT_EQ(smoothed[1], 1);
    EXPECT_EQ(smoothed[2], 1);
    EXPECT_EQ(smoothed[3], 1);
    EXPECT_EQ(smoothed[4], 0);

    // The divisor is the number of bins really inside the window: bin 0 gets 3 / 2 and bin 1 gets
    // 3 / 3. Smoothing near an end therefore does not keep the event total.
    const HistHeights edge = histBins(repeated(0.0f, 3), kIdentity, 1);
    EXPECT_EQ(edge[0], 1.5);  // only bins 0 and 1 are in the window
    EXPECT_EQ(edge[1], 1);
    EXPECT_EQ(edge[2], 0);

    // A radius wider than the axis averages every bin; a negative one leaves the bins as they are.
    const HistHeights wide = histBins(repeated(0.5f, 200), kIdentity, int64_t{1} << 60);
    // 200 events averaged over all 200 bins give 1 everywhere.
    for (double v : wide) EXPECT_EQ(v, 1);
    EXPECT_EQ(histBins(repeated(0.5f, 4), kIdentity, -3)[100], 4);
}

TEST(HistSeriesHeights, NormalisationModes) {
    const std::vector<float> big = repeated(0.3f, 100), small = repeated(0.3f, 10);
    // The spans do not own their data, so big and small must stay alive while curves is used.
    const std::vector<std::span<const float>> curves = {big, small};
    // Both curves peak in bin 60, with 100 and 10 events. Against the group peak the small one
    // reaches 10 / 100 = 0.1. A height scale of 2 doubles that to 0.2, while the big curve stops
    // at 1. An unknown mode name behaves like "group-peak".
    struct Row {
        const char* norm;
        double heightScale, big, small;
    } rows[] = {
        {"own-peak", 1, 1, 1},    {"group-peak", 1, 1, 0.1}, {"area", 1, 1, 1},
        {"anything", 1, 1, 0.1},  {"own-peak", 0.85, 0.85, 0.85}, {"group-peak", 2, 1, 0.2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.norm << " " << row.heightScale);
        const auto heights = histSeriesHeights01(curves, kIdentity, row.heightScale, row.norm, 0);
        ASSERT_EQ(heights.size(), 2u);
        EXPECT_DOUBLE_EQ(heights[0][60], row.big);
        EXPECT_DOUBLE_EQ(heights[1][60], row.small);
        EXPECT_EQ(heights[0][59], 0);
    }
    // "area" compares shapes: half the events of a curve in one bin reach half the common reference.
    std::vector<float> split = repeated(0.3f, 5);
    // Five events in bin 60 and five in bin 150: each bin holds 5 / 10 of its curve, against 100 /
    // 100 for the big one.
    split.insert(split.end(), 5, 0.75f);
    const auto area = histSeriesHeights01({big, split}, kIdentity, 1, "area", 0);
    EXPECT_DOUBLE_EQ(area[1][60], 0.5);
    EXPECT_DOUBLE_EQ(area[1][150], 0.5);
}

// A curve without events has a peak and an area of zero. Its heights must still be zeros and not
// the result of dividing by zero; comparing with 0 would fail on not-a-number too.
TEST(HistSeriesHeights, EmptyCurvesAreFlat) {
    EXPECT_TRUE(histSeriesHeights01({}, kIdentity, 1, "own-peak", 1).empty());
    const std::vector<float> some = repeated(0.5f, 7);
    for (const char* norm : {"own-peak", "area", "group-peak"}) {
        SCOPED_TRACE(norm);
        const auto withEmpty = histSeriesHeights01({std::span<const float>{}, some}, kIdentity, 1, norm, 2);
        for (double v : withEmpty[0]) EXPECT_EQ(v, 0);
        // Here the group has no events either, so no other curve supplies a usable reference.
        const auto allEmpty = histSeriesHeights01({std::span<const float>{}}, kIdentity, 1, norm, 2);
        for (double v : allEmpty[0]) EXPECT_EQ(v, 0);
    }
}

TEST(HistGeometry, NoEventsGiveAFlatFillAndABottomOutline) {
    // The base line is at y = 120, and one bin is one pixel wide.
    const PlotAreaGPU area{10, 20, 200, 100};
    const auto vertices = histGeometry({}, kIdentity, area, 1, 0);
    // 200 bin tops have 199 gaps between them; each gap gives one fill quad and one outline quad
    // of six vertices.
    ASSERT_EQ(vertices.size(), 2u * 199 * 6);
    uint32_t fill = 0;
    std::memcpy(&fill, &vertices[0].packedColor, 4);
    // Red, green, blue, alpha in memory order; the alpha is 0.3 * 255 = 76.5, rounded up to 77.
    const uint8_t fillBytes[4] = {47, 111, 237, 77};
    EXPECT_EQ(std::memcmp(&fill, fillBytes, 4), 0);
    for (size_t i = 0; i < 199 * 6; ++i) EXPECT_EQ(vertices[i].position.y, 120) << i;
    EXPECT_EQ(vertices[0].position.x, 10);
    EXPECT_EQ(vertices[1].position.x, 11);  // segments of w / 200
    const GeomVertexGPU& firstOutline = vertices[199 * 6];
    // The outline is 1.4 pixels wide and centred on the base line, so its lower edge is 0.7 below
    // 120.
    EXPECT_FLOAT_EQ(firstOutline.position.y, 120.7f);
    EXPECT_EQ(vertices[199 * 6 + 2].position.x, 11);
    EXPECT_EQ(vertices.back().packedColor, packColor({47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}));
}

TEST(HistGeometry, PeakReachesTheScaledHeight) {
    const PlotAreaGPU area{0, 0, 200, 100};
    const auto vertices = histGeometry(repeated(0.5f, 10), kIdentity, area, 0.85, 0);
    // Bin 100's sample is the top of the second triangle of quad 99 and the first of quad 100.
    EXPECT_FLOAT_EQ(vertices[99 * 6 + 2].position.y, 15);
    // A height of 0.85 in an area 100 high puts the peak at y = 100 - 85 = 15.
    EXPECT_FLOAT_EQ(vertices[100 * 6 + 5].position.y, 15);
    EXPECT_FLOAT_EQ(vertices[100 * 6 + 5].position.x, 100);
}

TEST(HistSeriesGeometry, SeriesColoursAndDefaultWidth) {
    std::vector<HistSeries> series(2);
    series[0] = {repeated(0.2f, 5), {1, 0, 0, 0.5f}, {0, 1, 0, 1}, 0};
    series[1] = {repeated(0.8f, 5), {0, 0, 1, 0.25f}, {0, 0, 0, 1}, 3};
    const PlotAreaGPU area{0, 0, 200, 100};
    const auto vertices = histSeriesGeometry(series, kIdentity, area, 1, "own-peak", 0);
    // Each curve writes its fill quads and then its outline quads before the next curve starts, so
    // curve 1 begins at vertex 2 * 199 * 6.
    ASSERT_EQ(vertices.size(), 4u * 199 * 6);  // no outline segment is degenerate
    EXPECT_EQ(vertices[0].packedColor, packColor(series[0].fill));
    const GeomVertexGPU& outline0 = vertices[199 * 6];  // flat at the base: a horizontal segment
    EXPECT_EQ(outline0.packedColor, packColor(series[0].stroke));
    EXPECT_FLOAT_EQ(outline0.position.y, 100.8f);  // lineWidth 0: 1.6 pixels wide
    const size_t second = 2 * 199 * 6;
    EXPECT_EQ(vertices[second].packedColor, packColor(series[1].fill));
    // A width of 3 puts the lower edge 1.5 below the base line.
    EXPECT_FLOAT_EQ(vertices[second + 199 * 6].position.y, 101.5f);
    EXPECT_TRUE(histSeriesGeometry({}, kIdentity, area, 1, "own-peak", 0).empty());
}

TEST(HistSeriesOutlines, ClosedPolygonOf202Points) {
    std::vector<HistSeries> series(1);
    series[0].x = repeated(0.5f, 4);
    const auto outlines = histSeriesOutlines(series, kIdentity, {10, 20, 200, 100}, 1, "group-peak", 0);
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_EQ(outlines[0].size(), 202u);
    EXPECT_EQ(outlines[0].front(), (HistPoint{10, 120}));
    EXPECT_EQ(outlines[0].back(), (HistPoint{10 + 0.995 * 200, 120}));
    // Index 101 is bin 100, because point 0 is the base corner.
    EXPECT_EQ(outlines[0][101], (HistPoint{110, 20}));  // bin 100 at the peak
    // Bin 199 and the closing corner share x = 209, so the polygon drops straight down at its
    // right end.
    EXPECT_EQ(outlines[0][200], (HistPoint{10 + 199.0, 120}));
}

}  // namespace histogram_series_test
