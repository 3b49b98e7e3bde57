// Tab widths shrunk to the row, unbreakable title pieces and the CJK test.
#include "layout_editing/FlexShrink.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;

TEST(FlexShrink, ResolveFlexibleLengths) {
    struct Case {
        std::vector<double> base, mins;
        double space;
        std::vector<double> want;
    } cases[] = {
        {{100, 100}, {20, 20}, 250, {100, 100}},
        {{100, 50}, {0, 0}, 120, {80, 40}},
        {{100, 100}, {90, 10}, 150, {90, 60}},     // the first is held at its minimum, the second takes the rest
        {{100, 100}, {120, 120}, 50, {120, 120}},  // minimums beyond the space: the row overflows
        {{}, {}, 10, {}},
        {{100, 100}, {0, 0}, std::numeric_limits<double>::quiet_NaN(), {100, 100}},
        {{50, 100, 150}, {40, 0, 140}, 200, {40, 20, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        const std::vector<double> got = FlexShrink::resolveFlexibleLengths(c.base, c.mins, c.space);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << i;
    }
}

TEST(FlexShrink, TokensAndCjk) {
    EXPECT_EQ(FlexShrink::unbreakableTokens("Group A1  \u65B0\u3057\u3044"),
              (std::vector<std::string_view>{"Group", "A1", "\u65B0", "\u3057", "\u3044"}));
    EXPECT_TRUE(FlexShrink::unbreakableTokens("   \t ").empty());
    EXPECT_TRUE(FlexShrink::unbreakableTokens("").empty());
    EXPECT_EQ(FlexShrink::unbreakableTokens("ab\u3000cd"), (std::vector<std::string_view>{"ab", "cd"}));
    const std::string_view text = "x y";
    EXPECT_EQ(FlexShrink::unbreakableTokens(text)[1].data(), text.data() + 2);  // a substring, not a copy
    EXPECT_TRUE(FlexShrink::isCJKChar("\uD55C"));
    EXPECT_FALSE(FlexShrink::isCJKChar("a"));
    EXPECT_FALSE(FlexShrink::isCJKChar("\U00020000"));
    EXPECT_TRUE(FlexShrink::isCJKChar("\U00020000\uFE00"));
    EXPECT_TRUE(FlexShrink::unbreakableTokens("\xff\xfe").empty());
}
