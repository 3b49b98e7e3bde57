// With the thresholds lowered, small populations take the parallel pieces and the polygon grid: every
// gate must still keep exactly the indices the serial pass keeps at the default thresholds.
#include "gating/GatingThresholds.h"
#include "gating/MetalGating.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace kestrilo {
namespace gating_thresholds_test {

// The thresholds given for one scope, the defaults back afterwards.
class Lowered {
public:
    explicit Lowered(const MetalGating::GatingThresholds& t) { MetalGating::setGatingThresholds(t); }
    ~Lowered() { MetalGating::setGatingThresholds({}); }
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;
};

GateDesc gateOf(std::string type) {
    GateDesc g;
    g.type = std::move(type);
    g.xChan = 0;
    g.yChan = 1;
    return g;
}

std::vector<GateDesc> gates() {
    std::vector<GateDesc> out;
    const std::vector<std::vector<GateDesc::Vertex>> polys = {
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
        {{0, 0}, {10, 10}, {10, 0}, {0, 10}},                                  // bow tie
        {{0, 0}, {8, 0}, {8, 8}, {6, 8}, {6, 2}, {2, 2}, {2, 8}, {0, 8}},      // concave, level edges
    };
    for (const auto& poly : polys) {
        GateDesc g = gateOf("poly");
        g.poly = poly;
        out.push_back(g);
    }
    GateDesc rect = gateOf("rect");
    rect.x0 = 2, rect.x1 = 7, rect.y0 = -1, rect.y1 = 4;
    out.push_back(rect);
    GateDesc ellipse = gateOf("ellipse");
    ellipse.cx = 5, ellipse.cy = 5, ellipse.rx = 4, ellipse.ry = 2, ellipse.angle = 0.5;
    out.push_back(ellipse);
    GateDesc range = gateOf("range");
    range.x0 = 1, range.x1 = 6;
    out.push_back(range);
    return out;
}

TEST(GatingThresholds, LoweredParallelAndGridKeepWhatTheSerialPassKeeps) {
    EXPECT_EQ(MetalGating::gatingThresholds(), MetalGating::GatingThresholds{});
    std::mt19937 random(17);
    std::uniform_int_distribution<int> coordinate(-4, 48);
    // Whole and quarter coordinates land on edges and vertices; the y column is shorter than x, and
    // the population holds stray indices and repeats, as a damaged file's may.
    std::vector<float> x(3000), y(2900);
    for (float& v : x) v = float(coordinate(random)) / 4;
    for (float& v : y) v = float(coordinate(random)) / 4;
    x[5] = std::numeric_limits<float>::quiet_NaN(), y[6] = std::numeric_limits<float>::infinity();
    std::vector<int32_t> pop;
    for (int32_t i = 0; i < int32_t(x.size()); i += 1 + int32_t(random() % 3)) pop.push_back(i);
    pop.insert(pop.begin() + 40, {-3, 3000, 2950, 7, 7});
    for (const size_t events : {size_t(63), size_t(64), size_t(65), size_t(500), pop.size()}) {
        const std::vector<int32_t> part(pop.begin(), pop.begin() + std::ptrdiff_t(events));
        for (const GateDesc& g : gates()) {
            SCOPED_TRACE(g.type + " over " + std::to_string(events) + " indices");
            const std::vector<int32_t> serial = MetalGating::applyGate(g, part, x, &y, false);
            if (g.type == "poly") {
                std::vector<int32_t> expected;
                for (const int32_t i : part)
                    if (i >= 0 && size_t(i) < y.size() && MetalGating::pointInPoly(x[size_t(i)], y[size_t(i)], g.poly))
                        expected.push_back(i);
                EXPECT_EQ(serial, expected);
            }
            const Lowered lowered({.parallelMinIndices = 64, .gridEventsPerVertex = 4});
            EXPECT_EQ(MetalGating::applyGate(g, part, x, &y, true), serial);
            EXPECT_EQ(MetalGating::applyGate(g, part, x, nullptr, true), MetalGating::applyGate(g, part, x, nullptr, false));
        }
    }
    EXPECT_EQ(MetalGating::gatingThresholds(), MetalGating::GatingThresholds{});
}

// Also with the workers capped: the pieces are the same, fewer threads take them.
TEST(GatingThresholds, LoweredParallelFilterCallsEachIndexOnceInOrder) {
    for (const size_t workers : {size_t(0), size_t(1), size_t(2)}) {
        const Lowered lowered({.parallelMinIndices = 64, .gridEventsPerVertex = 4096, .parallelWorkers = workers});
        for (const size_t n : {size_t(0), size_t(63), size_t(64), size_t(1000)}) {
            SCOPED_TRACE(std::to_string(n) + " indices, workers " + std::to_string(workers));
            std::vector<int32_t> pop(n), expected;
            for (size_t i = 0; i < n; ++i) {
                pop[i] = int32_t(n - i);  // descending: the result must keep pop's order, not sort it
                if ((i * 7) % 3 != 0) expected.push_back(pop[i]);
            }
            std::vector<std::atomic<int>> calls(n + 1);
            std::mutex m;
            std::set<std::thread::id> threads;
            const auto kept = MetalGating::filterParallel(
                pop,
                [&](int64_t i) {
                    calls[size_t(i)].fetch_add(1);
                    {
                        const std::lock_guard<std::mutex> lock(m);
                        threads.insert(std::this_thread::get_id());
                    }
                    return ((n - size_t(i)) * 7) % 3 != 0;
                },
                true);
            EXPECT_EQ(kept, expected);
            for (size_t i = 1; i <= n; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
            if (workers > 0) EXPECT_LE(threads.size(), workers);
        }
    }
}

}  // namespace gating_thresholds_test
}  // namespace kestrilo
