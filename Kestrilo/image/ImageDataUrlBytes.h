#pragma once
// The file inside a standard Base64 data URL, with its kind found from the file's own signature.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::ImageDataUrlBytes {

struct Decoded {
    std::vector<uint8_t> bytes;
    std::string ext;  // "png", "jpeg" or "gif"
    bool operator==(const Decoded&) const = default;
};

// "data:", a header holding ";base64", a comma, then strict Base64 of a PNG, JPEG or GIF file. The media
// type written in the header is not consulted.
std::optional<Decoded> decode(std::string_view url);

}  // namespace kestrilo::ImageDataUrlBytes
