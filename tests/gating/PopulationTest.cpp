/*
 * Checks how gates narrow a sample to the ascending list of event indices that pass them. One
 * route, population, applies a vector of gates in the order given; the other, resolvePopulation,
 * starts from a gate id, follows parent links and keeps its results in a memo. Both read their
 * values through a channel reader, here a fake over in-memory columns, so a test can withhold a
 * column and see which channels were asked for. A null Population means that no answer could be
 * worked out, while an empty one means that no event passed. The last test swaps the fake for the
 * reader over a real store.
 */
#include "gating/MetalGating.h"

#include "GateDictFixture.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrilo {
namespace {

using MetalGating::Column;
using MetalGating::Population;
using MetalGating::PopulationMemo;

// Columns by channel; counts every request so tests can see what was read again.
struct FakeReader {
    // A channel with no entry here plays the part of a missing column: the reader answers null for
    // it.
    std::map<int64_t, Column> columns;
    std::map<int64_t, int> requests;
    // The reader holds a pointer to this object, so the object must outlive it. Readers made from
    // one fake share its columns and its counts.
    MetalGating::ChannelReader reader() {
        return [this](int64_t chan) -> Column {
            // Counted before the lookup, so a request for a missing channel shows too; the tests
            // that ask for channels 4 and 7 rely on that.
            ++requests[chan];
            auto it = columns.find(chan);
            return it == columns.end() ? nullptr : it->second;
        };
    }
};

Column column(std::vector<float> values) { return std::make_shared<const std::vector<float>>(std::move(values)); }

// Both bounds are inclusive: 2 to 8 keeps the events at 2 and at 8. The parent matters only to
// resolvePopulation, since population takes its order from the vector.
GateDesc rangeGate(std::string id, std::optional<std::string> parent, double x0, double x1, int64_t xChan = 0) {
    GateDesc g;
    g.type = "range";
    g.id = std::move(id);
    g.parentId = std::move(parent);
    g.x0 = x0, g.x1 = x1, g.xChan = xChan;
    return g;
}

// Gives a braced list a type, so that it can stand inside an EXPECT_EQ and be compared with a
// population.
std::vector<int32_t> ints(std::initializer_list<int32_t> v) { return v; }

// GoogleTest builds a new fixture for each test, so changes to the gates, columns or memo in one
// test do not reach the next.
class PopulationTest : public ::testing::Test {
protected:
    // Ten events: x = 0 ... 9 on channel 0, y = 9 ... 0 on channel 1.
    PopulationTest() {
        std::vector<float> x, y;
        // x and y add up to 9 for each event, so a bound on y can be read as one on x.
        for (int i = 0; i < 10; ++i) x.push_back(float(i)), y.push_back(float(9 - i));
        fake.columns[0] = column(x);
        fake.columns[1] = column(y);
        // With the ten events, g1 keeps 2 to 8. Its children then narrow that: g2 to 5 to 8, and
        // g3 to 2 and 3.
        gates["g1"] = rangeGate("g1", std::nullopt, 2, 8);
        gates["g2"] = rangeGate("g2", "g1", 5, 100);
        gates["g3"] = rangeGate("g3", "g1", 0, 3);
    }
    // Calls through this helper share the fixture's memo, file id and version, so a later call may
    // be answered from an earlier one. A test that needs a fresh computation must empty the memo
    // or call resolvePopulation with another key.
    Population resolve(std::optional<std::string> id, int64_t tot = 10) {
        return MetalGating::resolvePopulation(gates, id, "f1", 1, tot, fake.reader(), memo, false);
    }
    FakeReader fake;
    std::unordered_map<std::string, GateDesc> gates;
    PopulationMemo memo;
};

TEST_F(PopulationTest, ChainAppliesGatesInOrder) {
    GateDesc box;
    box.type = "rect";
    box.x0 = 0, box.x1 = 9, box.y0 = 0, box.y1 = 4;  // y <= 4: x >= 5
    box.yChan = 1;
    // The range leaves 2 to 8 and the box takes 5 to 9 of x, so 5 to 8 pass both.
    const Population pop = MetalGating::population(10, {rangeGate("a", {}, 2, 8), box}, fake.reader());
    ASSERT_TRUE(pop);
    EXPECT_EQ(*pop, ints({5, 6, 7, 8}));
    ASSERT_TRUE(MetalGating::population(3, {}, fake.reader()));
    EXPECT_EQ(*MetalGating::population(3, {}, fake.reader()), ints({0, 1, 2}));
    // The map gains a key for each channel asked for: 0 for x and 1 for the box's y. The calls
    // without gates add none.
    EXPECT_TRUE(fake.requests.size() == 2);
}

TEST_F(PopulationTest, AColumnShorterThanTheSampleGivesNoPopulation) {
    GateDesc box;
    box.type = "rect";
    box.x0 = 0, box.x1 = 9, box.y0 = 0, box.y1 = 9;
    box.yChan = 1;
    std::vector<float> shortY{1, 2, 3};
    fake.columns[1] = column(shortY);
    for (const GateDesc& g : {rangeGate("a", {}, 0, 9), box}) {
        SCOPED_TRACE(g.type);
        // 11 events but 10 x values: the x column cannot answer for the last one.
        EXPECT_FALSE(MetalGating::population(11, {g}, fake.reader()));
        // The gate is filed under the same id that it carries. Both rounds use g9, so the memo has
        // to stay empty after a failure for the second round to be computed at all.
        gates = {{"g9", g}};
        gates["g9"].id = "g9";
        EXPECT_FALSE(resolve("g9", 11));
        EXPECT_TRUE(memo.byGate.empty());
    }
    EXPECT_FALSE(MetalGating::population(10, {box}, fake.reader()));  // the y column is short
    ASSERT_TRUE(MetalGating::population(3, {box}, fake.reader()));     // both cover three events
    EXPECT_EQ(*MetalGating::population(3, {box}, fake.reader()), ints({0, 1, 2}));
}

TEST_F(PopulationTest, NoEventsStillAsksForTheColumn) {
    const Population none = MetalGating::population(0, {}, fake.reader());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Even with nothing to test, a gate's x column is requested once. That is why the same call on
    // channel 7, which has no column, gives null instead of an empty population.
    const Population empty = MetalGating::population(0, {rangeGate("a", {}, 0, 1)}, fake.reader());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(fake.requests[0], 1);
    EXPECT_FALSE(MetalGating::population(0, {rangeGate("a", {}, 0, 1, 7)}, fake.reader()));
    EXPECT_EQ(fake.requests[7], 1);
}

TEST_F(PopulationTest, MissingXColumnMakesTheChainAbsent) {
    // The second gate's column is missing even though the first gate left nothing.
    EXPECT_FALSE(MetalGating::population(10, {rangeGate("a", {}, 100, 200), rangeGate("b", {}, 0, 1, 5)},
                                         fake.reader()));
}

TEST_F(PopulationTest, MissingYColumnIsNoFailure) {
    GateDesc box;
    box.type = "rect";
    box.x0 = 7, box.x1 = 9, box.y0 = 100, box.y1 = 200;  // no y would pass, but y is absent
    box.yChan = 4;
    // With no y column to read, population lets x alone decide, so the box keeps 7 to 9 although
    // its y bounds would reject them all.
    const Population pop = MetalGating::population(10, {box}, fake.reader());
    ASSERT_TRUE(pop);
    EXPECT_EQ(*pop, ints({7, 8, 9}));
    EXPECT_EQ(fake.requests[4], 1);
}

// Resolved for counts and statistics, a two-dimensional gate whose y column is missing is no
// population (on x alone it would hold events outside it); kinds that test x alone do not need y.
TEST_F(PopulationTest, ResolvedGateMissingItsYColumnIsAbsent) {
    for (const char* type : {"rect", "quad", "poly", "ellipse"}) {
        GateDesc g = rangeGate("b", "g1", 0, 9);
        g.type = type;
        g.y0 = 0, g.y1 = 9;
        g.yChan = 4;
        gates["b"] = g;
        // An empty memo makes each kind be computed, not answered by what an earlier round stored
        // under b.
        memo = {};
        EXPECT_FALSE(resolve("b")) << type;
        EXPECT_TRUE(resolve("g1")) << "its parent stands";
    }
    for (const char* type : {"range", "bisector"}) {
        GateDesc g = rangeGate("b", "g1", 0, 9);
        g.type = type;
        g.c = 5;
        g.yChan = 4;
        gates["b"] = g;
        memo = {};
        EXPECT_TRUE(resolve("b")) << type;
    }
}

TEST_F(PopulationTest, UnknownKindInTheMiddlePassesThrough) {
    GateDesc odd = rangeGate("b", {}, 100, 200);
    // Kinds are matched by exact case, so this is not a range gate and its bounds, which would
    // leave nothing, are ignored. What remains is 2 to 8 cut by 0 to 4.
    odd.type = "Range";
    const Population pop = MetalGating::population(10, {rangeGate("a", {}, 2, 8), odd, rangeGate("c", {}, 0, 4)},
                                                   fake.reader());
    ASSERT_TRUE(pop);
    EXPECT_EQ(*pop, ints({2, 3, 4}));
}

TEST_F(PopulationTest, AbsentOrUnknownIdIsAllEventsAndNotMemoised) {
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("nope")}) {
        const Population pop = resolve(id, 4);
        ASSERT_TRUE(pop);
        EXPECT_EQ(*pop, ints({0, 1, 2, 3}));
    }
    // With no gates left even g1 is an unknown id, and the answer is again every event, without a
    // column being read.
    gates.clear();
    ASSERT_TRUE(resolve("g1"));
    EXPECT_EQ(resolve("g1")->size(), 10u);
    EXPECT_TRUE(memo.byGate.empty());
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(PopulationTest, ParentNamingNoGateMeansAllEvents) {
    gates["g2"].parentId = "gone";
    const Population pop = resolve("g2");
    ASSERT_TRUE(pop);
    // Event 9 is in because g1, which would have cut it off at 8, is no longer above g2.
    EXPECT_EQ(*pop, ints({5, 6, 7, 8, 9}));
    EXPECT_EQ(memo.byGate.size(), 1u);
}

