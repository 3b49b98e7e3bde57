// Compound paths as fill regions with holes, bridged into single rings.
#include "vector_geometry/PathFillRegions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
namespace PF = kestrilo::PathFillRegions;

namespace path_fill_regions_test {

PF::Ring ring(const std::vector<GeoPoint>& pts) {
    PF::Ring r;
    r.start = pts[0];
    for (size_t i = 1; i < pts.size(); ++i) r.commands.push_back(PF::Cmd::line(pts[i]));
    r.commands.push_back(PF::Cmd::line(pts[0]));
    r.flattened = pts;
    return r;
}

PF::Ring square(double x, double y, double s, bool clockwise = false) {
    if (clockwise) return ring({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}});
    return ring({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
}

double area(const std::vector<GeoPoint>& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return s / 2;
}

TEST(PathFillRegions, NestedSquaresUnderBothRules) {
    const std::vector<PF::Ring> same{square(0, 0, 10), square(3, 3, 4)};
    auto regions = PF::buildRegions(same, false);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(regions[0].holes.empty() && regions[1].holes.empty());
    regions = PF::buildRegions(same, true);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].holes.size(), 1u);
    // Opposite orientations under non-zero: a hole.
    regions = PF::buildRegions({square(0, 0, 10), square(3, 3, 4, true)}, false);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].holes.size(), 1u);
    // A inside-out chain A > B > C with alternating orientation: A with hole B, and C.
    regions = PF::buildRegions({square(0, 0, 30), square(5, 5, 20, true), square(10, 10, 10)}, false);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].holes.size(), 1u);
    EXPECT_EQ(regions[1].outer.start, (GeoPoint{10, 10}));
}

TEST(PathFillRegions, HolesGoToTheSmallestContainingOuterRing) {
    // Even-odd, four nested squares: the first and third are filled; the fourth lies inside both and
    // is a hole of the third, the smaller.
    const auto regions = PF::buildRegions({square(0, 0, 100), square(10, 10, 80), square(20, 20, 60), square(30, 30, 40)}, true);
    ASSERT_EQ(regions.size(), 2u);
    ASSERT_EQ(regions[0].holes.size(), 1u);
    EXPECT_EQ(regions[0].holes[0].start, (GeoPoint{10, 10}));
    ASSERT_EQ(regions[1].holes.size(), 1u);
    EXPECT_EQ(regions[1].holes[0].start, (GeoPoint{30, 30}));
    // A zero-area ring is neither filled nor a hole.
    EXPECT_FALSE(PF::interiorPoint({{0, 0}, {5, 5}, {10, 10}}));
    EXPECT_TRUE(PF::buildRegions({ring({{0, 0}, {5, 5}, {10, 10}})}, false).empty());
}

TEST(PathFillRegions, RegionGeometry) {
    // Without holes: the outer ring exactly, even negatively oriented.
    const PF::Ring cw = square(0, 0, 10, true);
    const PF::Region plain{cw, {}};
    EXPECT_EQ(PF::regionGeometry(plain).commands, cw.commands);
    // With a hole: one ring starting at the outer start with both rings and two bridge lines.
    const PF::Region framed{square(0, 0, 10), {square(3, 3, 4)}};
    const PF::Ring bridged = PF::regionGeometry(framed);
    EXPECT_EQ(bridged.start, (GeoPoint{0, 0}));
    EXPECT_EQ(bridged.commands.size(), 4u + 4u + 2u);
    EXPECT_NEAR(area(bridged.flattened), 100 - 16, 1e-9);
    // A hole whose ring does not return to its start gets one command more.
    PF::Ring openHole = square(3, 3, 4);
    openHole.commands.pop_back();
    EXPECT_EQ(PF::regionGeometry({square(0, 0, 10), {openHole}}).commands.size(), 4u + 4u + 2u);
}

TEST(PathFillRegions, Pieces) {
    EXPECT_EQ(PF::ringVertices({0, 0}, {PF::Cmd::line({1, 0}), PF::Cmd::line({1, 1}), PF::Cmd::line({0, 0})}).size(), 3u);
    const auto flat = PF::flatten({0, 0}, {PF::Cmd::curve({0, 10}, {10, 10}, {10, 0})});
    ASSERT_EQ(flat.size(), 13u);
    EXPECT_EQ(flat.back(), (GeoPoint{10, 0}));
    const PF::Ring reversed = PF::oriented(square(0, 0, 10), false);
    EXPECT_LT(area(reversed.flattened), 0);
    EXPECT_EQ(reversed.start, (GeoPoint{0, 0}));
    EXPECT_EQ(PF::leftmostVertex({{3, 1}, {1, 5}, {1, 2}, {4, 0}}), 2u);
    EXPECT_TRUE(PF::segmentClear({0, 0}, {10, 0}, {{5, 0}, {5, 5}, {6, 5}}));  // touching only
    EXPECT_FALSE(PF::segmentClear({0, 2}, {10, 2}, {{5, 0}, {5, 5}, {6, 5}}));
    const auto scan = PF::scanlineInteriorPoint({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->y, 5);
}

}  // namespace path_fill_regions_test
