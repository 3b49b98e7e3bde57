// Font streams of imported PDFs on any bytes: the first byte picks the stream (a Type 1 program
// too) and its subtype. A font that comes out is an sfnt whose glyph count and content id are the
// ones reported.
#include "FuzzCheck.h"
#include "text/EmbeddedFontImport.h"

#include <optional>
#include <string>
#include <vector>

using namespace kestrilo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    static const char* const kSubtypes[] = {"OpenType", "Type1C", "CIDFontType0C", "Type1"};
    const bool asFontFile2 = data[0] & 4;
    const std::optional<std::string> subtype = kSubtypes[data[0] & 3];
    const bool asType1 = data[0] & 8;
    const auto e = asType1       ? EmbeddedFontImport::extractType1(bytes, [](std::string_view glyph) -> std::optional<char32_t> {
                                       return glyph.size() == 1 ? std::optional<char32_t>(glyph[0]) : std::nullopt;
                                   })
                   : asFontFile2 ? EmbeddedFontImport::extract(bytes, std::nullopt, std::nullopt)
                                 : EmbeddedFontImport::extract(std::nullopt, bytes, subtype);
    if (!e) return 0;
    fuzz::require(EmbeddedFontImport::isSfnt(e->data), "the font file is an sfnt");
    // Each table of the stream once, plus a directory, padding, a name and the tables a bare CFF gets.
    // Type 1 outlines are rewritten (subroutines, flex and seac written out), within a bound.
    if (!asType1) fuzz::require(e->data.size() <= bytes.size() + 8192, "no table copied twice");
    fuzz::require(EmbeddedFontImport::glyphCount(e->data) == e->numGlyphs, "glyph count from its maxp");
    fuzz::require(e->contentId == EmbeddedFontImport::contentId(bytes), "id of the stream as handed over");
    fuzz::require(EmbeddedFontImport::tableData(e->data, "name").has_value(), "a naming table of its own");
    return 0;
}
