// The parametric shapes: each builds its outline, parses it back within 0.5 (and only then has
// handles), limits its parameters, and rescales in proportion.
#include "annotations/BentArrowGeometry.h"
#include "annotations/BlockArrowGeometry.h"
#include "annotations/BracketGeometry.h"
#include "annotations/DoubleArrowGeometry.h"
#include "annotations/ElbowArrowGeometry.h"
#include "annotations/ParametricShape.h"
#include "vector_geometry/UTurnArrowGeometry.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;

namespace {

// The parametric checks need both fields: a "blockarrow" counts only while its type is "polygon"
// as well. Tests that want a mismatch change the type afterwards.
Annotation polygonOf(const char* kind, PointList points) {
    Annotation a;
    a.type = "polygon";
    a.shapeKind = kind;
    a.closed = true;
    a.points = std::move(points);
    return a;
}

Annotation bezierOf(const char* kind, PathGeometry g) {
    Annotation a;
    a.type = "bezier";
    a.shapeKind = kind;
    a.commands = std::move(g.commands);
    a.nodes = std::move(g.nodes);
    return a;
}

// The size check comes first because ASSERT_EQ returns from this helper on a mismatch, which keeps
// the loop inside both lists. It leaves the helper only; the calling test runs on.
void expectPoints(const PointList& got, const PointList& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << i;
    }
}

// Keeps the handles' own order, so a comparison with a list checks that order too. It matters
// because a hit test takes the first handle in reach.
std::vector<std::string> rolesOf(const Annotation& a) {
    std::vector<std::string> out;
    for (const AdjustHandle& h : ParametricShape::parametricAdjustHandles(a)) out.push_back(h.role);
    return out;
}

}  // namespace

TEST(BlockArrow, PointsClampsAndParse) {
    // Arguments are x, y, width, height, shaft ratio and head ratio. In the unit box a shaft of
    // 0.5 is a band centred on y = 0.5, from 0.25 to 0.75, and a head of 0.4 puts the neck at x =
    // 1 - 0.4 = 0.6.
    expectPoints(BlockArrowGeometry::points(0, 0, 1, 1, 0.5, 0.4),
                 {{0, 0.25}, {0.6, 0.25}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0.6, 0.75}, {0, 0.75}});
    expectPoints(BlockArrowGeometry::points(0, 0, 0, 0, 0.5, 0.4), BlockArrowGeometry::points(0, 0, 1, 1, 0.5, 0.4));
    EXPECT_EQ(BlockArrowGeometry::clampRatio(0), 0.02);
    EXPECT_EQ(BlockArrowGeometry::clampRatio(3), 1);
    EXPECT_EQ(BlockArrowGeometry::clampRatio(NAN), 0.5);
    // A NaN head ratio is drawn at 0.5, not at the default 0.4.
    EXPECT_EQ(BlockArrowGeometry::points(0, 0, 100, 50, 0.5, NAN)[1][0], 50);

    const PointList built = BlockArrowGeometry::points(10, 20, 200, 80, 0.3, 0.25);
    const auto p = BlockArrowGeometry::parse(built);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 10, 1e-9);
    EXPECT_NEAR(p->shaftRatio, 0.3, 1e-9);
    EXPECT_NEAR(p->headRatio, 0.25, 1e-9);
    PointList barb = built;
    barb[2][0] += 0.6;
    EXPECT_FALSE(BlockArrowGeometry::parse(barb));
    PointList tip = built;
    // The box grows to 230 wide and the head to 80 long, so this reads as a head ratio of 80 /
    // 230, about 0.35. A moved point is accepted as long as the outline is still a block arrow.
    tip[3][0] += 30;  // a longer arrow in a larger box
    EXPECT_TRUE(BlockArrowGeometry::parse(tip));
    PointList six(built.begin(), built.end() - 1);
    EXPECT_FALSE(BlockArrowGeometry::parse(six));
    PointList nan = built;
    nan[4][1] = NAN;
    EXPECT_FALSE(BlockArrowGeometry::parse(nan));
    PointList flat = built;
    flat[6][1] = flat[0][1];
    EXPECT_FALSE(BlockArrowGeometry::parse(flat));

    // The shaft ratio is twice the distance from the box's centre over its height. y = 40 is the
    // centre line itself, giving 0 and so the 0.02 floor; y = -5 gives 2 * 45 / 80 = 1.125, cut to
    // 1.
    EXPECT_EQ(BlockArrowGeometry::shaftRatio(40, 0, 80), 0.02);
    EXPECT_EQ(BlockArrowGeometry::shaftRatio(-5, 0, 80), 1);
    // The head is measured back from the right edge: x = 300 gives (200 - 300) / 200 = -0.5,
    // raised to 0.02. A width of 0 leaves nothing to divide by, so the default 0.4 comes back.
    EXPECT_EQ(BlockArrowGeometry::headRatio(300, 0, 200), 0.02);
    EXPECT_EQ(BlockArrowGeometry::headRatio(-1, 0, 200), 1);
    EXPECT_EQ(BlockArrowGeometry::headRatio(10, 0, 0), 0.4);
}

