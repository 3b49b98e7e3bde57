// Text imported from another program's PDF and exported again keeps the file's fonts: a file that
// cairo (through rsvg-convert) writes with a TrueType subset and a CID-keyed CFF subset, and one
// with a Type 1 program as pdfTeX writes it, are imported, their fonts registered as a document
// registers them, and their text written with the PDF export.
#include "pdf_import/SorPDFImport.h"

#include "foundation/Unicode.h"
#include "pdf_export/PdfOracles.h"
#include "pdf_export/VectorTextRuns.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "text/AnnotFontResolver.h"
#include "text/Type1Fixture.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <unistd.h>

namespace kestrilo {
namespace {

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PDF a tool makes of the source text: `command` runs with {in} and {out} replaced by the
// files; empty when the tool is missing or fails.
std::vector<uint8_t> producedPdf(const std::string& tool, const std::string& command, const std::string& source) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return {};
    const auto dir = std::filesystem::temp_directory_path() / ("produced-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in") << source;
    std::string line = command;
    line.replace(line.find("{in}"), 4, "'" + (dir / "in").string() + "'");
    line.replace(line.find("{out}"), 5, "'" + (dir / "out.pdf").string() + "'");
    std::vector<uint8_t> pdf;
    if (std::system((line + " >/dev/null 2>&1").c_str()) == 0) pdf = readBytes(dir / "out.pdf");
    std::filesystem::remove_all(dir);
    return pdf;
}

// The file's text annotations written with the export, each checked to resolve to the file's own
// font where `ownFont` names it; returns what pdffonts and pdftotext read back.
struct RoundTrip {
    std::vector<std::string> texts;
    std::string content;
    std::string file;  // the exported file
    testing::PdfReadBack back;
};

RoundTrip exportImported(const std::vector<uint8_t>& source, const std::string& name, const std::string& ownFont) {
    RoundTrip out;
    const auto pages = SorPDFImport::importAllPages(ByteView(source));
    EXPECT_EQ(pages.size(), 1u);
    if (pages.empty()) return out;
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    for (const auto& [id, bytes] : pages[0].embeddedFonts) (void)resolver.registerEmbeddedFont(id, bytes);
    testing::SystemFontsPage document;
    for (Annotation a : pages[0].annots) {
        if (a.type != "text" || !a.text) continue;
        // Placed as a page places it: lengths in pixels, sizes in points.
        if (a.w) a.w = *a.w * pages[0].unitScale;
        out.texts.push_back(*a.text);
        EXPECT_TRUE(a.embeddedFontId) << *a.text << ": the import names no font";
        if (!a.embeddedFontId) continue;
        EXPECT_TRUE(resolver.hasEmbeddedFont(*a.embeddedFontId));
        EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(document.sink, 400, a, resolver).empty()) << *a.text;
        // The file's own glyphs, not the style's.
        if (*a.text != ownFont) continue;
        for (size_t pos = 0; pos < a.text->size();) {
            const char32_t ch = Unicode::nextScalar(*a.text, pos);
            if (ch == U' ') continue;
            EXPECT_GE(resolver.resolve(*a.embeddedFontId, 0, false, false, ch, 64).fontId, 0xC000) << *a.text;
        }
    }
    out.content = document.sink.content().text();
    const std::vector<uint8_t> file = document.file(400, 400);
    out.file.assign(file.begin(), file.end());
    out.back = testing::readBackPdf(file, name);
    return out;
}

// A simple font over a Type 1 program as pdfTeX writes one: the program (FontFile) drawing by its
// own encoding, neither /Encoding nor ToUnicode in the font.
int type1Font(testing::PdfFixtureWriter& w, const std::string& program, const std::string& name, int firstChar,
              const std::string& widths) {
    const int descriptor = testing::addType1Descriptor(w, program, name);
    const int count = int(std::count(widths.begin(), widths.end(), ' ')) + 1;
    return w.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+" + name + " /FirstChar " + std::to_string(firstChar) +
                 " /LastChar " + std::to_string(firstChar + count - 1) + " /Widths [" + widths + "] /FontDescriptor " +
                 std::to_string(descriptor) + " 0 R >>");
}

// One page showing `content` with the font as /T.
std::vector<uint8_t> onePage(testing::PdfFixtureWriter& w, int font, const std::string& content) {
    const int catalog = w.reserve(), pages = w.reserve();
    const int stream = w.addStream("", content);
    const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " + std::to_string(stream) +
                           " 0 R /Resources << /Font << /T " + std::to_string(font) + " 0 R >> >> /MediaBox [0 0 200 100] >>");
    w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    return w.write();
}

