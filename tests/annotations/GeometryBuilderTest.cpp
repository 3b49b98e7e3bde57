// Vertex lists for the GPU: stencil-then-cover paths with round joins and caps, the ear clipper and
// its fallbacks, gradient baking, plain shape triangles and glow bands.
#include "annotations/AnnotGeometryBuilder.h"
#include "annotations/EarClipper.h"
#include "annotations/AnnotTessellate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace kestrilo;
using namespace kestrilo::AnnotGeometryBuilder;

namespace {

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};
const Color kNone{0, 0, 0, 0};

std::vector<Point> square(float side) { return {{0, 0}, {side, 0}, {side, side}, {0, side}}; }

float signedArea(Point a, Point b, Point c) { return ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2; }

double triangleArea(const std::vector<Point>& pts, const std::vector<std::array<int64_t, 3>>& tris) {
    double total = 0;
    for (const auto& t : tris) total += std::fabs(signedArea(pts[size_t(t[0])], pts[size_t(t[1])], pts[size_t(t[2])]));
    return total;
}

uint8_t alphaOf(const GeomVertexGPU& v) { return uint8_t(v.packedColor >> 24); }

}  // namespace

TEST(PolygonPath, ClosedSquareCounts) {
    const AnnotPath p = polygonPath(square(10), true, kRed, kBlue, 2);
    EXPECT_TRUE(p.hasFill);
    EXPECT_TRUE(p.hasStroke);
    EXPECT_EQ(p.fillStencil.size(), 12u);
    ASSERT_EQ(p.fillCover.size(), 6u);
    EXPECT_EQ(p.fillCover[0].position, (Float2{0, 0}));
    EXPECT_EQ(p.fillCover[2].position, (Float2{10, 10}));
    EXPECT_EQ(p.fillCover[5].position, (Float2{0, 10}));
    EXPECT_EQ(p.strokeStencil.size(), 24u + 36u);  // 4 quads, 4 joins of 90° in 3 wedges
    ASSERT_EQ(p.strokeCover.size(), 6u);
    EXPECT_EQ(p.strokeCover[0].position, (Float2{-2, -2}));
    EXPECT_EQ(p.strokeCover[2].position, (Float2{12, 12}));
    EXPECT_EQ(p.fillStencil[0].packedColor, packColor(kRed));
    EXPECT_EQ(p.strokeStencil[0].packedColor, packColor(kBlue));
}

TEST(PolygonPath, OpenAndDegenerateCases) {
    // Open square: 3 quads, 2 interior joins of 3 wedges, 2 caps of 5.
    EXPECT_EQ(polygonPath(square(10), false, kNone, kBlue, 2).strokeStencil.size(), 18u + 18u + 30u);
    // Two points: no fill; a stroke is one quad and two caps.
    const AnnotPath two = polygonPath({{0, 0}, {10, 0}}, false, kRed, kNone, 2);
    EXPECT_FALSE(two.hasFill);
    EXPECT_FALSE(two.hasStroke);
    EXPECT_TRUE(two.fillStencil.empty() && two.strokeStencil.empty() && two.fillCover.empty());
    EXPECT_EQ(polygonPath({{0, 0}, {10, 0}}, false, kNone, kBlue, 2).strokeStencil.size(), 6u + 30u);
    // Thin strokes: quads but no joins or caps.
    EXPECT_EQ(polygonPath(square(10), false, kNone, kBlue, 0.02f).strokeStencil.size(), 18u);
    // Collinear points: no join wedges.
    EXPECT_EQ(polygonPath({{0, 0}, {5, 0}, {10, 0}}, false, kNone, kBlue, 2).strokeStencil.size(), 12u + 30u);
    // A repeated first point: no quad, no join and no start cap; the end cap stays.
    EXPECT_EQ(polygonPath({{0, 0}, {0, 0}, {10, 0}}, false, kNone, kBlue, 2).strokeStencil.size(), 6u + 15u);
    EXPECT_FALSE(polygonPath({{1, 1}}, true, kRed, kBlue, 2).hasFill);
}

