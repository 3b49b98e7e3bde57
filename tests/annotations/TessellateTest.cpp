// Outlines at a zoom-dependent and at a fixed density, rotation in single precision, and the arrow
// heads every output shares.
#include "annotations/AnnotTessellate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace kestrilo;
using namespace kestrilo::AnnotTessellate;

namespace {

BezierCmd move(float x, float y) { return {'M', x, y, 0, 0, 0, 0, false}; }
BezierCmd line(float x, float y) { return {'L', x, y, 0, 0, 0, 0, false}; }
BezierCmd cubic(float x1, float y1, float x2, float y2, float x, float y) { return {'C', x, y, x1, y1, x2, y2, true}; }

RingInput ring(ShapeKind kind) {
    RingInput in;
    in.kind = kind;
    return in;
}

void expectPoint(Point p, float x, float y, float tol = 1e-3f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

}  // namespace

TEST(EllipseSegs, FollowsRadiusAndZoom) {
    struct Row {
        float rx, ry, zoom;
        int segs;
    };
    const Row rows[] = {
        {5, 5, 1, 10},    {10, 0, 1, 13},    {100, 1, 1, 41},  {500, 2, 1, 91}, {1000, 3, 1, 96},
        {0.2f, 0.1f, 1, 8}, {100, 50, 2, 58}, {-100, 50, 2, 58}, {0, 0, 1, 8},   {1e30f, 1, 1, 96},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rx);
        EXPECT_EQ(ellipseSegs(r.rx, r.ry, r.zoom), r.segs);
    }
    // A zoom below 0.01 counts as 0.01.
    EXPECT_EQ(ellipseSegs(1000, 0, 0.001f), ellipseSegs(1000, 0, 0.01f));
    EXPECT_EQ(ellipseSegs(1000, 0, 0.01f), 13);
    EXPECT_EQ(ellipseSegs(NAN, NAN, 1), 8);
}

TEST(FlattenBezier, StepCountsFollowLengthAndCurvature) {
    // Straight: L = chord = 30 gives ceil(30 / 3) = 10 steps.
    auto straight = flattenBezierSubpaths({move(0, 0), cubic(10, 0, 20, 0, 30, 0)});
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0].size(), 11u);
    // A strongly curved short cubic (L = 3) takes the minimum of 8.
    auto curved = flattenBezierSubpaths({move(0, 0), cubic(1, 0, 1, 1, 0, 1)});
    EXPECT_EQ(curved[0].size(), 9u);
    // A nearly straight short cubic stays at 2 steps.
    auto shortStraight = flattenBezierSubpaths({move(0, 0), cubic(1, 0, 2, 0, 3, 0)});
    EXPECT_EQ(shortStraight[0].size(), 3u);
    // Above L = 69 the count is capped at 24.
    auto longOne = flattenBezierSubpaths({move(0, 0), cubic(0, 100, 100, 100, 100, 0)});
    EXPECT_EQ(longOne[0].size(), 25u);
    expectPoint(longOne[0].back(), 100, 0, 1e-4f);
    // A degenerate cubic adds only its end point.
    auto tiny = flattenBezierSubpaths({move(5, 5), cubic(5, 5, 5, 5, 5, 5)});
    EXPECT_EQ(tiny[0].size(), 2u);
}

TEST(FlattenBezier, SubpathsAndImplicitStart) {
    auto single = flattenBezierSubpaths({line(5, 5)});
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(single[0].size(), 2u);
    expectPoint(single[0][0], 0, 0);
    expectPoint(single[0][1], 5, 5);

    auto two = flattenBezierSubpaths({move(1, 1), move(2, 2), line(3, 3)});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 1u);
    EXPECT_EQ(two[1].size(), 2u);

    // "Z" and lower-case letters are skipped.
    BezierCmd z{'Z', 9, 9, 0, 0, 0, 0, false}, lower{'l', 7, 7, 0, 0, 0, 0, false};
    auto skipped = flattenBezierSubpaths({move(0, 0), z, lower, line(1, 0)});
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].size(), 2u);
    EXPECT_TRUE(flattenBezierSubpaths({}).empty());
}

