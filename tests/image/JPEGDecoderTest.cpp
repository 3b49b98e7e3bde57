#include "image/JPEGDecoder.h"

#include "JpegFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrilo {
namespace {

using testing::HandJpeg;
using testing::RawImage;
using testing::cjpeg;
using testing::findMarker;
using testing::libjpegDecode;
using testing::libjpegEncodeCMYK;
using testing::testPicture;

using Bytes = std::vector<uint8_t>;

std::optional<JPEGDecoder::Image> decode(const Bytes& bytes) { return JPEGDecoder::decode(ByteView(bytes)); }

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool inverted = false) {
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - (inverted ? 255 - b[i] : b[i])));
    return largest;
}

Bytes withSegmentBefore(Bytes jpeg, uint8_t marker, const Bytes& segment) {
    const size_t at = findMarker(jpeg, marker);
    EXPECT_NE(at, std::string::npos);
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), segment.begin(), segment.end());
    return jpeg;
}

Bytes withoutSegment(Bytes jpeg, uint8_t marker) {
    const size_t at = findMarker(jpeg, marker);
    EXPECT_NE(at, std::string::npos);
    const size_t length = 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    jpeg.erase(jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(at + length));
    return jpeg;
}

// Positions of the restart markers in the entropy data after the first scan header.
std::vector<size_t> restartMarkers(const Bytes& jpeg) {
    std::vector<size_t> at;
    for (size_t i = findMarker(jpeg, 0xDA); i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) at.push_back(i);
    return at;
}

// Our decoder against libjpeg (integer IDCT, chroma replicated as ours). The IDCT here is exact before
// rounding and libjpeg's integer one is within one of it, so grey samples differ by at most 1; its
// fixed-point colour conversion rounds once more, so colour samples differ by at most 2.
struct OracleCase {
    const char* name;
    int width, height, channels;
    std::vector<std::string> options;
    int bound;
};

TEST(JPEGDecoderOracle, AgreesWithLibjpegOnFilesCjpegMakes) {
    const std::vector<OracleCase> cases = {
        {"4:2:0 odd size", 37, 29, 3, {"-quality", "85"}, 2},
        {"4:2:0 of 17 x 9: two MCUs of 16 x 16", 17, 9, 3, {}, 2},
        {"4:2:2", 40, 24, 3, {"-sample", "2x1"}, 2},
        {"4:4:4", 33, 17, 3, {"-sample", "1x1"}, 2},
        {"4:4:0", 24, 33, 3, {"-sample", "1x2"}, 2},
        {"4:1:1", 70, 9, 3, {"-sample", "4x1"}, 2},
        {"grey", 31, 23, 1, {"-grayscale"}, 1},
        {"grey declared 2x2: one block per MCU", 29, 35, 1, {"-grayscale", "-sample", "2x2"}, 1},
        {"restart every MCU row", 64, 40, 3, {"-restart", "1"}, 2},
        {"restart every 3 MCUs", 50, 30, 3, {"-restart", "3B"}, 2},
        {"grey, restart every 5 blocks", 45, 20, 1, {"-grayscale", "-restart", "5B"}, 1},
        {"optimised Huffman tables", 48, 48, 3, {"-optimize"}, 2},
        {"quality 100", 32, 32, 3, {"-quality", "100", "-sample", "1x1"}, 2},
        {"16-bit quantisation tables (extended sequential)", 40, 40, 3, {"-quality", "1"}, 2},
        {"one pixel", 1, 1, 3, {}, 2},
        // Taller than one batch of MCU rows: rows are transformed while later ones are decoded. Their
        // libjpeg's integer transform lands up to 3 away on these pictures.
        {"4:2:0 of 38 MCU rows", 40, 600, 3, {}, 3},
        {"4:4:4 of 38 MCU rows, restart every 7 MCUs", 30, 300, 3, {"-sample", "1x1", "-restart", "7B"}, 3},
        {"grey of 125 MCU rows", 16, 1000, 1, {"-grayscale"}, 1},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = cjpeg(testPicture(c.width, c.height, c.channels), c.options);
        ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
        const auto reference = libjpegDecode(jpeg);
        ASSERT_TRUE(reference.has_value());
        const auto ours = decode(jpeg);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(ours->width, c.width);
        EXPECT_EQ(ours->height, c.height);
        EXPECT_EQ(ours->channels, c.channels);
        ASSERT_EQ(ours->pixels.size(), reference->pixels.size());
        EXPECT_LE(largestDifference(ours->pixels, reference->pixels), c.bound);
    }
}

