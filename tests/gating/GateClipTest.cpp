/*
 * Checks the clipping of polygons and segments to an upright box, first on cases worked by hand
 * and then on random polygons. Polygons travel as flat lists of x, y pairs, and the box is given
 * as minX, minY, maxX, maxY. The two helpers compute area and containment without calling
 * GateClip, so the random test compares its results with an independent measure.
 */
#include "gating/GateClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kestrilo;

namespace {

// Sums the cross product of each edge, the last one wrapping to the first point, and halves it.
// The absolute value makes the direction of travel irrelevant. The square (1,1) (3,1) (3,3) (1,3)
// gives -2 + 6 + 6 - 2 = 8, so 4.
double shoelace(const std::vector<double>& flat) {
    double twice = 0;
    const size_t n = flat.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        twice += flat[2 * i] * flat[2 * j + 1] - flat[2 * j] * flat[2 * i + 1];
    }
    return std::fabs(twice) / 2;
}

bool evenOdd(const std::vector<double>& flat, double x, double y) {
    bool in = false;
    const size_t n = flat.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = flat[2 * i], yi = flat[2 * i + 1], xj = flat[2 * j], yj = flat[2 * j + 1];
        // Flips for each edge crossed to the right of the point. The first test also guards the
        // division: it holds only when yi and yj differ, so horizontal edges never reach it.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

}  // namespace

TEST(GateClip, PolygonEdgeCases) {
    const std::vector<double> inside = {1, 1, 3, 1, 3, 3, 1, 3};
    // A polygon wholly inside must come back with the same points, order and starting point.
    EXPECT_EQ(GateClip::clipPolyToBox(inside, 0, 0, 10, 10), inside);
    EXPECT_TRUE(GateClip::clipPolyToBox({20, 20, 30, 20, 30, 30, 20, 30}, 0, 0, 10, 10).empty());
    // Five numbers make two points, too few for an area.
    EXPECT_TRUE(GateClip::clipPolyToBox({1, 1, 2, 2, 3}, 0, 0, 10, 10).empty());
    // A trailing odd number is ignored.
    EXPECT_EQ(GateClip::clipPolyToBox({1, 1, 3, 1, 3, 3, 99}, 0, 0, 10, 10),
              (std::vector<double>{1, 1, 3, 1, 3, 3}));
}

TEST(GateClip, TriangleAcrossLeftEdgeGainsBothIntersections) {
    // (-2,2) is outside x >= 0; the edges to it cross x = 0 at y = 3 (coming in) and y = 1 (going out).
    const auto out = GateClip::clipPolyToBox({-2, 2, 2, 0, 2, 4}, 0, -10, 10, 10);
    // The order is checked too: first the crossing on the closing edge from (2,4), then the one on
    // the edge to (2,0), then the two kept vertices.
    const std::vector<double> expected = {0, 3, 0, 1, 2, 0, 2, 4};
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;
}

TEST(GateClip, RandomStarPolygonsStayInsideAndMatchSampledArea) {
    // The fixed seed makes a failing trial repeatable with the same standard library; the
    // distributions may give other numbers with another one.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> centre(-5, 15), radius(0.5, 12), unit(0, 1);
    const double minX = 0, minY = 0, maxX = 10, maxY = 8;
    for (int trial = 0; trial < 200; ++trial) {
        // Star-shaped, hence simple: vertices at increasing angles around one centre.
        const double cx = centre(rng), cy = centre(rng);
        const int n = 3 + int(unit(rng) * 12);
        std::vector<double> poly;
        for (int i = 0; i < n; ++i) {
            // Each vertex stays in the first nine tenths of its own slice of the circle, so the
            // angles strictly increase.
            const double a = (i + unit(rng) * 0.9) * 2 * M_PI / n, r = radius(rng);
            poly.push_back(cx + r * std::cos(a));
            poly.push_back(cy + r * std::sin(a));
        }
        SCOPED_TRACE(trial);
        const auto out = GateClip::clipPolyToBox(poly, minX, minY, maxX, maxY);
        ASSERT_EQ(out.size() % 2, 0u);
        for (size_t i = 0; i < out.size(); i += 2) {
            EXPECT_GE(out[i], minX - 1e-9);
            EXPECT_LE(out[i], maxX + 1e-9);
            EXPECT_GE(out[i + 1], minY - 1e-9);
            EXPECT_LE(out[i + 1], maxY + 1e-9);
        }
        // Fewer than three points enclose nothing, and clipping can only take area away.
        const double clipped = out.size() >= 6 ? shoelace(out) : 0.0;
        EXPECT_LE(clipped, shoelace(poly) + 1e-9);
        // Independent check: the area of polygon ∩ box by sampling the box on a fine grid.
        const int grid = 400;
        int hits = 0;
        for (int gy = 0; gy < grid; ++gy)
            for (int gx = 0; gx < grid; ++gx)
                hits += evenOdd(poly, minX + (gx + 0.5) * (maxX - minX) / grid,
                                minY + (gy + 0.5) * (maxY - minY) / grid);
        // Each hit stands for one cell of 0.025 by 0.02, or 0.0005. The tolerance of 0.6 thus
        // allows for 1200 miscounted cells along the edges.
        const double sampled = hits * (maxX - minX) * (maxY - minY) / (double(grid) * grid);
        EXPECT_NEAR(clipped, sampled, 0.6);
    }
}

