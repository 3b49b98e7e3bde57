// Curved preset outlines and the arc splitting they share with custom paths: ellipses, rounded
// rectangles, arcs, pies, chords, rings, hearts and clouds, and arcs of hostile sweeps.
#include "pptx_import/PptxGeometryCurved.h"
#include "pptx_import/PptxGeometryPreset.h"

#include "PptxGeometryFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace kestrilo;
using namespace pptx_geometry_fixture;

namespace pptx_geometry_curved_test {

constexpr double kK = 0.5522847498;
constexpr double kPi = std::numbers::pi;
const PlacementTransform kIdentity{};
const ShapeFrame kFrame{0, 0, 100, 50, 0, false, false};

std::vector<Dict> presetOutlines(std::string_view name, const ShapeFrame& frame = kFrame, const AdjustValues& adjust = {}) {
    return presetGeometryOutline(name, frame, kIdentity, "#000000", "#FF0000", adjust, 1);
}

Dict preset(std::string_view name, const AdjustValues& adjust = {}, const ShapeFrame& frame = kFrame) {
    const std::vector<Dict> out = presetOutlines(name, frame, adjust);
    return out.empty() ? Dict{} : out[0];
}

GeoPoint cubicAt(GeoPoint p0, const Dict& c, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {a * p0.x + b * num(c, "x1") + d * num(c, "x2") + e * num(c, "x"),
            a * p0.y + b * num(c, "y1") + d * num(c, "y2") + e * num(c, "y")};
}

// Every curve's midpoint lies on the ellipse (cx, cy, rx, ry) within tolerance.
void expectCurvesOnEllipse(const std::vector<Dict>& cmds, size_t from, size_t to, double cx, double cy, double rx,
                           double ry, double tolerance) {
    for (size_t i = from; i < to; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(text(cmds[i], "cmd"), "C");
        const GeoPoint mid = cubicAt(endOf(cmds[i - 1]), cmds[i], 0.5);
        const double dx = (mid.x - cx) / rx, dy = (mid.y - cy) / ry;
        EXPECT_NEAR(std::hypot(dx, dy), 1.0, tolerance);
    }
}


TEST(PptxCurvedEllipse, FourQuarterCurvesFromTheRight) {
    const Dict e = ellipseBezierOutline(kFrame, kIdentity, "#000000", "#FF0000", 2);
    EXPECT_EQ(text(e, "type"), "bezier");
    EXPECT_TRUE(flag(e, "closed"));
    EXPECT_EQ(text(e, "fillColor"), "#FF0000");
    EXPECT_EQ(num(e, "size"), 2);
    const std::vector<Dict> c = commands(e);
    ASSERT_EQ(commandLetters(e), "MCCCC");
    expectNear(endOf(c[0]), {100, 25});
    expectNear({num(c[1], "x1"), num(c[1], "y1")}, {100, 25 + 25 * kK});
    expectNear({num(c[1], "x2"), num(c[1], "y2")}, {50 + 50 * kK, 50});
    expectNear(endOf(c[1]), {50, 50});
    expectNear(endOf(c[2]), {0, 25});
    expectNear(endOf(c[3]), {50, 0});
    expectNear(endOf(c[4]), {100, 25});
    // Flipped horizontally, the outline starts on the left.
    const Dict flipped = ellipseBezierOutline({0, 0, 100, 50, 0, true, false}, kIdentity, "#000000", "#FF0000", 2);
    expectNear(endOf(commands(flipped)[0]), {0, 25});
}

TEST(PptxCurvedRoundRect, CornerRatioFromTheGuides) {
    struct Case {
        const char* name;
        AdjustValues adjust;
        double radius;
    };
    const Case cases[] = {
        {"roundRect", {}, 50 * 0.16667},
        {"roundRect", {{"adj", 100000}}, 25},
        {"roundRect", {{"adj", -20}}, 0},
        {"roundRect", {{"adj1", 20000}}, 10},
        {"roundRect", {{"adj", 40000}, {"adj1", 20000}}, 20},
        {"flowChartTerminator", {{"adj", 50000}}, 50 * 0.16667},
        {"flowChartTerminator", {}, 50 * 0.16667},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.radius));
        const Dict d = preset(c.name, c.adjust);
        ASSERT_EQ(commandLetters(d), "MLCLCLCLC");
        const std::vector<Dict> cmds = commands(d);
        const double r = c.radius, kr = kK * r;
        expectNear(endOf(cmds[0]), {r, 0});
        expectNear(endOf(cmds[1]), {100 - r, 0});
        expectNear({num(cmds[2], "x1"), num(cmds[2], "y1")}, {100 - r + kr, 0});
        expectNear({num(cmds[2], "x2"), num(cmds[2], "y2")}, {100, r - kr});
        expectNear(endOf(cmds[2]), {100, r});
        expectNear(endOf(cmds[5]), {r, 50});
        expectNear(endOf(cmds[8]), {r, 0});
        EXPECT_TRUE(flag(d, "closed"));
    }
    // r = 0: the curves have no length, the outline is the plain rectangle.
    const std::vector<Dict> square = commands(preset("roundRect", {{"adj", -1}}));
    for (size_t i : {2u, 4u, 6u, 8u})
        expectNear({num(square[i], "x1"), num(square[i], "y1")}, endOf(square[i]));
}

