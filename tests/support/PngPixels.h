#pragma once
// libpng's reading of a PNG file as 8-bit RGBA, for the tests that check what our writers and outside
// renderers produce (the test program links libpng).
#include <png.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::testing {

inline std::optional<std::vector<uint8_t>> decodePngRGBA(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
    width = image.width, height = image.height;
    return pixels;
}

}  // namespace kestrilo::testing
