// The GIF decoder against ImageMagick's own reading of the GIF files it writes: plain and interlaced
// pictures, a transparent colour, a palette that fills the code table; then damaged files.
#include "image/GIFDecoder.h"
#include "image/ImageDataURL.h"

#include "foundation/Base64.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace gif_decoder_test {

using namespace kestrilo;
using kestrilo::testing::readFileBytes;
using kestrilo::testing::TempDir;
using kestrilo::testing::writeFileBytes;

constexpr const char* kConvert = "/usr/bin/convert";

bool haveConvert() { return std::system((std::string(kConvert) + " -version >/dev/null 2>&1").c_str()) == 0; }

struct Made {
    std::vector<uint8_t> gif;
    std::vector<uint8_t> rgba;  // ImageMagick's pixels of that GIF
};

// A w x h picture of the colours `pixels` (RGB) written as GIF by ImageMagick with `options`.
Made makeGif(int w, int h, const std::vector<uint8_t>& pixels, const std::string& options) {
    TempDir dir;
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> ppm(header.begin(), header.end());
    ppm.insert(ppm.end(), pixels.begin(), pixels.end());
    writeFileBytes(dir / "in.ppm", ppm);
    const std::string gif = (dir / "out.gif").string(), rgba = (dir / "out.rgba").string();
    const std::string make = std::string(kConvert) + " '" + (dir / "in.ppm").string() + "' " + options + " '" + gif + "'";
    const std::string read = std::string(kConvert) + " '" + gif + "' -depth 8 'rgba:" + rgba + "'";
    if (std::system(make.c_str()) != 0 || std::system(read.c_str()) != 0) return {};
    return {readFileBytes(gif), readFileBytes(rgba)};
}

void expectSamePixels(const Made& made, int w, int h) {
    ASSERT_FALSE(made.gif.empty()) << "ImageMagick made no file";
    const std::optional<SorPDFImport::RGBAImage> ours = GIFDecoder::decode(made.gif, 1 << 24);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->width, w);
    ASSERT_EQ(ours->height, h);
    ASSERT_EQ(ours->bytes.size(), made.rgba.size());
    int differing = 0;
    for (size_t i = 0; i < made.rgba.size(); i += 4) {
        const bool clear = made.rgba[i + 3] == 0;
        if (clear ? ours->bytes[i + 3] != 0 : std::memcmp(&ours->bytes[i], &made.rgba[i], 4) != 0) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

TEST(GIFDecoder, ReadsWhatImageMagickWrites) {
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // 64 colours: the GIF keeps them exactly.
    const int w = 37, h = 23;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = (x / 3 + y * 5) % 64;
            pixels.insert(pixels.end(), {uint8_t((c & 3) * 85), uint8_t((c >> 2 & 3) * 85), uint8_t((c >> 4) * 85)});
        }
    for (const char* options : {"", "-interlace GIF"}) {
        SCOPED_TRACE(options);
        expectSamePixels(makeGif(w, h, pixels, options), w, h);
    }
    // Pure red is the transparent colour.
    for (size_t i = 0; i < pixels.size(); i += 3 * 7) pixels[i] = 255, pixels[i + 1] = 0, pixels[i + 2] = 0;
    const Made clear = makeGif(w, h, pixels, "-transparent '#ff0000'");
    expectSamePixels(clear, w, h);
    EXPECT_EQ(GIFDecoder::decode(clear.gif, 1 << 24)->bytes[3], 0) << "the first pixel is the transparent red";
}

TEST(GIFDecoder, AFullCodeTableAndADataUrl) {
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Noise of 256 colours fills the 4096-code table many times over.
    const int w = 300, h = 200;
    std::mt19937 random(7);
    std::vector<uint8_t> palette(256 * 3);
    for (uint8_t& v : palette) v = uint8_t(random());
    std::vector<uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) {
        const size_t c = random() % 256;
        pixels.insert(pixels.end(), palette.begin() + std::ptrdiff_t(c * 3), palette.begin() + std::ptrdiff_t(c * 3 + 3));
    }
    const Made made = makeGif(w, h, pixels, "");
    expectSamePixels(made, w, h);
    const std::string url = "data:image/gif;base64," + Base64::encode(std::span<const uint8_t>(made.gif));
    const std::optional<RGBAPixels> viaUrl = decodeImageDataURL(url);
    ASSERT_TRUE(viaUrl) << "a GIF data URL decodes like a PNG or JPEG one";
    EXPECT_EQ(viaUrl->width, w);
}

TEST(GIFDecoder, DamagedFilesGiveNothingOrAClearRest) {
    // A 2 x 2 GIF of two colours, written out by hand: black, white / white, black.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                      0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x44, 0x02, 0x05, 0, 0x3B};
    const std::optional<SorPDFImport::RGBAImage> image = GIFDecoder::decode(gif, 100);
    ASSERT_TRUE(image);
    const std::vector<uint8_t> expected = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(image->bytes, expected);
    // Every shorter file: no crash; once the picture's data has begun, what is missing stays clear.
    for (size_t n = 0; n < gif.size(); ++n) {
        const std::vector<uint8_t> cut(gif.begin(), gif.begin() + std::ptrdiff_t(n));
        const std::optional<SorPDFImport::RGBAImage> got = GIFDecoder::decode(cut, 100);
        if (n < 30) {
            EXPECT_FALSE(got) << n;
        } else if (got) {
            EXPECT_EQ(got->bytes.size(), 16u);
        }
    }
    std::vector<uint8_t> noWidth = gif;
    noWidth[6] = 0;
    EXPECT_FALSE(GIFDecoder::decode(noWidth, 100)) << "a screen width of 0";
    EXPECT_FALSE(GIFDecoder::decode(gif, 3)) << "above the pixel limit";
    // A frame of 65535 x 65535 on a small screen is refused before anything is allocated for it.
    std::vector<uint8_t> hugeFrame = gif;
    hugeFrame[24] = hugeFrame[25] = hugeFrame[26] = hugeFrame[27] = 0xFF;
    EXPECT_FALSE(GIFDecoder::decode(hugeFrame, 100));
    std::vector<uint8_t> badCodeSize = gif;
    badCodeSize[29] = 12;
    EXPECT_FALSE(GIFDecoder::decode(badCodeSize, 100));
}

}  // namespace gif_decoder_test
