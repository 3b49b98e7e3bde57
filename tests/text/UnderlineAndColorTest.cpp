/*
 * Checks how text decoration and colour are worked out, and how laid-out text is identified for
 * caching. The underline tests replace real fonts with fixed metrics, so each expected rectangle
 * can be computed by hand. The signature tests build the expected byte stream with putF and putU,
 * hash it with fnv and compare it with the library's result. A change to the order or width of the
 * hashed fields must therefore be made in both places.
 */
#include "text/TextGlyphBufferCacheKey.h"
#include "text/TextLayout.h"
#include "text/TextMetricsProvider.h"
#include "text/UnderlineStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace kestrilo {
namespace {

using TextLayout::RGBA;
using TextLayout::UnderlineRect;

TEST(UnderlineStyleKeys, Conversions) {
    using UnderlineStyle::normalized;
    // Spaces are trimmed and case is ignored. An unknown name still means an underline and becomes
    // "single", while "none", empty and absent give no style.
    EXPECT_EQ(normalized(" Double "), "double");
    EXPECT_EQ(normalized("wavy"), "single");
    EXPECT_EQ(normalized("NONE"), std::nullopt);
    EXPECT_EQ(normalized(""), std::nullopt);
    EXPECT_EQ(normalized(std::nullopt), std::nullopt);
    EXPECT_EQ(normalized("\nthick"), "single");  // line breaks are not trimmed

    using UnderlineStyle::fromPPTX;
    // Unlike normalized, this lookup is case-sensitive: "DBL" is not recognised as a double line
    // and falls back to "single". Surrounding spaces are still trimmed, as " heavy " shows.
    struct Case {
        const char* in;
        std::optional<std::string> key;
    } pptx[] = {{"sng", "single"},       {"dashLongHeavy", "thick"}, {"DBL", "single"}, {"none", std::nullopt},
                {"wavyDbl", "double"},   {"dotDotDash", "dotted"},   {"dashLong", "dashed"}, {" heavy ", "thick"},
                {"", std::nullopt},      {"words", "single"}};
    for (const Case& c : pptx) EXPECT_EQ(fromPPTX(c.in), c.key) << c.in;
    EXPECT_EQ(fromPPTX(std::nullopt), std::nullopt);

    // A style without its own value is written as a plain single line.
    EXPECT_EQ(UnderlineStyle::pptxValue("wavy"), "sng");
    EXPECT_EQ(UnderlineStyle::pptxValue("double"), "dbl");
    EXPECT_EQ(UnderlineStyle::pptxValue("thick"), "heavy");
    EXPECT_EQ(UnderlineStyle::pptxValue("dashed"), "dash");
    EXPECT_EQ(UnderlineStyle::cssDecorationDeclaration("thick"), "text-decoration:underline;text-decoration-thickness:2px");
    EXPECT_EQ(UnderlineStyle::cssDecorationDeclaration("other"), "text-decoration:underline");
    EXPECT_EQ(UnderlineStyle::all(), (std::vector<std::string>{"single", "double", "thick", "dotted", "dashed"}));
}

// Every scalar is 1 px wide; underline metrics as given.
class FixedMetrics final : public TextMetricsProvider {
public:
    explicit FixedMetrics(double thickness, double offset = 2) : thickness_(thickness), offset_(offset) {}
    // With one pixel for each scalar, a run's width equals its character count whatever the font
    // or size.
    double advance(int64_t, bool, bool, char32_t, double) override { return 1; }
    AscentDescent ascentDescent(int64_t, bool, bool, double px) override { return {px * 0.8, px * 0.2}; }
    UnderlineMetrics underlineMetrics(int64_t, bool, bool, double) override { return {offset_, thickness_}; }

private:
    double thickness_, offset_;
};

// The run starts at x = 5 with its baseline at y = 20, so the default offset of 2 puts the first
// rectangle at y = 22.
TextLayout::Run underlined(std::string text, std::optional<std::string> style) {
    TextLayout::Run run;
    run.text = std::move(text);
    run.lx = 5;
    run.ly = 20;
    run.px = 12;
    run.underline = std::move(style);
    return run;
}

TEST(UnderlineRects, ByStyle) {
    // With thickness 1, ten characters span x from 5 to 15. The second line of "double" sits two
    // thicknesses lower, at 24, and "thick" doubles the height. Dots are 1 wide and start every 2.
    // Dashes are 4 wide with gaps of 3, so the second starts at 12 and has 3 left.
    FixedMetrics m(1);
    struct Case {
        std::optional<std::string> style;
        std::vector<UnderlineRect> rects;
    } cases[] = {
        {"single", {{5, 22, 10, 1}}},
        {"Wavy", {{5, 22, 10, 1}}},
        {"double", {{5, 22, 10, 1}, {5, 24, 10, 1}}},
        {"thick", {{5, 22, 10, 2}}},
        {"dotted", {{5, 22, 1, 1}, {7, 22, 1, 1}, {9, 22, 1, 1}, {11, 22, 1, 1}, {13, 22, 1, 1}}},
        {"dashed", {{5, 22, 4, 1}, {12, 22, 3, 1}}},  // the second dash is cut at the run's end
        {std::nullopt, {}},
        {"none", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextLayout::underlineRects(underlined("abcdefghij", c.style), m), c.rects) << c.style.value_or("(none)");
    }
    EXPECT_TRUE(TextLayout::underlineRects(underlined("", "single"), m).empty());
}

TEST(UnderlineRects, ThinAndEmptyUnderlines) {
    // A thickness of 0.2 is raised to the minimum of 0.5.
    FixedMetrics thin(0.2);
    EXPECT_EQ(TextLayout::underlineRects(underlined("ab", "single"), thin), (std::vector<UnderlineRect>{{5, 22, 2, 0.5}}));

    // Leaves underlineMetrics to the base class so that its defaults can be checked below: descent
    // 2 gives offset 1, and 28 / 14 gives thickness 2.
    class ZeroWidth final : public TextMetricsProvider {
    public:
        double advance(int64_t, bool, bool, char32_t, double) override { return 0; }
        AscentDescent ascentDescent(int64_t, bool, bool, double) override { return {8, 2}; }
    } zero;
    EXPECT_TRUE(TextLayout::underlineRects(underlined("abc", "single"), zero).empty());
    // The protocol's default underline metrics: max(descent × 0.5, 1) and max(px / 14, 1).
    EXPECT_EQ(zero.underlineMetrics(0, false, false, 28), (UnderlineMetrics{1, 2}));
    EXPECT_DOUBLE_EQ(TextLayout::runAdvance(underlined("abc", std::nullopt), thin), 3);
}

TEST(UnderlineRects, DottedRunsStopAt4096Pieces) {
    // Dots of 0.5 start every 1 px, so 10000 px would need 10000 of them. The cap leaves 4096, the
    // last at index 4095.
    FixedMetrics m(0.5);
    const std::vector<UnderlineRect> dots = TextLayout::underlineRects(underlined(std::string(10000, 'a'), "dotted"), m);
    EXPECT_EQ(dots.size(), 4096u);
    EXPECT_DOUBLE_EQ(dots.back().x, 5 + 4095 * 1.0);
}

TEST(CssColor, Forms) {
    // Opacity is clamped to 0..1 and multiplies the colour's own alpha: 0.5 * 0.5 gives 0.25. Text
    // that cannot be read becomes black at that opacity, whereas empty, "transparent" and "none"
    // give zero in all four components. A bad hex pair counts as 0 without spoiling the others:
    // "#12345z" reads 12, 34 and 0. Hue wraps, so -120 is 240, blue.
    struct Case {
        const char* text;
        double opacity;
        RGBA color;
    } cases[] = {
        {"#ff000080", 1, {1, 0, 0, 128 / 255.0f}},
        {"#F0A", 1, {1, 0, 170 / 255.0f, 1}},
        {" Red ", 1, {1, 0, 0, 1}},
        {"rgba(0,0,255,0.5)", 0.5, {0, 0, 1, 0.25}},
        {"rgb( 10 , 20 , 30 )", 1, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1}},
        {"rgb(1,2)", 0.5, {0, 0, 0, 0.5}},
        {"hsl(0,100%,50%)", 1, {1, 0, 0, 1}},
        {"hsl(-120,100%,50%)", 1, {0, 0, 1, 1}},
        {"hsla(120, 100%, 25%, 0.5)", 1, {0, 0.5, 0, 0.5}},
        {"hsl(0,0%,40%)", 1, {0.4f, 0.4f, 0.4f, 1}},
        {"rgb(300,0,0)", 1, {300 / 255.0f, 0, 0, 1}},
        {"#12345", 1, {0, 0, 0, 1}},
        {"foo", 1, {0, 0, 0, 1}},
        {"", 1, {0, 0, 0, 0}},
        {"transparent", 1, {0, 0, 0, 0}},
        {" NONE", 1, {0, 0, 0, 0}},
        {"#12345z", 1, {18 / 255.0f, 52 / 255.0f, 0, 1}},
        {" #abc", 1, {170 / 255.0f, 187 / 255.0f, 204 / 255.0f, 1}},  // trimmed, then read
        {"#1z2", 1, {17 / 255.0f, 0, 34 / 255.0f, 1}},                  // by pairs: "zz" counts 0
        {"#11223z44", 1, {17 / 255.0f, 34 / 255.0f, 0, 68 / 255.0f}},
        {"LightGrey", 0.5, {211 / 255.0f, 211 / 255.0f, 211 / 255.0f, 0.5}},
        {"#000", -3, {0, 0, 0, 0}},
        {"#000", 7, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const RGBA got = TextLayout::cssColor(c.text, c.opacity);
        // Compared with a tolerance of a few float steps, since the divisions and the hue
        // arithmetic may round differently.
        EXPECT_FLOAT_EQ(got.r, c.color.r) << c.text;
        EXPECT_FLOAT_EQ(got.g, c.color.g) << c.text;
        EXPECT_FLOAT_EQ(got.b, c.color.b) << c.text;
        EXPECT_FLOAT_EQ(got.a, c.color.a) << c.text;
    }
}

TEST(CssColor, ComponentsOutsideTheRangeClampWhenTurnedIntoBytes) {
    // Parsing keeps 300 and -20 as they are; the limits apply in componentByte.
    const RGBA over = TextLayout::cssColor("rgb(300,-20,128)", 1);
    EXPECT_EQ(TextLayout::componentByte(over.r), 255);
    EXPECT_EQ(TextLayout::componentByte(over.g), 0);
    EXPECT_EQ(TextLayout::componentByte(over.b), 128);
    // NaN needs its own answer, because converting it to an integer is undefined in C++.
    EXPECT_EQ(TextLayout::componentByte(std::nanf("")), 0);
}

// The signature's reference: FNV-1a over the bytes as the key's definition lists them.
uint64_t fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xed202287f403d086ull;
    // The XOR comes before the multiplication, and the product wraps at 64 bits; swapping the two
    // steps changes the hash.
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}
// Appends the float's bit pattern, low byte first. Shifting makes the order independent of the
// machine, and hashing bits means 0.0 and -0.0 differ.
void putF(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}
// Flags, counts, lengths and the font family all take eight bytes, even a bool.
void putU(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

TEST(GlyphBufferSignature, EmptyResultHashesExactly) {
    std::vector<uint8_t> bytes;
    // Same order as the five float arguments in the call below.
    for (float f : {1.5f, -2.0f, 30.0f, 0.0f, 100.25f}) putF(bytes, f);
    putU(bytes, 1);  // flipH
    putU(bytes, 0);  // flipV
    putU(bytes, 0);  // no runs
    putU(bytes, 0);  // no glow
    EXPECT_EQ(TextLayout::glyphBufferContentSignature({}, 1.5f, -2, 30, 0, 100.25f, true, false), fnv(bytes));
}

TEST(GlyphBufferSignature, OneRunWithGlowHashesExactly) {
    TextLayout::Result r;
    TextLayout::Run run;
    run.text = "日a";
    run.lx = 1;
    run.ly = 2;
    run.px = 3;
    run.fam = 2;
    run.italic = true;
    run.color = {0.5f, 0.25f, 0, 1};
    r.runsLocal.push_back(run);
    r.gloss = TextLayout::Gloss{{1, 1, 1, 1}, 4, 0.5};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 5; ++i) putF(bytes, 0);
    putU(bytes, 0);
    putU(bytes, 0);
    putU(bytes, 1);
    // The text length is in UTF-8 bytes, not characters: three for the first and one for "a".
    putU(bytes, 4);
    for (char c : std::string("日a")) bytes.push_back(uint8_t(c));
    for (float f : {1.0f, 2.0f, 3.0f}) putF(bytes, f);
    // Family 2, then bold as 0, then italic as 1.
    putU(bytes, 2);
    putU(bytes, 0);
    putU(bytes, 1);
    for (float f : {0.5f, 0.25f, 0.0f, 1.0f}) putF(bytes, f);
    // A 1 marks that the glow is present; its colour and two numbers follow. Without a glow a
    // single 0 stands here.
    putU(bytes, 1);
    for (float f : {1.0f, 1.0f, 1.0f, 1.0f, 4.0f, 0.5f}) putF(bytes, f);
    EXPECT_EQ(TextLayout::glyphBufferContentSignature(r, 0, 0, 0, 0, 0, false, false), fnv(bytes));
}

