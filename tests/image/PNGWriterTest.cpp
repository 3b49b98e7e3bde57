// The libpng encoder: pixels read back by libpng's own reader, and the resolution chunk exactly once.
#include "image/PNGWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace png_writer_test {

using kestrilo::PNGWriter::Channels;

struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    int phys = 0;                    // pHYs chunks in the file
    uint32_t ppmX = 0, ppmY = 0;
    int unit = -1;
};

// Walks the chunks by hand (to count pHYs) and decodes the pixels with libpng as RGBA.
Decoded decode(const std::vector<uint8_t>& file) {
    Decoded out;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(file.data() + at + 4, "pHYs", 4) == 0) ++out.phys;
        at += 12 + length;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return out;
    out.width = image.width, out.height = image.height;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Source { const std::vector<uint8_t>* bytes; size_t at; } source{&file, 0};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->at + n > s->bytes->size()) png_error(p, "short");
        std::memcpy(data, s->bytes->data() + s->at, n);
        s->at += n;
    });
    if (!setjmp(png_jmpbuf(png))) {
        png_read_info(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        if (png_get_pHYs(png, info, &x, &y, &unit)) out.ppmX = x, out.ppmY = y, out.unit = unit;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

std::vector<uint8_t> gradient(int w, int h, int channels) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(channels));
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + i / 7);
    return px;
}

TEST(PNGWriter, PixelsReadBackByLibpng) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 5}, {257, 2}, {64, 64}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> rgba = gradient(w, h, 4);
        const std::optional<std::vector<uint8_t>> file = kestrilo::PNGWriter::encodePNG(rgba, w, h);
        ASSERT_TRUE(file);
        const Decoded back = decode(*file);
        EXPECT_EQ(back.width, uint32_t(w));
        EXPECT_EQ(back.height, uint32_t(h));
        EXPECT_EQ(back.rgba, rgba);
        EXPECT_EQ(back.phys, 0);  // none unless asked
    }
}

TEST(PNGWriter, RgbRowsWithPaddingAreOpaque) {
    const int w = 5, h = 3, stride = 20;  // 15 bytes of pixels, 5 of padding a row
    std::vector<uint8_t> rows(size_t(stride) * (h - 1) + size_t(w) * 3, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) rows[size_t(y * stride + x)] = uint8_t(y * 50 + x);
    const auto file = kestrilo::PNGWriter::encodePNG(rows, w, h, Channels::rgb, std::nullopt, stride);
    ASSERT_TRUE(file);
    const Decoded back = decode(*file);
    ASSERT_EQ(back.rgba.size(), size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = back.rgba.data() + (y * w + x) * 4;
            EXPECT_EQ(p[0], uint8_t(y * 50 + x * 3));
            EXPECT_EQ(p[2], uint8_t(y * 50 + x * 3 + 2));
            EXPECT_EQ(p[3], 255);
        }
}

TEST(PNGWriter, ResolutionIsOnePhysChunkRightAfterIhdr) {
    const std::vector<uint8_t> rgba = gradient(4, 4, 4);
    for (const auto& [dpi, ppm] : std::vector<std::pair<double, uint32_t>>{{300, 11811}, {72, 2835}, {144, 5669}, {96, 3780}}) {
        SCOPED_TRACE(dpi);
        const auto file = kestrilo::PNGWriter::encodePNG(rgba, 4, 4, Channels::rgba, dpi);
        ASSERT_TRUE(file);
        const Decoded back = decode(*file);
        EXPECT_EQ(back.phys, 1);
        EXPECT_EQ(back.ppmX, ppm);
        EXPECT_EQ(back.ppmY, ppm);
        EXPECT_EQ(back.unit, PNG_RESOLUTION_METER);
        ASSERT_GT(file->size(), 41u);
        EXPECT_EQ(std::string(file->begin() + 37, file->begin() + 41), "pHYs");
    }
}

TEST(PNGWriter, RefusesWhatDoesNotFit) {
    const std::vector<uint8_t> four(16, 0);
    EXPECT_FALSE(kestrilo::PNGWriter::encodePNG(four, 0, 1));
    EXPECT_FALSE(kestrilo::PNGWriter::encodePNG(four, 1, 0));
    EXPECT_FALSE(kestrilo::PNGWriter::encodePNG(four, 3, 2));          // 24 bytes needed, 16 given
    EXPECT_FALSE(kestrilo::PNGWriter::encodePNG(four, int64_t(1) << 31, 1));
    EXPECT_FALSE(kestrilo::PNGWriter::encodePNG(four, 2, 2, Channels::rgba, 1e12));  // ppm beyond 32 bits
    EXPECT_FALSE(kestrilo::PNGWriter::encodePNG(four, 2, 2, Channels::rgba, std::nullopt, 4));  // stride below a row
    EXPECT_TRUE(kestrilo::PNGWriter::encodePNG(four, 2, 2));
    EXPECT_FALSE(kestrilo::PNGWriter::pixelsPerMetre(std::nan("")));
    EXPECT_EQ(kestrilo::PNGWriter::pixelsPerMetre(300), 11811u);
}

}  // namespace png_writer_test