const std::regex kSubsetRow("^[A-Z]{6}\\+\\S+ +CID (TrueType|Type 0C) +Identity-H +yes +yes +yes");

TEST(ImportedFontsExport, CairoTextIsExportedInTheFilesOwnFonts) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    if (testing::installedFaceOf(U'日').find("NotoSansCJK") == std::string::npos ||
        testing::installedFaceOf(U'α').find("Liberation") == std::string::npos)
        GTEST_SKIP() << "Liberation (fonts-liberation2) or Noto Sans CJK (fonts-noto-cjk) is not installed";
    const std::vector<uint8_t> source = producedPdf(
        "rsvg-convert", "rsvg-convert -f pdf -o {out} {in}",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\">"
        "<text x=\"10\" y=\"40\" font-family=\"Liberation Serif\" font-weight=\"bold\" font-size=\"24\">Serif Bold</text>"
        "<text x=\"10\" y=\"80\" font-family=\"Noto Sans CJK JP\" font-size=\"20\">日本語</text></svg>");
    if (source.empty()) GTEST_SKIP() << "rsvg-convert is not installed";
    // What the canvas draws the Japanese with depends on the character map the import gives its font.
    const RoundTrip r = exportImported(source, "cairo-fonts", "Serif Bold");
    ASSERT_EQ(r.texts, (std::vector<std::string>{"Serif Bold", "日本語"}));
    EXPECT_FALSE(std::regex_search(r.content, std::regex("/F[1-8] "))) << "a standard face: " << r.content;
    EXPECT_TRUE(r.back.checked) << "qpdf --check";
    EXPECT_TRUE(std::regex_search(testing::fontRow(r.back.fonts, "CID TrueType"), kSubsetRow)) << r.back.fonts;
    EXPECT_TRUE(std::regex_search(testing::fontRow(r.back.fonts, "CID Type 0C"), kSubsetRow)) << r.back.fonts;
    for (const std::string& t : r.texts) EXPECT_NE(r.back.text.find(t), std::string::npos) << t << " in " << r.back.text;
}

TEST(ImportedFontsExport, TeXType1FontsAreExportedInTheirOwnOutlines) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    testing::PdfFixtureWriter w;
    const int font = type1Font(w, testing::type1TestFont(), "Test", 1, "600 500 600");
    const std::vector<uint8_t> pdf = onePage(w, font, "BT /T 24 Tf 20 50 Td (\\001\\002\\003) Tj ET");

    const RoundTrip r = exportImported(pdf, "type1-fonts", "AaÁ");
    ASSERT_EQ(r.texts, std::vector<std::string>{"AaÁ"});
    EXPECT_FALSE(std::regex_search(r.content, std::regex("/F[1-8] "))) << "a standard face: " << r.content;
    EXPECT_TRUE(r.back.checked) << "qpdf --check";
    EXPECT_TRUE(std::regex_search(testing::fontRow(r.back.fonts, "CID Type 0C"), kSubsetRow)) << r.back.fonts;
    EXPECT_NE(r.back.text.find("AaÁ"), std::string::npos) << r.back.text;
}

// The export names a file's font as the file did and gives its text the extent the file's
// descriptor gives (a reader sizes each word's box by it: TeX's superscript next to its base
// reads as a word of its own only where the boxes are the file's).
TEST(ImportedFontsExport, AFontKeepsTheFilesNameAndExtent) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    testing::PdfFixtureWriter w;
    // The fixture's descriptor: /FontName /ABCDEF+CMMI10, /Ascent 800, /Descent -100. (A program of
    // its own: the resolver keeps the first font registered under a program's id.)
    std::string program = testing::type1TestFont();
    program.replace(program.find("/FontName /Test"), 15, "/FontName /Tesx");
    const int font = type1Font(w, program, "CMMI10", 1, "600 500 600");
    const RoundTrip r = exportImported(onePage(w, font, "BT /T 24 Tf 20 50 Td (\\001\\002) Tj ET"), "file-font-facts", "Aa");
    ASSERT_EQ(r.texts, std::vector<std::string>{"Aa"});
    EXPECT_TRUE(std::regex_search(r.back.fonts, std::regex("[A-Z]{6}\\+CMMI10 +CID Type 0C +Identity-H +yes"))) << r.back.fonts;
    EXPECT_TRUE(std::regex_search(r.file, std::regex("/Ascent 800\\b"))) << "the file's ascent";
    EXPECT_TRUE(std::regex_search(r.file, std::regex("/Descent -100\\b"))) << "the file's descent";
}

