// The object parser on short literal bytes: what each reading gives and where it leaves the position.
#include "pdf_import/PDFObjectParser.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

#include "foundation/NumberText.h"

using namespace kestrilo;

namespace {

// Runs the object parser on short literal bytes and compares both the object it returns and the
// place where its lexer stops. Every reading goes through parse(), which makes one parseObject
// call and hands back a Parsed pair; an empty object in it means that nothing could be read. The
// position shows how much lookahead was undone, so a caller could go on from there. bytesText()
// turns string and stream results into text for comparison. The last test sets the number reading
// against NumberText::parseDouble on random tokens.
struct Parsed {
    std::optional<PDFObj> object;
    uint64_t position;
};

// The text may be a temporary that is gone once the call's statement ends, while the result is
// read later, so a parsed string must own its bytes.
Parsed parse(const std::string& text, PDFObjectParser::LengthResolver resolver = {}) {
    PDFObjectParser parser(PDFLexer(ByteView::of(text)), std::move(resolver));
    std::optional<PDFObj> o = parser.parseObject();
    return {o, parser.lex.i};
}

std::string bytesText(const PDFObj& o) {
    const auto& b = o.isStream() ? o.streamData() : o.stringBytes();
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(PDFObjectParser, NumbersAndReferences) {
    // A number alone cannot be told from a reference or an object header until the two tokens
    // after it are read.
    Parsed r = parse("12 0 R");
    ASSERT_TRUE(r.object && r.object->isRef());
    EXPECT_EQ(r.object->ref(), (PDFObj::Ref{12, 0}));

    r = parse("12 0 obj << /A 1 >> endobj");
    ASSERT_TRUE(r.object && r.object->isDict());
    EXPECT_EQ((*r.object)["A"].number(), 1);

    r = parse("12 0 foo");
    ASSERT_TRUE(r.object && r.object->isNumber());
    EXPECT_EQ(r.object->number(), 12);
    // Position 2 is just after "12": the lookahead over "0 foo" was undone, so the 0 is still
    // there to be read as the next object.
    EXPECT_EQ(r.position, 2u);

    // A sign or a decimal point rules out an object number, so only the first token is taken, even
    // with a complete "0 R" behind it.
    r = parse("-5 0 R");
    ASSERT_TRUE(r.object && r.object->isNumber());
    EXPECT_EQ(r.object->number(), -5);
    r = parse("1.0 0 R");
    ASSERT_TRUE(r.object && r.object->isNumber());
    EXPECT_EQ(r.object->number(), 1);
    // An object number beyond 64 bits is not a reference.
    r = parse("99999999999999999999 0 R");
    ASSERT_TRUE(r.object && r.object->isNumber());

    for (const char* good : {"4.", ".5", "-3", "+17", "1e3"}) {
        SCOPED_TRACE(good);
        r = parse(good);
        ASSERT_TRUE(r.object && r.object->isNumber());
    }
    EXPECT_EQ(parse("+17").object->number(), 17);
    EXPECT_EQ(parse("1e3").object->number(), 1000);
    // Not finite, or not decimal, is no number: it would poison every coordinate computed from it.
    const std::string huge = "1" + std::string(400, '0');
    // huge is passed as c_str() so that each element is a const char* and the list's type can be
    // deduced. It is 1e400 written out, beyond the largest double of about 1.8e308.
    for (const std::string bad : {"--5", "1.2.3", "1e400", "-1e400", "+inf", "-nan", "+nan(1)", "0x1p3", huge.c_str()}) {
        SCOPED_TRACE(bad);
        r = parse(bad);
        EXPECT_FALSE(r.object);
        EXPECT_EQ(r.position, 0u);
    }
}

TEST(PDFObjectParser, NamesAndKeywords) {
    // #42 is the byte for B, while a # with no digit after it stays in the name as it is.
    EXPECT_EQ(parse("/A#42#").object->name(), "AB#");
    // The digit 4 is followed by no second hex digit, so the escape gives 0x40 and the G is lost.
    EXPECT_EQ(parse("/A#4G").object->name(), std::string("A\x40"));
    EXPECT_EQ(parse("/ x").object->name(), "");
    EXPECT_TRUE(parse("true").object->boolValue());
    EXPECT_TRUE(parse("null").object->isNull());
    Parsed r = parse("  truex");
    EXPECT_FALSE(r.object);
    // Leading spaces are passed even when the reading fails, but the bad token itself is not: 2 is
    // where "truex" starts.
    EXPECT_EQ(r.position, 2u);
    r = parse(") rest");
    EXPECT_FALSE(r.object);
    EXPECT_EQ(r.position, 0u);
}

TEST(PDFObjectParser, Strings) {
    // Octal escapes stop after three digits, so \0613 is \061, a "1", and then a plain 3; \777 is
    // 511 and keeps its low eight bits, 0xFF. In hex an odd last digit is padded with 0, and the x
    // in <4x1> fills a digit's place: 4x gives 0x40, 1 gives 0x10. Unclosed strings give what was
    // read.
    const struct { const char* text; std::string bytes; } cases[] = {
        {"(a\\\nb)", "ab"},
        {"(a(b)c)", "a(b)c"},
        {"(\\101\\0613)", "A13"},
        {"(\\q)", "q"},
        {"(a\\\r\nb)", "ab"},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "\n\r\t\b\f()\\"},
        {"(\\777)", std::string(1, char(0xFF))},
        {"(open", "open"},
        {"<414>", "A\x40"},
        {"<4x1>", std::string("\x40\x10")},
        {"<41 42\n43>", "ABC"},
        {"<4142", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parse(c.text);
        ASSERT_TRUE(r.object && r.object->isString());
        EXPECT_EQ(bytesText(*r.object), c.bytes);
    }
}

TEST(PDFObjectParser, ArraysAndDictionariesFailWhole) {
    EXPECT_FALSE(parse("[1 2").object);
    EXPECT_FALSE(parse("<< /A >>").object);
    EXPECT_FALSE(parse("<< A 1 >>").object);
    EXPECT_FALSE(parse("[1 (x) [2 3] <<").object);
    const Parsed r = parse("[1 /N (s) [2] << /K /V /K 3 >>]");
    ASSERT_TRUE(r.object && r.object->isArray());
    ASSERT_EQ(r.object->array().size(), 5u);
    EXPECT_EQ(r.object->array()[4]["K"].number(), 3);  // the later value of a repeated key
}

TEST(PDFObjectParser, NestingIsBounded) {
    // Far deeper than the stack could take if each level recursed without a limit.
    const std::string deepArray(1'000'000, '[');
    // None of these three texts is ever closed, so an empty result is expected anyway; the point
    // is that the call returns at all.
    EXPECT_FALSE(parse(deepArray).object);
    std::string deepDict;
    for (int k = 0; k < 100'000; ++k) deepDict += "<</A ";
    EXPECT_FALSE(parse(deepDict).object);
    std::string chained;
    // Each "1 0 obj" reads the object behind it, so headers nest without any bracket and must
    // count towards the same limit.
    for (int k = 0; k < 100'000; ++k) chained += "1 0 obj ";
    EXPECT_FALSE(parse(chained).object);
    // Within the limit nesting works.
    const std::string ok = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(parse(ok).object);
}

TEST(PDFObjectParser, Streams) {
    // A length is believed only if endstream follows the data; otherwise the data runs to the
    // endstream found by searching, less one line end before it. Without any endstream the object
    // is still a stream, with no data.
    const struct { std::string text; std::string data; } cases[] = {
        {"<< /Length 5 >> stream\r\nhello\nendstream", "hello"},
        {"<< /Length 3 >> stream\r\nhello\nendstream", "hello"},     // check fails, search finds it
        {"<< /Length -1 >> stream\nhello\r\nendstream", "hello"},
        {"<< /Length 99 >> stream\nhello\nendstream", "hello"},      // beyond the data
        {"<<>> stream\nabc\r\nendstream", "abc"},
        {"<<>>streamx\nendstream", "x"},
        {"<<>> stream\nno end", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parse(c.text);
        ASSERT_TRUE(r.object && r.object->isStream());
        EXPECT_EQ(bytesText(*r.object), c.data);
    }
    const Parsed dict = parse("<<>>endobj");
    ASSERT_TRUE(dict.object && dict.object->isDict());
    // The look for a stream keyword consumes nothing when it finds another word, so endobj is left
    // for the caller.
    EXPECT_EQ(dict.position, 4u);
    // An indirect length goes through the resolver; no resolver means the search.
    const std::string indirect = "<< /Length 7 0 R >> stream\nhello\nendstream";
    const Parsed viaResolver = parse(indirect, [](int64_t n) { return n == 7 ? std::optional<int64_t>(2) : std::nullopt; });
    EXPECT_EQ(bytesText(*viaResolver.object), "hello");  // 2 fails the check, the search gives all five
    const Parsed exact = parse(indirect, [](int64_t) { return std::optional<int64_t>(5); });
    EXPECT_EQ(bytesText(*exact.object), "hello");
    EXPECT_EQ(exact.position, indirect.size());
}

TEST(PDFObjectParser, NumbersAgreeWithTheGeneralConversion) {
    // Plain decimals take a short path; it must give exactly what the general conversion gives.
    std::mt19937_64 rng(7);
    for (int k = 0; k < 200'000; ++k) {
        std::string token;
        switch (rng() % 3) { case 0: break; case 1: token += '-'; break; default: token += '+'; }
        // Up to 17 digits before the point and 24 after it go well past the 53 bits of a double,
        // so exact and rounded values both occur.
        const int intDigits = static_cast<int>(rng() % 18), fracDigits = static_cast<int>(rng() % 25);
        for (int d = 0; d < intDigits; ++d) token += static_cast<char>('0' + rng() % 10);
        // With no leading digits the point is forced, so a token is not empty or a bare sign. A
        // lone "." can still occur, and then both conversions must agree on whether it is a
        // number.
        if (rng() % 2 || intDigits == 0) {
            token += '.';
            for (int d = 0; d < fracDigits; ++d) token += static_cast<char>('0' + rng() % 10);
        }
        const std::optional<double> general = NumberText::parseDouble(token);
        const Parsed r = parse(token);
        SCOPED_TRACE(token);
        ASSERT_EQ(general.has_value(), r.object.has_value());
        if (!general) continue;
        ASSERT_TRUE(r.object->isNumber());
        // Comparing bits allows no rounding difference and also tells -0.0 from 0.0, which ==
        // would not.
        ASSERT_EQ(std::bit_cast<uint64_t>(*general), std::bit_cast<uint64_t>(r.object->number()));
    }
}
