// Laid-out text into a vector target: spans, placement, colours and what comes back, on a sink that
// records its calls; then a text box written to a real PDF with the installed fonts.
#include "pdf_export/VectorTextRuns.h"

#include "ContentGrammar.h"
#include "TextRecordingSink.h"
#include "PdfOracles.h"
#include "../plots/NamedGateLabels.h"
#include "plots/PlotLabelGeometry.h"
#include "foundation/Unicode.h"
#include "pdf_export/PDFPageSink.h"
#include "pdf_export/PDFStandardFonts.h"
#include "render_records/LayoutRender.h"
#include "text/AnnotFontResolver.h"
#include "text/EmbeddedFontRegistry.h"
#include "text/TextMetricsProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kestrilo {
namespace {

using VectorPageRenderer::RunSpan;

using testing::FixedMetrics;
using testing::TextRecordingSink;

TextLayout::Run run(std::string text, double lx = 5, double ly = 20, double px = 10, int64_t fam = 0) {
    TextLayout::Run r;
    r.text = std::move(text);
    r.lx = lx, r.ly = ly, r.px = px, r.fam = fam;
    r.color = {0, 0, 0, 1};
    return r;
}

TEST(VectorTextRuns, SpansSplitWhereTheEncodingClassChanges) {
    FixedMetrics m;
    struct Case {
        std::string text;
        std::vector<RunSpan> spans;
    };
    const Case cases[] = {
        {"", {}},
        {"Ab9 €ü", {{"Ab9 €ü", 5, true}}},  // the euro sign is WinAnsi
        {"A日B", {{"A", 5, true}, {"日", 6, false}, {"B", 7, true}}},
        {"WαβW", {{"W", 5, true}, {"αβ", 7, false}, {"W", 9, true}}},
        {"日本", {{"日本", 5, false}}},
        // Control characters are left out, keeping their room: a tab, C0 and C1 controls, DEL.
        {"a\tb", {{"a", 5, true}, {"b", 7, true}}},
        {"\x01\x1f", {}},
        {"x\x7f\u0085\u009f日", {{"x", 5, true}, {"日", 9, false}}},
        {"日\x01本", {{"日", 5, false}, {"本", 7, false}}},
        {"\x01 (", {{" (", 6, true}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VectorPageRenderer::splitRunSpans(run(c.text), m), c.spans) << c.text;
}

// A target with a font for every character (as where fonts mapping the C0 codes to symbols are
// installed) still gets no control character, neither as text nor back for an image.
TEST(VectorTextRuns, ControlCharactersAreNeverDrawn) {
    FixedMetrics m;
    TextRecordingSink sink;
    const auto back = VectorPageRenderer::drawTextRuns(sink, {run("a\x01" "b\x1f\u03b3\u0085\u03b4")}, m, 100, 0, 0, 0);
    EXPECT_TRUE(back.empty());
    std::vector<std::pair<std::string, double>> drawn;
    for (const auto& call : sink.calls)
        if (call.op == "std" || call.op == "emb") drawn.emplace_back(call.text, call.v[1]);
    const std::vector<std::pair<std::string, double>> expected{{"a", 5}, {"b", 7}, {"\u03b3", 9}, {"\u03b4", 11}};
    EXPECT_EQ(drawn, expected);
}

TEST(VectorTextRuns, EachSpanAtItsOwnPlaceAndRefusedSpansComeBackAsText) {
    FixedMetrics m;
    TextRecordingSink sink;
    sink.refuse = U"日C";  // Latin the target cannot embed goes in a standard face instead
    const auto back = VectorPageRenderer::drawTextRuns(sink, {run("A日B"), run("Cx", 0, 40, 10, 2)}, m, 100, 50, 30, 0);
    const auto embedded = sink.only("emb");
    ASSERT_EQ(embedded.size(), 2u);
    EXPECT_EQ(embedded[0].text, "A");
    EXPECT_EQ(embedded[0].v[1], 55);   // x0 + lx
    EXPECT_EQ(embedded[0].v[2], 50);   // pageH − (y0 + ly)
    EXPECT_EQ(embedded[1].text, "B");
    EXPECT_EQ(embedded[1].v[1], 57);   // after "A" and "日", a pixel each
    const auto standard = sink.only("std");
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(standard[0].text, "Cx");
    EXPECT_TRUE(standard[0].mono);     // family 2
    EXPECT_EQ(standard[0].v[1], 50);
    EXPECT_EQ(standard[0].v[2], 30);

    ASSERT_EQ(back.size(), 1u);
    const Annotation& a = back[0];
    EXPECT_EQ(a.type, "text");
    EXPECT_EQ(a.text, "日");
    EXPECT_EQ(a.size, 7.5);
    EXPECT_EQ(a.color, "#000000");
    EXPECT_EQ(a.mono, false);
    EXPECT_EQ(a.rotation, 0);
    EXPECT_EQ(a.spacing().baselineX, 56);
    EXPECT_EQ(a.spacing().baselineY, 50);
    ASSERT_TRUE(a.id);
    EXPECT_EQ(a.id->size(), 36u);
    const auto origin = LayoutRender::normalizedOrigin(a);
    ASSERT_TRUE(origin);
    EXPECT_EQ(a.x, origin->first);
    EXPECT_EQ(a.y, origin->second);
    EXPECT_EQ(a.opacity, std::nullopt);  // an opaque run
}

TEST(VectorTextRuns, EmbeddedPiecesAreCutWhereTheirFontChanges) {
    FixedMetrics m;
    TextRecordingSink sink;
    sink.refuse = U"\u2192";  // the arrow is refused by the target, together with what shares its font
    const auto back = VectorPageRenderer::drawTextRuns(sink, {run("Wαβ日本→γ")}, m, 100, 0, 0, 0);
    const auto embedded = sink.only("emb");
    ASSERT_EQ(embedded.size(), 3u);
    EXPECT_EQ(embedded[0].text, "W");
    EXPECT_EQ(embedded[1].text, "αβ");
    EXPECT_EQ(embedded[1].v[1], 7);  // after "W", two pixels
    EXPECT_EQ(embedded[2].text, "日本");
    EXPECT_EQ(embedded[2].v[1], 9);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].text, "→γ");
    EXPECT_EQ(back[0].spacing().baselineX, 11);
}

TEST(VectorTextRuns, ARunInItsOwnEmbeddedFontKeepsItWhereTheFontHasTheGlyphs) {
    FixedMetrics m;
    TextRecordingSink sink;
    sink.runFontHas = U"Wave";
    sink.refuse = U"?";  // no font embeds it: it goes by the style, as a standard face
    TextLayout::Run r = run("Wave 日?");
    r.embeddedFontId = "QVfile-font";
    const auto back = VectorPageRenderer::drawTextRuns(sink, {r}, m, 100, 50, 30, 0);
    EXPECT_TRUE(back.empty());
    const auto embedded = sink.only("emb");
    ASSERT_EQ(embedded.size(), 3u);
    // WinAnsi text in the run's font is embedded text in it, not a standard face.
    EXPECT_EQ(embedded[0].text, "Wave");
    EXPECT_EQ(embedded[0].font, "QVfile-font");
    EXPECT_EQ(embedded[0].v[1], 55);
    // Pieces the font lacks, at x measured in the run's font (three pixels a character).
    EXPECT_EQ(embedded[1].text, " ");
    EXPECT_EQ(embedded[1].v[1], 67);
    EXPECT_EQ(embedded[2].text, "日");
    EXPECT_EQ(embedded[2].v[1], 70);
    const auto standard = sink.only("std");
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(standard[0].text, "?");
    EXPECT_EQ(standard[0].v[1], 73);
    EXPECT_EQ(sink.runFont, std::nullopt);  // cleared after the run

    // A run without a font of its own never sets one.
    TextRecordingSink plain;
    plain.runFontHas = U"Wave";
    VectorPageRenderer::drawTextRuns(plain, {run("Wave")}, m, 100, 0, 0, 0);
    EXPECT_TRUE(plain.only("font").empty());
    ASSERT_EQ(plain.only("emb").size(), 1u);
    EXPECT_EQ(plain.only("emb")[0].font, "");
}

TEST(VectorTextRuns, UnderlinesFirstInTheRunsAlphaAndTextQuantisedToBytes) {
    FixedMetrics m;
    TextRecordingSink sink;
    TextLayout::Run grey = run("Ab日");
    grey.color = {0.5f, 0.5f, 0.5f, 0.3f};
    grey.underline = "double";
    TextLayout::Run plain = run("c", 0, 40);
    plain.underline = "single";
    const auto back = VectorPageRenderer::drawTextRuns(sink, {grey, plain}, m, 100, 0, 0, 0);
    EXPECT_TRUE(back.empty());
    const auto fills = sink.only("fill");
    ASSERT_EQ(fills.size(), 3u);  // two for the double underline, one for the single
    EXPECT_DOUBLE_EQ(fills[0].v[0], 128.0 / 255);
    EXPECT_FLOAT_EQ(float(fills[0].v[3]), 0.3f);
    EXPECT_EQ(fills[2].v[3], 1);
    // Every fill before the first text call.
    size_t lastFill = 0, firstText = sink.calls.size();
    for (size_t i = 0; i < sink.calls.size(); ++i) {
        if (sink.calls[i].op == "fill") lastFill = i;
        if ((sink.calls[i].op == "std" || sink.calls[i].op == "emb") && firstText == sink.calls.size()) firstText = i;
    }
    EXPECT_LT(lastFill, firstText);
    const auto embedded = sink.only("emb");
    ASSERT_EQ(embedded.size(), 3u);  // "Ab", "日", "c"
    EXPECT_DOUBLE_EQ(embedded[0].v[4], 128.0 / 255);
    EXPECT_DOUBLE_EQ(embedded[1].v[4], 128.0 / 255);
    // The run's opacity is set for its text and put back after it.
    const auto opacity = sink.only("opacity");
    ASSERT_EQ(opacity.size(), 4u);
    EXPECT_FLOAT_EQ(float(opacity[0].v[0]), 0.3f);
    EXPECT_EQ(opacity[1].v[0], 1);

    // A refused piece of a faint run keeps its faintness.
    TextRecordingSink refusing;
    refusing.refuse = U"日";
    const auto faint = VectorPageRenderer::drawTextRuns(refusing, {grey}, m, 100, 0, 0, 0);
    ASSERT_EQ(faint.size(), 1u);
    EXPECT_EQ(faint[0].color, "#808080");
    EXPECT_NEAR(faint[0].opacity.value_or(1), 0.3, 1e-6);
}

TEST(VectorTextRuns, TurnedBoxesPlaceRunsAboutTheirOrigin) {
    FixedMetrics m;
    TextRecordingSink sink;
    VectorPageRenderer::drawTextRuns(sink, {run("A日", 10, 20)}, m, 500, 100, 200, 90);
    const auto embedded = sink.only("emb");
    ASSERT_EQ(embedded.size(), 2u);
    // P(u, v) = (x0 − v, y0 + u) at 90 degrees; the target's y is pageH − P.y.
    EXPECT_NEAR(embedded[0].v[1], 80, 1e-9);
    EXPECT_NEAR(embedded[0].v[2], 500 - 210, 1e-9);
    EXPECT_EQ(embedded[0].v[3], 90);
    EXPECT_NEAR(embedded[1].v[1], 80, 1e-9);
    EXPECT_NEAR(embedded[1].v[2], 500 - 211, 1e-9);
    EXPECT_EQ(embedded[1].v[7], 0);  // the run's family
}

Annotation textBox(std::string text) {
    Annotation a;
    a.type = "text";
    a.text = std::move(text);
    a.x = 40, a.y = 60, a.size = 12, a.color = "#204080";
    return a;
}

TEST(VectorTextRuns, TextAnnotationsBoxFillsHalosAndLabels) {
    FixedMetrics m;
    {   // a halo on unturned text: handed back whole, nothing drawn
        TextRecordingSink sink;
        Annotation a = textBox("Glow");
        a.gloss = Gloss{};
        a.gloss->color = "#ffff00";
        const auto back = VectorPageRenderer::drawTextAnnotation(sink, 800, a, m);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], a);
        EXPECT_TRUE(sink.calls.empty());
        a.rotation = 10;  // turned: drawn, without the halo
        EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(sink, 800, a, m).empty());
        EXPECT_EQ(sink.texts().size(), 1u);
        EXPECT_TRUE(sink.only("fill").empty());
    }
    {   // a turned box with a fill: the fill stays axis-aligned, at the fill and object opacity
        TextRecordingSink sink;
        Annotation a = textBox("Turned");
        a.rotation = 30, a.fillColor = "#ff0000", a.fillOpacity = 0.5, a.opacity = 0.5;
        const auto layout = TextLayout::layout(LayoutRender::textModel(a));
        ASSERT_TRUE(layout);
        EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(sink, 800, a, m).empty());
        ASSERT_GE(sink.calls.size(), 6u);
        EXPECT_EQ(sink.calls[0].v, (std::vector<double>{40, 800 - (60 + layout->bh)}));
        EXPECT_EQ(sink.calls[1].v, (std::vector<double>{40 + layout->w, 800 - (60 + layout->bh)}));
        EXPECT_EQ(sink.calls[2].v, (std::vector<double>{40 + layout->w, 740}));
        EXPECT_EQ(sink.calls[3].v, (std::vector<double>{40, 740}));
        EXPECT_EQ(sink.calls[5].v, (std::vector<double>{1, 0, 0, 0.25, 0}));
        EXPECT_EQ(sink.texts().at(0).v[3], 30);
    }
    {   // labels: empty draws nothing; a boxed label gets its translucent white box first
        TextRecordingSink sink;
        PlotLabels::Label empty;
        EXPECT_TRUE(VectorPageRenderer::drawLabel(sink, m, 500, empty, 10, 10).empty());
        EXPECT_TRUE(sink.calls.empty());
        PlotLabels::Label boxed("gname_1", "CD4+", 5, 7, 0, 9, "#000000", false, true);
        EXPECT_TRUE(VectorPageRenderer::drawLabel(sink, m, 500, boxed, 100, 200).empty());
        ASSERT_FALSE(sink.calls.empty());
        EXPECT_EQ(sink.calls[0].op, "move");
        EXPECT_EQ(sink.calls[0].v[0], 105);
        const auto fill = sink.only("fill").at(0);
        EXPECT_EQ(fill.v[0], 1);
        EXPECT_NEAR(fill.v[3], 0.82, 1e-6);
        EXPECT_EQ(sink.texts().at(0).text, "CD4+");
    }
}