// A glyph the file gives no text (TeX's picture-mode line pieces) is drawn by a private-use stand-in;
// a reader of the export finds no text for it, as in the file, and the words beside it stay whole.
TEST(ImportedFontsExport, AGlyphWithoutTextGivesAReaderNoText) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    const std::string square = " 0 0 rmoveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath endchar";
    const std::string program = testing::type1Program(
        testing::type1StandardSubrs(), {{".notdef", "0 250 hsbw endchar"}, {"linepiece", "0 400 hsbw" + square}, {"X", "0 400 hsbw" + square}},
        "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 10 /linepiece put\ndup 88 /X put\nreadonly def");
    std::string widths = "400";
    for (int code = 11; code <= 88; ++code) widths += code == 88 ? " 400" : " 0";
    testing::PdfFixtureWriter w;
    const RoundTrip r = exportImported(onePage(w, type1Font(w, program, "LINE10", 10, widths), "BT /T 20 Tf 20 50 Td <0A5858> Tj ET"),
                                       "textless-glyph", "");
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_NE(r.texts[0].find("\uE000"), std::string::npos) << "the stand-in the canvas draws the glyph by";
    EXPECT_TRUE(std::regex_search(testing::fontRow(r.back.fonts, "CID Type 0C"), kSubsetRow)) << r.back.fonts;
    EXPECT_EQ(r.back.text.find("\uE000"), std::string::npos) << r.back.text;
    EXPECT_NE(r.back.text.find("XX"), std::string::npos) << r.back.text;
}

// A Type 1 font as CMMI10: code 32 draws ψ, and no glyph is a space (with a plus sign, which
// TeX takes from another font); each glyph a square.
std::string mathsItalicProgram() {
    const std::string square = " 0 0 rmoveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath endchar";
    return testing::type1Program(
        testing::type1StandardSubrs(),
        {{".notdef", "0 250 hsbw endchar"},
         {"comma", "0 278 hsbw" + square},
         {"a", "0 529 hsbw" + square},
         {"b", "0 429 hsbw" + square},
         {"c", "0 433 hsbw" + square},
         {"psi", "0 651 hsbw" + square},
         {"plus", "0 778 hsbw" + square}},
        "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 32 /psi put\ndup 43 /plus put\ndup 59 /comma put\n"
        "dup 97 /a put\n"
        "dup 98 /b put\ndup 99 /c put\nreadonly def");
}

// The font's widths from code 32 to 99.
std::string mathsItalicWidths() {
    std::string widths = "651";
    for (int code = 33; code <= 99; ++code)
        widths += code == 43 ? " 778" : code == 59 ? " 278" : code == 97 ? " 529" : code == 98 ? " 429" : code == 99 ? " 433" : " 0";
    return widths;
}

// A maths font has no space: pdfTeX sets "a, b, c" in CMMI10 with thin gaps the import reads as
// spaces, which go to the family the name finds (where fontconfig lists TeX's own cmmi10, a face
// whose space has no width). The spaces take the width the file gave its gaps, so the canvas and
// the export put each letter where the file drew it and a reader of the export finds the spaces.
TEST(ImportedFontsExport, ASpaceTheMathsFontLacksKeepsTheGapTheFileLeft) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    const std::string program = mathsItalicProgram();
    const std::string widths = mathsItalicWidths();
    testing::PdfFixtureWriter w;
    const std::vector<uint8_t> pdf =
        onePage(w, type1Font(w, program, "CMMI10", 32, widths), "BT /T 20 Tf 20 50 Td [(a;)-167(b;)-166(c)] TJ ET");

    const auto imported = SorPDFImport::importAllPages(ByteView(pdf));
    ASSERT_EQ(imported.size(), 1u);
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    for (const auto& [id, bytes] : imported[0].embeddedFonts) (void)resolver.registerEmbeddedFont(id, bytes);
    std::optional<Annotation> text;
    for (const Annotation& a : imported[0].annots)
        if (a.type == "text" && a.text) text = a;
    ASSERT_TRUE(text);
    ASSERT_EQ(*text->text, "a, b, c");
    // Placed as a page places it: lengths in pixels, sizes in points.
    text->w = text->w.value_or(0) * imported[0].unitScale;
    const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(*text));
    ASSERT_TRUE(laid);
    // Where the file draws each letter, from the run's start, in pixels: each glyph's width and
    // each gap's 0.167 em at 20 points.
    const double em = 20 * TextLayout::PT_TO_PX;
    const std::map<std::string, double> fileX = {{"a", 0}, {"b", em * (0.529 + 0.278 + 0.167)},
                                                 {"c", em * (0.529 + 0.278 + 0.167 + 0.429 + 0.278 + 0.166)}};
    for (const auto& [letter, x] : fileX) {
        std::optional<double> at;
        for (const TextLayout::Run& run : laid->runsLocal)
            if (size_t k = run.text.find(letter); k != std::string::npos)
                at = run.lx + TextLayout::measureText(LayoutRender::textModel(*text), run.text.substr(0, k), run.px, run.bold,
                                                      run.italic, resolver);
        ASSERT_TRUE(at) << letter;
        EXPECT_NEAR(*at, x, 0.5) << letter << " is drawn off the file's place";
    }

    testing::SystemFontsPage document;
    EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(document.sink, 400, *text, resolver).empty());
    const testing::PdfReadBack back = testing::readBackPdf(document.file(400, 400), "maths-spaces");
    EXPECT_NE(back.text.find("a, b, c"), std::string::npos) << back.text;
}