TEST(Earcut, SquaresInEitherDirection) {
    for (bool clockwise : {false, true}) {
        std::vector<Point> pts = square(10);
        if (clockwise) std::reverse(pts.begin(), pts.end());
        const auto tris = earcut(pts);
        ASSERT_EQ(tris.size(), 2u);
        std::set<int64_t> used;
        for (const auto& t : tris) used.insert(t.begin(), t.end());
        EXPECT_EQ(used, (std::set<int64_t>{0, 1, 2, 3}));
        EXPECT_DOUBLE_EQ(triangleArea(pts, tris), 100);
    }
}

TEST(Earcut, RepeatsDuplicatesAndDegenerates) {
    std::vector<Point> closedRing = square(10);
    closedRing.push_back({0, 0});
    const auto closedTris = earcut(closedRing);
    EXPECT_EQ(closedTris.size(), 2u) << "the repeated last point closes the square";
    EXPECT_DOUBLE_EQ(triangleArea(closedRing, closedTris), 100);
    for (const auto& t : closedTris)
        for (int64_t i : t) EXPECT_LT(i, 4);
    const std::vector<Point> dup = {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto dupTris = earcut(dup);
    EXPECT_EQ(dupTris.size(), 2u) << "the duplicate corner counts once";
    EXPECT_DOUBLE_EQ(triangleArea(dup, dupTris), 100);
    for (const auto& t : dupTris)
        for (int64_t i : t) EXPECT_NE(i, 2);
    EXPECT_TRUE(earcut({{0, 0}, {5, 0}, {10, 0}}).empty());
    EXPECT_TRUE(earcut({{0, 0}, {5, 0}}).empty());
    EXPECT_TRUE(earcut({{0, 0}, {5, 5}, {0, 0}, {5, 5}}).empty());
}

TEST(Earcut, ConcaveHexagonLeavesNotch) {
    const std::vector<Point> ell = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    const auto tris = earcut(ell);
    EXPECT_EQ(tris.size(), 4u);
    EXPECT_DOUBLE_EQ(triangleArea(ell, tris), 300);  // the notch (100) stays uncovered
}

TEST(Earcut, SelfIntersectingRingStaysInBounds) {
    const std::vector<Point> eight = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    const auto eightTris = earcut(eight);
    EXPECT_FALSE(eightTris.empty()) << "a figure eight still covers something";
    for (const auto& t : eightTris)
        for (int64_t i : t) {
            EXPECT_GE(i, 0);
            EXPECT_LT(i, 4);
        }
}

TEST(Earcut, ExhaustedBudgetFallsBackToFan) {
    // An L-shaped ring whose budget runs out after a few steps: the rest of the ring is fanned.
    const std::vector<EarClipper::Input> ell = {{0, 0, 0}, {20, 0, 1}, {20, 10, 2}, {10, 10, 3}, {10, 20, 4}, {0, 20, 5}};
    for (int64_t budget : {1, 3, 8}) {
        SCOPED_TRACE(budget);
        EarClipper clipper(ell, budget);
        clipper.run();
        EXPECT_TRUE(clipper.usedFanFallback());
        ASSERT_FALSE(clipper.triangles().empty());
        for (const auto& t : clipper.triangles())
            for (int64_t i : t) EXPECT_LT(i, 6);
    }
    // With the normal budget the same ring is clipped without the fan.
    EarClipper normal(ell);
    normal.run();
    EXPECT_FALSE(normal.usedFanFallback());
    EXPECT_EQ(normal.triangles().size(), 4u);
    // A fan is only laid over a ring of positive area.
    const std::vector<EarClipper::Input> flat = {{0, 0, 0}, {10, 0, 1}, {20, 0, 2}};
    EarClipper none(flat, 1);
    none.fanFallback(0);
    EXPECT_FALSE(none.usedFanFallback());
    EXPECT_FALSE(earcutWithFlag(square(10)).usedFanFallback);
}

TEST(BakeGradient, LinearSamplesAtTexelCentres) {
    std::vector<uint8_t> ramp(1024);
    for (int k = 0; k < 256; ++k) ramp[size_t(k * 4)] = uint8_t(k), ramp[size_t(k * 4 + 3)] = 255;
    GradientInput g;
    g.bx = 100;
    const std::vector<uint8_t> tex = bakeGradient(g, ramp, 0, 0, 100, 10, 4, 1);
    ASSERT_EQ(tex.size(), 16u);
    EXPECT_EQ(tex[0], 32);
    EXPECT_EQ(tex[4], 96);
    EXPECT_EQ(tex[8], 159);
    EXPECT_EQ(tex[12], 223);
    // Coincident end points paint entry 0; a short ramp gives transparent texels.
    GradientInput flat;
    EXPECT_EQ(bakeGradient(flat, ramp, 0, 0, 100, 10, 2, 1)[4], 0);
    ramp.resize(1023);
    const std::vector<uint8_t> none = bakeGradient(g, ramp, 0, 0, 100, 10, 3, 2);
    EXPECT_EQ(none.size(), 24u);
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), 24);
}

