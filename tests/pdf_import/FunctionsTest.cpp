// Calculator programs and the four function types, on function objects parsed from literal text.
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFFunction4.h"
#include "pdf_import/PDFFunctions.h"
#include "pdf_import/PDFObjectParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kestrilo;

namespace functions_test {

// Passes the program straight to run; an empty optional means that the run failed, which the cases
// below tell apart from a run that leaves values.
std::optional<std::vector<double>> calc(const std::string& program, std::vector<double> inputs, int64_t outputs = 1) {
    return PDFFunction4::run(program, inputs, outputs);
}

// A document whose objects are numbered as given, so functions can refer to each other.
std::shared_ptr<PDFDocument2> docWith(const std::vector<std::string>& objects) {
    // The catalog takes number 1, so the caller's objects start at 2: the fourth string becomes
    // object 5, and "5 0 R" inside it refers to itself. Inserting an object shifts every later
    // number.
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    for (size_t k = 0; k < objects.size(); ++k) {
        file += std::to_string(k + 2) + " 0 obj " + objects[k] + " endobj\n";
    }
    // The text has no cross-reference table or trailer, so opening it depends on the objects being
    // found by their own "n 0 obj" headers.
    return PDFDocument2::open(ByteView::of(file));
}

PDFObj obj(const std::string& text) { return PDFObjectParser(PDFLexer(ByteView::of(text))).parseObject().value(); }

// /Length is counted from the data, so binary samples with zero bytes go in whole as long as the
// caller's string holds them.
std::string streamOf(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data + "\nendstream";
}

TEST(PDFFunction4, Programs) {
    // An empty expected value means the run must fail: too few values left for the outputs asked
    // (0.3 skips the "if" body and leaves nothing), a procedure no operator takes, an unknown
    // word, a division by zero, or a result outside 64-bit integers. Integer division truncates
    // toward zero and the remainder keeps the dividend's sign, so -7 and 2 give -3 and -1. Angles
    // come out in degrees from 0 up to 360. Halves round away from zero. "not" swaps 0 and 1 but
    // inverts the bits of other integers, so 5 gives -6.
    const struct { const char* program; std::vector<double> in; int64_t outputs; std::optional<std::vector<double>> out; } cases[] = {
        {"{ 2 mul }", {0.3}, 1, std::vector<double>{0.6}},
        {"2 mul", {0.3}, 1, std::vector<double>{0.6}},
        {"", {0.4}, 1, std::vector<double>{0.4}},
        {"% only a comment", {0.4}, 1, std::vector<double>{0.4}},
        {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, 1, std::vector<double>{1}},
        {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.5}, 1, std::vector<double>{0}},
        {"{ 0.5 gt { 1 } if }", {0.3}, 1, std::nullopt},
        {"{ 0.5 gt { 1 } if }", {0.8}, 1, std::vector<double>{1}},
        {"{ { 1 } }", {0.1}, 1, std::nullopt},
        {"1 0 div", {}, 1, std::nullopt},
        {"7 2 idiv", {}, 1, std::vector<double>{3}},
        {"-7 2 mod", {}, 1, std::vector<double>{-1}},
        {"-7 2 idiv", {}, 1, std::vector<double>{-3}},
        {"0 1 atan", {}, 1, std::vector<double>{0}},
        {"1 0 atan", {}, 1, std::vector<double>{90}},
        {"0 -1 atan", {}, 1, std::vector<double>{180}},
        {"-1 0 atan", {}, 1, std::vector<double>{270}},
        {"-4 sqrt 0 ln 2 10 exp", {}, 3, std::vector<double>{0, 0, 1024}},
        {"1 2 3 3 1 roll", {}, 3, std::vector<double>{3, 1, 2}},
        {"1 2 3 3 -1 roll", {}, 3, std::vector<double>{2, 3, 1}},
        {"1 2 3 2 copy", {}, 5, std::vector<double>{1, 2, 3, 2, 3}},
        {"1 2 3 0 index", {}, 4, std::vector<double>{1, 2, 3, 3}},
        {"2 3 ADD", {}, 1, std::vector<double>{5}},
        {"foo", {}, 1, std::nullopt},
        {"{ add }", {0.2, 0.4}, 1, std::vector<double>{0.2 + 0.4}},
        {"{ }", {0.2, 0.4}, 2, std::vector<double>{0.2, 0.4}},
        {"-2.5 round 2.5 round", {}, 2, std::vector<double>{-3, 3}},
        {"1 not 0 not 5 not", {}, 3, std::vector<double>{0, 1, -6}},
        {"1 3 bitshift 16 -2 bitshift 1 64 bitshift", {}, 3, std::vector<double>{8, 4, 0}},
        {"12 10 and 12 10 or 12 10 xor", {}, 3, std::vector<double>{8, 14, 6}},
        {"cvr", {}, 1, std::nullopt},
        {"1e300 1e300 mul cvi", {}, 1, std::nullopt},                 // no integer value: the run fails
        {"-9223372036854775808 -1 idiv", {}, 1, std::nullopt},
        {"0x10", {}, 1, std::vector<double>{16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto out = calc(c.program, c.in, c.outputs);
        // Presence and then size are asserted before indexing, since the loop below reads both
        // vectors at the same positions.
        ASSERT_EQ(out.has_value(), c.out.has_value());
        if (!out) continue;
        ASSERT_EQ(out->size(), c.out->size());
        for (size_t k = 0; k < out->size(); ++k) EXPECT_NEAR((*out)[k], (*c.out)[k], 1e-12);
    }
}

TEST(PDFFunction4, Bounds) {
    // More than 100,000 executed tokens, counting those inside procedures.
    std::string longRun = "{ ";
    // 60,000 pairs make 120,000 tokens, while the stack never holds more than the input and one
    // value, so only the token bound can end this run.
    for (int k = 0; k < 60'000; ++k) longRun += "1 pop ";
    EXPECT_FALSE(calc(longRun + "}", {0}));
    std::string nested = "0";
    // Each pass wraps the program so far in an "if" that is taken and adds 1 after it: 20 levels
    // starting from 0 leave 20, so this depth must stay within the nesting bound.
    for (int k = 0; k < 20; ++k) nested = "1 { " + nested + " 1 add } if";
    EXPECT_EQ(calc(nested, {}), std::vector<double>{20});
    // "copy" doubling the stack stops at the stack bound instead of growing without end.
    EXPECT_FALSE(calc("1 1 copy 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy 128 copy 256 copy 512 copy 1024 copy", {}));
    // Braces nested past the bound fail to parse rather than recurse away.
    EXPECT_FALSE(PDFFunction4::parse(std::string(100'000, '{')));
}

TEST(PDFFunctions, ExponentialAndDomain) {
    // The functions here are direct objects without references, so a document with just a catalog
    // is enough.
    const auto doc = docWith({});
    ASSERT_TRUE(doc);
    const auto eval = [&](const std::string& text, double x) { return evaluateFunction(*doc, obj(text), x); };
    // Without C0 and C1 the ends are 0 and 1, so exponent 1 returns the input.
    EXPECT_EQ(eval("<< /FunctionType 2 /N 1 >>", 0.25), std::vector<double>{0.25});
    // Each component is C0 + x^N * (C1 - C0): the first is 1 + 0.25 * (0 - 1) = 0.75.
    EXPECT_EQ(eval("<< /FunctionType 2 /N 1 /C0 [1 0 0] /C1 [0 0 1] >>", 0.25), (std::vector<double>{0.75, 0, 0.25}));
    // The longer array sets the number of components, and the entries C0 lacks count as 0.
    EXPECT_EQ(eval("<< /FunctionType 2 /N 1 /C0 [1] /C1 [0 0 1] >>", 0.25), (std::vector<double>{0.75, 0, 0.25}));
    // The input is clamped to the domain before the power is taken: -0.5 becomes 0, and 7 below
    // becomes 1.
    EXPECT_EQ(eval("<< /FunctionType 2 /Domain [0 1] /N 1 >>", -0.5), std::vector<double>{0});
    EXPECT_EQ(eval("<< /FunctionType 2 /Domain [0 1] /N 1 >>", 7), std::vector<double>{1});
    EXPECT_EQ(eval("<< /FunctionType 2 /N 2 >>", 0.5), std::vector<double>{0.25});
    // Empty arrays are not replaced by the defaults: the call succeeds with no components, unlike
    // the failures that follow.
    EXPECT_EQ(eval("<< /FunctionType 2 /C0 [] /C1 [] >>", 0.5), std::vector<double>{});
    EXPECT_FALSE(eval("<< /FunctionType 9 >>", 0.5));
    EXPECT_FALSE(eval("<< /N 1 >>", 0.5));
    EXPECT_FALSE(eval("<< >>", 0.5));
}

TEST(PDFFunctions, StitchingSampledAndCalculator) {
    // The sample strings pass their length explicitly because a plain literal would end at its
    // leading zero byte.
    const auto doc = docWith({
        "<< /FunctionType 2 /C0 [0] /C1 [10] /N 1 >>",                                            // 2
        "<< /FunctionType 2 /C0 [100] /C1 [200] /N 1 >>",                                         // 3
        "<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 3 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",  // 4
        "<< /FunctionType 3 /Functions [5 0 R] >>",                                               // 5: itself
        streamOf("/FunctionType 0 /Size [2] /BitsPerSample 8 /Range [0 1]", std::string("\x00\xFF", 2)),  // 6
        streamOf("/FunctionType 0 /Size [3] /BitsPerSample 16 /Range [0 1]", std::string("\x00\x00\xFF\xFF\x80", 5)),  // 7
        streamOf("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 1.7 add }"),                   // 8
        "<< /FunctionType 3 /Functions [] >>",                                                    // 9
        "<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 3 0 R 2 0 R] /Bounds [0.5] >>",      // 10
    });
    ASSERT_TRUE(doc);
    const auto at = [&](int n, double x) { return evaluateFunction(*doc, PDFObj::makeRef(n, 0), x); };
    // 0.25 is halfway through the interval from 0 to 0.5, so Encode hands object 2 the input 0.5,
    // giving 5.
    EXPECT_EQ(at(4, 0.25), std::vector<double>{5});
    EXPECT_EQ(at(4, 0.5), std::vector<double>{100});  // a bound belongs to the interval above it
    EXPECT_FALSE(at(5, 0.5));                          // self-reference ends at the depth bound
    EXPECT_FALSE(at(9, 0.5));
    // With no Encode the interval still maps to 0 to 1: 0.75 is halfway from 0.5 to 1, giving 150.
    // Passing 0.75 on unchanged would give 175.
    EXPECT_EQ(at(10, 0.75), std::vector<double>{150});  // fewer bounds than functions: the second
    EXPECT_NEAR(at(6, 0.49)->at(0), 0.49, 1e-12);  // between the samples, interpolated
    EXPECT_NEAR(at(6, 0.5)->at(0), 0.5, 1e-12);
    // 16-bit samples: index 2 holds only 8 bits (0x80) and reads as 128 / 65535.
    EXPECT_NEAR(at(7, 1.0)->at(0), 128.0 / 65535.0, 1e-12);
    // Three samples span the positions 0 to 2, so 0.5 falls exactly on the middle one, 0xFFFF.
    EXPECT_NEAR(at(7, 0.5)->at(0), 1.0, 1e-12);
    EXPECT_EQ(at(8, 0.3), std::vector<double>{1});  // clamped to the range
    // Starting at bit 4, only the low four bits of 0xAB are left; padding them to eight would give
    // 0xB0. A start past the data reads as 0.
    EXPECT_EQ(readSampleBits({0xAB}, 4, 8), 0xBu);  // cut off at the end, not padded
    EXPECT_EQ(readSampleBits({0xAB}, 16, 8), 0u);
    // An array of functions concatenates; all failing is absent.
    EXPECT_EQ(evaluateFunctions(*doc, obj("[2 0 R 3 0 R]"), 0.5), (std::vector<double>{5, 150}));
    // Objects 5 and 9 each fail on their own above, so nothing is left to concatenate.
    EXPECT_FALSE(evaluateFunctions(*doc, obj("[5 0 R 9 0 R]"), 0.5));
}

}  // namespace functions_test
