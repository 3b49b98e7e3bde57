/*
 * These tests pin how JSON text becomes a tree, how nodes compare and answer lookups, and how a
 * tree becomes text again. Reading is checked against trees built by hand with the helpers below,
 * against the kind and byte offset of the error for bad text, and against a log of handler events.
 * Writing is checked against exact text, then by parsing that text back and comparing. The two
 * directions share one depth limit, Json::kMaxDepth, which both are tested at and one level
 * beyond. Most tests loop over a table of rows and name the current row with SCOPED_TRACE, so a
 * failure shows which input caused it.
 */
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using kestrilo::JsonHandler;
using kestrilo::JsonObject;
using kestrilo::JsonParseError;
using kestrilo::JsonNode;
using kestrilo::JsonWriteError;
using kestrilo::JsonWriteOptions;
using kestrilo::JsonWriter;
namespace Json = kestrilo::Json;

namespace {

using namespace std::string_literals;

// Taking the vector by value lets a test write array({1, "a", nullptr}), where each element
// converts to a JsonNode of its own kind. An empty pair of braces gives an empty array.
JsonNode array(std::vector<JsonNode> items) { return JsonNode(std::move(items)); }

// Members keep the order in which they are listed, which matters when the object is written but
// not when it is compared.
JsonNode object(std::vector<kestrilo::JsonMember> members) { return JsonNode(JsonObject(std::move(members))); }

// [inner], moved rather than copied (an initializer list would copy the whole tree).
JsonNode wrapped(JsonNode inner) {
    JsonNode::Array items;
    items.push_back(std::move(inner));
    return JsonNode(std::move(items));
}

// The parentheses pick the string constructor that repeats a character: nested('[', ']', 3) is
// "[[[]]]". Braces would make a two-character string instead.
std::string nested(char open, char close, int depth) { return std::string(depth, open) + std::string(depth, close); }

// Each level opens with five bytes, so counting from 0 the brace of level n stands at offset 5n,
// which the TooDeep case for objects relies on. The innermost value is a number and adds no level:
// depth 2 gives {"k":{"k":0}}.
std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"k\":";
    text += "0";
    text += std::string(depth, '}');
    return text;
}

// Records events as short tokens, for checking order and content.
class EventLog final : public JsonHandler {
public:
    // The prefixes keep kinds apart: the string "null" is logged as "s:null" and cannot pass for
    // the null event. Views are copied into strings, so the log does not depend on how long the
    // reader's buffer lives.
    std::vector<std::string> events;
    void onNull() override { events.push_back("null"); }
    void onBool(bool value) override { events.push_back(value ? "true" : "false"); }
    // Going through Json::write gives the short form, "n:1" for 1 or 1.0, where std::to_string
    // would give "1.000000".
    void onNumber(double value) override { events.push_back("n:" + Json::write(JsonNode(value))); }
    void onString(std::string_view value) override { events.push_back("s:" + std::string(value)); }
    void onStartArray() override { events.push_back("["); }
    void onEndArray() override { events.push_back("]"); }
    void onStartObject() override { events.push_back("{"); }
    void onKey(std::string_view key) override { events.push_back("k:" + std::string(key)); }
    void onEndObject() override { events.push_back("}"); }
};

}  // namespace