TEST(BakeGradient, RadialAspectAndAlpha) {
    std::vector<uint8_t> ramp(1024);
    for (int k = 0; k < 256; ++k) ramp[size_t(k * 4)] = uint8_t(k), ramp[size_t(k * 4 + 3)] = 201;
    GradientInput r;
    r.radial = true;
    r.radius = 10;
    r.aspect = 2;
    // One texel at (0, 20) and one at (10, 0): both on the end ellipse.
    EXPECT_EQ(bakeGradient(r, ramp, -0.5f, 19.5f, 1, 1, 1, 1)[0], 255);
    EXPECT_EQ(bakeGradient(r, ramp, 9.5f, -0.5f, 1, 1, 1, 1)[0], 255);
    EXPECT_EQ(bakeGradient(r, ramp, -0.5f, -0.5f, 1, 1, 1, 1)[0], 0);
    r.alpha = 0.5f;
    EXPECT_EQ(bakeGradient(r, ramp, 0, 0, 1, 1, 1, 1)[3], 101);  // 100.5 rounds away from zero
    r.alpha = 1.7f;
    EXPECT_EQ(bakeGradient(r, ramp, 0, 0, 1, 1, 1, 1)[3], 201);
    r.alpha = -1;
    EXPECT_EQ(bakeGradient(r, ramp, 0, 0, 1, 1, 1, 1)[3], 0);
    EXPECT_EQ(bakeGradient(r, ramp, 0, 0, 1, 1, 0, 0).size(), 4u);
    // Non-finite boxes still land inside the ramp.
    EXPECT_EQ(bakeGradient(r, ramp, INFINITY, NAN, 1, 1, 2, 2).size(), 16u);
}

TEST(ShapeBuild, RectangleAndEllipse) {
    AnnotShape rect;
    rect.kind = 0, rect.w = 10, rect.h = 10, rect.fill = kRed, rect.stroke = kBlue, rect.strokeW = 2;
    const std::vector<GeomVertexGPU> v = build({rect});
    ASSERT_EQ(v.size(), 30u);
    EXPECT_EQ(v[0].packedColor, packColor(kRed));
    EXPECT_EQ(v[6].position, (Float2{-1, -1}));  // top band runs over the full outer width
    EXPECT_EQ(v[7].position, (Float2{11, -1}));

    AnnotShape ell;
    ell.kind = 1, ell.w = 20, ell.h = 10, ell.fill = kRed, ell.segs = 8;
    EXPECT_EQ(build({ell}).size(), 36u);  // raised to 12 segments
    ell.segs = 40;
    EXPECT_EQ(build({ell}).size(), 120u);
    ell.fill = kNone, ell.stroke = kBlue, ell.w = 4, ell.h = 4, ell.strokeW = 10, ell.segs = 12;
    const std::vector<GeomVertexGPU> ring = build({ell});
    ASSERT_EQ(ring.size(), 72u);
    EXPECT_EQ(ring[2].position, (Float2{2, 2}));  // inner ring collapsed to the centre
}

