/*
 * Exercises the filter that runs a predicate over a population of event indices, the
 * point-in-polygon tests, and the gates built on them. Gates are either filled in by hand or
 * parsed from dictionaries, then applied to float columns, and the kept indices are compared with
 * hand-worked verdicts, with a plain reference written in doubles, or with the serial pass.
 * Parallel results must match serial ones exactly, order included. The thresholds that decide when
 * work is split are shared by the whole process, so a test that lowers them has to put the
 * defaults back before it ends.
 */
#include "gating/IndexFilter.h"
#include "gating/MetalGating.h"

#include "GateDictFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>

namespace kestrilo {
namespace {

// In this population an index equals its position, so a kept index can be used directly to look up
// the event or point it came from.
std::vector<int32_t> iota(size_t n) {
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int32_t(i);
    return v;
}

TEST(FilterParallel, EmptyPopulationNeverCallsThePredicate) {
    int calls = 0;
    // Both passes share the one counter, so a single stray call in either of them makes the final
    // count nonzero.
    for (bool parallel : {false, true})
        EXPECT_TRUE(MetalGating::filterParallel({}, [&](int64_t) { return ++calls, true; }, parallel).empty());
    EXPECT_EQ(calls, 0);
}

TEST(FilterParallel, BelowThresholdRunsInOrderOnTheCallingThread) {
    // One index fewer than the default threshold of 30000, so the call stays serial although
    // parallel is requested below.
    const auto pop = iota(29999);
    const auto self = std::this_thread::get_id();
    // A plain vector and bool need no lock here: below the threshold the predicate runs on the
    // calling thread, and otherThread checks just that.
    std::vector<int64_t> seen;
    bool otherThread = false;
    const auto kept = MetalGating::filterParallel(
        pop,
        [&](int64_t i) {
            otherThread |= std::this_thread::get_id() != self;
            seen.push_back(i);
            return i % 3 == 0;
        },
        true);
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(seen, std::vector<int64_t>(pop.begin(), pop.end()));
    // The multiples of 3 from 0 to 29997 number 29997 / 3 + 1 = 10000.
    ASSERT_EQ(kept.size(), 10000u);
    EXPECT_EQ(kept[1], 3);
}

TEST(FilterParallel, WorkersAndChunks) {
    // The worker count follows the given number but stays between 2 and 8: 1 is raised to 2, 3 is
    // kept, 16 is cut to 8.
    EXPECT_EQ(MetalGating::filterWorkerCount(1), 2);
    EXPECT_EQ(MetalGating::filterWorkerCount(3), 3);
    EXPECT_EQ(MetalGating::filterWorkerCount(16), 8);
    EXPECT_EQ(MetalGating::filterChunkLength(30000, 8), 3750u);
    EXPECT_EQ(MetalGating::filterChunkLength(30000, 3), 10000u);
    // The length is rounded up, so the chunks cover everything: 30001 / 8 = 3750.125 gives 3751.
    // Rounding down would leave one index over. Seven full chunks take 26257 indices, and the last
    // one holds the remaining 3744.
    EXPECT_EQ(MetalGating::filterChunkLength(30001, 8), 3751u);
    EXPECT_EQ(30001 - 7 * MetalGating::filterChunkLength(30001, 8), 3744u);
}

TEST(FilterParallel, ParallelEqualsSerialAndCallsEachIndexOnce) {
    // Unsorted, with repeats, at and above the threshold.
    std::mt19937 random(11);
    for (size_t n : {size_t(30000), size_t(30001), size_t(100000)}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> pop(n);
        for (auto& v : pop) v = int32_t(random() % n);
        // Several workers may raise the same counter at once, because an index can occur in more
        // than one piece, so the counters are atomic.
        std::vector<std::atomic<int>> calls(n);
        auto pred = [&](int64_t i) {
            calls[size_t(i)].fetch_add(1, std::memory_order_relaxed);
            // The unsigned factor is converted to int64_t, so the product is taken in 64 bits.
            // With i below 100000 it stays under 2.7e14 and cannot overflow.
            return (i * 2654435761u) % 7 < 3;
        };
        const auto parallel = MetalGating::filterParallel(pop, pred, true);
        std::vector<int> perIndex(n);
        // The population holds repeats, so an index must be tested as often as it occurs: twice if
        // it is there twice, not at all if it was never drawn.
        for (int32_t v : pop) ++perIndex[size_t(v)];
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i].load(), perIndex[i]) << i;
        // This serial run calls pred again and raises the same counters, so it has to come after
        // the counts were checked.
        EXPECT_EQ(parallel, MetalGating::filterParallel(pop, pred, false));
        // A predicate that keeps everything must give back the population itself, which shows that
        // the pieces are joined in their original order with none dropped or doubled.
        EXPECT_EQ(MetalGating::filterParallel(pop, [](int64_t) { return true; }, true), pop);
    }
}

