/*
 * Checks a cache of plot GPU data that keeps its total size within a byte budget by dropping the
 * least recently used entries. Stores and hits stamp entries from one access clock, and those
 * stamps decide who goes first when a store or a memory pressure event trims the cache. Pins sit
 * outside that order: they are held by id under an owner's token and keep an entry through
 * trimming, even over budget. The byte counts are tiny and chosen so that each eviction can be
 * worked out by hand.
 */
#include "plots/PlotDataStore.h"

#include "foundation/Dispatch.h"
#include "foundation/MemoryPressure.h"
#include "foundation/NumberText.h"
#include "sample_data/MetalMemoryBudget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

// GPU data holding exactly bytes, as the cache measures it.
PlotGPUData sized(int64_t bytes, int64_t marker = 0) {
    PlotGPUData data;
    // A null buffer with a stated length is enough here: the tests compare sizes and markers and
    // read no contents.
    data.frameGeomBuffer = GPUBuffer(nullptr, bytes);
    data.frameGeomVertexCount = marker;  // tells copies of different stores apart
    return data;
}

// Asks contains and not data, because a hit through data counts as a use and would change the
// eviction order under test. The result follows the order of ids, not age.
std::vector<std::string> cachedOf(const PlotDataStore& store, const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    for (const std::string& id : ids)
        if (store.contains(id)) kept.push_back(id);
    return kept;
}

// The total goes 300, 500, then 250: the old 300 bytes of a are taken off before its new 50 count.
TEST(PlotDataStore, StoringAgainReplacesTheSizeAndTakesANewerStamp) {
    PlotDataStore store(1000);
    store.store("a", sized(300));
    store.store("b", sized(200));
    const int64_t firstStamp = *store.lastAccess("a");
    store.store("a", sized(50, 7));
    EXPECT_EQ(store.totalBytes(), 250);
    EXPECT_EQ(store.entryCount(), 2u);
    // Stamps are compared before the data calls below, since a hit would itself raise the stamp of
    // a.
    EXPECT_GT(*store.lastAccess("a"), *store.lastAccess("b"));
    EXPECT_GT(*store.lastAccess("a"), firstStamp);
    ASSERT_TRUE(store.data("a"));
    EXPECT_EQ(store.data("a")->frameGeomVertexCount, 7);
}

TEST(PlotDataStore, AHitCountsAsAUseAndAMissDoesNot) {
    PlotDataStore store(1000);
    store.store("a", sized(10, 1));
    const int64_t clock = store.accessClock();
    EXPECT_FALSE(store.data("missing"));
    EXPECT_EQ(store.accessClock(), clock);
    // The result is kept so that data is called once; a second call would move the clock by two
    // and break the exact checks below.
    const std::optional<PlotGPUData> hit = store.data("a");
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, sized(10, 1));
    EXPECT_EQ(store.accessClock(), clock + 1);
    EXPECT_EQ(*store.lastAccess("a"), clock + 1);
}