TEST(ShapeBuild, LinesArrowsPolygonsAndUnknownKinds) {
    AnnotShape lineShape;
    lineShape.kind = 2, lineShape.bx = 10, lineShape.stroke = kBlue, lineShape.strokeW = 2;
    AnnotShape zero = lineShape;
    zero.bx = 0;
    EXPECT_EQ(build({lineShape}).size(), 6u);
    EXPECT_TRUE(build({zero}).empty());

    AnnotShape arrow = zero;
    arrow.kind = 3, arrow.head = {0, 0, -5, 3, -5, -3};
    EXPECT_EQ(build({arrow}).size(), 3u);  // zero shaft still draws its head
    arrow.stroke = kNone;
    EXPECT_TRUE(build({arrow}).empty());

    AnnotShape poly;
    poly.kind = 4, poly.pts = {0, 0, 10, 0}, poly.fill = kRed, poly.stroke = kBlue, poly.strokeW = 2;
    EXPECT_EQ(build({poly}).size(), 6u + 30u);
    poly.pts = {0, 0, 10, 0, 10, 10}, poly.closed = true;
    EXPECT_EQ(build({poly}).size(), 3u + 18u + 33u);  // fill, 3 quads, joins of 90°, 135° and 135°
    poly.pts = {0, 0, 10, 0, 10, 10, 99};  // odd trailing number ignored
    EXPECT_EQ(build({poly}).size(), 3u + 18u + 33u);

    AnnotShape other;
    other.kind = 5;
    EXPECT_EQ(build({lineShape, other, lineShape}).size(), 12u);
}

TEST(UnitCircle, CacheAndComputationAgree) {
    for (int n : {6, 12, 17, 64, 96, 7, 13, 200}) {
        SCOPED_TRACE(n);
        const std::vector<Point> u = unitCircle(n);
        ASSERT_EQ(u.size(), size_t(n));
        const float th = (2.0f * (1.0f / float(n))) * 3.1415925f;
        EXPECT_EQ(u[1].x, std::cos(th));
        EXPECT_EQ(u[1].y, std::sin(th));
    }
    EXPECT_TRUE(unitCircleCached(7).empty());
    EXPECT_FALSE(unitCircleCached(16).empty());
}

TEST(GlossBand, OpenSegmentWithFeather) {
    const std::vector<GeomVertexGPU> v = glossBand({{0, 0}, {100, 0}}, false, 2, 4, 1, kRed);
    ASSERT_EQ(v.size(), 12u + 2 * 72u);
    EXPECT_FLOAT_EQ(std::fabs(v[0].position.y), 1);
    EXPECT_FLOAT_EQ(std::fabs(v[2].position.y), 5);
    EXPECT_EQ(alphaOf(v[0]), 255);
    EXPECT_EQ(alphaOf(v[2]), 0);
    const std::vector<GeomVertexGPU> uniform = glossBand({{0, 0}, {100, 0}}, false, 2, 4, 0, kRed);
    EXPECT_EQ(uniform[0].packedColor, uniform[2].packedColor);
}

TEST(GlossBand, ClosedSquareGoesOutsideEitherWay) {
    for (bool reversed : {false, true}) {
        std::vector<Point> sq = square(10);
        if (reversed) std::reverse(sq.begin(), sq.end());
        const std::vector<GeomVertexGPU> v = glossBand(sq, true, 0, 3, 0, kRed);
        ASSERT_FALSE(v.empty());
        for (const GeomVertexGPU& g : v) {
            const bool inside = g.position.x > 0.01f && g.position.x < 9.99f && g.position.y > 0.01f && g.position.y < 9.99f;
            EXPECT_FALSE(inside) << g.position.x << "," << g.position.y;
        }
    }
}

TEST(GlossBand, EmptyAndNegativeCases) {
    EXPECT_TRUE(glossBand({{0, 0}, {10, 0}}, false, 2, 0, 0, kRed).empty());
    EXPECT_TRUE(glossBand({{0, 0}, {10, 0}}, false, 2, 4, 0, kNone).empty());
    EXPECT_TRUE(glossBand({{0, 0}}, false, 2, 4, 0, kRed).empty());
    // A negative own width puts the inner edge on the outline and shrinks the outer one.
    const std::vector<GeomVertexGPU> v = glossBand({{0, 0}, {100, 0}}, false, -2, 4, 0, kRed);
    EXPECT_FLOAT_EQ(v[0].position.y, 0);
    EXPECT_FLOAT_EQ(std::fabs(v[2].position.y), 3);
    // A concave corner still gets a wedge run.
    const std::vector<Point> ell = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    EXPECT_GT(glossBand(ell, true, 0, 2, 0, kRed).size(), 6u * 6);
}

