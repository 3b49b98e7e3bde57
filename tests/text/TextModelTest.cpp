#include "text/TextHelpers.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using TextLayout::LineSpacingSetting;
using TextLayout::Model;

TEST(TextModel, SplitLinesNormalisesEveryBreakAndKeepsEmptyPieces) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\rc", {"a", "b", "c"}},
        {"", {""}},
        {"a\n", {"a", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\u2028b\u2029c\u0085d\x0b" "e\x0c" "f", {"a", "b", "c", "d", "e", "f"}},
        {"\r\n\r\n", {"", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(TextLayout::splitLines(c.text), c.lines) << c.text;
}

TEST(TextModel, LineSpacingResolution) {
    Model ten;
    ten.sizePt = 10;
    ten.lineSpacingMode = "pt";
    EXPECT_EQ(TextLayout::lineSpacingSetting(ten), (LineSpacingSetting{"pt", 12}));
    ten.lineSpacingPt = 0.5;
    EXPECT_EQ(TextLayout::lineSpacingSetting(ten), (LineSpacingSetting{"pt", 1}));
    ten.lineSpacingPt = 0;  // not above 0: falls back to the size
    EXPECT_EQ(TextLayout::lineSpacingSetting(ten), (LineSpacingSetting{"pt", 12}));

    Model unsized;
    unsized.lineSpacingMode = "pt";
    EXPECT_EQ(TextLayout::lineSpacingSetting(unsized), (LineSpacingSetting{"pt", 19.2}));

    Model mult;
    mult.lineSpacing = 0;
    EXPECT_EQ(TextLayout::lineSpacingSetting(mult), (LineSpacingSetting{"mult", 1}));
    mult.lineSpacing = 1.5;
    mult.lineSpacingMode = "exact";  // any mode but "pt" is a multiple
    EXPECT_EQ(TextLayout::lineSpacingSetting(mult), (LineSpacingSetting{"mult", 1.5}));

    // A paragraph entry wins only when its mode is not empty, and it is taken as stored.
    mult.paraLineSpacing = std::map<int64_t, TextLayout::ParaLineSpacing>{{1, {"pt", 0.25}}, {2, {"", 9}}};
    EXPECT_EQ(TextLayout::lineSpacingSetting(mult, 1), (LineSpacingSetting{"pt", 0.25}));
    EXPECT_EQ(TextLayout::lineSpacingSetting(mult, 2), (LineSpacingSetting{"mult", 1.5}));
    EXPECT_EQ(TextLayout::lineSpacingSetting(mult, std::nullopt), (LineSpacingSetting{"mult", 1.5}));
}

TEST(TextModel, VisualLineOfACharacterOffset) {
    struct Case {
        int64_t offset;
        std::vector<int64_t> counts, paras;
        int64_t line;
    } cases[] = {
        {5, {5, 3}, {0, 0}, 0},    // the break character after the first line
        {6, {5, 3}, {0, 0}, 1},
        {100, {5, 3}, {0, 0}, 1},
        {-1, {5, 3}, {0, 0}, 0},
        {3, {}, {}, 0},
        {3, {2}, {0}, 0},
        // Two paragraphs crossed between lines 0 and 1: two separators.
        {6, {5, 3}, {0, 2}, 0},
        {7, {5, 3}, {0, 2}, 1},
        // paraOf shorter than the lines: one separator each.
        {4, {2, 1, 4}, {0}, 1},
        {5, {2, 1, 4}, {0}, 2},
        // A wrapped line (same paragraph) still counts one separator, at least 1.
        {2, {2, 2}, {1, 0}, 0},
        {3, {2, 2}, {1, 0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextLayout::visualLineIndex(c.offset, c.counts, c.paras), c.line) << "offset " << c.offset;
    }
}

TEST(TextModel, GlyphRenderSizeIsClamped) {
    EXPECT_EQ(TextLayout::clampGlyphRenderPx(2), 4);
    EXPECT_EQ(TextLayout::clampGlyphRenderPx(4), 4);
    EXPECT_EQ(TextLayout::clampGlyphRenderPx(100), 100);
    EXPECT_EQ(TextLayout::clampGlyphRenderPx(256), 256);
    EXPECT_EQ(TextLayout::clampGlyphRenderPx(1000), 256);
    EXPECT_DOUBLE_EQ(TextLayout::ptToPx(12), 16);
    EXPECT_DOUBLE_EQ(TextLayout::pxToPt(16), 12);
}

double countCharacters(std::string_view s) {
    double n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // one per scalar; the tests use no combining marks
    return n;
}

TEST(TextHelpers, TruncateMiddle) {
    EXPECT_EQ(truncateMiddle("abc", 3, countCharacters), "abc");
    EXPECT_EQ(truncateMiddle("ab", 1, countCharacters), "ab");  // too wide, but fewer than 3 characters
    EXPECT_EQ(truncateMiddle("abcdefghij", 7, countCharacters), "abc\u2026hij");
    EXPECT_EQ(truncateMiddle("abcdefghij", 8, countCharacters), "abcd\u2026hij");
    EXPECT_EQ(truncateMiddle("abcdefghij", 1, countCharacters), "a\u2026j");
    EXPECT_EQ(truncateMiddle("abcdefghij", 9, countCharacters), "abcd\u2026ghij");
}

TEST(TextHelpers, TruncateMiddleCutsWholeCharacters) {
    // "e" + combining acute and a flag are one character each, so neither is split.
    const std::string text = "e\u0301bcdef\U0001F1EF\U0001F1F5";
    auto perCharacter = [](std::string_view s) { return double(s.size()); };  // bytes
    const std::string cut = truncateMiddle(text, 12, perCharacter);
    ASSERT_NE(cut, text);
    EXPECT_TRUE(cut.starts_with("e\u0301")) << cut;
    EXPECT_TRUE(cut.ends_with("\U0001F1EF\U0001F1F5")) << cut;
}

TEST(TextHelpers, ShortSampleName) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"2023-05-01_CD4_Tube3.fcs", "Tube3"},
        {"sample.fcs", "sample"},
        {"a_b_", "b"},
        {"___.fcs", "___"},
        {"plain", "plain"},
        {"dir.v2/a_b.fcs", "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortSampleName(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kestrilo
