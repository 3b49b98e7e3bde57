#pragma once
// Font programs found in imported PDF files, turned into whole font files the font service can load,
// each under the name "QV" + its content id: a hash of the embedded stream as the importer decoded it.
#include "foundation/ByteReader.h"

#include <cstdint>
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
std::vector<uint8_t> nameTable(std::string_view name);
std::optional<std::vector<uint8_t>> assembleSfnt(ByteView version,
                                                 std::vector<std::pair<std::string, std::vector<uint8_t>>> tables);
std::optional<std::vector<uint8_t>> wrapCFF(ByteView cff, std::string_view name);
std::optional<int64_t> cffGlyphCount(ByteView cff);

}  // namespace kestrilo::EmbeddedFontImport