namespace geometry_builder_test {

// A five-pointed star drawn in one stroke, every second corner: its centre pentagon is wound twice.
std::vector<Point> pentagram(float cx, float cy, float r) {
    std::vector<Point> out;
    for (int k = 0; k < 5; ++k) {
        const double t = -M_PI / 2 + k * 4 * M_PI / 5;
        out.push_back({cx + r * float(std::cos(t)), cy + r * float(std::sin(t))});
    }
    return out;
}

// Its outline: ten corners, the inner ones where the strokes cross.
double pentagramOutlineArea(float r) {
    const double inner = r * std::cos(2 * M_PI / 5) / std::cos(M_PI / 5);
    double twice = 0;
    for (int k = 0; k < 10; ++k) {
        const double t0 = k * M_PI / 5, t1 = (k + 1) * M_PI / 5;
        const double r0 = k % 2 ? inner : r, r1 = k % 2 ? r : inner;
        twice += r0 * std::cos(t0) * r1 * std::sin(t1) - r1 * std::cos(t1) * r0 * std::sin(t0);
    }
    return std::fabs(twice) / 2;
}

// How many triangles of a vertex list hold p strictly inside.
int coveringTriangles(const std::vector<GeomVertexGPU>& v, Point p) {
    int count = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const float a = signedArea(v[i].position, v[i + 1].position, p);
        const float b = signedArea(v[i + 1].position, v[i + 2].position, p);
        const float c = signedArea(v[i + 2].position, v[i].position, p);
        count += (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
    }
    return count;
}

double vertexArea(const std::vector<GeomVertexGPU>& v) {
    double total = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) total += std::fabs(signedArea(v[i].position, v[i + 1].position, v[i + 2].position));
    return total;
}

std::vector<GeomVertexGPU> filled(const std::vector<Point>& ring) {
    AnnotShape shape;
    shape.kind = 4, shape.closed = true, shape.fill = kRed;
    for (const Point& p : ring) shape.pts.insert(shape.pts.end(), {p.x, p.y});
    return build({shape});
}