TEST(GlyphBufferSignature, WhatChangesTheQuadsChangesIt) {
    TextLayout::Result a;
    TextLayout::Run run;
    run.text = "x";
    run.ly = 10;
    a.runsLocal.push_back(run);
    auto sig = [](const TextLayout::Result& r) { return TextLayout::glyphBufferContentSignature(r, 0, 0, 0, 0, 0, false, false); };
    TextLayout::Result b = a;
    EXPECT_EQ(sig(a), sig(b));
    // The smallest step a float can take from 10 must already change the signature.
    b.runsLocal[0].ly = std::nextafter(10.0f, 11.0f);
    EXPECT_NE(sig(a), sig(b));
    b = a;
    // ly holds more precision than the hash takes in, so a difference lost in the conversion to
    // float leaves the signature alone.
    b.runsLocal[0].ly = 10.0 + 1e-12;  // the same Float
    EXPECT_EQ(sig(a), sig(b));
    b = a;
    // The underline, the box fill and the box height are not part of the signature, so changing
    // them keeps it equal.
    b.runsLocal[0].underline = "double";
    b.boxFill = RGBA{1, 0, 0, 1};
    b.bh = 99;
    EXPECT_EQ(sig(a), sig(b));
    EXPECT_NE(TextLayout::glyphBufferContentSignature(a, 0, 0, 0, 0, 0, false, true), sig(a));

    const TextGlyphBufferCacheKey k1(1, 2.0f, 42), k2(2, 2.0f, 42), k3(1, 1.0f, 42), k4(1, 2.0f, 42);
    EXPECT_NE(k1, k2);
    EXPECT_NE(k1, k3);
    EXPECT_EQ(k1, k4);
    // The key stores the ratio as its bit pattern, here that of 2.0f, so equality and hashing work
    // on an integer.
    EXPECT_EQ(k1.dprBits, 0x40000000u);
    std::unordered_set<TextGlyphBufferCacheKey> set{k1, k2, k3, k4};
    // k4 equals k1 and must also hash alike, or the set would hold four keys.
    EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace kestrilo
