// Polygon gates test their events through a per-gate arrangement of the polygon; pointInPoly is the
// reference. The two must agree on every event, above all on the knife edges: points exactly on
// edges and vertices, their float neighbours, non-finite values, and polygons the arrangement hands
// back to the reference (huge or non-finite vertices, minute edges, many vertices).
#include "gating/IndexFilter.h"
#include "gating/MetalGating.h"
#include "sample_data/FCSParser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

namespace kestrilo {
namespace polygon_gate_agreement_test {

using Poly = std::vector<GateDesc::Vertex>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Events {
    std::vector<float> x, y;
    void add(double px, double py) {
        for (const float fx : {float(px), std::nextafter(float(px), -kInf), std::nextafter(float(px), kInf)})
            x.push_back(fx), y.push_back(float(py));
    }
};

// Vertices, points along every edge at eighths (exactly on it for small whole-number vertices), the
// crossing abscissa at random ordinates, random points around the polygon, and non-finite values.
Events eventsAround(const Poly& poly, std::mt19937_64& random) {
    Events ev;
    double lo = -1, hi = 1;
    for (const auto& [vx, vy] : poly) {
        if (std::isfinite(vx) && std::isfinite(vy) && std::fabs(vx) < 1e30 && std::fabs(vy) < 1e30)
            lo = std::min({lo, vx, vy}), hi = std::max({hi, vx, vy});
    }
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        for (int k = 0; k <= 8; ++k) ev.add(xi + (xj - xi) * k / 8, yi + (yj - yi) * k / 8);
        std::uniform_real_distribution<double> t(0, 1);
        for (int k = 0; k < 20; ++k) {
            const float y = float(yi + (yj - yi) * t(random));
            if (yi != yj) ev.add(xi + (double(y) - yi) * (xj - xi) / (yj - yi), y);
        }
    }
    // Each vertex's ordinate (and its float neighbours) across the whole width, far from the vertex too:
    // the lines where the even-odd count hands a crossing from one edge to the next.
    for (const auto& [vx, vy] : poly) {
        if (!std::isfinite(vy) || std::fabs(vy) > 1e30) continue;
        for (const float y : {float(vy), std::nextafter(float(vy), -kInf), std::nextafter(float(vy), kInf)})
            for (int k = 0; k <= 64; ++k) ev.x.push_back(float(lo - (hi - lo) * 0.1 + (hi - lo) * 1.2 * k / 64)), ev.y.push_back(y);
    }
    std::uniform_real_distribution<double> around(lo - (hi - lo) * 0.2, hi + (hi - lo) * 0.2);
    for (int k = 0; k < 3000; ++k) ev.x.push_back(float(around(random))), ev.y.push_back(float(around(random)));
    for (const float special : {kNaN, kInf, -kInf, 0.0f, -0.0f, 3.4e38f, -3.4e38f, 1e-45f})
        for (const float other : {special, 0.5f, kNaN, -kInf, 7.0f}) {
            ev.x.push_back(special), ev.y.push_back(other);
            ev.x.push_back(other), ev.y.push_back(special);
        }
    return ev;
}

TEST(PolygonGate, AgreesWithThePointTestOnEveryEvent) {
    Poly many;  // beyond a short scan of its ordinates
    for (int k = 0; k < 60; ++k) {
        const double a = k * 2 * 3.14159265358979 / 60, r = k % 2 ? 100 : 60;
        many.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
    }
    const struct {
        std::string name;
        Poly poly;
    } cases[] = {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"slanted", {{0, 0}, {3, 7}, {-5, 11}, {-9, 2}}},
        {"concave with level edges and a repeated vertex",
         {{0, 0}, {8, 0}, {8, 8}, {6, 8}, {6, 2}, {2, 2}, {2, 2}, {2, 8}, {0, 8}}},
        {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
        {"octagon", {{90000, 57388}, {66366, 85862}, {26633, 77590}, {9911, 56900},
                     {13125, 38007}, {35744, 14137}, {72500, 23500}, {89987, 44001}}},
        {"fractions", {{0.1, 0.3}, {0.7, 0.2}, {0.9, 0.95}, {0.2, 0.6}}},
        {"minute edges", {{0, 0}, {1e-70, 0}, {1e-70, 1e-70}, {0, 1e-70}}},
        {"huge vertex", {{0, 0}, {1e300, 5}, {10, 10}}},
        {"infinite vertex", {{0, 0}, {std::numeric_limits<double>::infinity(), 5}, {0, 10}}},
        {"NaN vertex", {{0, 0}, {10, std::numeric_limits<double>::quiet_NaN()}, {10, 10}, {0, 10}}},
        {"one vertex", {{3, 4}}},
        {"two vertices", {{0, 0}, {6, 3}}},
        {"empty", {}},
        {"many vertices", many},
        // A polygon a few float steps across, far from the origin: worked out in floats, its events'
        // cells would be off by many.
        {"small and far out", {{1e6 + 0.03, 1e6 + 0.16}, {1e6 + 0.17, 1e6 + 0.02}, {1e6 + 0.29, 1e6 + 0.2},
                               {1e6 + 0.11, 1e6 + 0.27}}},
    };
    std::mt19937_64 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GateDesc g;
        g.type = "poly";
        g.xChan = 0;
        g.yChan = 1;
        g.poly = c.poly;
        Events ev = eventsAround(c.poly, random);
        while (ev.x.size() < 40000) ev.x.insert(ev.x.end(), ev.x.begin(), ev.x.end()), ev.y.insert(ev.y.end(), ev.y.begin(), ev.y.end());
        std::vector<int32_t> pop(ev.x.size()), expected;
        for (size_t i = 0; i < pop.size(); ++i) {
            pop[i] = int32_t(i);
            if (MetalGating::pointInPoly(double(ev.x[i]), double(ev.y[i]), c.poly)) expected.push_back(int32_t(i));
        }
        EXPECT_EQ(MetalGating::applyGate(g, pop, ev.x, &ev.y, false), expected);
        EXPECT_EQ(MetalGating::applyGate(g, pop, ev.x, &ev.y, true), expected);
    }
}

