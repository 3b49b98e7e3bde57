/*
 * Pins down how rich text is read from markup and written back to it. The first tests go through
 * the reading helpers one at a time, from detection, line breaks, entities, tokens and attributes
 * up to the reader that turns markup into styled lines. The later ones check the flat runs made
 * from such lines and the writer that turns flat runs into spans, and feed its output to the
 * reader again. The reader replaces a size shared by all runs with the model's, so several cases
 * add a second run of another size just to keep the first one's visible.
 */
#include "text/RichTextCodec.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using TextLayout::FlatRun;
using TextLayout::Model;
using TextLayout::StyledRun;

// Sets the size alone, so colour and style come from the model's defaults. A size of 0 lets a test
// see the reader's own fallback.
Model baseModel(double sizePt = 12) {
    Model m;
    m.sizePt = sizePt;
    return m;
}

// Lines as texts, each run in brackets with its style flags: "[a|b]" is bold "a".
std::vector<std::string> describe(const std::optional<TextLayout::StyledLines>& lines) {
    std::vector<std::string> out;
    // No result gives an empty list, which differs from a line without runs: that one appears as
    // an empty string.
    if (!lines) return out;
    for (const TextLayout::Line& line : lines->lines) {
        std::string text;
        for (const StyledRun& r : line) {
            text += "[" + r.text;
            std::string flags;
            if (r.bold) flags += "b";
            if (r.italic) flags += "i";
            if (r.underline) flags += "u:" + *r.underline;
            if (r.script) flags += "s:" + *r.script;
            if (!flags.empty()) text += "|" + flags;
            text += "]";
        }
        out.push_back(text);
    }
    return out;
}

// Shows the reader's lines as short texts, so that a whole table of cases can be compared at once.
std::vector<std::string> read(std::string_view html, const Model& model = baseModel()) {
    return describe(TextLayout::parseMarkup(model, html));
}

// A known tag name has to end where it is matched: "<bold>" and "<p2>" do not count, while "x<b"
// does, as the text ends right after the name. "<body><b>x</b>" is expected not to count, although
// a b tag follows.
TEST(RichTextMarkup, Detection) {
    struct Case {
        const char* text;
        bool markup;
    } cases[] = {
        {"<b>x</b>", true},  {"a<br>b", true},     {"a < b", false},   {"<bold>", false}, {"<P>", true},
        {"<br/>", true},     {"<p class=x>", true}, {"<p2>", false},   {"x<b", true},    {"<body><b>x</b>", false},
        {"<ü>", false},      {"<u\u00e9>", false},  {"<span>", true},  {"", false},      {"<DIV\n>", true},
    };
    for (const Case& c : cases) EXPECT_EQ(TextLayout::looksLikeMarkup(c.text), c.markup) << c.text;
}

TEST(RichTextMarkup, LineBreakNormalisation) {
    // The literal is split after \x0b because a hex escape takes in all hex digits that follow,
    // and the "f" would become part of it.
    EXPECT_EQ(TextLayout::normalizeLineBreaks("a\r\nb\rc\u2028d\u2029e\x0b" "f\x0c" "g\u0085h"), "a\nb\nc\nd\ne\nf\ng\nh");
    // The first CR stands alone and the second pairs with the LF, so two breaks come out, not
    // three.
    EXPECT_EQ(TextLayout::normalizeLineBreaks("\r\r\n"), "\n\n");
    EXPECT_EQ(TextLayout::normalizeLineBreaks("plain\ntext"), "plain\ntext");
}

// References that do not decode stay in the text as written, among them a surrogate, a value above
// 0x10FFFF and one without its ";".
TEST(RichTextMarkup, EntitiesDecodeOnce) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"&amp;lt;", "&lt;"},             // decoded once, as HTML does
        {"&#38;#65;", "&#65;"},           // what a reference produced is not read again
        {"&#65;&#x42;", "AB"},
        {"&#X43;&#+68;", "CD"},
        {"&#65", "&#65"},
        {"&#65 &#66;", "&#65 &#66;"},     // the body runs to the next ";" and does not read
        {"&#xD800;&#65;", "&#xD800;&#65;"},  // a bad reference stops numeric decoding for the rest
        {"&#x110000;", "&#x110000;"},
        {"&#;x&lt;", "&#;x<"},            // named entities go on after numeric decoding stopped
        {"&quot;&#39;&apos;&gt;", "\"''>"},
        {"a&nbsp;b", "a\u00A0b"},
        {"&unknown; & x", "&unknown; & x"},
        {"&#x1F600;", "\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextLayout::decodeEntities(c.in), c.out) << c.in;
}

