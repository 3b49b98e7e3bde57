// The fast reader against the general one: wherever the fast reader accepts a text, the general
// reader must accept it too and read the very same tree (numbers to the bit, strings to the byte).
#include "foundation/Json.h"
#include "foundation/JsonReaderDetail.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using kestrilo::JsonParseError;
using kestrilo::JsonNode;
namespace Json = kestrilo::Json;
namespace JsonDetail = kestrilo::JsonDetail;

namespace {

using namespace std::string_literals;

// The general reader's tree as text (which shows -0, every digit and every byte), or nullopt when it
// refuses the text.
std::optional<std::string> generalText(const std::string& text) {
    try {
        return Json::write(JsonDetail::parseGeneral(text));
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
}

// Empty when the fast reader agrees with the general one; else what differs.
std::string disagreement(const std::string& text) {
    const std::optional<JsonNode> fast = JsonDetail::parseFast(text);
    if (!fast) return {};  // giving up is always allowed
    const std::optional<std::string> general = generalText(text);
    if (!general) return "fast reader accepts what the general reader refuses";
    const std::string fastText = Json::write(*fast);
    if (fastText != *general) return "fast " + fastText + " but general " + *general;
    return {};
}

std::string quoted(const std::string& bytes) { return "[\"" + bytes + "\"]"; }

}  // namespace

TEST(JsonFastReader, ReadsOrdinaryDocumentsItself) {
    const char* texts[] = {
        "{}", "[]", " [ 1 , -2.5 , true , false , null ] ", "{\"a\":{\"b\":[{}]}}", "\"\\u00e9\\ud83d\\ude00\"",
        "0", "-0", "1e3", "123456789012345", "0.000123", "1.5e300", "\"\xE6\x97\xA5\"",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(JsonDetail::parseFast(text).has_value());
        EXPECT_EQ(disagreement(text), "");
    }
}

// Near the edges of the grammar, of numbers, escapes and nesting; the fast reader may give up on
// any of them, but whatever it accepts must read as the general reader reads it.
TEST(JsonFastReader, AgreesWithTheGeneralReaderAtTheEdges) {
    const std::vector<std::string> texts = {
        "", " ", "nul", "tru", "[1,]", "{\"a\":1,}", "{,}", "[1 2]", "{\"a\" 1}", "{1:2}", "01", "-", "-01", "+1",
        "1.", ".5", "1e", "1e+", "1E-0", "2.", "1.5.3", "[-]", "0x10", "Infinity", "NaN", "1e308", "1e309", "-1e309",
        "1e-400", "10e307", "17976931348623157" + std::string(292, '0'), "1" + std::string(400, '0'),
        "0." + std::string(400, '0') + "1", "123456789012345678901234567890", "9007199254740993",
        "0.1000000000000000055511151231257827", "1e300", "1e301", "4.9e-324", "2.4703282292062328e-324",
        "\"\\u0000\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800\\udbff\"", "\"\\uD83D\\uDE00\"",
        "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\/\\b\\f\\n\\r\\t\\\\\\\"\"", "\"a\nb\"", "\"a\x7F\"", "\"\"\"",
        "[1]\0"s, "[1\0]"s, "\"a\0b\""s, "[1] x", "[1] ", "\t\r\n[1]\n", "{\"a\":1,\"a\":2}", "{\"\":0}",
        "[" + std::string(16, ' ') + "\"" + std::string(40, 'x') + "\\\"" + std::string(40, 'y') + "\"]",
        std::string(512, '[') + std::string(512, ']'), std::string(513, '[') + std::string(513, ']'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(disagreement(text), "");
    }
}

// Every one- and two-byte string tail and every three-byte lead, at both sides of a 16-byte block.
TEST(JsonFastReader, AgreesOnEveryShortByteSequenceInStrings) {
    for (const std::string& padding : {""s, std::string(15, 'p')}) {
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                const std::string bytes = padding + char(a) + char(b);
                ASSERT_EQ(disagreement(quoted(bytes)), "") << a << " " << b;
            }
        }
    }
    for (int lead = 0xE0; lead < 0x100; ++lead) {
        for (int b = 0x70; b < 0xC8; ++b) {
            for (int c : {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0}) {
                const std::string bytes = std::string(9, 'q') + char(lead) + char(b) + char(c) + "\x80\xBF";
                ASSERT_EQ(disagreement(quoted(bytes)), "") << lead << " " << b << " " << c;
            }
        }
    }
}

// A workspace-like document damaged at random: bytes replaced, inserted, removed or cut off.
TEST(JsonFastReader, AgreesOnDamagedDocuments) {
    const std::string seed =
        R"({"version":7,"layouts":[{"id":"lay1","items":[{"id":"L1","x":12.5,"y":-3e2,"groupStack":["G1",null]}],)"
        R"("annots":[{"type":"text","text":"CD4\u207a \/ \u65e5","points":[[0.1,2],[1e-3,4]],"bold":true}]}],)"
        "\"files\":{\"f1\":{\"gates\":{}}},\"name\":\"\xE6\x97\xA5\xE6\x9C\xAC\",\"n\":123456789012345678}";
    ASSERT_TRUE(JsonDetail::parseFast(seed).has_value());
    const std::string alphabet = "{}[],:\"\\/ 0123456789.eE+-tfnulx\x80\xBF\xE6\xED\xF0\x01\0"s;
    std::mt19937 random(2024);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seed;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + long(at), c); break;
                case 2: text.erase(at, 1); break;
                default: text.resize(at); break;
            }
        }
        ASSERT_EQ(disagreement(text), "") << text;
    }
}

// Json::parse takes the fast reader's tree or, where it gives up, the general reader's result:
// its value, or its error with the offset counted from before a byte order mark.
TEST(JsonFastReader, ParseGivesTheGeneralReadersValueOrError) {
    const std::string tiny = "[0." + std::string(40, '0') + "1]";  // longer than the fast reader takes
    ASSERT_FALSE(JsonDetail::parseFast(tiny).has_value());
    EXPECT_EQ(Json::write(Json::parse(tiny)), "[1e-41]");

    for (const std::string& text : {"[1,]"s, "\xEF\xBB\xBF{\"a\":\"\\ud800\"}"s, "[1e999]"s, std::string(600, '[')}) {
        SCOPED_TRACE(text.substr(0, 40));
        const size_t skipped = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        std::optional<JsonParseError> expected;
        try {
            (void)JsonDetail::parseGeneral(text.substr(skipped), skipped);
        } catch (const JsonParseError& error) {
            expected = error;
        }
        ASSERT_TRUE(expected.has_value());
        try {
            (void)Json::parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const JsonParseError& error) {
            EXPECT_EQ(error.kind(), expected->kind());
            EXPECT_EQ(error.offset(), expected->offset());
            EXPECT_STREQ(error.what(), expected->what());
        }
    }
}
