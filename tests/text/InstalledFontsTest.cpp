// The resolver over the installed fonts. Expected advances and metrics are read from the same font
// files with FreeType, an implementation independent of the one the resolver uses.
#include "support/TestSupport.h"
#include "foundation/NumberText.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

namespace kestrilo {
namespace installed_fonts_test {

const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
const std::string kNotoCjk = "/usr/share/fonts/opentype/noto/";

// Reads values in font units and scales them by px / units_per_EM, so no pixel size is set on the
// face and no hinting or rounding enters the expected numbers. The methods other than ok() use the
// face without checking it, so each test asserts ok() first.
class FreeTypeFace {
public:
    FreeTypeFace(const std::string& file, int index) {
        FT_Init_FreeType(&library_);
        if (FT_New_Face(library_, file.c_str(), index, &face_) != 0) face_ = nullptr;
    }
    // The face goes before the library: FT_Done_FreeType also destroys the faces it still owns,
    // and releasing one after that would touch freed memory.
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    bool ok() const { return face_ != nullptr; }
    // With FT_LOAD_NO_SCALE the advance comes back in whole font units. For example, 1000 units in
    // an em of 2000 at 16 px give 1000 * 16 / 2000 = 8 px. A character the face does not map has
    // glyph 0, so the result is then the advance of the missing-glyph shape.
    double advancePx(char32_t ch, double px) const {
        const FT_UInt glyph = FT_Get_Char_Index(face_, ch);
        FT_Fixed advance = 0;
        FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance);
        return double(advance) * px / face_->units_per_EM;
    }
    bool has(char32_t ch) const { return FT_Get_Char_Index(face_, ch) != 0; }
    // The pair's adjustment as the face's own 'kern' table holds it.
    double kerningPx(char32_t left, char32_t right, double px) const {
        FT_Vector k{0, 0};
        // FT_KERNING_UNSCALED keeps the value in font units, as the advances are, so both scale
        // alike. A negative x draws the pair closer together.
        FT_Get_Kerning(face_, FT_Get_Char_Index(face_, left), FT_Get_Char_Index(face_, right), FT_KERNING_UNSCALED, &k);
        return double(k.x) * px / face_->units_per_EM;
    }
    unsigned glyphOf(char32_t ch) const { return FT_Get_Char_Index(face_, ch); }
    AscentDescent ascentDescent(double px) const {
        // The hhea descender is a signed height, negative below the baseline, and is negated to
        // give a positive descent. With -400 units in an em of 2000, the descent at 20 px is 4 px.
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
        return {hhea->Ascender * px / face_->units_per_EM, -hhea->Descender * px / face_->units_per_EM};
    }
    UnderlineMetrics underline(double px) const {
        const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST));
        // The post table's underline position is likewise negative below the baseline, so the sign
        // is turned to give a distance downwards. The thickness is already positive and is only
        // scaled.
        return {-post->underlinePosition * px / face_->units_per_EM, post->underlineThickness * px / face_->units_per_EM};
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// "file#index" as the resolver names installed faces.
std::pair<std::string, int> fileOf(const FontRef& font) {
    const std::string& id = font.face->identity();
    // The last '#' is the separator, so a '#' inside the path stays in the path: "a#b.ttc#2"
    // splits into "a#b.ttc" and 2. An identity without '#' comes back whole as the file, and an
    // index that does not parse becomes -1.
    const size_t hash = id.rfind('#');
    return {id.substr(0, hash), int(NumberText::parseInt64(id.substr(hash + 1)).value_or(-1))};
}

// One regular face from each package stands for the whole package. The other families that the
// tests name are checked where they are used.
bool fontsInstalled() {
    return std::filesystem::exists(kLiberation + "LiberationSans-Regular.ttf") &&
           std::filesystem::exists(kNotoCjk + "NotoSansCJK-Regular.ttc");
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in:
// inside a helper it would end the helper and let the test body run on.
#define REQUIRE_FONTS()                                                                                    \
    if (!fontsInstalled()) GTEST_SKIP() << "fonts-liberation2 or fonts-noto-cjk is not installed"

// The first three columns are the request and the last two the answer. In these rows bold adds 2
// to the font id and italic adds 1, so sans bold italic is 0 + 2 + 1 = 3; the Japanese ids start
// at 4 and the mono ones at 8. Japanese characters lead to the same regular face, id 4, from the
// sans and the mono family.
TEST(InstalledFonts, BuiltInFamiliesMapToMetricCompatibleFaces) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    struct Case {
        int64_t family;
        bool bold, italic;
        char32_t ch;
        uint16_t fontId;
        std::string file;
    } cases[] = {
        {0, false, false, U'a', 0, kLiberation + "LiberationSans-Regular.ttf"},
        {0, true, false, U'W', 2, kLiberation + "LiberationSans-Bold.ttf"},
        {0, false, true, U'g', 1, kLiberation + "LiberationSans-Italic.ttf"},
        {0, true, true, U'Q', 3, kLiberation + "LiberationSans-BoldItalic.ttf"},
        {2, false, false, U'm', 8, kLiberation + "LiberationMono-Regular.ttf"},
        {2, true, false, U'm', 10, kLiberation + "LiberationMono-Bold.ttf"},
        {0, false, false, U'日', 4, kNotoCjk + "NotoSansCJK-Regular.ttc"},
        {0, true, false, U'本', 6, kNotoCjk + "NotoSansCJK-Bold.ttc"},
        {2, false, false, U'あ', 4, kNotoCjk + "NotoSansCJK-Regular.ttc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ResolvedGlyph glyph = r.resolve(c.family, c.bold, c.italic, c.ch, 16);
        EXPECT_EQ(glyph.fontId, c.fontId);
        const FontRef font = r.ctFont(glyph.fontId, 16);
        const auto [file, index] = fileOf(font);
        EXPECT_EQ(file, c.file);
        // The oracle opens the file and index the resolver reports, not just the expected path,
        // because a .ttc holds several faces and glyph ids and advances must come from the same
        // one.
        FreeTypeFace oracle(file, index);
        ASSERT_TRUE(oracle.ok());
        EXPECT_EQ(glyph.glyph, oracle.glyphOf(c.ch));
        // Compared at three sizes, one of them fractional, so that an advance rounded to whole
        // pixels or cached for a single size would show.
        for (double px : {9.0, 16.0, 37.5}) {
            EXPECT_DOUBLE_EQ(r.advance(c.family, c.bold, c.italic, c.ch, px), oracle.advancePx(c.ch, px)) << px;
        }
    }
}

// A text's font name, as an import or the user gave it, with the mono and serif flags the name
// implies (as a page's record turns into a model).
TextLayout::Model namedModel(const std::string& name, std::string text = "Hamburgefonstiv 0123") {
    TextLayout::Model m;
    m.text = std::move(text);
    m.sizePt = 12;
    m.autoWidth = true;
    m.fontName = name;
    m.mono = TextLayout::monoFontName(name);
    // Serif is asked only when the name is not a mono one, so a model made here never carries both
    // flags.
    m.serif = !m.mono && TextLayout::serifFontName(name);
    return m;
}

// Each row takes a name through the flags it implies, familyOf, resolve and ctFont to the file of
// the face that draws 'a'. Bold and italic go straight to resolve, not into the model, so the
// family must come out of the name alone, even where the name itself holds a style, as in
// "DejaVuSans-Bold".
TEST(InstalledFonts, ATextDrawsInTheInstalledFamilyItNamesElseTheGenericOne) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    const std::string urw = "/usr/share/fonts/opentype/urw-base35/";
    struct Case {
        std::string name;
        bool bold, italic;
        std::string file;  // the face drawn
    } cases[] = {
        // Installed families, by family or PostScript name, in the style asked.
        {"DejaVu Sans", false, false, dejavu + "DejaVuSans.ttf"},
        {"DejaVu Sans", true, false, dejavu + "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans", false, true, dejavu + "DejaVuSans-Oblique.ttf"},
        {"dejavu sans mono", false, false, dejavu + "DejaVuSansMono.ttf"},
        {"DejaVu Serif", true, true, dejavu + "DejaVuSerif-BoldItalic.ttf"},
        {"DejaVuSans-Bold", true, false, dejavu + "DejaVuSans-Bold.ttf"},
        {"ABCDEF+DejaVuSerif", false, false, dejavu + "DejaVuSerif.ttf"},
        {"Liberation Sans", false, false, kLiberation + "LiberationSans-Regular.ttf"},
        {"Liberation Mono", true, false, kLiberation + "LiberationMono-Bold.ttf"},
        {"Liberation Serif", false, true, kLiberation + "LiberationSerif-Italic.ttf"},
        {"Nimbus Roman", false, false, urw + "NimbusRoman-Regular.otf"},
        {"Nimbus Sans", true, false, urw + "NimbusSans-Bold.otf"},
        {"Noto Sans", false, false, "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
        // The look-alikes of names of faces not installed here.
        {"Helvetica", false, false, urw + "NimbusSans-Regular.otf"},
        {"Arial", true, false, kLiberation + "LiberationSans-Bold.ttf"},
        {"Calibri", false, false, "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"},
        {"Calibri", true, true, "/usr/share/fonts/truetype/crosextra/Carlito-BoldItalic.ttf"},
        {"Times", false, false, kLiberation + "LiberationSerif-Regular.ttf"},
        {"Times New Roman", false, false, kLiberation + "LiberationSerif-Regular.ttf"},
        {"Courier", false, false, kLiberation + "LiberationMono-Regular.ttf"},
        {"Courier New", false, false, kLiberation + "LiberationMono-Regular.ttf"},
        {"Menlo", false, false, dejavu + "DejaVuSansMono.ttf"},
        // Names of nothing installed: the generic family the name implies.
        {"Qzxv Grotesk", false, false, kLiberation + "LiberationSans-Regular.ttf"},
        {"Qzxv Serif", false, false, kLiberation + "LiberationSerif-Regular.ttf"},
        {"Qzxv Mono", false, false, kLiberation + "LiberationMono-Regular.ttf"},
        {"sans-serif", false, false, kLiberation + "LiberationSans-Regular.ttf"},
        {"serif", false, false, kLiberation + "LiberationSerif-Regular.ttf"},
        {"monospace", false, false, kLiberation + "LiberationMono-Regular.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
        // The rows reach into packages that REQUIRE_FONTS does not check, so a row whose file is
        // absent is reported and passed over, and the remaining rows still run.
        if (!std::filesystem::exists(c.file)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << c.file << " is not installed\n";
            continue;
        }
        const TextLayout::Model m = namedModel(c.name);
        const int64_t family = TextLayout::familyOf(m, r);
        const ResolvedGlyph glyph = r.resolve(family, c.bold, c.italic, U'a', 16);
        EXPECT_EQ(fileOf(r.ctFont(glyph.fontId, 16)).first, c.file);
        // What the line layout measures and draws with is that family.
        const std::optional<TextLayout::Result> laid = TextLayout::layout(m, r);
        // The assertion comes before front() is read, since an empty run list has no first run.
        ASSERT_TRUE(laid && !laid->runsLocal.empty());
        EXPECT_EQ(laid->runsLocal.front().fam, family);
    }
    // The Japanese face's name brings its face for Latin and kana alike.
    if (std::filesystem::exists(kNotoCjk + "NotoSansCJK-Regular.ttc")) {
        const int64_t family = r.familyForName("Hiragino Sans", 0);
        EXPECT_EQ(fileOf(r.ctFont(r.resolve(family, false, false, U'a', 16).fontId, 16)).first,
                  kNotoCjk + "NotoSansCJK-Regular.ttc");
        EXPECT_EQ(fileOf(r.ctFont(r.resolve(family, false, false, U'あ', 16).fontId, 16)).first,
                  kNotoCjk + "NotoSansCJK-Regular.ttc");
    }
    // The same family by any of its names is one family; a mono flag the name disagrees with wins.
    EXPECT_EQ(r.familyForName("DejaVu Sans", 0), r.familyForName("DejaVuSans", 0));
    // namedFamily turns the id back into the family's display name, without the style that was
    // part of the name asked for.
    EXPECT_EQ(r.namedFamily(r.familyForName("DejaVuSans-Bold", 0)), "DejaVu Sans");
    // A PDF's font name, cleaned, sets the style apart by a space; it still names the family.
    EXPECT_EQ(r.namedFamily(r.familyForName("DejaVuSans Bold", 0)), "DejaVu Sans");
    EXPECT_EQ(r.namedFamily(r.familyForName("DejaVuSansMono Oblique", 2)), "DejaVu Sans Mono");
    // The flag is changed after namedModel has set it from the name, which makes name and flag
    // disagree. The result is then the generic family that fits the flag: 2 for mono here, and 0
    // for the proportional case below.
    TextLayout::Model madeMono = namedModel("DejaVu Sans");
    madeMono.mono = true;
    EXPECT_EQ(TextLayout::familyOf(madeMono, r), 2);
    TextLayout::Model madeProportional = namedModel("Liberation Mono");
    // The name is a mono one, so namedModel left serif false; clearing mono leaves both flags off,
    // which is why the generic sans family 0 is expected and not the serif one.
    madeProportional.mono = false;
    EXPECT_EQ(TextLayout::familyOf(madeProportional, r), 0);
}

TEST(InstalledFonts, TextsInDejaVuSansAndLiberationSansMeasureAsTheirOwnFaces) {
    REQUIRE_FONTS();
    const std::string dejavuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavuFile)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    AnnotFontResolver& r = AnnotFontResolver::shared();
    FreeTypeFace dejavu(dejavuFile, 0), liberation(kLiberation + "LiberationSans-Regular.ttf", 0);
    ASSERT_TRUE(dejavu.ok() && liberation.ok());
    const std::string text = "Hamburgefonstiv";
    const double px = 16;  // 12 pt
    double dejavuWidth = 0, liberationWidth = 0;
    // The text is ASCII, so each byte is one character and can be passed as a code point.
    for (unsigned char c : text) {
        dejavuWidth += dejavu.advancePx(c, px);
        liberationWidth += liberation.advancePx(c, px);
    }
    // Each measured width may miss its expected value by up to 1 px. With the two expectations
    // more than 4 px apart, no width can satisfy both checks, so passing shows that the right face
    // was measured.
    ASSERT_GT(std::abs(dejavuWidth - liberationWidth), 4.0);  // the faces differ enough to tell
    const double measuredDejaVu = TextLayout::naturalWidth(namedModel("DejaVu Sans", text), 12, r);
    const double measuredLiberation = TextLayout::naturalWidth(namedModel("Liberation Sans", text), 12, r);
    EXPECT_NEAR(measuredDejaVu, dejavuWidth, 1.0);
    EXPECT_NEAR(measuredLiberation, liberationWidth, 1.0);
    // Line height follows the face too.
    const auto laid = TextLayout::layout(namedModel("DejaVu Sans", text), r);
    ASSERT_TRUE(laid);
    // The model's 12 pt is 16 px, so the ascent is compared at the same px as the widths above.
    EXPECT_NEAR(laid->ascent, dejavu.ascentDescent(px).ascent, 0.5);
}

TEST(InstalledFonts, WidthsAreUnkernedSumsOfAdvances) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    FreeTypeFace sans(kLiberation + "LiberationSans-Regular.ttf", 0);
    ASSERT_TRUE(sans.ok());
    // "AV" and "To" kern in the font; the width must not.
    for (std::string text : {"AV", "To", "Hello, world"}) {
        double expected = 0;
        // The advances are added in text order, as floating-point sums depend on the order of
        // their terms and the comparison below allows only a few units in the last place.
        for (unsigned char c : text) expected += sans.advancePx(c, 20);
        EXPECT_DOUBLE_EQ(r.measure(text, 0, false, false, 20), expected) << text;
    }
}

// Every pair is checked in two faces: the built-in sans at 20 px and the bold serif at 30 px. An
// answer that ignored family, style or size would differ from at least one of them for a pair that
// kerns.
TEST(InstalledFonts, PairKerningIsTheFacesOwn) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    FreeTypeFace sans(kLiberation + "LiberationSans-Regular.ttf", 0);
    FreeTypeFace serif(kLiberation + "LiberationSerif-Bold.ttf", 0);
    ASSERT_TRUE(sans.ok() && serif.ok());
    struct Case { char32_t left, right; };
    for (const Case c : {Case{U'A', U'V'}, Case{U'T', U'o'}, Case{U'L', U'T'}, Case{U'a', U'b'}, Case{U'1', U'1'}}) {
        SCOPED_TRACE(std::to_string(uint32_t(c.left)) + " " + std::to_string(uint32_t(c.right)));
        EXPECT_NEAR(r.kerning(0, false, false, c.left, c.right, 20), sans.kerningPx(c.left, c.right, 20), 1e-9);
        EXPECT_NEAR(r.kerning(AnnotFontResolver::kSerifFamily, true, false, c.left, c.right, 30),
                    serif.kerningPx(c.left, c.right, 30), 1e-9);
    }
    // Without this, the loop above would also pass if both sides gave 0 for every pair. It shows
    // that the font has kerning and that the sign is the one that tightens.
    EXPECT_LT(r.kerning(0, false, false, U'A', U'V', 20), -0.5);  // the fixture pair does kern
    // Drawn in two faces, a pair has nothing to kern.
    EXPECT_EQ(r.kerning(0, false, false, U'A', U'\u3042', 20), 0);
}

