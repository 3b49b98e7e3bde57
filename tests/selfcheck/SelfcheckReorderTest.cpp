// The plain parts of the reorder and edge probes: their printed lists, the expected orders and the
// edge points.
#include "selfcheck/ProbesReorderSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sc = sorvane::selfcheck;

TEST(SelfcheckReorder, ListsPrintAsTheLinesShowThem) {
    // Entries that may be missing print as Optional("...") or as a bare nil, and a quote inside a
    // name is escaped. Plain name lists have no such wrapper.
    EXPECT_EQ(sc::printedNameList({std::string("L0"), std::nullopt, std::string("a\"b")}),
              "[Optional(\"L0\"), nil, Optional(\"a\\\"b\")]");
    EXPECT_EQ(sc::printedNameList({}), "[]");
    EXPECT_EQ(sc::printedNames({"All Samples", "G2"}), "[\"All Samples\", \"G2\"]");
    EXPECT_EQ(sc::printedIntegers({0, 1, 2, 3, 4}), "[0, 1, 2, 3, 4]");
    EXPECT_EQ(sc::printedIntegerLists({{0, 1, 2}, {}, {2, 0, 1}}), "[[0, 1, 2], [], [2, 0, 1]]");
}

// The target index counts in the list after the entry has been taken out. Moving 0 to 4 leaves {1,
// 2, 3, 4} and inserts at index 4, which is the end.
TEST(SelfcheckReorder, MovedEntryAndTheNoDataLostRule) {
    const std::vector<int> five = {0, 1, 2, 3, 4};
    EXPECT_EQ(sc::movedEntry(five, 3, 2), (std::vector<int>{0, 1, 3, 2, 4}));
    EXPECT_EQ(sc::movedEntry(five, 0, 4), (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(sc::movedEntry(five, 4, 0), (std::vector<int>{4, 0, 1, 2, 3}));
    EXPECT_EQ(sc::movedEntry(five, 2, 2), five);
    EXPECT_EQ(sc::movedEntry(five, 5, 0), five);  // out of range: unchanged

    const sc::NameList abc = {std::string("a"), std::string("b"), std::nullopt};
    // Order does not matter, but length and entries do, and a missing name counts as an entry of
    // its own. That is why "c" in place of nullopt fails although the lengths agree.
    EXPECT_TRUE(sc::sameLengthAndEntries(abc, {std::nullopt, std::string("a"), std::string("b")}));
    EXPECT_FALSE(sc::sameLengthAndEntries(abc, {std::string("a"), std::string("b")}));
    EXPECT_FALSE(sc::sameLengthAndEntries(abc, {std::string("a"), std::string("b"), std::string("c")}));
}

// A content view of 1000 x 700 points.
TEST(SelfcheckReorder, EdgePointsOfAThousandBySevenHundredView) {
    struct Case {
        const char* edge;
        double d;
        sc::EdgePoint expected;
    };
    // y grows upwards from the bottom edge. The right and top edges start at the last point inside
    // the view, 999 and 699, so a distance of 18 gives 981 and 681. The other coordinate is the
    // middle of its side, 500 or 350.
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
    // An unknown edge name gives no point, not a default one.
    EXPECT_FALSE(sc::edgeProbePoint("middle", 0, 0, 1000, 700, 0).has_value());
}

// The group pill probe's sample: 196 bytes, its fixed header offsets, three events of floats.
TEST(SelfcheckReorder, GroupPillSampleIsByteExact) {
    const std::vector<uint8_t> bytes = sc::groupPillFcsBytes();
    // 58 header bytes + 114 text bytes + 3 events * 2 values * 4 bytes = 196, which puts the data
    // at 172 to 195.
    ASSERT_EQ(bytes.size(), 196u);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 58), "FCS3.0          58     171     172     195       0       0");
    EXPECT_EQ(text.substr(58, 114), std::string(sc::kGroupPillKeywords));
    EXPECT_EQ(sc::kGroupPillKeywords.size(), 114u);
    // (1, 2), (3, 4), (5, 6) as 32-bit floats, least significant byte first: 1.0f is 00 00 80 3F.
    const float expected[] = {1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < 6; ++i) {
        float value = 0;
        // Copied with memcpy because a byte buffer may not be read through a float pointer. The
        // copy takes the machine's own byte order, so the single-byte checks below pin the stored
        // order separately.
        std::memcpy(&value, bytes.data() + 172 + 4 * i, 4);
        EXPECT_EQ(value, expected[i]) << "value " << i;
    }
    EXPECT_EQ(bytes[172], 0x00);
    EXPECT_EQ(bytes[174], 0x80);
    EXPECT_EQ(bytes[175], 0x3F);
}