TEST(DoubleArrow, WorkedPointsAndClamps) {
    const PointList pts = DoubleArrowGeometry::points(0, 0, 100, 40, 0.5, 0.25);
    expectPoints(pts, {{25, 10}, {75, 10}, {75, 0}, {100, 20}, {75, 40}, {75, 30}, {25, 30}, {25, 40}, {0, 20}, {25, 0}});
    const auto h = DoubleArrowGeometry::adjustHandles(0, 0, 100, 40, 0.5, 0.25);
    EXPECT_EQ(h[0], (AdjustHandle{75, 10, "shaft"}));
    EXPECT_EQ(h[1], (AdjustHandle{25, 0, "head"}));
    const auto p = DoubleArrowGeometry::parse(pts);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->shaftRatio, 0.5);
    EXPECT_DOUBLE_EQ(p->headRatio, 0.25);
    // Two heads of 0.7 would overlap, so the ratio is cut to 0.5. Both necks then fall at x = 50,
    // and the outline still has to parse with no shaft left between them.
    const auto wide = DoubleArrowGeometry::parse(DoubleArrowGeometry::points(0, 0, 100, 40, 0.5, 0.7));
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->headRatio, 0.5);
    EXPECT_EQ(DoubleArrowGeometry::clampShaft(NAN), 0.5);
    EXPECT_EQ(DoubleArrowGeometry::clampHead(INFINITY), 0.25);
    EXPECT_EQ(DoubleArrowGeometry::headRatio(5, 0, 0), 0.25);
    EXPECT_EQ(DoubleArrowGeometry::shaftRatio(5, 0, 0), 0.5);
}

TEST(ElbowArrow, ClampsPointsAndTolerance) {
    using C = ElbowArrowGeometry::Clamped;
    EXPECT_EQ(ElbowArrowGeometry::clamp(100, 80, 22.4, 24, 32), (C{22.4, 24, 32}));
    EXPECT_EQ(ElbowArrowGeometry::clamp(40, 100, 30, 45, 10), (C{20, 45, 10}));
    EXPECT_EQ(ElbowArrowGeometry::clamp(10, 4, 2, 2, 3), (C{2, 1, 3}));
    // The floors win over the box: at 1 by 1 the thickness and the head length still come out at
    // 2, larger than the box itself.
    EXPECT_EQ(ElbowArrowGeometry::clamp(1, 1, 0.28, 0.3, 0.32), (C{2, 1, 2}));
    const PointList pts = ElbowArrowGeometry::points(0, 0, 100, 80, 22.4, 24, 32);
    expectPoints(pts, {{0, 80}, {0, 12.8}, {68, 12.8}, {68, 0}, {100, 24}, {68, 48}, {68, 35.2}, {22.4, 35.2}, {22.4, 80}});
    // Moving the tip down by d reads as a head half-height of 24 + d: the shaft then differs from
    // the rebuild by d and the head's lower corner by 2d.
    PointList down2 = pts, down3 = pts;
    // With d = 0.2 the lower corner is 0.4 out, within the 0.5 allowed; with d = 0.3 it is 0.6
    // out.
    down2[4][1] += 0.2;
    down3[4][1] += 0.3;
    EXPECT_TRUE(ElbowArrowGeometry::parse(down2));
    EXPECT_FALSE(ElbowArrowGeometry::parse(down3));
    Annotation wrongType = polygonOf("elbowarrow", pts);
    wrongType.type = "bezier";
    EXPECT_FALSE(ElbowArrowGeometry::elbowArrowParams(wrongType));
}