TEST(PptxCurvedArcs, ArcsPiesAndChordsByTheirAngles) {
    // No guides: a quarter turn clockwise from the top to the right, open and unfilled.
    const Dict arc = preset("arc");
    ASSERT_EQ(commandLetters(arc), "MC");
    expectNear(endOf(commands(arc)[0]), {50, 0});
    expectNear(endOf(commands(arc)[1]), {100, 25});
    EXPECT_FALSE(flag(arc, "closed"));
    EXPECT_EQ(text(arc, "fillColor"), "transparent");
    expectCurvesOnEllipse(commands(arc), 1, 2, 50, 25, 50, 25, 3e-4);

    // Equal angles: the full ellipse, with an edge to the centre for a pie.
    const Dict pie = preset("pie", {{"adj1", 0}, {"adj2", 0}});
    ASSERT_EQ(commandLetters(pie), "MCCCCL");
    const std::vector<Dict> pc = commands(pie);
    expectNear(endOf(pc[0]), {100, 25});
    expectNear(endOf(pc[2]), {0, 25});
    expectNear(endOf(pc[4]), {100, 25});
    expectNear(endOf(pc[5]), {50, 25});
    EXPECT_TRUE(flag(pie, "closed"));
    EXPECT_EQ(text(pie, "fillColor"), "#FF0000");
    expectCurvesOnEllipse(pc, 1, 5, 50, 25, 50, 25, 3e-4);

    // The lower half (y grows downward), closed by the diameter.
    const Dict chord = preset("chord", {{"adj1", 0}, {"adj2", 10800000}});
    ASSERT_EQ(commandLetters(chord), "MCC");
    const std::vector<Dict> cc = commands(chord);
    expectNear(endOf(cc[1]), {50, 50});
    expectNear(endOf(cc[2]), {0, 25});
    EXPECT_TRUE(flag(chord, "closed"));
    EXPECT_EQ(text(chord, "fillColor"), "#FF0000");

    // An end before the start wraps round: 270° to 90° is a half turn through the right.
    const Dict wrap = preset("arc", {{"adj1", 16200000}, {"adj2", 5400000}});
    ASSERT_EQ(commandLetters(wrap), "MCC");
    expectNear(endOf(commands(wrap)[1]), {100, 25});
    expectNear(endOf(commands(wrap)[2]), {50, 50});
}

