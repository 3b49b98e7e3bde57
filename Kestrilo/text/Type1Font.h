#pragma once
// Type 1 font programs as PDF files embed them (FontFile: clear text, then the eexec-encrypted
// private part), read far enough to draw and name their glyphs: the built-in encoding, and the
// outlines rewritten as a bare name-keyed CFF that the font service loads as an OpenType font.
// Hints are dropped; flex, hint replacement and accented composites (seac) become plain outlines.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::Type1Font {

// Code → glyph name of the program's own /Encoding (StandardEncoding when it names that); none
// when the clear text has no encoding.
std::optional<std::map<int64_t, std::string>> builtInEncoding(ByteView program);

struct Converted {
    std::vector<uint8_t> cff;             // header, one font, a charset of the glyph names
    std::vector<std::string> glyphNames;  // by glyph id, .notdef first
    std::vector<double> advances;         // by glyph id, in thousandths of the em
};
// None when the program is not a readable Type 1 font or draws no glyph; a glyph that cannot be
// drawn is left out.
std::optional<Converted> toCFF(ByteView program);

// The glyph name of a StandardEncoding code, empty when it has none.
std::string_view standardEncodingName(int code);

// eexec decryption with the given key (55665 for the private part, 4330 for a charstring),
// dropping the first `skip` plain bytes.
std::vector<uint8_t> decrypt(ByteView cipher, uint16_t key, size_t skip);

}  // namespace kestrilo::Type1Font