TEST(BentArrow, ClampsAndWorkedOutline) {
    using C = BentArrowGeometry::Clamped;
    EXPECT_EQ(BentArrowGeometry::clamp(100, 80, 20, 32, 20, 30), (C{20, 32, 20, 30}));
    EXPECT_EQ(BentArrowGeometry::clamp(1, 1, 0.25, 0.4, 0.25, 0.3), (C{2, 2, 1, 2}));
    EXPECT_EQ(BentArrowGeometry::clamp(200, 40, 30, 100, 5, 50), (C{10, 30, 5, 50}));
    // The parameters limit one another. A headW of 10 cuts the thickness from 60 to 2 * 10 = 20,
    // the radius rises from 10 to 20 so that the inner arc (radius minus thickness) does not go
    // below 0, and the head length drops to 50 - 20 = 30.
    EXPECT_EQ(BentArrowGeometry::clamp(50, 100, 60, 10, 10, 45), (C{20, 20, 10, 30}));

    const PathGeometry g = BentArrowGeometry::geometry(0, 0, 100, 80, 20, 32, 20, 30);
    ASSERT_EQ(g.commands.size(), 11u);
    EXPECT_EQ(g.nodes.size(), 11u);
    const double ends[11][2] = {{0, 80}, {0, 42}, {32, 10}, {70, 10}, {70, 0}, {100, 20},
                                {70, 40}, {70, 30}, {32, 30}, {20, 42}, {20, 80}};
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_NEAR(*g.commands[i].x, ends[i][0], 1e-9) << i;
        EXPECT_NEAR(*g.commands[i].y, ends[i][1], 1e-9) << i;
    }
    // Commands 2 and 9 are quarter circles drawn as cubic curves, with each control about 0.5523
    // of the radius from its end point. The outer arc gives 42 - 0.5523 * 32 = 24.327; the inner
    // one has radius 32 - 20 = 12, so its x1 is 32 - 6.627 = 25.373.
    EXPECT_NEAR(*g.commands[2].y1, 24.3269, 1e-4);
    EXPECT_NEAR(*g.commands[2].x2, 14.3269, 1e-4);
    EXPECT_NEAR(*g.commands[9].x1, 25.3726, 1e-4);
    EXPECT_NEAR(*g.commands[9].y2, 35.3726, 1e-4);

    const auto p = BentArrowGeometry::parse(g.commands);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->t, 20, 1e-9);
    EXPECT_NEAR(p->radius, 32, 1e-9);
    std::vector<BezierCmd2> bent = g.commands;
    *bent[7].y += 0.6;
    EXPECT_FALSE(BentArrowGeometry::parse(bent));
    bent.pop_back();
    EXPECT_FALSE(BentArrowGeometry::parse(bent));
    // headWidth only halves the distance from the top edge and can return a negative value. The
    // floor of 1 comes from clamp, so its result has to pass through there before use.
    EXPECT_EQ(BentArrowGeometry::headWidth(-10, 0), -5);
    EXPECT_EQ(BentArrowGeometry::clamp(100, 80, 20, 32, -5, 30).headW, 1);
}

