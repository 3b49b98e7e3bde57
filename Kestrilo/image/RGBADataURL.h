#pragma once
// The system's own raw-RGBA data URL: "data:image/x-qv-rgba;w=<w>;h=<h>;base64,<RGBA>", uncompressed
// 8-bit RGBA pixels (rows from the top, straight alpha) that every consumer reads without a codec.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::SorPDFImport {

struct RGBAImage {
    std::vector<uint8_t> bytes;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const RGBAImage&) const = default;
};

// Pixels beyond this are refused by the reader (64 million, the decoders' limit).
inline constexpr uint64_t kMaxRGBAPixels = 64'000'000;

std::string imageDataURL(std::span<const uint8_t> rgba, int64_t width, int64_t height);
// The bytes, width and height, or none for another prefix, a missing or malformed field, a payload
// that is not strict Base64, a size that is not positive or above the pixel limit, or a byte count
// other than width x height x 4.
std::optional<RGBAImage> decodeRGBADataURL(std::string_view url);

}  // namespace kestrilo::SorPDFImport
