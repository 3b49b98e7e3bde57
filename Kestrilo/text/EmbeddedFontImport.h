#pragma once
// Font programs found in imported PDF files, turned into whole font files the font service can load,
// each under the name "QV" + its content id: a hash of the embedded stream as the importer decoded it.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo::EmbeddedFontImport {

enum class SourceKind { fontFile2, openType, wrappedCFF };

struct Extracted {
    std::vector<uint8_t> data;  // a complete sfnt (TrueType or OpenType)
    SourceKind kind = SourceKind::fontFile2;
    int64_t numGlyphs = 0;      // from its "maxp"
    std::string contentId;      // 16 lower-case hexadecimal digits
    bool operator==(const Extracted&) const = default;
};

std::optional<Extracted> extract(const std::optional<std::vector<uint8_t>>& fontFile2,
                                 const std::optional<std::vector<uint8_t>>& fontFile3,
                                 const std::optional<std::string>& fontFile3Subtype);
// A Type 1 program (a PDF's FontFile) as its outlines in a wrapped CFF, its glyphs named as
// characters by `characterOf`.
std::optional<Extracted> extractType1(ByteView program,
                                      const std::function<std::optional<char32_t>(std::string_view)>& characterOf);
// A TrueType font as extract made it, drawing by one-byte codes through a symbol or Macintosh cmap
// (office programs' subsets), given a Unicode cmap: each code's character to the glyph the code
// draws. None when the font has a Unicode cmap already or no code maps.
std::optional<std::vector<uint8_t>> withCodeCharacters(ByteView sfnt, const std::map<int64_t, char32_t>& characters);
// Content id → font file, one entry per distinct id. Entries are walked in key order, so when two
// entries share an id the first key's bytes are the ones kept.
std::map<std::string, std::vector<uint8_t>> dedupByContentId(const std::map<std::string, Extracted>& fonts);
// FNV-1a, 64 bits.
std::string contentId(ByteView bytes);

bool isSfnt(ByteView data);
std::optional<ByteView> tableData(ByteView data, std::string_view tag);
std::optional<int64_t> glyphCount(ByteView data);
std::optional<std::vector<std::string>> tableTags(ByteView data);
std::optional<std::vector<uint8_t>> replacingNameTable(ByteView data, std::string_view name);
// Names every record `name` but the PostScript name, which is `postScriptName` where given.
std::vector<uint8_t> nameTable(std::string_view name, std::string_view postScriptName = {});

// What a PDF file says of one of its fonts beside the program: the name it gives it (without the
// subset tag) and its descriptor's ascent and descent, in thousandths of the em.
struct FileFontFacts {
    std::string postScriptName;
    std::optional<std::pair<double, double>> ascentDescent;
};
// The font under the file's PostScript name (its family stays "QV" + id), and a wrapped program
// (whose vertical metrics are made up) with the file's ascent and descent. None when the font's
// tables cannot be read again.
std::optional<Extracted> withFileFacts(const Extracted& font, const FileFontFacts& facts);
std::optional<std::vector<uint8_t>> assembleSfnt(ByteView version,
                                                 std::vector<std::pair<std::string, std::vector<uint8_t>>> tables);
// `advances` (design units, one a glyph) make the hmtx, else every glyph is 1000 wide;
// `characters` a Unicode cmap, else the cmap maps nothing.
std::optional<std::vector<uint8_t>> wrapCFF(ByteView cff, std::string_view name, const std::vector<double>& advances = {},
                                            const std::map<char32_t, uint16_t>& characters = {});
std::optional<int64_t> cffGlyphCount(ByteView cff);

}  // namespace kestrilo::EmbeddedFontImport
