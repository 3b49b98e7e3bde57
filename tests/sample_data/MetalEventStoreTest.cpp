/*
 * Tests the store that keeps event columns in memory under file, version and channel. A file's
 * columns belong to one version, so storing another version drops the old ones. Files are evicted
 * whole, least recently used first, when a store exceeds the byte budget, on trim() or under
 * memory pressure. Columns are handed out as shared pointers, so a reader keeps its data after
 * eviction. The byte counts expected here follow from four bytes per float.
 */
#include "sample_data/MetalEventStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kestrilo {
namespace {

// Makes a column that counts up from first. Its size in the store is 4 × count bytes, so
// values(10) weighs 40.
std::vector<float> values(size_t count, float first = 0) {
    std::vector<float> column(count);
    for (size_t i = 0; i < count; ++i) column[i] = first + static_cast<float>(i);
    return column;
}

TEST(MetalEventStore, ColumnKeysJoinFileVersionAndChannel) {
    EXPECT_EQ(MetalEventStore::columnKey("f3", 2, 7), "f3|2|7");
    EXPECT_EQ(MetalEventStore::columnKey("f", -1, 0), "f|-1|0");
    EXPECT_EQ(&MetalEventStore::shared(), &MetalEventStore::shared());
    MetalEventStore fresh;
    // The budget of a new store is 400 MiB: 400 × 1048576 bytes.
    EXPECT_EQ(fresh.byteCapacity(), 419430400);
    EXPECT_EQ(fresh.totalBytes(), 0);
}

TEST(MetalEventStore, LookupSharesTheStoredColumn) {
    MetalEventStore store;
    auto column = std::make_shared<const std::vector<float>>(values(5, 1));
    store.store("a", 1, 0, column);
    const EventColumn first = store.channel("a", 1, 0);
    const EventColumn second = store.channel("a", 1, 0);
    ASSERT_TRUE(first);
    // Comparing addresses, not contents, shows that storing and looking up share one vector
    // instead of copying it.
    EXPECT_EQ(first.get(), column.get());
    EXPECT_EQ(second.get(), column.get());
    EXPECT_EQ(*first, values(5, 1));
    // One miss each for the channel, the version and the file; every part of the key has to match.
    EXPECT_FALSE(store.channel("a", 1, 1));
    EXPECT_FALSE(store.channel("a", 3, 0));
    EXPECT_FALSE(store.channel("b", 1, 0));
    EXPECT_EQ(store.totalBytes(), 20);
}

TEST(MetalEventStore, AnotherVersionReplacesTheFilesColumns) {
    MetalEventStore store;
    store.store("A", 1, 0, values(10));
    store.store("A", 1, 1, values(10));
    store.store("B", 1, 0, values(3));
    // 40 + 40 for A and 12 for B. Storing version 2 of A then takes off 80 and adds 20, which
    // leaves 32.
    EXPECT_EQ(store.totalBytes(), 92);
    store.store("A", 2, 0, values(5));
    EXPECT_FALSE(store.hasChannel("A", 1, 0));
    EXPECT_FALSE(store.hasChannel("A", 1, 1));
    EXPECT_TRUE(store.hasChannel("A", 2, 0));
    EXPECT_TRUE(store.hasChannel("B", 1, 0));   // other files keep theirs
    EXPECT_EQ(store.totalBytes(), 32);
    store.store("A", 2, 1, values(6));
    EXPECT_TRUE(store.hasChannel("A", 2, 0));   // the same version stays
    EXPECT_EQ(store.totalBytes(), 56);
}

TEST(MetalEventStore, StoringUnderAnExistingKeyReplacesTheColumn) {
    MetalEventStore store;
    store.store("A", 1, 0, values(10));
    store.store("A", 1, 0, values(4, 100));
    // The replaced column's 40 bytes are taken off before the new 16 count, so the total is 16 and
    // not 56.
    EXPECT_EQ(store.totalBytes(), 16);
    EXPECT_EQ(*store.channel("A", 1, 0), values(4, 100));
    store.store("A", 1, 0, std::vector<float>{});
    EXPECT_EQ(store.totalBytes(), 0);
    // An empty column weighs nothing but is still present: the lookup returns a column with no
    // values, which differs from a miss.
    ASSERT_TRUE(store.channel("A", 1, 0));
    EXPECT_TRUE(store.channel("A", 1, 0)->empty());
}

TEST(MetalEventStore, StoreEvictsLeastRecentlyUsedFilesButNeverTheOneJustWritten) {
    {
        MetalEventStore store;
        store.setByteCapacity(100);
        store.store("A", 1, 0, values(20));
        store.store("B", 1, 0, values(20));   // 80 + 80 > 100: A goes
        EXPECT_FALSE(store.hasChannel("A", 1, 0));
        EXPECT_TRUE(store.hasChannel("B", 1, 0));
        EXPECT_EQ(store.totalBytes(), 80);
        EXPECT_EQ(store.fileLru(), std::vector<std::string>{"B"});
    }
    {
        MetalEventStore store;
        store.setByteCapacity(100);
        store.store("A", 1, 0, values(40));   // 160 bytes alone: kept
        EXPECT_TRUE(store.hasChannel("A", 1, 0));
        EXPECT_EQ(store.totalBytes(), 160);
        store.store("A", 1, 1, values(1));    // still its own file: kept whole
        EXPECT_EQ(store.totalBytes(), 164);
    }
}

TEST(MetalEventStore, AHitMarksTheFileRecentlyUsedAndAMissOrPresenceTestDoesNot) {
    MetalEventStore store;
    store.store("A", 1, 0, values(10));
    store.store("B", 1, 0, values(10));
    store.store("C", 1, 0, values(10));
    // Neither the presence test nor the miss on channel 9 may move A, which stays the oldest until
    // the successful lookup below.
    EXPECT_TRUE(store.hasChannel("A", 1, 0));
    EXPECT_FALSE(store.channel("A", 1, 9));
    EXPECT_EQ(store.fileLru(), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_TRUE(store.channel("A", 1, 0));
    EXPECT_EQ(store.fileLru(), (std::vector<std::string>{"B", "C", "A"}));
    // B is now the oldest, so it goes first when D needs room.
    store.setByteCapacity(120);
    // D brings the total to 160 bytes. Dropping B leaves 120, exactly the budget, and that is
    // allowed, so C and A stay.
    store.store("D", 1, 0, values(10));
    EXPECT_FALSE(store.hasChannel("B", 1, 0));
    EXPECT_TRUE(store.hasChannel("C", 1, 0));
    EXPECT_TRUE(store.hasChannel("A", 1, 0));
    EXPECT_EQ(store.fileLru(), (std::vector<std::string>{"C", "A", "D"}));
}

TEST(MetalEventStore, LoweringTheBudgetEvictsOnlyAtTheNextStore) {
    MetalEventStore store;
    store.store("A", 1, 0, values(10));
    store.store("B", 1, 0, values(10));
    store.setByteCapacity(10);
    EXPECT_EQ(store.totalBytes(), 80);
    EXPECT_TRUE(store.hasChannel("A", 1, 0));
    // The total becomes 84 against a budget of 10: A goes (44), then B (4), and the total fits.
    store.store("C", 1, 0, values(1));
    EXPECT_FALSE(store.hasChannel("A", 1, 0));
    EXPECT_FALSE(store.hasChannel("B", 1, 0));
    EXPECT_EQ(store.totalBytes(), 4);
}

TEST(MetalEventStore, TrimAndPressureDropWholeFilesNewestIncluded) {
    MetalEventStore store;
    store.store("A", 1, 0, values(10));
    store.store("A", 1, 1, values(10));
    store.store("B", 1, 0, values(10));
    store.store("C", 1, 0, values(10));   // 160 bytes: A 80, B 40, C 40
    // Dropping A, the oldest, frees both its columns at once: 160 falls to 80, which is within
    // 100, so B and C stay.
    store.trim(100);
    EXPECT_FALSE(store.hasChannel("A", 1, 0));
    EXPECT_FALSE(store.hasChannel("A", 1, 1));   // never half a file
    EXPECT_EQ(store.totalBytes(), 80);
    store.trim(80);
    EXPECT_EQ(store.totalBytes(), 80);            // already within the target
    store.trim(0);
    EXPECT_EQ(store.totalBytes(), 0);
    EXPECT_TRUE(store.fileLru().empty());
    store.trim(-5);                                // nothing left: ends at once
}

TEST(MetalEventStore, MemoryPressureWarningHalvesCriticalEmpties) {
    constexpr size_t kMiB = 1 << 20;
    MetalEventStore store;
    store.setByteCapacity(400 * int64_t{kMiB});
    // Five files of 64 MiB each (16 Mi floats): 320 MiB.
    for (int f = 0; f < 5; ++f) store.store("f" + std::to_string(f), 1, 0, std::vector<float>(16 * kMiB));
    EXPECT_EQ(store.totalBytes(), 320 * int64_t{kMiB});
    // Half the budget is 200 MiB. After f0 goes 256 MiB remain, still too much; after f1 it is 192
    // and eviction stops.
    store.handleMemoryPressure(false);   // target 200 MiB: f0 and f1 go
    EXPECT_EQ(store.totalBytes(), 192 * int64_t{kMiB});
    EXPECT_EQ(store.fileLru(), (std::vector<std::string>{"f2", "f3", "f4"}));
    store.handleMemoryPressure(true);
    EXPECT_EQ(store.totalBytes(), 0);
    EXPECT_TRUE(store.fileLru().empty());
    EXPECT_FALSE(store.hasChannel("f4", 1, 0));
}

TEST(MetalEventStore, ClearAllEmptiesEverythingButKeepsTheBudget) {
    MetalEventStore store;
    store.setByteCapacity(1000);
    store.store("A", 3, 0, values(10));
    // This pointer shares ownership of the column, which keeps the values alive after clearAll()
    // drops the store's own hold.
    const EventColumn held = store.channel("A", 3, 0);
    store.clearAll();
    EXPECT_EQ(store.totalBytes(), 0);
    EXPECT_FALSE(store.hasChannel("A", 3, 0));
    EXPECT_TRUE(store.fileLru().empty());
    EXPECT_EQ(store.byteCapacity(), 1000);
    EXPECT_EQ(*held, values(10));   // a reader's column outlives its eviction
}

TEST(MetalEventStore, ConcurrentWritersReadersAndTrimmersKeepTheCountExact) {
    MetalEventStore store;
    // The budget is 1024 bytes, four columns of 256 bytes each, while the threads write six files,
    // so evictions happen throughout.
    store.setByteCapacity(4 * 4 * 64);   // room for a few files of 64 values
    std::atomic<bool> badColumn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string file = "f" + std::to_string((t + i) % 6);
                // The version changes every 50 rounds and threads reach the change at different
                // times, so they also replace each other's versions.
                const int64_t ver = (i / 50) % 3;
                if (i % 3 == 0) store.store(file, ver, i % 4, values(64, static_cast<float>(ver)));
                // A miss is normal here, since another thread may have evicted or replaced the
                // column. A column that is found must be whole and start with its own version
                // number, which store() wrote as the first value.
                if (const EventColumn column = store.channel(file, ver, i % 4)) {
                    if (column->size() != 64 || (*column)[0] != static_cast<float>(ver)) badColumn = true;
                }
                if (i % 97 == 0) store.handleMemoryPressure(t % 2 == 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(badColumn);
    // The incremental count matches what is stored.
    int64_t counted = 0;
    // The loops cover versions 0 to 2 and channels 0 to 3, the full ranges the threads wrote, so
    // the sum takes in every column still stored.
    for (const std::string& file : store.fileLru())
        for (int64_t ver = 0; ver < 3; ++ver)
            for (int64_t chan = 0; chan < 4; ++chan)
                if (const EventColumn column = store.channel(file, ver, chan)) counted += 4 * static_cast<int64_t>(column->size());
    EXPECT_EQ(store.totalBytes(), counted);
    store.trim(0);
    EXPECT_EQ(store.totalBytes(), 0);
}

}  // namespace
}  // namespace kestrilo
