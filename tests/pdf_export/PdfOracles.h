#pragma once
// One page written as a whole PDF file, and what the installed PDF tools read back from a file:
// qpdf's check, pdffonts' list, pdftotext's text and pdftoppm's raster.
#include "PpmImage.h"
#include "pdf_export/PDFPageSink.h"
#include "pdf_export/PDFStandardFonts.h"
#include "text/AnnotFontResolver.h"
#include "text/EmbeddedFontRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace kestrilo::testing {

// A font program of four bytes whose glyphs are all 600 units wide: enough for a registry to write a font
// where the test's fonts are made up.
inline SubsetFontResult fourByteSubset() {
    TrueTypeSubsetter::Result r;
    r.fontData = {0, 1, 0, 0};
    r.unitsPerEm = 1000;
    r.advanceWidth = [](uint16_t) { return 600.0; };
    return r;
}

inline bool pdfOraclesInstalled() {
    return std::system("command -v qpdf >/dev/null 2>&1 && command -v pdffonts >/dev/null 2>&1 && "
                       "command -v pdftotext >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") == 0;
}

// The file ("path#index") of the installed face the shared resolver draws the character with.
inline std::string installedFaceOf(char32_t ch, int64_t family = 0) {
    AnnotFontResolver& resolver = AnnotFontResolver::shared();
    const ResolvedGlyph g = resolver.resolve(family, false, false, ch, AnnotFontResolver::kEmbedPx);
    return g.glyph ? resolver.ctFont(g.fontId, AnnotFontResolver::kEmbedPx).face->identity() : std::string();
}

// Greek in Liberation Sans (TrueType) and Japanese in Noto Sans CJK (CID-keyed CFF), as on the CI.
inline bool embeddingFontsInstalled() {
    return installedFaceOf(U'α').find("Liberation") != std::string::npos &&
           installedFaceOf(U'日').find("NotoSansCJK") != std::string::npos;
}

inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The sink's page as the only page of the file, its fonts written after it; `pages` is the number
// the writer reserved for the page tree before the page drew.
inline std::vector<uint8_t> onePageFile(PDFWriter& writer, int64_t pages, PDFPageSink& sink,
                                        EmbeddedFontRegistry* registry, double width, double height) {
    const int64_t content = sink.finishContentObject();
    const int64_t page = writer.addObject(PDFValue::dict(
        {{"Type", PDFValue::name("Page")}, {"Parent", PDFValue::ref(pages)},
         {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::number(width), PDFValue::number(height)})},
         {"Resources", sink.resourcesValue()}, {"Contents", PDFValue::ref(content)}}));
    if (registry) registry->finalize(writer);
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({PDFValue::ref(page)})},
                                            {"Count", PDFValue::integer(1)}}));
    return writer.build(writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}})));
}

// A page of a new document with the standard faces and a font registry over the system fonts, set up
// as the export sets one up.
struct SystemFontsPage {
    FontEmbedSource source = AnnotFontResolver::shared().makeFontEmbedSource();
    EmbeddedFontRegistry registry{source};
    PDFWriter writer;
    std::vector<int64_t> standard = PDFStandardFonts::registerAll(writer);
    int64_t pages = writer.newObject();
    PDFPageSink sink{writer, standard, &registry, &source};

    std::vector<uint8_t> file(double width, double height) {
        return onePageFile(writer, pages, sink, &registry, width, height);
    }
};

// The first line of a pdffonts listing that names the font type, or empty.
inline std::string fontRow(const std::string& listing, const std::string& type) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.find(type) != std::string::npos) return line;
    return {};
}

struct PdfReadBack {
    bool checked = false;  // qpdf --check clean
    std::string fonts, text;
    PpmImage image;        // the first page at 72 dpi: one pixel a page unit
};

// KESTRILO_KEEP_PDF in the environment keeps the files in the temporary folder for a look.
inline PdfReadBack readBackPdf(const std::vector<uint8_t>& file, const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("pdf-oracles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string pdf = (dir / (name + ".pdf")).string();
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    PdfReadBack o;
    o.checked = std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str()) == 0;
    o.fonts = commandOutput("pdffonts '" + pdf + "' 2>&1");
    o.text = commandOutput("pdftotext -enc UTF-8 '" + pdf + "' - 2>&1");
    if (std::system(("pdftoppm -r 72 '" + pdf + "' '" + (dir / name).string() + "' 2>/dev/null").c_str()) == 0)
        o.image = readPpm(dir / (name + "-1.ppm"));
    if (!std::getenv("KESTRILO_KEEP_PDF")) std::filesystem::remove_all(dir);
    return o;
}

}  // namespace kestrilo::testing
