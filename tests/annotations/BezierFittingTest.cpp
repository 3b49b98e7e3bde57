// Fitting polygons with bezier paths: simplification, angles, corners, the least-squares fit with
// its splits (long inputs included), and the polygon-to-bezier conversion with its node modes.
#include "annotations/BezierFitting.h"
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::BezierFit;

namespace {

Annotation polygon(std::vector<std::vector<double>> points, bool closed) {
    Annotation a;
    a.type = "polygon";
    a.points = std::move(points);
    a.closed = closed;
    return a;
}

std::vector<std::vector<double>> circle(int n, double r) {
    std::vector<std::vector<double>> out;
    for (int k = 0; k < n; ++k) out.push_back({r * std::cos(2 * M_PI * k / n), r * std::sin(2 * M_PI * k / n)});
    return out;
}

}  // namespace

TEST(BezierFit, AnglesAndDistances) {
    EXPECT_DOUBLE_EQ(turningAngleDeg({0, 0}, {1, 0}, {2, 0}), 180);
    EXPECT_NEAR(turningAngleDeg({0, 0}, {1, 0}, {1, 1}), 90, 1e-12);
    EXPECT_DOUBLE_EQ(turningAngleDeg({1, 0}, {1, 0}, {2, 0}), 180);
    EXPECT_DOUBLE_EQ(perpendicularDistance({0, 5}, {-10, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(perpendicularDistance({3, 4}, {0, 0}, {0, 0}), 5);
}

TEST(BezierFit, SimplifyEdgeRows) {
    EXPECT_EQ(rdp({{0, 0}, {1, 0}, {2, 0}}, 0.75).size(), 3u);
    EXPECT_EQ(rdp({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0.75).size(), 2u);
    EXPECT_EQ(rdp({{0, 0}, {1, 1}, {2, 0}, {3, 0}}, 0.75).size(), 4u);
    EXPECT_EQ(rdp({{0, 0}, {1, 1}, {2, 0}, {3, 0}}, 1.0).size(), 2u);
}

TEST(BezierFit, StraightPairsAndZeroTolerance) {
    const auto two = fitCubicPath({{0, 0}, {30, 0}}, 1.5);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0][1], (GeoPoint{10, 0}));
    EXPECT_EQ(two[0][2], (GeoPoint{20, 0}));
    // Error 0: a zig-zag splits down to 2-point pieces, each with controls at a third of its chord.
    const std::vector<GeoPoint> zig = {{0, 0}, {10, 5}, {20, 0}, {30, 5}, {40, 0}};
    const auto pieces = fitCubicPath(zig, 0);
    ASSERT_EQ(pieces.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[i][0], zig[i]);
        EXPECT_EQ(pieces[i][3], zig[i + 1]);
        EXPECT_NEAR(distance(pieces[i][0], pieces[i][1]), distance(zig[i], zig[i + 1]) / 3, 1e-9);
    }
    EXPECT_TRUE(fitCubicPath({{1, 1}}, 1).empty());
}

TEST(BezierFit, FittedCurveStaysWithinTolerance) {
    std::vector<GeoPoint> arc;
    for (int k = 0; k <= 60; ++k) arc.push_back({100 * std::cos(M_PI * k / 60), 100 * std::sin(M_PI * k / 60)});
    const auto segs = fitCubicPath(arc, 1.5);
    ASSERT_FALSE(segs.empty());
    EXPECT_LT(segs.size(), 10u);
    EXPECT_EQ(segs.front()[0], arc.front());
    EXPECT_EQ(segs.back()[3], arc.back());
    for (size_t i = 1; i < segs.size(); ++i) EXPECT_EQ(segs[i][0], segs[i - 1][3]);
    for (const auto& s : segs)
        for (double t = 0; t <= 1; t += 0.125) {
            const double mt = 1 - t;
            const double x = mt * mt * mt * s[0].x + 3 * t * mt * mt * s[1].x + 3 * t * t * mt * s[2].x + t * t * t * s[3].x;
            const double y = mt * mt * mt * s[0].y + 3 * t * mt * mt * s[1].y + 3 * t * t * mt * s[2].y + t * t * t * s[3].y;
            EXPECT_NEAR(std::hypot(x, y), 100, 3);
        }
}

TEST(BezierFit, LongNoisyInputDoesNotRecurse) {
    // Points alternating about a line with amplitudes growing by 2 % a point, fitted with error 0:
    // the worst point of every failed fit sits next to the far end, so each split peels off about
    // one point and the splits nest nearly 6,000 deep. A recursive fit built with the address
    // sanitizer overflows the 8 MiB main stack from about 4,300 points of this kind.
    std::vector<GeoPoint> noisy;
    for (int i = 0; i < 6000; ++i) noisy.push_back({double(i), std::pow(1.02, i) * (i % 2 ? 1 : -1)});
    const std::vector<Segment> pieces = fitCubicPath(noisy, 0);
    ASSERT_EQ(pieces.size(), noisy.size() - 1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(pieces[i][0], noisy[i]);
        ASSERT_EQ(pieces[i][3], noisy[i + 1]);
    }
}

TEST(BezierFit, SquareBecomesFourCorners) {
    for (bool repeatFirst : {false, true}) {
        std::vector<std::vector<double>> pts = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        if (repeatFirst) pts.push_back({0, 0});
        const auto corners = detectClosedPolygonCornerIndices({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0.75, 120);
        EXPECT_EQ(corners, (std::vector<size_t>{0, 1, 2, 3}));
        const auto out = polygonToFitBezier(polygon(pts, true), 1.5, 0.75, 120);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->nodes);
        ASSERT_EQ(out->nodes->size(), 4u);
        for (const BezierNode& n : *out->nodes) {
            EXPECT_EQ(n.mode, "corner");
            EXPECT_FALSE(n.inCtrl);
            EXPECT_FALSE(n.outCtrl);
        }
        EXPECT_EQ(out->type, "bezier");
        EXPECT_EQ(out->closed, true);
        EXPECT_EQ(out->color, "#000000");
        EXPECT_EQ(out->size, 2.0);
        EXPECT_EQ(out->fillColor, "transparent");
    }
}

TEST(BezierFit, OpenLineAndCircle) {
    const auto line = polygonToFitBezier(polygon({{0, 0}, {30, 0}}, false), 1.5, 0.75, 120);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->commands->size(), 2u);
    EXPECT_EQ((*line->commands)[1].x1, 10);
    EXPECT_EQ((*line->commands)[1].x2, 20);
    ASSERT_EQ(line->nodes->size(), 2u);
    EXPECT_EQ((*line->nodes)[0].mode, "smooth");

    const auto round = polygonToFitBezier(polygon(circle(48, 100), true), 1.5, 0.75, 120);
    ASSERT_TRUE(round);
    EXPECT_EQ((*round->commands)[0].x, 100);
    EXPECT_NEAR(*round->commands->back().x, 100, 1e-9);
    // One node per fitted piece, without handles; a ring of k nodes has interior angles of
    // 180 − 360/k degrees, "corner" below 150.
    const size_t k = round->nodes->size();
    EXPECT_EQ(k, round->commands->size() - 1);
    for (const BezierNode& n : *round->nodes) {
        EXPECT_EQ(n.mode, k < 12 ? "corner" : "smooth");
        EXPECT_FALSE(n.inCtrl);
        EXPECT_FALSE(n.outCtrl);
    }
    // The commands keep the fitted curves.
    EXPECT_TRUE((*round->commands)[1].x1.has_value());
}

