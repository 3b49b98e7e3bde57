// The exact boolean of a shape pair: crossings, cutting, side tests, snapping and loops.
#include "ShapeFixtures.h"
#include "vector_geometry/VectorBoolean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace VB = kestrilo::VectorBoolean;

namespace {

Annotation square(double x, double y, double side, std::string id = "") {
    return bezierPolygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, std::move(id));
}

size_t countLetters(const Annotation& a, const char* letter) {
    size_t n = 0;
    for (const auto& c : *a.commands) n += c.cmd == letter;
    return n;
}

}  // namespace

TEST(ExactPair, SquareCrossingEllipseUnionAndDecompose) {
    const Annotation A = square(0, 0, 100);
    const Annotation B = ellipseShape(50, 20, 100, 60);
    const auto unite = VB::exactBezierPairRegions("union", {A, B});
    ASSERT_TRUE(unite && unite->crossed);
    ASSERT_EQ(unite->regions.size(), 1u);
    ASSERT_EQ(unite->regions[0].size(), 1u);
    const Annotation& u = unite->regions[0][0];
    EXPECT_EQ(u.type, "bezier");
    EXPECT_EQ(u.closed, true);
    EXPECT_EQ(u.fillColor, "transparent");
    EXPECT_EQ(u.color, "#445566");  // the first shape with a visible colour
    EXPECT_FALSE(u.id.has_value());
    EXPECT_LE(closingGap(u), 0.25);
    // Square 10000, ellipse pi*50*30, half of the ellipse lies inside the square.
    const double ellipse = M_PI * 50 * 30;
    EXPECT_NEAR(netArea(unite->regions[0]), 10000 + ellipse / 2, 2.0);

    const auto parts = VB::exactBezierPairRegions("decompose", {A, B});
    ASSERT_TRUE(parts && parts->crossed);
    ASSERT_EQ(parts->regions.size(), 3u);
    EXPECT_NEAR(netArea(parts->regions[0]), 10000 - ellipse / 2, 2.0);
    EXPECT_NEAR(netArea(parts->regions[1]), ellipse / 2, 2.0);
    EXPECT_NEAR(netArea(parts->regions[2]), ellipse / 2, 2.0);
    // Any other mode is a decomposition.
    EXPECT_EQ(VB::exactBezierPairBoolean("split", {A, B})->size(), VB::exactBezierPairBoolean("decompose", {A, B})->size());
}

TEST(ExactPair, ShapesThatDoNotCrossPassThrough) {
    const Annotation inner = square(40, 40, 10, "a1");
    const Annotation ellipse = ellipseShape(0, 0, 100, 100, 0, "a2");
    // Union: only the enclosing shape, as a bezier of four cubics.
    const auto unite = VB::exactBezierPairBoolean("union", {inner, ellipse});
    ASSERT_TRUE(unite);
    ASSERT_EQ(unite->size(), 1u);
    EXPECT_EQ(countLetters((*unite)[0], "C"), 4u);
    EXPECT_EQ(countLetters((*unite)[0], "M"), 1u);
    ASSERT_TRUE((*unite)[0].id.has_value());
    EXPECT_EQ((*unite)[0].id->size(), 36u);  // a provisional UUID
    // Decompose: both.
    const auto parts = VB::exactBezierPairBoolean("decompose", {inner, ellipse});
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].commands, inner.commands);  // the bezier keeps its geometry
    // Apart: both, in order, for union as well.
    const auto apart = VB::exactBezierPairBoolean("union", {square(500, 500, 10), ellipse});
    ASSERT_EQ(apart->size(), 2u);
    EXPECT_EQ((*apart)[0].commands, square(500, 500, 10).commands);
}

TEST(ExactPair, Applicability) {
    const Annotation bez = square(0, 0, 10);
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {rectShape(0, 0, 5, 5), ellipseShape(2, 2, 5, 5)}));
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {rectShape(0, 0, 5, 5), rectShape(2, 2, 5, 5)}));
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {bez, polygonShape({{0, 0}, {4, 0}, {0, 4}})}));
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {bez}));
    EXPECT_TRUE(VB::exactBezierPairBoolean("union", {ellipseShape(0, 0, 10, 10), ellipseShape(5, 0, 10, 10)}));
    // A bezier without segments.
    Annotation empty;
    empty.type = "bezier";
    empty.closed = true;
    empty.commands = std::vector<BezierCmd2>{cmd("M", 1, 1), cmd("Z", 0, 0)};
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {empty, bez}));
}