TEST(GateClip, SegmentCases) {
    struct Case {
        const char* what;
        std::array<double, 4> seg;
        std::optional<std::array<double, 4>> expected;
    };
    const Case cases[] = {
        {"both ends inside", {1, 2, 3, 4}, std::array<double, 4>{1, 2, 3, 4}},
        {"horizontal above the box", {-5, -1, 15, -1}, std::nullopt},
        {"vertical left of the box", {-1, 2, -1, 5}, std::nullopt},
        {"crossing the whole box", {-5, 5, 15, 5}, std::array<double, 4>{0, 5, 10, 5}},
        {"diagonal through corners", {-1, -1, 11, 11}, std::array<double, 4>{0, 0, 10, 10}},
        {"outside beyond a corner", {11, 9, 13, 12}, std::nullopt},
        {"reversed, one end inside", {5, 5, 15, 5}, std::array<double, 4>{5, 5, 10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the diagonal, x = -1 + 12t reaches 0 at t = 1/12 and 10 at t = 11/12, which gives
        // the two corners.
        const auto got = GateClip::clipSegToBox(c.seg[0], c.seg[1], c.seg[2], c.seg[3], 0, 0, 10, 10);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got)
            for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ((*got)[i], (*c.expected)[i]) << i;
    }
}

TEST(GateClip, LiangBarskyStepNarrowsOrRejects) {
    // The calls share t0 and t1 and build on each other, so their order matters. Note that t1 is
    // passed before t0. A negative third argument raises t0 to the quotient of the last two, a
    // positive one lowers t1, and zero leaves only the sign of the last to decide.
    double t0 = 0, t1 = 1;
    EXPECT_FALSE(GateClip::liangBarskyStep(t1, t0, 0, -1));  // parallel, outside
    EXPECT_TRUE(GateClip::liangBarskyStep(t1, t0, 0, 0));    // parallel, on the edge
    EXPECT_TRUE(GateClip::liangBarskyStep(t1, t0, -4, -1));  // entering at 0.25
    EXPECT_DOUBLE_EQ(t0, 0.25);
    EXPECT_TRUE(GateClip::liangBarskyStep(t1, t0, 4, 3));  // leaving at 0.75
    EXPECT_DOUBLE_EQ(t1, 0.75);
    EXPECT_FALSE(GateClip::liangBarskyStep(t1, t0, 4, 0.8));  // would leave at 0.2 < t0
    EXPECT_FALSE(GateClip::liangBarskyStep(t1, t0, -4, -3.6));  // would enter at 0.9 > t1
    // The rejected calls must leave both bounds untouched.
    EXPECT_DOUBLE_EQ(t0, 0.25);
    EXPECT_DOUBLE_EQ(t1, 0.75);
}

TEST(GateClip, UnboundedQuadrantCornersClipToTheBoxExactly) {
    // A quadrant's outer corner far beyond the plot, as the outline builders hand it over in view units.
    const double far = 1e12;
    // Compared exactly, not within rounding: doubles near 1e12 are about 0.0001 apart, so a border
    // coordinate computed back from the far corner could miss 500 or 0 slightly.
    const auto out = GateClip::clipPolyToBox({300, -far, far, -far, far, 200, 300, 200}, 0, 0, 500, 400);
    EXPECT_EQ(out, (std::vector<double>{300, 0, 500, 0, 500, 200, 300, 200}));
    EXPECT_EQ(GateClip::clipSegToBox(300, -far, 300, far, 0, 0, 500, 400), (std::array<double, 4>{300, 0, 300, 400}));
}