TEST_F(PopulationTest, TheMemoNeverAnswersForAnotherSampleVersionOrCount) {
    const Population first = resolve("g2");
    ASSERT_TRUE(first);
    const int before = fake.requests[0];
    const struct {
        const char* fileId;
        int64_t ver, tot;
    } others[] = {{"f2", 1, 10}, {"f1", 2, 10}, {"f1", 1, 6}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.fileId);
        const int requests = fake.requests[0];
        const Population p =
            MetalGating::resolvePopulation(gates, "g2", other.fileId, other.ver, other.tot, fake.reader(), memo, false);
        ASSERT_TRUE(p);
        // This compares pointers, not contents: for the first two rows the indices are the same,
        // yet the population must be a new object.
        EXPECT_NE(p, first);                         // computed afresh
        EXPECT_EQ(fake.requests[0], requests + 2);  // g1 and g2 read their columns again
    }
    // Six events have x from 0 to 5, and g2 starts at 5, so one event is left.
    EXPECT_EQ(*MetalGating::resolvePopulation(gates, "g2", "f1", 1, 6, fake.reader(), memo, false), ints({5}));
    EXPECT_GT(fake.requests[0], before);
}

TEST_F(PopulationTest, ChildrenReuseTheMemoisedParent) {
    const Population g2 = resolve("g2");
    ASSERT_TRUE(g2);
    EXPECT_EQ(*g2, ints({5, 6, 7, 8}));
    ASSERT_EQ(memo.byGate.count("g1"), 1u);
    // Holding this pointer keeps the first population alive, so the recomputed one cannot land at
    // the same address and the inequality at the end of the test is meaningful.
    const Population g1 = memo.byGate["g1"];
    EXPECT_EQ(*g1, ints({2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(fake.requests[0], 2);  // g1, then g2

    const Population g3 = resolve("g3");
    ASSERT_TRUE(g3);
    EXPECT_EQ(*g3, ints({2, 3}));
    EXPECT_EQ(fake.requests[0], 3);  // only g3's own column: the parent came from the memo
    EXPECT_EQ(memo.byGate["g1"], g1);
    EXPECT_EQ(resolve("g3"), g3);     // a memo hit returns the very population
    EXPECT_EQ(fake.requests[0], 3);

    memo.byGate.clear();
    const Population again = resolve("g3");
    // Two more than before: with the memo emptied, g1 has to be read again ahead of g3.
    EXPECT_EQ(fake.requests[0], 5);
    EXPECT_EQ(*again, *g3);
    EXPECT_NE(memo.byGate["g1"], g1);  // recomputed
}

TEST_F(PopulationTest, MissingColumnOnThePathIsAbsentAndNotMemoised) {
    gates["g1"].xChan = 6;
    EXPECT_FALSE(resolve("g2"));
    EXPECT_TRUE(memo.byGate.empty());
    EXPECT_EQ(fake.requests[0], 0);  // stopped at the parent
    // Once the column can be supplied, the same call computes it.
    fake.columns[6] = fake.columns[0];
    // This succeeds only because the earlier failure left nothing behind in the memo. Channel 6
    // now shares channel 0's column.
    ASSERT_TRUE(resolve("g2"));
    EXPECT_EQ(memo.byGate.size(), 2u);
}

TEST_F(PopulationTest, CyclesEndAndGiveNoPopulation) {
    gates["g1"].parentId = "g3";  // g3 -> g1 -> g3
    // g2 is not on the loop itself but its parents lead into it, so the walk must notice a repeat
    // of any gate, not just of the one it began with.
    EXPECT_FALSE(resolve("g2"));
    EXPECT_FALSE(resolve("g3"));
    gates["self"] = rangeGate("self", "self", 0, 9);
    EXPECT_FALSE(resolve("self"));
    EXPECT_TRUE(memo.byGate.empty());
}

TEST_F(PopulationTest, DeepChainsNeedNoRecursion) {
    constexpr int kDepth = 100000;
    gates.clear();
    for (int i = 0; i < kDepth; ++i) {
        const std::string id = "d" + std::to_string(i);
        // Lower bounds alternate between 0 and 1, so the whole chain leaves 1 to 9. Each gate's
        // parent is the one before it, and the first has none.
        gates[id] = rangeGate(id, i ? std::optional<std::string>("d" + std::to_string(i - 1)) : std::nullopt, i % 2, 9);
    }
    const Population pop = resolve("d" + std::to_string(kDepth - 1));
    ASSERT_TRUE(pop);
    EXPECT_EQ(*pop, ints({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(memo.byGate.size(), size_t(kDepth));
}

TEST_F(PopulationTest, EventCountsBeyondThirtyTwoBitIndices) {
    EXPECT_FALSE(MetalGating::population(MetalGating::kMaxEvents + 1, {}, fake.reader()));
    EXPECT_FALSE(resolve("g1", MetalGating::kMaxEvents + 1));
    // A negative count is treated as no events, not as a failure, unlike a count above the limit.
    const Population negative = MetalGating::population(-5, {}, fake.reader());
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->empty());
}

TEST_F(PopulationTest, ParallelSwitchGivesTheSamePopulation) {
    constexpr size_t kEvents = 100000;
    std::vector<float> x(kEvents);
    // 7919 shares no factor with 1000, so every 1000 events take each value from 0 to 999 once, in
    // scattered order. The two gates together keep 400 to 800, which is 401 values of 100 events
    // each, or 40100.
    for (size_t i = 0; i < kEvents; ++i) x[i] = float((i * 7919) % 1000);
    fake.columns[0] = column(x);
    gates["g1"] = rangeGate("g1", std::nullopt, 100, 800);
    gates["g2"] = rangeGate("g2", "g1", 400, 1000);
    // A memo of its own, since the shared one would hand back the serial result and nothing would
    // run in parallel.
    PopulationMemo parallelMemo;
    const Population serial = resolve("g2", kEvents);
    const Population parallel =
        MetalGating::resolvePopulation(gates, "g2", "f1", 1, kEvents, fake.reader(), parallelMemo, true);
    ASSERT_TRUE(serial && parallel);
    EXPECT_EQ(*serial, *parallel);
    EXPECT_GT(serial->size(), 30000u);
}

TEST(PopulationReader, ReadsTheRegistrysColumns) {
    MetalEventStore events;
    NativeFcsStore store(events);
    const GateDesc all = rangeGate("a", {}, -1e30, 1e30);
    EXPECT_FALSE(MetalGating::population(5, {all}, MetalGating::channelReader(store, "unregistered", 1)));

    const auto file = kestrilo::testing::sharedDataFile("fcs/data_set_simple_line_100.fcs");
    if (!file) GTEST_SKIP() << "shared sample data not present: fcs/data_set_simple_line_100.fcs";
    store.registerFile("f1", file->string(), std::nullopt);
    const auto reader = MetalGating::channelReader(store, "f1", 2);
    const Column x = reader(0);
    ASSERT_TRUE(x);
    ASSERT_EQ(x->size(), 100u);
    const Population everything = MetalGating::population(100, {all}, reader);
    ASSERT_TRUE(everything);
    EXPECT_EQ(everything->size(), 100u);
    // The upper half of channel 0 by its median.
    std::vector<float> sorted = *x;
    std::sort(sorted.begin(), sorted.end());
    // Of 100 sorted values, those at positions 50 to 99 are at least sorted[50], so 50 or more
    // events pass. Ties below that position can add to them, hence the count taken from the column
    // itself.
    const Population upper = MetalGating::population(100, {rangeGate("u", {}, sorted[50], 1e30)}, reader);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->size(), size_t(std::count_if(x->begin(), x->end(), [&](float v) { return v >= sorted[50]; })));
    EXPECT_GE(upper->size(), 50u);
    EXPECT_FALSE(MetalGating::population(100, {rangeGate("z", {}, 0, 1, 99)}, reader));  // no such channel
}

}  // namespace
}  // namespace kestrilo
