#pragma once
// PNG files for exports, selection pictures and data URLs: libpng at zlib level 6 with its default
// row filters. The system's own stored-deflate encoder (vector_common/PNGEncoder) stays where it is named.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrilo {

// `rgba`: width x height pixels of red, green, blue, straight alpha, rows from the top, no padding.
// A resolution above 0 writes exactly one pHYs chunk of round(dpi / 0.0254) pixels per metre; none
// otherwise. Nothing when a side is below 1 or above the format's 2^31 - 1, the bytes are too few,
// the resolution does not fit its field, or libpng fails.
std::optional<std::vector<uint8_t>> encodePNG(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                              std::optional<double> dpi = std::nullopt);

}  // namespace kestrilo