// The pieces keep into scratch room that later calls reuse. A run of calls of falling and rising
// sizes and shares kept, with the thresholds lowered so that some calls have more pieces than
// indices: each must equal the serial pass, with nothing of an earlier call's indices left in it.
TEST(FilterParallel, ReusedRoomHoldsNothingOfAnEarlierCall) {
    // The setting outlives this test unless it is undone. The checks below are EXPECTs, which
    // carry on after a failure; an ASSERT in the loop would return early and leave later tests
    // with the lowered threshold.
    MetalGating::setGatingThresholds({.parallelMinIndices = 2});
    const struct {
        size_t n;
        int64_t keepEvery;  // 1: every index; 0: none
    } calls[] = {{200000, 1}, {200000, 1000}, {50000, 2}, {120000, 0}, {5, 1}, {30, 3}, {200001, 1}, {199999, 7}};
    for (const auto& c : calls) {
        SCOPED_TRACE(std::to_string(c.n) + " indices, every " + std::to_string(c.keepEvery));
        std::vector<int32_t> pop = iota(c.n);
        // For 30 indices this gives 0 to 9, then 29 down to 10. It is still a permutation of 0 to
        // n - 1, so the number kept does not depend on the order.
        std::reverse(pop.begin() + std::ptrdiff_t(c.n / 3), pop.end());  // not consecutive throughout
        // Zero is tested first, since i % 0 would be undefined.
        const auto pred = [&](int64_t i) { return c.keepEvery != 0 && i % c.keepEvery == 0; };
        const auto serial = MetalGating::filterParallel(pop, pred, false);
        // Counts the multiples of keepEvery below n, zero included, by dividing with rounding up:
        // 199999 and 7 give 200005 / 7 = 28572. The serial result is checked on its own here, as
        // it is the yardstick for the parallel one.
        EXPECT_EQ(serial.size(), c.keepEvery == 0 ? 0 : (c.n + size_t(c.keepEvery) - 1) / size_t(c.keepEvery));
        EXPECT_EQ(MetalGating::filterParallel(pop, pred, true), serial);
    }
    MetalGating::setGatingThresholds({});
}

TEST(PointInPoly, EvenOddRuleOnTheSquareEdges) {
    const std::vector<MetalGating::Vertex> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // onEdge is the answer expected from pointInPolyOnEdge, which holds the interior as well as
    // the outline: (5, 5) is true in both columns. The two answers differ just on the right and
    // top edges.
    struct Case { double x, y; bool inside, onEdge; };
    const Case cases[] = {
        {5, 5, true, true},       {0, 5, true, true},   {5, 0, true, true},  // left and bottom: inside
        {10, 5, false, true},     {5, 10, false, true},                      // right and top: outside
        {0, 0, true, true},       {10, 10, false, true}, {10, 0, false, true}, {0, 10, false, true},
        {-1, 5, false, false},    {11, 5, false, false}, {5, -0.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(MetalGating::pointInPoly(c.x, c.y, square), c.inside);
        EXPECT_EQ(MetalGating::pointInPolyOnEdge(c.x, c.y, square), c.onEdge);
    }
    // With no vertices there is neither an area nor an edge, so both tests must answer false
    // without reading a vertex.
    EXPECT_FALSE(MetalGating::pointInPoly(0, 0, {}));
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(0, 0, {}));
}

TEST(PointInPoly, DegeneratePolygonsOnlyOnEdge) {
    const std::vector<MetalGating::Vertex> one{{3, 4}};
    EXPECT_TRUE(MetalGating::pointInPolyOnEdge(3, 4, one));
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(3, 5, one));
    // A single vertex encloses no area, so the even-odd rule rejects even the vertex itself.
    EXPECT_FALSE(MetalGating::pointInPoly(3, 4, one));
    // The segment follows y = x / 2: (2, 1) is its middle and (4, 2) its end. (6, 3) satisfies the
    // same equation, so it is the check of the segment's ends that has to reject it.
    const std::vector<MetalGating::Vertex> two{{0, 0}, {4, 2}};
    EXPECT_TRUE(MetalGating::pointInPolyOnEdge(2, 1, two));
    EXPECT_TRUE(MetalGating::pointInPolyOnEdge(4, 2, two));
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(6, 3, two));  // on the line, beyond the segment
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(2, 2, two));
    EXPECT_FALSE(MetalGating::pointInPoly(2, 1, two));
}