TEST(BracketShapes, ClampsAndRoundTrips) {
    EXPECT_EQ(BracketGeometry::clampRoundRectRadius(50, 40, 20), 10);
    EXPECT_EQ(BracketGeometry::clampRoundRectRadius(-3, 40, 20), 0);
    EXPECT_EQ(BracketGeometry::clampRoundRectRadius(5, 0.2, 0.3), 0.5);
    EXPECT_EQ(BracketGeometry::clampBracketRadius(50, 40, 20), 10);
    EXPECT_EQ(BracketGeometry::clampBracketRadius(50, 3, 100), 3);
    EXPECT_EQ(BracketGeometry::clampBraceMiddle(0, 1, 1), 0.05);
    EXPECT_EQ(BracketGeometry::clampBraceMiddle(1, 1, 1), 0.95);
    EXPECT_EQ(BracketGeometry::clampBraceMiddle(NAN, 1, 1), 0.5);
    EXPECT_EQ(BracketGeometry::clampBraceRadius(100, 20, 100, 0.5), 10);
    // The middle splits the height into 10 and 90, and the shorter part has to hold two arcs, one
    // at the corner and one at the tip: 10 / 2 = 5. In the case before, half the width, 20 / 2 =
    // 10, is the tighter limit.
    EXPECT_EQ(BracketGeometry::clampBraceRadius(100, 200, 100, 0.1), 5);

    // Radius 0 drops the curves and leaves four commands. The parser has to accept this second
    // form and read it back as radius 0.
    const PathGeometry square = BracketGeometry::roundRectGeometry(0, 0, 100, 50, 0);
    EXPECT_EQ(square.commands.size(), 4u);
    EXPECT_EQ(BracketGeometry::parseRoundRect(square.commands)->radius, 0);
    const auto rr = BracketGeometry::parseRoundRect(BracketGeometry::roundRectGeometry(5, 6, 100, 50, 12).commands);
    ASSERT_TRUE(rr);
    EXPECT_NEAR(rr->radius, 12, 1e-9);
    EXPECT_NEAR(rr->w, 100, 1e-9);

    const PathGeometry bracket = BracketGeometry::bracketGeometry(0, 0, 60, 100, 40);
    const auto bk = BracketGeometry::parseBracket(bracket.commands);
    ASSERT_TRUE(bk);
    EXPECT_NEAR(bk->radius, 40, 1e-9);  // limited by half the height and the full width only
    std::vector<BezierCmd2> moved = bracket.commands;
    *moved[2].x1 += 0.6;
    EXPECT_FALSE(BracketGeometry::parseBracket(moved));

    const PathGeometry brace = BracketGeometry::braceGeometry(0, 0, 20, 100, 8, 0.3);
    const auto bp = BracketGeometry::parseBrace(brace.commands);
    ASSERT_TRUE(bp);
    EXPECT_NEAR(bp->radius, 8, 1e-9);
    EXPECT_NEAR(bp->middle, 0.3, 1e-9);
    std::vector<BezierCmd2> top = brace.commands;
    // This reads as a middle of 0, below the 0.05 floor. On a height of 100 that floor is y = 5,
    // ten times the tolerance away.
    top[3].y = 0;  // the tip on the box's top edge
    EXPECT_FALSE(BracketGeometry::parseBrace(top));

    std::vector<BezierCmd2> missing = brace.commands;
    missing[1].x1.reset();
    EXPECT_FALSE(BracketGeometry::commandsMatch(missing, brace.commands));
    EXPECT_TRUE(BracketGeometry::commandsMatch({}, {}));
}

TEST(ParametricShape, RegistryLabelsAndHandles) {
    EXPECT_EQ(ParametricShape::all().size(), 8u);
    EXPECT_EQ(ParametricShape::all()[4], "uturnarrow");
    EXPECT_EQ(ParametricShape::polygonKinds().count("elbowarrow"), 1u);
    EXPECT_EQ(ParametricShape::label("ellipse"), ParametricShape::label("blockarrow"));
    EXPECT_EQ(ParametricShape::tip("ellipse"), ParametricShape::tip("blockarrow"));
    EXPECT_NE(ParametricShape::label("brace"), ParametricShape::label("bracket"));

    const Annotation brace = bezierOf("brace", BracketGeometry::braceGeometry(0, 0, 20, 100, 8, 0.5));
    EXPECT_EQ(rolesOf(brace), (std::vector<std::string>{"radius", "middle"}));
    const UTurnArrowGeometry::Geometry u = UTurnArrowGeometry::geometry(0, 0, 120, 100, 18, 30, 20, 18, 85);
    Annotation uturn = bezierOf("uturnarrow", {u.commands, u.nodes});
    EXPECT_EQ(rolesOf(uturn), (std::vector<std::string>{"thickness", "radius", "headWidth", "headLength", "headPosition"}));
    Annotation misfiled = bezierOf("roundrect", BracketGeometry::roundRectGeometry(0, 0, 100, 50, 10));
    misfiled.type = "polygon";
    EXPECT_FALSE(ParametricShape::isParametricShape(misfiled));
    Annotation block = polygonOf("blockarrow", BlockArrowGeometry::points(0, 0, 100, 50, 0.5, 0.4));
    EXPECT_EQ(rolesOf(block), (std::vector<std::string>{"shaft", "head"}));
    block.type = "bezier";
    EXPECT_FALSE(ParametricShape::isParametricShape(block));
}

