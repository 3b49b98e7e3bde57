// The resolver's own rules (ids, the resolve chain, caches, embedded fonts) over fixed advances.
#include "FakeFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kestrilo {
namespace {

using testing::FakeFonts;
using testing::fakeFontBytes;
using testing::FakeFace;
using testing::isAsciiPrintable;

TEST(FontResolver, StyleIds) {
    EXPECT_EQ(AnnotFontResolver::fontId(2, true, true), 11);
    EXPECT_EQ(AnnotFontResolver::fontId(0, false, false), 0);
    EXPECT_EQ(AnnotFontResolver::fontId(0, true, false), 2);
    EXPECT_EQ(AnnotFontResolver::fontId(0, false, true), 1);
    for (bool bold : {false, true}) {
        for (bool italic : {false, true}) {
            EXPECT_EQ(AnnotFontResolver::fontId(5, bold, italic), AnnotFontResolver::fontId(1, bold, italic));
        }
    }
    EXPECT_EQ(AnnotFontResolver::pxKey(12.01), 192);
    EXPECT_EQ(AnnotFontResolver::pxKey(12.02), 192);
    EXPECT_EQ(AnnotFontResolver::pxKey(12.04), 193);
    EXPECT_EQ(AnnotFontResolver::pxKey(std::nan("")), 0);
    EXPECT_EQ(AnnotFontResolver::pxKey(INFINITY), 0);
}

TEST(FontResolver, ResolveChainAskedFamilyThenJapaneseThenSystemThenMissingBox) {
    FakeFonts fonts;
    struct Case {
        int64_t family;
        bool bold, italic;
        char32_t ch;
        ResolvedGlyph expected;
    } cases[] = {
        {0, false, false, U'a', {0, 'a'}},
        {0, true, false, U'a', {2, 'a'}},
        {0, false, true, U'a', {1, 'a'}},        // no italic face: the plain face under the italic id
        {0, true, false, U'日', {6, 0x65E5}},     // the Japanese family with the same traits
        {2, false, false, U'日', {4, 0x65E5}},
        {0, false, false, U'\u2603', {0x8000, 0x2603}},
        {2, true, false, U'\u2604', {0x8000, 0x2604}},  // the same fallback face keeps its id
        {0, false, false, U'\u2190', {0x8001, 0x2190}},
        {0, true, true, U'\uE000', {3, 0}},      // nothing covers it: the asked face's missing glyph
        {1, false, false, U'a', {4, 0}},         // family 1 does not fall back to family 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fonts.resolver.resolve(c.family, c.bold, c.italic, c.ch, 16), c.expected)
            << "U+" << std::hex << uint32_t(c.ch) << " family " << c.family;
    }
}

// An installed maths face (TeX's, as fontconfig lists them) maps the space to a glyph of no width:
// a text named in it spaces its words in the generic face's space, and keeps its letters.
TEST(FontResolver, AnInstalledFaceWithASpaceOfNoWidthTakesTheGenericSpace) {
    FakeFonts fonts;
    const auto zeroSpace = [](double space) { return [space](char32_t c) { return c == U' ' ? space : 400.0; }; };
    fonts.backend->faces_["cmmi10"] = std::make_shared<FakeFace>("FakeMathItalic", isAsciiPrintable, zeroSpace(0));
    fonts.backend->faces_["cmtt10"] = std::make_shared<FakeFace>("FakeTypewriter", isAsciiPrintable, zeroSpace(0));
    fonts.backend->faces_["spaced"] = std::make_shared<FakeFace>("FakeSpaced", isAsciiPrintable, zeroSpace(300));
    fonts.backend->installed_ = {{"CMMI10", "cmmi10"}, {"cmtt10", "cmtt10"}, {"Spaced", "spaced"}};
    AnnotFontResolver& r = fonts.resolver;
    const int64_t maths = r.familyForName("CMMI10", 0), mono = r.familyForName("cmtt10", 2), spaced = r.familyForName("Spaced", 0);
    ASSERT_GE(maths, AnnotFontResolver::kFirstNamedFamily);
    const uint16_t mathsId = AnnotFontResolver::fontId(maths, false, false);
    struct Case {
        int64_t family;
        char32_t ch;
        ResolvedGlyph expected;
        double advance;  // at 10 px
    } cases[] = {
        {maths, U' ', {0, ' '}, 5},             // the sans space: the name implies no other
        {maths, U'a', {mathsId, 'a'}, 4},       // letters stay in the named face
        {mono, U' ', {8, ' '}, 6},              // a typewriter name: the mono space
        {spaced, U' ', {AnnotFontResolver::fontId(spaced, false, false), ' '}, 3},  // a space with room stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.resolve(c.family, false, false, c.ch, 10), c.expected) << uint32_t(c.ch) << " in " << c.family;
        EXPECT_DOUBLE_EQ(r.advance(c.family, false, false, c.ch, 10), c.advance) << uint32_t(c.ch) << " in " << c.family;
    }
}

// Fonts that map control codes to symbols (as some installed maths fonts do) change nothing: a
// control character is the asked face's missing glyph, measured as it, and no face is asked for it.
TEST(FontResolver, ControlCharactersResolveToTheMissingGlyphWhateverTheFontsMap) {
    FakeFonts fonts;
    const auto everything = [](char32_t) { return true; };
    fonts.backend->faces_["Arial"] = std::make_shared<FakeFace>("MapsControls", everything, [](char32_t) { return 400.0; });
    fonts.backend->symbols_ = std::make_shared<FakeFace>("SymbolsAtControls", everything, [](char32_t) { return 900.0; });
    for (const char32_t ch : {U'\x00', U'\x01', U'\t', U'\n', U'\x1f', U'\x7f', U'\u0080', U'\u0085', U'\u009f'}) {
        EXPECT_EQ(fonts.resolver.resolve(0, false, false, ch, 16), (ResolvedGlyph{0, 0})) << uint32_t(ch);
        EXPECT_EQ(fonts.resolver.resolve(2, true, false, ch, 16), (ResolvedGlyph{10, 0})) << uint32_t(ch);
        EXPECT_DOUBLE_EQ(fonts.resolver.advance(0, false, false, ch, 10), 10) << uint32_t(ch);
    }
    EXPECT_EQ(fonts.backend->fallbackCalls, 0);
    // Their neighbours are ordinary characters.
    EXPECT_EQ(fonts.resolver.resolve(0, false, false, U' ', 16), (ResolvedGlyph{0, ' '}));
    EXPECT_EQ(fonts.resolver.resolve(0, false, false, U'\u00a0', 16), (ResolvedGlyph{0, 0xA0}));
    EXPECT_EQ(fonts.resolver.resolve(0, false, false, U'~', 16), (ResolvedGlyph{0, '~'}));
}

TEST(FontResolver, AdvancesAreSumsOfPerScalarAdvances) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'a', 16), 8);
    EXPECT_DOUBLE_EQ(r.advance(0, true, false, U'a', 16), 9.6);
    EXPECT_DOUBLE_EQ(r.advance(2, false, false, U'i', 10), 6);
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'日', 16), 16);      // measured in the Japanese face
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'\u2603', 10), 9);   // in the fallback face
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'\uE000', 10), 10);  // the missing glyph's advance
    EXPECT_DOUBLE_EQ(r.measure("", 0, false, false, 16), 0);
    EXPECT_DOUBLE_EQ(r.measure("ab", 0, false, false, 16),
                     r.advance(0, false, false, U'a', 16) + r.advance(0, false, false, U'b', 16));
    EXPECT_DOUBLE_EQ(r.measure("Wi日", 0, false, false, 10), 10 + 2.5 + 10);
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'a', std::nan("")), 0);
}

