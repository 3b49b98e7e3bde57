// Type 3 glyph procedures on any bytes, as a font of four glyphs: the procedure itself, the procedure
// drawing a form that holds itself and an image mask of the bytes' own dimensions, a procedure that
// shows its own font. The first bytes pick the font matrix and the mask's size. A font that comes out
// is an sfnt whose glyph count is its maxp's; every traced mask is within its budget of points.
#include "FuzzCheck.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFType3Font.h"

#include <string>
#include <vector>

using namespace kestrilo;

namespace {

std::string stream(int number, const std::string& dict, const std::string& data) {
    return std::to_string(number) + " 0 obj << " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data +
           "\nendstream endobj\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int width = 1 + data[1] % 64, height = 1 + data[2] % 64;
    const std::vector<uint8_t> rows(data + 3, data + size);
    if (const auto traced = traceImageMask(rows, width, height, data[0] & 1)) {
        size_t points = 0;
        for (const auto& contour : *traced) points += contour.size();
        // Each painted pixel adds at most four corners.
        fuzz::require(points <= size_t(4 * width * height), "corners within the pixels' bound");
    }
    static const char* const kMatrices[] = {"[0.001 0 0 0.001 0 0]", "[0.1 0 0 -0.1 0 0]", "[1e30 0 0 1e30 0 0]", "[0 0 0 0 0 0]"};
    const std::string body(reinterpret_cast<const char*>(data + 3), size - 3);
    std::string pdf = "%PDF-1.4\n";
    pdf += stream(1, "", body);
    pdf += stream(2, "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm 2 0 R >> >>", "/Fm Do " + body);
    pdf += stream(3, "/Subtype /Image /ImageMask true /Width " + std::to_string(width) + " /Height " + std::to_string(height), body);
    pdf += stream(4, "", "1 0 0 0 1 1 d1 /Fm Do /Im Do " + body);
    pdf += stream(5, "", "1 0 0 0 1 1 d1 BT /T 1 Tf (ABCD) Tj ET " + body);
    pdf += "6 0 obj << /Type /Font /Subtype /Type3 /FontMatrix " + std::string(kMatrices[(data[0] >> 1) & 3]) +
           " /CharProcs << /a 1 0 R /b 4 0 R /c 5 0 R /d 1 0 R >> /Encoding << /Differences [65 /a /b /c /d] >> "
           "/FirstChar 65 /LastChar 68 /Widths [1 2 3 4] /Resources << /XObject << /Fm 2 0 R /Im 3 0 R >> >> >> endobj\n";
    pdf += "trailer << /Root 6 0 R >>\n";
    const std::shared_ptr<PDFDocument2> doc = PDFDocument2::open(ByteView::of(pdf));
    if (!doc) return 0;
    const std::map<int64_t, std::string> text{{65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}};
    const std::optional<EmbeddedFontImport::Extracted> font = type3FontProgram(*doc, doc->resolveObject(6), &text);
    if (!font) return 0;
    fuzz::require(EmbeddedFontImport::isSfnt(font->data), "the font file is an sfnt");
    fuzz::require(EmbeddedFontImport::glyphCount(font->data) == font->numGlyphs, "glyph count from its maxp");
    fuzz::require(font->numGlyphs >= 2 && font->numGlyphs <= 5, ".notdef and at most one glyph a name");
    return 0;
}
