// Image annotations' pixels through their data URLs: PNG files written by libpng itself (grey with
// alpha, RGB) and JPEG by the system's decoder come back as straight RGBA; what we write decodes to
// the same opaque pixels; damaged, oversized and foreign input gives nothing.
#include "image/ImageDataURL.h"

#include "foundation/Base64.h"
#include "foundation/Checksums.h"
#include "image/JpegFixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace kestrilo {
namespace {

std::string urlOf(const std::vector<uint8_t>& file, std::string_view header = "data:image/png;base64,") {
    return std::string(header) + Base64::encode(std::span<const uint8_t>(file));
}

// libpng's own writer, as another program would make the file.
std::vector<uint8_t> libpngFile(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, uint32_t format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(ImagePixelsDataURL, PngOfOtherLayoutsArrivesAsStraightRGBA) {
    // Grey 200 with alpha 255, grey 10 with alpha 0, grey 90 with alpha 128.
    const std::vector<uint8_t> ga = {200, 255, 10, 0, 90, 128};
    std::optional<RGBAPixels> p = decodeImageDataURL(urlOf(libpngFile(ga, 3, 1, PNG_FORMAT_GA)));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->height, 1);
    const std::vector<uint8_t> expected = {200, 200, 200, 255, 0, 0, 0, 0, 90, 90, 90, 128};
    EXPECT_EQ(p->bytes, expected);
    const std::vector<uint8_t> rgb = {1, 2, 3, 250, 251, 252};
    p = decodeImageDataURL(urlOf(libpngFile(rgb, 1, 2, PNG_FORMAT_RGB)));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{1, 2, 3, 255, 250, 251, 252, 255}));
}

TEST(ImagePixelsDataURL, WrittenPngKeepsOpaquePixelsAndSize) {
    std::vector<uint8_t> rgba(5 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    const std::optional<std::string> url = pngDataURL(rgba, 5, 3);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("data:image/png;base64,"));
    const std::optional<RGBAPixels> back = decodeImageDataURL(*url);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->bytes, rgba);
    // libpng reads our file as the same pixels.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::vector<uint8_t> file = *Base64::decode(std::string_view(*url).substr(22));
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> oracle(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, oracle.data(), 0, nullptr));
    EXPECT_EQ(oracle, rgba);
}

TEST(ImagePixelsDataURL, RawFormAndJpegDecode) {
    const std::vector<uint8_t> raw = {9, 8, 7, 255, 1, 2, 3, 0};
    const std::optional<RGBAPixels> r = decodeImageDataURL(SorPDFImport::imageDataURL(raw, 2, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes, raw);  // the raw form is taken as it stands
    const testing::RawImage picture = testing::testPicture(16, 8, 3);
    const std::vector<uint8_t> jpeg = testing::cjpeg(picture, {"-quality", "95"});
    if (jpeg.empty()) GTEST_SKIP() << "cjpeg, the JPEG producer of these tests, is not available";
    const std::optional<RGBAPixels> j = decodeImageDataURL(urlOf(jpeg, "data:image/jpeg;base64,"));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->width, 16);
    EXPECT_EQ(j->height, 8);
    const std::optional<testing::RawImage> oracle = testing::libjpegDecode(jpeg);
    ASSERT_TRUE(oracle);
    for (size_t i = 0; i < 16 * 8; ++i) {
        EXPECT_EQ(j->bytes[i * 4 + 3], 255);
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(j->bytes[i * 4 + c], oracle->pixels[i * 3 + c], 3) << i;
    }
}

// An IHDR that claims a size; the rest of the file is one empty IDAT and IEND.
std::vector<uint8_t> pngClaiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    const auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        const uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(n >> s));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        f.insert(f.end(), body.begin(), body.end());
        const uint32_t crc = Checksums::crc32(body);
        for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(crc >> s));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return f;
}

TEST(ImagePixelsDataURL, BadInputGivesNothing) {
    const std::vector<std::string> cases = {
        "data:image/png;base64",                     // no comma
        "data:image/png;base64,////",                // not an image
        "data:image/gif;base64,R0lGODlhAQABAAAAACw=",  // a GIF: not decoded here
        urlOf(pngClaiming(100000, 100000)),          // a header claiming 10^10 pixels: refused before allocating
        urlOf(pngClaiming(4, 4)),                    // rows missing
    };
    for (const std::string& url : cases) EXPECT_FALSE(decodeImageDataURL(url)) << url.substr(0, 40);
    EXPECT_FALSE(pngDataURL(std::vector<uint8_t>(15), 2, 2));  // one byte short
    EXPECT_FALSE(pngDataURL(std::vector<uint8_t>(4), 0, 1));
}

TEST(ImagePixelsDataURL, ForeignCharactersInTheBase64AreSkipped) {
    std::vector<uint8_t> rgba = {10, 20, 30, 255};
    std::string url = *pngDataURL(rgba, 1, 1);
    url.insert(40, "\n ");
    const std::optional<RGBAPixels> back = decodeImageDataURL(url);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, rgba);
}

}  // namespace
}  // namespace kestrilo