TEST(ParametricShape, RotatedHandlesAndHits) {
    // A 100 × 100 block arrow: centre (50, 50); shaft handle at (0, 25), head handle at (60, 0).
    Annotation block = polygonOf("blockarrow", BlockArrowGeometry::points(0, 0, 100, 100, 0.5, 0.4));
    // A quarter turn about (50, 50) sends (x, y) to (100 - y, x): the shaft handle (0, 25) goes to
    // (75, 0) and the head handle (60, 0) to (100, 60).
    block.rotation = 90;
    const auto turned = ParametricShape::parametricAdjustHandlesRotated(block);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_NEAR(turned[0].x, 75, 1e-4);
    EXPECT_NEAR(turned[0].y, 0, 1e-4);
    EXPECT_NEAR(turned[1].x, 100, 1e-4);
    EXPECT_NEAR(turned[1].y, 60, 1e-4);
    block.rotation = 360;
    const auto full = ParametricShape::parametricAdjustHandlesRotated(block);
    EXPECT_NEAR(full[0].x, 0, 1e-4);
    EXPECT_NE(full[0].x, 0.0);  // applied in single precision, not skipped
    block.rotation.reset();
    // The reach is inclusive: a radius of 0 still hits the exact spot, while 0.1 beside it misses.
    EXPECT_EQ(ParametricShape::parametricAdjustHit(block, 0, 25, 0), "shaft");
    EXPECT_FALSE(ParametricShape::parametricAdjustHit(block, 0.1, 25, 0));
    // Both handles are within 40: the shaft's is about 32.7 away and the head's about 32.3. The
    // shaft is returned although the head is nearer.
    EXPECT_EQ(ParametricShape::parametricAdjustHit(block, 30, 12, 40), "shaft");  // listed first wins
}

TEST(ParametricShape, EveryKindParsesBackFromItsGeometry) {
    // The checks after the loop pick shapes by index, so the order here has to stay as it is or
    // they would read the wrong kind.
    const std::vector<Annotation> shapes = {
        polygonOf("blockarrow", BlockArrowGeometry::points(3, 4, 150, 60, 0.4, 0.3)),
        polygonOf("doublearrow", DoubleArrowGeometry::points(3, 4, 150, 60, 0.4, 0.3)),
        polygonOf("elbowarrow", ElbowArrowGeometry::points(3, 4, 150, 90, 20, 25, 40)),
        bezierOf("bentarrow", BentArrowGeometry::geometry(3, 4, 150, 90, 20, 30, 22, 40)),
        [] {
            const UTurnArrowGeometry::Geometry u = UTurnArrowGeometry::geometry(3, 4, 120, 100, 18, 30, 20, 18, 85);
            return bezierOf("uturnarrow", {u.commands, u.nodes});
        }(),
        bezierOf("roundrect", BracketGeometry::roundRectGeometry(3, 4, 150, 60, 12)),
        bezierOf("bracket", BracketGeometry::bracketGeometry(3, 4, 40, 100, 15)),
        bezierOf("brace", BracketGeometry::braceGeometry(3, 4, 30, 100, 9, 0.4)),
    };
    for (const Annotation& a : shapes) {
        SCOPED_TRACE(*a.shapeKind);
        EXPECT_TRUE(ParametricShape::isParametricShape(a));
    }
    // A coordinate may be out by 0.5, so a ratio of the width may be out by 0.5 / 150; the brace's
    // middle is a share of the height and gets 0.5 / 100.
    EXPECT_NEAR(BlockArrowGeometry::blockArrowParams(shapes[0])->headRatio, 0.3, 0.5 / 150);
    EXPECT_NEAR(ElbowArrowGeometry::elbowArrowParams(shapes[2])->headL, 40, 0.5);
    EXPECT_NEAR(BentArrowGeometry::bentArrowParams(shapes[3])->radius, 30, 0.5);
    EXPECT_NEAR(BracketGeometry::braceParams(shapes[7])->middle, 0.4, 0.5 / 100);
}