TEST(JPEGDecoderOracle, ExtendedSequentialFrameMarker) {
    const Bytes jpeg = cjpeg(testPicture(24, 16, 3), {"-quality", "1"});
    ASSERT_NE(findMarker(jpeg, 0xC1), std::string::npos) << "16-bit tables make cjpeg write SOF1";
    EXPECT_TRUE(decode(jpeg).has_value());
}

// cjpeg cannot read CMYK; libjpeg's encoder writes it with an Adobe segment. libjpeg hands back the stored
// (Adobe-inverted) values, ours turns them back, so ours is 255 minus libjpeg's.
TEST(JPEGDecoderOracle, AdobeCMYKAndYCCKAreTurnedBack) {
    const RawImage cmyk = testPicture(27, 19, 4, 7);
    for (const bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK (transform 2)" : "CMYK (transform 0)");
        const Bytes jpeg = libjpegEncodeCMYK(cmyk, ycck);
        ASSERT_FALSE(jpeg.empty());
        const size_t adobe = findMarker(jpeg, 0xEE);
        ASSERT_NE(adobe, std::string::npos);
        EXPECT_EQ(jpeg[adobe + 15], ycck ? 2 : 0);
        const auto reference = libjpegDecode(jpeg);
        const auto ours = decode(jpeg);
        ASSERT_TRUE(reference && ours);
        EXPECT_EQ(ours->channels, 4);
        ASSERT_EQ(ours->pixels.size(), reference->pixels.size());
        EXPECT_LE(largestDifference(ours->pixels, reference->pixels, /*inverted=*/true), 2);
    }
    // Without the Adobe segment the four samples are passed through as stored.
    const Bytes plain = withoutSegment(libjpegEncodeCMYK(cmyk, false), 0xEE);
    const auto reference = libjpegDecode(plain);
    const auto ours = decode(plain);
    ASSERT_TRUE(reference && ours);
    EXPECT_LE(largestDifference(ours->pixels, reference->pixels), 1);
}

TEST(JPEGDecoderFile, ThreeComponentsAreYCbCrWhateverTheAdobeTransform) {
    const Bytes jpeg = cjpeg(testPicture(20, 20, 3), {"-sample", "1x1"});
    const Bytes adobe{0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
    const auto plain = decode(jpeg), tagged = decode(withSegmentBefore(jpeg, 0xDB, adobe));
    ASSERT_TRUE(plain && tagged);
    EXPECT_EQ(tagged->pixels, plain->pixels);
}

TEST(JPEGDecoderFile, OnlyEightBitSamplesAreDecoded) {
    // Samples of another precision would come out as wrong pixels: such frames give nothing. cjpeg here
    // makes 8-bit files only, so the frame header is marked by hand.
    const Bytes jpeg = cjpeg(testPicture(16, 16, 1), {"-grayscale"});
    const size_t sof = findMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    const auto eight = decode(jpeg);
    ASSERT_TRUE(eight);
    for (uint8_t marker : {0xC0, 0xC1}) {
        for (uint8_t precision : {8, 12, 16, 0}) {
            SCOPED_TRACE(std::to_string(marker) + " precision " + std::to_string(precision));
            Bytes marked = jpeg;
            marked[sof + 1] = marker;
            marked[sof + 4] = precision;
            const auto got = decode(marked);
            EXPECT_EQ(got.has_value(), precision == 8);
            if (got) EXPECT_EQ(got->pixels, eight->pixels);
        }
    }
}

TEST(JPEGDecoderFile, ManyTableSegmentsBeforeTheFilesOwn) {
    // 2,000 table segments that the file's own tables replace: the pixels are those of the file alone.
    const Bytes jpeg = cjpeg(testPicture(24, 16, 3), {"-sample", "2x1"});
    Bytes tables;
    for (int i = 0; i < 2000; ++i) {
        const uint8_t slot = uint8_t((i % 2) << 4 | (i / 2) % 2);  // DC and AC, destinations 0 and 1
        tables.insert(tables.end(), {0xFF, 0xC4, 0, 20, slot, 0, 1});  // one code of two bits
        tables.insert(tables.end(), 14, 0);
        tables.push_back(uint8_t(i));
    }
    const auto plain = decode(jpeg), many = decode(withSegmentBefore(jpeg, 0xC4, tables));
    ASSERT_TRUE(plain && many);
    EXPECT_EQ(many->pixels, plain->pixels);
    // The same segments after the file's own replace its tables.
    const size_t sos = findMarker(jpeg, 0xDA);
    Bytes after = jpeg;
    after.insert(after.begin() + std::ptrdiff_t(sos), tables.begin(), tables.end());
    const auto replaced = decode(after);
    EXPECT_TRUE(!replaced || replaced->pixels != plain->pixels);
}

// Damage far into a tall file, past the first batch of rows, still gives no image at all.
TEST(JPEGDecoderFile, DamageInALaterBatchGivesNothing) {
    const Bytes jpeg = cjpeg(testPicture(48, 640, 3), {});
    ASSERT_TRUE(decode(jpeg).has_value());
    Bytes truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 3 / 4));
    EXPECT_FALSE(decode(truncated).has_value());
    Bytes damaged = jpeg;
    for (size_t i = jpeg.size() * 3 / 4; i < jpeg.size() * 3 / 4 + 64; ++i) damaged[i] = 0xFF;  // the data ends there
    EXPECT_FALSE(decode(damaged).has_value());
}

