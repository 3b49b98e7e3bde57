/*
 * Takes encoded PNG files apart and checks them at two levels. A small chunk walker verifies
 * signature, lengths and CRCs, so tests can compare the header, resolution and image data byte by
 * byte. A decoder then reads whole images back and must return the original RGBA pixels. The last
 * test covers sizes and buffers for which the encoder returns nothing.
 */
#include "vector_common/PNGEncoder.h"

#include "foundation/Checksums.h"
#include "support/PngPixels.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrilo {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& b, size_t at) {
    // Widening before the shift keeps a top byte of 128 or more out of a signed int's sign bit.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Chunk {
    std::string type;
    Bytes data;
};

// The chunks after the signature, each with its CRC checked.
std::vector<Chunk> chunks(const Bytes& png) {
    std::vector<Chunk> out;
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    size_t at = 8;
    // Length, type and CRC take 12 bytes even when a chunk has no data.
    while (at + 12 <= png.size()) {
        const uint32_t length = be32(png, at);
        Chunk c{std::string(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8)),
                Bytes(png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + length))};
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // from the type on.
        EXPECT_EQ(be32(png, at + 8 + length), Checksums::crc32(std::span<const uint8_t>(png).subspan(at + 4, 4 + length)));
        out.push_back(std::move(c));
        at += 12 + length;
    }
    // A cut-off chunk or bytes after the last one would leave the position short of the end.
    EXPECT_EQ(at, png.size());
    return out;
}

// libpng's reading of the file, as RGBA.
std::optional<Bytes> decode(const Bytes& png, uint32_t& width, uint32_t& height) {
    return testing::decodePngRGBA(png, width, height);
}

TEST(PNGEncoder, OnePixelIsSignatureHeaderStoredBlockAndEnd) {
    const auto png = PNGEncoder::encode(Bytes{10, 20, 30, 40}, 1, 1);
    ASSERT_TRUE(png.has_value());
    const auto parts = chunks(*png);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].type, "IHDR");
    // Width 1, height 1, 8 bits per sample, colour type 6 for RGBA, then default compression and
    // filter methods and no interlacing.
    EXPECT_EQ(parts[0].data, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(parts[1].type, "IDAT");
    const Bytes filtered{0, 10, 20, 30, 40};
    // After the two zlib header bytes, 1 marks a final stored block, 5 is its length in
    // little-endian order and FA FF is that length's complement. The row itself starts with filter
    // type 0, and the Adler-32 covers that byte too.
    Bytes expected{0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0, 10, 20, 30, 40};
    PNGEncoder::writeBE32(expected, Checksums::adler32(filtered));
    EXPECT_EQ(parts[1].data, expected);
    EXPECT_EQ(parts[2].type, "IEND");
    EXPECT_TRUE(parts[2].data.empty());
}

TEST(PNGEncoder, ResolutionChunkOnlyAboveZero) {
    const Bytes pixel(4, 255);
    // Dots per inch divided by 0.0254 and rounded: 72 gives 2834.6, so 2835, and 300 gives 11811.
    // Both axes carry the same value, and the closing 1 names the metre as unit.
    const struct {
        std::optional<double> dpi;
        std::optional<uint32_t> perMetre;
    } cases[] = {{std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-5.0, std::nullopt}, {72.0, 2835}, {300.0, 11811}};
    for (const auto& c : cases) {
        const auto parts = chunks(*PNGEncoder::encode(pixel, 1, 1, c.dpi));
        const bool has = parts.size() == 4 && parts[1].type == "pHYs";
        EXPECT_EQ(has, c.perMetre.has_value());
        if (has) EXPECT_EQ(parts[1].data, (Bytes{uint8_t(*c.perMetre >> 24), uint8_t(*c.perMetre >> 16), uint8_t(*c.perMetre >> 8),
                                                 uint8_t(*c.perMetre), uint8_t(*c.perMetre >> 24), uint8_t(*c.perMetre >> 16),
                                                 uint8_t(*c.perMetre >> 8), uint8_t(*c.perMetre), 1}));
    }
    EXPECT_FALSE(PNGEncoder::encode(pixel, 1, 1, 1e12).has_value());  // beyond the 32-bit field
    EXPECT_FALSE(PNGEncoder::encode(pixel, 1, 1, std::numeric_limits<double>::infinity()).has_value());
}

TEST(PNGEncoder, LargeImagesSplitIntoStoredBlocksAndDecode) {
    std::mt19937 random(2);
    Bytes pixels(128 * 128 * 4);
    for (auto& b : pixels) b = uint8_t(random());
    const auto png = PNGEncoder::encode(pixels, 128, 128);
    ASSERT_TRUE(png.has_value());
    const auto parts = chunks(*png);
    ASSERT_GE(parts.size(), 3u);
    // Each of the 128 rows has one filter byte and 512 pixel bytes. A stored block's length field
    // has 16 bits, so 65,535 is its limit and a second block is needed.
    const Bytes& z = parts[1].data;  // 65,664 filtered bytes: blocks of 65,535 and 129
    EXPECT_EQ(z[2], 0);
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    // Past the zlib header, the first block's five header bytes and its data.
    const size_t second = 2 + 5 + 65535;
    EXPECT_EQ(z[second], 1);
    EXPECT_EQ(z[second + 1] | z[second + 2] << 8, 129);
    EXPECT_EQ(z.size(), second + 5 + 129 + 4);

    // Besides the square, many short rows and a single row.
    for (const auto& [w, h] : {std::pair{128, 128}, std::pair{3, 700}, std::pair{300, 1}}) {
        Bytes image(size_t(w) * h * 4 + 7);  // extra bytes past the last pixel are ignored
        for (auto& b : image) b = uint8_t(random());
        uint32_t dw = 0, dh = 0;
        const auto decoded = decode(*PNGEncoder::encode(image, w, h), dw, dh);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(dw, uint32_t(w));
        EXPECT_EQ(dh, uint32_t(h));
        EXPECT_EQ(*decoded, Bytes(image.begin(), image.end() - 7));
    }
}

TEST(PNGEncoder, RefusesWhatItCannotWrite) {
    const Bytes pixels(16, 1);
    EXPECT_FALSE(PNGEncoder::encode(pixels, 0, 1).has_value());
    EXPECT_FALSE(PNGEncoder::encode(pixels, 1, -1).has_value());
    EXPECT_FALSE(PNGEncoder::encode(pixels, 3, 2).has_value());  // 24 bytes wanted, 16 given
    EXPECT_FALSE(PNGEncoder::encode(pixels, int64_t(1) << 31, 1).has_value());
    // The byte count would be 2 to the power of 82, which wraps to 0 in 64 bits and would then
    // seem to fit the 16 bytes given.
    EXPECT_FALSE(PNGEncoder::encode(pixels, int64_t(1) << 40, int64_t(1) << 40).has_value());  // no product wraps
    EXPECT_TRUE(PNGEncoder::encode(pixels, 2, 2).has_value());
}

}  // namespace
}  // namespace kestrilo
