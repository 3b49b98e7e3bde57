// Fonts of a page, text operators and text showing, and the assembly of runs into lines and
// paragraphs.
#include "pdf_import/PDFFonts.h"
#include "pdf_import/TextAssembly.h"

#include "foundation/RepairLog.h"

#include "ImportPainterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace {

TEST(FontTables, ToUnicodeCMapSectionsAndTheirBounds) {
    const std::string cmap =
        "1 beginbfchar\n<0003> <0020>\n<0041> <D835DC00>\n<0042> <0062> <0043> <0063>\nendbfchar\n"
        "3 beginbfrange\n<0010> <0012> <0041>\n<0020> <0021> [<0061> <00660069>]\n<0005> <0003> <0041>\nendbfrange\n"
        "1 beginbfchar <0050> <0051> endbfchar\n";
    const std::map<int64_t, std::string> m = parseToUnicodeCMap(cmap);
    EXPECT_EQ(m.at(3), " ");
    EXPECT_EQ(m.at(0x41), "\U0001D400");
    EXPECT_EQ(m.at(0x42), "b");
    EXPECT_FALSE(m.count(0x43));  // only the first pair of a line
    EXPECT_EQ(m.at(0x10), "A");
    EXPECT_EQ(m.at(0x12), "C");
    EXPECT_EQ(m.at(0x20), "a");
    EXPECT_EQ(m.at(0x21), "fi");
    EXPECT_FALSE(m.count(5));
    EXPECT_FALSE(m.count(0x50));  // entries on the keyword's own line
    // A range chosen by the file cannot grow the map beyond two-byte codes.
    const std::map<int64_t, std::string> huge = parseToUnicodeCMap("beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange\n");
    EXPECT_LE(huge.size(), size_t(kMaxCMapCode + 1));
}