TEST(JPEGDecoderFile, RestartMarkersMayBeMissingOrMisnumbered) {
    const Bytes jpeg = cjpeg(testPicture(96, 64, 3), {"-restart", "2B"});
    const auto expected = decode(jpeg);
    ASSERT_TRUE(expected.has_value());
    const std::vector<size_t> markers = restartMarkers(jpeg);
    ASSERT_GE(markers.size(), 3u);

    Bytes misnumbered = jpeg;
    for (size_t at : markers) misnumbered[at + 1] = 0xD5;
    const auto renumbered = decode(misnumbered);
    ASSERT_TRUE(renumbered.has_value());
    EXPECT_EQ(renumbered->pixels, expected->pixels);

    // The encoder pads each interval to a whole byte, so with the markers gone the dropped bits and the
    // restarted predictors still line up.
    Bytes stripped = jpeg;
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        stripped.erase(stripped.begin() + std::ptrdiff_t(*it), stripped.begin() + std::ptrdiff_t(*it + 2));
    const auto without = decode(stripped);
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(without->pixels, expected->pixels);

    // Without the restart interval the same data cannot decode to the same image.
    const auto ignored = decode(withoutSegment(jpeg, 0xDD));
    EXPECT_TRUE(!ignored || ignored->pixels != expected->pixels);
}

TEST(JPEGDecoderFile, QuantisationTableBeyondTheFourSlotsEndsItsSegment) {
    const Bytes jpeg = cjpeg(testPicture(16, 16, 3), {});
    Bytes segment{0xFF, 0xDB, 0x00, 0x43, 0x05};
    segment.resize(segment.size() + 64, 0x01);
    const auto a = decode(jpeg), b = decode(withSegmentBefore(jpeg, 0xDA, segment));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
}

TEST(JPEGDecoderFile, OtherProcessesAndDamageGiveNothing) {
    const RawImage picture = testPicture(32, 24, 3);
    const Bytes good = cjpeg(picture, {});
    ASSERT_TRUE(decode(good).has_value());
    testing::TempDir dir;
    const auto script = dir / "scans.txt";
    testing::writeFileText(script, "0;\n1;\n2;\n");
    const size_t sos = findMarker(good, 0xDA);
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    };
    const std::vector<Case> cases = {
        {"progressive", [&] { return cjpeg(picture, {"-progressive"}); }},
        {"arithmetic coding", [&] { return cjpeg(picture, {"-arithmetic"}); }},
        {"one component per scan", [&] { return cjpeg(picture, {"-scans", script.string()}); }},
        {"cut in the entropy data", [&] { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(sos + (good.size() - sos) / 2)); }},
        {"four bytes", [&] { return Bytes(good.begin(), good.begin() + 4); }},
        {"no SOI", [&] { Bytes b = good; b[1] = 0xD9; return b; }},
        {"EOI before the scan", [&] { Bytes b = good; b.insert(b.begin() + 2, {0xFF, 0xD9}); return b; }},
        {"segment length 1", [&] { Bytes b = good; b.insert(b.begin() + 2, {0xFF, 0xFE, 0x00, 0x01}); return b; }},
        {"segment beyond the data", [&] { Bytes b = good; b.insert(b.begin() + 2, {0xFF, 0xE1, 0xFF, 0xFF}); return b; }},
        {"no scan", [&] { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(sos)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = c.make();
        ASSERT_GE(jpeg.size(), 4u);
        EXPECT_FALSE(decode(jpeg).has_value());
    }
    // The refused files are sound JPEG: libjpeg reads the encoder's ones.
    EXPECT_TRUE(libjpegDecode(cjpeg(picture, {"-progressive"})).has_value());
    EXPECT_TRUE(libjpegDecode(cjpeg(picture, {"-scans", script.string()})).has_value());
    // The entropy data may end without EOI once every MCU is decoded.
    EXPECT_TRUE(decode(Bytes(good.begin(), good.end() - 2)).has_value());
}

