#include "foundation/Preferences.h"

#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "FileSizeLimit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using kestrilo::FileError;
using kestrilo::PreferenceValue;
using kestrilo::Preferences;
using kestrilo::testing::ScopedEnv;
using kestrilo::testing::withFileSizeLimit;
using kestrilo::testing::TempDir;
using kestrilo::testing::readFileBytes;
using kestrilo::testing::writeFileText;
using Dictionary = PreferenceValue::Dictionary;
using List = PreferenceValue::List;
using Data = PreferenceValue::Data;

namespace {

std::string fileText(const fs::path& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

Data everyByte() {
    Data bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

}  // namespace

TEST(Preferences, EveryKindSurvivesTheFile) {
    TempDir dir;
    const std::vector<std::pair<std::string, PreferenceValue>> values = {
        {"text", "ゲート / \"quoted\" \\ \n tab\t"},
        {"emptyText", ""},
        {"number", 0.1},
        {"integer", 42},
        {"negativeZero", -0.0},
        {"large", 1e300},
        {"true", true},
        {"false", false},
        {"data", everyByte()},
        {"emptyData", Data{}},
        {"list", List{1, "two", Data{3}, List{}, Dictionary{{"k", false}}}},
        {"dictionary", Dictionary{{"nested", Dictionary{{"deeper", List{0.5}}}}, {"", "empty key"}}},
        {"emptyDictionary", Dictionary{}},
        // Dictionaries shaped like the file's own wrappers stay dictionaries.
        {"looksLikeData", Dictionary{{"$data", "AQID"}}},
        {"looksLikeWrapper", Dictionary{{"$dictionary", Dictionary{{"$data", "AQID"}}}}},
        {"dataAndMore", Dictionary{{"$data", "AQID"}, {"other", 1}}},
        {"qrd_comp_eyJjeXQiOiJGQUNTIn0=", Data{'{', '}'}},
    };
    {
        Preferences store(dir.path());
        for (const auto& [key, value] : values) store.set(key, value);
    }
    Preferences reopened(dir.path());  // reads the file afresh
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key);
        const std::optional<PreferenceValue> read = reopened.value(key);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, value);
    }
    EXPECT_TRUE(std::signbit(*reopened.number("negativeZero")));
    EXPECT_EQ(reopened.keys().size(), values.size());

    // The file is plain JSON, binary data as Base64.
    const kestrilo::JsonNode json = kestrilo::Json::parse(fileText(reopened.filePath()));
    ASSERT_TRUE(json.find("emptyData"));
    EXPECT_EQ(*json.find("emptyData")->find("$data")->string(), "");
    EXPECT_EQ(*json.find("qrd_comp_eyJjeXQiOiJGQUNTIn0=")->find("$data")->string(), "e30=");
    EXPECT_EQ(*json.find("text")->string(), "ゲート / \"quoted\" \\ \n tab\t");
}

TEST(Preferences, TypedReadsKeysByPrefixAndRemoval) {
    TempDir dir;
    Preferences store(dir.path());
    EXPECT_FALSE(store.value("anything"));
    EXPECT_FALSE(fs::exists(store.filePath()));  // nothing is written by reading

    store.set("qrd_comp_b", Data{1, 2});
    store.set("qrd_comp_a", "not binary");
    store.set("qrd_other", 3);
    store.set("recent", List{"/a.vlox"});
    EXPECT_EQ(store.data("qrd_comp_b"), (Data{1, 2}));
    EXPECT_EQ(store.data("qrd_comp_a"), std::nullopt);  // another kind
    EXPECT_EQ(store.text("qrd_comp_a"), "not binary");
    EXPECT_EQ(store.number("qrd_other"), 3.0);
    EXPECT_EQ(store.boolean("qrd_other"), std::nullopt);
    EXPECT_EQ(store.text("missing"), std::nullopt);
    EXPECT_EQ(store.keys("qrd_comp_"), (std::vector<std::string>{"qrd_comp_a", "qrd_comp_b"}));
    EXPECT_EQ(store.keys("zzz"), std::vector<std::string>{});
    EXPECT_EQ(store.keys().size(), 4u);

    store.set("qrd_other", true);  // a key changes kind
    EXPECT_EQ(store.boolean("qrd_other"), true);

    EXPECT_TRUE(store.remove("qrd_comp_b"));
    EXPECT_FALSE(store.remove("qrd_comp_b"));
    store.flush();
    EXPECT_EQ(Preferences(dir.path()).keys("qrd_comp_"), std::vector<std::string>{"qrd_comp_a"});
    EXPECT_EQ(store.dictionaryRepresentation().size(), 3u);
}

