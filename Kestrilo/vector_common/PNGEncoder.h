#pragma once
// 8-bit RGBA pixels as a PNG file of stored (uncompressed) deflate blocks: valid PNG with no
// compression library, for the places that name it. Exports and data URLs use libpng instead.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrilo::PNGEncoder {

// `rgba`: width x height pixels of red, green, blue, alpha, rows from the top, no padding; bytes past
// the last pixel are ignored. A resolution above 0 writes a pHYs chunk of round(dpi / 0.0254) pixels
// per metre. Nothing when a side is below 1, the bytes are too few, or a size or the resolution does
// not fit the format's 32-bit fields.
std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                           std::optional<double> dpi = std::nullopt);

// Appends a 32-bit value big-endian.
void writeBE32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace kestrilo::PNGEncoder
