/*
 * Tests that read an image's kind, bytes and pixel size from its data URL, and the export
 * resolution that follows from that size. Small builders make just enough of a PNG or GIF for its
 * header to be read, and real JPEG data comes from the fixture. The cases contrast two readers:
 * decoding wants a well-formed base64 URL, while the size lookup needs only a usable header and
 * tolerates more. The last test feeds sizes written in raw-RGBA headers through annotations into
 * the DPI calculation. Refusal shows as an empty optional throughout, except in the big-endian
 * read, which gives 0.
 */
#include "image/ImageDataUrlBytes.h"
#include "image/ImageFormatSniff.h"
#include "image/ImagePixelSize.h"
#include "image/SelectionExportGeometry.h"

#include "JpegFixture.h"
#include "foundation/Base64.h"
#include "foundation/NumberText.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using Bytes = std::vector<uint8_t>;
using Size = ImagePixelSize::Size;

// The start of a PNG file: signature and IHDR chunk, then IEND (CRCs are not read).
Bytes pngHeader(uint32_t w, uint32_t h, const char* chunk = "IHDR") {
    Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    b.insert(b.end(), chunk, chunk + 4);
    // PNG stores its numbers high byte first. With the 16 bytes before them, width and height end
    // at byte 24, the shortest prefix that holds the whole size.
    for (uint32_t v : {w, h}) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return b;
}