TEST(FontResolver, SizesShareCacheEntriesPerSixteenthPixel) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    // The first size asked within a sixteenth of a pixel is the one measured for all of it.
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'a', 12.01), 6.005);
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'a', 12.02), 6.005);
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'a', 12.0), 6.005);
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'a', 12.04), 6.02);
    EXPECT_EQ(r.ascentDescent(0, false, false, 12.04), (AscentDescent{0.8 * 12.04, 0.2 * 12.04}));
    // Measuring reads the same entries, whichever size of the sixteenth asks, inside and beyond the BMP.
    EXPECT_DOUBLE_EQ(r.measure("aa", 0, false, false, 12.02), 2 * 6.005);
    EXPECT_DOUBLE_EQ(r.measure("\u2603", 0, false, false, 12.02), 0.9 * 12.02);  // first measured here
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, U'\u2603', 12.01), 0.9 * 12.02);
    EXPECT_DOUBLE_EQ(r.measure("\U0001F600", 0, false, false, 12.02), 12.02);      // the missing glyph's box
    EXPECT_DOUBLE_EQ(r.measure("a\U0001F600", 0, false, false, 12.01), 6.005 + 12.02);
}

TEST(FontResolver, MeasuresOfOneThreadNeverMixTwoResolvers) {
    // Two resolvers whose Arial differ, asked alternately on one thread for the same text and size:
    // each answers with its own face, also when the other has just measured those characters.
    auto narrow = std::make_unique<FakeFonts>();
    auto wide = std::make_unique<FakeFonts>();
    wide->backend->faces_["Arial"] = std::make_shared<FakeFace>("Wide", isAsciiPrintable, [](char32_t) { return 800.0; });
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(narrow->resolver.measure("abc", 0, false, false, 10), 15);
        EXPECT_DOUBLE_EQ(wide->resolver.measure("abc", 0, false, false, 10), 24);
    }
    // A resolver made after another is gone does not inherit what that one measured.
    narrow.reset();
    FakeFonts again;
    again.backend->faces_["Arial"] = std::make_shared<FakeFace>("Wider", isAsciiPrintable, [](char32_t) { return 900.0; });
    EXPECT_DOUBLE_EQ(again.resolver.measure("abc", 0, false, false, 10), 27);
}

