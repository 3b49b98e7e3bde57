// Random shape pairs: the areas of our union, intersection and differences held against Clipper
// on the same outlines, flattened finely, and every output loop closed.
#include "ShapeFixtures.h"
#include "vector_geometry/VectorBoolean.h"

#include <clipper.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace VB = kestrilo::VectorBoolean;

namespace {

// Clipper works on integers, so coordinates are scaled to keep four decimals: 12.3456 becomes
// 123456. Areas grow by the square of this factor.
constexpr double kClipperScale = 1e4;

// The test casts random numbers from 0 to 3 to this type, so a new kind also needs a wider range
// there.
enum class Kind { rect, ellipse, polygon, polygonWithHole };

std::vector<GeoPoint> starPolygon(std::mt19937& rng, GeoPoint c, double rMin, double rMax, int n, bool reverse) {
    std::uniform_real_distribution<double> radius(rMin, rMax), jitter(-0.3, 0.3);
    std::vector<GeoPoint> pts;
    for (int k = 0; k < n; ++k) {
        // Each vertex stays between 0.2 and 0.8 of its own angular slot, so the angles strictly
        // increase and the ring cannot cross itself. With five corners the slots are 72 degrees
        // wide and neighbours lie 28.8 to 115.2 degrees apart; staying below 180 keeps c inside.
        const double a = 2 * M_PI * (k + 0.5 + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    if (reverse) std::reverse(pts.begin(), pts.end());
    return pts;
}

struct Shape {
    Annotation annotation;
    // These must trace the same outline as the annotation, or the two areas would differ for
    // reasons unrelated to the boolean.
    std::vector<std::vector<GeoPoint>> rings;  // what Clipper sees
};

Shape randomShape(std::mt19937& rng, Kind kind) {
    std::uniform_real_distribution<double> pos(0, 80), size(30, 110), turn(-90, 90);
    std::uniform_int_distribution<int> corners(5, 12), coin(0, 1);
    Shape s;
    const double x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
    const double rotation = coin(rng) ? turn(rng) : 0;
    if (kind == Kind::rect) {
        s.annotation = rectShape(x, y, w, h, rotation);
        const auto d = VB::rectShapeData(s.annotation);
        // Clipper gets the corners the library computed, rotation included, so the comparison is
        // about the boolean and not about how a rectangle is turned.
        s.rings = {{d.corners.begin(), d.corners.end()}};
        return s;
    }
    if (kind == Kind::ellipse) {
        s.annotation = ellipseShape(x, y, w, h, rotation);
        std::vector<GeoPoint> ring;
        for (const VB::GSeg& seg : VB::segments(s.annotation, 'a'))
            for (int k = 0; k < 512; ++k) {
                // t stops at 511/512 because the end of one cubic is the start of the next, which
                // adds that point itself.
                const double t = k / 512.0, u = 1 - t;
                ring.push_back((u * u * u) * seg.p0 + (3 * u * u * t) * seg.c1 + (3 * u * t * t) * seg.c2 + (t * t * t) * seg.p1);
            }
        s.rings = {ring};
        return s;
    }
    const GeoPoint c{x + 40, y + 40};
    s.rings = {starPolygon(rng, c, 35, 70, corners(rng), false)};
    // The hole runs the other way round, so under the non-zero rule its winding of -1 cancels the
    // outer ring's +1.
    if (kind == Kind::polygonWithHole) s.rings.push_back(starPolygon(rng, c, 10, 22, corners(rng), true));
    s.annotation = bezierRings(s.rings);
    return s;
}

ClipperLib::Paths toClipper(const std::vector<std::vector<GeoPoint>>& rings) {
    ClipperLib::Paths paths;
    for (const auto& ring : rings) {
        ClipperLib::Path path;
        for (GeoPoint p : ring)
            path.push_back({ClipperLib::cInt(std::llround(p.x * kClipperScale)), ClipperLib::cInt(std::llround(p.y * kClipperScale))});
        paths.push_back(path);
    }
    return paths;
}

double clipperArea(ClipperLib::ClipType type, const Shape& a, const Shape& b) {
    ClipperLib::Clipper clipper;
    // The order matters for ctDifference, which yields subject minus clip.
    clipper.AddPaths(toClipper(a.rings), ClipperLib::ptSubject, true);
    clipper.AddPaths(toClipper(b.rings), ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    clipper.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double sum = 0;
    // Clipper gives holes the opposite orientation to outer paths, so their areas subtract here.
    // The absolute value must therefore wait until the sum is complete.
    for (const auto& path : out) sum += ClipperLib::Area(path);
    // A 10 by 10 square is 1e5 by 1e5 in Clipper's units, and 1e10 / 1e8 gives 100 again.
    return std::fabs(sum) / (kClipperScale * kClipperScale);
}

double shapeArea(const Shape& s) {
    double sum = 0;
    for (const auto& ring : s.rings) sum += signedArea(ring);
    return std::fabs(sum);
}

}  // namespace

// Tolerance: 0.2 percent of the smaller shape's area plus 2 square layout pixels. Our outlines keep
// arcs as cubics and are measured here through 64 chords per cubic; Clipper gets 512 points per
// quarter of an ellipse, so the two differ by the chords' sagitta along the outline.
TEST(ClipperAgreement, RandomPairsAgreeOnAreasAndCloseEveryLoop) {
    // The fixed seed makes runs repeatable with one standard library. The distributions may draw
    // differently in another, so the checks must not rely on particular trials.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> pick(0, 3);
    int crossedPairs = 0;
    for (int trial = 0; trial < 240; ++trial) {
        Kind ka = Kind(pick(rng)), kb = Kind(pick(rng));
        const bool analytic = (ka == Kind::rect && kb == Kind::ellipse) || (ka == Kind::ellipse && kb == Kind::rect);
        // exactBezierPairRegions needs a bezier or two ellipses, so a pair of rectangles would
        // give no result.
        if (ka == Kind::rect && kb == Kind::rect) kb = Kind::polygon;
        const Shape A = randomShape(rng, ka), B = randomShape(rng, kb);
        SCOPED_TRACE("trial " + std::to_string(trial) + " kinds " + std::to_string(int(ka)) + "," + std::to_string(int(kb)));
        const std::vector<Annotation> pair{A.annotation, B.annotation};
        const auto run = [&](const char* mode) {
            return analytic ? VB::rectEllipseRegions(mode, pair) : VB::exactBezierPairRegions(mode, pair);
        };
        const auto unite = run("union");
        const auto parts = run("decompose");
        ASSERT_TRUE(unite);
        ASSERT_TRUE(parts);
        // Shapes that do not cross are passed through whole, so there is no cut outline to
        // measure.
        if (!unite->crossed) continue;
        ASSERT_TRUE(parts->crossed);
        ++crossedPairs;
        // If the smaller shape covers 5000, this allows 10 + 2 = 12.
        const double tol = 0.002 * std::min(shapeArea(A), shapeArea(B)) + 2.0;
        EXPECT_NEAR(netArea(unite->regions[0]), clipperArea(ClipperLib::ctUnion, A, B), tol);
        ASSERT_EQ(parts->regions.size(), 3u);
        // For the rectangle-and-ellipse path the rectangle is the first region's shape.
        const bool swap = analytic && ka == Kind::ellipse;
        const Shape& first = swap ? B : A;
        const Shape& second = swap ? A : B;
        EXPECT_NEAR(netArea(parts->regions[0]), clipperArea(ClipperLib::ctDifference, first, second), tol);
        EXPECT_NEAR(netArea(parts->regions[1]), clipperArea(ClipperLib::ctIntersection, first, second), tol);
        EXPECT_NEAR(netArea(parts->regions[2]), clipperArea(ClipperLib::ctDifference, second, first), tol);
        for (const auto* result : {&*unite, &*parts})
            for (const auto& region : result->regions)
                for (const Annotation& loop : region) {
                    EXPECT_EQ(loop.closed, true);
                    // The closed flag alone proves little, since open chains are marked closed as
                    // well, so the distance left between end and start is measured too.
                    EXPECT_LE(closingGap(loop), 0.25);
                }
    }
    // The generator must actually make crossing pairs for the comparison to mean anything.
    EXPECT_GE(crossedPairs, 120);
}