TEST(PlotDataStore, TrimmingTakesTheLeastRecentlyUsedFirst) {
    PlotDataStore store(100);
    store.store("a", sized(30));
    store.store("b", sized(30));
    store.store("c", sized(30));
    ASSERT_TRUE(store.data("a"));  // b is now the oldest
    // 90 + 30 = 120 is over 100, so b goes and 90 remain. The order of age is then c, a, d.
    store.store("d", sized(30));
    EXPECT_EQ(cachedOf(store, {"a", "b", "c", "d"}), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(store.totalBytes(), 90);

    // One large store pushes out as many of the oldest as it takes, and no more.
    store.store("e", sized(70));
    // 90 + 70 = 160: dropping c leaves 130 and dropping a leaves 100, which equals the budget and
    // so may stay.
    EXPECT_EQ(cachedOf(store, {"a", "c", "d", "e"}), (std::vector<std::string>{"d", "e"}));
    EXPECT_EQ(store.totalBytes(), 100);
}

TEST(PlotDataStore, AnEntryLargerThanTheBudgetGoesLastUnlessPinned) {
    PlotDataStore store(100);
    store.store("small", sized(10));
    // The total is 510. Dropping small leaves 500, still over 100, so the entry just stored goes
    // too.
    store.store("huge", sized(500));
    EXPECT_EQ(store.entryCount(), 0u);
    EXPECT_EQ(store.totalBytes(), 0);

    PlotDataStore::PinToken view;
    // The pin has to come before the store, which would otherwise drop huge at once. An id can be
    // pinned while nothing is cached under it.
    store.setPinned({"huge"}, view);
    store.store("small", sized(10));
    store.store("huge", sized(500));
    EXPECT_EQ(cachedOf(store, {"small", "huge"}), std::vector<std::string>{"huge"});
    EXPECT_EQ(store.totalBytes(), 500);
    EXPECT_GT(store.totalBytes(), store.byteBudget());
}

TEST(PlotDataStore, MemoryPressureTrimsToHalfOrToThePinnedEntries) {
    PlotDataStore store(101);
    const std::vector<std::string> ids{"p1", "p2", "p3", "p4", "p5"};
    for (const std::string& id : ids) store.store(id, sized(20));
    // 100 bytes fall to 80, 60, then 40; stopping at 60 would still be above half the budget.
    store.handleMemoryPressure(false);  // to 50 bytes: the three oldest go
    EXPECT_EQ(cachedOf(store, ids), (std::vector<std::string>{"p4", "p5"}));
    EXPECT_EQ(store.totalBytes(), 40);

    PlotDataStore::PinToken view;
    store.setPinned({"p4", "not-cached"}, view);
    store.store("p6", sized(20));
    // Unlike the milder event above, this one stops at no size: p5 and even the newest, p6, go
    // though 60 bytes fit the budget.
    store.handleMemoryPressure(true);
    EXPECT_EQ(cachedOf(store, {"p4", "p5", "p6"}), std::vector<std::string>{"p4"});
    EXPECT_EQ(store.totalBytes(), 20);
}

TEST(PlotDataStore, APressureSourceOnTheMainQueueTrimsTheStore) {
    PlotDataStore store(1000);
    store.store("kept", sized(100));
    store.store("dropped", sized(100));
    PlotDataStore::PinToken view;
    store.setPinned({"kept"}, view);
    MemoryPressureSource source(DispatchQueue::main(),
                                [&store](MemoryPressureEvent event) { store.handleMemoryPressure(event); });
    source.simulate(true);
    // The handler runs on the main queue, so the queue must be drained before the cache is
    // checked.
    ASSERT_TRUE(runMainQueueUntilIdle(10));
    EXPECT_EQ(cachedOf(store, {"kept", "dropped"}), std::vector<std::string>{"kept"});

    // A warning trims to half the budget: 700 bytes down to 500 takes the older unpinned entry.
    store.store("older", sized(300));
    store.store("newer", sized(300));
    // The pinned entry is the oldest of the three but is passed over; losing older brings 700 down
    // to 400.
    source.simulate(false);
    ASSERT_TRUE(runMainQueueUntilIdle(10));
    EXPECT_EQ(cachedOf(store, {"kept", "older", "newer"}), (std::vector<std::string>{"kept", "newer"}));
    source.cancel();
}

// An explicit evict overrides a pin, which trimming does not. Evicting an unknown id leaves the
// total at 50.
TEST(PlotDataStore, EvictRemovesPinnedEntriesButKeepsTheirPins) {
    PlotDataStore store(1000);
    PlotDataStore::PinToken view;
    store.setPinned({"a"}, view);
    store.store("a", sized(100));
    store.store("b", sized(50));
    store.evict("a");
    store.evict("never-stored");
    EXPECT_FALSE(store.contains("a"));
    EXPECT_TRUE(store.isPinned("a"));
    EXPECT_EQ(store.totalBytes(), 50);
    EXPECT_FALSE(store.lastAccess("a"));
}

// Nothing is stored here: pins are tracked by id alone, and an id counts as pinned while at least
// one token holds it.
TEST(PlotDataStore, AnIdStaysPinnedUntilEveryOwnerHasDroppedIt) {
    PlotDataStore store(100);
    PlotDataStore::PinToken first, second;
    store.setPinned({"shared", "firstOnly"}, first);
    store.setPinned({"shared"}, second);
    store.clearPinned(first);
    EXPECT_TRUE(store.isPinned("shared"));
    EXPECT_FALSE(store.isPinned("firstOnly"));

    store.setPinned({}, second);  // an empty set pins nothing
    EXPECT_FALSE(store.isPinned("shared"));

    store.setPinned({"x"}, second);
    store.setPinned({"y"}, second);  // replaces, never adds
    EXPECT_FALSE(store.isPinned("x"));
    EXPECT_TRUE(store.isPinned("y"));
}

TEST(PlotDataStore, PinsGoWithTheirToken) {
    PlotDataStore store(100);
    {
        PlotDataStore::PinToken view;
        store.setPinned({"a"}, view);
        store.store("a", sized(80));
        // 160 bytes exceed 100 and a may not go, so b is dropped although it is the newest.
        store.store("b", sized(80));  // b cannot stay beside the pinned a
        EXPECT_EQ(cachedOf(store, {"a", "b"}), std::vector<std::string>{"a"});
    }
    EXPECT_FALSE(store.isPinned("a"));
    store.store("b", sized(80));  // now a, the oldest, makes room
    EXPECT_EQ(cachedOf(store, {"a", "b"}), std::vector<std::string>{"b"});

    // A moved token carries the pins; the emptied one drops nothing when it goes.
    auto moved = std::make_unique<PlotDataStore::PinToken>();
    store.setPinned({"b"}, *moved);
    PlotDataStore::PinToken holder(std::move(*moved));
    // Held on the heap so that the emptied token can be destroyed while holder is still alive.
    moved.reset();
    EXPECT_TRUE(store.isPinned("b"));
    PlotDataStore::PinToken assigned;
    store.setPinned({"other"}, assigned);
    assigned = std::move(holder);  // drops "other", takes "b"
    EXPECT_TRUE(store.isPinned("b"));
    EXPECT_FALSE(store.isPinned("other"));
}

TEST(PlotDataStore, ATokenMayOutliveItsStoreAndMoveToAnother) {
    // Declared before both stores and so destroyed after them, which puts its final release past
    // the end of either store.
    PlotDataStore::PinToken view;
    auto first = std::make_unique<PlotDataStore>(100);
    first->setPinned({"a"}, view);
    PlotDataStore second(100);
    second.setPinned({"b"}, view);  // moving to another store drops the pins in the first
    EXPECT_FALSE(first->isPinned("a"));
    EXPECT_TRUE(second.isPinned("b"));
    first->setPinned({"c"}, view);
    EXPECT_FALSE(second.isPinned("b"));
    first.reset();  // the token's later release must not touch the destroyed store
}

TEST(PlotDataStore, ClearAllKeepsTheClockRunning) {
    PlotDataStore store(1000);
    PlotDataStore::PinToken view;
    store.setPinned({"a"}, view);
    store.store("a", sized(10));
    store.store("b", sized(10));
    // Stamps given after clearAll must exceed this value; a clock restarted from zero would repeat
    // old ones.
    const int64_t before = store.accessClock();
    store.clearAll();
    EXPECT_EQ(store.entryCount(), 0u);
    EXPECT_EQ(store.totalBytes(), 0);
    EXPECT_FALSE(store.isPinned("a"));
    EXPECT_EQ(store.byteBudget(), 1000);
    store.store("c", sized(10));
    EXPECT_GT(*store.lastAccess("c"), before);
    store.setPinned({"c"}, view);  // the token still works after its pins were cleared
    EXPECT_TRUE(store.isPinned("c"));
}

// The shared store reads the budget once, when first used; in a process of its own (whatever ran
// before in this one) the test decides the working set it sees.
TEST(PlotDataStoreDeathTest, TheSharedStoreTakesThePlotShareOfTheGpuBudget) {
    // This style runs the test binary afresh for each death test, so the shared store is not yet
    // built when the working set is assigned.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto budgetOnFirstUse = [](int64_t workingSet) {
        MetalMemoryBudget::recommendedWorkingSet = workingSet;
        const int64_t budget = PlotDataStore::shared().byteBudget();
        MetalMemoryBudget::recommendedWorkingSet = int64_t{1} << 30;  // read once: no later change counts
        // A second instance or a budget read again adds a word to the line, and the anchored
        // pattern then fails to match.
        const bool same = &PlotDataStore::shared() == &PlotDataStore::shared() &&
                          PlotDataStore::shared().byteBudget() == budget;
        const std::string line = "budget " + NumberText::integer(budget) + (same ? "" : " changed") + "\n";
        std::fputs(line.c_str(), stderr);
        // Leaving through exit gives the code the test expects; simply returning would count as a
        // failure to die.
        std::exit(0);
    };
    EXPECT_EXIT(budgetOnFirstUse(MetalMemoryBudget::defaultWorkingSet), ::testing::ExitedWithCode(0),
                "^budget 236223200\n$");
    // 16 shifted by 30 is 17179869184 bytes, of which the expected budget is about 11 percent. The
    // 64-bit type keeps the shift from overflowing an int.
    EXPECT_EXIT(budgetOnFirstUse(int64_t{16} << 30), ::testing::ExitedWithCode(0), "^budget 1889785609\n$");
}

TEST(PlotDataStoreDeathTest, UseOffTheMainThreadIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PlotDataStore store(100);
    // The store call runs in the child process, and join keeps that child waiting until the
    // assertion on the other thread ends it.
    EXPECT_DEATH(std::thread([&store] { store.store("a", sized(1)); }).join(), "main thread");
#endif
}

}  // namespace
}  // namespace kestrilo