// Maths sets its glyphs apart by gaps of several widths (a thin space before "dt", an operator's
// medium space, a radical sign below the line between two runs): each glyph comes in where the file
// drew it, though a line fitted to the file's width gives all its spaces one width.
TEST(ImportedFontsExport, GlyphsSetApartByGapsOfSeveralWidthsStayWhereTheFileDrewThem) {
    const std::string program = mathsItalicProgram();
    const std::string widths = mathsItalicWidths();
    struct Case {
        const char* name;
        const char* content;
        std::map<std::string, double> fileX;  // each letter's x on the page, in points
    };
    // a is 0.529 em wide and + 0.778 em at 20 points; gaps of 0.167 em and 0.5 em.
    const std::vector<Case> cases = {
        {"TJ kerns, thin then wide", "BT /T 20 Tf 20 50 Td [(a)-167(+)-500(b)] TJ ET",
         {{"a", 20}, {"+", 20 + 20 * (0.529 + 0.167)}, {"b", 20 + 20 * (0.529 + 0.167 + 0.778 + 0.5)}}},
        {"TJ kerns, wide then thin", "BT /T 20 Tf 20 50 Td [(a)-500(+)-167(b)] TJ ET",
         {{"a", 20}, {"+", 20 + 20 * (0.529 + 0.5)}, {"b", 20 + 20 * (0.529 + 0.5 + 0.778 + 0.167)}}},
        {"Td moves", "BT /T 20 Tf 20 50 Td (a) Tj 13.92 0 Td (+) Tj 25.56 0 Td (b) Tj ET",
         {{"a", 20}, {"+", 33.92}, {"b", 59.48}}},
    };
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PdfFixtureWriter w;
        const std::vector<uint8_t> pdf = onePage(w, type1Font(w, program, "CMMI10", 32, widths), c.content);
        const auto imported = SorPDFImport::importAllPages(ByteView(pdf));
        ASSERT_EQ(imported.size(), 1u);
        const double scale = imported[0].unitScale;
        for (const auto& [id, bytes] : imported[0].embeddedFonts) (void)resolver.registerEmbeddedFont(id, bytes);
        // Each letter's x on the canvas, in pixels: its line's place and the letter's in the line.
        std::map<std::string, double> drawn;
        for (Annotation a : imported[0].annots) {
            if (a.type != "text" || !a.text) continue;
            a.w = a.w.value_or(0) * scale;
            const TextLayout::Model model = LayoutRender::textModel(a);
            const std::optional<TextLayout::Result> laid = TextLayout::layout(model);
            ASSERT_TRUE(laid) << *a.text;
            for (const TextLayout::Run& run : laid->runsLocal)
                for (const auto& [letter, x] : c.fileX)
                    if (size_t k = run.text.find(letter); k != std::string::npos)
                        drawn[letter] = a.x.value_or(0) * scale + run.lx +
                                        TextLayout::measureText(model, run.text.substr(0, k), run.px, run.bold, run.italic, resolver);
        }
        ASSERT_EQ(drawn.size(), c.fileX.size());
        // From a's place, so the page's own margin plays no part.
        for (const auto& [letter, x] : c.fileX)
            EXPECT_NEAR(drawn[letter] - drawn["a"], (x - c.fileX.at("a")) * scale, 0.3) << letter << " is drawn off the file's place";
    }
}

}  // namespace
}  // namespace kestrilo