using testing::array;
using testing::dict;
using testing::linearAxis0To100;
using testing::linearScale0To1000;
using testing::object;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

struct Point { float x, y; bool inside; };

// Applies the gate to one event per point, serially and in parallel, and checks each point's verdict.
void expectVerdicts(const GateDesc& gate, const std::vector<Point>& points, bool withY = true) {
    // Both columns are filled even when withY is false; the gate then gets a null y column, so a
    // point's y can hold any number to show that it plays no part.
    std::vector<float> xd, yd;
    for (const Point& p : points) xd.push_back(p.x), yd.push_back(p.y);
    const auto pop = iota(points.size());
    for (bool parallel : {false, true}) {
        const auto kept = MetalGating::applyGate(gate, pop, xd, withY ? &yd : nullptr, parallel);
        // The population is 0 to n - 1, so a kept index is also the position of its point. The
        // marks start out false, and a point the gate dropped simply stays unmarked.
        std::vector<bool> inside(points.size());
        for (int32_t i : kept) inside[size_t(i)] = true;
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(inside[i], points[i].inside) << gate.type << " at (" << points[i].x << ", " << points[i].y << ")";
    }
}

// The shared box covers x from 1 to 3 and y from 10 to 20. Which of those bounds belong to the
// gate, and whether y is read at all, depends on the type.
GateDesc boxGate(const char* type) {
    GateDesc g;
    g.type = type;
    g.x0 = 1, g.x1 = 3, g.y0 = 10, g.y1 = 20;
    return g;
}

TEST(ApplyGate, RectanglesIncludeTheirBounds) {
    // The two opposite corners are kept, so all four bounds are inclusive. NaN fails every
    // comparison and therefore falls outside, whichever coordinate it is in.
    expectVerdicts(boxGate("rect"), {{1, 10, true}, {3, 20, true}, {2, 15, true}, {0.99f, 15, false},
                                     {2, 20.5f, false}, {kNaNf, 15, false}, {2, kNaNf, false}});
    // Without a y column: x alone, whatever y holds.
    expectVerdicts(boxGate("rect"), {{1, 1000, true}, {3, kNaNf, true}, {3.5f, 15, false}, {kNaNf, 15, false}},
                   false);
}

// A quadrant cell holds its lower and left dividers but not its upper and right ones, so an event on a
// divider lies in exactly one of the four cells; open sides (1e12) hold everything up to them.
TEST(ApplyGate, QuadrantCellsPartitionTheirParent) {
    expectVerdicts(boxGate("quad"), {{1, 10, true}, {3, 15, false}, {2, 20, false}, {2.999f, 19.99f, true},
                                     {0.99f, 15, false}, {kNaNf, 15, false}, {2, kNaNf, false}});
    // Without a y column just the x sides count: y = 1000 is kept, but x = 3 still lies on the
    // excluded right divider.
    expectVerdicts(boxGate("quad"), {{1, 1000, true}, {3, 15, false}, {kNaNf, 15, false}}, false);

    constexpr double kOpen = MetalGating::kQuadrantOpenSide;
    const auto cell = [&](double x0, double x1, double y0, double y1) {
        GateDesc g;
        g.type = "quad";
        g.x0 = x0, g.x1 = x1, g.y0 = y0, g.y1 = y1;
        return g;
    };
    // The cells are upper left, upper right, lower left and lower right, with dividers at x = 5
    // and y = 7. Neighbours share a divider value, so the half-open rule alone decides which of
    // them gets an event there.
    const GateDesc cells[4] = {cell(-kOpen, 5, 7, kOpen), cell(5, kOpen, 7, kOpen), cell(-kOpen, 5, -kOpen, 7),
                               cell(5, kOpen, -kOpen, 7)};
    // Whole-number events on and around both dividers, and at the open sides themselves.
    std::vector<float> xd, yd;
    for (int x = 0; x <= 10; ++x)
        for (int y = 2; y <= 12; ++y) xd.push_back(float(x)), yd.push_back(float(y));
    // This extra event sits at the far right and the far bottom, so it must be found in the lower
    // right cell and nowhere else.
    xd.push_back(float(kOpen)), yd.push_back(float(-kOpen));
    const auto pop = iota(xd.size());
    std::vector<int> hits(xd.size(), 0);
    size_t total = 0;
    for (const GateDesc& g : cells) {
        const auto kept = MetalGating::applyGate(g, pop, xd, &yd, true);
        total += kept.size();
        for (int32_t i : kept) ++hits[size_t(i)];
    }
    // The sum alone could hide an event counted twice behind another one missed, so the hits of
    // each event are checked as well.
    EXPECT_EQ(total, xd.size());
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], 1) << "(" << xd[i] << ", " << yd[i] << ")";
    // The event at (5, 7) is in the upper right cell.
    const size_t onBoth = 5 * 11 + 5;
    ASSERT_EQ(xd[onBoth], 5.0f);
    ASSERT_EQ(yd[onBoth], 7.0f);
    EXPECT_EQ(MetalGating::applyGate(cells[1], {int32_t(onBoth)}, xd, &yd, false), std::vector<int32_t>{int32_t(onBoth)});
}

