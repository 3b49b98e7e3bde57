// Predefined CMap names, UTF-16BE and UTF-8 decoding, and the Shift-JIS table against iconv.
#include "pdf_import/PDFPredefinedCMaps.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

using namespace kestrilo;

namespace predefined_cmap_test {

std::vector<uint8_t> v(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::optional<std::string> sjis(std::initializer_list<int> list) { return decodeShiftJIS(v(list)); }

TEST(PredefinedCMap, Names) {
    EXPECT_FALSE(predefinedCMapForEncoding("Identity-H"));
    EXPECT_FALSE(predefinedCMapForEncoding("WinAnsiEncoding"));
    EXPECT_EQ(predefinedCMapForEncoding("UniJIS-UTF8-UCS2-H"), PDFPredefinedCMap::utf8);
    EXPECT_EQ(predefinedCMapForEncoding("UniGB-UCS2-H"), PDFPredefinedCMap::utf16BE);
    EXPECT_EQ(predefinedCMapForEncoding("UniJIS-UTF16-H"), PDFPredefinedCMap::utf16BE);
    EXPECT_EQ(predefinedCMapForEncoding("90ms-RKSJ-H"), PDFPredefinedCMap::shiftJIS);
    EXPECT_FALSE(predefinedCMapForEncoding("90ms-rksj-H"));  // case-sensitive
}

TEST(PredefinedCMap, Utf16AndUtf8) {
    // The odd last byte is dropped, not turned into a replacement character.
    EXPECT_EQ(decodeWithPredefinedCMap(v({0x00, 0x41, 0x00}), PDFPredefinedCMap::utf16BE), "A");
    // A lone high surrogate that ends the input gives no result, while one followed by another
    // unit becomes U+FFFD and leaves that unit to be read, as the next line shows.
    EXPECT_FALSE(decodeWithPredefinedCMap(v({0xD8, 0x00}), PDFPredefinedCMap::utf16BE));
    EXPECT_EQ(decodeWithPredefinedCMap(v({0xD8, 0x00, 0x00, 0x41}), PDFPredefinedCMap::utf16BE), "\xEF\xBF\xBD" "A");
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
    EXPECT_EQ(decodeWithPredefinedCMap(v({0xD8, 0x3D, 0xDE, 0x00}), PDFPredefinedCMap::utf16BE), "\xF0\x9F\x98\x80");
    // A byte order mark is not stripped; it comes through as U+FEFF in UTF-8.
    EXPECT_EQ(decodeWithPredefinedCMap(v({0xFE, 0xFF, 0x00, 0x42}), PDFPredefinedCMap::utf16BE), "\xEF\xBB\xBF" "B");
    // Empty input differs by encoding: no value for UTF-16BE, but an empty string for UTF-8.
    EXPECT_FALSE(decodeWithPredefinedCMap(v({}), PDFPredefinedCMap::utf16BE));
    EXPECT_EQ(decodeWithPredefinedCMap(v({}), PDFPredefinedCMap::utf8), "");
    EXPECT_FALSE(decodeWithPredefinedCMap(v({0xC3}), PDFPredefinedCMap::utf8));
    EXPECT_EQ(decodeWithPredefinedCMap(v({0xC3, 0xA9}), PDFPredefinedCMap::utf8), "\xC3\xA9");
    EXPECT_TRUE(containsReplacementCharacter("a\xEF\xBF\xBD"));
    EXPECT_FALSE(containsReplacementCharacter("abc"));
}

TEST(PredefinedCMap, ShiftJISWalk) {
    EXPECT_EQ(sjis({0x82, 0xA0}), "あ");
    EXPECT_EQ(sjis({0xB1}), "ｱ");
    EXPECT_EQ(sjis({0x85, 0x40}), "①");
    EXPECT_EQ(sjis({0x41, 0x82}), "A");      // a lone trailing lead byte is dropped
    EXPECT_EQ(sjis({0x81, 0x20}), " ");      // the lead goes, the 0x20 stays
    // Input that yields no character at all gives no value, the same as empty input.
    EXPECT_FALSE(sjis({0x80}));
    EXPECT_FALSE(sjis({}));
    EXPECT_EQ(sjis({0x87, 0x9E, 0xEB, 0x7A, 0xF0, 0x40}), "㊙︼\xEE\x80\x80");  // extras and the user rows
    EXPECT_EQ(sjis({0x85, 0x7F, 0x41}), std::string("\x7F" "A"));  // 0x7F is no trail byte
}

TEST(PredefinedCMap, ShiftJISTableCountsAndIconv) {
    int filled = 0, empty = 0;
    std::vector<std::pair<int, int>> codes;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // Bytes 0xA0 to 0xDF do not start a pair, which leaves 31 + 29 = 60 lead bytes.
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            codes.push_back({lead, trail});
            (shiftJISScalar(uint8_t(lead), uint8_t(trail)) == U'\uFFFD' ? empty : filled) += 1;
        }
    }
    // The two counts cover every pair walked: 60 leads times 188 trails is 11280, or 9827 + 1453.
    // They are checked before iconv is opened, so they still hold where the converter is missing
    // and the rest is skipped.
    EXPECT_EQ(filled, 9827);
    EXPECT_EQ(empty, 1453);
    // Naming the byte order keeps iconv from writing a byte order mark, so out[0] is the character
    // itself on a little-endian machine.
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == iconv_t(-1)) GTEST_SKIP() << "iconv has no CP932 converter here";
    int defined = 0;
    for (auto [lead, trail] : codes) {
        char in[2] = {char(lead), char(trail)};
        char32_t out[4] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = 2, outLeft = sizeof out;
        // Resets the converter, so that a pair that failed leaves no state behind for the next
        // one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Only a pair consumed whole and turned into exactly one character counts, leaving 12 of
        // the 16 output bytes. A pair read as two single-byte characters would leave 8 and is
        // passed over.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != sizeof out - 4) continue;
        ++defined;
        EXPECT_EQ(shiftJISScalar(uint8_t(lead), uint8_t(trail)), out[0]) << std::hex << lead << trail;
    }
    iconv_close(cd);
    // Pairs that iconv does not define are not compared, so the table may fill more than these:
    // 9827 against 9604.
    EXPECT_EQ(defined, 9604);
}

}  // namespace predefined_cmap_test