TEST(RichTextMarkup, Tokens) {
    using Tok = TextLayout::Tok;
    // One input covers the odd shapes: the comment and "< >" give no token, "</ b >" and "<  /i
    // >" still close, and the unclosed "<y" becomes a text token separate from the "x" before it.
    const std::vector<Tok> toks = TextLayout::tokenize("a<B Style='x>y' >b</ b ><!-- c --><br/>< ><  /i  >x<y");
    const std::vector<Tok> expected = {
        {Tok::Kind::Text, "a", {}},
        {Tok::Kind::Open, "b", {{"style", "x"}}},  // a ">" inside quotes still ends the tag
        {Tok::Kind::Text, "y' >b", {}},
        {Tok::Kind::Close, "b", {}},
        {Tok::Kind::Open, "br", {}},
        {Tok::Kind::Close, "i", {}},
        {Tok::Kind::Text, "x", {}},
        {Tok::Kind::Text, "<y", {}},
    };
    EXPECT_EQ(toks, expected);
}

TEST(RichTextMarkup, Attributes) {
    // Names are lower-cased and values decoded, a name without a value maps to "", and the later x
    // replaces the earlier. A quote inside an unquoted value is an ordinary character.
    const auto attrs = TextLayout::parseAttributes(" data-US = \"a&amp;b\" checked style='color: red' x=1 x=2 bare=v\"q");
    const std::map<std::string, std::string> expected = {
        {"data-us", "a&b"}, {"checked", ""}, {"style", "color: red"}, {"x", "2"}, {"bare", "v\"q"}};
    EXPECT_EQ(attrs, expected);
    // A value whose quote is not closed runs to the end of the text.
    EXPECT_EQ(TextLayout::parseAttributes("open='never closed"), (std::map<std::string, std::string>{{"open", "never closed"}}));
}