TEST(ApplyGate, RangeAndBisector) {
    GateDesc range = boxGate("range");
    // The gate carries y bounds of 10 and 20, yet a NaN y and y = 0 are kept: a range looks at x
    // alone.
    expectVerdicts(range, {{1, kNaNf, true}, {3, 0, true}, {3.01f, 15, false}, {kNaNf, 15, false}});
    // The side is not set, so this also fixes the default, which is the high one. The high side
    // includes the cut at 5 and the low side excludes it, so a number lies on exactly one side,
    // while NaN lies on neither.
    GateDesc hi;
    hi.type = "bisector";
    hi.c = 5;
    expectVerdicts(hi, {{5, 0, true}, {6, 0, true}, {4.99f, 0, false}, {kNaNf, 0, false}});
    GateDesc lo = hi;
    lo.sideHi = false;
    expectVerdicts(lo, {{5, 0, false}, {6, 0, false}, {4.99f, 0, true}, {kNaNf, 0, false}});
}

TEST(ApplyGate, UnknownKindPassesEverything) {
    for (const char* type : {"Rect", "", "circle"}) {
        GateDesc g = boxGate(type);
        // Indices 4 and 9 lie beyond the one-element column and event 0 is NaN. They still come
        // back unchanged and in order, so an unknown type does no range check at all. "Rect" shows
        // that type names are case-sensitive.
        const std::vector<int32_t> pop{4, 0, 9};  // even indices outside the column
        const std::vector<float> xd{kNaNf};
        for (bool parallel : {false, true}) EXPECT_EQ(MetalGating::applyGate(g, pop, xd, nullptr, parallel), pop);
    }
}

TEST(ApplyGate, PolygonEdgesInDataAndDisplaySpace) {
    const std::vector<Point> points{
        {0, 5, true}, {5, 0, true}, {5, 5, true}, {10, 5, false}, {5, 10, false}, {-1, 5, false},
        {kNaNf, 5, false}, {5, kNaNf, false},
    };
    const PlotValue square = array({array({0, 0}), array({10, 0}), array({10, 10}), array({0, 10})});
    const GateDesc data = GateDesc::parse(dict({{"type", "poly"}, {"geom", object({{"poly", square}})}}));
    ASSERT_TRUE(data.polyDisp.empty());
    expectVerdicts(data, points);
    // The same square with both axis transforms is tested in display space. Linear axes keep
    // straight edges straight, so the verdicts must be those of the data-space gate: left and
    // bottom edges inside, right and top edges outside.
    const GateDesc disp = GateDesc::parse(dict({{"type", "freehand"}, {"geom", object({{"poly", square}})},
                                               {"xTrans", linearAxis0To100()}, {"yTrans", linearAxis0To100()}}));
    ASSERT_FALSE(disp.polyDisp.empty());
    expectVerdicts(disp, points);
    // A triangle that is only a triangle in display space: with a log x axis its straight edge in
    // display space passes other data values than the straight edge in data space would.
    const PlotValue logAxis = object({{"kind", "log"}, {"params", object({{"logMin", 1}, {"logMax", 10000}})}});
    const PlotValue triangle = array({array({1, 0}), array({10000, 0}), array({10000, 100})});
    // In data space the hypotenuse at x = 100 would be at y = 100 * 99 / 9999, about 0.99, so
    // (100, 49) would be outside. Its being kept proves that the display-space polygon is the one
    // in use.
    const GateDesc logTri = GateDesc::parse(dict({{"type", "poly"}, {"geom", object({{"poly", triangle}})},
                                                 {"xTrans", logAxis}, {"yTrans", linearAxis0To100()}}));
    // x = 100 is half way across in display space, so the hypotenuse there is at y = 50.
    expectVerdicts(logTri, {{100, 49, true}, {100, 51, false}});
}

