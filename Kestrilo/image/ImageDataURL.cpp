/*
 * Converts image data URLs to RGBA pixels and pixels to PNG data URLs. decodeImageDataURL sends
 * the raw form straight to its own reader; for the rest it decodes the Base64 and picks the PNG,
 * JPEG or GIF path by the leading bytes. Each path returns an empty optional on failure, and the
 * PNG and JPEG paths check the pixel limit before allocating their output.
 */
#include "image/ImageDataURL.h"

#include "foundation/Base64.h"
#include "foundation/ByteReader.h"
#include "image/GIFDecoder.h"
#include "image/JPEGDecoder.h"
#include "image/PNGWriter.h"

#include <png.h>

#include <cstring>

namespace kestrilo {

namespace {

constexpr std::string_view kRawPrefix = "data:image/x-qv-rgba;";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";

bool isPNG(std::span<const uint8_t> b) {
    static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}
bool isJPEG(std::span<const uint8_t> b) { return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }

// Colour under alpha 0 can be anything in a file; zeroing it makes invisible pixels compare equal.
void clearInvisible(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i + 3] == 0) std::memset(&rgba[i], 0, 4);
}

std::optional<RGBAPixels> fromJPEG(std::span<const uint8_t> bytes) {
    std::optional<JPEGDecoder::Image> image = JPEGDecoder::decode(ByteView{bytes});
    if (!image || image->width < 1 || image->height < 1) return std::nullopt;
    const uint64_t n = uint64_t(image->width) * uint64_t(image->height);
    if (n > kMaxDataURLPixels || image->pixels.size() < n * uint64_t(image->channels)) return std::nullopt;
    RGBAPixels out;
    out.width = image->width;
    out.height = image->height;
    out.bytes.resize(n * 4);
    const uint8_t* p = image->pixels.data();
    uint8_t* q = out.bytes.data();
    for (uint64_t i = 0; i < n; ++i, q += 4) {
        switch (image->channels) {
        case 1: q[0] = q[1] = q[2] = p[i]; break;
        case 3: std::memcpy(q, p + i * 3, 3); break;
        case 4: {  // ink: 255 is full
            const uint8_t* c = p + i * 4;
            const int k = 255 - c[3];
            // Each ink is inverted and darkened by the black ink, without a colour profile: ink 55
            // with black 127 gives 200 * 128 / 255 = 100.
            for (int j = 0; j < 3; ++j) q[j] = uint8_t((255 - c[j]) * k / 255);
            break;
        }
        default: return std::nullopt;
        }
        q[3] = 255;
    }
    return out;
}

}  // namespace

std::optional<RGBAPixels> decodePNGFile(std::span<const uint8_t> bytes) {
    png_image image;
    // libpng expects a zeroed structure with its version set before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    const uint64_t n = uint64_t(image.width) * uint64_t(image.height);
    // The size is known from the header at this point, so an oversized image is refused before its
    // pixels are allocated. Leaving early must release what libpng allocated when reading began.
    if (image.width < 1 || image.height < 1 || n > kMaxDataURLPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;  // 8-bit sRGB, straight alpha
    RGBAPixels out;
    out.width = image.width;
    out.height = image.height;
    out.bytes.resize(n * 4);
    // A row stride of 0 means tightly packed rows, matching the n * 4 bytes allocated.
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    clearInvisible(out.bytes);
    return out;
}

std::optional<RGBAPixels> decodeImageDataURL(std::string_view url) {
    if (url.starts_with(kRawPrefix)) return SorPDFImport::decodeRGBADataURL(url);
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = Base64::decodeIgnoringUnknown(url.substr(comma + 1));
    if (!bytes) return std::nullopt;
    // The media type in the URL is not consulted, so JPEG bytes labelled as PNG still decode as
    // JPEG.
    if (isPNG(*bytes)) return decodePNGFile(*bytes);
    if (isJPEG(*bytes)) return fromJPEG(*bytes);
    if (bytes->size() >= 3 && std::memcmp(bytes->data(), "GIF", 3) == 0) return GIFDecoder::decode(*bytes, kMaxDataURLPixels);
    return std::nullopt;
}

// The result reads back through decodeImageDataURL's PNG path, where pixels of alpha 0 lose their
// colour.
std::optional<std::string> pngDataURL(std::span<const uint8_t> rgba, int64_t width, int64_t height) {
    if (width < 1 || height < 1) return std::nullopt;
    const uint64_t n = uint64_t(width) * uint64_t(height);
    if (n > kMaxDataURLPixels || rgba.size() < n * 4) return std::nullopt;
    std::optional<std::vector<uint8_t>> png = encodePNG(rgba, width, height);
    if (!png) return std::nullopt;
    std::string out(kPngPrefix);
    out += Base64::encode(std::span<const uint8_t>(*png));
    return out;
}

}  // namespace kestrilo