// Covers where lines start and how styles nest. A closing tag ends the innermost open one whatever
// its name, so in "<b>a<i>b</b>c</i>" the "c" is still bold, and closing tags beyond the open ones
// change nothing.
TEST(RichTextMarkup, ReaderLinesAndStack) {
    struct Case {
        const char* html;
        std::vector<std::string> lines;
    } cases[] = {
        {"<p>a</p><p>b</p>", {"[a]", "[b]"}},
        {"<div>a</div>b", {"[a][b]"}},
        {"a\nb", {"[a]", "[b]"}},
        {"<b>a\r\nb</b>", {"[a|b]", "[b|b]"}},
        {"<b>a\rb\u2028c</b>", {"[a|b]", "[b|b]", "[c|b]"}},
        {"<b>a<i>b</b>c</i>", {"[a|b][b|bi][c|b]"}},
        {"</b>x", {"[x]"}},
        {"<b>x</b></b></b>y", {"[x|b][y]"}},
        {"<u data-us=\"double\">a</u><u data-us=\"none\">b</u>", {"[a|u:double][b]"}},
        {"<span style=\"text-decoration:underline dotted\">a</span>", {"[a|u:dotted]"}},
        {"<span style=\"text-decoration:underline; text-decoration-style: dashed\">a</span>", {"[a|u:dashed]"}},
        {"<span style=\"text-decoration-style:double\">a</span>", {"[a]"}},  // only while underlined
        {"<u><span style=\"text-decoration:none\">a</span></u>", {"[a]"}},
        {"<span style=\"text-decoration:underline\" data-us=\"thick\">a</span>", {"[a|u:thick]"}},
        {"<sup>2</sup><sub>x</sub>", {"[2|s:sup][x|s:sub]"}},
        {"<span style=\"font-weight:700\">a</span><b style=\"font-weight:500\">b</b>"
         "<b style=\"font-weight:bolder\">c</b><i style=\"font-style:normal\">d</i><span style=\"font-style:Oblique\">e</span>",
         {"[a|b][b][c|b][d][e|i]"}},
        {"<b>  spaced  </b>", {"[  spaced  |b]"}},
        {"x<br><br>y", {"[x]", "", "[y]"}},
        {"<p></p><p>a</p>", {"[a]"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.html), c.lines) << c.html;
    // Tags and breaks without any text give no result at all, rather than a list of empty lines.
    EXPECT_FALSE(TextLayout::parseMarkup(baseModel(), "<span>"));
    EXPECT_FALSE(TextLayout::parseMarkup(baseModel(), "<br><br>"));
    EXPECT_FALSE(TextLayout::parseMarkup(baseModel(), "<b>\n\n</b>"));
}

// Untagged text takes the model's colour, a style value is trimmed, and a font tag's color
// attribute wins over its style. Empty colours leave the enclosing one in place.
TEST(RichTextMarkup, ColoursAndBaseStyle) {
    Model m = baseModel();
    m.color = "#123456";
    m.italic = true;
    const auto lines = TextLayout::parseMarkup(
        m, "a<span style=\"color:  red \">b</span><font color=\"BLUE\" style=\"color:green\">c</font>"
           "<span style=\"color:\">d</span><font color=\"\">e</font>");
    ASSERT_TRUE(lines);
    std::vector<std::string> colors;
    for (const StyledRun& r : lines->lines[0]) {
        colors.push_back(r.color);
        EXPECT_TRUE(r.italic);
    }
    EXPECT_EQ(colors, (std::vector<std::string>{"#123456", "red", "BLUE", "#123456", "#123456"}));
    EXPECT_EQ(TextLayout::parseMarkup(baseModel(), "<b>x</b>")->lines[0][0].color, "#000");
}

TEST(RichTextMarkup, SizesAndLengths) {
    EXPECT_EQ(TextLayout::cssLengthPt("12pt"), 12);
    // A pixel is three quarters of a point, and a bare number counts as pixels, so 16 gives 12
    // either way.
    EXPECT_EQ(TextLayout::cssLengthPt("16px"), 12);
    EXPECT_EQ(TextLayout::cssLengthPt(" 16"), 12);
    EXPECT_EQ(TextLayout::cssLengthPt("10.5 PT"), 10.5);
    EXPECT_EQ(TextLayout::cssLengthPt("1-2pt"), std::nullopt);
    EXPECT_EQ(TextLayout::cssLengthPt("large"), std::nullopt);

    auto sizes = [](const Model& m, const std::string& html) {
        std::vector<double> out;
        const auto parsed = TextLayout::parseMarkup(m, html);
        for (const TextLayout::Line& line : parsed->lines) {
            for (const StyledRun& r : line) out.push_back(r.sizePt);
        }
        return out;
    };
    const std::string one = "<span style=\"font-size:16px\">a</span>";
    EXPECT_EQ(sizes(baseModel(12), one), (std::vector<double>{12}));
    EXPECT_EQ(sizes(baseModel(14), one), (std::vector<double>{14}));  // a uniform size gives way to the model's
    // A model without a size falls back on 12 pt, which is also what the 16 px span comes to.
    EXPECT_EQ(sizes(baseModel(0), one), (std::vector<double>{12}));
    // Two different sizes are not uniform, so both stay and the model's 14 appears nowhere.
    EXPECT_EQ(sizes(baseModel(14), one + "<span style=\"font-size:10pt\">b</span>"), (std::vector<double>{12, 10}));
    EXPECT_EQ(sizes(baseModel(14), "<span style=\"font-size:0pt\">a</span>"), (std::vector<double>{14}));

    // Markup from another program says the size of what was copied: a uniform one stays.
    const auto outside = [](const Model& m, const std::string& html) {
        std::vector<double> out;
        const std::optional<TextLayout::StyledLines> parsed = TextLayout::parseOutsideMarkup(m, html);
        for (const TextLayout::Line& line : parsed->lines)
            for (const StyledRun& r : line) out.push_back(r.sizePt);
        return out;
    };
    EXPECT_EQ(outside(baseModel(14), one), (std::vector<double>{12}));
    EXPECT_EQ(outside(baseModel(12), "<span style=\"font-size:32pt\">a</span><br><span style=\"font-size:32pt\">b</span>"),
              (std::vector<double>{32, 32}));
    // Text without tags is read as well and takes the model's size.
    EXPECT_EQ(outside(baseModel(14), "plain"), (std::vector<double>{14}));
}

TEST(RichTextMarkup, RelativeSizesFollowTheEnclosingText) {
    // The second argument is the size that em and percent refer to: 1.5 * 20 = 30 and half of 20 =
    // 10.
    EXPECT_EQ(TextLayout::cssLengthPt("1.5em", 20), 30);
    EXPECT_EQ(TextLayout::cssLengthPt("50%", 20), 10);
    auto sizes = [](double modelPt, const std::string& html) {
        std::vector<double> out;
        const auto parsed = TextLayout::parseMarkup(baseModel(modelPt), html);
        for (const TextLayout::Line& line : parsed->lines) {
            for (const StyledRun& r : line) out.push_back(r.sizePt);
        }
        return out;
    };
    // A sub-bullet and an exponent as the PowerPoint reader writes them, in a 20 pt paragraph.
    EXPECT_EQ(sizes(20, "a<br><span style=\"font-size:0.700em\">b</span>"), (std::vector<double>{20, 14}));
    // The sup tag leaves sizePt alone, so 0.6 applies to 20 and gives 12. The "10" before it keeps
    // the sizes mixed; alone, the exponent would take the model's 20.
    EXPECT_EQ(sizes(20, "10<sup><span style=\"font-size:0.600em\">4</span></sup>"), (std::vector<double>{20, 12}));
    // Nested relative sizes compound, and two declarations in one style do not.
    EXPECT_EQ(sizes(10, "a<span style=\"font-size:2em\">b<span style=\"font-size:1.5em\">c</span></span>"),
              (std::vector<double>{10, 20, 30}));
    // Both declarations refer to the enclosing 10 pt and the last one wins, which gives 30 and not
    // 60.
    EXPECT_EQ(sizes(10, "a<span style=\"font-size:2em;font-size:3em\">b</span>"), (std::vector<double>{10, 30}));
}

TEST(RichTextMarkup, FlatRunsAddSeparatorsBetweenParagraphs) {
    Model m = baseModel(0);
    m.html = "no tags";
    EXPECT_FALSE(TextLayout::flatRuns(m));
    m.html = "<b>a</b><br>b<br>c";
    m.bold = false;
    const auto runs = TextLayout::flatRuns(m);
    ASSERT_TRUE(runs);
    // Three texts and the two breaks between them make five runs.
    ASSERT_EQ(runs->size(), 5u);
    // A separator carries the base style, not that of the bold run before it; the 12 is the
    // fallback for the model's size of 0.
    EXPECT_EQ((*runs)[1], (FlatRun{"\n", "#000", false, false, std::nullopt, 12, std::nullopt}));
    EXPECT_EQ((*runs)[3].text, "\n");
    EXPECT_TRUE((*runs)[0].bold);
    m.html = "<br><b>a</b>";  // an empty first paragraph contributes nothing
    // What remains is the separator and the "a".
    EXPECT_EQ(TextLayout::flatRuns(m)->size(), 2u);
}

// Builds a run without italic, underline or script; tests set those fields afterwards where they
// need them.
FlatRun run(std::string text, bool bold, double size, std::string color = "#000000") {
    return FlatRun{std::move(text), std::move(color), bold, false, std::nullopt, size, std::nullopt};
}

TEST(RichTextCodecWriter, Spans) {
    EXPECT_EQ(RichTextCodec::runsToHtml({run("a", true, 12), run("b", false, 10.5)}),
              "<span style=\"color:#000000;font-weight:bold;font-style:normal;font-size:12pt\">a</span>"
              "<span style=\"color:#000000;font-weight:normal;font-style:normal;font-size:10.5pt\">b</span>");
    EXPECT_EQ(RichTextCodec::runsToHtml({run("a<b & c", false, 12)}),
              "<span style=\"color:#000000;font-weight:normal;font-style:normal;font-size:12pt\">a&lt;b &amp; c</span>");
    // A line break inside a run closes its span, writes a br and opens a new span with the same
    // style.
    EXPECT_EQ(RichTextCodec::runsToHtml({run("x\ny", false, 12)}),
              "<span style=\"color:#000000;font-weight:normal;font-style:normal;font-size:12pt\">x</span><br>"
              "<span style=\"color:#000000;font-weight:normal;font-style:normal;font-size:12pt\">y</span>");
    FlatRun fancy = run("s", false, 9.25);
    // The underline name is expected in lower case, both in data-us and in the style. The script
    // tag goes outermost, then the underline, then the span.
    fancy.underline = "Dotted";
    fancy.script = "sup";
    EXPECT_EQ(RichTextCodec::runsToHtml({fancy}),
              "<sup><u data-us=\"dotted\" style=\"text-decoration:underline;text-decoration-style:dotted\">"
              "<span style=\"color:#000000;font-weight:normal;font-style:normal;font-size:9.25pt\">s</span></u></sup>");
    EXPECT_EQ(RichTextCodec::runsToHtml({}), "");
    // Sizes that "%g" would write with an exponent are written out, so the reader gets them back.
    for (double size : {2.5e-7, 1.25e-12, 3.25e16}) {
        Model m = baseModel();
        // The 12 pt run keeps the sizes mixed, or reading back would give the model's size in
        // place of the one under test.
        m.html = RichTextCodec::runsToHtml({run("a", false, size), run("b", false, 12)});
        // "font-size:" has 10 characters, so at points to the first digit of the first run's size.
        const size_t at = m.html->find("font-size:") + 10;
        EXPECT_EQ(m.html->substr(at, m.html->find("pt", at) - at).find('e'), std::string::npos) << *m.html;
        EXPECT_DOUBLE_EQ(TextLayout::flatRuns(m)->front().sizePt, size);
    }
    // Sizes are written with six significant digits, so a third comes out as 0.333333.
    EXPECT_NE(RichTextCodec::runsToHtml({run("1", false, 1.0 / 3)}).find(";font-size:0.333333pt\""), std::string::npos);
}

TEST(RichTextCodecWriter, ColourTextsCannotBreakOutOfTheStyle) {
    // The colour text holds a quote and a semicolon. Once written and read back, the first tag
    // must still have a single attribute, and its run must be neither bold nor lose its text.
    const std::string html = RichTextCodec::runsToHtml({run("x", false, 12, "red\" onclick=\"a;font-weight:bold"), run("y", false, 12)});
    const std::vector<TextLayout::Tok> toks = TextLayout::tokenize(html);
    ASSERT_EQ(toks[0].kind, TextLayout::Tok::Kind::Open);
    EXPECT_EQ(toks[0].attrs.size(), 1u);  // only "style"
    const auto lines = TextLayout::parseMarkup(baseModel(), html);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->lines[0].size(), 2u);
    EXPECT_FALSE(lines->lines[0][0].bold);
    EXPECT_EQ(lines->lines[0][0].text, "x");
}