// Kerned text, plain and in markup: each line as wide as its advances and the face's pairs (read
// with FreeType), broken by those widths, and cut into runs where a pair moves the glyph after it,
// each run starting where the kerned glyph is drawn.
TEST(InstalledFonts, KernedTextIsMeasuredBrokenAndPlacedByItsPairs) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    FreeTypeFace sans(kLiberation + "LiberationSans-Regular.ttf", 0);
    ASSERT_TRUE(sans.ok());
    const std::string text = "AVATAR To WAVY LTA";
    const double px = 20 * TextLayout::PT_TO_PX;
    std::vector<double> kernedX;  // where each glyph is drawn, kerned
    double kerned = 0, unkerned = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The pair's adjustment is added before the position is stored and the advance after it,
        // so kernedX holds the place where the glyph is really drawn. If 'A' advances 18 px and
        // the pair with 'V' is -1.5, the 'V' is stored at 16.5.
        if (i > 0) kerned += sans.kerningPx(text[i - 1], text[i], px);
        kernedX.push_back(kerned);
        kerned += sans.advancePx(text[i], px);
        unkerned += sans.advancePx(text[i], px);
    }
    // The gap must be wide enough for the two rounded-up widths to differ and for a box width
    // halfway between them to separate the two cases at the end of the loop.
    ASSERT_LT(kerned, unkerned - 3);
    // The same text is laid out once from plain text and once from markup, and both have to reach
    // the same numbers.
    for (const bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "markup" : "plain");
        TextLayout::Model m;
        m.text = text;
        if (rich) m.html = "<span>" + text + "</span>";
        m.sizePt = 20;
        m.color = "#000";
        m.kern = true;
        m.autoWidth = true;
        const auto laid = TextLayout::layout(m, r);
        ASSERT_TRUE(laid);
        // The layout's width is rounded up to a whole pixel. Taking off 1e-9 first keeps a sum
        // that is a whole number but for rounding noise, such as 240.0000000001, from being
        // expected as 241.
        EXPECT_EQ(laid->w, std::ceil(kerned - 1e-9));
        std::string joined;
        // More than three runs shows that the line was really cut at kerned pairs; a single run
        // would have nowhere to put the adjustments.
        ASSERT_GT(laid->runsLocal.size(), 3u);
        for (const TextLayout::Run& run : laid->runsLocal) {
            // The bytes joined so far are the index of this run's first character, as the text is
            // ASCII. After the runs "A" and "V", for example, joined.size() is 2 and the next run
            // must start at kernedX[2].
            EXPECT_NEAR(run.lx, kernedX[joined.size()], 1e-6) << run.text;
            joined += run.text;
        }
        EXPECT_EQ(joined, text);
        const TextLayout::Run& last = laid->runsLocal.back();
        // Inside a run no pair moves a glyph, so the plain sum of advances from the last run's
        // start must end at the full kerned width.
        EXPECT_NEAR(last.lx + r.measure(last.text, last.fam, false, false, last.px), kerned, 1e-6);
        // Without kerning: one run, the advances' sum.
        m.kern = false;
        const auto plain = TextLayout::layout(m, r);
        ASSERT_TRUE(plain && plain->runsLocal.size() == 1);
        EXPECT_EQ(plain->w, std::ceil(unkerned - 1e-9));
        // Between the two widths the kerned line fits and the other breaks.
        m.autoWidth = false;
        // Halfway between the widths: with 300 kerned and 310 unkerned the box is 305 wide. The
        // unkerned text needs a second line there, while the kerned text stays on one. Auto width
        // is switched off first so that this width decides the breaks.
        m.w = (kerned + unkerned) / 2;
        EXPECT_EQ(TextLayout::layout(m, r)->lineCharCounts.size(), 2u);
        m.kern = true;
        EXPECT_EQ(TextLayout::layout(m, r)->lineCharCounts.size(), 1u);
    }
}