TEST(Preferences, StandardFolderFollowsXdgConfigHome) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/tmp/elsewhere");
        EXPECT_EQ(Preferences::standardFolder(), fs::path("/tmp/elsewhere/sorvane"));
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
        EXPECT_EQ(Preferences::standardFolder(), fs::path("/home/someone/.config/sorvane"));
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(Preferences::standardFolder(), fs::path("/home/someone/.config/sorvane"));
    }
}

TEST(Preferences, DamagedFileIsBackedUpBeforeItIsReplaced) {
    struct Row {
        const char* name;
        std::string contents;
        std::vector<std::string> readableKeys;
    };
    const Row rows[] = {
        {"not JSON", "{\"presets\": [1, 2", {}},
        {"not an object", "[1, 2, 3]", {}},
        {"empty", "", {}},
        {"not UTF-8", "{\"a\": \"\xff\"}", {}},
        {"one bad entry among good ones",
         R"({"kept": "yes", "null": null, "badData": {"$data": "!!"}, "badWrapper": {"$dictionary": 3}})",
         {"kept"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeFileText(dir / "preferences.json", row.contents);
        Preferences store(dir.path());
        EXPECT_EQ(store.keys(), row.readableKeys);
        EXPECT_EQ(store.value("null"), std::nullopt);

        store.set("new", "value");
        store.flush();
        EXPECT_EQ(fileText(dir / "preferences.json.damaged"), row.contents);  // byte for byte
        Preferences reopened(dir.path());
        EXPECT_EQ(reopened.text("new"), "value");
        if (!row.readableKeys.empty()) {
            EXPECT_EQ(reopened.text("kept"), "yes");  // readable settings carry over
        }

        // Damaged again: a second backup beside the first, which is never overwritten.
        writeFileText(dir / "preferences.json", "garbage");
        EXPECT_EQ(store.value("new"), std::nullopt);  // the change on disk is picked up
        store.set("again", 1);
        store.flush();
        EXPECT_EQ(fileText(dir / "preferences.json.damaged"), row.contents);
        EXPECT_EQ(fileText(dir / "preferences.json.damaged-2"), "garbage");

        // A healthy file is never backed up.
        store.set("third", 2);
        store.flush();
        EXPECT_FALSE(fs::exists(dir / "preferences.json.damaged-3"));
    }
}

TEST(Preferences, UnreadableFileIsMovedAsideNotLost) {
    TempDir dir;
    fs::create_directories(dir / "preferences.json" / "inside");  // a folder where the file should be
    Preferences store(dir.path());
    EXPECT_TRUE(store.keys().empty());
    store.set("k", "v");
    store.flush();
    EXPECT_TRUE(fs::is_directory(dir / "preferences.json.damaged" / "inside"));
    EXPECT_EQ(Preferences(dir.path()).text("k"), "v");
}

TEST(Preferences, FailedWritesAreReportedAndTriedAgain) {
    TempDir dir;
    Preferences store(dir.path());
    std::mutex lock;
    std::vector<std::string> told;
    const auto tell = [&](const std::string& message) {
        std::lock_guard guard(lock);
        told.push_back(message);
    };
    store.setFailureHandler(tell);
    store.set("kept", 1);
    store.flush();
    const std::string before = fileText(store.filePath());

    withFileSizeLimit(2, [&] {  // smaller than any file the store writes
        store.set("kept", std::string(1000, 'x'));
        EXPECT_TRUE(store.remove("kept"));
        store.set("added", std::string(1000, 'x'));
        EXPECT_THROW(store.flush(), FileError);
        EXPECT_EQ(fileText(store.filePath()), before);
        kestrilo::runMainQueueUntilIdle();  // the background write fails too, while the limit holds
    });
    {
        std::lock_guard guard(lock);
        ASSERT_FALSE(told.empty());
        EXPECT_NE(told.front().find(dir.path().string()), std::string::npos) << told.front();
        told.clear();
    }
    // The changes stay in the store, and the next write carries them.
    EXPECT_EQ(store.value("kept"), std::nullopt);
    EXPECT_EQ(store.text("added"), std::string(1000, 'x'));
    store.flush();
    EXPECT_EQ(Preferences(dir.path()).keys(), std::vector<std::string>{"added"});

    // Values JSON cannot hold are refused at once, and nothing changes.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(store.set("bad", bad), std::invalid_argument);
        EXPECT_THROW(store.set("added", List{1, bad}), std::invalid_argument);
    }
    EXPECT_THROW(store.set("bad", "\xff"), std::invalid_argument);
    EXPECT_EQ(store.keys(), std::vector<std::string>{"added"});

    // A write that cannot succeed is told to the handler, from the writing thread; nothing is lost:
    // the value stays readable, and flush() fails too until the folder can be made.
    writeFileText(dir / "file", "");
    Preferences nowhere(dir / "file" / "sorvane");  // the folder cannot be made: its parent is a file
    nowhere.setFailureHandler(tell);
    nowhere.set("k", 1);
    kestrilo::runMainQueueUntilIdle();
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find((dir / "file").string()), std::string::npos) << told[0];
    }
    EXPECT_EQ(nowhere.number("k"), 1.0);
    EXPECT_THROW(nowhere.flush(), FileError);
    fs::remove(dir / "file");
    nowhere.flush();
    EXPECT_EQ(Preferences(dir / "file" / "sorvane").number("k"), 1.0);
}