TEST(FontTables, SimpleEncodingsDifferencesAndGlyphNames) {
    const auto win = simpleEncodingMap("WinAnsiEncoding");
    ASSERT_TRUE(win);
    EXPECT_EQ(win->at(0x93), "\u201C");
    EXPECT_FALSE(win->count(0x81));
    EXPECT_FALSE(win->count(0x0A));
    EXPECT_EQ(simpleEncodingMap("MacRomanEncoding")->at(0x80), "\u00C4");
    EXPECT_FALSE(simpleEncodingMap("StandardEncoding"));

    PdfFixtureWriter w;
    const int enc = w.add("<< /BaseEncoding /MacRomanEncoding /Differences [39 /quoteright 96 /grave /a /uni00E9 /g23] >>");
    const auto doc = openFixture(w);
    ASSERT_TRUE(doc);
    const auto m = encodingMapFromDictionary(*doc, PDFObj::makeRef(enc, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at(39), "\u2019");
    EXPECT_EQ(m->at(96), "`");
    EXPECT_EQ(m->at(97), "a");
    EXPECT_EQ(m->at(98), "\u00E9");
    EXPECT_EQ(m->at(99), "c");
    EXPECT_EQ(m->at(0x80), "\u00C4");
    EXPECT_EQ(unicodeForGlyphName("minus"), "\u2212");
    EXPECT_EQ(unicodeForGlyphName("Q"), "Q");
    EXPECT_FALSE(unicodeForGlyphName("uni00E9FFFF"));
    EXPECT_FALSE(unicodeForGlyphName("uniD800"));
}

TEST(FontTables, WidthsNamesStylesAndMonospace) {
    PdfFixtureWriter w;
    const int simple = w.add("<< /Type /Font /FirstChar 32 /Widths [250 null 333] >>");
    const int cid = w.add("<< /Type /Font /W [1 [500 600] 10 12 1000] >>");
    const int type0 = w.add("<< /Type /Font /Subtype /Type0 /DescendantFonts [" + std::to_string(cid) + " 0 R] >>");
    const auto doc = openFixture(w);
    const auto a = fontWidthMap(*doc, doc->resolveObject(simple));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->at(32), 250);
    EXPECT_FALSE(a->count(33));
    EXPECT_EQ(a->at(34), 333);
    const auto b = fontWidthMap(*doc, doc->resolveObject(type0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->at(2), 600);
    EXPECT_EQ(b->at(11), 1000);
    EXPECT_EQ(b->size(), 5u);

    EXPECT_EQ(cleanBaseFontName("ABCDEF+Helvetica-Bold"), "Helvetica Bold");
    EXPECT_EQ(cleanBaseFontName("Arial,Italic"), "Arial Italic");
    EXPECT_EQ(cleanBaseFontName("ABCDE+Times"), "ABCDE+Times");
    EXPECT_TRUE(isMonospaceFromFontInfo("ABCDEF+Courier-Oblique", std::nullopt, std::nullopt));
    EXPECT_EQ(styleFromFontInfo("ABCDEF+Courier-Oblique", std::nullopt, std::nullopt, std::nullopt), std::pair(false, true));
    EXPECT_TRUE(styleFromFontInfo("Helvetica-Black", std::nullopt, std::nullopt, std::nullopt).first);
    EXPECT_TRUE(styleFromFontInfo("Plain", 0, std::nullopt, 150).first);
    EXPECT_TRUE(styleFromFontInfo("Plain", 0, -12, std::nullopt).second);
    EXPECT_TRUE(styleFromFontInfo("Plain-Italic", 0, 0.5, std::nullopt).second);  // flags present, the name marks it
    EXPECT_TRUE(isUniformWidths({{1, 600}, {2, 600}, {3, 610}}));
    EXPECT_FALSE(isUniformWidths({{1, 600}, {2, 600}}));
    EXPECT_FALSE(isUniformWidths({{1, 600}, {2, 600}, {3, 613}}));
}

TEST(FontTables, PageFontsByEncodingKind) {
    PdfFixtureWriter w;
    const int tu = w.addStream("", "1 beginbfchar\n<0001> <0041>\nendbfchar\n");
    const std::string res = "/Font << /A << /Subtype /Type0 /Encoding /Identity-H /ToUnicode " + std::to_string(tu) +
                            " 0 R >> /B << /Subtype /Type0 /Encoding /Identity-H >> /C << /Subtype /Type0 /Encoding "
                            "/90ms-RKSJ-H >> /D << /Subtype /Type0 /Encoding /UniJIS-UCS2-H >> /E << /Subtype /TrueType "
                            "/Encoding /WinAnsiEncoding /BaseFont /ABCDEF+Arial,Bold >> >>";
    const Painted p = paint("", w, res);
    const PDFFontTables t = loadPDFFont(*p.doc, p.doc->pages().front());
    EXPECT_TRUE(t.unicodeMaps.count("A"));
    EXPECT_TRUE(t.twoByte.count("A"));
    EXPECT_FALSE(t.twoByteWithoutToUnicode.count("A"));
    EXPECT_TRUE(t.twoByte.count("B"));
    EXPECT_TRUE(t.twoByteWithoutToUnicode.count("B"));
    EXPECT_FALSE(t.unicodeMaps.count("B"));
    EXPECT_EQ(t.predefinedCMap.at("C"), PDFPredefinedCMap::shiftJIS);
    EXPECT_EQ(t.predefinedCMap.at("D"), PDFPredefinedCMap::utf16BE);
    EXPECT_EQ(t.baseFontName.at("E"), "Arial Bold");
    EXPECT_TRUE(t.style.at("E").first);
}

const std::string kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
    "/LastChar 126 /Widths [278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 "
    "556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 "
    "722 667 611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 "
    "556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584] >> /N << /Type /Font /Subtype /Type1 "
    "/BaseFont /Times-Bold >> /Dingbats1 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >>";

TEST(TextShowing, RunsCarryPositionSizeColourAndWidth) {
    const Painted p = paint("BT /F1 12 Tf 10 20 Td 1 0.5 0 rg (Hello) Tj ET", {}, kHelvetica);
    ASSERT_EQ(p.annots.size(), 1u);
    const JSONValue& r = p.annots[0];
    EXPECT_EQ(text(r, "type"), "text");
    EXPECT_EQ(text(r, "text"), "Hello");
    EXPECT_DOUBLE_EQ(num(r, "size"), 12);
    EXPECT_DOUBLE_EQ(num(r, "rotation"), 0);
    EXPECT_DOUBLE_EQ(num(r, "baselineX"), 10);
    EXPECT_DOUBLE_EQ(num(r, "baselineY"), 80);
    EXPECT_NEAR(num(r, "y"), 80 - 10.2, 1e-9);
    EXPECT_EQ(text(r, "color"), "#FF8000");  // rounded as shapes are
    EXPECT_EQ(text(r, "fontName"), "Helvetica");
    // Hello = 722 + 556 + 222 + 222 + 556 thousandths at 12 points.
    EXPECT_NEAR(num(r, "w"), 2278.0 / 1000 * 12, 1e-9);
    EXPECT_FALSE(*r["autoWidth"]->asBool());
    EXPECT_TRUE(*r["fitWidthExact"]->asBool());
}

TEST(TextShowing, OperatorsMoveTheLineAndTJIsOneRun) {
    const Painted p = paint("BT /F1 12 Tf 0 50 Td [(Hel) -20 (lo) -100 (World)] TJ 0 -14 TD (a) Tj T* (b) Tj ET", {}, kHelvetica);
    ASSERT_EQ(p.annots.size(), 3u);
    EXPECT_EQ(text(p.annots[0], "text"), "HelloWorld");
    EXPECT_DOUBLE_EQ(num(p.annots[1], "baselineY"), 100 - 36);
    EXPECT_DOUBLE_EQ(num(p.annots[2], "baselineY"), 100 - 22);
    // TJ advance: the glyph widths plus 0.12 x size for the two kerns (both below half a space).
    const double glyphs = (722 + 556 + 222 + 222 + 556 + 944 + 556 + 333 + 222 + 556) / 1000.0 * 12;
    EXPECT_NEAR(num(p.annots[0], "w"), glyphs + 0.12 * 12, 1e-9);
    EXPECT_TRUE(paint("BT /F1 12 Tf [-250 300] TJ ET", {}, kHelvetica).annots.empty());
    // Invisible text moves the matrix but makes nothing; three spaces likewise.
    const Painted hidden = paint("BT /F1 10 Tf 3 Tr (Hello) Tj 0 Tr (X) Tj ET", {}, kHelvetica);
    ASSERT_EQ(hidden.annots.size(), 1u);
    EXPECT_NEAR(num(hidden.annots[0], "baselineX"), 22.78, 1e-9);
    EXPECT_TRUE(paint("BT /F1 10 Tf (   ) Tj ET", {}, kHelvetica).annots.empty());
    EXPECT_EQ(text(paint("BT /F1 10 Tf ( Hello  ) Tj ET", {}, kHelvetica).annots.at(0), "text"), " Hello ");
    // Tf sizes below 1 store 1; a font without widths gives autoWidth and no advance.
    const Painted tiny = paint("BT /F1 0.5 Tf (a) Tj /N 10 Tf (A) Tj (B) Tj ET", {}, kHelvetica);
    ASSERT_EQ(tiny.annots.size(), 3u);
    EXPECT_DOUBLE_EQ(num(tiny.annots[0], "size"), 1);
    EXPECT_TRUE(*tiny.annots[1]["autoWidth"]->asBool());
    EXPECT_DOUBLE_EQ(num(tiny.annots[1], "baselineX"), num(tiny.annots[2], "baselineX"));
    EXPECT_TRUE(*tiny.annots[1]["bold"]->asBool());
}

TEST(TextShowing, ScriptsExclamationRunsAndUndecodableFonts) {
    EXPECT_EQ(text(paint("BT /F1 10 Tf 4 Ts (x) Tj ET", {}, kHelvetica).annots.at(0), "script"), "sup");
    EXPECT_EQ(text(paint("BT /F1 10 Tf -2 Ts (x) Tj ET", {}, kHelvetica).annots.at(0), "script"), "sub");
    EXPECT_FALSE(has(paint("BT /F1 10 Tf 2 Ts (x) Tj ET", {}, kHelvetica).annots.at(0), "script"));
    EXPECT_EQ(text(paint("BT /F1 6 Tf (!!) Tj ET", {}, kHelvetica).annots.at(0), "text"), "\u2731\u2731");
    EXPECT_EQ(text(paint("BT /F1 12 Tf 12 0 0 12 0 0 Tm (!!) Tj ET", {}, kHelvetica).annots.at(0), "text"), "!!");
    EXPECT_EQ(text(paint("BT /F1 12 Tf (!!) Tj ET", {}, kHelvetica).annots.at(0), "text"), "\u2731\u2731");
    EXPECT_EQ(text(paint("BT /F1 12 Tf 12 0 0 12 0 0 Tm (!!!!!!!) Tj ET", {}, kHelvetica).annots.at(0), "text"), "!!!!!!!");
    EXPECT_EQ(text(paint("BT /Dingbats1 12 Tf 12 0 0 12 0 0 Tm (!!!!!!!) Tj ET", {}, kHelvetica).annots.at(0), "text"),
              "\u2731\u2731\u2731\u2731\u2731\u2731\u2731");

    RepairLog::Capture log;
    const Painted lost = paint("BT /B 12 Tf <0001> Tj <0002> Tj ET", {}, "/Font << /B << /Subtype /Type0 /Encoding /Identity-H >> >>");
    EXPECT_TRUE(lost.annots.empty());
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("2 text runs"), std::string::npos);
}

