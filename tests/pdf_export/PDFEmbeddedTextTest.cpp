// Text in embedded fonts on a page: the operators and resources the sink writes, and whole files with
// the installed fonts that the PDF oracles (qpdf, pdffonts, pdftotext) read back.
#include "pdf_export/PDFPageSink.h"

#include "ContentGrammar.h"
#include "PdfOracles.h"
#include "pdf_export/PDFStandardFonts.h"
#include "pdf_export/VectorTextRuns.h"
#include "text/AnnotFontResolver.h"
#include "text/EmbeddedFontRegistry.h"
#include "foundation/Unicode.h"
#include "vector_common/WinAnsiEncoding.h"
#include "vector_common/PdfValueText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <unistd.h>

namespace kestrilo {
namespace {

using testing::serialized;

// Font 1 covers "A" (glyph 0x41) and "ῼ" (0x1F2C); font 2 covers "日" (glyph 7) and cannot be embedded.
struct TestFonts {
    int subsets = 0;
    FontEmbedSource source() {
        FontEmbedSource s;
        s.resolveGlyph = [](int64_t, bool, bool, char32_t ch) -> std::optional<EmbedGlyph> {
            if (ch == U'A') return EmbedGlyph{1, 0x41};
            if (ch == U'ῼ') return EmbedGlyph{1, 0x1F2C};
            if (ch == U'日') return EmbedGlyph{2, 7};
            return std::nullopt;
        };
        s.isEmbeddable = [](int64_t key) { return key == 1; };
        s.subsetFont = [this](int64_t, const std::set<uint16_t>&) -> std::optional<SubsetFontResult> {
            ++subsets;
            return testing::fourByteSubset();
        };
        return s;
    }
};

// A page over the test's fonts, with or without the standard faces.
struct TestPage {
    TestFonts fonts;
    FontEmbedSource source = fonts.source();
    EmbeddedFontRegistry registry{source};
    PDFWriter writer;
    PDFPageSink sink;
    explicit TestPage(bool standardFaces = true)
        : sink(writer, standardFaces ? PDFStandardFonts::registerAll(writer) : std::vector<int64_t>{}, &registry, &source) {}
};

TEST(PDFEmbeddedText, GlyphIdsAsTwoByteCodesInTheRegistrysFont) {
    TestPage page(false);
    auto& [fonts, source, registry, writer, sink] = page;
    ASSERT_TRUE(sink.drawEmbeddedText("Aῼ", 0, false, false, 12, 10, 20, 90, 1, 0, 0.5));
    EXPECT_EQ(sink.content().text(), "BT\n1 0 0.5 rg\n/CF1 12 Tf\n0 -1 1 0 10 20 Tm\n<00411F2C> Tj\nET\n");
    ASSERT_TRUE(sink.drawEmbeddedText("A", 0, true, false, 8, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(serialized(sink.resourcesValue()), "<< /Font << /CF1 1 0 R >> >>");  // one entry for both runs
    registry.finalize(writer);
    EXPECT_NE(serialized(writer.objects().at(1)).find("/Subtype /Type0"), std::string::npos);
}

TEST(PDFEmbeddedText, RefusedRunsLeaveThePageAndTheRegistryAlone) {
    TestPage page;
    auto& [fonts, source, registry, writer, sink] = page;
    const int64_t before = writer.nextId();
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"a character no font has", "A?"},
        {"two fonts in one run", "A日"},
        {"a font that cannot be embedded", "日"},
    };
    for (const auto& c : refused) EXPECT_FALSE(sink.drawEmbeddedText(c.text, 0, false, false, 12, 0, 0, 0, 0, 0, 0)) << c.what;
    EXPECT_EQ(sink.content().text(), "");
    EXPECT_EQ(writer.nextId(), before);
    EXPECT_TRUE(registry.order().empty());
    EXPECT_EQ(serialized(sink.resourcesValue()).find("CF"), std::string::npos);

    PDFPageSink bare(writer, {});  // a page without the document's fonts
    EXPECT_FALSE(bare.drawEmbeddedText("A", 0, false, false, 12, 0, 0, 0, 0, 0, 0));
}

TEST(PDFEmbeddedText, TextOpacityWrapsEachTextObjectAndFontKeysComeFromTheSource) {
    TestPage page;
    auto& [fonts, source, registry, writer, sink] = page;
    sink.setTextOpacity(0.5);
    sink.drawStandardText("Hi", false, false, false, 12, 10, 20, 0, 0, 0, 0);
    sink.drawStandardText("\t", false, false, false, 12, 10, 20, 0, 0, 0, 0);  // unencodable: nothing at all
    ASSERT_TRUE(sink.drawEmbeddedText("A", 0, false, false, 12, 10, 40, 0, 0, 0, 0));
    sink.setTextOpacity(1);
    sink.drawStandardText("Hi", false, false, false, 12, 10, 60, 0, 0, 0, 0);
    EXPECT_EQ(sink.content().text(),
              "q\n/GS1 gs\nBT\n0 0 0 rg\n/F1 12 Tf\n1 0 0 1 10 20 Tm\n(Hi) Tj\nET\nQ\n"
              "q\n/GS1 gs\nBT\n0 0 0 rg\n/CF1 12 Tf\n1 0 0 1 10 40 Tm\n<0041> Tj\nET\nQ\n"
              "BT\n0 0 0 rg\n/F1 12 Tf\n1 0 0 1 10 60 Tm\n(Hi) Tj\nET\n");
    EXPECT_EQ(testing::contentGrammarViolation(sink.content().text()), std::nullopt);
    EXPECT_NE(serialized(sink.resourcesValue()).find("/ExtGState << /GS1 "), std::string::npos);

    EXPECT_EQ(sink.embeddedFontKey(0, false, false, U'日'), 2);
    EXPECT_EQ(sink.embeddedFontKey(0, false, false, U'?'), std::nullopt);
    PDFPageSink bare(writer, {});
    EXPECT_EQ(bare.embeddedFontKey(0, false, false, U'A'), std::nullopt);
}

// One page of the words of a text box as the text-run renderer splits them: each WinAnsi word in a
// standard face, each other word in the font the resolver picks, and a word no font can embed as
// a raster stand-in (a grey box), as the renderer's caller would draw it.
struct WrittenPage {
    std::vector<uint8_t> file;
    std::string content;
    std::vector<std::string> rasterised;
};

// Side by side on one baseline, or (stacked) one under the other.
WrittenPage writeWords(const std::vector<std::string>& words, int64_t family, bool stacked = false) {
    testing::SystemFontsPage document;
    PDFPageSink& sink = document.sink;
    WrittenPage out;
    const double size = stacked ? 12 : 24, height = stacked ? 40 + 16 * double(words.size()) : 200;
    double x = 20, y = stacked ? height - 30 : 100;
    for (const std::string& word : words) {
        const bool winAnsi = WinAnsiEncoding::remap(word).has_value();
        if (winAnsi) {
            sink.drawStandardText(word, false, false, false, size, x, y, 0, 0, 0, 0);
        } else if (!sink.drawEmbeddedText(word, family, false, false, size, x, y, 0, 0, 0, 0)) {
            out.rasterised.push_back(word);
            const std::vector<uint8_t> grey(4 * 4 * 4, 128);
            sink.drawImage(grey, 4, 4, x, y, size, size);
        }
        if (stacked) y -= 16;
        else x += 40;
    }
    out.content = sink.content().text();
    out.file = document.file(400, height);
    return out;
}

using testing::fontRow;

TEST(PDFEmbeddedText, LatinGreekAndJapaneseEachInTheirOwnFont) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    if (!testing::embeddingFontsInstalled())
        GTEST_SKIP() << "Liberation Sans (fonts-liberation2) or Noto Sans CJK (fonts-noto-cjk) is not installed";

