// The analytic boolean of one rectangle and one ellipse.
#include "ShapeFixtures.h"
#include "vector_geometry/VectorBoolean.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace VB = kestrilo::VectorBoolean;

// Checks the boolean of one rectangle and one ellipse, from the finished outlines down to the
// pieces behind them. The first tests hand shapes to rectEllipseRegions or rectEllipseBoolean and
// judge the answer by area, loop count or command count, so they do not depend on where an outline
// starts. Later tests call lineEllipseHits, rectEllipseData, ellipsePieces and rectPieces directly
// and compare angles, side numbers and piece counts. The areas come from netArea, which flattens
// the returned curves and sums signed ring areas.
TEST(RectEllipse, CrossingShapesInBothModes) {
    const Annotation rect = rectShape(0, 0, 100, 100);
    const Annotation ellipse = ellipseShape(60, 30, 80, 40);  // its left half lies in the rectangle
    // The ellipse has radii 40 and 20 and its centre at x = 60 + 40 = 100, on the rectangle's
    // right side, so half its area, about 1256.6, lies on either side of that line.
    const double half = M_PI * 40 * 20 / 2;
    const auto unite = VB::rectEllipseRegions("union", {ellipse, rect});  // order does not matter
    ASSERT_TRUE(unite && unite->crossed);
    ASSERT_EQ(unite->regions[0].size(), 1u);
    const Annotation& u = unite->regions[0][0];
    EXPECT_NEAR(netArea({u}), 10000 + half, 0.5);
    size_t lines = 0, curves = 0;
    // The conditional picks the counter and the comparison supplies 1 or 0, so "M" goes to the
    // curve counter but adds nothing.
    for (const auto& c : *u.commands) (c.cmd == "L" ? lines : curves) += c.cmd != "M";
    EXPECT_GT(lines, 0u);
    EXPECT_GT(curves, 0u);
    const auto parts = VB::rectEllipseRegions("decompose", {rect, ellipse});
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->regions.size(), 3u);
    EXPECT_NEAR(netArea(parts->regions[0]), 10000 - half, 0.5);
    EXPECT_NEAR(netArea(parts->regions[1]), half, 0.5);
    EXPECT_NEAR(netArea(parts->regions[2]), half, 0.5);
    // An ellipse crossing a rectangle's middle splits "rectangle without ellipse" into two loops.
    const auto band = VB::rectEllipseRegions("decompose", {rectShape(0, 40, 100, 20), ellipseShape(30, 0, 40, 100)});
    ASSERT_TRUE(band);
    EXPECT_EQ(band->regions[0].size(), 2u);
    // Region 2 is the ellipse without the rectangle: the bar from y = 40 to 60 leaves one cap
    // above it and one below. Region 1 is the overlap.
    EXPECT_EQ(band->regions[2].size(), 2u);
}

TEST(RectEllipse, ShapesThatDoNotCross) {
    const Annotation small = rectShape(45, 45, 10, 10);
    const Annotation big = ellipseShape(0, 0, 100, 100);
    auto unite = VB::rectEllipseBoolean("union", {small, big});
    ASSERT_TRUE(unite);
    ASSERT_EQ(unite->size(), 1u);
    EXPECT_EQ((*unite)[0].commands->size(), 5u);  // the ellipse: "M" and four "C"
    unite = VB::rectEllipseBoolean("union", {rectShape(0, 0, 100, 100), ellipseShape(40, 40, 20, 10)});
    ASSERT_EQ(unite->size(), 1u);
    EXPECT_EQ((*unite)[0].commands->size(), 4u);  // the rectangle
    const auto apart = VB::rectEllipseBoolean("decompose", {ellipseShape(500, 0, 10, 10), small});
    ASSERT_EQ(apart->size(), 2u);
    EXPECT_EQ((*apart)[0].commands->size(), 4u);  // the rectangle first
    EXPECT_EQ((*apart)[0].rotation, small.rotation);
    // An unknown mode gives an empty list, while a wrong pair of shapes, as in the next two
    // checks, gives no value at all.
    EXPECT_TRUE(VB::rectEllipseBoolean("other", {small, big})->empty());
    EXPECT_FALSE(VB::rectEllipseBoolean("union", {small, small}));
    EXPECT_FALSE(VB::rectEllipseBoolean("union", {small}));
}

TEST(RectEllipse, HitsOfSidesWithTheEllipse) {
    VB::EllipseShapeData e;
    e.rx = 10;
    e.ry = 5;
    // A tangent side: one hit.
    auto hits = VB::lineEllipseHits(e, {-20, 5}, {20, 5});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].t, 0.5, 1e-9);
    EXPECT_NEAR(hits[0].angle, M_PI / 2, 1e-9);
    hits = VB::lineEllipseHits(e, {-20, 0}, {20, 0});
    ASSERT_EQ(hits.size(), 2u);
    // Hits follow the direction of the side: running left to right it meets x = -10 (angle pi)
    // before x = 10 (angle 0).
    EXPECT_NEAR(hits[0].angle, M_PI, 1e-9);
    EXPECT_NEAR(hits[1].angle, 0, 1e-9);
    EXPECT_TRUE(VB::lineEllipseHits(e, {-20, 6}, {20, 6}).empty());
    EXPECT_TRUE(VB::lineEllipseHits(e, {3, 3}, {3, 3}).empty());  // a zero-length side
    // A corner exactly on the ellipse is listed once, for the lower side.
    const auto d = VB::rectEllipseData(rectShape(10, -10, 10, 10), ellipseShape(-10, -5, 20, 10));
    // The touching corner is (10, 0). It ends side 2, which runs from (20, 0), and starts side 3,
    // so without the merging two hits would be listed.
    ASSERT_EQ(d.hits.size(), 1u);
    EXPECT_EQ(d.hits[0].side, 2);
}

TEST(RectEllipse, EllipsePiecesAreCutAtTheAxisEnds) {
    VB::EllipseShapeData e;
    e.rx = 10;
    e.ry = 5;
    EXPECT_EQ(VB::ellipsePieces(e, {}).size(), 4u);
    VB::RectEllipseHit h;
    h.angle = 1.0;
    const auto pieces = VB::ellipsePieces(e, {h});
    // Angle 1.0 falls inside the first quarter, 0 to about 1.571, and splits it in two: 4 + 1 = 5
    // pieces.
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_DOUBLE_EQ(pieces[0].a1, 1.0);
    EXPECT_DOUBLE_EQ(pieces.back().a1, 2 * M_PI);
    VB::RectShapeData r = VB::rectShapeData(rectShape(0, 0, 10, 10));
    VB::RectEllipseHit side1;
    side1.side = 1;
    side1.t = 0.5;
    EXPECT_EQ(VB::rectPieces(r, {side1}).size(), 5u);
}

TEST(RectEllipse, NonFiniteShapesGiveNothing) {
    Annotation bad = rectShape(0, 0, 10, 10);
    bad.w = std::nan("");
    EXPECT_FALSE(VB::rectEllipseBoolean("union", {bad, ellipseShape(0, 0, 5, 5)}));
    // Coordinates near the largest double: whatever comes back can be saved (every number finite).
    Annotation huge = ellipseShape(-1e308, 0, 1.7e308, 1e308);
    const auto result = VB::rectEllipseBoolean("union", {rectShape(0, 0, 10, 10), huge});
    // Returning no value is accepted too; the finiteness rule binds a result that does come back.
    if (result)
        for (const Annotation& a : *result)
            for (const auto& c : *a.commands) {
                EXPECT_TRUE(std::isfinite(*c.x) && std::isfinite(*c.y));
            }
}
