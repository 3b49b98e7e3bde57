#pragma once
// Cuts a TrueType font (glyf outlines) down to the glyphs an exported PDF draws. Glyph ids keep
// their numbers: the subset has every glyph slot of the source and the unused ones are empty, so a
// CID font with the identity map can use glyph ids as codes. Composite glyphs keep their components.
// Only the tables a PDF reader needs are written; the rest (cmap, name, post, OS/2, ...) is dropped.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo::TrueTypeSubsetter {

struct Result {
    std::vector<uint8_t> fontData;  // a complete sfnt file
    int64_t unitsPerEm = 0;         // head
    double ascentEm = 0;            // hhea ascender, design units
    double descentEm = 0;           // hhea descender, design units (normally negative)
    std::function<double(uint16_t)> advanceWidth;  // hmtx, design units
};

using Tables = std::map<std::string, std::vector<uint8_t>>;

// A whole font file (version 0x00010000 or "true"). None for anything else or a damaged directory.
std::optional<Result> subset(ByteView fontData, const std::set<uint16_t>& glyphIDs);
// Tables by tag; head, hhea, maxp, hmtx, loca and glyf are needed. sfntVersion is written as given.
std::optional<Result> subset(const Tables& tables, uint32_t sfntVersion, const std::set<uint16_t>& glyphIDs);

// The sfnt checksum: big-endian 32-bit words summed modulo 2^32, the last one padded with zeros.
uint32_t tableChecksum(ByteView data);

}  // namespace kestrilo::TrueTypeSubsetter