// Gate names and their shares as a plot with names shown writes them: each text at its label's place,
// and no name under the white box of a share.
TEST(VectorPlotLabels, GateNamesAndSharesEachAtTheirLabelsPlace) {
    const std::vector<PlotLabels::Label> labels = plot_testing::namedGateLabels();
    TextRecordingSink sink;
    FixedMetrics m;
    const double pageH = 800, ix = 30, iy = 40;
    std::vector<std::array<double, 4>> boxes;
    for (const PlotLabels::Label& l : labels) {
        VectorPageRenderer::drawLabel(sink, m, pageH, l, ix, iy);
        const std::optional<TextLayout::Result> r = TextLayout::layout(PlotLabels::textModel(l));
        ASSERT_TRUE(r);
        if (l.box) boxes.push_back({ix + l.x, iy + l.y, r->w, r->bh});
    }
    const std::vector<testing::Call> texts = sink.texts();
    for (const PlotLabels::Label& l : labels) {
        SCOPED_TRACE(l.role + " " + l.text);
        const auto drawn = std::find_if(texts.begin(), texts.end(), [&](const testing::Call& c) { return c.text == l.text; });
        ASSERT_NE(drawn, texts.end());
        const double x = drawn->v[1], baseline = pageH - drawn->v[2];
        EXPECT_GE(x, ix + l.x);
        EXPECT_LT(x, ix + l.x + 6);
        EXPECT_GT(baseline, iy + l.y);
        EXPECT_LT(baseline, iy + l.y + l.fontPt * 4.0 / 3.0 * 1.25);
        if (l.box) continue;
        for (const auto& b : boxes)
            EXPECT_FALSE(x >= b[0] && x < b[0] + b[2] && baseline > b[1] && baseline < b[1] + b[3]) << "under a box";
    }
}