// Polygons of thousands of vertices: a circle, whose bands each hold two edges, and a comb whose
// every band crosses most of its teeth, so its bands would outgrow any bound on memory and the
// exact test serves instead. Either way every event agrees with the reference.
TEST(PolygonGate, LargePolygonsAgreeWithThePointTest) {
    Poly circle, comb;
    for (int k = 0; k < 4000; ++k) {
        const double a = k * 2 * 3.14159265358979 / 4000;
        circle.push_back({std::round(5000 * std::cos(a)), 5000 * std::sin(a)});
    }
    for (int k = 0; k < 2000; ++k) comb.push_back({k * 2.0, 0}), comb.push_back({k * 2.0 + 1, 10.0 + k * 3});
    comb.push_back({4000, -5});
    std::mt19937_64 random(5);
    for (const Poly* poly : {&circle, &comb}) {
        double lo = 0, hi = 0;
        for (const auto& [vx, vy] : *poly) lo = std::min({lo, vx, vy}), hi = std::max({hi, vx, vy});
        std::uniform_real_distribution<double> around(lo - 10, hi + 10);
        Events ev;
        for (size_t k = 0; k < poly->size(); k += 7) ev.add((*poly)[k][0], (*poly)[k][1]);
        while (ev.x.size() < 40000) ev.x.push_back(float(around(random))), ev.y.push_back(float(around(random)));
        GateDesc g;
        g.type = "poly";
        g.yChan = 1;
        g.poly = *poly;
        std::vector<int32_t> pop(ev.x.size()), expected;
        for (size_t i = 0; i < pop.size(); ++i) {
            pop[i] = int32_t(i);
            if (MetalGating::pointInPoly(double(ev.x[i]), double(ev.y[i]), *poly)) expected.push_back(int32_t(i));
        }
        ASSERT_GT(expected.size(), 1000u);
        EXPECT_EQ(MetalGating::applyGate(g, pop, ev.x, &ev.y, false), expected);
        EXPECT_EQ(MetalGating::applyGate(g, pop, ev.x, &ev.y, true), expected);
    }
}

