/*
 * Forwards to the Unicode helpers to turn keyword bytes into UTF-8 text and to change case or trim
 * it.
 */
#include "sample_data/FCSParserDetail.h"

#include "foundation/Unicode.h"

namespace kestrilo::FCSParser::detail {

std::string upperCased(std::string_view text) { return Unicode::uppercased(text); }
std::string lowerCased(std::string_view text) { return Unicode::lowercased(text); }
std::string latin1Text(ByteView bytes) { return Unicode::decodeLatin1(bytes.bytes); }
std::string keywordText(ByteView bytes) {
    const std::string_view raw = bytes.asChars();
    // Tested first, because the fallback would split a multi-byte character into one character per
    // byte.
    if (Unicode::isValidUtf8(raw)) return std::string(raw);
    return latin1Text(bytes);
}
std::string trimHorizontalSpace(std::string_view text) { return std::string(Unicode::trimWhitespaces(text)); }

}  // namespace kestrilo::FCSParser::detail