Bytes gifHeader(uint16_t w, uint16_t h) {
    // GIF sizes are 16-bit, low byte first, right after the six-byte signature, so the first 10
    // bytes already carry both.
    Bytes b{'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
    b.insert(b.end(), {0, 0, 0, ';'});
    return b;
}

// Adds the comma itself, so callers pass the header without one and can drop ";base64" while the
// payload stays base64.
std::string url(const std::string& header, const Bytes& file) { return header + "," + Base64::encode(file); }

TEST(ImageDataUrl, DecodesTheFileAndItsKind) {
    const Bytes png = pngHeader(640, 480);
    const std::string good = url("data:image/png;base64", png);
    EXPECT_EQ(ImageDataUrlBytes::decode(good), (ImageDataUrlBytes::Decoded{png, "png"}));
    EXPECT_EQ(ImagePixelSize::of(std::string_view(good)), (Size{640, 480}));

    std::string broken = good;
    // The prefix with its comma is 22 characters, so index 30 falls eight characters into the
    // payload. Decoding refuses the break; the size lookup still gets its answer.
    broken.insert(30, "\r\n");  // a line break in the payload
    EXPECT_EQ(ImageDataUrlBytes::decode(broken), std::nullopt);
    EXPECT_EQ(ImagePixelSize::of(std::string_view(broken)), (Size{640, 480}));

    const std::string plain = url("data:image/png", png);  // no ";base64"
    EXPECT_EQ(ImageDataUrlBytes::decode(plain), std::nullopt);
    EXPECT_EQ(ImagePixelSize::of(std::string_view(plain)), (Size{640, 480}));

    const auto mislabelled = ImageDataUrlBytes::decode(url("data:image/jpeg;base64", png));
    ASSERT_TRUE(mislabelled.has_value());
    EXPECT_EQ(mislabelled->ext, "png");  // the signature decides
    EXPECT_EQ(ImageDataUrlBytes::decode(url("data:image/gif;base64", gifHeader(3, 4)))->ext, "gif");
    // An empty media type is accepted, and four bytes of file are enough to name the kind.
    EXPECT_EQ(ImageDataUrlBytes::decode(url("data:;base64", {0xFF, 0xD8, 0xFF, 0xE0}))->ext, "jpeg");

    // In order: base64 of a file with no known signature, no comma, no "data:" prefix, and a
    // payload outside the base64 alphabet.
    for (const std::string& bad : {url("data:image/png;base64", {'B', 'M', 0, 0, 0}), std::string("data:image/png;base64"),
                                   url("image/png;base64", png), std::string("data:image/png;base64,####")}) {
        SCOPED_TRACE(bad.substr(0, 30));
        EXPECT_EQ(ImageDataUrlBytes::decode(bad), std::nullopt);
    }
}

TEST(ImageDataUrl, RawRGBAHeaderGivesTheSize) {
    struct Case {
        const char* url;
        std::optional<Size> expected;
    };
    // Both w and h must be present as whole numbers above zero, in either order, and a comma must
    // end the header. The payload may be empty and ";base64" may be absent, since the size comes
    // from the parameters alone.
    const std::vector<Case> cases = {
        {"data:image/x-qv-rgba;w=320;h=200;base64,not looked at", Size{320, 200}},
        {"data:image/x-qv-rgba;h=200;w=320,", Size{320, 200}},
        {"data:image/x-qv-rgba;w=+12;h=7;base64,", Size{12, 7}},
        {"data:image/x-qv-rgba;w=5;h=7;w=9;base64,", Size{9, 7}},  // the last one counts
        {"data:image/x-qv-rgba;w=0;h=200;base64,", std::nullopt},
        {"data:image/x-qv-rgba;w=320;base64,", std::nullopt},
        {"data:image/x-qv-rgba;w=-3;h=200;base64,", std::nullopt},
        {"data:image/x-qv-rgba;w=3 ;h=200;base64,", std::nullopt},
        {"data:image/x-qv-rgba;w=99999999999999999999;h=2;base64,", std::nullopt},  // beyond 64 bits
        {"data:image/x-qv-rgba;w=9223372036854775807;h=2;base64,", Size{9223372036854775807, 2}},
        {"data:image/x-qv-rgba;w=1=2;h=2;base64,", std::nullopt},
        {"data:image/x-qv-rgba;w=320;h=200", std::nullopt},  // no comma
        {"image/x-qv-rgba;w=320;h=200,", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ImagePixelSize::of(std::string_view(c.url)), c.expected) << c.url;
    EXPECT_EQ(ImagePixelSize::of(std::optional<std::string_view>()), std::nullopt);
}

TEST(ImageDataUrl, PixelSizeFromFileHeaders) {
    const Bytes jpeg = testing::cjpeg(testing::testPicture(23, 11, 3), {});
    // An empty result means no JPEG was made, and the JPEG cases below would then have nothing to
    // measure.
    ASSERT_FALSE(jpeg.empty());
    Bytes pngZeroWidth = pngHeader(0, 5), notIhdr = pngHeader(5, 5, "IDAT"), shortPng = pngHeader(5, 5);
    // Cuts off the last byte of the height, one short of the 24 needed.
    shortPng.resize(23);
    Bytes badSignature = pngHeader(5, 5);
    // The first four bytes stay intact, enough for the kind sniffer to say "png", so the size
    // lookup has to check the signature further.
    badSignature[4] = 0;
    const Bytes gif = gifHeader(1, 1);
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<Size> expected;
    };
    // The width of 4000000000 does not fit a signed 32-bit integer, so it must be read unsigned
    // and kept in a wider type.
    const std::vector<Case> cases = {
        {"PNG", pngHeader(4000000000u, 2), Size{4000000000, 2}},
        {"PNG of width 0", pngZeroWidth, std::nullopt},
        {"PNG signature, then IDAT", notIhdr, std::nullopt},
        {"PNG of 23 bytes", shortPng, std::nullopt},
        {"PNG with a damaged signature", badSignature, std::nullopt},
        {"JPEG", jpeg, Size{23, 11}},
        {"JPEG without a frame header", {0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'a', 'b', 0xFF, 0xD9}, std::nullopt},
        {"GIF of 1 x 1", gif, Size{1, 1}},
        {"the first 10 bytes of a GIF", Bytes(gif.begin(), gif.begin() + 10), Size{1, 1}},
        {"GIF of width 0", gifHeader(0, 3), std::nullopt},
        {"nine bytes", Bytes(gif.begin(), gif.begin() + 9), std::nullopt},
        {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ImagePixelSize::of(ByteView(c.bytes)), c.expected) << c.name;
    EXPECT_EQ(ImagePixelSize::of(std::string_view(url("data:image/jpeg;base64", jpeg))), (Size{23, 11}));
    EXPECT_EQ(ImagePixelSize::of(std::string_view("data:image/png;base64,%%%")), std::nullopt);
}

TEST(ImageDataUrl, SignaturesAndBigEndianReads) {
    EXPECT_EQ(ImageFormatSniff::kind(ByteView(Bytes{'G', 'I', 'F'})), std::nullopt);  // fewer than 4 bytes
    EXPECT_EQ(ImageFormatSniff::kind(ByteView(Bytes{'G', 'I', 'F', '8'})), "gif");
    EXPECT_EQ(ImageFormatSniff::kind(ByteView(Bytes{0x89, 'P', 'N', 'G'})), "png");
    // The first two bytes settle JPEG; the other two only meet the four-byte minimum.
    EXPECT_EQ(ImageFormatSniff::kind(ByteView(Bytes{0xFF, 0xD8, 0, 0})), "jpeg");
    EXPECT_EQ(ImageFormatSniff::kind(ByteView(Bytes{0x89, 'P', 'N', 'X'})), std::nullopt);
    const Bytes b{1, 2, 3, 4, 5};
    EXPECT_EQ(ImagePixelSize::readBE32(ByteView(b), 1), 0x02030405u);
    // Offset 2 would need a sixth byte. The read gives 0 instead of running past the end, whereas
    // offset 1 uses exactly the last four.
    EXPECT_EQ(ImagePixelSize::readBE32(ByteView(b), 2), 0u);
}

TEST(ImageDataUrl, NativeResolutionOfALoneImage) {
    const auto image = [](int64_t pw, int64_t ph, std::optional<double> w, std::optional<double> h) {
        Annotation a;
        a.type = "image";
        // The payload stays empty because the header alone gives the pixel size.
        a.dataUrl = "data:image/x-qv-rgba;w=" + NumberText::integer(pw) + ";h=" + NumberText::integer(ph) + ";base64,";
        a.w = w, a.h = h;
        return a;
    };
    using SelectionExportGeometry::singleImageNativeDPI;
    // The result is 96 times the larger of pixel width over w and pixel height over h, held
    // between 96 and 4800. Here 3000 / 480 = 6.25 in both directions, giving 600.
    EXPECT_EQ(singleImageNativeDPI({}, {image(3000, 2000, 480, 320)}), 600.0);
    EXPECT_EQ(singleImageNativeDPI({}, {image(3000, 2000, 5000, 4000)}), 96.0);  // raised from 57.6
    // The width alone would ask for 100000, so the upper limit applies.
    EXPECT_EQ(singleImageNativeDPI({}, {image(100000, 10, 96, 96)}), 4800.0);
    // Width gives 288 and height 864.
    EXPECT_EQ(singleImageNativeDPI({}, {image(300, 900, 100, 100)}), 864.0);  // the larger direction
    // A second image or any plot item beside the image means there is no single native resolution.
    EXPECT_EQ(singleImageNativeDPI({}, {image(3000, 2000, 480, 320), image(10, 10, 10, 10)}), std::nullopt);
    EXPECT_EQ(singleImageNativeDPI({PlotItem{}}, {image(3000, 2000, 480, 320)}), std::nullopt);
    EXPECT_EQ(singleImageNativeDPI({}, {image(3000, 2000, std::nullopt, 320)}), std::nullopt);
    EXPECT_EQ(singleImageNativeDPI({}, {image(3000, 2000, 480, std::nullopt)}), std::nullopt);
    // A size that is present but negative counts as no size.
    EXPECT_EQ(singleImageNativeDPI({}, {image(3000, 2000, 480, -1)}), std::nullopt);
    Annotation rect = image(3000, 2000, 480, 320);
    // The URL still yields a pixel size, so only the type causes the refusal.
    rect.type = "rect";
    EXPECT_EQ(singleImageNativeDPI({}, {rect}), std::nullopt);
    Annotation noUrl = image(3000, 2000, 480, 320);
    noUrl.dataUrl.reset();
    EXPECT_EQ(singleImageNativeDPI({}, {noUrl}), std::nullopt);
    EXPECT_EQ(singleImageNativeDPI({}, {}), std::nullopt);
}

}  // namespace
}  // namespace kestrilo
