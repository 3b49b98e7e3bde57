// Compound paths as fill regions with holes, bridged into single rings.
#include "vector_geometry/PathFillRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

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

// The regions as found by walking every ring for every point: what the indexed search must equal.
std::vector<PF::Region> walkedRegions(const std::vector<PF::Ring>& rings, bool evenOdd) {
    const auto winding = [](const std::vector<GeoPoint>& poly, GeoPoint s) {
        int64_t w = 0;
        for (size_t i = 0; i < poly.size(); ++i) {
            const GeoPoint a = poly[i], b = poly[(i + 1) % poly.size()];
            const double side = (b.x - a.x) * (s.y - a.y) - (s.x - a.x) * (b.y - a.y);
            if (a.y <= s.y && s.y < b.y && side > 0) ++w;
            else if (b.y <= s.y && s.y < a.y && side < 0) --w;
        }
        return w;
    };
    std::vector<std::optional<GeoPoint>> interior;
    for (const PF::Ring& r : rings) interior.push_back(PF::interiorPoint(r.flattened));
    std::vector<char> filled(rings.size(), 0);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (!interior[i]) continue;
        int64_t sum = 0;
        for (const PF::Ring& r : rings) {
            if (evenOdd) sum += !r.flattened.empty() && PF::crossingContains(r.flattened, *interior[i]);
            else if (r.flattened.size() >= 3) sum += winding(r.flattened, *interior[i]);
        }
        filled[i] = evenOdd ? sum % 2 == 1 : sum != 0;
    }
    std::vector<PF::Region> regions;
    std::vector<double> areas;
    for (size_t i = 0; i < rings.size(); ++i) {
        if (!filled[i] || rings[i].flattened.empty()) continue;
        regions.push_back({rings[i], {}});
        areas.push_back(std::fabs(area(rings[i].flattened)));
    }
    for (size_t i = 0; i < rings.size() && !regions.empty(); ++i) {
        if (filled[i] || rings[i].flattened.empty() || !interior[i]) continue;
        std::optional<size_t> best;
        for (size_t r = 0; r < regions.size(); ++r)
            if (PF::crossingContains(regions[r].outer.flattened, *interior[i]) && (!best || areas[r] < areas[*best])) best = r;
        if (best) regions[*best].holes.push_back(rings[i]);
    }
    return regions;
}

PF::Ring polygonRing(GeoPoint centre, double radius, size_t points, bool clockwise, std::mt19937& random) {
    std::uniform_real_distribution<double> wobble(0.7, 1.0);
    std::vector<GeoPoint> pts;
    for (size_t k = 0; k < points; ++k) {
        const double t = 6.283185307179586 * static_cast<double>(clockwise ? points - k : k) / static_cast<double>(points);
        const double r = radius * wobble(random);
        pts.push_back({centre.x + r * std::cos(t), centre.y + r * std::sin(t)});
    }
    return ring(pts);
}

TEST(PathFillRegions, IndexedSearchFindsWhatWalkingEveryRingFinds) {
    // Random rings, small and large (the large ones searched by band), apart, overlapping and
    // nested, in both turning senses, under both rules: the same regions with the same holes.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> at(0, 100), size(0.5, 30);
        std::uniform_int_distribution<int> kind(0, 5);
        std::vector<PF::Ring> rings;
        const int count = 2 + static_cast<int>(random() % 60);
        for (int k = 0; k < count; ++k) {
            const GeoPoint c{at(random), at(random)};
            const bool cw = random() % 2;
            switch (kind(random)) {
            case 0: rings.push_back(square(c.x, c.y, size(random), cw)); break;
            case 1: rings.push_back(polygonRing(c, size(random), 3 + random() % 8, cw, random)); break;
            case 2: rings.push_back(polygonRing(c, size(random), 64 + random() % 400, cw, random)); break;
            case 3: {  // nested a few deep around one centre
                const double r = size(random);
                for (int d = 0; d < 4; ++d) rings.push_back(polygonRing(c, r * (1 - 0.2 * d), 80, (d % 2) != cw, random));
                break;
            }
            case 4: rings.push_back(ring({c, c + GeoPoint{5, 5}, c + GeoPoint{10, 10}})); break;  // no area
            default: if (!rings.empty()) rings.push_back(rings[random() % rings.size()]);  // the same ring again
            }
        }
        for (bool evenOdd : {false, true}) {
            const std::vector<PF::Region> expected = walkedRegions(rings, evenOdd);
            const std::vector<PF::Region> found = PF::buildRegions(rings, evenOdd);
            ASSERT_EQ(found.size(), expected.size()) << (evenOdd ? "even-odd" : "non-zero");
            for (size_t r = 0; r < found.size(); ++r) {
                EXPECT_EQ(found[r].outer.flattened, expected[r].outer.flattened);
                ASSERT_EQ(found[r].holes.size(), expected[r].holes.size());
                for (size_t h = 0; h < found[r].holes.size(); ++h)
                    EXPECT_EQ(found[r].holes[h].flattened, expected[r].holes[h].flattened);
            }
        }
    }
}

TEST(PathFillRegions, CostIsBoundedAndShared) {
    // 10,000 letters with a counter each (a page of outlined text) split into 10,000 regions of one
    // hole, well inside the budget.
    std::vector<PF::Ring> letters;
    for (int k = 0; k < 10'000; ++k) {
        const double x = (k % 100) * 12.0, y = (k / 100) * 12.0;
        letters.push_back(square(x, y, 10));
        letters.push_back(square(x + 3, y + 3, 4, true));
    }
    uint64_t budget = PF::kMaxEdgeTests;
    const auto regions = PF::buildRegions(letters, false, budget);
    ASSERT_EQ(regions.size(), 10'000u);
    EXPECT_TRUE(std::all_of(regions.begin(), regions.end(), [](const PF::Region& r) { return r.holes.size() == 1; }));
    EXPECT_GT(budget, PF::kMaxEdgeTests / 2);
    // 3,000 copies of one square: every point lies in every ring, ~9 million ring tests. Past the
    // budget the path is not split, the budget is spent, and the next path finds none left.
    const std::vector<PF::Ring> copies(3'000, square(0, 0, 10));
    budget = 1'000'000;
    EXPECT_TRUE(PF::buildRegions(copies, false, budget).empty());
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(PF::buildRegions({square(0, 0, 10), square(3, 3, 4, true)}, false, budget).empty());
    budget = 1'000'000;
    EXPECT_EQ(PF::buildRegions({square(0, 0, 10), square(3, 3, 4, true)}, false, budget).size(), 1u);
}

}  // namespace path_fill_regions_test
