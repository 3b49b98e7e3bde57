/*
 * Encodes generated RGBA pictures and examines the PNG from outside: by decoding it back to
 * identical pixels, by walking its chunks, by its size and, where installed, with pngcheck. Input
 * the format cannot express must yield no file at all. The pictures come from a fixed seed, so a
 * failure can be repeated.
 */
#include "image/PNGWriter.h"

#include "support/PngPixels.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace kestrilo {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& b, size_t at) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit after a shift by 24.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The chunk types in file order, with the data of each pHYs.
std::vector<std::string> chunkTypes(const Bytes& png, std::vector<Bytes>* phys = nullptr) {
    std::vector<std::string> types;
    size_t at = 8;
    // A chunk is 12 bytes besides its data: length, type and CRC, four each. The length counts the
    // data alone, so the 13-byte IHDR at 8 is followed by a chunk at 33.
    while (at + 12 <= png.size()) {
        const uint32_t length = be32(png, at);
        types.emplace_back(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8));
        if (phys && types.back() == "pHYs")
            phys->emplace_back(png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + length));
        at += 12 + length;
    }
    // Holds only if the last chunk ends exactly at the end of the file, with no stray bytes and no
    // length running past it. The CRCs are not checked here.
    EXPECT_EQ(at, png.size());
    return types;
}

std::optional<Bytes> decode(const Bytes& png, uint32_t& width, uint32_t& height) {
    return testing::decodePngRGBA(png, width, height);
}

// A page-like picture: flat paper, a few bands of colour and scattered translucent dots.
Bytes figurePixels(int64_t width, int64_t height) {
    Bytes rgba(size_t(width * height * 4), 255);
    std::mt19937 random(7);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[size_t((y * width + x) * 4)];
            // Six rows in every 40 form a band; the red and green values wrap at 256.
            if (y % 40 < 6) p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 40;
            // About one pixel in 50 becomes a dot, drawn after the band so that it shows there
            // too. Its alpha may be anything, 0 included, while the colour stays 200, 10, 10, so
            // an encoder that premultiplied or cleared transparent pixels would fail the exact
            // comparison.
            if (random() % 50 == 0) p[0] = 200, p[1] = 10, p[2] = 10, p[3] = uint8_t(random());
        }
    return rgba;
}

TEST(PNGWriter, DecodesToTheSamePixelsAtEverySize) {
    // From a single pixel, through a width just past 256, to 640 × 480 with over a megabyte of raw
    // data.
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {3, 2}, {257, 5}, {640, 480}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes rgba = figurePixels(w, h);
        const auto png = encodePNG(rgba, w, h);
        ASSERT_TRUE(png.has_value());
        uint32_t width = 0, height = 0;
        const auto back = decode(*png, width, height);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(int64_t(width), w);
        EXPECT_EQ(int64_t(height), h);
        EXPECT_EQ(*back, rgba);
    }
}

TEST(PNGWriter, ExactlyOneResolutionChunkWhenAResolutionIsGiven) {
    const Bytes pixel(4, 128);
    // The chunk stores whole pixels per metre, dpi / 0.0254 rounded: 72 gives 2834.6, so 2835, and
    // 300 gives 11811. A dpi of zero, below zero or NaN still yields a PNG, just without the
    // chunk.
    const struct {
        std::optional<double> dpi;
        std::optional<uint32_t> perMetre;
    } cases[] = {{std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-72.0, std::nullopt}, {std::nan(""), std::nullopt}, {72.0, 2835}, {300.0, 11811}};
    for (const auto& c : cases) {
        std::vector<Bytes> phys;
        const std::vector<std::string> types = chunkTypes(*encodePNG(pixel, 1, 1, c.dpi), &phys);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        ASSERT_EQ(phys.size(), c.perMetre ? 1u : 0u);
        if (c.perMetre) {
            const uint32_t ppm = *c.perMetre;
            // pHYs holds its numbers with the high byte first, so 2835 is 00 00 0B 13; the value
            // appears twice, for x and for y.
            const Bytes be{uint8_t(ppm >> 24), uint8_t(ppm >> 16), uint8_t(ppm >> 8), uint8_t(ppm)};
            Bytes expected = be;
            expected.insert(expected.end(), be.begin(), be.end());
            expected.push_back(1);  // metres
            EXPECT_EQ(phys[0], expected);
        }
    }
}

TEST(PNGWriter, RefusesWhatTheFormatCannotHold) {
    const Bytes four(4, 0);
    EXPECT_FALSE(encodePNG(four, 0, 1));
    EXPECT_FALSE(encodePNG(four, 1, -1));
    EXPECT_FALSE(encodePNG(four, 2, 1));  // too few bytes
    // One more than the largest side PNG allows, 2^31 − 1.
    EXPECT_FALSE(encodePNG(four, int64_t(1) << 31, 1));
    // A positive dpi too large for the 32-bit field is refused, unlike the unusable values above
    // that merely drop the chunk.
    EXPECT_FALSE(encodePNG(four, 1, 1, 1e300));
}

TEST(PNGWriter, CompressesLikeZlibAndPassesPngcheck) {
    const int64_t w = 1240, h = 1754;  // A4 at 150 dpi
    const Bytes rgba = figurePixels(w, h);
    const auto png = encodePNG(rgba, w, h, 150.0);
    ASSERT_TRUE(png.has_value());
    // The raw picture is 1240 × 1754 × 4 = 8,699,840 bytes, so the file must stay below 869,984.
    EXPECT_LT(png->size(), rgba.size() / 10);
    // The skip leaves the test at this point, after the size has been checked, so that check does
    // not depend on the tool.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
    testing::TempDir dir;
    testing::writeFileBytes(dir / "page.png", *png);
    EXPECT_EQ(std::system(("pngcheck -q '" + (dir / "page.png").string() + "' >/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace kestrilo