// Rows are compared with JsonNode equality, which treats -0 and 0 as equal, so the sign of zero
// needs the separate test below.
TEST(JsonRead, ValidDocumentsGiveTheirValues) {
    struct Case {
        std::string text;
        JsonNode expected;
    };
    // A number too small for a double, such as 1e-400, reads as 0, while one too large is an error
    // (see the failing cases). 9007199254740993 lies halfway between the doubles ending in 992 and
    // 994, and the tie goes to the even one, 992. Rows with zero bytes use the s suffix, because a
    // plain literal would end at the first zero when turned into a string.
    const Case cases[] = {
        {"null", JsonNode()},
        {"true", JsonNode(true)},
        {"false", JsonNode(false)},
        {"0", JsonNode(0)},
        {"1", JsonNode(1)},
        {"1.0", JsonNode(1)},
        {"1e3", JsonNode(1000)},
        {"1E+3", JsonNode(1000)},
        {"-1.5e-3", JsonNode(-0.0015)},
        {"0.1", JsonNode(0.1)},
        {"123456789012345678901234567890", JsonNode(123456789012345678901234567890.0)},
        {"-123456789012345678901234567890", JsonNode(-123456789012345678901234567890.0)},
        {"18446744073709551616", JsonNode(18446744073709551616.0)},  // 2^64, one past uint64
        {"9007199254740993", JsonNode(9007199254740992.0)},          // 2^53 + 1: the nearest double
        {"1.7976931348623157e308", JsonNode(std::numeric_limits<double>::max())},
        {"5e-324", JsonNode(std::numeric_limits<double>::denorm_min())},
        {"1e-400", JsonNode(0)},
        {"\"\"", JsonNode("")},
        {"\"1\"", JsonNode("1")},
        {R"("\u0000")", JsonNode("\0"s)},
        {R"("a\u0000b")", JsonNode("a\0b"s)},
        {R"("\ud83d\ude00")", JsonNode("\xF0\x9F\x98\x80")},
        {R"("\u00e9\u65E5")", JsonNode("\xC3\xA9\xE6\x97\xA5")},
        {"\"\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80\"", JsonNode("\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80")},
        {R"("\/\b\f\n\r\t\"\\")", JsonNode("/\b\f\n\r\t\"\\")},
        {"[]", array({})},
        {"{}", JsonNode(JsonObject())},
        {" \t\r\n[1 , \"a\" ,null]\n ", array({1, "a", nullptr})},
        {R"({"a":[true,{"b":{}}],"c":-2})",
         object({{"a", array({true, object({{"b", JsonNode(JsonObject())}})})}, {"c", JsonNode(-2)}})},
        {"\xEF\xBB\xBF{\"a\":1}", object({{"a", 1}})},
        {"\xEF\xBB\xBF 7 ", JsonNode(7)},
        {nested('[', ']', Json::kMaxDepth), [] {
             // One empty array wrapped kMaxDepth - 1 times is exactly kMaxDepth arrays, the
             // deepest tree the reader must accept.
             JsonNode v = array({});
             for (int i = 1; i < Json::kMaxDepth; ++i) v = wrapped(std::move(v));
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared outside the macro, because ASSERT_NO_THROW runs its statement in a scope of its
        // own and the value is needed afterwards.
        JsonNode value;
        ASSERT_NO_THROW(value = Json::parse(c.text));
        EXPECT_EQ(value, c.expected);
    }
}

// Covers a zero written with a minus sign and a negative number that underflows to zero: -1e-400
// must give -0, not 0.
TEST(JsonRead, NegativeZeroKeepsItsSign) {
    for (const char* text : {"-0", "-0.0", "-1e-400"}) {
        SCOPED_TRACE(text);
        const std::optional<double> value = Json::parse(text).number();
        ASSERT_TRUE(value);
        // This holds for both zeros; only the signbit check after it tells them apart.
        EXPECT_EQ(*value, 0.0);
        EXPECT_TRUE(std::signbit(*value));
    }
}

// Traced through the text: a=1, b=2, then a becomes {"x":3} in place, c=4 is appended, a becomes 5
// and b becomes 6. The result is a=5, b=6, c=4, with no second entry for a or b.
TEST(JsonRead, RepeatedKeyTakesTheLaterValueAtTheFirstPosition) {
    const JsonNode value = Json::parse(R"({"a":1,"b":2,"a":{"x":3},"c":4,"a":5,"b":6})");
    const JsonObject* members = value.object();
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 3u);
    // Compared as a vector, since object equality ignores member order and would not notice a key
    // that had moved.
    const std::vector<kestrilo::JsonMember> expected = {{"a", 5}, {"b", 6}, {"c", 4}};
    EXPECT_EQ(members->members(), expected);
    EXPECT_EQ(*members->find("a"), JsonNode(5));
}