TEST(PptxCurvedRings, DonutsAndBlockArcsHaveOppositeInnerArcs) {
    struct Case {
        const char* name;
        AdjustValues adjust;
        double inner;  // inner radius over outer radius
    };
    const Case cases[] = {
        {"donut", {}, 0.75},
        {"donut", {{"adj", 150000}}, 0},
        {"donut", {{"adj", -100000}}, 0.999},
        {"donut", {{"adj1", 50000}}, 0.5},
        {"noSmoking", {{"adj", 10000}}, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.inner));
        const Dict d = preset(c.name, c.adjust);
        ASSERT_EQ(commandLetters(d), "MCCCCLCCCC");
        const std::vector<Dict> cmds = commands(d);
        expectNear(endOf(cmds[0]), {100, 25});
        expectNear(endOf(cmds[5]), {50 + c.inner * 50, 25});
        // The inner arc turns the other way: a quarter back from the right is the top.
        expectNear(endOf(cmds[6]), {50, 25 - c.inner * 25});
        expectNear(endOf(cmds[9]), {50 + c.inner * 50, 25});
        EXPECT_TRUE(flag(d, "closed"));
        EXPECT_EQ(text(d, "fillColor"), "#FF0000");
    }
    // Default block arc: the upper half band, from the left end through the top to the right.
    const Dict band = preset("blockArc");
    ASSERT_EQ(commandLetters(band), "MCCLCC");
    const std::vector<Dict> bc = commands(band);
    expectNear(endOf(bc[0]), {0, 25});
    expectNear(endOf(bc[1]), {50, 0});
    expectNear(endOf(bc[2]), {100, 25});
    expectNear(endOf(bc[3]), {50 + 0.75 * 50, 25});
    expectNear(endOf(bc[5]), {50 - 0.75 * 50, 25});
    const Dict thin = preset("blockArc", {{"adj3", 90000}});
    expectNear(endOf(commands(thin)[3]), {50 + 0.1 * 50, 25});

    // Equal angles: a block arc has no area, while an arc becomes the full ellipse.
    const AdjustValues equal{{"adj1", 3000000}, {"adj2", 3000000}};
    const std::vector<Dict> flat = commands(preset("blockArc", equal));
    ASSERT_EQ(flat.size(), 4u);
    expectNear(endOf(flat[1]), endOf(flat[0]));
    expectNear({num(flat[1], "x1"), num(flat[1], "y1")}, endOf(flat[0]));
    EXPECT_EQ(commandLetters(preset("arc", equal)), "MCCCC");
}

TEST(PptxCurvedHeartAndCloud, FixedShapes) {
    const ShapeFrame f{10, 0, 200, 100, 0, false, false};
    // The format's heart: the cleft a quarter down the middle, the tip at the bottom, and lobes that
    // fill the frame to its top and sides (a hand-drawn heart fell short of them).
    const Dict heart = preset("heart", {}, f);
    const std::vector<Dict> path = commands(heart);
    ASSERT_GE(path.size(), 3u);
    expectNear(endOf(path.front()), {110, 25});
    expectNear(endOf(path.back()), {110, 25});
    double top = 1e9, left = 1e9, right = -1e9, bottom = -1e9;
    GeoPoint from = endOf(path.front());
    for (size_t i = 1; i < path.size(); ++i) {
        ASSERT_EQ(text(path[i], "cmd"), "C");
        for (int k = 0; k <= 64; ++k) {
            const GeoPoint p = cubicAt(from, path[i], k / 64.0);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y), left = std::min(left, p.x), right = std::max(right, p.x);
        }
        from = endOf(path[i]);
    }
    EXPECT_NEAR(bottom, 100, 1e-9) << "the tip";
    EXPECT_GE(top, 0);
    EXPECT_LT(top, 4) << "the lobes reach the frame's top";
    EXPECT_NEAR(left, 10, 2) << "and its sides (the format's curves reach a little past them)";
    EXPECT_NEAR(right, 210, 2);

    // The format's cloud: a closed, filled outline of eleven puffs ending where it began and filling
    // the frame, then the inner edges of the puffs as strokes only.
    const std::vector<Dict> cloud = presetOutlines("cloud", f);
    EXPECT_EQ(presetOutlines("cloudCallout", f), cloud);
    ASSERT_EQ(cloud.size(), 2u);
    EXPECT_TRUE(flag(cloud[0], "closed"));
    EXPECT_EQ(text(cloud[0], "fillColor"), "#FF0000");
    EXPECT_EQ(text(cloud[1], "fillColor"), "transparent");
    const std::vector<Dict> outer = commands(cloud[0]);
    ASSERT_GE(outer.size(), 12u);
    expectNear(endOf(outer.back()), endOf(outer.front()), 0.5);
    double cloudTop = 1e9, cloudLeft = 1e9, cloudRight = -1e9, cloudBottom = -1e9;
    for (const Dict& c : outer) {
        const GeoPoint p = endOf(c);
        cloudTop = std::min(cloudTop, p.y), cloudBottom = std::max(cloudBottom, p.y);
        cloudLeft = std::min(cloudLeft, p.x), cloudRight = std::max(cloudRight, p.x);
    }
    EXPECT_NEAR(cloudLeft, 10, 4);
    EXPECT_NEAR(cloudRight, 210, 4);
    EXPECT_NEAR(cloudTop, 0, 3);
    EXPECT_NEAR(cloudBottom, 100, 3);
    const std::string inner = commandLetters(cloud[1]);
    EXPECT_EQ(inner.find_first_not_of("MC"), std::string::npos) << inner;
    EXPECT_EQ(std::count(inner.begin(), inner.end(), 'M'), 11) << "one stroke a puff";
}

