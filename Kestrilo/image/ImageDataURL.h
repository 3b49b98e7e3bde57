#pragma once
// Image annotations' pixels: a data URL to a straight-alpha RGBA8 buffer and back. The raw form
// ("data:image/x-qv-rgba;…") is read as it stands; any other form is Base64 of an image file after
// the first comma (PNG through libpng, converted to sRGB; JPEG and GIF through the system's own decoders).
// What this writes is always "data:image/png;base64,". Pure; safe from any thread.
#include "image/RGBADataURL.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

using RGBAPixels = SorPDFImport::RGBAImage;

// Images above this many pixels are refused before their pixels are allocated.
inline constexpr uint64_t kMaxDataURLPixels = 64'000'000;

// Nothing for a missing comma, Base64 that does not decode (characters outside the alphabet are
// skipped), a file that is not PNG, JPEG or GIF, a damaged file, or a size above the limit. Pixels
// of alpha 0 come back as 0, 0, 0, 0.
std::optional<RGBAPixels> decodeImageDataURL(std::string_view url);
std::optional<RGBAPixels> decodePNGFile(std::span<const uint8_t> bytes);

// Nothing when a side is below 1, the buffer holds fewer than width × height × 4 bytes, or the PNG
// cannot be written.
std::optional<std::string> pngDataURL(std::span<const uint8_t> rgba, int64_t width, int64_t height);

}  // namespace kestrilo