// The kind depends on where reading stood. In "[01]" the number 0 is complete and the 1 is neither
// a comma nor a bracket, so it is a Syntax error at 2; in "01" the whole document is already
// complete, so the 1 is TrailingGarbage at 1.
TEST(JsonRead, InvalidDocumentsFailWithKindAndOffset) {
    using Kind = JsonParseError::Kind;
    struct Case {
        std::string text;
        Kind kind;
        // Counted in bytes from the start of the text, including a byte order mark: a mark with
        // nothing after it is Empty at 3. Text that breaks off is reported at its end, and a
        // number out of range at its first character, the minus sign included.
        uint64_t offset;
    };
    const Case cases[] = {
        {"", Kind::Empty, 0},
        {" \n\t ", Kind::Empty, 4},
        {"\xEF\xBB\xBF", Kind::Empty, 3},
        {"[1,]", Kind::Syntax, 3},
        {"[1,2", Kind::Syntax, 4},
        {"{\"a\"}", Kind::Syntax, 4},
        {"{\"a\":1,}", Kind::Syntax, 7},
        {"{a:1}", Kind::Syntax, 1},
        {"'a'", Kind::Syntax, 0},
        {"tru", Kind::Syntax, 3},
        {"[01]", Kind::Syntax, 2},
        {"+1", Kind::Syntax, 0},
        {".5", Kind::Syntax, 0},
        {"1.", Kind::Syntax, 2},
        {"1e", Kind::Syntax, 2},
        {"-", Kind::Syntax, 1},
        {"NaN", Kind::Syntax, 0},
        {"Infinity", Kind::Syntax, 0},
        {"-Infinity", Kind::Syntax, 1},
        {"// note\n1", Kind::Syntax, 0},
        {"\"a\tb\"", Kind::Syntax, 2},
        {"\"abc", Kind::Syntax, 4},
        {R"("\x41")", Kind::Syntax, 1},
        {R"("\u12G4")", Kind::Syntax, 1},
        {"\0"s, Kind::Syntax, 0},
        {"[\0]"s, Kind::Syntax, 1},
        {"1 2", Kind::TrailingGarbage, 2},
        {"01", Kind::TrailingGarbage, 1},
        {"[1] x", Kind::TrailingGarbage, 4},
        {"{} {}", Kind::TrailingGarbage, 3},
        {"[1]\0"s, Kind::TrailingGarbage, 3},
        {"[1]\0garbage"s, Kind::TrailingGarbage, 3},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "1", Kind::Syntax, 3},  // one mark only
        {"\xFF\xFE" "1\0"s, Kind::Syntax, 0},                 // UTF-16 is not read
        {"\"\xFF\"", Kind::InvalidUtf8, 1},
        {"\"\xC0\xAF\"", Kind::InvalidUtf8, 1},           // overlong "/"
        {"\"\xE0\x80\xAF\"", Kind::InvalidUtf8, 1},       // overlong, three bytes
        {"\"\xED\xA0\x80\"", Kind::InvalidUtf8, 1},       // a surrogate in UTF-8
        {"\"\xF4\x90\x80\x80\"", Kind::InvalidUtf8, 1},   // above U+10FFFF
        {"\"\xE6\x97\"", Kind::InvalidUtf8, 1},           // cut short
        {"\"\x80\"", Kind::InvalidUtf8, 1},               // lone continuation byte
        {"{\"\xC3\":1}", Kind::InvalidUtf8, 2},
        {R"("\ud800")", Kind::LoneSurrogate, 1},
        {R"("\ud800\u0041")", Kind::LoneSurrogate, 1},
        {R"("\ude00\ud83d")", Kind::LoneSurrogate, 7},  // the high half, unpaired
        {R"("\udc00")", Kind::LoneSurrogate, 8},
        {R"({"\udfff":1})", Kind::LoneSurrogate, 9},
        {"1e400", Kind::NumberOutOfRange, 0},
        {"[-1e400]", Kind::NumberOutOfRange, 1},
        {"1" + std::string(400, '0'), Kind::NumberOutOfRange, 0},
        {"100000e305", Kind::NumberOutOfRange, 0},
        {nested('[', ']', Json::kMaxDepth + 1), Kind::TooDeep, 512},
        {nestedObjects(Json::kMaxDepth + 1), Kind::TooDeep, 512 * 5},
        {std::string(1'000'000, '['), Kind::TooDeep, 512},
    };
    for (const Case& c : cases) {
        // Cutting to 40 bytes keeps the million-bracket row readable, and PrintToString escapes
        // bytes that a terminal could not show.
        SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 40)));
        try {
            (void)Json::parse(c.text);
            // Reached only when parse returns. The failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "parsed";
        } catch (const JsonParseError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.offset(), c.offset) << error.what();
            // The message itself must carry the offset, not only the accessor.
            EXPECT_NE(std::string(error.what()).find("at offset " + std::to_string(c.offset)), std::string::npos)
                << error.what();
        }
    }
}