// The drawn flattening against the curve itself: every point of the true curve lies within the
// tolerance (in device pixels at the zoom) of the polyline, and no curve takes more steps than the
// plain flattening. Curves: the 8-cubic circle a plotting library writes for a 2-pt marker, a large
// 4-cubic circle, an S bend and a cubic that turns back on itself.
TEST(FlattenBezier, DrawnCurvesKeepTheDeviceToleranceAtEveryZoom) {
    struct Curve {
        const char* name;
        std::vector<BezierCmd> commands;
    };
    const float k = 0.5522848f * 100;
    const std::vector<Curve> curves = {
        {"2-pt marker",
         {move(0, -1), cubic(0.265203f, -1, 0.51958f, -0.894634f, 0.707107f, -0.707107f),
          cubic(0.894634f, -0.51958f, 1, -0.265203f, 1, 0), cubic(1, 0.265203f, 0.894634f, 0.51958f, 0.707107f, 0.707107f),
          cubic(0.51958f, 0.894634f, 0.265203f, 1, 0, 1), cubic(-0.265203f, 1, -0.51958f, 0.894634f, -0.707107f, 0.707107f),
          cubic(-0.894634f, 0.51958f, -1, 0.265203f, -1, 0), cubic(-1, -0.265203f, -0.894634f, -0.51958f, -0.707107f, -0.707107f),
          cubic(-0.51958f, -0.894634f, -0.265203f, -1, 0, -1)}},
        {"large circle",
         {move(100, 0), cubic(100, k, k, 100, 0, 100), cubic(-k, 100, -100, k, -100, 0), cubic(-100, -k, -k, -100, 0, -100),
          cubic(k, -100, 100, -k, 100, 0)}},
        {"S bend", {move(0, 0), cubic(40, -30, -10, 60, 50, 40)}},
        {"turning back", {move(0, 0), cubic(30, 10, -20, 10, 10, 0)}},
    };
    for (const Curve& curve : curves) {
        // The true curve, densely.
        std::vector<Point> truth;
        Point cur{0, 0};
        for (const BezierCmd& c : curve.commands) {
            if (c.op == 'C')
                for (int i = 0; i <= 400; ++i) {
                    const double t = i / 400.0, mt = 1 - t;
                    truth.push_back({float(mt * mt * mt * cur.x + 3 * t * mt * mt * c.x1 + 3 * t * t * mt * c.x2 + t * t * t * c.x),
                                     float(mt * mt * mt * cur.y + 3 * t * mt * mt * c.y1 + 3 * t * t * mt * c.y2 + t * t * t * c.y)});
                }
            cur = {c.x, c.y};
        }
        // How far the true curve strays from a polyline.
        const auto worstOf = [&](const Ring& poly) {
            double worst = 0;
            for (const Point& p : truth) {
                double nearest = INFINITY;
                for (size_t i = 0; i + 1 < poly.size(); ++i) {
                    const double ax = poly[i].x, ay = poly[i].y, dx = poly[i + 1].x - ax, dy = poly[i + 1].y - ay;
                    const double len2 = dx * dx + dy * dy;
                    const double t = len2 > 0 ? std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
                    nearest = std::min(nearest, std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy)));
                }
                worst = std::max(worst, nearest);
            }
            return worst;
        };
        const Ring plain = flattenBezierSubpaths(curve.commands)[0];
        const double plainWorst = worstOf(plain);
        for (const float zoom : {0.25f, 1.0f, 3.0f, 16.0f, 58.4f}) {
            SCOPED_TRACE(std::string(curve.name) + " at zoom " + std::to_string(zoom));
            const std::vector<Ring> drawn = flattenBezierSubpaths(curve.commands, zoom);
            ASSERT_EQ(drawn.size(), 1u);
            ASSERT_GE(drawn[0].size(), 2u);
            EXPECT_LE(drawn[0].size(), plain.size());
            // Within the tolerance, but where the plain steps are coarser than it (a large curve
            // zoomed far in): then as the plain flattening is.
            EXPECT_LE(worstOf(drawn[0]), std::max(kCurveTolerancePx / zoom, plainWorst) + 1e-4);
        }
    }
    // The marker at the zoom of a screen: its 8 cubics take a step each, where the plain flattening
    // takes the minimum of 8 each.
    EXPECT_EQ(flattenBezierSubpaths(curves[0].commands, 1)[0].size(), 9u);
    EXPECT_EQ(flattenBezierSubpaths(curves[0].commands)[0].size(), 65u);
    // A curve that is not finite keeps the plain steps.
    const std::vector<BezierCmd> huge = {move(0, 0), cubic(INFINITY, 0, 0, 0, 1, 1)};
    EXPECT_EQ(flattenBezierSubpaths(huge, 1)[0].size(), flattenBezierSubpaths(huge)[0].size());
}