TEST(ApplyGate, PolygonWithoutYColumnTakesYZero) {
    // The polygon spans y from -1 to 1, so the substituted 0 lies well inside and x alone decides.
    // The 1000 given for the first point never reaches the gate.
    const GateDesc g = GateDesc::parse(dict({{"type", "poly"},
        {"geom", object({{"poly", array({array({0, -1}), array({10, -1}), array({10, 1}), array({0, 1})})}})}}));
    expectVerdicts(g, {{5, 1000, true}, {11, 0, false}}, false);
}

// The resolution and the two channel scales in the geometry make parse fill polyChan. The gate is
// then tested on whole channel pixels instead of data values.
GateDesc flowJoPoly(PlotValue poly) {
    return GateDesc::parse(dict({{"type", "poly"},
                                 {"geom", object({{"poly", poly}, {"gateRes", 100}, {"gateChX", linearScale0To1000()},
                                                  {"gateChY", linearScale0To1000()}})}}));
}

TEST(ApplyGate, FlowJoPolygonHoldsEveryEdgePixel) {
    // Channel = data / 10, rounded: the square's pixels 0 ... 10 on both axes.
    const GateDesc g = flowJoPoly(array({array({0, 0}), array({100, 0}), array({100, 100}), array({0, 100})}));
    ASSERT_FALSE(g.polyChan.empty());
    // Values are rounded to a pixel before the test: 104 gives 10.4 and pixel 10, still on the
    // edge, while 106 gives 10.6 and pixel 11, outside. On the low side, -6 gives -0.6 and pixel
    // -1. Unlike the data-space square, the right and top edges belong to the gate.
    expectVerdicts(g, {{0, 50, true}, {100, 50, true}, {50, 100, true}, {50, 0, true}, {100, 100, true},
                       {104, 50, true},  // rounds onto the right edge
                       {106, 50, false}, {50, -6, false}, {kNaNf, 50, false}, {50, kNaNf, false}});
    // The vertex falls on pixel (3, 4), and the gate holds whatever rounds to it: (34, 44) does,
    // (30, 50) is pixel (3, 5).
    const GateDesc one = flowJoPoly(array({array({30, 40})}));
    expectVerdicts(one, {{30, 40, true}, {34, 44, true}, {30, 50, false}, {40, 40, false}});
    // In pixels this is the segment from (0, 0) to (4, 2). (60, 30) becomes (6, 3), on the same
    // line but past its end, and (20, 20) becomes (2, 2), beside it.
    const GateDesc two = flowJoPoly(array({array({0, 0}), array({40, 20})}));
    expectVerdicts(two, {{20, 10, true}, {40, 20, true}, {60, 30, false}, {20, 20, false}});
    // In the other spaces such polygons hold nothing.
    const GateDesc plain = GateDesc::parse(dict({{"type", "poly"}, {"geom", object({{"poly", array({array({30, 40})})}})}}));
    expectVerdicts(plain, {{30, 40, false}});
}

TEST(ApplyGate, EllipseInDataSpaceIncludesItsOutline) {
    GateDesc g;
    g.type = "ellipse";
    // The centre and angle are left at their defaults, which the points below take to be the
    // origin and no turn. The radii are half widths, so x reaches 2 and y reaches 4, outline
    // included.
    g.rx = 2, g.ry = 4;
    expectVerdicts(g, {{2, 0, true}, {0, -4, true}, {0, 0, true}, {2.01f, 0, false}, {0, 4.01f, false},
                       {kNaNf, 0, false}, {0, kNaNf, false}});
    EXPECT_TRUE(MetalGating::ellipseInsideUV(g, -2, 0));
    // A quarter turn puts the long radius on y.
    g.rx = 2, g.ry = 1, g.angle = std::numbers::pi / 2;
    expectVerdicts(g, {{0, 2, true}, {0, -1.9f, true}, {2, 0, false}, {0.9f, 0, true}, {1.1f, 0, false}});
    // cos(pi / 2) is about 6e-17 in doubles, not zero, yet the tip of the long radius at (0, 2)
    // must still count as on the outline.
    EXPECT_TRUE(MetalGating::ellipseInsideUV(g, 0, 2));
    EXPECT_FALSE(MetalGating::ellipseInsideUV(g, 2, 0));
}

