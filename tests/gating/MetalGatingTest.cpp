#include "gating/IndexFilter.h"
#include "gating/MetalGating.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace kestrilo {
namespace {

std::vector<int32_t> iota(size_t n) {
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int32_t(i);
    return v;
}

TEST(FilterParallel, EmptyPopulationNeverCallsThePredicate) {
    int calls = 0;
    for (bool parallel : {false, true})
        EXPECT_TRUE(MetalGating::filterParallel({}, [&](int64_t) { return ++calls, true; }, parallel).empty());
    EXPECT_EQ(calls, 0);
}

TEST(FilterParallel, BelowThresholdRunsInOrderOnTheCallingThread) {
    const auto pop = iota(29999);
    const auto self = std::this_thread::get_id();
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
    ASSERT_EQ(kept.size(), 10000u);
    EXPECT_EQ(kept[1], 3);
}

TEST(FilterParallel, WorkersAndChunks) {
    EXPECT_EQ(MetalGating::filterWorkerCount(1), 2);
    EXPECT_EQ(MetalGating::filterWorkerCount(3), 3);
    EXPECT_EQ(MetalGating::filterWorkerCount(16), 8);
    EXPECT_EQ(MetalGating::filterChunkLength(30000, 8), 3750u);
    EXPECT_EQ(MetalGating::filterChunkLength(30000, 3), 10000u);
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
        std::vector<std::atomic<int>> calls(n);
        auto pred = [&](int64_t i) {
            calls[size_t(i)].fetch_add(1, std::memory_order_relaxed);
            return (i * 2654435761u) % 7 < 3;
        };
        const auto parallel = MetalGating::filterParallel(pop, pred, true);
        std::vector<int> perIndex(n);
        for (int32_t v : pop) ++perIndex[size_t(v)];
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i].load(), perIndex[i]) << i;
        EXPECT_EQ(parallel, MetalGating::filterParallel(pop, pred, false));
        EXPECT_EQ(MetalGating::filterParallel(pop, [](int64_t) { return true; }, true), pop);
    }
}

TEST(PointInPoly, EvenOddRuleOnTheSquareEdges) {
    const std::vector<MetalGating::Vertex> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case { double x, y; bool inside, onEdge; };
    const Case cases[] = {
        {5, 5, true, true},       {0, 5, true, true},   {5, 0, true, true},  // left and bottom: inside
        {10, 5, false, true},     {5, 10, false, true},                      // right and top: outside
        {0, 0, true, true},       {10, 10, false, true}, {10, 0, false, true}, {0, 10, false, true},
        {-1, 5, false, false},    {11, 5, false, false}, {5, -0.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(MetalGating::pointInPoly(c.x, c.y, square), c.inside);
        EXPECT_EQ(MetalGating::pointInPolyOnEdge(c.x, c.y, square), c.onEdge);
    }
    EXPECT_FALSE(MetalGating::pointInPoly(0, 0, {}));
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(0, 0, {}));
}

TEST(PointInPoly, DegeneratePolygonsOnlyOnEdge) {
    const std::vector<MetalGating::Vertex> one{{3, 4}};
    EXPECT_TRUE(MetalGating::pointInPolyOnEdge(3, 4, one));
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(3, 5, one));
    EXPECT_FALSE(MetalGating::pointInPoly(3, 4, one));
    const std::vector<MetalGating::Vertex> two{{0, 0}, {4, 2}};
    EXPECT_TRUE(MetalGating::pointInPolyOnEdge(2, 1, two));
    EXPECT_TRUE(MetalGating::pointInPolyOnEdge(4, 2, two));
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(6, 3, two));  // on the line, beyond the segment
    EXPECT_FALSE(MetalGating::pointInPolyOnEdge(2, 2, two));
    EXPECT_FALSE(MetalGating::pointInPoly(2, 1, two));
}

}  // namespace
}  // namespace kestrilo