TEST(FlattenBezier, CurvesAreFlattenedForTheZoomsPowerOfTwo) {
    const std::pair<float, float> rows[] = {{1, 1},       {1.01f, 2}, {0.99f, 1},  {2, 2},      {29.2f, 32},
                                            {0.3f, 0.5f}, {1e-9f, 1.0f / 64},        {1e9f, 128}, {0, 1},
                                            {-3, 1},      {NAN, 1},   {INFINITY, 1}};
    for (const auto& [zoom, flattened] : rows) {
        SCOPED_TRACE(zoom);
        EXPECT_EQ(curveFlatteningZoom(zoom), flattened);
    }
}

TEST(FlattenBezier, FixedDensityIgnoresMoves) {
    const Ring pts = flattenBezierFixed({move(0, 0), cubic(10, 0, 20, 0, 30, 0), move(50, 50), line(60, 50)});
    EXPECT_EQ(pts.size(), 1u + 24u + 2u);
    const Ring flat = flattenBezierFixed({move(3, 3), cubic(3, 3, 3, 3, 3, 3)});
    EXPECT_EQ(flat.size(), 2u);
}

TEST(DedupRing, DropsRepeatsAndOptionallyTheClosingPoint) {
    const Ring in = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 0}};
    EXPECT_EQ(dedupRing(in, true), (Ring{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(dedupRing(in, false), (Ring{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    EXPECT_EQ(dedupRing({{2, 2}, {2, 2}}, true), (Ring{{2, 2}}));
}

TEST(PolyRings, KindsAndClosing) {
    RingInput rect = ring(ShapeKind::rect);
    rect.w = 10, rect.h = 5;
    ASSERT_EQ(polyRings(rect).size(), 1u);
    EXPECT_EQ(polyRings(rect)[0].size(), 4u);
    rect.w = rect.h = 0;
    EXPECT_EQ(polyRings(rect)[0].size(), 1u);  // four equal points reduce to one

    RingInput ellipse = ring(ShapeKind::ellipse);
    ellipse.w = 200, ellipse.h = 100, ellipse.zoom = 2;
    EXPECT_EQ(polyRings(ellipse)[0].size(), 58u);
    ellipse.w = -10;  // a negative half size counts as 0
    const std::vector<Ring> flat = polyRings(ellipse);
    for (const Point& p : flat[0]) EXPECT_FLOAT_EQ(p.x, -5);

    EXPECT_TRUE(polyRings(ring(ShapeKind::line)).empty());
    EXPECT_TRUE(polyRings(ring(ShapeKind::arrow)).empty());
    EXPECT_TRUE(pathPts(ring(ShapeKind::line)).empty());
    EXPECT_TRUE(pathPts(ring(ShapeKind::arrow)).empty());

    RingInput path = ring(ShapeKind::bezier);
    path.commands = {move(0, 0), line(10, 0), line(10, 10), line(0, 0)};
    EXPECT_EQ(polyRings(path)[0].size(), 4u);
    path.closed = true;
    EXPECT_EQ(polyRings(path)[0].size(), 3u);

    RingInput ell96 = ring(ShapeKind::ellipse);
    ell96.w = 4, ell96.h = 2;
    EXPECT_EQ(pathPts(ell96).size(), 96u);
}

TEST(Rotate, SinglePrecisionRightAngle) {
    const Ring in = {{1, 0}};
    EXPECT_EQ(rotate(in, 0, 0, 0), in);
    const Ring out = rotate(in, 90, 0, 0);
    // 90 · 3.1415925 / 180 in single precision lies just below a right angle.
    EXPECT_NEAR(out[0].x, 7.5e-8f, 5e-8f);
    EXPECT_GT(out[0].x, 0.0f);
    EXPECT_FLOAT_EQ(out[0].y, 1.0f);
}

TEST(Rotate, BezierTurnsAboutItsControlBox) {
    RingInput path = ring(ShapeKind::bezier);
    path.commands = {move(0, 0), cubic(0, 100, 10, 100, 10, 0)};
    EXPECT_EQ(rotationCenter(path), (Point{5, 50}));
    path.rotation = 180;
    const Ring turned = pathPts(path);
    expectPoint(turned.front(), 10, 100, 1e-3f);
    RingInput poly = ring(ShapeKind::polygon);
    poly.x = 7, poly.y = 8;
    EXPECT_EQ(rotationCenter(poly), (Point{7, 8}));
}

TEST(ArrowEnds, PlacementTexts) {
    EXPECT_EQ(arrowEnds(std::nullopt), (ArrowEnds{false, true}));
    EXPECT_EQ(arrowEnds("start"), (ArrowEnds{true, false}));
    EXPECT_EQ(arrowEnds("both"), (ArrowEnds{true, true}));
    EXPECT_EQ(arrowEnds("START"), (ArrowEnds{false, true}));
    EXPECT_EQ(arrowEnds("Both"), (ArrowEnds{false, true}));
}

TEST(ArrowHead, WorkedValues) {
    const ArrowGeom classic = arrowHead(0, 0, 100, 0, false, "classic", 1, 2);
    ASSERT_EQ(classic.head.size(), 3u);
    expectPoint(classic.head[0], 100, 0);
    expectPoint(classic.head[1], 90.8f, 4.536f);
    expectPoint(classic.head[2], 90.8f, -4.536f);
    expectPoint(classic.shaftEnd, 90.8f, 0);
    expectPoint(classic.shaftStart, 0, 0);

    const ArrowGeom slim = arrowHead(0, 0, 100, 0, false, "slim", 1, 2);
    ASSERT_EQ(slim.head.size(), 4u);
    expectPoint(slim.head[1], 88.984f, 4.284f);
    expectPoint(slim.head[2], 90.928f, 0);
    expectPoint(slim.head[3], 88.984f, -4.284f);
    expectPoint(slim.shaftEnd, 90.928f, 0);

    const ArrowGeom medium = arrowHead(0, 0, 100, 0, false, "", 1.22f, 1);
    expectPoint(medium.head[1], 88.776f, 3.953f);
    expectPoint(medium.head[2], 88.776f, -3.953f);
    // Both minima apply at stroke width 1: len 9.2, hw 3.24.
    const ArrowGeom thin = arrowHead(0, 0, 100, 0, false, "classic", 1, 1);
    expectPoint(thin.head[1], 90.8f, 3.24f);
    // "Slim" is compared exactly.
    EXPECT_EQ(arrowHead(0, 0, 100, 0, false, "Slim", 1, 2).head.size(), 3u);
}

TEST(ArrowHead, StartHeadMirrorsReversedEndHead) {
    const ArrowGeom start = arrowHead(3, 4, 50, 70, true, "slim", 1.55f, 3);
    const ArrowGeom end = arrowHead(50, 70, 3, 4, false, "slim", 1.55f, 3);
    ASSERT_EQ(start.head.size(), end.head.size());
    for (size_t i = 0; i < start.head.size(); ++i) expectPoint(start.head[i], end.head[i].x, end.head[i].y, 1e-4f);
    expectPoint(start.shaftStart, end.shaftEnd.x, end.shaftEnd.y, 1e-4f);
    expectPoint(start.shaftEnd, 50, 70);
}

TEST(ArrowGeometry, CombinationsAndZeroLength) {
    const ArrowGeometry none = arrowGeometry(0, 0, 10, 0, false, false, "classic", 1, 1);
    EXPECT_TRUE(none.heads.empty());
    expectPoint(none.shaftStart, 0, 0);
    expectPoint(none.shaftEnd, 10, 0);

    const ArrowGeometry both = arrowGeometry(0, 0, 100, 0, true, true, "classic", 1, 2);
    ASSERT_EQ(both.heads.size(), 2u);
    expectPoint(both.heads[0][0], 0, 0);  // start head first
    expectPoint(both.shaftStart, 9.2f, 0);
    expectPoint(both.shaftEnd, 90.8f, 0);  // from the unshortened start: symmetric

    const ArrowGeom zero = arrowHead(5, 5, 5, 5, false, "classic", 1, 1);
    for (const Point& p : zero.head) expectPoint(p, 5, 5);
    expectPoint(zero.shaftEnd, 5, 5);
}