// Writes happen on a worker, a burst of changes is one write of the newest state, and what is still
// pending when the store ends reaches the disk.
TEST(Preferences, WritesAreOffTheCallingThreadCoalescedAndFlushed) {
    TempDir dir;
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    std::vector<std::thread::id> writers;
    {
        Preferences store(dir.path());
        // The first write waits until every change is made, so the rest must share one write.
        store.setWriteHookForTesting([&] {
            std::unique_lock guard(lock);
            writers.push_back(std::this_thread::get_id());
            released.wait(guard, [&] { return open; });
        });
        for (int n = 1; n <= 100; ++n) {
            store.set("n", n);
            EXPECT_EQ(store.number("n"), double(n));  // readers see a change at once
        }
        {
            std::lock_guard guard(lock);
            open = true;
        }
        released.notify_all();
        kestrilo::runMainQueueUntilIdle();
        {
            std::lock_guard guard(lock);
            EXPECT_GE(writers.size(), 1u);
            EXPECT_LE(writers.size(), 2u);
            for (std::thread::id writer : writers) EXPECT_NE(writer, std::this_thread::get_id());
        }
        EXPECT_EQ(Preferences(dir.path()).number("n"), 100.0);  // the older state never came last

        store.setWriteHookForTesting({});
        store.set("last", "set just before the end");
    }
    EXPECT_EQ(Preferences(dir.path()).text("last"), "set just before the end");
}

TEST(Preferences, StoresOnOneFolderSeeEachOthersChanges) {
    TempDir dir;
    Preferences first(dir.path()), second(dir.path());
    first.set("a", 1);
    first.flush();
    EXPECT_EQ(second.number("a"), 1.0);
    second.set("b", 2);
    second.flush();
    first.set("c", 3);  // must not drop "b"
    first.flush();
    EXPECT_EQ(Preferences(dir.path()).keys(), (std::vector<std::string>{"a", "b", "c"}));

    // A change not yet written stays on top of the other store's newer file, and both reach the disk.
    // First's background writes are held back, so its change is still pending when second writes.
    first.setFailureHandler([](const std::string&) {});
    first.setWriteHookForTesting([caller = std::this_thread::get_id()] {
        if (std::this_thread::get_id() != caller) throw std::runtime_error("held back");
    });
    first.set("a", "first's");
    second.remove("c");
    second.flush();
    EXPECT_EQ(first.text("a"), "first's");
    EXPECT_EQ(first.number("b"), 2.0);
    first.flush();
    const Preferences reopened(dir.path());
    EXPECT_EQ(reopened.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reopened.text("a"), "first's");
}

TEST(Preferences, ConcurrentWritersKeepEveryValue) {
    TempDir dir;
    Preferences store(dir.path());
    constexpr int kThreads = 4, kKeys = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(k);
                store.set(key, k);
                (void)store.keys("t");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    store.flush();
    Preferences reopened(dir.path());
    EXPECT_EQ(reopened.keys().size(), size_t{kThreads * kKeys});
    EXPECT_EQ(reopened.number("t3_19"), 19.0);
}