// Hand-coded grey files of DC-only blocks: the IDCT of a lone DC value and the DC predictor.
TEST(JPEGDecoderBlocks, DCOnlyBlocksAndThePredictor) {
    HandJpeg hand;
    hand.width = 32;
    hand.quant[0] = 1;
    hand.dcOnlyBlock(0);   // DC 0
    hand.dcOnlyBlock(-4);  // DC -4: 127.5, halves away from zero
    hand.dcOnlyBlock(8);   // DC 4
    hand.dcOnlyBlock(-12); // DC -8
    const auto image = decode(hand.build());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->pixels.size(), 32u * 8u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const int expected[] = {128, 128, 129, 127};
            EXPECT_EQ(image->pixels[size_t(y) * 32 + x], expected[x / 8]) << x << "," << y;
        }

    HandJpeg scaled;
    scaled.quant[0] = 77;
    scaled.dcOnlyBlock(0);
    const auto flat = decode(scaled.build());
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->pixels, std::vector<uint8_t>(64, 128));
}

TEST(JPEGDecoderBlocks, CoefficientCodesAtTheirLimits) {
    struct Case {
        const char* name;
        std::function<void(HandJpeg&)> code;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"DC category 16", [](HandJpeg& j) { j.bits(12, 4), j.bits(0x8000, 16), j.bits(0, 1); }, true},
        {"DC category 17", [](HandJpeg& j) { j.bits(13, 4), j.bits(0x10000, 17), j.bits(0, 1); }, false},
        {"three ZRL then run 14 reach coefficient 63",
         [](HandJpeg& j) { j.bits(0, 4), j.bits(0b101010, 6), j.bits(0b110, 3), j.bits(1, 1); }, true},
        {"three ZRL then run 15 pass coefficient 63",
         [](HandJpeg& j) { j.bits(0, 4), j.bits(0b101010, 6), j.bits(0b1110, 4), j.bits(1, 1); }, false},
        {"four ZRL end the block", [](HandJpeg& j) { j.bits(0, 4), j.bits(0b10101010, 8); }, true},
        {"a DC code of no symbol", [](HandJpeg& j) { j.bits(0b1111, 4), j.bits(0xFFF, 12); }, false},
        {"no bits at all", [](HandJpeg&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandJpeg hand;
        hand.dcSymbols.insert(hand.dcSymbols.end(), {16, 17});  // codes 1100 and 1101
        hand.acSymbols = {0x00, 0xF0, 0xE1, 0xF1};                // codes 0, 10, 110, 1110
        c.code(hand);
        EXPECT_EQ(decode(hand.build()).has_value(), c.decodes);
    }
}

TEST(JPEGDecoderFrame, HeadersItRefuses) {
    struct Case {
        const char* name;
        std::function<void(HandJpeg&)> change;
    };
    const std::vector<Case> cases = {
        {"two components", [](HandJpeg& j) { j.components = 2; }},
        {"zero width", [](HandJpeg& j) { j.width = 0; }},
        {"zero height (DNL)", [](HandJpeg& j) { j.height = 0; }},
        {"more than 64,000,000 pixels", [](HandJpeg& j) { j.width = 65535, j.height = 1000; }},
        {"scan names a component the frame lacks",
         [](HandJpeg& j) { j.extraBeforeScan = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 9, 0x11, 0}; }},
        {"scan of fewer components than the frame",
         [](HandJpeg& j) { j.extraBeforeScan = {0xFF, 0xC0, 0, 17, 8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0}; }},
        {"missing quantisation table",  // a second frame header points at table 2
         [](HandJpeg& j) { j.extraBeforeScan = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 2}; }},
        {"missing DC table", [](HandJpeg& j) { j.scanTables = 0x10; }},
        {"AC table beyond the four slots", [](HandJpeg& j) { j.scanTables = 0x05; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandJpeg hand;
        hand.dcOnlyBlock(0);
        c.change(hand);
        EXPECT_FALSE(decode(hand.build()).has_value());
    }
    HandJpeg fine;
    fine.dcOnlyBlock(0);
    EXPECT_TRUE(decode(fine.build()).has_value());
}

}  // namespace
}  // namespace kestrilo