// The filter works in blocks of 2048 positions and, in parallel, in a few pieces per worker; a block of
// consecutive indices takes a faster path than a scattered one. Events in the polygon's boundary
// cells (on its edges and vertices, and their float neighbours), non-finite values and indices
// outside the columns sit on the positions either side of every block and piece boundary, inside
// stretches of consecutive indices that begin or end there or are broken just before or after it.
TEST(PolygonGate, BlockAndPieceBoundariesAgreeInParallelAndSerially) {
    const Poly poly{{90000, 57388}, {66366, 85862}, {26633, 77590}, {9911, 56900},
                    {13125, 38007}, {35744, 14137}, {72500, 23500}, {89987, 44001}};
    std::mt19937_64 random(21);
    Events knife = eventsAround(poly, random);  // edges, vertices, their neighbours and non-finite values
    std::uniform_real_distribution<float> around(0, 100000);
    constexpr size_t kEvents = 300003;
    std::vector<float> x(kEvents), y(kEvents);
    for (size_t i = 0; i < kEvents; ++i) x[i] = around(random), y[i] = around(random);
    const int64_t pieces = MetalGating::filterWorkerCount(activeProcessorCount()) * MetalGating::kPiecesPerWorker;
    const size_t chunk = MetalGating::filterChunkLength(kEvents, pieces);
    std::vector<size_t> cuts;
    for (size_t at = 2048; at < kEvents; at += 2048) cuts.push_back(at);
    for (size_t at = chunk; at < kEvents; at += chunk) cuts.push_back(at);
    // Knife-edge events on the eight positions around each cut.
    size_t next = 0;
    for (const size_t cut : cuts)
        for (size_t i = cut - 4; i < cut + 4 && i < kEvents; ++i, ++next)
            x[i] = knife.x[next % knife.x.size()], y[i] = knife.y[next % knife.y.size()];
    // The last indices have no y value; the storage past its end still holds y's values, so a read
    // past the end would keep events.
    // A y column that ends one short of a block's end, the event beyond it inside the polygon: a
    // consecutive block there reaches one past the column. Its own storage, so a read past it shows.
    constexpr size_t kBlockYEnd = 2048 * 101 - 1;
    x[kBlockYEnd] = 50000, y[kBlockYEnd] = 50000;
    const std::vector<float> blockY(y.begin(), y.begin() + kBlockYEnd);
    std::vector<float> shortY = y;
    shortY.resize(y.size() - 3000);

    // All events; all but the positions next to each cut (so stretches end and start there); all
    // with an index beyond the columns or a negative one on each side of a cut; every other index.
    std::vector<int32_t> all(kEvents), gapped, foreign, sparse;
    for (size_t i = 0; i < kEvents; ++i) all[i] = int32_t(i);
    for (size_t i = 0; i < kEvents; ++i)
        if (std::find(cuts.begin(), cuts.end(), i + 1) == cuts.end() && std::find(cuts.begin(), cuts.end(), i) == cuts.end())
            gapped.push_back(int32_t(i));
    foreign = all;
    for (const size_t cut : cuts) foreign[cut - 1] = int32_t(kEvents + cut), foreign[cut] = -int32_t(cut);
    for (size_t i = 0; i < kEvents; i += 2) sparse.push_back(int32_t(i));
    std::vector<int32_t> fromBelowZero;  // consecutive from -5: the first block begins outside the columns
    for (int32_t i = -5; i < int32_t(kEvents); ++i) fromBelowZero.push_back(i);

    GateDesc g;
    g.type = "poly";
    g.xChan = 0;
    g.yChan = 1;
    g.poly = poly;
    const struct {
        const char* name;
        const std::vector<int32_t>& pop;
        const std::vector<float>& ys;
    } cases[] = {{"all", all, y}, {"gapped", gapped, y}, {"foreign", foreign, y}, {"sparse", sparse, y}, {"short y", all, shortY},
                   {"y ends one short of a block", all, blockY}, {"from below zero", fromBelowZero, y}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> expected;
        for (const int32_t i : c.pop)
            if (i >= 0 && size_t(i) < x.size() && size_t(i) < c.ys.size() &&
                MetalGating::pointInPoly(double(x[size_t(i)]), double(c.ys[size_t(i)]), poly))
                expected.push_back(i);
        ASSERT_GT(expected.size(), c.pop.size() / 10);
        const auto serial = MetalGating::applyGate(g, c.pop, x, &c.ys, false);
        EXPECT_EQ(serial, expected);
        EXPECT_EQ(MetalGating::applyGate(g, c.pop, x, &c.ys, true), serial);
    }
}