TEST(ExactPair, NonFiniteAndHugeCoordinatesGiveNoResultOrABoundedOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Annotation broken = square(0, 0, 10);
    (*broken.commands)[2].x = nan;
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {broken, square(5, 5, 10)}));
    Annotation infinite = square(0, 0, 10);
    (*infinite.commands)[1].y = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(VB::exactBezierPairBoolean("union", {infinite, square(5, 5, 10)}));
    // Two huge cubics: flattening is relative to their size, so this ends quickly with a result.
    Annotation a;
    a.type = "bezier";
    a.closed = true;
    a.commands = std::vector<BezierCmd2>{cmd("M", 0, 0), curve(4e11, -4e11, 8e11, 4e11, 1e12, 0), cmd("L", 0, 0)};
    Annotation b = a;
    (*b.commands)[0].y = 1e11;
    (*b.commands)[2].y = 1e11;
    (*b.commands)[1].y1 = 5e11;
    const auto result = VB::exactBezierPairBoolean("decompose", {a, b});
    ASSERT_TRUE(result);
    for (const Annotation& r : *result) EXPECT_TRUE(r.commands && r.commands->size() >= 2);
}

TEST(ExactPair, CrossingsOfSegments) {
    // Two lines: one crossing, parameters and point.
    auto hits = VB::intersectSegments(VB::GSeg::line({0, 0}, {10, 0}, 'a'), VB::GSeg::line({5, -5}, {5, 5}, 'b'));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_DOUBLE_EQ(hits[0].ta, 0.5);
    EXPECT_DOUBLE_EQ(hits[0].tb, 0.5);
    EXPECT_DOUBLE_EQ(hits[0].point.x, 5);
    // Collinear and parallel lines never cross.
    EXPECT_TRUE(VB::intersectSegments(VB::GSeg::line({0, 0}, {10, 0}, 'a'), VB::GSeg::line({5, 0}, {15, 0}, 'b')).empty());
    // Boxes apart by more than the margin.
    EXPECT_TRUE(VB::intersectSegments(VB::GSeg::line({0, 0}, {1, 1}, 'a'), VB::GSeg::line({3, 0}, {4, 1}, 'b')).empty());
    // A cubic arch crossed by a line twice; the crossings lie on both.
    const VB::GSeg arch = VB::GSeg::cubic({0, 0}, {0, 40}, {40, 40}, {40, 0}, 'a');
    hits = VB::intersectSegments(arch, VB::GSeg::line({-5, 20}, {45, 20}, 'b'));
    ASSERT_EQ(hits.size(), 2u);
    for (const auto& h : hits) EXPECT_NEAR(h.point.y, 20, 1e-6);
    // A line through the point where two chords of the flattened cubic meet finds one crossing, not two.
    const VB::GSeg sharp = VB::GSeg::cubic({0, 0}, {10, 30}, {10, 30}, {20, 0}, 'a');
    hits = VB::intersectSegments(sharp, VB::GSeg::line({10, -5}, {10, 40}, 'b'));
    EXPECT_EQ(hits.size(), 1u);
}

TEST(ExactPair, SplitIgnoresCutsAtTheEndsAndKeepsTheOwner) {
    const VB::GSeg line = VB::GSeg::line({0, 0}, {10, 0}, 'b');
    EXPECT_EQ(VB::splitSegment(line, {5e-7, 0.9999995}).size(), 1u);
    const auto pieces = VB::splitSegment(line, {0.25, 0.75, 0.7500001});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_DOUBLE_EQ(pieces[1].p0.x, 2.5);
    EXPECT_DOUBLE_EQ(pieces[1].p1.x, 7.5);
    EXPECT_EQ(pieces[2].owner, 'b');
    // A cubic cut in three pieces joins up and ends where it ended.
    const VB::GSeg c = VB::GSeg::cubic({0, 0}, {0, 30}, {30, 30}, {30, 0}, 'a');
    const auto parts = VB::splitSegment(c, {0.3, 0.6});
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NEAR(parts[0].p1.x, parts[1].p0.x, 1e-12);
    EXPECT_NEAR(parts[1].p1.y, parts[2].p0.y, 1e-12);
    const auto whole = VB::splitCubic(c, 0.6)->first;
    EXPECT_NEAR(parts[1].p1.x, whole.p1.x, 1e-9);
    EXPECT_FALSE(VB::splitCubic(line, 0.5));
}