TEST(ParametricRescale, ProportionalParameters) {
    Annotation none;
    EXPECT_FALSE(ParametricShapeEdit::rescale(none, {0, 0, 10, 10}, 20, 20));
    none.shapeKind = "ellipse";
    EXPECT_FALSE(ParametricShapeEdit::rescale(none, {0, 0, 10, 10}, 20, 20));
    Annotation edited = polygonOf("blockarrow", BlockArrowGeometry::points(0, 0, 100, 50, 0.5, 0.4));
    (*edited.points)[2][0] += 5;
    // The barb has gone from x = 60 to 65, so the outline no longer parses. rescale must then
    // return false with the points exactly as they were, which this copy checks.
    const PointList before = *edited.points;
    EXPECT_FALSE(ParametricShapeEdit::rescale(edited, {0, 0, 100, 50}, 200, 50));
    EXPECT_EQ(*edited.points, before);

    Annotation block = polygonOf("blockarrow", BlockArrowGeometry::points(0, 0, 100, 50, 0.5, 0.4));
    // The second argument is the starting box and the last two are the new size. The corner comes
    // from that box too: an outline built at (0, 0) ends up at (7, 9).
    ASSERT_TRUE(ParametricShapeEdit::rescale(block, {7, 9, 100, 50}, 200, 50));
    const auto bp = BlockArrowGeometry::blockArrowParams(block);
    ASSERT_TRUE(bp);
    EXPECT_NEAR(bp->headRatio, 0.4, 1e-9);  // the head doubles in length
    EXPECT_NEAR(bp->shaftRatio, 0.5, 1e-9);
    EXPECT_NEAR(bp->x, 7, 1e-9);
    EXPECT_NEAR(bp->y, 9, 1e-9);

    Annotation rr = bezierOf("roundrect", BracketGeometry::roundRectGeometry(0, 0, 100, 50, 10));
    Annotation rr2 = rr;
    ASSERT_TRUE(ParametricShapeEdit::rescale(rr, {0, 0, 100, 50}, 200, 100));
    EXPECT_NEAR(BracketGeometry::roundRectParams(rr)->radius, 20, 1e-9);
    // Only the width doubles here and the radius stays at 10, where a mean of the two factors
    // would have enlarged it. With both sides doubled, as above, it goes from 10 to 20.
    ASSERT_TRUE(ParametricShapeEdit::rescale(rr2, {0, 0, 100, 50}, 200, 50));
    EXPECT_NEAR(BracketGeometry::roundRectParams(rr2)->radius, 10, 1e-9);

    Annotation brace = bezierOf("brace", BracketGeometry::braceGeometry(0, 0, 20, 100, 8, 0.5));
    ASSERT_TRUE(ParametricShapeEdit::rescale(brace, {0, 0, 20, 100}, 40, 200));
    EXPECT_NEAR(BracketGeometry::braceParams(brace)->radius, 16, 1e-9);

    Annotation elbow = polygonOf("elbowarrow", ElbowArrowGeometry::points(0, 0, 100, 80, 22.4, 24, 32));
    // A starting width of 0 would make the width factor 0 / 0; the substitutes keep it finite, and
    // the outline keeps its nine points.
    ASSERT_TRUE(ParametricShapeEdit::rescale(elbow, {0, 0, 0, 80}, 0, 80));  // widths 0: treated as 1 and 0.01
    EXPECT_EQ(elbow.points->size(), 9u);
}
