#pragma once
// Embedded CFF and Type 1 programs made to draw each shown code's own glyph, found by the text the
// code stands for: a maths font draws one character in several glyphs (a script-size letter, a
// display-size sum, parentheses at five sizes), and some glyphs stand for no text at all (the
// pieces of a large delimiter). The first glyph of a character is found in the font by it; a
// further glyph of the same character goes into a variant of the font (the same program under a
// map of its own), and a glyph without text is found by a private-use character.
#include "pdf_import/PDFDocument2.h"
#include "text/EmbeddedFontImport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct CodeGlyphFonts {
    EmbeddedFontImport::Extracted font;                    // draws every code not in variantOfCode
    std::vector<EmbeddedFontImport::Extracted> variants;   // variant k + 1
    std::map<int64_t, int> variantOfCode;                  // code → k + 1
    std::map<int64_t, std::string> addedText;              // codes without text: what they are found by
};

// A font has at most this many variants; a character drawn in still more glyphs gets private ones.
inline constexpr int kMaxGlyphVariants = 8;
// The private characters given to glyphs without text, from U+E000.
inline constexpr char32_t kFirstPrivateGlyph = 0xE000;
inline constexpr char32_t kLastPrivateGlyph = 0xF8FF;

// None when the font is not one this maps (a TrueType, Type 3 or non-Identity CID font, or a
// program it cannot read): the caller keeps the font as extracted.
std::optional<CodeGlyphFonts> codeGlyphFonts(const PDFDocument2& doc, const PDFObj& font,
                                             const std::map<int64_t, std::string>* codeText);

// Which font of a resource draws a code: "" for the font itself, else the key of its variant.
std::string variantKey(const std::string& resource, int variant);

}  // namespace kestrilo
