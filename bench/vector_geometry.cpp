// Shape booleans and clipping beside Clipper on the same input in the same run: union and
// decomposition of two shapes with 1,000-segment outlines (straight, and cubic with Clipper given
// 16 points per cubic), and a 100,000-vertex polygon clipped by a rectangle.
#include "vector_geometry/PolygonClip.h"
#include "vector_geometry/VectorBoolean.h"

#include <benchmark/benchmark.h>
#include <clipper.hpp>

#include <cmath>

namespace {

using namespace kestrilo;

// Builds wavy rings as plain points and derives two forms from them: bezier annotations for the
// project's own boolean code, and integer paths for Clipper. Each pair of benchmarks starts from
// the same rings, and input building and conversion stay outside the timed loops. Clipper works on
// integer coordinates, so this factor sets the grid: one unit becomes 10,000 steps, and 1.23456 is
// stored as 12346.
constexpr double kClipperScale = 1e4;

// A wavy closed outline of n vertices round a centre: every edge crosses the other shape's often.
std::vector<GeoPoint> wavyRing(GeoPoint c, double r, size_t n, double phase) {
    std::vector<GeoPoint> pts;
    for (size_t k = 0; k < n; ++k) {
        const double a = 2 * M_PI * double(k) / double(n);
        // Twenty-four waves per turn swing the radius 8% either way, so r = 300 runs between 276
        // and 324. The phase shifts the waves, which keeps two rings from being mere translations
        // of each other.
        const double rr = r * (1 + 0.08 * std::sin(a * 24 + phase));
        pts.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return pts;
}

BezierCmd2 pointCmd(const char* letter, GeoPoint p) {
    BezierCmd2 c;
    c.cmd = letter;
    c.x = p.x;
    c.y = p.y;
    return c;
}

// Needs at least one point. N points give one M and N - 1 L commands; the last edge back to the
// start comes from the closed flag, not from a command.
Annotation polygonBezier(const std::vector<GeoPoint>& pts) {
    Annotation a;
    a.type = "bezier";
    a.closed = true;
    a.color = "#000000";
    std::vector<BezierCmd2> cmds{pointCmd("M", pts[0])};
    for (size_t i = 1; i < pts.size(); ++i) cmds.push_back(pointCmd("L", pts[i]));
    a.commands = cmds;
    return a;
}

// The same ring with every edge a cubic bulging to one side: n cubics for n vertices.
Annotation cubicBezier(const std::vector<GeoPoint>& pts, std::vector<GeoPoint>& flattened) {
    Annotation a;
    a.type = "bezier";
    a.closed = true;
    a.color = "#000000";
    std::vector<BezierCmd2> cmds{pointCmd("M", pts[0])};
    flattened.clear();
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        // The modulo makes the last cubic end on the first point, so here the closing edge is a
        // command of its own, unlike in polygonBezier.
        const GeoPoint p0 = pts[i], p3 = pts[(i + 1) % n];
        const GeoPoint d{(p3.x - p0.x) / 3, (p3.y - p0.y) / 3};
        // The control points sit at one and two thirds of the chord, pushed sideways by a tenth of
        // its length. An edge from (0,0) to (3,0) has d = (1,0), giving c1 = (1,-0.3) and c2 =
        // (2,-0.3).
        const GeoPoint c1{p0.x + d.x + d.y * 0.3, p0.y + d.y - d.x * 0.3}, c2{p3.x - d.x + d.y * 0.3, p3.y - d.y - d.x * 0.3};
        BezierCmd2 c = pointCmd("C", p3);
        c.x1 = c1.x;
        c.y1 = c1.y;
        c.x2 = c2.x;
        c.y2 = c2.y;
        cmds.push_back(c);
        // Samples t = 0 to 15/16 and leaves out t = 1, which the next cubic adds as its own start,
        // so no point is doubled. A ring of 1,000 cubics flattens to 16,000 points.
        for (int k = 0; k < 16; ++k) {
            const double t = k / 16.0, u = 1 - t;
            flattened.push_back({u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                                 u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
        }
    }
    a.commands = cmds;
    return a;
}

ClipperLib::Path toClipper(const std::vector<GeoPoint>& ring) {
    ClipperLib::Path path;
    for (GeoPoint p : ring) path.push_back({ClipperLib::cInt(std::llround(p.x * kClipperScale)), ClipperLib::cInt(std::llround(p.y * kClipperScale))});
    return path;
}

// The order of a and b matters for a difference, which is a minus b. A new Clipper is filled on
// every call, so adding the paths is part of the measured time. The path count is returned to give
// the caller a result to keep alive.
size_t clipperRun(ClipperLib::ClipType type, const ClipperLib::Path& a, const ClipperLib::Path& b) {
    ClipperLib::Clipper clipper;
    clipper.AddPath(a, ClipperLib::ptSubject, true);
    clipper.AddPath(b, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    clipper.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out.size();
}

// Holds one pair of shapes in both forms: a and b for the exact code, flatA and flatB for Clipper.
struct PairInput {
    std::vector<GeoPoint> ringA, ringB, flatA, flatB;
    Annotation a, b;
    PairInput(bool cubic) {
        ringA = wavyRing({500, 500}, 300, 1000, 0);
        // The centres lie about 151 apart with a mean radius of 300, so the two shapes overlap in
        // part and union, intersection and both differences all have area.
        ringB = wavyRing({650, 520}, 300, 1000, 1.3);
        a = cubic ? cubicBezier(ringA, flatA) : polygonBezier(ringA);
        b = cubic ? cubicBezier(ringB, flatB) : polygonBezier(ringB);
        // Straight rings need no flattening; in the cubic case cubicBezier has already filled both
        // flat rings.
        if (!cubic) {
            flatA = ringA;
            flatB = ringB;
        }
    }
};

void BM_ExactUnion(benchmark::State& state) {
    const PairInput in(state.range(0) != 0);
    for (auto _ : state) {
        // The annotations are passed in a braced list, so building that list falls inside the
        // timing.
        auto r = VectorBoolean::exactBezierPairBoolean("union", {in.a, in.b});
        benchmark::DoNotOptimize(r);
    }
}

void BM_ClipperUnion(benchmark::State& state) {
    const PairInput in(state.range(0) != 0);
    // Rounding to integers happens once here, so only Clipper's own work is timed.
    const auto a = toClipper(in.flatA), b = toClipper(in.flatB);
    for (auto _ : state) benchmark::DoNotOptimize(clipperRun(ClipperLib::ctUnion, a, b));
}

void BM_ExactDecompose(benchmark::State& state) {
    const PairInput in(state.range(0) != 0);
    for (auto _ : state) {
        auto r = VectorBoolean::exactBezierPairBoolean("decompose", {in.a, in.b});
        benchmark::DoNotOptimize(r);
    }
}

// Decomposition in Clipper's terms: A - B, A and B, B - A.
void BM_ClipperDecompose(benchmark::State& state) {
    const PairInput in(state.range(0) != 0);
    const auto a = toClipper(in.flatA), b = toClipper(in.flatB);
    for (auto _ : state) {
        // Three separate runs, each adding both paths again, stand against the single decompose
        // call of the exact version.
        benchmark::DoNotOptimize(clipperRun(ClipperLib::ctDifference, a, b));
        benchmark::DoNotOptimize(clipperRun(ClipperLib::ctIntersection, a, b));
        benchmark::DoNotOptimize(clipperRun(ClipperLib::ctDifference, b, a));
    }
}

// A wavy outline of 100,000 vertices, a rectangle covering part of it.
std::vector<GeoPoint> bigPolygon() { return wavyRing({0, 0}, 1000, 100'000, 0.4); }

// Convex, as Sutherland-Hodgman requires of its clip polygon. Its farthest corner, (600,500), is
// about 781 from the origin while the ring's radius stays at 920 or more, so the intersection is
// the whole rectangle.
const std::vector<GeoPoint> kClipRect{{-400, -300}, {600, -300}, {600, 500}, {-400, 500}};

void BM_SutherlandHodgmanRect(benchmark::State& state) {
    const auto subject = bigPolygon();
    for (auto _ : state) benchmark::DoNotOptimize(PolygonClip::sutherlandHodgman(subject, kClipRect));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(subject.size()));
}

void BM_ClipperRectIntersection(benchmark::State& state) {
    const auto subject = toClipper(bigPolygon());
    const auto rect = toClipper(kClipRect);
    for (auto _ : state) benchmark::DoNotOptimize(clipperRun(ClipperLib::ctIntersection, subject, rect));
    // Items are subject vertices in both clipping benchmarks, so their rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(subject.size()));
}

}  // namespace

// Argument 0: straight outlines; 1: cubic outlines.
BENCHMARK(BM_ExactUnion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperUnion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactDecompose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperDecompose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SutherlandHodgmanRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperRectIntersection)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
