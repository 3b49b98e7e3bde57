#pragma once
// Unicode text services for UTF-8 strings, the text behaviour the system relies on: case mapping,
// canonical equivalence, user-perceived characters, collation, legacy encodings, UTF-16 counting.
// Invalid UTF-8 in an argument reads as U+FFFD for each maximal ill-formed run.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::Unicode {

inline constexpr char32_t kReplacement = U'\uFFFD';

// --- UTF-8 -----------------------------------------------------------------------------------

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The scalar at `pos`, advancing `pos` past it; an ill-formed run gives U+FFFD and advances past
// its maximal subpart (at least one byte). `pos` must be below bytes.size().
char32_t nextScalar(std::string_view bytes, size_t& pos);

// Appends the UTF-8 form of a scalar; surrogates and values past U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t scalar);

// Bytes read as UTF-8 with every maximal ill-formed subpart replaced by U+FFFD (one each).
std::string decodeUtf8Lossy(std::string_view bytes);

// --- Legacy single-byte encodings (every byte maps, so these never fail) -----------------------

// ISO 8859-1: byte b becomes U+00bb.
std::string decodeLatin1(std::span<const uint8_t> bytes);
std::string decodeLatin1(std::string_view bytes);
// Mac OS Roman (0xDB is the euro sign, 0xF0 the private-use U+F8FF).
std::string decodeMacRoman(std::span<const uint8_t> bytes);
std::string decodeMacRoman(std::string_view bytes);

// --- UTF-16 ------------------------------------------------------------------------------------

std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view utf16);

// Number of UTF-16 code units of the text.
int64_t utf16Length(std::string_view utf8);
// The byte offset of a UTF-16 offset: clamped to [0, size], and an offset inside a surrogate pair
// goes back to the start of its scalar.
size_t utf8OffsetForUtf16(std::string_view utf8, int64_t utf16Offset);
// The UTF-16 offset of a byte offset: clamped to the text, and an offset inside a multi-byte
// scalar goes back to the start of that scalar.
int64_t utf16OffsetForUtf8(std::string_view utf8, size_t byteOffset);

// --- Characters and comparison -----------------------------------------------------------------

// Full, locale-independent case mapping of each scalar ("ß" upper-cases to "SS").
std::string uppercased(std::string_view utf8);
std::string lowercased(std::string_view utf8);

// Canonical equivalence: "é" precomposed equals "e" followed by U+0301.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Normal forms: canonically equal texts have byte-equal forms (for use as map keys).
std::string toNFC(std::string_view utf8);
std::string toNFD(std::string_view utf8);

// User-perceived characters (extended grapheme clusters).
int64_t characterCount(std::string_view utf8);
// Scalars of grapheme break class Other, Control or LF in the blocks labels are mostly written in
// (Latin, CJK punctuation, kana, ideographs, full-width forms): a well-formed text of only these
// has one character per scalar. CR (which joins LF), combining marks, the kana voicing marks
// U+3099, U+309A, U+FF9E and U+FF9F, and everything else may join their neighbours.
inline bool standsAlone(char32_t c) {
    if (c < 0x300) return c != '\r';
    if (c >= 0x3000 && c <= 0x30FF) return !(c >= 0x302A && c <= 0x302F) && c != 0x3099 && c != 0x309A;
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    return c >= 0xFF01 && c <= 0xFF9D;
}
// The text cut into its user-perceived characters, in order (ill-formed bytes read as U+FFFD).
std::vector<std::string> characters(std::string_view utf8);

// Scalars with a Unicode numeric type (digits, fractions, numerals of every script).
bool isNumeric(char32_t scalar);
// Letters (general category L) or numeric scalars.
bool isLetterOrNumber(char32_t scalar);
// Marks (general category M: non-spacing, spacing combining, enclosing).
bool isMark(char32_t scalar);
// Control characters (general category Cc: U+0000 to U+001F and U+007F to U+009F). Text never
// draws them: they have no glyph, whatever an installed font maps them to.
constexpr bool isControl(char32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F); }

// Locale-aware comparison of the user's locale (the root collation when the locale is C/POSIX):
// -1, 0 or 1. Digits compare as characters, not as numbers.
int localizedCompare(std::string_view a, std::string_view b);
// The same under a fixed locale ("ja_JP"), whatever the user's: for lists whose order the system fixes.
int localizedCompare(std::string_view a, std::string_view b, const std::string& localeName);

// --- White space -------------------------------------------------------------------------------

// Space separators (general category Zs) and the tab; line breaks are not included.
bool isWhitespace(char32_t scalar);
// The White_Space property: the above, line and paragraph separators, U+000A to U+000D, U+0085.
bool isWhitespaceOrNewline(char32_t scalar);

std::string_view trimWhitespaces(std::string_view utf8);
std::string_view trimWhitespacesAndNewlines(std::string_view utf8);

}  // namespace kestrilo::Unicode