TEST(PptxArcSplitting, OneSegmentPerStartedQuarterTurn) {
    struct Case {
        double sweep;
        size_t fewest, most;
    };
    const double quarter = 5400000.0 / 60000 * kPi / 180;  // as read from a file
    const Case cases[] = {
        {quarter, 1, 1},   {0, 1, 1},       {1e-12, 1, 1},     {kPi / 2 + 1e-6, 2, 2},
        {kPi, 2, 2},       {-kPi, 2, 2},    {2 * kPi, 4, 4},   {32 * kPi, 64, 64},
        {33 * kPi, 62, 62}, {-1e300, 61, 64}, {1e300, 61, 64},  {1e15, 61, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweep);
        const std::vector<ArcCubic> segments = ellipticalArcCubics(5, 7, 3, 2, 0.3, c.sweep);
        EXPECT_GE(segments.size(), c.fewest);
        EXPECT_LE(segments.size(), c.most);
        for (const ArcCubic& s : segments) {
            ASSERT_TRUE(std::isfinite(s.end.x) && std::isfinite(s.end.y));
            EXPECT_NEAR(std::hypot((s.end.x - 5) / 3, (s.end.y - 7) / 2), 1, 1e-9);
        }
    }
    // A sweep beyond the bound still ends where its angle says.
    const std::vector<ArcCubic> longSweep = ellipticalArcCubics(0, 0, 1, 1, 0, 33 * kPi);
    expectNear(longSweep.back().end, {-1, 0}, 1e-9);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(ellipticalArcCubics(0, 0, 1, 1, 0, bad).empty());
        EXPECT_TRUE(ellipticalArcCubics(0, 0, 1, 1, bad, 1).empty());
        EXPECT_TRUE(ellipticalArcCubics(0, 0, bad, 1, 0, 1).empty());
    }
}

TEST(PptxArcSplitting, ControlPointsFollowTheTurn) {
    // A quarter turn clockwise (y down) from the right to the bottom of the unit circle.
    const std::vector<ArcCubic> cw = ellipticalArcCubics(0, 0, 1, 1, 0, kPi / 2);
    ASSERT_EQ(cw.size(), 1u);
    const double k = 4.0 / 3.0 * std::tan(kPi / 8);
    expectNear(cw[0].control1, {1, k});
    expectNear(cw[0].control2, {k, 1});
    expectNear(cw[0].end, {0, 1});
    // The negative sweep goes up instead.
    const std::vector<ArcCubic> ccw = ellipticalArcCubics(0, 0, 1, 1, 0, -kPi / 2);
    ASSERT_EQ(ccw.size(), 1u);
    expectNear(ccw[0].control1, {1, -k});
    expectNear(ccw[0].control2, {k, -1});
    expectNear(ccw[0].end, {0, -1});
    // A zero sweep is one segment that stays on the start point.
    const std::vector<ArcCubic> none = ellipticalArcCubics(0, 0, 2, 1, kPi / 2, 0);
    ASSERT_EQ(none.size(), 1u);
    expectNear(none[0].control1, {0, 1});
    expectNear(none[0].end, {0, 1});
}

}  // namespace pptx_geometry_curved_test