TEST(ApplyGate, EllipseInDisplaySpaceOnlyWithDispAndBothTransforms) {
    auto ellipse = [](const char* space, bool bothAxes) {
        GateDesc::Dict d = dict({{"type", "ellipse"},
                                 {"geom", object({{"cx", 0.5}, {"cy", 0.5}, {"rx", 0.1}, {"ry", 0.1}, {"space", space}})},
                                 {"xTrans", linearAxis0To100()}});
        if (bothAxes) d["yTrans"] = linearAxis0To100();
        return GateDesc::parse(d);
    };
    // On axes from 0 to 100 the display centre 0.5 is data value 50 and the radius 0.1 is 10
    // units. So 60 is on the outline and 61 is outside.
    expectVerdicts(ellipse("disp", true), {{50, 50, true}, {60, 50, true}, {61, 50, false}, {0.5f, 0.5f, false}});
    // Where a transform is missing or the space is not exactly "disp", the same numbers are read
    // as data values: the centre is then the point (0.5, 0.5), and (50, 50) is far away.
    for (const GateDesc& data : {ellipse("disp", false), ellipse("Disp", true), ellipse("", true)})
        expectVerdicts(data, {{0.5f, 0.5f, true}, {50, 50, false}});
}

TEST(ApplyGate, FlowJoEllipseUsesTheRaster) {
    // The raster circle of radius 3 around pixel (10, 10); data = 10 × pixel on these scales.
    const GateDesc g = GateDesc::parse(dict({{"type", "ellipse"},
        {"geom", object({{"gateRes", 100}, {"chCx", 10}, {"chCy", 10}, {"chRx", 3}, {"chRy", 3}, {"chAngle", 0},
                         {"gateChX", linearScale0To1000()}, {"gateChY", linearScale0To1000()},
                         {"cx", -1000}, {"rx", 0.001}})}}));  // the data-space numbers must play no part
    ASSERT_TRUE(g.ellRaster);
    // The largest floats give channel numbers far beyond any pixel; they must end up outside
    // rather than wrap round into the raster.
    const float huge = std::numeric_limits<float>::max();
    expectVerdicts(g, {{100, 130, true}, {120, 120, true}, {100, 140, false}, {120, 130, false},
                       {110, 130, true}, {104, 134, true}, {kNaNf, 100, false}, {huge, 100, false},
                       {-huge, 100, false}});
}

