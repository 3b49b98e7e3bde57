// Every result of the line layout against the implementation it replaced (ReferenceLayout), over a
// broad table of models: the benchmark's boxes, each markup feature the reader handles, plain text
// with every breaking rule, and seeded random mixtures of all of them. Both run on resolvers of
// their own, so neither sees the other's caches. The fake faces have uneven advances, so a change in
// the order widths are summed in shows as a difference in the last bit.
#include "FakeFonts.h"
#include "ReferenceLayout.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "text/TextLayout.h"
#include "text/TextLayoutDetail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

namespace kestrilo {
namespace {

using TextLayout::Model;
using TextLayout::Result;

// "%a" writes a double exactly, 0.5 as 0x1p-1 for instance, so two values that differ only in the
// last bit print differently, where a short decimal form would show them as equal.
std::string hex(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

std::string describe(const TextLayout::RGBA& c) {
    return hex(c.r) + "," + hex(c.g) + "," + hex(c.b) + "," + hex(c.a);
}

template <class T>
std::string list(const std::vector<T>& values) {
    std::string out = "[";
    // The opening bracket makes the length 1, so a space is put before every value but the first.
    // Floating-point values go through hex to stay exact, and integers are written in decimal.
    for (const T& v : values) out += (out.size() > 1 ? " " : "") + (std::is_floating_point_v<T> ? hex(double(v)) : std::to_string(v));
    return out + "]";
}

// The first field in which two results differ, spelt out exactly.
std::string firstDifference(const Result& a, const Result& b) {
    std::ostringstream out;
    if (a.runsLocal.size() != b.runsLocal.size()) {
        out << "run count " << a.runsLocal.size() << " vs " << b.runsLocal.size() << ";";
    }
    // Only the runs that both results have can be compared, hence the smaller count; a difference
    // in number is already noted above. The loop stops at the first unequal run, because one early
    // shift usually moves all the runs after it.
    for (size_t i = 0; i < std::min(a.runsLocal.size(), b.runsLocal.size()); ++i) {
        const TextLayout::Run &x = a.runsLocal[i], &y = b.runsLocal[i];
        if (x == y) continue;
        out << " run " << i << ": '" << x.text << "' lx " << hex(x.lx) << " ly " << hex(x.ly) << " px " << hex(x.px)
            << " fam " << x.fam << " b" << x.bold << " i" << x.italic << " u " << x.underline.value_or("-") << " c "
            << describe(x.color) << " | '" << y.text << "' lx " << hex(y.lx) << " ly " << hex(y.ly) << " px "
            << hex(y.px) << " fam " << y.fam << " b" << y.bold << " i" << y.italic << " u " << y.underline.value_or("-")
            << " c " << describe(y.color);
        break;
    }
    // From here on each field is compared for itself and written only if it differs, so one
    // message can name several causes, such as a changed width together with changed line tops.
    if (a.w != b.w) out << " w " << hex(a.w) << " vs " << hex(b.w);
    if (a.bh != b.bh) out << " bh " << hex(a.bh) << " vs " << hex(b.bh);
    if (a.topInset != b.topInset || a.ascent != b.ascent) out << " topInset/ascent";
    if (a.lineTops != b.lineTops) out << " lineTops " << list(a.lineTops) << " vs " << list(b.lineTops);
    if (a.lineCharCounts != b.lineCharCounts) out << " counts " << list(a.lineCharCounts) << " vs " << list(b.lineCharCounts);
    if (a.paraOf != b.paraOf) out << " paraOf " << list(a.paraOf) << " vs " << list(b.paraOf);
    if (a.boxFill != b.boxFill || a.gloss != b.gloss) out << " fill/gloss";
    return out.str();
}

std::string describe(const Model& m) {
    std::ostringstream out;
    out << "text '" << m.text << "' html '" << m.html.value_or("<none>") << "' size " << m.sizePt << " w " << m.w
        << (m.noWrap ? " noWrap" : "") << (m.autoWidth ? " autoWidth" : "") << (m.mono ? " mono" : "")
        << (m.bold ? " bold" : "") << (m.italic ? " italic" : "") << " script " << m.script.value_or("-")
        << " align '" << m.align << "'" << " embedded " << m.embeddedFontId.value_or("-");
    return out.str();
}

// The benchmark's boxes: Latin and Japanese words in three styles, 200 characters each.
std::vector<Model> benchmarkBoxes(size_t boxes) {
    const char* latin[] = {"CD4", "T", "cells", "gate", "lymphocytes", "FSC-A", "count", "mean", "of", "the"};
    const char* japanese[] = {"細胞", "集団", "解析", "蛍光", "強度", "平均", "試料", "ゲート"};
    const char* open[] = {"<span>", "<b>", "<i>"};
    const char* close[] = {"</span>", "</b>", "</i>"};
    // The seed is fixed and the standard defines this generator's sequence exactly. Together with
    // plain remainders in place of the library's distributions, that gives the same boxes on every
    // platform and in every run.
    std::mt19937 random(17);
    std::vector<Model> out;
    for (size_t box = 0; box < boxes; ++box) {
        std::string html, plain;
        size_t count = 0;
        while (count < 200) {
            const bool jp = random() % 3 == 0;
            std::string word = jp ? japanese[random() % 8] : latin[random() % 10];
            const int style = int(random() % 3);
            const size_t n = size_t(Unicode::characterCount(word)) + 1;
            // A word that would pass 200 is replaced by filler that ends the text exactly there,
            // with one place kept for the space. At count 195 a word of 8 needs 9, so it becomes
            // 200 - 195 - 1 = 4 times 'x'; at 199 it becomes empty and only the space is added.
            // The loop therefore always ends at 200.
            if (count + n > 200) word = std::string(200 - count - 1, 'x');
            html += std::string(open[style]) + word + close[style] + " ";
            plain += word + " ";
            // The word is counted anew because it may have been replaced by filler. Characters are
            // counted and not bytes, since a Japanese character here takes three bytes in UTF-8.
            count += size_t(Unicode::characterCount(word)) + 1;
        }
        Model m;
        m.text = plain;
        m.html = html;
        m.sizePt = 10;
        m.w = 240;
        m.color = "#202020";
        out.push_back(m);
        m.html.reset();  // the same words as plain text
        // Each box gives two models, so the result holds twice the number asked for. The plain one
        // cycles through seven widths from 90 to 276 in steps of 31, box 3 for example getting 90
        // + 3 * 31 = 183, which moves the breaks from box to box.
        m.w = 90 + double(box % 7) * 31;
        out.push_back(m);
    }
    return out;
}

// Sets only the markup and leaves the plain text alone. Rows that are expected to fall back to the
// plain text set it through with().
Model rich(std::string html, double w = 120, double sizePt = 12) {
    Model m;
    m.html = std::move(html);
    m.w = w;
    m.sizePt = sizePt;
    m.color = "#336699";
    return m;
}

Model plain(std::string text, double w = 120, double sizePt = 12) {
    Model m;
    m.text = std::move(text);
    m.w = w;
    m.sizePt = sizePt;
    m.color = "#000";
    return m;
}

// Takes the model by value, changes that copy and returns it, so a row with unusual settings can
// be written as one expression inside the table's initialiser.
template <class F>
Model with(Model m, F change) {
    change(m);
    return m;
}

// One model for each feature of the reader, the breakers and the line layout.
std::vector<Model> featureModels() {
    // The place of a row matters: the loop at the end picks every fourth row by index for its
    // embedded-font variants, so a row inserted in the middle changes which of the later ones are
    // picked. Rows added at the end of the list leave the earlier choices as they are.
    std::vector<Model> out = {
        // sizes: a uniform size gives way to the model's; mixed sizes stay
        rich("<span style=\"font-size:16px\">uniform</span>"),
        rich("<span style=\"font-size:16px\">big</span> <span style='font-size:10pt'>small</span> rest"),
        rich("<span style=\"font-size:12.004pt\">a</span><span style=\"font-size:12pt\">b</span> c", 30),
        rich("<span style=\"font-size:30pt\"> </span>abc def", 40),
        // scripts, underlines, colours
        rich("x<sup>2</sup> H<sub>2</sub>O <sup><u>both</u></sup>"),
        rich("<u>single</u> <u data-us=\"double\">double</u> <u data-us=none>none</u> "
             "<span style=\"text-decoration:underline dotted\">dotted</span> <ins>ins</ins>"),
        rich("<span style=\"text-decoration-line:underline;text-decoration-style:dashed\">dashed</span> "
             "<u style=\"text-decoration:none\">off</u> <span style='text-decoration-style:double'>no</span>"),
        rich("<span style=\"color:red\">red</span> <font color=\"#0f0\">green</font> "
             "<span style=\"color:rgba(0,0,255,0.5)\">half</span> <span style=\"color:hsl(120,100%,25%)\">hsl</span> "
             "<span style=\"color:\">empty</span> <span style=\"color:nonsense\">bad</span>"),
        rich("<span style=\"font-weight:700\">700</span> <b style=\"font-weight:500\">500</b> "
             "<b style=\"font-weight:bolder\">bolder</b> <i style=\"font-style:normal\">upright</i> "
             "<span style=\"FONT-STYLE : Oblique\">oblique</span> <strong>s</strong> <em>e</em>"),
        // entities and line breaks
        rich("&amp;lt; &lt;b&gt; &quot;q&quot; &#39;a&apos; a&nbsp;b &#65;&#x42;&#X43; &#xD800; &#66;"),
        rich("<b>a&#65</b> b &unknown; & c"),
        rich("one<br>two<br/>three<br><br>five"),
        rich("<p>first</p><p>second</p><div>third</div>tail"),
        rich("<div>a</div>b<p></p><p>c</p>"),
        // paragraphs aligned on their own, nested blocks inheriting, values not drawn ignored
        rich("<p>one</p><p style=\"text-align:right\">two words</p><div style='TEXT-ALIGN: Center'>three<div>four"
             "</div></div><div style=\"text-align:inherit\">five</div>six<br>seven"),
        rich("<b>line\none</b>\r\ntwo\rthree\u2028four\u2029five\x0bsix\x0cseven\u0085eight"),
        rich("<b>   </b><br>  \t <br><i>x</i>"),
        rich("<b>a<i>b</b>c</i>d</b></b></span>e"),
        rich("<!-- note --><b >x</b ><  i  >y< /i >< >z<unknown attr=1>w</unknown>"),
        rich("a < b and <b>c</b> <broken"),
        rich("<span style=\"font-size:14pt;color:#c00\" title='a>b'>quoted</span> end"),
        rich("<B STYLE=\"COLOR:BLUE\">upper</B> <Span Style='font-size:9PT'>nine</Span>"),
        // Japanese, mixed scripts, characters beyond the BMP and combining marks
        rich("<b>日本語の</b>テキストと <i>English</i> を混ぜた行です。全角　スペース"),
        rich("emoji 😀 <b>👍🏽</b> flag 🇯🇵 e\u0301 が\u3099 नमस्ते"),
        rich("\u1680ogham\u2003em\u202fnarrow\u3000ideo <b>\u00a0nb</b>"),
        // breaking: long words, exact fits, spaces at breaks
        rich("<b>supercalifragilisticexpialidocious</b> word", 40),
        rich("aaa bbb ccc ddd eee fff ggg hhh", 0),
        rich("aaa   <i>bbb</i>      ccc", 45),
        rich("<b>aa</b>  <i>bb</i>", 52),
        with(rich("centred words that wrap", 60), [](Model& m) { m.align = "center"; }),
        with(rich("<b>right</b> aligned words that wrap", 60), [](Model& m) { m.align = "right"; }),
        // no wrapping, auto width, fit width
        with(rich("<b>no</b> wrap at all even if long<br>second"), [](Model& m) { m.noWrap = true; m.w = 20; }),
        with(rich("auto <i>width</i> box<br>longer second line"), [](Model& m) { m.autoWidth = true; }),
        with(rich("<span>fit</span> width"), [](Model& m) { m.fitWidth = true; m.fitWidthExact = true; }),
        // base style of the model
        with(rich("<b>mono</b> text"), [](Model& m) { m.mono = true; }),
        with(rich("base <i>styles</i>"), [](Model& m) { m.bold = true; m.italic = true; m.underline = "double"; }),
        with(rich("<span>scripted</span> base"), [](Model& m) { m.script = "sup"; }),
        with(rich("<b>no color</b>"), [](Model& m) { m.color = ""; }),
        with(rich("<b>size zero</b>"), [](Model& m) { m.sizePt = 0; }),
        // opacity, fill, glow, line spacing, paragraph gaps
        with(rich("<b>faded</b>"), [](Model& m) { m.opacity = 0.4; m.fillColor = "#ffffff80"; }),
        with(rich("<b>hidden</b>"), [](Model& m) { m.opacity = -1; m.fillColor = "None"; }),
        with(rich("<b>glow</b>"), [](Model& m) { m.gloss = TextLayout::GlossSpec{"", 2, 50}; }),
        with(rich("<b>no glow</b>"), [](Model& m) { m.gloss = TextLayout::GlossSpec{"red", 0, std::nullopt}; }),
        with(rich("a<br>b<br>c<br>d"), [](Model& m) { m.lineSpacingMode = "pt"; m.lineSpacingPt = 18; }),
        with(rich("a b c d e f", 10), [](Model& m) { m.lineSpacing = 1.5; }),
        with(rich("p0<br>p1<br>p2"),
             [](Model& m) {
                 // The keys are paragraph numbers counted from 0. The maps overlap only in part:
                 // paragraph 0 has just a gap after it, 1 has all three settings, and 2 has a
                 // negative gap before it, so missing entries and a gap that pulls a paragraph
                 // upwards are both covered.
                 m.paraLineSpacing = std::map<int64_t, TextLayout::ParaLineSpacing>{{1, {"pt", 30}}, {2, {"", 9}}};
                 m.paraSpaceBefore = std::map<int64_t, double>{{1, 5}, {2, -30}};
                 m.paraSpaceAfter = std::map<int64_t, double>{{0, 10}, {1, 3}};
             }),
        // markup that is not markup or yields nothing: laid out as the plain text
        with(rich("<span></span>"), [](Model& m) { m.text = "fallback plain"; }),
        with(rich("<br><br>"), [](Model& m) { m.text = "also plain"; }),
        with(rich("plain words only"), [](Model& m) { m.text = "the text"; }),
        with(rich(""), [](Model& m) { m.text = "empty html"; }),
        // plain text: every rule of the plain breaker
        plain(""),
        plain("  leading spaces and  inner  runs", 60),
        plain("aaa  bbb", 40),
        plain("averyveryverylongwordindeed and more", 30),
        plain("日本語のとても長い単語が続きます", 40),
        plain("a\n\nb\r\nc\rd"),
        plain("e\u0301\u0301 combining 😀 astral", 50),
        with(plain("plain sup"), [](Model& m) { m.script = "sup"; }),
        with(plain("plain sub words that wrap", 40), [](Model& m) { m.script = "sub"; m.underline = "single"; }),
        with(plain("auto width\nsecond"), [](Model& m) { m.autoWidth = true; }),
        with(plain("no wrap\nsecond"), [](Model& m) { m.noWrap = true; m.w = 5; }),
        with(plain("tiny size"), [](Model& m) { m.sizePt = 0.5; m.autoWidth = true; }),
        with(plain("mono plain"), [](Model& m) { m.mono = true; m.bold = true; }),
        with(plain("not a number"), [](Model& m) { m.w = std::nan(""); }),
        with(plain("right", 10), [](Model& m) { m.align = "right"; m.noWrap = true; }),
        // bytes that are not UTF-8, in markup and in plain text
        rich("<b>bad\xE3\x81</b>\x82 tail \xff\xfe <i>\xE3</i>\x81\x82 \xC3"),
        rich("ok \xF0\x9F\x98 <u>\x80x</u> \xED\xA0\x80 end", 30),
        plain("bad\xE3\x81 bytes \xff here\xE3\x81\x82", 30),
        plain("\xE3\x81\xE3\x81\xE3\x81\xE3\x81\xE3\x81\xE3\x81\xE3\x81", 12),
    };
    // The same table with a font embedded in the box, and with one whose bytes are not registered.
    const size_t plainCount = out.size();
    // The count is taken before the loop, as the loop appends to the same vector and would
    // otherwise never reach its end. Rows 0, 8, 16 and so on get the registered font, rows 4, 12,
    // 20 and so on the id that is never registered.
    for (size_t i = 0; i < plainCount; i += 4) {
        // A copy and not a reference, because push_back may move the vector's elements while the
        // row is still in use.
        Model m = out[i];
        m.embeddedFontId = i % 8 == 0 ? "QVembedded" : "QVmissing";
        m.text += " xxx";
        if (m.html) *m.html += " <b>xx</b>x";
        out.push_back(m);
    }
    return out;
}

// Seeded mixtures of every fragment and setting above.
std::vector<Model> randomModels(size_t count, uint32_t seed) {
    // Tags are drawn without regard to nesting, so unclosed, stray and crossed tags arise by
    // themselves. Two pieces are parts of one character: "\xE3\x81" directly followed by "\x82"
    // forms a valid U+3042, while either alone is ill-formed, so the reader meets both cases.
    const char* fragments[] = {
        "word", "CD4+", "T", "細胞", "集団の", "ゲート", "lymphocytes", "averyveryverylongwordindeed", " ", "  ",
        "\t", "   ", "\n", "\r\n", "<br>", "<p>", "</p>", "<div>", "</div>", "<b>", "</b>", "<i>", "</i>",
        "<u>", "</u>", "<sup>", "</sup>", "<sub>", "</sub>", "<span>", "</span>", "<strong>", "<em>",
        "<u data-us=\"dotted\">", "<u data-us='thick'>", "<span style=\"font-size:9pt\">",
        "<span style=\"font-size:18px;font-weight:bold\">", "<span style=\"color:#c00\">", "<font color=\"navy\">",
        "<span style=\"text-decoration:underline double\">", "<span style=\"font-size:12pt\">", "&amp;", "&lt;",
        "&#x3042;", "&nbsp;", "&#1;", "😀", "e\u0301", "\u3000", "W", "iii", "\xE3\x81", "\x82", "<", ">",
        "</x>", "<!-- c -->", "</span></span>"};
    std::mt19937 random(seed);
    // Gives a number from 0 to n - 1, so pick(6) == 0 is true about once in six. All draws come
    // from one sequence: adding, removing or reordering a call changes every model after it for
    // the same seed.
    auto pick = [&](size_t n) { return size_t(random() % n); };
    std::vector<Model> out;
    for (size_t k = 0; k < count; ++k) {
        std::string text;
        const size_t pieces = 1 + pick(40);
        for (size_t i = 0; i < pieces; ++i) text += fragments[pick(std::size(fragments))];
        Model m;
        // About four models in five are markup. Their plain text is a different word, so a layout
        // that wrongly falls back to it gives a visibly different result.
        if (pick(5) > 0) {
            m.html = "<b>" + text;  // always recognised as markup
            m.text = "fallback";
        } else {
            m.text = text;
        }
        const double sizes[] = {0, 6, 9.5, 10, 12, 12.01, 16, 24};
        // The list holds the edge cases on purpose: a size of 0, and 12.01 beside 12, which are
        // close enough to test how nearly equal sizes are treated.
        m.sizePt = sizes[pick(std::size(sizes))];
        const double widths[] = {0, 12, 30, 55.5, 80, 120, 240, 1000};
        m.w = widths[pick(std::size(widths))];
        m.noWrap = pick(6) == 0;
        m.autoWidth = pick(6) == 0;
        m.mono = pick(8) == 0;
        m.bold = pick(4) == 0;
        m.italic = pick(4) == 0;
        if (pick(6) == 0) m.underline = pick(2) ? "single" : "dashed";
        if (pick(8) == 0) m.script = pick(2) ? "sup" : "sub";
        const char* aligns[] = {"", "center", "right", "left"};
        m.align = aligns[pick(4)];
        const char* colors[] = {"", "#202020", "red", "rgb(10,20,30)"};
        m.color = colors[pick(4)];
        // The value 2 lies above full opacity, so the two layouts must also agree on what they do
        // out of range.
        if (pick(5) == 0) m.opacity = pick(2) ? 0.5 : 2;
        if (pick(5) == 0) m.lineSpacing = 1.25;
        if (pick(7) == 0) {
            m.lineSpacingMode = "pt";
            // In half of these cases the mode is "pt" while the point value keeps its default, so
            // the mode is also tried without a value chosen for it.
            if (pick(2)) m.lineSpacingPt = 14;
        }
        if (pick(6) == 0) m.paraSpaceAfter = std::map<int64_t, double>{{0, 4}, {1, 2}};
        if (pick(10) == 0) m.embeddedFontId = "QVembedded";
        out.push_back(std::move(m));
    }
    return out;
}

// Lays every model out with the production layout on one resolver and the reference on another.
void expectSameResults(const std::vector<Model>& models, AnnotFontResolver& production, AnnotFontResolver& reference) {
    // Every differing model is counted, but only the first five are described, so a change that
    // affects thousands of models still gives a readable log with the true total at its end.
    size_t differing = 0;
    for (size_t i = 0; i < models.size(); ++i) {
        const std::optional<Result> got = TextLayout::layout(models[i], production);
        const std::optional<Result> want = testing::reference::layout(models[i], reference);
        // A failed assertion returns from this helper only, and the calling test goes on with its
        // next statement. The results are dereferenced below, so both must be present.
        ASSERT_TRUE(got && want);
        // The comparison is exact, without a tolerance: one differing bit in a position counts as
        // a difference.
        if (*got == *want) continue;
        if (++differing <= 5) {
            ADD_FAILURE() << "model " << i << ": " << describe(models[i]) << "\n  " << firstDifference(*got, *want);
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << models.size() << " models";
}

// Two separate sets of fonts prepared in the same way: the same uneven advances and the same
// embedded font under the same id. A difference between the results then comes from the layouts
// and not from their fonts or from a shared cache.
struct UnevenFonts {
    testing::FakeFonts production, reference;
    UnevenFonts() {
        testing::makeUneven(*production.backend);
        testing::makeUneven(*reference.backend);
        for (testing::FakeFonts* fonts : {&production, &reference}) {
            // An EXPECT because this is a constructor: the fatal ASSERT form returns a void
            // expression, which a constructor cannot do.
            EXPECT_EQ(fonts->resolver.registerEmbeddedFont("QVembedded", testing::fakeFontBytes('a')),
                      AnnotFontResolver::Registration::Registered);
        }
    }
};

bool systemFontsInstalled() {
    return std::filesystem::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
}

TEST(LayoutEquivalence, BenchmarkBoxesOverUnevenFaces) {
    UnevenFonts fonts;
    // 150 boxes give 300 models, one in markup and one in plain text for each box.
    expectSameResults(benchmarkBoxes(150), fonts.production.resolver, fonts.reference.resolver);
}

TEST(LayoutEquivalence, EveryFeatureOverUnevenFaces) {
    UnevenFonts fonts;
    const std::vector<Model> models = featureModels();
    expectSameResults(models, fonts.production.resolver, fonts.reference.resolver);
    // Narrow and wide boxes of every model too: other breaks, other over-long words.
    for (double w : {0.0, 25.0, 70.0, 400.0}) {
        // Each pass starts again from the unchanged table and replaces the width of every row,
        // including the one that is not a number. The resolvers stay the same through all passes,
        // so the later ones also run with whatever the earlier ones left cached.
        std::vector<Model> resized = models;
        for (Model& m : resized) m.w = w;
        expectSameResults(resized, fonts.production.resolver, fonts.reference.resolver);
    }
}

TEST(LayoutEquivalence, RandomMixturesOverUnevenFaces) {
    UnevenFonts fonts;
    // A fixed seed makes the model number in a failure message enough to find the same model again
    // in the next run.
    expectSameResults(randomModels(3000, 2026), fonts.production.resolver, fonts.reference.resolver);
}

TEST(LayoutEquivalence, EverythingOverTheInstalledFonts) {
    if (!systemFontsInstalled()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // Two backends as well as two resolvers. No embedded font is registered here, so the models
    // that name "QVembedded" go through the missing-font path in both layouts.
    AnnotFontResolver production(makeSystemFontBackend()), reference(makeSystemFontBackend());
    expectSameResults(benchmarkBoxes(100), production, reference);
    expectSameResults(featureModels(), production, reference);
    expectSameResults(randomModels(1500, 7), production, reference);
}

// The layout reads scalars and tells white space with shortcuts of its own; both must agree with the
// Unicode services everywhere.
TEST(LayoutReading, ScalarsAsTheUnicodeReaderReadsThem) {
    // The well-formed cases sit at the edges of the encoding: U+007F and U+07FF end the one-byte
    // and two-byte forms, U+0800 starts the three-byte form, U+D7FF lies just below the surrogates
    // and U+10FFFF is the last code point. Where a letter follows broken bytes the literal is
    // split, because "\x81a" would be read as one longer hex escape.
    const std::string cases[] = {
        "a", "\x7f", "\xC2\xA0", "\xDF\xBF", "\xE0\xA0\x80", "\xE3\x81\x82", "\xED\x9F\xBF", "\xEF\xBF\xBD",
        "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
        // ill-formed: overlong, surrogate, past U+10FFFF, truncated, stray continuation, impossible lead
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xE3\x81", "\xE3", "\xC2", "\xF0\x9F\x98", "\x80", "\xBF", "\xFF", "\xE3\x81" "a", "\xC2" "a",
        "\xE3" "\xE3\x81\x82"};
    for (const std::string& bytes : cases) {
        // Each reader keeps its own position, and both must stop at the same byte after every
        // step. That is asserted, since once they are out of step all further comparisons would be
        // meaningless.
        size_t want = 0, got = 0;
        while (want < bytes.size()) {
            bool ill = false;
            const size_t start = want;
            const char32_t expected = Unicode::nextScalar(bytes, want);
            const char32_t read = TextLayoutDetail::readScalar(bytes, got, ill);
            EXPECT_EQ(read, expected) << ::testing::PrintToString(bytes);
            ASSERT_EQ(got, want) << ::testing::PrintToString(bytes);
            // The bytes just consumed are checked on their own: the flag must be set exactly when
            // they are not valid UTF-8. This keeps a real U+FFFD in the text, which is
            // well-formed, apart from a replacement for broken bytes. For "\xC2" followed by "a",
            // the first step is ill-formed and the second is not.
            EXPECT_EQ(ill, !Unicode::isValidUtf8(std::string_view(bytes).substr(start, want - start)))
                << ::testing::PrintToString(bytes);
        }
    }
}

TEST(LayoutReading, WhiteSpaceAsTheUnicodePropertyHasIt) {
    size_t white = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values, so no reader can hand one to isWhite and they are left
        // out.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool expected = Unicode::isWhitespaceOrNewline(c);
        // Asserted, so the test stops at the first disagreement and does not print one for each of
        // more than a million code points.
        ASSERT_EQ(TextLayoutDetail::isWhite(c), expected) << uint32_t(c);
        white += expected;
    }
    // The loop shows only that the two functions agree; the total also fixes how many characters
    // they accept, so both changing in the same way would still be noticed.
    EXPECT_EQ(white, 25u);  // the White_Space property: tab to CR, space, NEL, NBSP and 19 more
}

}  // namespace
}  // namespace kestrilo