TEST(BezierFit, UnsuitableSources) {
    Annotation bez = polygon({{0, 0}, {30, 0}}, false);
    bez.type = "bezier";
    EXPECT_FALSE(polygonToFitBezier(bez, 1.5, 0.75, 120));
    EXPECT_FALSE(polygonToFitBezier(polygon({{1}, {2}, {3}}, false), 1.5, 0.75, 120));
    EXPECT_FALSE(polygonToFitBezier(polygon({{0, 0}, {0.005, 0}}, false), 1.5, 0.75, 120));
    Annotation thin = polygon({{0, 0}, {30, 0}}, false);
    thin.size = 0.5;
    EXPECT_EQ(polygonToFitBezier(thin, 1.5, 0.75, 120)->size, 1.0);
}

TEST(NodesForRing, CornersBelowHundredFiftyDegrees) {
    const std::vector<GeoPoint> ring = {{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}};
    const std::vector<BezierNode> nodes = ShapeConversion::nodesForRing(ring);
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].mode, "corner");
    EXPECT_EQ(nodes[1].mode, "smooth");  // a straight run is smooth
    EXPECT_EQ(nodes[2].mode, "corner");
    EXPECT_FALSE(nodes[1].inCtrl);
    EXPECT_TRUE(ShapeConversion::nodesForRing({}).empty());
}