// Box-shaped gates test the columns' floats against limits that are doubles: a limit between two
// floats, beyond the floats' range, infinite or not a number must give each event the verdict the
// comparison in doubles gives, in blocks of consecutive indices, of spaced ones and of ones beyond a
// column alike.
TEST(ApplyGate, BoxLimitsBetweenFloatsGiveTheVerdictsOfDoubles) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr float kMost = std::numeric_limits<float>::max();
    constexpr double kOpen = MetalGating::kQuadrantOpenSide;
    // 0.1 has no exact float, 16777217 is 2^24 + 1 and lies between the floats 16777216 and
    // 16777218, and 1e39 is beyond the largest float. Simply rounding such a limit to float could
    // move it across an event.
    const std::vector<double> limits{0.1, -0.1, 0.0, 1.0, 16777217.0, 1e39, -1e39, double(kMost), kInf, -kInf, kNaN};
    // Each limit's float neighbours, and the floats' extremes.
    std::vector<float> values{0.0f, -0.0f, kMost, -kMost, std::numeric_limits<float>::denorm_min(), float(kInf), float(-kInf), kNaNf};
    for (const double limit : limits) {
        // Limits without a finite float counterpart are skipped, as converting 1e39 to float would
        // be undefined. The rest add three floats each: for 16777217 these are 16777216, 16777218
        // and 16777215, so both sides of the limit are tried.
        if (std::isnan(limit) || std::isinf(limit) || std::fabs(limit) > kMost) continue;
        const float f = float(limit);
        values.insert(values.end(), {f, std::nextafter(f, float(kInf)), std::nextafter(f, float(-kInf))});
    }
    // Every pair of values: x runs fastest.
    std::vector<float> xd, yd;
    for (const float y : values)
        for (const float x : values) xd.push_back(x), yd.push_back(y);
    const size_t events = xd.size();
    const auto box = [](const char* type, double x0, double x1, double y0, double y1) {
        GateDesc g;
        g.type = type;
        g.xChan = 0, g.yChan = 1;
        g.x0 = x0, g.x1 = x1, g.y0 = y0, g.y1 = y1;
        return g;
    };
    std::vector<GateDesc> gates;
    for (const double lo : limits)
        for (const double hi : {0.1, 1e39, -0.1, 16777217.0, kInf, kNaN}) {
            gates.push_back(box("rect", lo, hi, hi == kNaN ? lo : -hi, lo));
            gates.push_back(box("range", lo, hi, 0, 0));
            gates.push_back(box("quad", lo, hi, lo, kOpen));
            gates.push_back(box("quad", -kOpen, kOpen, hi, lo));
            GateDesc bisector = box("bisector", 0, 0, 0, 0);
            bisector.c = lo;
            // A NaN hi compares false and picks the low side, so both sides are tried with every
            // cut.
            bisector.sideHi = hi > 0;
            gates.push_back(bisector);
        }
    const auto inside = [](const GateDesc& g, double x, double y, bool withY) {
        // An upper side at or above the open limit has no bound, so even infinity passes it. A NaN
        // limit fails both comparisons and lets nothing through.
        const auto below = [](double v, double limit) { return v < limit || limit >= kOpen; };
        if (g.type == "rect") return g.x0 <= x && x <= g.x1 && (!withY || (g.y0 <= y && y <= g.y1));
        if (g.type == "range") return g.x0 <= x && x <= g.x1;
        if (g.type == "quad") return g.x0 <= x && below(x, g.x1) && (!withY || (g.y0 <= y && below(y, g.y1)));
        return g.sideHi ? g.c <= x : x < g.c;
    };
    // Consecutive indices; every third; and a run with indices beyond every column, and beyond y
    // alone, among them.
    std::vector<std::vector<int32_t>> pops{iota(events), {}, {}};
    for (size_t i = 0; i < events; i += 3) pops[1].push_back(int32_t(i));
    pops[2] = iota(events - 1);
    // -1 and events + 3 are beyond both columns, while events - 1 has an x value but no entry in
    // shortY. That last index is readable just when y is not needed.
    pops[2].insert(pops[2].begin() + 40, {-1, int32_t(events) + 3, int32_t(events) - 1});
    const std::vector<float> shortY(yd.begin(), yd.end() - 1);  // the last event has no y value
    size_t keptAnywhere = 0;
    for (const GateDesc& g : gates) {
        for (const std::vector<float>* y : {&shortY, static_cast<const std::vector<float>*>(nullptr)}) {
            for (size_t p = 0; p < pops.size(); ++p) {
                std::vector<int32_t> expected;
                for (const int32_t i : pops[p]) {
                    // Ranges and bisectors never read y, so the short column must not cost them
                    // the last event.
                    const bool withY = y != nullptr && g.type != "range" && g.type != "bisector";
                    const bool readable = i >= 0 && size_t(i) < events && (!withY || size_t(i) < y->size());
                    if (readable && inside(g, double(xd[size_t(i)]), withY ? double((*y)[size_t(i)]) : 0.0, withY))
                        expected.push_back(i);
                }
                keptAnywhere += expected.size();
                EXPECT_EQ(MetalGating::applyGate(g, pops[p], xd, y, false), expected)
                    << g.type << " [" << g.x0 << ", " << g.x1 << "] x [" << g.y0 << ", " << g.y1 << "] c " << g.c
                    << (y ? "" : " without y") << ", population " << p;
            }
        }
    }
    // Guards against a hollow pass: if the reference rejected everything, empty results would
    // match throughout.
    EXPECT_GT(keptAnywhere, 0u);
}

TEST(ApplyGate, EmptyPopulationAndIndicesOutsideTheColumns) {
    const std::vector<float> xd{2, 2}, yd{15};
    GateDesc ellipse;
    ellipse.type = "ellipse";
    ellipse.cx = 2, ellipse.cy = 15;
    for (const GateDesc& g : {boxGate("rect"), boxGate("range"), ellipse}) {
        SCOPED_TRACE(g.type);
        EXPECT_TRUE(MetalGating::applyGate(g, {}, xd, &yd, false).empty());
        EXPECT_TRUE(MetalGating::applyGate(g, {}, xd, &yd, true).empty());
        // Index 1 has no y value, index -1 and 7 no value at all.
        const auto kept = MetalGating::applyGate(g, {-1, 0, 1, 7}, xd, &yd, false);
        // A range needs just x, so index 1 stays although its y is missing. The rectangle and the
        // ellipse need both values and keep index 0 alone, which is the ellipse's own centre.
        if (g.type == "range") EXPECT_EQ(kept, (std::vector<int32_t>{0, 1}));
        else EXPECT_EQ(kept, (std::vector<int32_t>{0}));
    }
}

