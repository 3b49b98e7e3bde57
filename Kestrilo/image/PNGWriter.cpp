/*
 * Checks size and resolution, then lets libpng write an 8-bit RGBA file straight into a growing
 * byte vector. encodePNG does the C++ work and refuses bad input before libpng is reached;
 * writeInto holds the libpng calls, and appendBytes receives the output piece by piece through the
 * io pointer.
 */
#include "image/PNGWriter.h"

#include <png.h>

#include <cmath>
#include <csetjmp>

namespace kestrilo {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

// libpng's failures come back through longjmp to the one setjmp below, which owns no C++ objects.
bool writeInto(std::vector<uint8_t>& out, const uint8_t* rgba, uint32_t width, uint32_t height, size_t rowBytes,
               std::optional<uint32_t> perMetre) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng failure after this line resumes here with a non-zero value, so both structs have to
    // exist before it and are destroyed on this path as well.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (perMetre) png_set_pHYs(png, info, *perMetre, *perMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + size_t(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodePNG(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                              std::optional<double> dpi) {
    constexpr int64_t kField = 0x7FFFFFFF;
    if (width < 1 || height < 1 || width > kField || height > kField) return std::nullopt;
    const uint64_t rowBytes = uint64_t(width) * 4;
    // Dividing first shows that the product fits 64 bits before it is formed.
    if (uint64_t(height) > UINT64_MAX / rowBytes || rgba.size() < rowBytes * uint64_t(height)) return std::nullopt;
    std::optional<uint32_t> perMetre;
    // A NaN resolution fails this test and counts as none. For 300 dpi the field gets
    // round(11811.02) = 11811.
    if (dpi && *dpi > 0) {
        const double ppm = std::round(*dpi / 0.0254);
        if (!(ppm <= 4294967295.0)) return std::nullopt;  // NaN or too large for the field
        perMetre = uint32_t(ppm);
    }
    std::vector<uint8_t> out;
    // Only a first guess of a quarter of the raw size, at most 64 MiB; the vector grows past it
    // when needed.
    out.reserve(size_t(std::min<uint64_t>(rowBytes * uint64_t(height) / 4 + 1024, uint64_t(1) << 26)));
    if (!writeInto(out, rgba.data(), uint32_t(width), uint32_t(height), size_t(rowBytes), perMetre)) return std::nullopt;
    return out;
}

}  // namespace kestrilo