TEST(InstalledFonts, VerticalMetricsFromTheFaceTables) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    FreeTypeFace sans(kLiberation + "LiberationSans-Regular.ttf", 0);
    FreeTypeFace mono(kLiberation + "LiberationMono-Bold.ttf", 0);
    ASSERT_TRUE(sans.ok() && mono.ok());
    const AscentDescent ad = r.ascentDescent(0, false, false, 32);
    EXPECT_DOUBLE_EQ(ad.ascent, sans.ascentDescent(32).ascent);
    EXPECT_DOUBLE_EQ(ad.descent, sans.ascentDescent(32).descent);
    // The sign is checked apart from the oracle, since callers need both as distances from the
    // baseline: the descent is positive although the table stores it as a negative height.
    EXPECT_GT(ad.ascent, 0);
    EXPECT_GT(ad.descent, 0);
    const UnderlineMetrics u = r.underlineMetrics(2, true, false, 32);
    EXPECT_DOUBLE_EQ(u.offsetBelowBaseline, mono.underline(32).offsetBelowBaseline);
    EXPECT_DOUBLE_EQ(u.thickness, mono.underline(32).thickness);
}

// A character that no built-in face holds goes to a face found on the system, whose id lies from
// 0x8000 up to but not including 0xC000. Which face that is depends on the machine, so the test
// names none and asks the resolver for its file.
TEST(InstalledFonts, SystemFallbackFaceIsKnownByFileAndKeepsItsId) {
    REQUIRE_FONTS();
    AnnotFontResolver& r = AnnotFontResolver::shared();
    FreeTypeFace sans(kLiberation + "LiberationSans-Regular.ttf", 0);
    FreeTypeFace cjk(kNotoCjk + "NotoSansCJK-Regular.ttc", 0);
    const char32_t an = U'\u10D0', ban = U'\u10D1';  // Georgian letters
    // If a built-in face had the letter, the system fallback would not be reached and the id range
    // below would not apply.
    if (sans.has(an) || cjk.has(an)) GTEST_SKIP() << "the installed built-in faces cover Georgian";
    const ResolvedGlyph first = r.resolve(0, false, false, an, 16);
    if (first.glyph == 0) GTEST_SKIP() << "no installed face covers Georgian";
    EXPECT_GE(first.fontId, 0x8000);
    EXPECT_LT(first.fontId, 0xC000);
    // The second letter must reuse the id of the first. A new id for each character would make one
    // face look like several and split text drawn in it.
    EXPECT_EQ(r.resolve(0, false, false, ban, 16).fontId, first.fontId);
    const auto [file, index] = fileOf(r.ctFont(first.fontId, 16));
    FreeTypeFace oracle(file, index);
    ASSERT_TRUE(oracle.ok()) << file;
    EXPECT_DOUBLE_EQ(r.advance(0, false, false, an, 16), oracle.advancePx(an, 16));
}