TEST(JsonRead, NestingUpToTheLimitIsFineForObjectsAndMixedContainers) {
    EXPECT_NO_THROW((void)Json::parse(nestedObjects(Json::kMaxDepth)));
    std::string mixed;
    // Each round opens an array and an object, so half the limit in rounds reaches the limit
    // exactly: 256 rounds for 512 levels.
    for (int i = 0; i < Json::kMaxDepth / 2; ++i) mixed += "[{\"k\":";
    mixed += "1";
    for (int i = 0; i < Json::kMaxDepth / 2; ++i) mixed += "}]";
    EXPECT_NO_THROW((void)Json::parse(mixed));
    // Depth is what is open at once, not how many containers there are.
    std::string wide = "[";
    // Every item is an array within an array, closed before the next one starts. The text holds
    // 20,001 arrays but never more than three are open at once, so a reader that counted
    // containers without counting them down again would fail here.
    for (int i = 0; i < 10'000; ++i) wide += (i ? ",[[]]" : "[[]]");
    wide += "]";
    EXPECT_EQ(Json::parse(wide).array()->size(), 10'000u);
}

// A key is an event of its own just before its value, and an empty object still gives both its
// start and its end.
TEST(JsonRead, HandlerSeesEventsInDocumentOrder) {
    EventLog log;
    Json::parse(R"({"a":[1,"x",null,true],"b":{},"c":false})", log);
    const std::vector<std::string> expected = {"{",   "k:a", "[", "n:1", "s:x", "null", "true", "]",
                                               "k:b", "{",   "}", "k:c", "false", "}"};
    EXPECT_EQ(log.events, expected);
}

// Events are delivered while the text is being read, so those before an error have already
// happened: here the array start and two numbers, with no end event. A handler that builds
// something must expect to be left with a part of it.
TEST(JsonRead, HandlerStopsAtAnErrorAndItsOwnExceptionPassesThrough) {
    EventLog log;
    EXPECT_THROW(Json::parse("[1,2,}", log), JsonParseError);
    const std::vector<std::string> expected = {"[", "n:1", "n:2"};
    EXPECT_EQ(log.events, expected);

    struct Refuses final : JsonHandler {
        int strings = 0;
        void onNull() override {}
        void onBool(bool) override {}
        void onNumber(double) override {}
        void onString(std::string_view) override {
            // An exception type unrelated to JsonParseError shows that the reader neither swallows
            // nor wraps it. The count of 2 afterwards shows that "c" was not delivered.
            if (++strings == 2) throw std::domain_error("second string");
        }
        void onStartArray() override {}
        void onEndArray() override {}
        void onStartObject() override {}
        void onKey(std::string_view) override {}
        void onEndObject() override {}
    } refuses;
    EXPECT_THROW(Json::parse(R"(["a","b","c"])", refuses), std::domain_error);
    EXPECT_EQ(refuses.strings, 2);
}

// The bytes have no terminating zero, so the reader has to stop by length.
TEST(JsonRead, ByteViewInputReadsTheSame) {
    const std::vector<uint8_t> bytes = {'[', '1', ',', '"', 0xC3, 0xA9, '"', ']'};
    EXPECT_EQ(Json::parse(kestrilo::ByteView(bytes)), array({1, "\xC3\xA9"}));
}

// Kinds do not convert into each other: 1, true and "1" are all different, and null differs from 0
// and false. Order counts in arrays but not among object members. NaN is unequal to itself even
// inside an array, so a tree holding one does not equal its own copy.
TEST(JsonNode, EqualityByKind) {
    EXPECT_NE(JsonNode(1), JsonNode(true));
    EXPECT_NE(JsonNode(1), JsonNode("1"));
    EXPECT_NE(JsonNode(true), JsonNode("1"));
    EXPECT_NE(JsonNode(), JsonNode(0));
    EXPECT_NE(JsonNode(), JsonNode(false));
    EXPECT_EQ(JsonNode(), JsonNode(nullptr));
    EXPECT_EQ(JsonNode(-0.0), JsonNode(0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(JsonNode(nan), JsonNode(nan));
    EXPECT_NE(array({nan}), array({nan}));
    EXPECT_NE(array({1, 2}), array({2, 1}));
    EXPECT_NE(array({1}), array({1, 1}));
    EXPECT_EQ(Json::parse(R"({"a":1,"b":[2]})"), Json::parse(R"({"b":[2],"a":1})"));
    EXPECT_NE(Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"a":1,"c":2})"));
    EXPECT_NE(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})"));
    EXPECT_NE(Json::parse(R"({"a":{"x":1}})"), Json::parse(R"({"a":{"x":2}})"));
}

// A mismatched kind is an ordinary answer, not an exception: number() comes back empty, and
// string(), array() and object() return null. Callers must test the result before using it.
TEST(JsonNode, AccessorsGiveOnlyTheirOwnKind) {
    const JsonNode number(2.5), text("2.5"), flag(true), items = array({1}), members = object({{"k", "v"}});
    EXPECT_EQ(number.number(), 2.5);
    EXPECT_FALSE(text.number());
    EXPECT_FALSE(flag.number());
    EXPECT_EQ(flag.boolean(), true);
    EXPECT_FALSE(number.boolean());
    ASSERT_NE(text.string(), nullptr);
    EXPECT_EQ(*text.string(), "2.5");
    EXPECT_EQ(number.string(), nullptr);
    EXPECT_NE(items.array(), nullptr);
    EXPECT_EQ(members.array(), nullptr);
    EXPECT_EQ(items.object(), nullptr);
    ASSERT_NE(members.find("k"), nullptr);
    EXPECT_EQ(*members.find("k"), JsonNode("v"));
    EXPECT_EQ(members.find("K"), nullptr);
    // Looking up a key in something that is not an object gives null, the same as a missing key.
    EXPECT_EQ(items.find("k"), nullptr);
    EXPECT_EQ(JsonNode().kind(), JsonNode::Kind::Null);
}

// Starting from z, a, m, setting "a" again changes the value at index 1 and adds nothing. Erasing
// "z" then moves a to index 0 and m to index 1, and lookups have to follow those new positions.
TEST(JsonNode, ObjectSetReplacesInPlaceAndEraseKeepsOrder) {
    JsonObject members;
    members.set("z", 1);
    members.set("a", 2);
    members.set("m", 3);
    members.set("a", "two");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.members()[1].key, "a");
    EXPECT_EQ(members.members()[1].value, JsonNode("two"));
    EXPECT_TRUE(members.erase("z"));
    EXPECT_FALSE(members.erase("z"));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members.members()[0].key, "a");
    EXPECT_EQ(members.members()[1].key, "m");
    // After the erase every key is still found where it is.
    EXPECT_EQ(*members.find("m"), JsonNode(3));
    EXPECT_EQ(*members.find("a"), JsonNode("two"));
    // An erased key that is set again goes to the end, not back to its old place.
    members.set("z", 4);
    EXPECT_EQ(*members.find("z"), JsonNode(4));
    EXPECT_EQ(members.members().back().key, "z");
    *members.find("m") = JsonNode(false);
    // find gives access to the stored value itself, so the assignment through it above changes the
    // object.
    EXPECT_EQ(*members.find("m"), JsonNode(false));
}

