// The line layout and both line breakers over fixed advances: at 12 pt (16 px) every Latin letter
// and the space are 8 px wide (bold 9.6), 'i' 4 px and 'W' 16 px; ascent 0.8 and descent 0.2 of the size.
#include "FakeFonts.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrilo {
namespace {

using TextLayout::Model;
using TextLayout::Result;

class LineLayout : public ::testing::Test {
protected:
    Result lay(const Model& model) {
        std::optional<Result> result = TextLayout::layout(model, fonts_.resolver);
        EXPECT_TRUE(result.has_value());
        return result.value_or(Result{});
    }
    std::vector<std::string> lineTexts(const Result& r) {
        std::vector<std::string> lines(r.lineTops.size());
        for (const TextLayout::Run& run : r.runsLocal) {
            for (size_t i = 0; i < r.lineTops.size(); ++i) {
                if (std::abs(run.ly - (r.topInset + r.ascent + r.lineTops[i])) < 1e-9) lines[i] += run.text;
            }
        }
        return lines;
    }
    static Model plain(std::string text, double w = 1000, double sizePt = 12) {
        Model m;
        m.text = std::move(text);
        m.w = w;
        m.sizePt = sizePt;
        m.color = "#000";
        return m;
    }
    static Model rich(std::string html, double w = 1000) {
        Model m;
        m.html = std::move(html);
        m.w = w;
        m.sizePt = 12;
        return m;
    }
    testing::FakeFonts fonts_;
};

TEST_F(LineLayout, EmptyTextGivesOneEmptyLine) {
    Model m;
    const Result r = lay(m);
    EXPECT_TRUE(r.runsLocal.empty());
    EXPECT_EQ(r.lineCharCounts, (std::vector<int64_t>{0}));
    EXPECT_EQ(r.paraOf, (std::vector<int64_t>{0}));
    EXPECT_EQ(r.lineTops, (std::vector<double>{0}));
    const double px = 16 * TextLayout::PT_TO_PX;  // the default size
    EXPECT_DOUBLE_EQ(r.ascent, 0.8 * px);
    EXPECT_DOUBLE_EQ(r.bh, r.topInset + px);
    EXPECT_DOUBLE_EQ(r.w, TextLayout::MIN_W);
}

TEST_F(LineLayout, SerifTextIsMeasuredAndDrawnInTheSerifFace) {
    Model serif = plain("abcd");
    serif.autoWidth = true;
    serif.serif = true;
    const Result r = lay(serif);
    ASSERT_FALSE(r.runsLocal.empty());
    for (const TextLayout::Run& run : r.runsLocal) EXPECT_EQ(run.fam, AnnotFontResolver::kSerifFamily);
    // 450 units a letter against the sans face's 500, widths rounded up to the pixel.
    EXPECT_DOUBLE_EQ(TextLayout::naturalWidth(serif, 12, fonts_.resolver), std::ceil(4 * 0.45 * 16));
    Model sans = serif;
    sans.serif = false;
    EXPECT_DOUBLE_EQ(TextLayout::naturalWidth(sans, 12, fonts_.resolver), 4 * 0.5 * 16);
    Model mono = serif;
    mono.mono = true;  // mono wins
    EXPECT_EQ(lay(mono).runsLocal.front().fam, 2);
}

TEST(FontNames, SerifNamesAreToldFromSansAndMono) {
    struct Case { const char* name; bool serif; };
    for (const Case& c : {Case{"Times New Roman", true}, Case{"Liberation Serif", true}, Case{"DejaVu Serif", true},
                          Case{"Times-Roman", true}, Case{"ABCDEF+LMRoman10-Regular", true}, Case{"XYZABC+CMR10", true},
                          Case{"CMBX12", true}, Case{"NimbusRomNo9L-Regu", true}, Case{"Georgia", true},
                          Case{"Cambria", true}, Case{"serif", true}, Case{"Noto Serif CJK JP", true},
                          Case{"Liberation Sans", false}, Case{"DejaVu Sans", false}, Case{"Microsoft Sans Serif", false},
                          Case{"sans-serif", false}, Case{"Calibri", false}, Case{"Helvetica", false}, Case{"Arial", false},
                          Case{"LMSans10-Regular", false}, Case{"CMSS10", false}, Case{"CMTT10", false},
                          Case{"Liberation Mono", false}, Case{"Courier New", false}, Case{"LMMono10-Regular", false},
                          Case{"", false}}) {
        EXPECT_EQ(TextLayout::serifFontName(c.name), c.serif) << c.name;
    }
    for (const char* mono : {"Liberation Mono", "Courier New", "ABCDEF+LMMono10-Regular", "CMTT10", "Consolas", "DejaVu Sans Mono"})
        EXPECT_TRUE(TextLayout::monoFontName(mono)) << mono;
    for (const char* other : {"Liberation Serif", "DejaVu Sans", "Calibri", "Times-Roman", ""})
        EXPECT_FALSE(TextLayout::monoFontName(other)) << other;
}

TEST_F(LineLayout, ZeroWidthBoxWrapsAtTwelvePixels) {
    const Result r = lay(plain("aaaa Wa", 0));
    EXPECT_DOUBLE_EQ(r.w, 2);
    // Each letter is 8 px, so one per line; 'W' (16 px) is wider than the wrap width and stands alone.
    EXPECT_EQ(lineTexts(r), (std::vector<std::string>{"a", "a", "a", "a", "W", "a"}));
    EXPECT_EQ(r.paraOf, (std::vector<int64_t>(6, 0)));
}

TEST_F(LineLayout, PlainBreakerCases) {
    struct Case {
        std::string text;
        double w;
        std::vector<std::string> lines;
        std::vector<int64_t> paraOf;
    } cases[] = {
        {"aaa bbb", 40, {"aaa", "bbb"}, {0, 0}},
        {"aaa bbb", 56, {"aaa bbb"}, {0}},              // exactly the width fits
        {"  a", 100, {"a"}, {0}},                        // leading spaces vanish
        {"a  b", 100, {"a  b"}, {0}},                    // inner runs of spaces stay
        {"aaa  bbb", 40, {"aaa ", "bbb"}, {0, 0}},       // the breaking space goes, the one before stays
        {"aaaaaaaaa", 24, {"aaa", "aaa", "aaa"}, {0, 0, 0}},
        {"aaaaaaa b", 24, {"aaa", "aaa", "a b"}, {0, 0, 0}},    // the last piece takes the next word
        {"aaaaaaa bb", 24, {"aaa", "aaa", "a", "bb"}, {0, 0, 0, 0}},
        {"a\n\nb", 100, {"a", "", "b"}, {0, 1, 2}},
        {"", 100, {""}, {0}},
    };
    for (const Case& c : cases) {
        const TextLayout::PlainLines lines = TextLayout::plainLines(plain(c.text, c.w), 12, fonts_.resolver);
        EXPECT_EQ(lines.lines, c.lines) << c.text << " in " << c.w;
        EXPECT_EQ(lines.paraOf, c.paraOf) << c.text << " in " << c.w;
    }
}

// Past a megabyte the layout's per-thread scratch is given back; the result must still carry every list.
TEST_F(LineLayout, VeryManyLinesKeepEveryPerLineList) {
    constexpr int64_t kLines = 140000;  // more than 2^20 bytes of 8-byte entries
    std::string text, html;
    for (int64_t i = 0; i < kLines; ++i) {
        text += i ? "\na" : "a";
        html += i ? "<br>a" : "a";
    }
    for (const Model& m : {plain(text), rich(html)}) {
        const Result r = lay(m);
        ASSERT_EQ(r.lineTops.size(), size_t(kLines));
        ASSERT_EQ(r.lineCharCounts.size(), size_t(kLines));
        ASSERT_EQ(r.paraOf.size(), size_t(kLines));
        EXPECT_EQ(r.paraOf.back(), kLines - 1);
        EXPECT_EQ(r.lineCharCounts.back(), 1);
    }
    // The next layout on this thread starts from trimmed scratch and is whole too.
    const Result small = lay(rich("a<br>b"));
    EXPECT_EQ(small.paraOf, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(lineTexts(small), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LineLayout, NoWrapAndAutoWidth) {
    Model m = plain("aaa bbb\ncc", 10);
    m.noWrap = true;
    Result r = lay(m);
    EXPECT_EQ(lineTexts(r), (std::vector<std::string>{"aaa bbb", "cc"}));
    EXPECT_EQ(r.paraOf, (std::vector<int64_t>{0, 1}));
    EXPECT_DOUBLE_EQ(r.w, 10);

    m.noWrap = false;
    m.autoWidth = true;
    r = lay(m);
    EXPECT_DOUBLE_EQ(r.w, 56);
    EXPECT_EQ(lineTexts(r), (std::vector<std::string>{"aaa bbb", "cc"}));
}

TEST_F(LineLayout, RichBreakerCases) {
    struct Case {
        std::string html;
        double w;
        std::vector<std::string> lines;
        std::vector<int64_t> paraOf;
    } cases[] = {
        {"<b>aaa bbb</b>", 40, {"aaa", "bbb"}, {0, 0}},       // no trailing or leading space at the break
        {"<b>aaaaaaaaa</b>", 0, {"aaaaaaaaa"}, {0}},          // a long word is never broken
        {"<b>a</b><br>   <br>b", 100, {"a", "", "b"}, {0, 1, 2}},
        {"<b>aa</b>   <i>bb</i>", 30, {"aa", "bb"}, {0, 0}},  // the spaces that overflow end the line
        {"<b>aa</b>  <i>bb</i>", 52, {"aa  bb"}, {0}},       // bold 'a' is 9.6 px: 51.2 in all
        {"<b>a</b><br><br>b", 100, {"a", "", "b"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const std::optional<TextLayout::StyledLines> lines = TextLayout::styledLines(rich(c.html, c.w), fonts_.resolver);
        ASSERT_TRUE(lines) << c.html;
        std::vector<std::string> texts;
        for (const TextLayout::Line& line : lines->lines) {
            std::string text;
            for (const TextLayout::StyledRun& run : line) text += run.text;
            texts.push_back(text);
        }
        EXPECT_EQ(texts, c.lines) << c.html;
        EXPECT_EQ(lines->paraOf, c.paraOf) << c.html;
    }
}

TEST_F(LineLayout, RichRunsOfOneLineKeepTheirStyles) {
    const Result r = lay(rich("hello <u>world</u>"));
    ASSERT_EQ(r.runsLocal.size(), 2u);
    EXPECT_EQ(r.runsLocal[0].text, "hello ");
    EXPECT_FALSE(r.runsLocal[0].underline);
    EXPECT_EQ(r.runsLocal[1].text, "world");
    EXPECT_EQ(r.runsLocal[1].underline, "single");
    EXPECT_DOUBLE_EQ(r.runsLocal[1].lx, 48);
    EXPECT_EQ(r.runsLocal[0].color, (TextLayout::RGBA{0, 0, 0, 1}));  // markup falls back to "#000"
}

TEST_F(LineLayout, LineMetricsComeFromTheLargestRunSize) {
    const Result r = lay(rich("<span style=\"font-size:24pt\">A</span>b<br>c"));
    const double px = 32;
    EXPECT_DOUBLE_EQ(r.ascent, 0.8 * px);
    EXPECT_EQ(r.lineTops, (std::vector<double>{0, px}));
    EXPECT_DOUBLE_EQ(r.bh, r.topInset + px + px);
    EXPECT_DOUBLE_EQ(r.runsLocal[0].px, 32);
    EXPECT_DOUBLE_EQ(r.runsLocal[1].px, 16);
    EXPECT_DOUBLE_EQ(r.runsLocal[1].lx, 16);  // 'A' at 32 px is 16 wide
    EXPECT_DOUBLE_EQ(r.runsLocal[1].ly, r.runsLocal[0].ly);  // one baseline for the whole line
}

TEST_F(LineLayout, SuperscriptAndSubscriptShrinkAndShift) {
    Model m = plain("a", 100, 10);
    const double baseline = 0.8 * 10 * TextLayout::PT_TO_PX;
    m.script = "sup";
    Result r = lay(m);
    EXPECT_DOUBLE_EQ(r.runsLocal[0].px, 10.4);
    EXPECT_NEAR(r.runsLocal[0].ly, baseline - 2.912, 1e-12);
    m.script = "sub";
    r = lay(m);
    EXPECT_NEAR(r.runsLocal[0].ly, baseline + 2.288, 1e-12);
    m.script = "other";  // shrinks, does not shift
    r = lay(m);
    EXPECT_DOUBLE_EQ(r.runsLocal[0].px, 10.4);
    EXPECT_DOUBLE_EQ(r.runsLocal[0].ly, baseline);
}

TEST_F(LineLayout, AlignmentIsNotClamped) {
    Model m = plain("aaaa", 10);
    m.noWrap = true;
    m.align = "right";
    EXPECT_DOUBLE_EQ(lay(m).runsLocal[0].lx, 10 - 32);
    m.align = "center";
    EXPECT_DOUBLE_EQ(lay(m).runsLocal[0].lx, (10 - 32) * 0.5);
    m.align = "justify";
    EXPECT_DOUBLE_EQ(lay(m).runsLocal[0].lx, 0);
}

TEST_F(LineLayout, LineSpacingAndParagraphGaps) {
    struct Case {
        const char* name;
        void (*setup)(Model&);
        std::vector<double> tops;
    } cases[] = {
        {"natural", [](Model&) {}, {0, 16, 32}},
        {"pt 12 on 12 pt", [](Model& m) { m.lineSpacingMode = "pt"; m.lineSpacingPt = 12; }, {0, 16, 32}},
        {"pt 1 raised to 2 px", [](Model& m) { m.lineSpacingMode = "pt"; m.lineSpacingPt = 1; }, {0, 2, 4}},
        {"double", [](Model& m) { m.lineSpacing = 2; }, {0, 32, 64}},
        {"negative gap counts 0",
         [](Model& m) {
             m.paraSpaceAfter = std::map<int64_t, double>{{0, 10}};
             m.paraSpaceBefore = std::map<int64_t, double>{{1, -30}};
         },
         {0, 16, 32}},
        {"gaps between paragraphs only",
         [](Model& m) {
             m.paraSpaceAfter = std::map<int64_t, double>{{0, 10}, {1, 1}};
             m.paraSpaceBefore = std::map<int64_t, double>{{1, 5}};
         },
         {0, 31, 48}},
        {"paragraph spacing for the lower line",
         [](Model& m) {
             m.paraLineSpacing = std::map<int64_t, TextLayout::ParaLineSpacing>{{2, {"pt", 30}}};
         },
         {0, 16, 56}},
    };
    for (const Case& c : cases) {
        Model m = plain("a\nb\nc");
        c.setup(m);
        EXPECT_EQ(lay(m).lineTops, c.tops) << c.name;
    }
    // Lines wrapped inside one paragraph get no paragraph gap.
    Model wrapped = plain("aaa bbb", 40);
    wrapped.paraSpaceAfter = std::map<int64_t, double>{{0, 10}};
    EXPECT_EQ(lay(wrapped).lineTops, (std::vector<double>{0, 16}));
}

TEST_F(LineLayout, OpacityFillAndGlow) {
    Model m = plain("a");
    m.color = "#ff0000";
    m.opacity = 2;
    EXPECT_FLOAT_EQ(lay(m).runsLocal[0].color.a, 1);
    m.opacity = -1;
    EXPECT_FLOAT_EQ(lay(m).runsLocal[0].color.a, 0);
    m.opacity = 0.5;
    m.color = "";
    EXPECT_EQ(lay(m).runsLocal[0].color, (TextLayout::RGBA{0, 0, 0, 0}));  // the empty colour is transparent

    m.fillColor = "none";
    EXPECT_FALSE(lay(m).boxFill);
    m.fillColor = "";
    EXPECT_FALSE(lay(m).boxFill);
    m.fillColor = "None";  // the fill test compares as written; the parser then reads it as transparent
    EXPECT_EQ(lay(m).boxFill, (TextLayout::RGBA{0, 0, 0, 0}));
    m.fillColor = "#00ff00";
    EXPECT_EQ(lay(m).boxFill, (TextLayout::RGBA{0, 1, 0, 0.5}));

    m.gloss = TextLayout::GlossSpec{"", 0.0, std::nullopt};
    EXPECT_FALSE(lay(m).gloss);
    m.gloss = TextLayout::GlossSpec{};
    EXPECT_EQ(lay(m).gloss, (TextLayout::Gloss{{1, 1, 1, 0.5}, 4, 1}));
    m.gloss = TextLayout::GlossSpec{"#000", 3.0, 40.0};
    EXPECT_EQ(lay(m).gloss, (TextLayout::Gloss{{0, 0, 0, 0.5}, 4, 0.4}));
    m.gloss->opacity = 300;
    EXPECT_DOUBLE_EQ(lay(m).gloss->feather, 1);
}

TEST_F(LineLayout, LineCharacterCountsAreUserPerceivedCharacters) {
    const Result r = lay(plain("e\u0301x\n\U0001F1EF\U0001F1F5"));
    EXPECT_EQ(r.lineCharCounts, (std::vector<int64_t>{2, 1}));
}

TEST_F(LineLayout, EmbeddedFontWidthsAndRuns) {
    ASSERT_EQ(fonts_.resolver.registerEmbeddedFont("QVe", testing::fakeFontBytes('a')),
              AnnotFontResolver::Registration::Registered);
    Model m = plain("xa");
    m.embeddedFontId = "QVe";
    m.autoWidth = true;
    const Result r = lay(m);
    EXPECT_DOUBLE_EQ(r.w, std::ceil(700 * 16 / 1000.0 + 8));
    EXPECT_EQ(r.runsLocal[0].embeddedFontId, "QVe");
    EXPECT_DOUBLE_EQ(r.ascent, 0.9 * 16);  // the embedded face's ascent
}

// Imported lines carry the width their words took in the file: the word spaces take up the
// difference, whatever our fonts make of them; the words themselves keep their own widths.
TEST_F(LineLayout, AFittedLineSpreadsItsWordSpacesToItsWidth) {
    struct Case {
        const char* name;
        Model model;
        std::vector<std::pair<std::string, double>> runs;  // text and left edge
    };
    const auto fitted = [&](Model m, double w, const char* align = "left") {
        m.w = w;
        m.noWrap = true;
        m.fitWidth = true;
        m.fitWidthExact = true;
        m.align = align;
        return m;
    };
    Model inexact = fitted(plain("ab cd ef"), 80);
    inexact.fitWidthExact = false;
    Model autoWidth = fitted(plain("ab cd ef"), 80);
    autoWidth.autoWidth = true;
    // Natural widths at 8 px a character: "ab cd ef" 64 px, "<b>ab </b>" 28.8 px.
    const std::vector<Case> cases{
        {"wider box", fitted(plain("ab cd ef"), 80), {{"ab ", 0}, {"cd ", 32}, {"ef", 64}}},
        {"narrower box", fitted(plain("ab cd ef"), 56), {{"ab ", 0}, {"cd ", 20}, {"ef", 40}}},
        // Edited longer or shorter, the line stays readable: a space keeps half its width and
        // grows to four times it, each character (then a run of its own) closes up or spreads by
        // at most 0.08 of the size (1.28 px), the line then placed by its alignment.
        {"a space keeps half of itself",
         fitted(plain("ab cd ef"), 10),
         {{"a", 0}, {"b ", 6.72}, {"c", 16.16}, {"d ", 22.88}, {"e", 32.32}, {"f", 39.04}}},
        {"a space grows to four times itself", fitted(plain("ab cd"), 200), {{"a", 0}, {"b ", 9.28}, {"c", 51.84}, {"d", 61.12}}},
        {"centred, grown as far as it goes",
         fitted(plain("ab cd"), 200, "center"),
         {{"a", 65.44}, {"b ", 74.72}, {"c", 117.28}, {"d", 126.56}}},
        {"centred, it fills the box", fitted(plain("ab cd ef"), 80, "center"), {{"ab ", 0}, {"cd ", 32}, {"ef", 64}}},
        {"spaces across styles", fitted(rich("<b>ab </b>cd ef"), 80), {{"ab ", 0}, {"cd ", 34.4}, {"ef", 64}}},
        {"a run of spaces widens each", fitted(plain("ab  cd"), 56), {{"ab  ", 0}, {"cd", 40}}},
        // Without spaces (a row of leader dots) the characters alone take up the difference.
        {"no inner space", fitted(plain("abcdef"), 80, "center"),
         {{"a", 12.8}, {"b", 22.08}, {"c", 31.36}, {"d", 40.64}, {"e", 49.92}, {"f", 59.2}}},
        {"no inner space, nearly the box's width", fitted(plain("abcdef"), 50),
         {{"a", 0}, {"b", 8.4}, {"c", 16.8}, {"d", 25.2}, {"e", 33.6}, {"f", 42}}},
        {"a fit that is not exact", inexact, {{"ab cd ef", 0}}},
        {"an automatic width", autoWidth, {{"ab cd ef", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = lay(c.model);
        ASSERT_EQ(r.runsLocal.size(), c.runs.size());
        for (size_t k = 0; k < c.runs.size(); ++k) {
            EXPECT_EQ(r.runsLocal[k].text, c.runs[k].first);
            EXPECT_NEAR(r.runsLocal[k].lx, c.runs[k].second, 1e-9) << r.runsLocal[k].text;
        }
        EXPECT_EQ(r.lineCharCounts.size(), 1u);
    }
    // A file's font without a space glyph measures its spaces in another font; the line still
    // ends where the file's did.
    ASSERT_EQ(fonts_.resolver.registerEmbeddedFont("QVe", testing::fakeFontBytes('a')),
              AnnotFontResolver::Registration::Registered);
    Model embedded = fitted(plain("xx xx"), 60);
    embedded.embeddedFontId = "QVe";
    const Result r = lay(embedded);
    ASSERT_EQ(r.runsLocal.size(), 2u);
    const double xx = 2 * 700 * 16 / 1000.0;  // the embedded face's 'x'; its space is the fallback's
    EXPECT_NEAR(r.runsLocal[1].lx, 60 - xx, 1e-9);
    EXPECT_EQ(r.runsLocal[1].embeddedFontId, "QVe");
}

TEST_F(LineLayout, MarkupThatYieldsNothingIsLaidOutAsPlainText) {
    Model m = plain("fallback");
    m.html = "<span></span>";
    EXPECT_EQ(lineTexts(lay(m)), (std::vector<std::string>{"fallback"}));
    m.html = "no tags here";
    EXPECT_EQ(lineTexts(lay(m)), (std::vector<std::string>{"fallback"}));
}

}  // namespace
}  // namespace kestrilo
