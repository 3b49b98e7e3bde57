// Strings as the writer quotes them, checked against a byte-by-byte escaper at every position of the
// blocks the writer scans at once.
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using kestrilo::JsonWriteError;
using kestrilo::JsonWriter;

namespace {

using namespace std::string_literals;

std::string escapedByteByByte(const std::string& text) {
    static const char* kHex = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, 0xC3 would be negative, fall below 0x20 and be taken for a control
        // byte.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

TEST(JsonWriterText, EscapesEveryByteWhereverItFalls) {
    // The s suffix keeps the zero byte; a plain "\0" would become an empty string.
    const std::string pieces[] = {"a", "Z", "/", "\"", "\\", "\n", "\x01", "\x1f", " ", "\x7f", "\xC3\xA9",
                                  "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\0"s};
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Whole pieces are appended, so the text stays valid UTF-8 and may pass the drawn length:
        // 46 bytes plus a four-byte piece gives 50.
        const size_t length = random() % 48;
        while (text.size() < length) text += pieces[random() % std::size(pieces)];
        JsonWriter writer;
        writer.startArray();
        writer.string(text);
        writer.endArray();
        ASSERT_EQ(writer.text(), "[" + escapedByteByByte(text) + "]") << text;
    }
}

// Found after a long plain run, bad UTF-8 still refuses the whole string: nothing of it is written.
TEST(JsonWriterText, TextThatIsNotUtf8FailsWithNothingOfItWritten) {
    // In order: a cut-off sequence, a surrogate, a code point above U+10FFFF, an overlong slash
    // and a stray continuation byte.
    for (const std::string& bad : {"\xC3"s, "\xED\xA0\x80"s, "\xF4\x90\x80\x80"s, "\xC0\xAF"s, "\x80"s}) {
        for (size_t before : {0, 5, 16, 31, 40}) {
            JsonWriter writer;
            writer.startArray();
            writer.string("ok");
            const std::string text = std::string(before, 'x') + "\xC3\xA9" + bad + "tail";
            EXPECT_THROW(writer.string(text), JsonWriteError);
            // The comma belongs to the array and is already out when the string is refused.
            EXPECT_EQ(writer.text(), "[\"ok\",");
        }
    }
}