TEST(RichTextCodecWriter, WrittenRunsReadBackTheSame) {
    // Gathers what could get lost on the way: markup characters in the text, a colour function, an
    // underline kind, a script, a break, and spaces at both ends of a run.
    FlatRun u = run("under", true, 10.5, "rgb(1,2,3)");
    u.italic = true;
    u.underline = "double";
    FlatRun sub = run("2", false, 8);
    sub.script = "sub";
    const std::vector<FlatRun> runs = {run("a & <b>", false, 12), u, run("\n", false, 12), sub, run(" tail ", false, 14)};
    Model m = baseModel(12);
    m.html = RichTextCodec::runsToHtml(runs);
    // Checked first because flatRuns gives nothing for text that is not taken for markup.
    ASSERT_TRUE(TextLayout::looksLikeMarkup(*m.html));
    const auto back = TextLayout::flatRuns(m);
    ASSERT_TRUE(back);
    std::vector<FlatRun> expected = runs;
    expected[2] = FlatRun{"\n", "#000", false, false, std::nullopt, 12, std::nullopt};  // the separator has the base style
    EXPECT_EQ(*back, expected);
    EXPECT_EQ(RichTextCodec::plainText(runs), "a & <b>under\n2 tail ");
}

TEST(RichTextCodecWriter, UniformStyleAndSize) {
    std::vector<FlatRun> runs = {run("a", false, 12), run("\n", true, 30), run("b", false, 12.001)};
    // The 12.001 is enough to make the styles differ, while the size check on the next line
    // accepts it. The bold 30 pt break between the two runs counts for neither.
    EXPECT_FALSE(RichTextCodec::uniformStyle(runs));
    EXPECT_EQ(RichTextCodec::uniformSizePt(runs), 12);
    runs[2].sizePt = 12;
    // An underline of "none" and an empty one both count as no underline, so the runs are expected
    // to match once their sizes agree.
    runs[2].underline = "none";
    runs[0].underline = "";
    ASSERT_TRUE(RichTextCodec::uniformStyle(runs));
    EXPECT_EQ(RichTextCodec::uniformStyle(runs)->sizePt, 12);
    runs[2].script = "sup";
    EXPECT_FALSE(RichTextCodec::uniformStyle(runs));
    // A list of breaks alone has no text to take a style from.
    EXPECT_FALSE(RichTextCodec::uniformStyle({run("\n", false, 12)}));
    EXPECT_FALSE(RichTextCodec::uniformSizePt({}));
    // A difference of 0.02 is too large to pass as one size, unlike the 0.001 above.
    EXPECT_FALSE(RichTextCodec::uniformSizePt({run("a", false, 12), run("b", false, 12.02)}));
    // Breaks have no size, one or several in a run.
    EXPECT_EQ(RichTextCodec::uniformSizePt({run("big", false, 32), run("\n\n", false, 12)}), 32);
    // The space between the breaks makes this run count as text, so its 12 pt stands against the
    // 32.
    EXPECT_EQ(RichTextCodec::uniformSizePt({run("a", false, 32), run("\n \n", false, 12)}), std::nullopt);
}

}  // namespace
}  // namespace kestrilo