JSONValue run(const std::string& t, double x, double y, double size, JSONValue::Object extra = {}) {
    JSONValue::Object d{{"type", "text"}, {"text", t}, {"x", x}, {"baselineX", x}, {"baselineY", y}, {"y", y - 0.85 * size},
                        {"size", size}, {"w", 0.5 * size * double(t.size())}, {"color", "#000000"}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

TEST(TextLines, GapsBecomeSpacesOnlyWhereWordsMeet) {
    struct Case { std::string a, b; double gap; std::string joined; };
    for (const Case& c : {Case{"Hel", "lo", 0.05, "Hello"}, Case{"Hel", "lo", 0.3, "Hel lo"}, Case{"a:", "5", 0.3, "a:5"},
                          Case{"a,", "5", 0.3, "a, 5"}, Case{"a ", "b", 0.3, "a b"},
                          Case{"=", "∑", 0.3, "= ∑"}, Case{")", "=", 0.3, ") ="}, Case{"=", "∑", 0.1, "=∑"}}) {
        SCOPED_TRACE(c.joined);
        const double endA = 10 + 0.5 * 10 * double(c.a.size());
        const std::vector<JSONValue> out = assembleTextLines({run(c.a, 10, 50, 10), run(c.b, endA + c.gap * 10, 50, 10)});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(text(out[0], "text"), c.joined);
    }
    // 1.3 x size apart: two lines; 1.1 x: one, with a space.
    EXPECT_EQ(assembleTextLines({run("ab", 0, 50, 10), run("cd", 10 + 13, 50, 10)}).size(), 2u);
    EXPECT_EQ(text(assembleTextLines({run("ab", 0, 50, 10), run("cd", 10 + 11, 50, 10)}).at(0), "text"), "ab cd");
    // An accent placed on its own (TeX's hat over a maths letter) joins neither side.
    EXPECT_EQ(assembleTextLines({run("x", 0, 50, 10), run("\u0302", 5, 50, 10), run("y", 6, 50, 10)}).size(), 3u);
    // Runs of one size a step apart in baseline (TeX's picture-mode line pieces) keep their own
    // baselines; a run marked as a script still joins.
    EXPECT_EQ(assembleTextLines({run("X", 0, 50, 10), run("X", 5, 52.5, 10)}).size(), 2u);
    EXPECT_EQ(assembleTextLines({run("x", 0, 50, 10), run("2", 5, 47, 10, {{"script", "sup"}})}).size(), 1u);
    // Rotated runs never join upright ones; a lone run is trimmed.
    EXPECT_EQ(assembleTextLines({run("ab", 0, 50, 10), run("cd", 11, 50, 10, {{"rotation", 90.0}})}).size(), 2u);
    EXPECT_EQ(text(assembleTextLines({run("  ab ", 0, 50, 10)}).at(0), "text"), "ab");
    // Runs in two of the file's fonts (TeX's roman and maths italic) stay apart, each with its own.
    const JSONValue::Object roman{{"embeddedFontId", "aaaa"}}, italic{{"embeddedFontId", "bbbb"}};
    const std::vector<JSONValue> fonts =
        assembleTextLines({run("a+", 0, 50, 10, roman), run("b", 10, 50, 10, italic), run("c", 15, 50, 10, italic)});
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(text(fonts[0], "text"), "a+");
    EXPECT_EQ(text(fonts[1], "text"), "bc");
    EXPECT_EQ(text(fonts[1], "embeddedFontId"), "bbbb");
    EXPECT_EQ(assembleTextLines({run("a", 0, 50, 10), run("b", 5, 50, 10, italic)}).size(), 2u);
    // A line that starts with the word space starts at its word.
    const std::vector<JSONValue> spaced = assembleTextLines({run("remark", 0, 50, 10, italic), run(" and ", 30, 50, 10)});
    ASSERT_EQ(spaced.size(), 2u);
    EXPECT_EQ(text(spaced[1], "text"), "and");
    EXPECT_DOUBLE_EQ(num(spaced[1], "baselineX"), 35);
    EXPECT_DOUBLE_EQ(num(spaced[1], "w"), 15);
}

// A run that sits in the gap between two others (TeX's superscript after "x)", set in a maths font
// and raised) keeps them apart: joined, the line would give its room to every word space when it
// is fitted to its width.
TEST(TextLines, ARunInTheGapKeepsTheWordsOnEitherSideApart) {
    const JSONValue::Object maths{{"embeddedFontId", "maths"}};
    struct Case {
        const char* name;
        std::vector<JSONValue> runs;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {"a raised run in the gap", {run("x)", 0, 50, 10), run("2", 10.5, 44, 7, maths), run("and", 18, 50, 10)},
         {"2", "x)", "and"}},
        {"nothing in the gap", {run("x)", 0, 50, 10), run("and", 18, 50, 10)}, {"x) and"}},
        {"a run a line above", {run("x)", 0, 50, 10), run("2", 10.5, 38, 7, maths), run("and", 18, 50, 10)},
         {"2", "x) and"}},
        {"a run mostly outside the gap", {run("x)", 0, 50, 10), run("long", 1, 44, 7, maths), run("and", 18, 50, 10)},
         {"long", "x) and"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (const JSONValue& line : assembleTextLines(c.runs)) texts.push_back(text(line, "text"));
        EXPECT_EQ(texts, c.texts);
    }
}

// A form's tab leader (a row of dots an office program sets at the tab stop) stays apart from the
// words before and after it: joined and fitted to its width, the line gave the leader's extra room
// to the word spaces and the words spread apart.
TEST(TextLines, LeadersStayApartFromTheirWords) {
    struct Case {
        const char* name;
        std::vector<JSONValue> runs;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {"a field and its dots", {run("Name of the submitter", 0, 50, 10), run("..........", 105, 50, 10)},
         {"Name of the submitter", ".........."}},
        {"a contents line", {run("Methods", 0, 50, 10), run("........", 35, 50, 10), run("12", 75, 50, 10)},
         {"Methods", "........", "12"}},
        {"rules of underscores", {run("Signature", 0, 50, 10), run("______", 45, 50, 10)}, {"Signature", "______"}},
        {"an ellipsis in a sentence", {run("and so on", 0, 50, 10), run("...", 45, 50, 10)}, {"and so on..."}},
        {"dots of two kinds", {run("see", 0, 50, 10), run("..--", 15, 50, 10)}, {"see..--"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (const JSONValue& line : assembleTextLines(c.runs)) texts.push_back(text(line, "text"));
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(TextLines, StyleChangesBecomeRichText) {
    const std::vector<JSONValue> mixed =
        assembleTextLines({run("plain", 0, 50, 10), run("bold", 26, 50, 10, {{"bold", true}})});
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(text(mixed[0], "html"), "plain<b> bold</b>");
    EXPECT_FALSE(*mixed[0]["bold"]->asBool());
    const std::vector<JSONValue> allBold =
        assembleTextLines({run("a", 0, 50, 10, {{"bold", true}}), run("b", 5.2, 50, 10, {{"bold", true}})});
    EXPECT_TRUE(*allBold.at(0)["bold"]->asBool());
    EXPECT_FALSE(has(allBold.at(0), "html"));
    const std::vector<JSONValue> sup = assembleTextLines({run("x", 0, 50, 10), run("2", 5.2, 47, 8.5, {{"script", "sup"}})});
    ASSERT_EQ(sup.size(), 1u);
    EXPECT_NE(text(sup[0], "html").find("<sup>2</sup>"), std::string::npos);
    EXPECT_EQ(escapeHTML("a<b & c"), "a&lt;b &amp; c");
    TextPart p{"t", "#FF0000", true, true, std::string("sup")};
    EXPECT_EQ(partHTML(p, "#000000"), "<span style=\"color:#FF0000\"><sup><i><b>t</b></i></sup></span>");
}

TEST(TextLines, TableColumnsStayApart) {
    // Labels on the left, numbers centred in a column on five rows, each 8 units after its label.
    std::vector<JSONValue> runs;
    for (int row = 0; row < 5; ++row) {
        const double y = 20 + 14 * row;
        runs.push_back(run("Item", 0, y, 10));
        runs.push_back(run("42", 28, y, 10));
    }
    EXPECT_EQ(assembleTextLines(runs).size(), 10u);
    EXPECT_EQ(assembleTextLines({run("Item", 0, 20, 10), run("42", 28, 20, 10)}).size(), 1u);
}

// Only a line whose every run's advance the file gave is set to its width: a width estimated for a
// font without widths (a standard font Ghostscript leaves bare) would spread its words apart.
TEST(TextLines, ALineIsFittedToItsWidthOnlyWhereTheFileGaveIt) {
    const JSONValue::Object unknown{{"w", 2.0}, {"autoWidth", true}};
    struct Case {
        const char* name;
        std::vector<JSONValue> runs;
        bool fitted;
    };
    const std::vector<Case> cases{
        {"every advance known", {run("ab", 0, 50, 10), run("cd", 14, 50, 10)}, true},
        {"no advance known", {run("ab", 0, 50, 10, unknown), run("cd", 14, 50, 10, unknown)}, false},
        {"one advance unknown", {run("ab", 0, 50, 10), run("cd", 14, 50, 10, unknown)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JSONValue> out = assembleTextLines(c.runs);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(text(out[0], "text"), "ab cd");
        EXPECT_EQ(has(out[0], "fitWidth"), c.fitted);
        EXPECT_EQ(has(out[0], "fitWidthExact"), c.fitted);
        EXPECT_TRUE(*out[0]["noWrap"]->asBool());
        EXPECT_GT(num(out[0], "w"), 2);
    }
}

// A space a line starts or ends with is cut with the width the file gives it, so the line keeps its
// words where they were drawn: Helvetica's code 32, or the code an office program's subset maps to
// a space.
TEST(TextLines, SpacesCutFromALinesEndsTakeTheFilesWidthOfTheSpace) {
    kestrilo::testing::PdfFixtureWriter w;
    const int unicode = w.addStream("", "1 beginbfchar\n<04> <0020>\nendbfchar\n2 beginbfrange\n<01> <01> <0048>\n<02> <03> <0065>\nendbfrange\n");
    const std::string resources = kHelvetica.substr(0, kHelvetica.size() - 3) +
                                  " /S << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Subset /FirstChar 1 /LastChar 4 "
                                  "/Widths [600 500 400 332] /ToUnicode " + std::to_string(unicode) + " 0 R >> >>";
    struct Case {
        const char* name;
        std::string content;
        double lead, words;  // the cut space's width and the words' width, in points
    } cases[] = {
        {"code 32", "BT /F1 10 Tf 10 50 Td ( Hello ) Tj ET", 2.78, 22.78},
        {"an office subset's space", "BT /S 10 Tf 10 50 Td <0401020304> Tj ET", 3.32, 15},
        {"a line of two runs", "BT /S 10 Tf 10 50 Td <040102> Tj <0304> Tj ET", 3.32, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JSONValue> lines = assembleTextLines(paint(c.content, w, resources).annots);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(num(lines[0], "w"), c.words, 1e-6);
        EXPECT_NEAR(num(lines[0], "baselineX"), 10 + c.lead, 1e-6);
        EXPECT_FALSE(has(lines[0], kEdgeSpaceWidthKey));
    }
}

TEST(TextParagraphs, LinesStackWithSpacingAndAlignment) {
    const auto line = [](const std::string& t, double x, double y, double w, JSONValue::Object extra = {}) {
        JSONValue::Object d{{"type", "text"}, {"text", t}, {"x", x}, {"baselineY", y}, {"size", 10.0}, {"w", w}};
        for (auto& [k, v] : extra) d[k] = v;
        return JSONValue(d);
    };
    const std::vector<JSONValue> even = assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 22, 40), line("c", 0, 34, 60)});
    ASSERT_EQ(even.size(), 1u);
    EXPECT_EQ(text(even[0], "text"), "a\nb\nc");
    EXPECT_EQ(text(even[0], "textAlign"), "left");
    EXPECT_EQ(text(even[0], "lineSpacingMode"), "pt");
    EXPECT_DOUBLE_EQ(num(even[0], "lineSpacingPt"), 12);
    const std::vector<JSONValue> uneven = assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 22, 40), line("c", 0, 35, 60)});
    ASSERT_EQ(uneven.size(), 1u);
    EXPECT_EQ(uneven[0]["paraLineSpacing"]->write(), "[{},{\"mode\":\"pt\",\"value\":12},{\"mode\":\"pt\",\"value\":13}]");
    // Pitches half a point apart (TeX's rows after a rule) are kept line by line, not drifting under one.
    const std::vector<JSONValue> nearly = assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 22.5, 40), line("c", 0, 34.5, 60)});
    ASSERT_EQ(nearly.size(), 1u);
    EXPECT_FALSE(has(nearly[0], "lineSpacingMode"));
    ASSERT_TRUE(has(nearly[0], "paraLineSpacing"));
    EXPECT_EQ(nearly[0]["paraLineSpacing"]->write(), "[{},{\"mode\":\"pt\",\"value\":12.5},{\"mode\":\"pt\",\"value\":12}]");
    EXPECT_EQ(assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 25, 50)}).size(), 2u);
    EXPECT_EQ(assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 18, 50)}).size(), 2u);
    const std::vector<JSONValue> centred = assembleTextAnnots({line("Title", 0, 10, 100), line("sub", 30, 22, 40)});
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_EQ(text(centred[0], "textAlign"), "center");
    EXPECT_DOUBLE_EQ(num(centred[0], "x"), 0);
    JSONValue big = line("b", 0, 22, 50);
    (*big.asObject())["size"] = 11.5;
    EXPECT_EQ(assembleTextAnnots({line("a", 0, 10, 50), big}).size(), 2u);
    const std::vector<JSONValue> styled = assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 22, 50, {{"bold", true}})});
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(text(styled[0], "html"),
              "<span style=\"color:#000000\">a</span><br><span style=\"color:#000000\"><b>b</b></span>");
    EXPECT_EQ(assembleTextAnnots({line("a", 0, 10, 50), line("b", 0, 22, 50, {{"rotation", 90.0}})}).size(), 2u);
    // A paragraph is drawn in one font: lines in different fonts of the file stay apart (TeX's bold
    // run-in heading over a roman line), lines in the same one join.
    const std::vector<JSONValue> fonts = assembleTextAnnots({line("Notes.", 0, 10, 30, {{"embeddedFontId", "bold"}}),
                                                             line("tion; the totals", 0, 22, 80, {{"embeddedFontId", "roman"}})});
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(text(fonts[1], "embeddedFontId"), "roman");
    EXPECT_EQ(assembleTextAnnots({line("a", 0, 10, 50, {{"embeddedFontId", "roman"}}),
                                  line("b", 0, 22, 50, {{"embeddedFontId", "roman"}})}).size(), 1u);
    const std::vector<JSONValue> mixed = assembleTextAnnots({JSONValue::Object{{"type", "rect"}}, line("a", 0, 10, 50)});
    EXPECT_EQ(text(mixed[0], "type"), "rect");
}

