// Clipping by convex polygons and rectangles, and intersection of concave polygons.
#include "vector_geometry/PolygonClip.h"
#include "vector_geometry/PolygonIntersect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kestrilo;
namespace PC = kestrilo::PolygonClip;
namespace PI = kestrilo::PolygonIntersect;

namespace polygon_clip_test {

double area(const std::vector<GeoPoint>& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return std::fabs(s) / 2;
}

std::vector<GeoPoint> box(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

TEST(PolygonClip, SutherlandHodgman) {
    const auto clip = box(0, 0, 10, 10);
    auto reversed = clip;
    std::reverse(reversed.begin(), reversed.end());
    const auto subject = box(5, 5, 10, 10);
    const auto a = PC::sutherlandHodgman(subject, clip);
    EXPECT_DOUBLE_EQ(area(a), 25);
    auto b = PC::sutherlandHodgman(subject, reversed);  // either orientation: the same vertices
    const auto byCoordinates = [](GeoPoint p, GeoPoint q) { return p.x != q.x ? p.x < q.x : p.y < q.y; };
    auto sortedA = a;
    std::sort(sortedA.begin(), sortedA.end(), byCoordinates);
    std::sort(b.begin(), b.end(), byCoordinates);
    EXPECT_EQ(b, sortedA);
    EXPECT_TRUE(PC::sutherlandHodgman(box(20, 20, 5, 5), clip).empty());
    EXPECT_EQ(PC::sutherlandHodgman(box(2, 2, 3, 3), clip), box(2, 2, 3, 3));
    // A vertex on a clip edge stays.
    const std::vector<GeoPoint> touching{{0, 5}, {5, 2}, {5, 8}};
    const auto kept = PC::sutherlandHodgman(touching, clip);
    EXPECT_NE(std::find(kept.begin(), kept.end(), GeoPoint{0, 5}), kept.end());
    // Degenerate clip or subject: the subject unchanged.
    EXPECT_EQ(PC::sutherlandHodgman(subject, {{0, 0}, {1, 1}}), subject);
    EXPECT_EQ(PC::sutherlandHodgman({{3, 3}}, clip), (std::vector<GeoPoint>{{3, 3}}));
}

TEST(PolygonClip, BoundsAndRectangles) {
    EXPECT_TRUE(PC::boundsOf({}).isNull());
    EXPECT_EQ(PC::boundsOf({{3, 4}}), (GeoRect{3, 4, 0, 0}));
    EXPECT_EQ(PC::boundsOf({{std::nan(""), 1}, {2, 5}, {-1, 3}}).width, 3);  // NaN never wins
    EXPECT_TRUE(PC::rectContains({0, 0, 10, 10}, {0, 0, 10, 10}));
    EXPECT_TRUE(PC::rectContains({10, 10, -10, -10}, {1, 1, 2, 2}));  // negative sizes count from the other side
    EXPECT_FALSE(PC::rectContains({0, 0, 10, 10}, {5, 5, 6, 1}));
    EXPECT_TRUE(PC::isAxisAlignedRect(box(0, 0, 4, 3), {0, 0, 4, 3}));
    EXPECT_FALSE(PC::isAxisAlignedRect({{0, 0}, {4, 0}, {0, 3}}, {0, 0, 4, 3}));
    EXPECT_FALSE(PC::isAxisAlignedRect({{5, 0}, {10, 5}, {5, 10}, {0, 5}}, {0, 0, 10, 10}));
    EXPECT_FALSE(PC::isAxisAlignedRect(box(0, 0, 4, 0), {0, 0, 4, 0}));
}

TEST(PolygonClip, SegmentsAndStrokeRuns) {
    const GeoRect rect{0, 0, 10, 10};
    auto seg = PC::clipSegmentToRect({-5, 5}, {15, 5}, rect);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->first, (GeoPoint{0, 5}));
    EXPECT_EQ(seg->second, (GeoPoint{10, 5}));
    seg = PC::clipSegmentToRect({-5, 10}, {15, 10}, rect);  // along the edge y = maxY: whole
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->first.x, 0);
    EXPECT_FALSE(PC::clipSegmentToRect({-5, 11}, {15, 11}, rect));
    seg = PC::clipSegmentToRect({3, 3}, {3, 3}, rect);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->first, seg->second);
    // A closed outline passing through the rectangle twice: two runs.
    const std::vector<GeoPoint> zigzag{{-5, 2}, {15, 2}, {15, 8}, {-5, 8}};
    const auto runs = PC::clipStrokeRunsToRect(zigzag, true, rect);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<GeoPoint>{{0, 2}, {10, 2}}));
    // A closed outline repeating its first point gets no extra closing segment.
    const std::vector<GeoPoint> inside{{1, 1}, {9, 1}, {9, 9}, {1, 1}};
    const auto whole = PC::clipStrokeRunsToRect(inside, true, rect);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 4u);
    EXPECT_TRUE(PC::clipStrokeRunsToRect({{1, 1}}, false, rect).empty());
}

TEST(PolygonIntersect, OverlapsContainmentAndDisjoint) {
    auto out = PI::intersect(box(0, 0, 10, 10), box(5, 5, 10, 10));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(area(out[0]), 25, 1e-9);
    EXPECT_EQ(PI::intersect(box(2, 2, 2, 2), box(0, 0, 10, 10)), (std::vector<PI::Polygon>{box(2, 2, 2, 2)}));
    EXPECT_EQ(PI::intersect(box(0, 0, 10, 10), box(2, 2, 2, 2)), (std::vector<PI::Polygon>{box(2, 2, 2, 2)}));
    EXPECT_TRUE(PI::intersect(box(0, 0, 1, 1), box(5, 5, 1, 1)).empty());
    // A U crossed by a bar: two pieces.
    const std::vector<GeoPoint> u{{0, 0}, {3, 0}, {3, 7}, {7, 7}, {7, 0}, {10, 0}, {10, 10}, {0, 10}};
    out = PI::intersect(u, box(-1, 2, 12, 3));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(area(out[0]) + area(out[1]), 18, 1e-9);
}

TEST(PolygonIntersect, DegenerateMeetingsAreRetriedWithAShiftedClip) {
    // Sharing an edge: the first attempt is degenerate, the shifted clip's points keep the shift.
    const auto out = PI::intersect(box(0, 0, 10, 10), box(5, 0, 10, 10));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(area(out[0]), 50, 0.01);
    bool shifted = false;
    for (GeoPoint p : out[0]) shifted = shifted || std::fabs(p.x - (5 + 7.3e-5)) < 1e-12;
    EXPECT_TRUE(shifted);
    EXPECT_FALSE(PI::greinerHormann(box(0, 0, 10, 10), box(5, 0, 10, 10)));
    // Repeats within 1e-7 are ignored; fewer than three distinct points give nothing.
    EXPECT_EQ(PI::dedupePoints({{0, 0}, {0, 5e-8}, {1, 0}, {1, 1}, {0, 0}}), (PI::Polygon{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_TRUE(PI::intersect({{0, 0}, {1, 1}, {1, 1}}, box(0, 0, 2, 2)).empty());
}

}  // namespace polygon_clip_test