TEST(ShapeBuild, SelfCrossingFillsCoverWhatTheRingWindsAroundOnce) {
    struct Case {
        const char* name;
        std::vector<Point> ring;
        std::vector<Point> inside, outside;
        double area;
    };
    const std::vector<Case> cases = {
        {"pentagram", pentagram(100, 100, 80), {{101, 99}, {101, 36}, {161, 80}, {138, 152}, {63, 150}, {39, 81}},
         {{100, 170}, {40, 110}, {160, 110}, {5, 5}}, pentagramOutlineArea(80)},
        // The two lobes wind in opposite senses: both are filled.
        {"bow tie", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}, {{20, 45}, {80, 55}}, {{50, 20}, {50, 80}}, 5000},
        // Two loops of one ring, one inside the other and wound the same way: the inner one counts once.
        {"loop in a loop", {{0, 0}, {100, 0}, {100, 100}, {40, 100}, {40, 30}, {60, 30}, {60, 120}, {0, 120}},
         {{10, 10}, {50, 50}, {50, 110}}, {{80, 110}, {120, 50}}, 100 * 100 + 60 * 20},
        // A ring that does not cross itself keeps the ear clipper's triangles: the notch stays empty.
        {"concave hexagon", {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, {{3, 6}, {15, 4}, {4, 15}},
         {{15, 15}}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GeomVertexGPU> v = filled(c.ring);
        ASSERT_EQ(v.size() % 3, 0u);
        for (const Point& p : c.inside) EXPECT_EQ(coveringTriangles(v, p), 1) << p.x << ", " << p.y;
        for (const Point& p : c.outside) EXPECT_EQ(coveringTriangles(v, p), 0) << p.x << ", " << p.y;
        EXPECT_NEAR(vertexArea(v), c.area, c.area * 1e-4) << "no part covered twice, none left out";
    }
    EXPECT_EQ(filled({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}).size(),
              3 * earcut({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}).size());
}

TEST(ShapeBuild, SelfCrossingFillWithinItsWork) {
    const std::vector<Point> star = pentagram(0, 0, 50);
    int64_t work = 1'000'000;
    const auto heights = selfCrossingHeights(star, work);
    ASSERT_TRUE(heights);
    EXPECT_EQ(heights->size(), 5u) << "every pair of strokes that are not neighbours crosses once";
    int64_t none = 1;
    EXPECT_FALSE(selfCrossingHeights(star, none)) << "out of work";
    std::vector<GeomVertexGPU> out(2);
    int64_t little = 3;
    EXPECT_FALSE(fillNonZero(star, *heights, 0xff0000ffu, little, out));
    EXPECT_EQ(out.size(), 2u) << "nothing left behind when the work runs out";
    // Non-finite corners leave the ring to the ear clipper, which stays within its input.
    const std::vector<GeomVertexGPU> odd = filled({{0, 0}, {100, 100}, {NAN, 0}, {0, 100}});
    EXPECT_EQ(odd.size() % 3, 0u);
}

// A comb of long teeth of different lengths, closed through a loop that crosses itself: cut into
// slabs at every corner, each slab holds a trapezoid per tooth still running, so the slabs' triangles
// grow with the square of the teeth.
std::vector<Point> crossedComb(int teeth) {
    std::vector<Point> ring;
    for (int i = 0; i < teeth; ++i) {
        const float x0 = 10.0f * float(i), x1 = x0 + 5, length = 100 + 0.5f * float(i);
        ring.insert(ring.end(), {{x0, 0}, {x0, length}, {x1, length}, {x1, 0}});
    }
    const float xa = 10.0f * float(teeth) + 5;
    ring.insert(ring.end(), {{xa, 0}, {xa + 20, 20}, {xa + 20, 0}, {xa - 2, 20}, {xa - 2, -10}, {0, -10}});
    return ring;
}

TEST(ShapeBuild, SelfCrossingFillRefusesWhatWouldOutgrowItsVertexBound) {
    const std::vector<Point> comb = crossedComb(1300);
    int64_t work = 100'000'000;
    const auto heights = selfCrossingHeights(comb, work);
    ASSERT_TRUE(heights);
    ASSERT_FALSE(heights->empty());
    std::vector<GeomVertexGPU> out(2);
    EXPECT_FALSE(fillNonZero(comb, *heights, 0xff0000ffu, work, out)) << "past the vertex bound";
    EXPECT_EQ(out.size(), 2u) << "nothing left behind";
    // Drawn, the ring falls back to the ear clipper's triangles.
    const std::vector<GeomVertexGPU> drawn = filled(comb);
    EXPECT_LE(drawn.size(), kMaxNonZeroFillVertices);
    EXPECT_EQ(drawn.size() % 3, 0u);

    // A smaller comb of the same shape is filled by the rule, within the bound.
    const std::vector<Point> small = crossedComb(40);
    int64_t enough = 100'000'000;
    const auto smallHeights = selfCrossingHeights(small, enough);
    ASSERT_TRUE(smallHeights);
    std::vector<GeomVertexGPU> smallOut;
    EXPECT_TRUE(fillNonZero(small, *smallHeights, 0xff0000ffu, enough, smallOut));
    EXPECT_GT(smallOut.size(), 0u);
    EXPECT_EQ(coveringTriangles(smallOut, {2.5f, 50}), 1) << "inside the first tooth";
    EXPECT_EQ(coveringTriangles(smallOut, {7.5f, 50}), 0) << "between two teeth";
}

}  // namespace geometry_builder_test

namespace {

AnnotShape ringShape(const std::vector<Point>& pts, Color fill, Color stroke, float strokeW) {
    AnnotShape s;
    s.kind = 4, s.closed = true, s.fill = fill, s.stroke = stroke, s.strokeW = strokeW, s.segs = 96;
    for (const Point& p : pts) s.pts.push_back(p.x), s.pts.push_back(p.y);
    return s;
}

std::vector<Point> regular(int n, float r) {
    std::vector<Point> out;
    for (int k = 0; k < n; ++k) out.push_back({r * std::cos(2 * kestrilo::AnnotTessellate::kPi * k / n), r * std::sin(2 * kestrilo::AnnotTessellate::kPi * k / n)});
    return out;
}

bool covers(const std::vector<GeomVertexGPU>& tris, Point p) {
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const Point a = tris[i].position, b = tris[i + 1].position, c = tris[i + 2].position;
        const float d1 = signedArea(p, a, b), d2 = signedArea(p, b, c), d3 = signedArea(p, c, a);
        if (!((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0))) return true;
    }
    return false;
}

}  // namespace

