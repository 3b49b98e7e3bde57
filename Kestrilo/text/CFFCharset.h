#pragma once
// What a CFF font program says about its glyphs beyond the outlines: the CID or glyph name of each
// glyph id (its charset) and, for a name-keyed font, the codes of its own encoding.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::CFFCharset {

struct Glyphs {
    bool cidKeyed = false;
    std::vector<uint32_t> cids;            // CID-keyed: by glyph id
    std::vector<std::string> names;        // name-keyed: by glyph id, empty where the name is not known
    std::map<int64_t, uint16_t> encoding;  // name-keyed: code → glyph id of the font's own encoding
};

// None when the bytes are not a CFF with a charset and charstrings this can read.
std::optional<Glyphs> read(ByteView cff);

// The standard string of a SID below 391; empty for the expert set's strings and beyond.
std::string_view standardString(int64_t sid);

}  // namespace kestrilo::CFFCharset
