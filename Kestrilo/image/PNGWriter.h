#pragma once
// PNG files through libpng (zlib level 6): the encoder of every exported or copied picture and of
// data URLs. The system's own stored-block encoder (vector_common/PNGEncoder) stays for the places
// that name it. Any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrilo::PNGWriter {

enum class Channels { rgba, rgb };

// `pixels`: width x height pixels of 8-bit red, green, blue (and alpha with Channels::rgba), rows
// from the top, `rowBytes` apart (0: packed). A resolution above 0 writes exactly one pHYs chunk of
// round(dpi / 0.0254) pixels per metre, right after IHDR. Nothing when a side is below 1 or beyond
// the format's 2^31 - 1, the bytes are too few, the resolution does not fit, or libpng fails.
std::optional<std::vector<uint8_t>> encodePNG(std::span<const uint8_t> pixels, int64_t width, int64_t height,
                                              Channels channels = Channels::rgba, std::optional<double> dpi = std::nullopt,
                                              int64_t rowBytes = 0, int compressionLevel = 6);

// Pixels per metre of a resolution: round(dpi / 0.0254), halves away from zero; none when it is not
// finite, not above 0 or does not fit 32 bits.
std::optional<uint32_t> pixelsPerMetre(double dpi);

}  // namespace kestrilo::PNGWriter