    const WrittenPage page = writeWords({"A", "α", "日", "😀"}, 0);
    EXPECT_EQ(testing::contentGrammarViolation(page.content), std::nullopt);
    const testing::PdfReadBack o = testing::readBackPdf(page.file, "words");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    const std::string helvetica = fontRow(o.fonts, "Helvetica "), trueType = fontRow(o.fonts, "CID TrueType"),
                      cff = fontRow(o.fonts, "CID Type 0C");
    EXPECT_NE(helvetica.find(" no "), std::string::npos) << o.fonts;  // a standard face, not embedded
    EXPECT_NE(trueType.find("Identity-H       yes"), std::string::npos) << o.fonts;
    EXPECT_NE(cff.find("Identity-H       yes"), std::string::npos) << o.fonts;
    // Read back in order (pdftotext may break the line where the faces' heights differ).
    const size_t a = o.text.find('A'), alpha = o.text.find("α"), kanji = o.text.find("日");
    EXPECT_TRUE(a < alpha && alpha < kanji && kanji != std::string::npos) << o.text;
    // Each embedded word draws its outlines: ink in the box above its baseline (page row 100).
    ASSERT_EQ(o.image.width, 400);
    for (const int x : {60, 100}) {
        int dark = 0;
        for (int py = 78; py < 100; ++py)
            for (int px = x; px < x + 24; ++px) dark += o.image.at(px, py)[0] < 128;
        EXPECT_GT(dark, 20) << "no glyph drawn at x " << x;
    }
    // The emoji goes embedded where a face with outlines has it, else as a raster stand-in.
    const std::string emojiFace = testing::installedFaceOf(U'😀');
    const bool outlined = !emojiFace.empty() && resolver.makeFontEmbedSource().isEmbeddable(
                                                    resolver.resolve(0, false, false, U'😀', 64).fontId);
    EXPECT_EQ(page.rasterised, outlined ? std::vector<std::string>{} : std::vector<std::string>{"😀"}) << emojiFace;
    if (outlined) {
        EXPECT_NE(o.text.find("😀"), std::string::npos) << o.text;
    }
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex4(uint16_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[v >> 12], kDigits[(v >> 8) & 15], kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

// pdffonts' row for a subset: six capital letters and "+" before the name, then embedded and subset.
bool listedAsEmbeddedSubset(const std::string& row, const std::string& type) {
    return std::regex_search(row, std::regex("^[A-Z]{6}\\+\\S+ +" + type + " +Identity-H +yes +yes +yes"));
}

TEST(PDFEmbeddedText, TextSetInAFileFontIsDrawnWithThatFontsGlyphs) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
    std::vector<uint8_t> font = fileBytes(path);
    if (font.empty()) GTEST_SKIP() << path << " (fonts-liberation2) is not installed";
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    const std::string id = "QVexport-serif-bold";
    const auto registration = resolver.registerEmbeddedFont(id, std::move(font));
    ASSERT_TRUE(registration == AnnotFontResolver::Registration::Registered ||
                registration == AnnotFontResolver::Registration::AlreadyRegistered);

    // A label as the PDF import leaves it: plain Latin text whose run names the file's font.
    testing::SystemFontsPage document;
    TextLayout::Run run;
    run.text = "Serif Bold 12";
    run.px = 24;
    run.color = {0, 0, 0, 1};
    run.embeddedFontId = id;
    EXPECT_TRUE(VectorPageRenderer::drawTextRuns(document.sink, {run}, resolver, 200, 20, 100, 0).empty());
    const std::string content = document.sink.content().text();
    EXPECT_EQ(content.find("/F1 "), std::string::npos) << "set in a standard face: " << content;
    std::string codes;
    for (size_t pos = 0; pos < run.text.size();) {
        const ResolvedGlyph g = resolver.resolve(id, 0, false, false, Unicode::nextScalar(run.text, pos), 64);
        EXPECT_GE(g.fontId, 0xC000) << "not the file's font";
        codes += hex4(g.glyph);
    }
    EXPECT_NE(content.find("/CF1 24 Tf"), std::string::npos) << content;
    EXPECT_NE(content.find("<" + codes + "> Tj"), std::string::npos) << content;

    const testing::PdfReadBack o = testing::readBackPdf(document.file(400, 200), "file-font");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    EXPECT_TRUE(listedAsEmbeddedSubset(fontRow(o.fonts, "CID TrueType"), "CID TrueType")) << o.fonts;
    EXPECT_NE(o.text.find("Serif Bold 12"), std::string::npos) << o.text;
}

TEST(PDFEmbeddedText, AJapaneseLabelEmbedsOnlyWhatItDrawsCompressed) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    if (testing::installedFaceOf(U'日').find("NotoSansCJK") == std::string::npos)
        GTEST_SKIP() << "Noto Sans CJK (fonts-noto-cjk) is not installed";
    const WrittenPage page = writeWords({"日本語のラベル"}, 0);
    ASSERT_TRUE(page.rasterised.empty());
    // Noto Sans CJK's program is 15 MB; the whole file once took 1.5 MB.
    EXPECT_LT(page.file.size(), 16u * 1024) << page.file.size();
    EXPECT_NE(std::string(page.file.begin(), page.file.end()).find("/Subtype /CIDFontType0C /Filter /FlateDecode"),
              std::string::npos);
    const testing::PdfReadBack o = testing::readBackPdf(page.file, "japanese-label");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    EXPECT_TRUE(listedAsEmbeddedSubset(fontRow(o.fonts, "CID Type 0C"), "CID Type 0C")) << o.fonts;
    EXPECT_NE(o.text.find("日本語のラベル"), std::string::npos) << o.text;
}

TEST(PDFEmbeddedText, ManyGlyphsOfOneFontOverSeveralRunsReadBack) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    const ResolvedGlyph probe = resolver.resolve(0, false, false, U'Ω', 64);
    if (!probe.glyph || resolver.ctFont(probe.fontId, 64).face->identity().find("Liberation") == std::string::npos)
        GTEST_SKIP() << "Liberation Sans (fonts-liberation2) is not installed";
    // Greek and Cyrillic words: well over a hundred distinct glyphs, so the ToUnicode map has blocks.
    std::vector<std::string> words;
    std::string word;
    for (char32_t ch = 0x391; ch <= 0x44F; ++ch) {
        const ResolvedGlyph g = resolver.resolve(0, false, false, ch, 64);
        if (g.glyph == 0 || g.fontId != probe.fontId) continue;
        word += Unicode::fromUtf16(std::u16string(1, char16_t(ch)));
        if (word.size() >= 16) words.push_back(std::move(word)), word.clear();
    }
    ASSERT_GE(words.size(), 8u);
    const WrittenPage page = writeWords(words, 0, true);
    EXPECT_TRUE(page.rasterised.empty());
    const testing::PdfReadBack o = testing::readBackPdf(page.file, "greek");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    EXPECT_NE(fontRow(o.fonts, "CID TrueType"), "") << o.fonts;
    for (const std::string& w : words) EXPECT_NE(o.text.find(w), std::string::npos) << w << " in " << o.text;
}

}  // namespace
}  // namespace kestrilo