TEST(ApplyGate, ParallelEqualsSerialOnRandomEvents) {
    constexpr size_t kEvents = 1'000'000;
    std::mt19937 random(5);
    std::normal_distribution<float> value(50, 30);
    std::vector<float> xd(kEvents), yd(kEvents);
    for (size_t i = 0; i < kEvents; ++i) xd[i] = value(random), yd[i] = value(random);
    xd[17] = kNaNf;
    yd[4242] = kNaNf;
    std::vector<int32_t> pop;
    // Steps of 1 or 2 keep about two thirds of the million events: far above the parallel
    // threshold, and with gaps, so that position and index differ.
    for (size_t i = 0; i < kEvents; i += 1 + random() % 2) pop.push_back(int32_t(i));
    const PlotValue poly = array({array({10, 10}), array({90, 20}), array({60, 95}), array({20, 70})});
    auto box = [](const char* type, double x0, double x1, double y0, double y1) {
        GateDesc g;
        g.type = type;
        g.x0 = x0, g.x1 = x1, g.y0 = y0, g.y1 = y1;
        return g;
    };
    GateDesc bisectorLo;
    bisectorLo.type = "bisector";
    bisectorLo.c = 45;
    bisectorLo.sideHi = false;
    std::vector<GateDesc> gates{
        box("rect", 1, 60, 10, 70),
        box("quad", 50, 1e9, -1e9, 50),
        box("range", 20, 55, 0, 0),
        bisectorLo,
        GateDesc::parse(dict({{"type", "poly"}, {"geom", object({{"poly", poly}})}})),
        GateDesc::parse(dict({{"type", "freehand"}, {"geom", object({{"poly", poly}})},
                              {"xTrans", linearAxis0To100()}, {"yTrans", linearAxis0To100()}})),
        flowJoPoly(poly),
        GateDesc::parse(dict({{"type", "ellipse"}, {"geom", object({{"cx", 50}, {"cy", 40}, {"rx", 30},
                                                                    {"ry", 10}, {"angle", 0.4}})}})),
        GateDesc::parse(dict({{"type", "ellipse"},
            {"geom", object({{"gateRes", 100}, {"chCx", 5}, {"chCy", 5}, {"chRx", 3}, {"chRy", 2},
                             {"chAngle", 1}, {"gateChX", linearScale0To1000()}, {"gateChY", linearScale0To1000()}})}})),
    };
    for (const GateDesc& g : gates) {
        SCOPED_TRACE(g.type);
        const auto serial = MetalGating::applyGate(g, pop, xd, &yd, false);
        // Equality says little if a gate keeps nothing or everything, so each one has to split the
        // events. The bounds are wide, as the standard leaves the exact numbers of
        // std::normal_distribution open.
        EXPECT_GT(serial.size(), 1000u);
        EXPECT_LT(serial.size(), pop.size());
        EXPECT_EQ(MetalGating::applyGate(g, pop, xd, &yd, true), serial);
    }
}

TEST(ApplyGate, OneGateFromSeveralThreadsAtOnce) {
    // Biexponential display axes and FlowJo biexponential scales: the functions that share tables.
    const PlotValue biex = object({{"kind", "biex"}, {"range", 262144}});
    const PlotValue fjBiex = object({{"kind", "biex"}, {"minRange", 0}, {"maxRange", 262144}, {"length", 256}});
    const PlotValue poly = array({array({-100, -100}), array({40000, 0}), array({30000, 90000}), array({0, 50000})});
    const std::vector<GateDesc> gates{
        GateDesc::parse(dict({{"type", "poly"}, {"geom", object({{"poly", poly}})}, {"xTrans", biex}, {"yTrans", biex}})),
        GateDesc::parse(dict({{"type", "poly"},
                              {"geom", object({{"poly", poly}, {"gateRes", 256}, {"gateChX", fjBiex}, {"gateChY", fjBiex}})}})),
    };
    std::mt19937 random(9);
    std::normal_distribution<float> value(20000, 30000);
    std::vector<float> xd(60000), yd(60000);
    for (size_t i = 0; i < xd.size(); ++i) xd[i] = value(random), yd[i] = value(random);
    const auto pop = iota(xd.size());
    for (const GateDesc& g : gates) {
        // Makes sure that parse chose display or channel space. A gate that fell back to data
        // space would not touch the biexponential functions this test is about.
        ASSERT_TRUE(!g.polyDisp.empty() || !g.polyChan.empty());
        const auto expected = MetalGating::applyGate(g, pop, xd, &yd, false);
        EXPECT_GT(expected.size(), 1000u);
        // All four slots exist before any thread starts and each thread writes its own, so no lock
        // is needed and nothing is reallocated under them.
        std::vector<std::vector<int32_t>> results(4);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < results.size(); ++t)
            threads.emplace_back([&, t] { results[t] = MetalGating::applyGate(g, pop, xd, &yd, t % 2 == 0); });
        // Joining first makes the threads' writes visible here. Two of the four calls were
        // parallel and two serial, and all must equal the result worked out beforehand.
        for (auto& thread : threads) thread.join();
        for (const auto& r : results) EXPECT_EQ(r, expected);
    }
}

}  // namespace
}  // namespace kestrilo