TEST(FontResolver, AnswersComeFromCachesAfterTheFirstLookup) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    const double first = r.measure("a\u2603b\u2603", 0, false, false, 16);
    const int named = fonts.backend->namedCalls, fallback = fonts.backend->fallbackCalls;
    EXPECT_EQ(fallback, 1);
    for (int i = 0; i < 50; ++i) EXPECT_DOUBLE_EQ(r.measure("a\u2603b\u2603", 0, false, false, 16), first);
    (void)r.ascentDescent(0, false, false, 16);
    (void)r.ascentDescent(0, false, false, 16);
    EXPECT_EQ(fonts.backend->namedCalls, named);
    EXPECT_EQ(fonts.backend->fallbackCalls, fallback);
}

TEST(FontResolver, VerticalAndUnderlineMetrics) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    EXPECT_EQ(r.ascentDescent(0, false, false, 20), (AscentDescent{16, 4}));
    EXPECT_EQ(r.underlineMetrics(0, false, false, 20), (UnderlineMetrics{2, 1}));
    // Underline position 0 and thickness 0: offset max(descent × 0.5, 1), thickness max(px / 14, 1).
    const UnderlineMetrics japanese = r.underlineMetrics(1, false, false, 28);
    EXPECT_DOUBLE_EQ(japanese.offsetBelowBaseline, 120 * 28 / 1000.0 * 0.5);
    EXPECT_DOUBLE_EQ(japanese.thickness, 2);
    EXPECT_DOUBLE_EQ(r.underlineMetrics(1, false, false, 4).offsetBelowBaseline, 1);
    EXPECT_DOUBLE_EQ(r.underlineMetrics(1, false, false, 4).thickness, 1);
}

TEST(FontResolver, UnknownFaceIndicesAreDrawnWithArial) {
    FakeFonts fonts;
    EXPECT_EQ(fonts.resolver.ctFont(0x8000 + 77, 12).face->postScriptName(), "FakeSans");
    EXPECT_EQ(fonts.resolver.ctFont(0xC000 + 5, 12).face->postScriptName(), "FakeSans");
    EXPECT_EQ(fonts.resolver.ctFont(2 * 4, 12).face->postScriptName(), "FakeMono");
    EXPECT_EQ(fonts.resolver.ctFont(3 * 4, 12).face->postScriptName(), "FakeSerif");
    FakeFonts noSerif;
    noSerif.backend->faces_.erase("Times New Roman");
    EXPECT_EQ(noSerif.resolver.ctFont(3 * 4, 12).face->postScriptName(), "FakeSans") << "no serif face installed";
    EXPECT_EQ(fonts.resolver.ctFont(2, 12).face->postScriptName(), "FakeSans-Bold");
    EXPECT_DOUBLE_EQ(fonts.resolver.ctFont(2, 12).px, 12);
}

