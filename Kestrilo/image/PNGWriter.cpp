#include "image/PNGWriter.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace kestrilo::PNGWriter {
namespace {

constexpr int64_t kMaxSide = 0x7FFFFFFF;

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

// libpng reports through longjmp; nothing of ours with a destructor lives between setjmp and a failure.
void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warned(png_structp, png_const_charp) {}

}  // namespace

std::optional<uint32_t> pixelsPerMetre(double dpi) {
    if (!std::isfinite(dpi) || !(dpi > 0)) return std::nullopt;
    const double ppm = std::round(dpi / 0.0254);
    if (!(ppm >= 1) || ppm > double(UINT32_MAX)) return std::nullopt;
    return uint32_t(ppm);
}

std::optional<std::vector<uint8_t>> encodePNG(std::span<const uint8_t> pixels, int64_t width, int64_t height,
                                              Channels channels, std::optional<double> dpi, int64_t rowBytes,
                                              int compressionLevel) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    const uint64_t bytesPerPixel = channels == Channels::rgba ? 4 : 3;
    const uint64_t packed = uint64_t(width) * bytesPerPixel;
    const uint64_t stride = rowBytes > 0 ? uint64_t(rowBytes) : packed;
    if (stride < packed) return std::nullopt;
    // The last row needs only its own pixels, not a whole stride.
    if (uint64_t(height - 1) > (UINT64_MAX - packed) / stride) return std::nullopt;
    if (pixels.size() < uint64_t(height - 1) * stride + packed) return std::nullopt;
    std::optional<uint32_t> ppm;
    if (dpi && *dpi > 0) {
        ppm = pixelsPerMetre(*dpi);
        if (!ppm) return std::nullopt;
    }

    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, warned);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    std::vector<png_const_bytep> rows(static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y) rows[size_t(y)] = pixels.data() + uint64_t(y) * stride;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_compression_level(png, std::clamp(compressionLevel, 0, 9));
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == Channels::rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (ppm) png_set_pHYs(png, info, *ppm, *ppm, PNG_RESOLUTION_METER);
    png_set_rows(png, info, const_cast<png_bytepp>(rows.data()));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace kestrilo::PNGWriter
