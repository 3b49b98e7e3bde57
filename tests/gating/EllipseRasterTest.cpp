#include "gating/FjEllipseRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace kestrilo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FjEllipseRaster, UnusableEllipsesGiveNone) {
    struct Case { double cx, cy, rx, ry, angle; };
    const Case cases[] = {
        {10, 10, 0, 3, 0},       {10, 10, 3, -1, 0},  {10, 10, kNaN, 3, 0}, {10, 10, 3, kInf, 0},
        {kNaN, 10, 3, 3, 0},     {10, kInf, 3, 3, 0}, {10, 10, 3, 3, kNaN}, {10, 10, 3, 3, -kInf},
        {0, 0, 999998, 1, 0},    // R = 1000000 reaches the limit
        {1e300, 0, 3, 3, 0},     // grid origin beyond the 64-bit range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cx << " " << c.cy << " " << c.rx << " " << c.ry << " " << c.angle);
        EXPECT_FALSE(FjEllipseRaster::make(c.cx, c.cy, c.rx, c.ry, c.angle).has_value());
    }
    EXPECT_TRUE(FjEllipseRaster::make(0, 0, 999997.5, 1, 0).has_value());  // R just below the limit
}

TEST(FjEllipseRaster, CircleOfRadiusThreeHasTheExpectedSpans) {
    const auto r = FjEllipseRaster::make(10, 10, 3, 3, 0);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->rowLo.size(), 12u);
    EXPECT_EQ(r->rowY0, 5);
    EXPECT_EQ(r->colX0, 5);
    const std::pair<int64_t, int64_t> spans[12] = {{1, 0},  {1, 0},  {10, 10}, {8, 12}, {7, 13}, {7, 13},
                                                   {7, 13}, {8, 12}, {10, 10}, {1, 0},  {1, 0},  {1, 0}};
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->rowLo[i], spans[i].first);
        EXPECT_EQ(r->rowHi[i], spans[i].second);
        EXPECT_EQ(r->colLo[i], spans[i].first);
        EXPECT_EQ(r->colHi[i], spans[i].second);
    }
}

// An ellipse of huge radius on a 256-pixel grid keeps lists only a few grid sizes wide, and answers
// every pixel, on the grid and far beyond it, as the raster with full lists does.
TEST(FjEllipseRaster, ListsKeptNearTheGridGiveTheSameAnswers) {
    struct Case { double cx, cy, rx, ry, angle; };
    const Case cases[] = {
        {128, 128, 900000, 300, 0.3},  // reaches far past the grid both ways
        {128, 128, 60, 25, 1.1},       // on the grid: nothing left out
        {-5000, 100, 4000, 900, -0.2}, // mostly left of the kept window
        {700000, 700000, 10, 10, 0},   // wholly outside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cx << " " << c.cy << " " << c.rx << " " << c.ry);
        const auto full = FjEllipseRaster::make(c.cx, c.cy, c.rx, c.ry, c.angle);
        const auto kept = FjEllipseRaster::make(c.cx, c.cy, c.rx, c.ry, c.angle, 256);
        ASSERT_TRUE(full && kept);
        EXPECT_LE(kept->rowLo.size(), 9u * 256 + 2);
        EXPECT_LE(kept->colLo.size(), 9u * 256 + 2);
        EXPECT_EQ(kept->rowLo.size(), kept->rowHi.size());
        EXPECT_EQ(kept->colLo.size(), kept->colHi.size());
        std::mt19937_64 random(7);
        std::uniform_int_distribution<int64_t> wide(-1200000, 1200000), grid(-300, 600);
        EXPECT_TRUE(kept->contains(int64_t(c.cx), int64_t(c.cy)));
        for (int i = 0; i < 20000; ++i) {
            const bool near = i % 2 == 0;
            const int64_t x = near ? grid(random) : int64_t(c.cx) + wide(random) / (i % 3 + 1);
            const int64_t y = near ? grid(random) : int64_t(c.cy) + wide(random) / (i % 5 + 1);
            ASSERT_EQ(kept->contains(x, y), full->contains(x, y)) << x << "," << y;
        }
    }
    // The huge one keeps a few thousand entries where the full lists hold about two million.
    const auto huge = FjEllipseRaster::make(128, 128, 900000, 300, 0.3, 256);
    EXPECT_GT(FjEllipseRaster::make(128, 128, 900000, 300, 0.3)->rowLo.size(), 1000000u);
    EXPECT_LE(huge->rowLo.size() + huge->colLo.size(), 2u * (9 * 256 + 2));
}

TEST(FjEllipseRaster, ContainsUsesRowOrColumnSpan) {
    const auto r = FjEllipseRaster::make(10, 10, 3, 3, 0);
    ASSERT_TRUE(r.has_value());
    struct Case { int64_t x, y; bool inside; };
    const Case cases[] = {
        {10, 13, true}, {12, 12, true}, {10, 14, false}, {12, 13, false},
        {11, 13, true},  // only through column 11's span [7, 13]
        {10, 10, true}, {7, 10, true}, {6, 10, false}, {100, 100, false}, {-100, -100, false},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), false},
        {std::numeric_limits<int64_t>::max(), 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(r->contains(c.x, c.y), c.inside);
    }
}

TEST(FjEllipseRaster, RotatedEllipseAgreesWithTheQuadraticAwayFromTheOutline) {
    // Pixels well inside or well outside the ellipse must be classified as the closed form says; only
    // pixels within a pixel of the outline may go either way through rounding.
    const double cx = 40.3, cy = 25.8, rx = 12, ry = 5, angle = 0.7;
    const auto r = FjEllipseRaster::make(cx, cy, rx, ry, angle);
    ASSERT_TRUE(r.has_value());
    const double c = std::cos(angle), s = std::sin(angle);
    int checked = 0;
    for (int64_t y = 0; y < 60; ++y)
        for (int64_t x = 10; x < 75; ++x) {
            const double du = double(x) - cx, dv = double(y) - cy;
            const double a = du * c + dv * s, b = dv * c - du * s;
            const double q = a * a / (rx * rx) + b * b / (ry * ry);
            if (q < 0.6) {
                EXPECT_TRUE(r->contains(x, y)) << x << "," << y;
                ++checked;
            } else if (q > 1.6) {
                EXPECT_FALSE(r->contains(x, y)) << x << "," << y;
                ++checked;
            }
        }
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace kestrilo
