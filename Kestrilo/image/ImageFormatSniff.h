#pragma once
// The kind of an image file from its first bytes.
#include "foundation/ByteReader.h"

#include <optional>
#include <string_view>

namespace kestrilo::ImageFormatSniff {

// "png", "jpeg" or "gif"; nothing for fewer than 4 bytes or another start.
inline std::optional<std::string_view> kind(ByteView bytes) {
    if (bytes.size() < 4) return std::nullopt;
    if (bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47) return "png";
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) return "jpeg";
    if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') return "gif";
    return std::nullopt;
}

}  // namespace kestrilo::ImageFormatSniff
