/*
 * Pins down Base64 encoding and its two decoders with fixed texts and a random round trip. The
 * strict decoder refuses a character outside the alphabet, while the lenient one skips it; both
 * apply the same padding rules and report refusal as an empty optional.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <random>

namespace b64 = kestrilo::Base64;

namespace {
std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
}  // namespace

TEST(Base64, EncodesWithPadding) {
    const struct {
        const char* bytes;
        const char* text;
    } rows[] = {
        {"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(b64::encode(std::string_view(row.bytes)), row.text);
        EXPECT_EQ(b64::decode(row.text), bytesOf(row.bytes));
    }
    // The first three bytes split into the sextets 62, 63, 62, 63, so both symbols of the
    // alphabet, + and /, are exercised along with bytes above 0x7F.
    const std::vector<uint8_t> high = {0xFB, 0xFF, 0xBF, 0x00};
    EXPECT_EQ(b64::encode(high), "+/+/AA==");
    EXPECT_EQ(b64::decode("+/+/AA=="), high);
}

TEST(Base64, StrictDecodeRejectsAnythingOffTheAlphabetOrBadlyPadded) {
    const char* rejected[] = {
        "Zg",        // padding missing
        "Zg=",       // short padding
        "Zg===",     // too much padding
        "Z===",      // one sextet cannot make a byte
        "Z",
        "====",
        "=Zg=",
        "Zg==Zg==",  // data after padding
        "Zm8=Zm9v",
        "Zm9v\n",    // line break
        "Zm 9v",
        "Zm9v-_",    // URL alphabet
        "Zm9\xC3\xA9",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(b64::decode(text).has_value());
    }
}

TEST(Base64, LenientDecodeSkipsUnknownCharactersButNotBadPadding) {
    EXPECT_EQ(b64::decodeIgnoringUnknown("Zm9v\r\nYmFy"), bytesOf("foobar"));
    EXPECT_EQ(b64::decodeIgnoringUnknown(" Z m 8 = "), bytesOf("fo"));
    EXPECT_EQ(b64::decodeIgnoringUnknown("Zg=\n="), bytesOf("f"));
    // Nothing usable remains, yet this is a success with zero bytes and not a refusal.
    EXPECT_EQ(b64::decodeIgnoringUnknown("*\x01\xFF"), std::vector<uint8_t>{});
    // Skipping characters doesn't excuse padding that is missing, is followed by more data, or
    // would have to complete a single sextet.
    EXPECT_FALSE(b64::decodeIgnoringUnknown("Zg").has_value());
    EXPECT_FALSE(b64::decodeIgnoringUnknown("Zg==\nZg==").has_value());
    EXPECT_FALSE(b64::decodeIgnoringUnknown("Zm9vY").has_value());
}

TEST(Base64, RandomBytesRoundTrip) {
    std::mt19937 random(99);
    for (size_t length = 0; length < 300; ++length) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes) b = uint8_t(random());
        const std::string text = b64::encode(bytes);
        // The division comes first and rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
        // characters.
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        ASSERT_EQ(b64::decode(text), bytes);
    }
}