TEST(JsonNode, LargeObjectFindsEveryKey) {
    JsonObject members;
    // 7919 and 2000 share no factor, so the remainders run through every number from 0 to 1999
    // once, in scattered order: 0, 1919, 1838 and so on. The size check below would come out short
    // if two of them collided.
    for (int i = 0; i < 2000; ++i) members.set("key" + std::to_string((i * 7919) % 2000), i);
    ASSERT_EQ(members.size(), 2000u);
    for (int k = 0; k < 2000; ++k) {
        const JsonNode* value = members.find("key" + std::to_string(k));
        ASSERT_NE(value, nullptr) << k;
    }
    EXPECT_EQ(members.find("key2000"), nullptr);
}

TEST(JsonWrite, CompactText) {
    struct Case {
        JsonNode value;
        std::string text;
    };
    // The slash is escaped in values and keys alike, so "</script>" does not appear literally in
    // the output. Control characters below 0x20 take the short escape where there is one and
    // otherwise four lowercase hex digits; 0x7F and text beyond ASCII go out unchanged. Exponents
    // carry a sign and at least two digits, as in 1e-07 and 1e+21.
    const Case cases[] = {
        {JsonNode(), "null"},
        {JsonNode(true), "true"},
        {JsonNode(false), "false"},
        {JsonNode(3), "3"},
        {JsonNode(-3), "-3"},
        {JsonNode(2.5), "2.5"},
        {JsonNode(0.1), "0.1"},
        {JsonNode(0.0), "0"},
        {JsonNode(-0.0), "-0"},
        {JsonNode(1e21), "1e+21"},
        {JsonNode(1e-7), "1e-07"},
        {JsonNode(123456789012345678901234567890.0), "1.2345678901234568e+29"},
        {JsonNode(9007199254740992.0), "9007199254740992"},
        {JsonNode(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {JsonNode(std::numeric_limits<double>::denorm_min()), "5e-324"},
        {JsonNode(""), R"("")"},
        {JsonNode("a/b"), R"("a\/b")"},
        {JsonNode("</script>"), R"("<\/script>")"},
        {JsonNode("\"\\"), R"("\"\\")"},
        {JsonNode("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {JsonNode("\0\x01\x1f"s), R"("\u0000\u0001\u001f")"},
        {JsonNode("\x7f"), "\"\x7f\""},
        {JsonNode("\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xE2\x80\xA8"), "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xE2\x80\xA8\""},
        {array({}), "[]"},
        {JsonNode(JsonObject()), "{}"},
        {array({1, "x", nullptr, array({}), JsonNode(JsonObject())}), R"([1,"x",null,[],{}])"},
        {object({{"b", 1}, {"a", array({true})}, {"/", "/"}}), R"({"b":1,"a":[true],"\/":"\/"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Json::write(c.value), c.text);
    }
}

TEST(JsonWrite, RoundTripsEveryDoubleItWrites) {
    // The list includes the smallest normal double, 2.2250738585072014e-308, and the largest
    // subnormal just below it, where the precision of the format changes.
    std::vector<double> values = {0.1 + 0.2, 1.0 / 3.0, 2.2250738585072014e-308, 2.2250738585072009e-308,
                                  9007199254740993.0, 1e22, 1e23, -1e-300, 4.35, 0.000123, 1234567.0};
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    while (values.size() < 2000) {
        const uint64_t bits = random();
        double value;
        // Random bits reach every exponent, which random decimal values would not. About one
        // pattern in 2048 is an infinity or a NaN; those are skipped, since the writer refuses
        // them.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    for (double value : values) {
        const std::string text = Json::write(array({value}));
        const std::optional<double> back = Json::parse(text).array()->at(0).number();
        ASSERT_TRUE(back) << text;
        // Comparing the bits also catches a lost minus sign on zero, which == would let through.
        EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << text;
    }
}

TEST(JsonWrite, DocumentsRoundTripAndRewriteIdentically) {
    const std::string documents[] = {
        R"({"version":7,"layouts":[{"name":"Page 1","items":[],"printScale":0.5}],"extra":null})",
        R"([{"\u0000":"a\u0000b"},"\ud83d\ude00","\u65e5\u672c\u8a9e",-0,1e-07,12345678901234567890])",
        R"({"a":{"b":{"c":[[],[{}],[[1.5,-2.25e+100]]]}},"d":"x\/y\\z\"w"})",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const JsonNode value = Json::parse(document);
        // All four combinations of the two options. Sorting changes member order, yet the tree
        // read back must still be equal, because object equality ignores that order.
        for (const JsonWriteOptions& options : {JsonWriteOptions{}, JsonWriteOptions{true, false},
                                                JsonWriteOptions{false, true}, JsonWriteOptions{true, true}}) {
            const std::string text = Json::write(value, options);
            const JsonNode back = Json::parse(text);
            EXPECT_EQ(back, value) << text;
            // Writing the tree read back must give the same text again, so saving a document
            // repeatedly does not keep changing it.
            EXPECT_EQ(Json::write(back, options), text);
        }
    }
}

// Keys are compared as text, without regard to numbers or case rules: "$P10V" comes before "$P2V"
// because '1' is below '2', "B" comes before "a", and the empty key is first. The object inside
// the array under "c" must be sorted too.
TEST(JsonWrite, SortedKeysFollowCodePointOrderAtEveryLevel) {
    const JsonNode value = Json::parse(
        "{\"b\":1,\"a\":{\"d\":1,\"c\":[{\"y\":0,\"x\":0}]},\"B\":0,\"\xC3\xA9\":1,\"z\":0,"
        "\"\xEF\xBD\xA1\":2,\"\xF0\x9F\x98\x80\":3,\"$P2V\":4,\"$P10V\":5,\"\":6}");
    // U+FF61 before U+1F600: code points, not UTF-16 units (where the surrogate D83D comes first).
    EXPECT_EQ(Json::write(value, {.sortedKeys = true}),
              "{\"\":6,\"$P10V\":5,\"$P2V\":4,\"B\":0,\"a\":{\"c\":[{\"x\":0,\"y\":0}],\"d\":1},\"b\":1,\"z\":0,"
              "\"\xC3\xA9\":1,\"\xEF\xBD\xA1\":2,\"\xF0\x9F\x98\x80\":3}");
    // Unsorted writing keeps document order.
    EXPECT_EQ(Json::write(Json::parse(R"({"b":1,"a":2})")), R"({"b":1,"a":2})");
}

TEST(JsonWrite, PrettyPrinting) {
    const JsonNode value = Json::parse(R"({"b":[1,{"c":null}],"a":{},"e":[],"d":"x"})");
    // Two spaces per level, a space on both sides of the colon, empty containers kept on one line,
    // and no newline at the end.
    EXPECT_EQ(Json::write(value, {.sortedKeys = true, .prettyPrinted = true}),
              "{\n"
              "  \"a\" : {},\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"c\" : null\n"
              "    }\n"
              "  ],\n"
              "  \"d\" : \"x\",\n"
              "  \"e\" : []\n"
              "}");
    // A document that is a single value gets no added whitespace.
    EXPECT_EQ(Json::write(JsonNode(0.5), {.prettyPrinted = true}), "0.5");
}

// JSON has no notation for infinity or NaN, so one such number at any depth makes the whole write
// throw and no text is returned.
TEST(JsonWrite, RefusesNonFiniteNumbersAnywhere) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const JsonNode cases[] = {
        JsonNode(nan),
        JsonNode(inf),
        JsonNode(-inf),
        array({1, 2, array({nan})}),
        object({{"ok", 1}, {"deep", object({{"x", -inf}})}}),
    };
    for (const JsonNode& value : cases) {
        for (const JsonWriteOptions& options : {JsonWriteOptions{}, JsonWriteOptions{true, true}}) {
            EXPECT_THROW((void)Json::write(value, options), JsonWriteError);
        }
    }
}

TEST(JsonWrite, RefusesTextThatIsNotUtf8) {
    // In order: a byte that never occurs in UTF-8, a continuation byte without a lead, an overlong
    // slash, an encoded surrogate, a sequence cut short, a code point above U+10FFFF, and a
    // five-byte form.
    const std::string bad[] = {"\xFF", "a\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE6\x97", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_THROW((void)Json::write(JsonNode(text)), JsonWriteError);
        // Keys need the same check as values, hence the same text in both places.
        EXPECT_THROW((void)Json::write(object({{text, 1}})), JsonWriteError);
    }
}

// The writer accepts exactly kMaxDepth levels and refuses one more. With a higher limit than the
// reader's it could produce text that could not be read back.
TEST(JsonWrite, DepthLimitMatchesTheReader) {
    JsonNode value = array({});
    for (int i = 1; i < Json::kMaxDepth; ++i) value = wrapped(std::move(value));
    const std::string text = Json::write(value);
    EXPECT_EQ(text, nested('[', ']', Json::kMaxDepth));
    EXPECT_THROW((void)Json::write(array({value})), JsonWriteError);
}

// The caller gives only the structure, with a key before each value inside an object; the writer
// adds the commas and colons.
TEST(JsonWriter, StreamsMembersInCallOrder) {
    JsonWriter writer;
    writer.startObject();
    writer.key("n");
    writer.number(3);
    writer.key("list");
    writer.startArray();
    writer.string("a/b");
    writer.boolean(false);
    writer.null();
    writer.endArray();
    // The inner array is closed but the outer object is not, so the document is still incomplete;
    // only closing the outermost container completes it.
    EXPECT_FALSE(writer.complete());
    writer.endObject();
    EXPECT_TRUE(writer.complete());
    EXPECT_EQ(writer.text(), R"({"n":3,"list":["a\/b",false,null]})");

    // The streaming interface refuses a non-finite number at the call itself, not when the text is
    // collected.
    JsonWriter refuses;
    refuses.startArray();
    EXPECT_THROW(refuses.number(std::numeric_limits<double>::infinity()), JsonWriteError);
}