TEST(ExactPair, FlatnessAndFlattening) {
    EXPECT_EQ(VB::flatness(VB::GSeg::line({0, 0}, {1, 1}, 'a')), 0);
    EXPECT_DOUBLE_EQ(VB::flatness(VB::GSeg::cubic({0, 0}, {2, 3}, {8, -1}, {10, 0}, 'a')), 3);
    EXPECT_DOUBLE_EQ(VB::flatness(VB::GSeg::cubic({0, 0}, {3, 4}, {0, 1}, {0, 0}, 'a')), 5);  // degenerate chord
    std::vector<VB::FlatPiece> pieces;
    VB::flattenSegment(VB::GSeg::cubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 'a'), 0, pieces, 0, 1);
    ASSERT_GT(pieces.size(), 16u);
    EXPECT_DOUBLE_EQ(pieces.front().t0, 0);
    EXPECT_DOUBLE_EQ(pieces.back().t1, 1);
    for (size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].t0, pieces[i - 1].t1);
    // However large the cubic, the pieces stay bounded.
    pieces.clear();
    VB::flattenSegment(VB::GSeg::cubic({0, 0}, {0, 1e15}, {1e15, 1e15}, {1e15, 0}, 'a'), 0, pieces, 0, 1);
    EXPECT_LE(pieces.size(), 4096u);
}

TEST(ExactPair, SnappingMergesNearbyEndpointsToTheirMean) {
    std::vector<VB::GSeg> pieces{VB::GSeg::line({0, 0}, {10, 0}, 'a'), VB::GSeg::line({10.2, 0}, {10, 10}, 'a'),
                                 VB::GSeg::line({10, 10.1}, {0, 0.1}, 'b')};
    const auto snapped = VB::snapEndpoints(pieces, 0.25);
    EXPECT_DOUBLE_EQ(snapped[0].p1.x, 10.1);
    EXPECT_DOUBLE_EQ(snapped[1].p0.x, 10.1);
    EXPECT_DOUBLE_EQ(snapped[1].p1.y, 10.05);
    EXPECT_DOUBLE_EQ(snapped[2].p0.y, 10.05);
    EXPECT_DOUBLE_EQ(snapped[0].p0.y, 0.05);
    // 0.3 apart: untouched.
    const auto apart = VB::snapEndpoints({VB::GSeg::line({0, 0}, {1, 0}, 'a'), VB::GSeg::line({1.3, 0}, {2, 0}, 'a')}, 0.25);
    EXPECT_DOUBLE_EQ(apart[0].p1.x, 1);
    EXPECT_DOUBLE_EQ(apart[1].p0.x, 1.3);
}

TEST(ExactPair, SharedEdgeIsSettledBySideTests) {
    // Two squares side by side sharing the edge x = 10 exactly: union is one outline of area 200.
    const auto unite = VB::exactBezierPairRegions("union", {square(0, 0, 10), square(10, 0, 10)});
    ASSERT_TRUE(unite);
    if (unite->crossed) {
        EXPECT_NEAR(netArea(unite->regions[0]), 200, 1e-6);
        for (const Annotation& a : unite->regions[0]) EXPECT_LE(closingGap(a), 0.25);
    }
    // Overlapping squares with an exactly shared bottom edge.
    const auto parts = VB::exactBezierPairRegions("decompose", {square(0, 0, 10), bezierPolygon({{5, 0}, {15, 0}, {15, 10}, {5, 10}})});
    ASSERT_TRUE(parts && parts->crossed);
    EXPECT_NEAR(netArea(parts->regions[0]), 50, 1e-6);
    EXPECT_NEAR(netArea(parts->regions[1]), 50, 1e-6);
    EXPECT_NEAR(netArea(parts->regions[2]), 50, 1e-6);
}
