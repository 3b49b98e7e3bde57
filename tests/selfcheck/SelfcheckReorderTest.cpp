// The plain parts of the reorder and edge probes: their printed lists, the expected orders and the
// edge points.
#include "selfcheck/ProbesReorderSupport.h"

#include <gtest/gtest.h>

namespace sc = sorvane::selfcheck;

TEST(SelfcheckReorder, ListsPrintAsTheLinesShowThem) {
    EXPECT_EQ(sc::printedNameList({std::string("L0"), std::nullopt, std::string("a\"b")}),
              "[Optional(\"L0\"), nil, Optional(\"a\\\"b\")]");
    EXPECT_EQ(sc::printedNameList({}), "[]");
    EXPECT_EQ(sc::printedNames({"All Samples", "G2"}), "[\"All Samples\", \"G2\"]");
    EXPECT_EQ(sc::printedIntegers({0, 1, 2, 3, 4}), "[0, 1, 2, 3, 4]");
    EXPECT_EQ(sc::printedIntegerLists({{0, 1, 2}, {}, {2, 0, 1}}), "[[0, 1, 2], [], [2, 0, 1]]");
}

TEST(SelfcheckReorder, MovedEntryAndTheNoDataLostRule) {
    const std::vector<int> five = {0, 1, 2, 3, 4};
    EXPECT_EQ(sc::movedEntry(five, 3, 2), (std::vector<int>{0, 1, 3, 2, 4}));
    EXPECT_EQ(sc::movedEntry(five, 0, 4), (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(sc::movedEntry(five, 4, 0), (std::vector<int>{4, 0, 1, 2, 3}));
    EXPECT_EQ(sc::movedEntry(five, 2, 2), five);
    EXPECT_EQ(sc::movedEntry(five, 5, 0), five);  // out of range: unchanged

    const sc::NameList abc = {std::string("a"), std::string("b"), std::nullopt};
    EXPECT_TRUE(sc::sameLengthAndEntries(abc, {std::nullopt, std::string("a"), std::string("b")}));
    EXPECT_FALSE(sc::sameLengthAndEntries(abc, {std::string("a"), std::string("b")}));
    EXPECT_FALSE(sc::sameLengthAndEntries(abc, {std::string("a"), std::string("b"), std::string("c")}));
}

// The Part's own example: a content view of 1000 x 700 points.
TEST(SelfcheckReorder, EdgePointsOfAThousandBySevenHundredView) {
    struct Case {
        const char* edge;
        double d;
        sc::EdgePoint expected;
    };
    const Case cases[] = {
        {"left", 0, {0, 350}},    {"left", 18, {18, 350}},  {"right", 0, {999, 350}}, {"right", 18, {981, 350}},
        {"bottom", 0, {500, 0}},  {"bottom", 7, {500, 7}},  {"top", 0, {500, 699}},   {"top", 18, {500, 681}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edge) + " " + std::to_string(c.d));
        const std::optional<sc::EdgePoint> at = sc::edgeProbePoint(c.edge, 0, 0, 1000, 700, c.d);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(*at, c.expected);
    }
    EXPECT_FALSE(sc::edgeProbePoint("middle", 0, 0, 1000, 700, 0).has_value());
}
