/*
 * Feeds byte strings to the frame-header reader and compares the whole result, first on files
 * assembled by hand, where one detail at a time is odd or broken, then on files cjpeg has encoded.
 * The hand-made cases fix which markers are passed over, which end the search and which frame
 * types count as embeddable in a PDF. The encoded files hold the reader against a known picture
 * size and, where the decoder takes the file, against the decoded size as well.
 */
#include "image/JPEGInfo.h"

#include "image/JPEGDecoder.h"

#include "JpegFixture.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace jpeg_info_test {

using Bytes = std::vector<uint8_t>;
using JPEGInfo::Info;

std::optional<Info> parse(const Bytes& b) { return JPEGInfo::parse(ByteView(b)); }

// A frame header of `marker` for w × h with n components, after SOI and whatever `before` holds.
Bytes frame(uint8_t marker, int w, int h, int n, const Bytes& before = {}) {
    Bytes b{0xFF, 0xD8};
    b.insert(b.end(), before.begin(), before.end());
    // The length counts its own two bytes, then precision (1), height (2), width (2) and component
    // count (1), which makes 8, plus three bytes per component. Three components give 17, the 0x00
    // 0x11 written out in the baseline case below; 255 give 773, which needs both length bytes.
    const int length = 8 + 3 * n;
    // Height comes before width in a frame header, so the unequal sizes in the cases would expose
    // a reader that swaps them.
    b.insert(b.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length), 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                       uint8_t(w), uint8_t(n)});
    for (int c = 0; c < n; ++c) b.insert(b.end(), {uint8_t(c + 1), 0x11, 0});
    return b;
}

TEST(JPEGInfo, ReadsTheFirstFrameHeader) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<Info> expected;
        // Compared only when a header was read; in the rows that expect nullopt the false is a
        // filler.
        bool embeddable;
    };
    // Length 4 means two bytes of body. That is no usable Huffman table, but the reader has only
    // to step over the segment.
    const Bytes dht{0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00};
    // In the fill-byte case FF FF 01 is a fill byte and TEM, FF D3 is a restart marker and 00 a
    // stray byte; neither marker has a length field, so reading one there would lose the frame
    // behind them. The SOS case puts a complete frame header after the scan header, so nullopt
    // shows that the search ended at SOS.
    const std::vector<Case> cases = {
        {"baseline RGB", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}, Info{32, 16, 3, 0xC0}, true},
        {"extended grey", frame(0xC1, 5, 7, 1), Info{5, 7, 1, 0xC1}, true},
        {"progressive RGB", frame(0xC2, 640, 480, 3), Info{640, 480, 3, 0xC2}, true},
        {"baseline CMYK", frame(0xC0, 10, 10, 4), Info{10, 10, 4, 0xC0}, false},
        {"lossless grey", frame(0xC3, 9, 9, 1), Info{9, 9, 1, 0xC3}, false},
        {"arithmetic", frame(0xC9, 9, 9, 3), Info{9, 9, 3, 0xC9}, false},
        {"DHT before the frame is skipped", frame(0xC0, 3, 4, 3, dht), Info{3, 4, 3, 0xC0}, true},
        {"JPG (C8) and DAC (CC) are no frames",
         frame(0xC2, 3, 4, 1, {0xFF, 0xC8, 0x00, 0x02, 0xFF, 0xCC, 0x00, 0x04, 0, 0}), Info{3, 4, 1, 0xC2}, true},
        {"fill bytes, TEM and RST are passed over", frame(0xC0, 65535, 65535, 255, {0xFF, 0xFF, 0x01, 0xFF, 0xD3, 0x00}),
         Info{65535, 65535, 255, 0xC0}, false},
        {"FF D8 FF D9", {0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt, false},
        {"three bytes", {0xFF, 0xD8, 0xFF}, std::nullopt, false},
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03}, std::nullopt, false},
        {"APP1 running past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 0x00}, std::nullopt, false},
        {"segment length 1", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0x00, 0x00}, std::nullopt, false},
        {"height 0 (DNL)", frame(0xC0, 16, 0, 3), std::nullopt, false},
        {"width 0", frame(0xC0, 0, 16, 3), std::nullopt, false},
        {"no components", frame(0xC0, 16, 16, 0), std::nullopt, false},
        {"frame header cut short", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 8, 0, 16, 0}, std::nullopt, false},
        {"SOS before any frame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0},
         std::nullopt, false},
        {"fill up to the end", {0xFF, 0xD8, 0x00, 0xFF, 0xFF}, std::nullopt, false},
        {"no frame at all", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x03, 'x'}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = parse(c.bytes);
        EXPECT_EQ(info, c.expected);
        if (info) EXPECT_EQ(info->pdfEmbeddable(), c.embeddable);
    }
}

TEST(JPEGInfo, ColourSpaceFollowsTheComponentCount) {
    // The inner parentheses are needed: the preprocessor splits macro arguments at the commas
    // inside braces.
    EXPECT_EQ((Info{1, 1, 1, 0xC0}.pdfColorSpace()), "DeviceGray");
    EXPECT_EQ((Info{1, 1, 3, 0xC0}.pdfColorSpace()), "DeviceRGB");
    EXPECT_EQ((Info{1, 1, 4, 0xC0}.pdfColorSpace()), "DeviceRGB");  // CMYK is never embedded anyway
}

TEST(JPEGInfo, AgreesWithTheDecoderOnEncoderFiles) {
    // Neither 45 nor 21 is a multiple of 8, so a size rounded up to whole blocks, 48 × 24, would
    // fail.
    for (const auto& [options, channels] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{}, 3}, {{"-grayscale"}, 1}, {{"-progressive"}, 3}, {{"-arithmetic"}, 3}}) {
        const Bytes jpeg = testing::cjpeg(testing::testPicture(45, 21, channels), options);
        ASSERT_FALSE(jpeg.empty());
        const auto info = parse(jpeg);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->width, 45);
        EXPECT_EQ(info->height, 21);
        EXPECT_EQ(info->components, channels);
        const auto decoded = JPEGDecoder::decode(ByteView(jpeg));
        // The decoder may refuse a file the header reader accepts, and then there is nothing to
        // compare. Both sides fold into one number, here 45021.
        if (decoded) EXPECT_EQ(decoded->width * 1000 + decoded->height, info->width * 1000 + info->height);
        EXPECT_EQ(info->pdfEmbeddable(), options.empty() || options[0] != "-arithmetic");
    }
}

}  // namespace jpeg_info_test
}  // namespace kestrilo
