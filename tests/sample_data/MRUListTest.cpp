/*
 * Runs MRUList::remember on plain string lists: entries the caller's predicate matches are
 * removed, the new item goes to the front, and the list is then cut to the cap.
 */
#include "sample_data/MRUList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo {
namespace {

struct MRUCase {
    const char* name;
    std::vector<std::string> before;
    std::string item;
    int64_t cap;
    std::vector<std::string> after;
};

TEST(MRUList, RemembersNewestFirstWithoutDuplicatesWithinTheCap) {
    const std::vector<MRUCase> cases = {
        {"moves an existing item to the front, then caps", {"a", "b", "c"}, "b", 2, {"b", "a"}},
        {"empty list", {}, "a", 5, {"a"}},
        {"cap zero leaves nothing", {"a", "b"}, "c", 0, {}},
        {"negative cap leaves nothing", {"a"}, "b", -3, {}},
        {"new item pushes the oldest out", {"a", "b", "c"}, "d", 3, {"d", "a", "b"}},
        {"every duplicate goes", {"x", "a", "x", "b"}, "x", 10, {"x", "a", "b"}},
        {"under the cap nothing is dropped", {"a"}, "b", 10, {"b", "a"}},
    };
    for (const MRUCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> list = c.before;
        // Traced for the first case: removing "b" from a, b, c leaves a, c; putting it in front
        // gives b, a, c; a cap of 2 leaves b, a.
        MRUList::remember(c.item, list, c.cap, [&](const std::string& e) { return e == c.item; });
        EXPECT_EQ(list, c.after);
    }
}

TEST(MRUList, UsesTheCallersNotionOfSameness) {
    // Paths compared without letter case: the old spelling is replaced by the new one.
    std::vector<std::string> list = {"/A/x.fcs", "/b.fcs"};
    MRUList::remember(std::string("/a/X.fcs"), list, 4, [](const std::string& e) {
        // The length test must come first, because std::equal reads as many characters from the
        // eight-character literal as the entry has. The cast matters too: tolower is undefined for
        // negative char values.
        return e.size() == 8 && std::equal(e.begin(), e.end(), "/a/x.fcs", [](char l, char r) {
                   return std::tolower(static_cast<unsigned char>(l)) == r;
               });
    });
    EXPECT_EQ(list, (std::vector<std::string>{"/a/X.fcs", "/b.fcs"}));
}

}  // namespace
}  // namespace kestrilo
