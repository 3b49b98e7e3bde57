// Chaining of boundary pieces into loops and their bezier output.
#include "vector_geometry/VectorBoolean.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
namespace VB = kestrilo::VectorBoolean;

TEST(BoundaryLoops, PointKeyRoundsToThousandths) {
    EXPECT_EQ(VB::pointKey({1.2344, 5}), "1.234,5.0");
    EXPECT_EQ(VB::pointKey({1.2345, -0.0001}), "1.235,-0.0");  // halves away from zero; negative zero
    // In thousandths these are 0.4 and 0.6, which round to 0 and 1, so the keys' x parts are 0.0
    // and 0.001 although the points are only 0.0002 apart.
    EXPECT_NE(VB::pointKey({0.0004, 0}), VB::pointKey({0.0006, 0}));
}

TEST(BoundaryLoops, KeysDecideAndTheToleranceOnlyFilters) {
    // 0.0004 and 0.0006 lie within the tolerance but have different keys: two open chains.
    const auto loops = VB::buildLoops({VB::GSeg::line({0, 0}, {5, 0.0004}, 'a'), VB::GSeg::line({5, 0.0006}, {9, 9}, 'a')}, 0.25);
    EXPECT_EQ(loops.size(), 2u);
    // Same key: one chain.
    EXPECT_EQ(VB::buildLoops({VB::GSeg::line({0, 0}, {5, 0.0004}, 'a'), VB::GSeg::line({5, 0.0001}, {9, 9}, 'a')}, 0.25).size(), 1u);
}

TEST(BoundaryLoops, FourLinesGiveFourCornersWithTheLastNodeDropped) {
    // The pieces are listed out of order on purpose: a correct loop takes the first, fourth, third
    // and second, so it can only come from matching ends.
    std::vector<VB::GSeg> square{VB::GSeg::line({10, 0}, {10, 10}, 'a'), VB::GSeg::line({0, 0}, {10, 0}, 'a'),
                                 VB::GSeg::line({0, 10}, {0, 0}, 'b'), VB::GSeg::line({10, 10}, {0, 10}, 'b')};
    const auto loops = VB::buildLoops(square, 0.25);
    ASSERT_EQ(loops.size(), 1u);
    // Asserted rather than expected, because the lines below index into the loop.
    ASSERT_EQ(loops[0].size(), 4u);
    EXPECT_EQ(loops[0][1].p0, (GeoPoint{10, 10}));  // chained from the first piece's end
    const Annotation a = VB::bezierFromLoop(loops[0], "#ff0000", 2);
    ASSERT_EQ(a.commands->size(), 5u);
    EXPECT_EQ((*a.commands)[0].cmd, "M");
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ((*a.commands)[i].cmd, "L");
    // One M and four L reach five points, but the last L lands on the start again. Keeping its
    // node would put two nodes on one corner.
    ASSERT_EQ(a.nodes->size(), 4u);
    for (const auto& n : *a.nodes) EXPECT_EQ(n.mode, "corner");
    EXPECT_EQ(a.closed, true);
    EXPECT_EQ(a.fillColor, "transparent");
    EXPECT_FALSE(a.id.has_value());
}

TEST(BoundaryLoops, FourQuarterArcsGiveFourSmoothNodes) {
    VB::EllipseShapeData e;
    e.cx = 0;
    e.cy = 0;
    e.rx = 20;
    e.ry = 10;
    std::vector<VB::Piece> arcs;
    for (int q = 0; q < 4; ++q) {
        VB::Piece p;
        p.kind = VB::Piece::Kind::arc;
        p.ellipse = e;
        // Neighbouring arcs compute their shared angle with the same expression, so those ends
        // match exactly. Only the closing joint, 2 pi against 0, can differ by rounding.
        p.a0 = q * M_PI / 2;
        p.a1 = (q + 1) * M_PI / 2;
        p.p0 = VB::ellipsePoint(e, p.a0);
        p.p1 = VB::ellipsePoint(e, p.a1);
        arcs.push_back(p);
    }
    const auto loops = VB::buildPieceLoops(arcs, 0.08);
    ASSERT_EQ(loops.size(), 1u);
    const Annotation a = VB::bezierFromPieceLoop(loops[0], "#000000", 1);
    ASSERT_EQ(a.commands->size(), 5u);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ((*a.commands)[i].cmd, "C");
    ASSERT_EQ(a.nodes->size(), 4u);
    // Adjacent quarters share a tangent where they meet, and this must hold at the closing joint
    // too.
    for (const auto& n : *a.nodes) EXPECT_EQ(n.mode, "smooth");
}

TEST(BoundaryLoops, AtAFourWayMeetingTheStraightestContinuationWins) {
    // Two squares touching at (10, 10): coming in along +x, going on along +x turns least.
    std::vector<VB::GSeg> pieces{
        VB::GSeg::line({0, 10}, {10, 10}, 'a'),   // in, heading +x
        VB::GSeg::line({10, 10}, {10, 0}, 'a'),   // turns
        VB::GSeg::line({10, 10}, {20, 10.5}, 'a') // nearly straight
    };
    const auto loops = VB::buildLoops(pieces, 0.25);
    ASSERT_GE(loops.size(), 1u);
    ASSERT_EQ(loops[0].size(), 2u);
    // The turning piece comes first in the list, so taking the first match would end at (10, 0).
    // Going on to (20, 10.5) turns by about 3 degrees instead of 90.
    EXPECT_EQ(loops[0][1].p1, (GeoPoint{20, 10.5}));
}

TEST(BoundaryLoops, OpenChainsStillBecomeClosedAnnotationsAndPiecesAreUsedOnce) {
    std::vector<VB::GSeg> pieces{VB::GSeg::line({0, 0}, {5, 0}, 'a'), VB::GSeg::line({5, 0}, {5, 5}, 'a'),
                                 VB::GSeg::line({5, 0}, {9, 0}, 'a')};
    const auto loops = VB::buildLoops(pieces, 0.25);
    size_t total = 0;
    // A dropped piece would lower this sum and a reused one would raise it.
    for (const auto& l : loops) total += l.size();
    EXPECT_EQ(total, pieces.size());
    const Annotation a = VB::bezierFromLoop(loops[0], "#000000", 1);
    EXPECT_EQ(a.closed, true);
    // The straight run from (0, 0) by (5, 0) to (9, 0) has two pieces and three nodes, while the
    // closed square above has four of each.
    EXPECT_EQ(a.nodes->size(), loops[0].size() + 1);  // open: no node removed
}