// The serif bytes are loaded twice on purpose: the two faces must have different identities
// although their content is the same, so an identity cannot be derived from the bytes alone.
TEST(InstalledFonts, FacesFromBytesEachHaveTheirOwnIdentityAndKeepTheirFile) {
    REQUIRE_FONTS();
    const std::shared_ptr<FontBackend> backend = makeSystemFontBackend();
    auto serifBytes = std::make_shared<const std::vector<uint8_t>>(testing::readFileBytes(kLiberation + "LiberationSerif-Regular.ttf"));
    auto sansBytes = std::make_shared<const std::vector<uint8_t>>(testing::readFileBytes(kLiberation + "LiberationSans-Regular.ttf"));
    const FontFaceRef serif = backend->faceFromBytes(serifBytes), sans = backend->faceFromBytes(sansBytes);
    const FontFaceRef serifAgain = backend->faceFromBytes(serifBytes);
    ASSERT_TRUE(serif && sans && serifAgain);
    EXPECT_NE(serif->identity(), sans->identity());
    EXPECT_NE(serif->identity(), serifAgain->identity());
    // The '#' marks an identity made of a file and an index, as fileOf splits it. A face from
    // memory has no such file and must not look as if it had.
    for (const FontFaceRef& face : {serif, sans}) EXPECT_EQ(face->identity().find('#'), std::string::npos) << face->identity();
    // Shared pointers compare by address, so this asks for the very buffer that was handed in, not
    // for an equal copy.
    EXPECT_EQ(serif->fileBytes(), serifBytes);
    EXPECT_EQ(sans->fileBytes(), sansBytes);
    const FontFaceRef installed = backend->namedFace("Helvetica", false, false);
    ASSERT_TRUE(installed);
    // An installed face has no bytes to give back; its file is known through its identity instead.
    EXPECT_FALSE(installed->fileBytes());
    EXPECT_NE(installed->identity().find('#'), std::string::npos);
}

