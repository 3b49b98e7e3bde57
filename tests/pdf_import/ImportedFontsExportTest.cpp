// Text imported from another program's PDF and exported again keeps the file's fonts: a file that
// cairo (through rsvg-convert) writes with a TrueType subset and a CID-keyed CFF subset is imported,
// its fonts registered as a document registers them, and its text written with the PDF export.
#include "pdf_import/SorPDFImport.h"

#include "foundation/Unicode.h"
#include "pdf_export/PdfOracles.h"
#include "pdf_export/VectorTextRuns.h"
#include "text/AnnotFontResolver.h"

#include <gtest/gtest.h>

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

// The PDF rsvg-convert makes of the SVG text, or empty when the tool is missing or fails.
std::vector<uint8_t> cairoPdf(const std::string& svg) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) return {};
    const auto dir = std::filesystem::temp_directory_path() / ("cairo-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.svg") << svg;
    const std::string command =
        "rsvg-convert -f pdf -o '" + (dir / "out.pdf").string() + "' '" + (dir / "in.svg").string() + "' 2>/dev/null";
    std::vector<uint8_t> pdf;
    if (std::system(command.c_str()) == 0) pdf = readBytes(dir / "out.pdf");
    std::filesystem::remove_all(dir);
    return pdf;
}

TEST(ImportedFontsExport, CairoTextIsExportedInTheFilesOwnFonts) {
    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    if (testing::installedFaceOf(U'日').find("NotoSansCJK") == std::string::npos ||
        testing::installedFaceOf(U'α').find("Liberation") == std::string::npos)
        GTEST_SKIP() << "Liberation (fonts-liberation2) or Noto Sans CJK (fonts-noto-cjk) is not installed";
    const std::vector<uint8_t> source = cairoPdf(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\">"
        "<text x=\"10\" y=\"40\" font-family=\"Liberation Serif\" font-weight=\"bold\" font-size=\"24\">Serif Bold</text>"
        "<text x=\"10\" y=\"80\" font-family=\"Noto Sans CJK JP\" font-size=\"20\">日本語</text></svg>");
    if (source.empty()) GTEST_SKIP() << "rsvg-convert is not installed";

    const auto pages = SorPDFImport::importAllPages(ByteView(source));
    ASSERT_EQ(pages.size(), 1u);
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    for (const auto& [id, bytes] : pages[0].embeddedFonts) (void)resolver.registerEmbeddedFont(id, bytes);

    testing::SystemFontsPage document;
    std::vector<std::string> texts;
    for (const Annotation& a : pages[0].annots) {
        if (a.type != "text" || !a.text) continue;
        ASSERT_TRUE(a.embeddedFontId) << *a.text << ": the import names no font";
        ASSERT_TRUE(resolver.hasEmbeddedFont(*a.embeddedFontId));
        texts.push_back(*a.text);
        EXPECT_TRUE(VectorPageRenderer::drawTextAnnotation(document.sink, 400, a, resolver).empty()) << *a.text;
        // The Latin text in the file's TrueType font: its own glyphs, not the style's. (What the
        // canvas draws the Japanese with depends on the character map the import gives its font.)
        if (*a.text != "Serif Bold") continue;
        for (size_t pos = 0; pos < a.text->size();) {
            const char32_t ch = Unicode::nextScalar(*a.text, pos);
            if (ch == U' ') continue;
            EXPECT_GE(resolver.resolve(*a.embeddedFontId, 0, false, false, ch, 64).fontId, 0xC000) << *a.text;
        }
    }
    ASSERT_EQ(texts, (std::vector<std::string>{"Serif Bold", "日本語"}));
    const std::string content = document.sink.content().text();
    EXPECT_EQ(std::regex_search(content, std::regex("/F[1-8] ")), false) << "a standard face: " << content;

    const testing::PdfReadBack o = testing::readBackPdf(document.file(400, 400), "cairo-fonts");
    EXPECT_TRUE(o.checked) << "qpdf --check";
    const std::regex subset("^[A-Z]{6}\\+\\S+ +CID (TrueType|Type 0C) +Identity-H +yes +yes +yes");
    EXPECT_TRUE(std::regex_search(testing::fontRow(o.fonts, "CID TrueType"), subset)) << o.fonts;
    EXPECT_TRUE(std::regex_search(testing::fontRow(o.fonts, "CID Type 0C"), subset)) << o.fonts;
    for (const std::string& t : texts) EXPECT_NE(o.text.find(t), std::string::npos) << t << " in " << o.text;
}

}  // namespace
}  // namespace kestrilo
