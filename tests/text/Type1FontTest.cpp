// Type 1 programs as PDF files embed them: the built-in encoding, and the outlines FreeType reads
// from the CFF they become (flex, seac and div included), on a small font written by the test.
#include "FreeTypeFace.h"
#include "Type1Fixture.h"
#include "text/EmbeddedFontImport.h"
#include "text/Type1Font.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The names of the test font, as the PDF import names glyphs.
std::optional<char32_t> characterOf(std::string_view glyph) {
    if (glyph == "Aacute") return U'\u00C1';
    if (glyph.size() == 1) return char32_t(glyph[0]);
    return std::nullopt;
}

std::vector<std::pair<long, long>> points(const testing::FtFace& face, unsigned glyph) {
    std::vector<std::pair<long, long>> out;
    if (const std::optional<testing::Outline> o = face.outline(glyph))
        for (const FT_Vector& v : o->points) out.emplace_back(v.x, v.y);
    return out;
}

TEST(Type1Font, TheBuiltInEncodingNamesTheCodes) {
    const Bytes font = bytes(testing::type1TestFont());
    const auto encoding = Type1Font::builtInEncoding(font);
    ASSERT_TRUE(encoding);
    EXPECT_EQ(*encoding, (std::map<int64_t, std::string>{{1, "A"}, {2, "a"}, {3, "Aacute"}}));

    const auto standard =
        Type1Font::builtInEncoding(bytes(testing::type1Program({}, {{"a", "0 500 hsbw endchar"}}, "StandardEncoding def")));
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->at(39), "quoteright");
    EXPECT_EQ(standard->at(97), "a");
    EXPECT_EQ(standard->at(225), "AE");
    EXPECT_FALSE(standard->count(128));
}

TEST(Type1Font, OutlinesBecomeACFFThatFreeTypeDraws) {
    const Bytes font = bytes(testing::type1TestFont());
    const auto e = EmbeddedFontImport::extractType1(font, characterOf);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EmbeddedFontImport::SourceKind::wrappedCFF);
    EXPECT_EQ(e->numGlyphs, 5);  // .notdef first, then the program's order
    EXPECT_EQ(e->contentId, EmbeddedFontImport::contentId(font));
    testing::FtFace face(e->data);
    ASSERT_TRUE(face.get());
    char name[32];
    ASSERT_EQ(FT_Get_Glyph_Name(face.get(), 0, name, sizeof name), 0);
    EXPECT_STREQ(name, ".notdef");

    // The names give the characters (a Unicode cmap), so text finds its glyphs; the widths are the hmtx.
    const FT_UInt a = FT_Get_Char_Index(face.get(), 'a'), A = FT_Get_Char_Index(face.get(), 'A'),
                  Aacute = FT_Get_Char_Index(face.get(), 0xC1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(A, 0u);
    ASSERT_NE(Aacute, 0u);

    // div gives the width.
    ASSERT_EQ(FT_Load_Glyph(face.get(), a, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face.get()->glyph->metrics.horiAdvance, 500);
    using P = std::vector<std::pair<long, long>>;
    EXPECT_EQ(points(face, a), (P{{50, 0}, {450, 0}, {450, 400}, {50, 400}}));
    // Flex is its two curves.
    EXPECT_EQ(points(face, A), (P{{100, 0}, {150, 10}, {180, 20}, {200, 20}, {220, 20}, {250, 10}, {300, 0}, {300, -100}}));
    // seac: the base glyph, then the accent moved by (adx - asb, ady).
    P composite = points(face, A);
    for (auto p : P{{50, 700}, {150, 700}, {150, 800}}) composite.push_back(p);
    EXPECT_EQ(points(face, Aacute), composite);
    ASSERT_EQ(FT_Load_Glyph(face.get(), Aacute, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face.get()->glyph->metrics.horiAdvance, 600);

    // The CFF keeps the program's FontBBox: a subset of it, embedded in an export, is read with the
    // box a renderer sizes its glyphs by.
    testing::FtFace bare(face.table("CFF "));
    ASSERT_TRUE(bare.get());
    EXPECT_EQ(bare.get()->bbox.xMin, -50);
    EXPECT_EQ(bare.get()->bbox.yMin, -200);
    EXPECT_EQ(bare.get()->bbox.xMax, 950);
    EXPECT_EQ(bare.get()->bbox.yMax, 900);
}

TEST(Type1Font, DamagedProgramsAreRefused) {
    const std::string good = testing::type1TestFont();
    const size_t eexec = good.find("eexec") + 6;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"clear text only", good.substr(0, eexec)},
        {"cut inside the private part", good.substr(0, eexec + 200)},
        {"no glyphs", testing::type1Program({}, {}, "StandardEncoding def")},
        {"a subroutine calling itself", testing::type1Program({"0 callsubr"}, {{"a", "0 500 hsbw 0 callsubr endchar"}},
                                                               "StandardEncoding def")},
        {"seac of missing glyphs", testing::type1Program({}, {{"b", "0 500 hsbw 0 0 0 65 194 seac"}}, "StandardEncoding def")},
        {"operators without operands", testing::type1Program({}, {{"a", "rmoveto rlineto div endchar"}}, "StandardEncoding def")},
    };
    for (const auto& [what, program] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(EmbeddedFontImport::extractType1(bytes(program), characterOf));
    }
    // A glyph that cannot be drawn is left out; the others stay.
    const auto e = EmbeddedFontImport::extractType1(bytes(testing::type1Program(
        {}, {{"a", "0 500 hsbw 0 0 rmoveto 10 0 rlineto endchar"}, {"b", "div"}}, "StandardEncoding def")), characterOf);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->numGlyphs, 2);
}

}  // namespace
}  // namespace kestrilo