// Values from instruments: whole numbers and pile-ups at the ends of the range, so many events share
// a vertex's coordinates. An octagon through eight events of each file (its vertices on them), over
// the first two channels, must keep exactly the events the point test keeps.
TEST(PolygonGate, InstrumentFilesAgreeWithThePointTest) {
    const auto dir = kestrilo::testing::sharedDataDir("fcs");
    if (!dir) GTEST_SKIP() << "../shared/data/fcs is not present";
    size_t files = 0;
    for (const char* name : {"test_data_diamond_01.fcs", "G11.fcs", "3FITC_4PE_004.fcs", "0877408774.B08"}) {
        if (!std::filesystem::exists(*dir / name)) continue;
        SCOPED_TRACE(name);
        const ParsedFCS parsed = FCSParser::parseFile(*dir / name);
        ASSERT_GE(parsed.data.size(), 2u);
        const std::vector<float>& x = parsed.data[0];
        const std::vector<float>& y = parsed.data[1];
        ASSERT_GT(x.size(), 1000u);
        // Vertices on events spread around the middle of the data, in angle order about it.
        std::vector<float> sx = x, sy = y;
        std::nth_element(sx.begin(), sx.begin() + sx.size() / 2, sx.end());
        std::nth_element(sy.begin(), sy.begin() + sy.size() / 2, sy.end());
        const double cx = sx[sx.size() / 2], cy = sy[sy.size() / 2];
        Poly poly;
        for (size_t k = 0; k < 8; ++k) {
            const size_t i = (k * 7919 + 13) * (x.size() / 64) % x.size();
            poly.push_back({double(x[i]), double(y[i])});
        }
        std::sort(poly.begin(), poly.end(), [&](const auto& a, const auto& b) {
            return std::atan2(a[1] - cy, a[0] - cx) < std::atan2(b[1] - cy, b[0] - cx);
        });
        GateDesc g;
        g.type = "poly";
        g.xChan = 0;
        g.yChan = 1;
        g.poly = poly;
        std::vector<int32_t> pop(x.size()), expected;
        for (size_t i = 0; i < pop.size(); ++i) {
            pop[i] = int32_t(i);
            if (MetalGating::pointInPoly(double(x[i]), double(y[i]), poly)) expected.push_back(int32_t(i));
        }
        EXPECT_GT(expected.size(), 0u);
        EXPECT_EQ(MetalGating::applyGate(g, pop, x, &y, false), expected);
        EXPECT_EQ(MetalGating::applyGate(g, pop, x, &y, true), expected);
        ++files;
    }
    if (files == 0) GTEST_SKIP() << "none of the instrument files is in ../shared/data/fcs";
}

}  // namespace polygon_gate_agreement_test
}  // namespace kestrilo