TEST(FontResolver, EmbeddedFontRegistration) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    using R = AnnotFontResolver::Registration;
    EXPECT_EQ(r.registerEmbeddedFont("QVa", fakeFontBytes('a')), R::Registered);
    EXPECT_EQ(r.registerEmbeddedFont("QVa", fakeFontBytes('a')), R::AlreadyRegistered);
    // Another font under a registered id is refused, whatever made the ids collide.
    EXPECT_EQ(r.registerEmbeddedFont("QVa", fakeFontBytes('z')), R::Conflict);
    EXPECT_EQ(r.advanceEmbedded("QVa", 0, false, false, U'x', 10), 7);
    EXPECT_EQ(r.registerEmbeddedFont("QVb", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!'}), R::NotAFont);
    EXPECT_EQ(r.registerEmbeddedFont("QVb", {}), R::NotAFont);
    EXPECT_FALSE(r.hasEmbeddedFont("QVb"));
    EXPECT_TRUE(r.hasEmbeddedFont("QVa"));

    AnnotFontResolver small(fonts.backend, 40);
    EXPECT_EQ(small.registerEmbeddedFont("one", fakeFontBytes('a')), R::Registered);
    EXPECT_EQ(small.registerEmbeddedFont("two", fakeFontBytes('b')), R::OverBudget);
    EXPECT_FALSE(small.hasEmbeddedFont("two"));
}

TEST(FontResolver, EmbeddedFaceFirstThenTheFallbackStyle) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    ASSERT_EQ(r.registerEmbeddedFont("QVa", fakeFontBytes('a')), AnnotFontResolver::Registration::Registered);
    EXPECT_EQ(r.resolve(std::string_view("QVa"), 0, false, false, U'x', 10), (ResolvedGlyph{0xC000, 'x'}));
    EXPECT_EQ(r.resolve(std::string_view("QVa"), 0, true, false, U'a', 10), (ResolvedGlyph{2, 'a'}));
    EXPECT_EQ(r.resolve(std::nullopt, 0, false, false, U'x', 10), (ResolvedGlyph{0, 'x'}));
    EXPECT_DOUBLE_EQ(r.measureEmbedded("xa", "QVa", 0, false, false, 10), 7 + 5);
    EXPECT_DOUBLE_EQ(r.measureEmbedded("xa", "QVa", 0, true, false, 10), 7 + 6);
    EXPECT_EQ(r.ascentDescentEmbedded("QVa", 10), (AscentDescent{9, 3}));
    EXPECT_EQ(r.ctFont(0xC000, 10).face->postScriptName(), "FakeEmbedded");
    ASSERT_TRUE(r.embeddedCTFontForEditing("QVa", 10));
    EXPECT_FALSE(r.embeddedCTFontForEditing("", 10));
    EXPECT_FALSE(r.embeddedCTFontForEditing("QVnone", 10));
}

TEST(FontResolver, TextMeasuredBeforeRegistrationIsRightAfterIt) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    EXPECT_DOUBLE_EQ(r.measureEmbedded("x", "QVlate", 0, false, false, 10), 5);
    EXPECT_FALSE(r.ascentDescentEmbedded("QVlate", 10));
    EXPECT_EQ(r.resolve(std::string_view("QVlate"), 0, false, false, U'x', 10), (ResolvedGlyph{0, 'x'}));

    ASSERT_EQ(r.registerEmbeddedFont("QVlate", fakeFontBytes('a')), AnnotFontResolver::Registration::Registered);
    EXPECT_DOUBLE_EQ(r.measureEmbedded("x", "QVlate", 0, false, false, 10), 7);
    EXPECT_EQ(r.ascentDescentEmbedded("QVlate", 10), (AscentDescent{9, 3}));
    EXPECT_EQ(r.resolve(std::string_view("QVlate"), 0, false, false, U'x', 10).fontId, 0xC000);
}

TEST(FontResolver, RegisteredBytesThePlatformCannotReadFallBack) {
    FakeFonts fonts;
    AnnotFontResolver& r = fonts.resolver;
    ASSERT_EQ(r.registerEmbeddedFont("QVbad", fakeFontBytes('z')), AnnotFontResolver::Registration::Registered);
    EXPECT_FALSE(r.ascentDescentEmbedded("QVbad", 10));
    EXPECT_FALSE(r.embeddedCTFontForEditing("QVbad", 10));
    EXPECT_DOUBLE_EQ(r.measureEmbedded("x", "QVbad", 0, false, false, 10), 5);
}

}  // namespace
}  // namespace kestrilo
