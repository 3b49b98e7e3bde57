// The copy-on-write map of records, held against a plain map that copies everything.
#include "workspace_model/CowMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace kestrilo;

namespace {

struct Rec {
    std::string text;
    std::vector<int> payload;
    bool operator==(const Rec&) const = default;
};

using Map = CowMap<std::string, Rec>;
using Model = std::unordered_map<std::string, Rec>;

struct Copy {
    Map map;
    Model model;                     // what the copy held when taken
    std::set<std::string> written;  // keys the original wrote since
    bool wroteAll = false;
};

void expectHolds(const Map& map, const Model& model) {
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(map.empty(), model.empty());
    size_t seen = 0;
    for (const auto& [key, value] : map) {
        ++seen;
        const auto it = model.find(key);
        ASSERT_NE(it, model.end()) << key;
        EXPECT_EQ(value, it->second) << key;
    }
    EXPECT_EQ(seen, model.size());
    for (const auto& [key, value] : model) {
        ASSERT_TRUE(map.contains(key)) << key;
        EXPECT_EQ(map.count(key), 1u);
        EXPECT_EQ(map.at(key), value);
        EXPECT_EQ(map.find(key)->second, value);
    }
}

}  // namespace

// Random writes through every write path, with copies taken along the way: no copy ever changes, the
// map always reads as the plain map, and an entry is shared with a copy exactly when nobody wrote it
// since the copy was taken.
TEST(CowMap, CopiesNeverChangeAndSharingFollowsWrites) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Map map;
        Model model;
        std::vector<Copy> copies;
        int next = 0;
        const auto anyKey = [&] { return "k" + std::to_string(random() % 24); };
        const auto wrote = [&](const std::string& key) {
            for (Copy& copy : copies) copy.written.insert(key);
        };
        for (int step = 0; step < 500; ++step) {
            const std::string key = anyKey();
            const std::string text = "t" + std::to_string(++next);
            switch (random() % 11) {
            case 0:  // subscript assignment, inserting or replacing
                map[key] = Rec{text, {next}};
                model[key] = Rec{text, {next}};
                wrote(key);
                break;
            case 1:  // a field written through at()
                if (!model.count(key)) {
                    EXPECT_THROW(map.at(key), std::out_of_range);
                    break;
                }
                map.at(key).payload.push_back(next);
                model.at(key).payload.push_back(next);
                wrote(key);
                break;
            case 2: {
                const bool inserted = map.insert_or_assign(key, Rec{text, {}}).second;
                EXPECT_EQ(inserted, !model.count(key));
                model.insert_or_assign(key, Rec{text, {}});
                wrote(key);
                break;
            }
            case 3: {  // emplace leaves a present key alone
                const bool present = model.count(key) != 0;
                EXPECT_EQ(map.emplace(key, Rec{text, {}}).second, !present);
                model.emplace(key, Rec{text, {}});
                if (!present) wrote(key);
                break;
            }
            case 4:
                EXPECT_EQ(map.erase(key), model.erase(key));
                wrote(key);
                break;
            case 5: {  // a write through a found iterator
                const auto it = map.find(key);
                if (!model.count(key)) {
                    EXPECT_TRUE(it == map.end());
                    break;
                }
                it->second.text = text;
                model.at(key).text = text;
                wrote(key);
                break;
            }
            case 6:
                if (random() % 8 == 0) {
                    map.clear();
                    model.clear();
                    for (Copy& copy : copies) copy.wroteAll = true;
                }
                break;
            case 7:
                if (random() % 6 == 0) {  // mutable iteration: every entry becomes the map's own
                    for (auto& [k, value] : map) value.payload.push_back(-1);
                    for (auto& [k, value] : model) value.payload.push_back(-1);
                    for (Copy& copy : copies) copy.wroteAll = true;
                }
                break;
            default:
                if (copies.size() < 12) copies.push_back(Copy{map, model, {}, false});
                break;
            }
            ASSERT_NO_FATAL_FAILURE(expectHolds(map, model));
        }
        for (const Copy& copy : copies) {
            ASSERT_NO_FATAL_FAILURE(expectHolds(copy.map, copy.model));
            EXPECT_EQ(copy.map == map, copy.model == model);
            for (const auto& [key, value] : copy.model) {
                if (!map.contains(key)) continue;
                const bool untouched = !copy.wroteAll && !copy.written.count(key);
                EXPECT_EQ(map.sharesEntry(key, copy.map), untouched) << key;
            }
        }
    }
}

// An iterator found before the map was copied writes the map it came from, never the copy.
TEST(CowMap, IteratorHeldAcrossACopyWritesOnlyItsMap) {
    Map map{{"a", Rec{"one", {}}}, {"b", Rec{"two", {}}}};
    const auto it = map.find("a");
    const Map copy = map;
    it->second.text = "changed";
    EXPECT_EQ(map.at("a").text, "changed");
    EXPECT_EQ(copy.at("a").text, "one");
    EXPECT_TRUE(map.sharesEntry("b", copy));
    EXPECT_FALSE(map.sharesEntry("a", copy));
}

// A copy handed to another thread reads its own values while this thread rewrites every entry of the
// original (a shared entry written in place shows up here, and as a race under the thread sanitizer).
TEST(CowMap, CopyReadOnAnotherThreadStaysAsItWas) {
    Map map;
    for (int i = 0; i < 64; ++i) map["k" + std::to_string(i)] = Rec{"v" + std::to_string(i), {i}};
    const Map snapshot = map;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (int i = 0; i < 64; ++i) {
                const Rec& rec = snapshot.at("k" + std::to_string(i));
                if (rec.text != "v" + std::to_string(i) || rec.payload != std::vector<int>{i}) ++wrong;
            }
        }
    });
    for (int round = 0; round < 50; ++round)
        for (auto& [key, rec] : map) rec.payload.push_back(round), rec.text += "x";
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(map.at("k3").payload.size(), 51u);
}