TEST(InstalledFonts, AFontFileRegisteredAsEmbeddedMeasuresAsItself) {
    REQUIRE_FONTS();
    // A resolver of its own, because registering a font changes the resolver and the shared one
    // serves the other tests.
    AnnotFontResolver r(makeSystemFontBackend());
    const std::vector<uint8_t> bytes = testing::readFileBytes(kLiberation + "LiberationSerif-Regular.ttf");
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(r.registerEmbeddedFont("QVserif", bytes), AnnotFontResolver::Registration::Registered);
    FreeTypeFace serif(kLiberation + "LiberationSerif-Regular.ttf", 0);
    // The second argument is the embedded font's id; the family and style after it are the
    // fallback for characters the embedded face lacks. Both letters are in the face, so the width
    // is the sum of its own two advances.
    EXPECT_DOUBLE_EQ(r.measureEmbedded("Aa", "QVserif", 0, false, false, 16),
                     serif.advancePx(U'A', 16) + serif.advancePx(U'a', 16));
    EXPECT_EQ(r.ascentDescentEmbedded("QVserif", 16), serif.ascentDescent(16));
    // A character the embedded face lacks comes from the fallback style.
    EXPECT_DOUBLE_EQ(r.advanceEmbedded("QVserif", 0, false, false, U'日', 16), r.advance(0, false, false, U'日', 16));

    // Bytes that merely look like an sfnt header register but give no face: text falls back.
    std::vector<uint8_t> hollow(bytes.begin(), bytes.begin() + 12);
    // The first 12 bytes are the sfnt header, which still announces tables, while the table
    // records that should follow are zeros. Registration accepts the data, yet no face can be made
    // from it: there are no metrics, and 'a' is measured in the fallback style.
    hollow.resize(4096, 0);
    ASSERT_EQ(r.registerEmbeddedFont("QVhollow", hollow), AnnotFontResolver::Registration::Registered);
    EXPECT_FALSE(r.ascentDescentEmbedded("QVhollow", 16));
    EXPECT_DOUBLE_EQ(r.advanceEmbedded("QVhollow", 0, false, false, U'a', 16), r.advance(0, false, false, U'a', 16));
}

}  // namespace installed_fonts_test
}  // namespace kestrilo