// Lines stacked into a paragraph keep the edge they line up on, so each is drawn where the file drew
// it: TeX centres a fraction's numerator over its denominator by their own widths ("b" over "m");
// lines that line up on no edge (as a producer writes aligned lines: to a few thousandths of a
// point) stay lines of their own.
TEST(TextParagraphs, StackedLinesStayWhereTheFileDrewThem) {
    struct Line {
        std::string text;
        double left, right;
    };
    struct Case {
        const char* name;
        std::string content;
        std::vector<Line> lines;  // Helvetica at 10 points: b 5.56, m 8.33 wide
        size_t out;  // the annotations made, where it matters
    } cases[] = {
        {"centred", "BT /F1 10 Tf 21.385 60 Td (b) Tj ET BT /F1 10 Tf 20 46.43 Td (m) Tj ET",
         {{"b", 21.385, 26.945}, {"m", 20, 28.33}}, 0},
        {"right-aligned", "BT /F1 10 Tf 22.77 60 Td (b) Tj ET BT /F1 10 Tf 20 46.43 Td (m) Tj ET",
         {{"b", 22.77, 28.33}, {"m", 20, 28.33}}, 0},
        {"left-aligned", "BT /F1 10 Tf 20 60 Td (b) Tj ET BT /F1 10 Tf 20 46.43 Td (m) Tj ET", {{"b", 20, 25.56}, {"m", 20, 28.33}},
         1},
        {"on no edge", "BT /F1 10 Tf 21 60 Td (b) Tj ET BT /F1 10 Tf 20 46.43 Td (m) Tj ET", {{"b", 21, 26.56}, {"m", 20, 28.33}},
         2},
        {"a thirtieth of a point off", "BT /F1 10 Tf 20.03 60 Td (b) Tj ET BT /F1 10 Tf 20 46.43 Td (m) Tj ET",
         {{"b", 20.03, 25.59}, {"m", 20, 28.33}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JSONValue> out = assembleTextAnnots(assembleTextLines(paint(c.content, {}, kHelvetica).annots));
        if (c.out) EXPECT_EQ(out.size(), c.out);
        for (const Line& line : c.lines) {
            SCOPED_TRACE(line.text);
            const auto holder = std::find_if(out.begin(), out.end(), [&](const JSONValue& d) {
                const std::string t = "\n" + text(d, "text") + "\n";
                return t.find("\n" + line.text + "\n") != std::string::npos;
            });
            ASSERT_NE(holder, out.end());
            const double x = num(*holder, "x"), w = num(*holder, "w");
            const std::string align = text(*holder, "textAlign");
            if (align == "center") EXPECT_NEAR(x + w / 2, (line.left + line.right) / 2, 0.01);
            else if (align == "right") EXPECT_NEAR(x + w, line.right, 0.01);
            else EXPECT_NEAR(x, line.left, 0.01) << align;
        }
    }
}

// A program wraps a line where the next word does not fit: a line with room to spare for the next
// line's first word ended at its writer's own break (a word processor's paragraphs one under the
// other, each at the width the file set it), so the lines stay apart.
TEST(TextParagraphs, ALineWithRoomForTheNextLinesFirstWordEndsItsParagraph) {
    const auto line = [](const std::string& t, double x, double y, double w) {
        return JSONValue(JSONValue::Object{{"type", "text"}, {"text", t}, {"x", x}, {"baselineY", y}, {"size", 10.0}, {"w", w},
                                           {"fitWidthExact", true}});
    };
    struct Case {
        const char* name;
        std::vector<JSONValue> lines;
        size_t out;
    } cases[] = {
        {"two paragraphs", {line("Large delimiters enclose", 0, 10, 150), line("Accents mark the letters and close it", 0, 22, 300)}, 2},
        {"a wrapped line", {line("one two three four five", 0, 10, 290), line("six seven", 0, 22, 100)}, 1},
        {"a wrapped line under a short one",
         {line("Title of it", 0, 10, 80), line("a wide line of the block", 0, 22, 300), line("end", 0, 34, 40)}, 2},
        {"centred, each line wrapped", {line("a centred title", 40, 10, 120), line("over two lines", 45, 22, 110)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JSONValue> out = assembleTextAnnots(c.lines);
        EXPECT_EQ(out.size(), c.out);
        for (const JSONValue& d : out)
            if (text(d, "text").find('\n') == std::string::npos) EXPECT_TRUE(has(d, "fitWidthExact")) << text(d, "text");
    }
}

// TeX's justified paragraphs: lines set at the file's widths that fill their block stack as one
// paragraph whose every line keeps its width; an indented first line and a short last line stay
// lines of their own, so each is drawn where it was (stacked, their words would move).
TEST(TextParagraphs, AJustifiedBlockKeepsEachLinesWidth) {
    const auto line = [](const std::string& t, double x, double y, double w, bool exact = true) {
        JSONValue::Object d{{"type", "text"}, {"text", t}, {"x", x}, {"baselineY", y}, {"size", 10.0}, {"w", w}};
        if (exact) d["fitWidthExact"] = true;
        return JSONValue(d);
    };
    struct Case {
        const char* name;
        std::vector<JSONValue> lines;
        std::vector<std::string> texts;
        std::vector<bool> exact;  // of each output
    };
    const std::vector<Case> cases{
        {"indent, full lines, short last",
         {line("one", 15, 10, 85), line("two", 0, 22, 100), line("three", 0, 34, 100), line("four", 0, 46, 40)},
         {"one", "two\nthree", "four"}, {true, true, true}},
        {"indented first of two", {line("one", 15, 10, 85), line("two", 0, 22, 100)}, {"one", "two"}, {true, true}},
        {"two full lines and a short one", {line("one", 0, 10, 100), line("two", 0, 22, 99), line("end", 0, 34, 30)},
         {"one\ntwo", "end"}, {true, true}},
        // Not a justified block: stacked as before, without an exact fit.
        {"ragged lines", {line("one", 0, 10, 100), line("two", 0, 22, 70), line("three", 0, 34, 90)},
         {"one\ntwo\nthree"}, {false}},
        {"a full line and a short one", {line("one", 0, 10, 100), line("two", 0, 22, 40)}, {"one\ntwo"}, {false}},
        {"widths not from the file", {line("one", 0, 10, 100, false), line("two", 0, 22, 100, false)}, {"one\ntwo"}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JSONValue> out = assembleTextAnnots(c.lines);
        ASSERT_EQ(out.size(), c.texts.size());
        for (size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(text(out[k], "text"), c.texts[k]);
            EXPECT_EQ(has(out[k], "fitWidthExact"), c.exact[k]);
            if (c.texts[k].find('\n') != std::string::npos && c.exact[k]) EXPECT_EQ(text(out[k], "textAlign"), "left");
        }
    }
    // The indented line keeps its own place and width.
    const std::vector<JSONValue> out = assembleTextAnnots(cases[0].lines);
    EXPECT_DOUBLE_EQ(num(out[0], "x"), 15);
    EXPECT_DOUBLE_EQ(num(out[0], "w"), 85);
    EXPECT_DOUBLE_EQ(num(out[1], "w"), 100);
}

}  // namespace