// A convex ring filled and stroked in one opaque colour (a scatter's marker) is drawn as one fan of
// its outline grown by half the stroke: the pixels the fill, the stroke's quads and its joins cover,
// in fewer vertices. Every other ring keeps the fill and the stroke as they were built.
TEST(PolygonBuild, OneOpaqueColourConvexRingIsOneGrownFan) {
    struct Row {
        const char* name;
        std::vector<Point> pts;
        float strokeW;
    };
    const Row rows[] = {
        {"2-pt marker octagon", regular(8, 1), 1},
        {"triangle", {{0, 0}, {10, 0}, {3, 8}}, 2},
        {"square turning the other way", {{0, 0}, {0, 5}, {5, 5}, {5, 0}}, 1.5f},
        {"64-gon", regular(64, 20), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<GeomVertexGPU> drawn = build({ringShape(row.pts, kRed, kRed, row.strokeW)});
        std::vector<GeomVertexGPU> apart = build({ringShape(row.pts, kRed, kNone, 0)});
        const std::vector<GeomVertexGPU> stroke = build({ringShape(row.pts, kNone, kRed, row.strokeW)});
        apart.insert(apart.end(), stroke.begin(), stroke.end());
        EXPECT_LT(drawn.size(), apart.size());
        // The same points covered, sampled on a grid over the grown box (off the outline's own points).
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const GeomVertexGPU& v : apart)
            minX = std::min(minX, v.position.x), maxX = std::max(maxX, v.position.x),
            minY = std::min(minY, v.position.y), maxY = std::max(maxY, v.position.y);
        int differ = 0, inside = 0;
        for (int j = 0; j < 97; ++j)
            for (int i = 0; i < 97; ++i) {
                const Point p{minX + (maxX - minX) * (i + 0.37f) / 97, minY + (maxY - minY) * (j + 0.61f) / 97};
                const bool a = covers(apart, p);
                inside += a;
                differ += a != covers(drawn, p);
            }
        EXPECT_GT(inside, 97 * 97 / 3);
        EXPECT_LE(differ, 2) << "of " << inside;
    }
    // A 2-pt marker: 24 outline points, one triangle each.
    EXPECT_EQ(build({ringShape(regular(8, 1), kRed, kRed, 1)}).size(), 72u);

    // Rings the fan would not cover as drawn: as fill then stroke, unchanged.
    const Color halfRed{1, 0, 0, 0.5f};
    const std::vector<Point> concave = {{0, 0}, {10, 0}, {10, 10}, {5, 3}, {0, 10}};
    const std::vector<Point> star = {{0, -10}, {6, 8}, {-9, -3}, {9, -3}, {-6, 8}};
    const struct {
        const char* name;
        AnnotShape shape;
    } kept[] = {
        {"two colours", ringShape(regular(8, 1), kRed, kBlue, 1)},
        {"translucent", ringShape(regular(8, 1), halfRed, halfRed, 1)},
        {"concave", ringShape(concave, kRed, kRed, 1)},
        {"star winding twice", ringShape(star, kRed, kRed, 1)},
        {"stroke wider than the ring", ringShape(regular(8, 1), kRed, kRed, 5)},
        {"straight corner", ringShape({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, kRed, kRed, 1)},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.name);
        AnnotShape fillOnly = k.shape, strokeOnly = k.shape;
        fillOnly.stroke = kNone, strokeOnly.fill = kNone;
        std::vector<GeomVertexGPU> apart = build({fillOnly});
        const std::vector<GeomVertexGPU> stroke = build({strokeOnly});
        apart.insert(apart.end(), stroke.begin(), stroke.end());
        EXPECT_EQ(build({k.shape}), apart);
    }
}
