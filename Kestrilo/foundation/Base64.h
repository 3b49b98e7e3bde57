#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::Base64 {

// Standard alphabet, padded to a multiple of four characters, no line breaks.
std::string encode(std::span<const uint8_t> bytes);
std::string encode(std::string_view bytes);

// Strict: every character must be of the alphabet or trailing padding, and the length a multiple of
// four with correct padding; otherwise nullopt. The empty text gives no bytes.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

// Lenient: characters outside the alphabet (line breaks, spaces, anything else) are skipped; what
// remains must still be correctly padded.
std::optional<std::vector<uint8_t>> decodeIgnoringUnknown(std::string_view text);

}  // namespace kestrilo::Base64