// The text box of the font decision, through a real page: Latin and Greek in the installed sans's
// TrueType subset, Japanese in a CFF subset, read back by the PDF oracles.
TEST(VectorTextRuns, ATextBoxOfFourScriptsInAPdf) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    if (!testing::embeddingFontsInstalled())
        GTEST_SKIP() << "Liberation Sans (fonts-liberation2) or Noto Sans CJK (fonts-noto-cjk) is not installed";

    testing::SystemFontsPage document;
    PDFPageSink& sink = document.sink;
    sink.setPageScale(0.75, 0.75);
    Annotation box = textBox("A α日 😀");  // α and 日: one span, two fonts
    box.size = 18;
    const auto back = VectorPageRenderer::drawTextAnnotation(sink, 400, box, resolver);
    for (const Annotation& a : back) {  // what the caller rasterises: a stand-in box here
        const std::vector<uint8_t> grey(4 * 4 * 4, 128);
        sink.drawImage(grey, 4, 4, a.x.value_or(0), 400 - a.y.value_or(0) - 24, 24, 24);
    }
    EXPECT_EQ(testing::contentGrammarViolation(sink.content().text()), std::nullopt);
    const testing::PdfReadBack o = testing::readBackPdf(document.file(300, 300), "box");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    const std::string& fonts = o.fonts;
    const std::string& text = o.text;
    EXPECT_EQ(fonts.find("Helvetica"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("+LiberationSans   "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("CID Type 0C       Identity-H       yes"), std::string::npos) << fonts;
    const size_t a = text.find('A'), alpha = text.find("α"), kanji = text.find("日");
    EXPECT_TRUE(a < alpha && alpha < kanji && kanji != std::string::npos) << text;
    // The emoji: in a face with outlines it is embedded text, in a bitmap face it comes back.
    const bool outlined = document.source.isEmbeddable(resolver.resolve(0, false, false, U'😀', 64).fontId);
    EXPECT_EQ(back.size(), outlined ? 0u : 1u);
}

// Text keeps its face in the file: the face the canvas drew, embedded, for a named family and for
// the generic sans, serif and mono alike.
TEST(VectorTextRuns, TextIsWrittenInTheFaceItWasDrawnIn) {
    {
        FixedMetrics m;
        TextRecordingSink sink;
        VectorPageRenderer::drawTextRuns(sink, {run("Serif", 5, 20, 10, AnnotFontResolver::kSerifFamily), run("Sans"),
                                                run("Mono", 5, 40, 10, 2)}, m, 100, 0, 0, 0);
        const auto embedded = sink.only("emb");
        ASSERT_EQ(embedded.size(), 3u);
        EXPECT_EQ(embedded[0].text, "Serif");
        EXPECT_EQ(embedded[1].text, "Sans");
        EXPECT_EQ(embedded[2].text, "Mono");
        EXPECT_TRUE(sink.only("std").empty());
    }
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    if (!resolver.ctFont(AnnotFontResolver::fontId(AnnotFontResolver::kSerifFamily, false, false), 64).face ||
        resolver.ctFont(AnnotFontResolver::fontId(AnnotFontResolver::kSerifFamily, false, false), 64).face->postScriptName() !=
            "LiberationSerif")
        GTEST_SKIP() << "Liberation Serif (fonts-liberation2) is not installed";
    testing::SystemFontsPage document;
    PDFPageSink& sink = document.sink;
    sink.setPageScale(0.75, 0.75);
    // Text as a deck brings it in: each run named by the family it is set in; one with no name.
    struct Named { const char* text; const char* family; const char* postScript; bool mono; };
    const Named named[] = {{"Big serif heading", "Liberation Serif", "LiberationSerif", false},
                           {"Typed code lines", "Liberation Mono", "LiberationMono", true},
                           {"Plain sans words", "DejaVu Sans", "DejaVuSans", false}};
    double y = 20;
    for (const Named& n : named) {
        Annotation a = textBox(n.text);
        a.fontName = n.family;
        if (n.mono) a.mono = true;
        a.size = 18;
        a.y = y;
        y += 60;
        EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(sink, 400, a, resolver).empty());
    }
    // Text in the generic families (a name that is not installed, or none), stored as it came.
    struct Generic { const char* text; std::optional<std::string> family; bool mono; int64_t fam; };
    const Generic generic[] = {{"Unknown face words", std::string("Qzxv Grotesk"), false, 0},
                               {"Unnamed serif", std::string("Times New Roman"), false, AnnotFontResolver::kSerifFamily},
                               {"Unnamed mono", std::nullopt, true, 2}};
    for (const Generic& g : generic) {
        Annotation a = textBox(g.text);
        a.fontName = g.family;
        if (g.mono) a.mono = true;
        a.y = y;
        y += 40;
        EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(sink, 400, a, resolver).empty());
        EXPECT_EQ(a.fontName, g.family);
    }
    const testing::PdfReadBack o = testing::readBackPdf(document.file(400, 400), "families");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    // Each family as an embedded subset under its own face's name, the generic ones as the faces
    // the canvas drew them in; no reader's stand-in.
    for (const Named& n : named) {
        const std::string row = testing::fontRow(o.fonts, std::string("+") + n.postScript + " ");
        EXPECT_NE(row, "") << n.family << "\n" << o.fonts;
        EXPECT_NE(row.find(" yes "), std::string::npos) << row;
        EXPECT_NE(o.text.find(n.text), std::string::npos) << o.text;
    }
    for (const Generic& g : generic) {
        const FontFaceRef face = resolver.ctFont(AnnotFontResolver::fontId(g.fam, false, false), 64).face;
        ASSERT_TRUE(face) << g.text;
        const std::string row = testing::fontRow(o.fonts, "+" + face->postScriptName() + " ");
        EXPECT_NE(row, "") << g.text << "\n" << o.fonts;
        EXPECT_NE(row.find(" yes "), std::string::npos) << row;
        EXPECT_NE(o.text.find(g.text), std::string::npos) << o.text;
    }
    EXPECT_EQ(o.fonts.find("Helvetica"), std::string::npos) << o.fonts;
    EXPECT_EQ(o.fonts.find("Courier"), std::string::npos) << o.fonts;
}

}  // namespace
}  // namespace kestrilo
