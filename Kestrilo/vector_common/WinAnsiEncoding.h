#pragma once
// Unicode text to the WinAnsi bytes of the standard PDF fonts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo::WinAnsiEncoding {

// The byte of one scalar: 0x20-0x7E and 0xA0-0xFF as themselves, the 27 characters Windows code page
// 1252 places in 0x80-0x9F at their bytes, nothing for everything else (controls included).
std::optional<uint8_t> byteFor(char32_t scalar);
// True when every scalar of the UTF-8 text has a byte (the empty text included).
bool canEncode(std::string_view utf8);
// The text with every scalar replaced by the scalar of its byte, as UTF-8, so its Latin-1 form is the
// WinAnsi bytes; nothing when any scalar has no byte or the text is not UTF-8.
std::optional<std::string> remap(std::string_view utf8);
// The WinAnsi bytes themselves; nothing as for remap.
std::optional<std::string> bytes(std::string_view utf8);

}  // namespace kestrilo::WinAnsiEncoding
