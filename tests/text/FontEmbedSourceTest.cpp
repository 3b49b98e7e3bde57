// The font resolver's embed source: over faces whose tables the test writes, and over the installed
// fonts, whose subsets FreeType reads back.
#include "text/FontEmbedSource.h"

#include "CffFixture.h"
#include "FreeTypeFace.h"
#include "foundation/NumberText.h"
#include "text/AnnotFontResolver.h"
#include "vector_common/TrueTypeFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrilo {
namespace {

// Checks which faces a FontEmbedSource agrees to embed, what kind of subset it cuts, and whether
// that subset still draws the same outlines. A test gets a source from an AnnotFontResolver,
// resolves a character to a font key and glyph id, then passes that key to isEmbeddable and
// subsetFont, which have to agree. The first two tests put hand-written tables behind the resolver
// through small FontBackend classes; the others use installed fonts and skip when the expected one
// is absent. The source does not keep its resolver alive, so each test holds the resolver for as
// long as it expects answers.
constexpr uint32_t tagOf(const char* t) {
    // Each char goes through uint8_t first, because a negative plain char would otherwise
    // sign-extend over the other bytes. Exactly four characters are read, so short names need
    // their padding space, as in "CFF ". For example, "OS/2" gives 0x4F532F32.
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// A face that covers "A" (glyph 1) and "B" (glyph 2) and holds the tables it is given.
class TableFace final : public FontFace {
public:
    explicit TableFace(std::map<std::string, std::vector<uint8_t>> tables) : tables_(std::move(tables)) {}
    // Characters other than A and B give 0, the missing glyph, which the tests use to provoke a
    // failed lookup.
    uint32_t glyph(char32_t c) const override { return c == U'A' ? 1 : c == U'B' ? 2 : 0; }
    double advance(uint32_t) const override { return 500; }
    const FaceMetrics& metrics() const override { return metrics_; }
    const std::string& postScriptName() const override { return name_; }
    const std::string& identity() const override { return name_; }
    // The map is keyed by name, so each entry's name is turned into a tag and compared. An absent
    // table comes back as an empty vector.
    std::vector<uint8_t> table(uint32_t tag) const override {
        for (const auto& [name, bytes] : tables_)
            if (tagOf(name.c_str()) == tag) return bytes;
        return {};
    }

private:
    std::map<std::string, std::vector<uint8_t>> tables_;
    FaceMetrics metrics_{};
    std::string name_ = "TableFace";
};

class TableBackend final : public FontBackend {
public:
    explicit TableBackend(FontFaceRef face) : face_(std::move(face)) {}
    // Family and style are ignored, so every request lands on the one face under test. With no
    // fallback face either, a character it lacks cannot be answered from elsewhere.
    FontFaceRef namedFace(std::string_view, bool, bool) override { return face_; }
    FontFaceRef fallbackFace(std::string_view, bool, bool, char32_t) override { return nullptr; }
    FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>>) override { return nullptr; }

private:
    FontFaceRef face_;
};

std::map<std::string, std::vector<uint8_t>> glyfTables() {
    testing::TrueTypeShape fontShape;
    // Three glyphs, ids 0 to 2, so the ids that TableFace gives for A and B both exist in the
    // outlines.
    fontShape.glyphs = {testing::simpleGlyph(4), testing::simpleGlyph(5), testing::simpleGlyph(6)};
    return testing::fontTables(fontShape);
}

std::vector<uint8_t> os2(uint16_t fsType) {
    // 78 bytes is the length of a version 0 OS/2 table; all fields but fsType stay zero.
    std::vector<uint8_t> t(78, 0);
    // fsType sits at byte offset 8, high byte first: 0x0200 is stored as 02 00.
    t[8] = uint8_t(fsType >> 8), t[9] = uint8_t(fsType);
    return t;
}

TEST(FontEmbedSource, EmbedsByTheFaceTablesAndItsEmbeddingRights) {
    enum class Kind { none, trueType, cff };
    const auto cffTables = [](bool cidKeyed) {
        testing::CffShape shape;
        shape.ros = cidKeyed;
        // The hmtx bytes are two records of advance and side bearing: 0x01F4 is 500 and 0x0258 is
        // 600, both with bearing 0.
        return std::map<std::string, std::vector<uint8_t>>{{"CFF ", testing::buildCff(shape)},
                                                           {"head", testing::headTable()},
                                                           {"hhea", testing::hheaTable(880, -120, 2)},
                                                           {"hmtx", {0x01, 0xF4, 0, 0, 0x02, 0x58, 0, 0}}};
    };
    const auto merged = [](auto a, const auto& b) {
        // insert keeps an entry that already exists, so where both maps hold a table the first
        // argument's bytes win. Taking a by value leaves the caller's map untouched.
        a.insert(b.begin(), b.end());
        return a;
    };
    auto noLoca = glyfTables();
    // glyf data cannot be located without loca, so a face in this state must be treated as having
    // no usable TrueType outlines.
    noLoca.erase("loca");
    struct Case {
        const char* what;
        std::map<std::string, std::vector<uint8_t>> tables;
        Kind kind;
    };
    // The rights cases turn on how fsType bits combine. 0x0002 alone forbids embedding, but 0x000A
    // is 0x0002 with 0x0008, and the more permissive editable bit decides. 0x0200 allows bitmaps
    // only, so outlines are refused. Among the outline cases, complete glyf tables take precedence
    // over CFF, and CFF counts only when CID-keyed.
    const Case cases[] = {
        {"glyf outlines", glyfTables(), Kind::trueType},
        {"preview and print", merged(glyfTables(), std::map<std::string, std::vector<uint8_t>>{{"OS/2", os2(0x0004)}}),
         Kind::trueType},
        {"restricted, editable bit too", merged(glyfTables(), std::map<std::string, std::vector<uint8_t>>{{"OS/2", os2(0x000A)}}),
         Kind::trueType},
        {"restricted licence", merged(glyfTables(), std::map<std::string, std::vector<uint8_t>>{{"OS/2", os2(0x0002)}}),
         Kind::none},
        {"bitmap embedding only", merged(glyfTables(), std::map<std::string, std::vector<uint8_t>>{{"OS/2", os2(0x0200)}}),
         Kind::none},
        {"name-keyed CFF", cffTables(false), Kind::none},
        {"CID-keyed CFF, TrueType tables without loca", merged(noLoca, cffTables(true)), Kind::cff},
        {"both kinds", merged(glyfTables(), cffTables(true)), Kind::trueType},
        {"no outlines", {{"head", testing::headTable()}}, Kind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fonts = std::make_shared<AnnotFontResolver>(std::make_shared<TableBackend>(std::make_shared<TableFace>(c.tables)));
        const FontEmbedSource source = fonts->makeFontEmbedSource();
        const auto glyph = source.resolveGlyph(0, false, false, U'B');
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->glyphID, 2);
        EXPECT_EQ(source.isEmbeddable(glyph->fontKey), c.kind != Kind::none);
        const auto subset = source.subsetFont(glyph->fontKey, {2});
        ASSERT_EQ(subset.has_value(), c.kind != Kind::none);
        if (subset) {
            // A false result here means the variant holds the TrueType subset, so the one check
            // covers both expected kinds.
            EXPECT_EQ(std::holds_alternative<CFFSubsetter::Result>(*subset), c.kind == Kind::cff);
        }
    }

    auto fonts = std::make_shared<AnnotFontResolver>(std::make_shared<TableBackend>(std::make_shared<TableFace>(glyfTables())));
    FontEmbedSource source = fonts->makeFontEmbedSource();
    EXPECT_EQ(source.resolveGlyph(0, false, false, U'Z'), std::nullopt);  // glyph 0: the missing box
    EXPECT_FALSE(source.isEmbeddable(-1));
    // Keys are wider than the 16-bit font ids. Cut down to 16 bits, 65536 would become 0, a valid
    // style id, so the range has to be checked before narrowing.
    EXPECT_FALSE(source.isEmbeddable(65536));
    EXPECT_FALSE(source.subsetFont(65536, {1}).has_value());
    fonts.reset();  // the source holds its resolver weakly
    // The face does cover A, so the empty answer can come only from the resolver being gone.
    EXPECT_EQ(source.resolveGlyph(0, false, false, U'A'), std::nullopt);
    EXPECT_FALSE(source.isEmbeddable(0));
}

// The named faces hold no glyphs; font bytes registered as embedded become a face covering "A" and
// "B" over the test's glyf tables.
class EmbeddedOnlyBackend final : public FontBackend {
public:
    // This face still maps A and B to glyphs 1 and 2, but has no tables. An answer taken from it
    // by mistake would carry a style's key and fail the embedding check.
    FontFaceRef namedFace(std::string_view, bool, bool) override { return empty_; }
    FontFaceRef fallbackFace(std::string_view, bool, bool, char32_t) override { return nullptr; }
    FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>>) override {
        return std::make_shared<TableFace>(glyfTables());
    }

private:
    FontFaceRef empty_ = std::make_shared<TableFace>(std::map<std::string, std::vector<uint8_t>>{});
};

TEST(FontEmbedSource, AnEmbeddedFontGivesItsOwnGlyphsAndIsSubsetFromItsTables) {
    auto fonts = std::make_shared<AnnotFontResolver>(std::make_shared<EmbeddedOnlyBackend>());
    std::vector<uint8_t> sfnt(12 + 16, 0);  // enough of a TrueType header to register
    // Together with the zeros this spells version 00 01 00 00 and a table count of 1, matching the
    // single 16-byte record after the 12-byte header.
    sfnt[1] = 1, sfnt[5] = 1;
    ASSERT_EQ(fonts->registerEmbeddedFont("QVfile", sfnt), AnnotFontResolver::Registration::Registered);
    FontEmbedSource source = fonts->makeFontEmbedSource();
    ASSERT_TRUE(source.resolveEmbeddedGlyph);
    const auto glyph = source.resolveEmbeddedGlyph("QVfile", U'B');
    ASSERT_TRUE(glyph);
    EXPECT_GE(glyph->fontKey, 0xC000);  // the embedded face's own id, not a style's
    EXPECT_EQ(glyph->glyphID, 2);
    EXPECT_TRUE(source.isEmbeddable(glyph->fontKey));
    const auto subset = source.subsetFont(glyph->fontKey, {2});
    ASSERT_TRUE(subset);
    EXPECT_TRUE(std::holds_alternative<TrueTypeSubsetter::Result>(*subset));

    EXPECT_EQ(source.resolveEmbeddedGlyph("QVfile", U'Z'), std::nullopt);  // the font lacks it
    EXPECT_EQ(source.resolveEmbeddedGlyph("QVother", U'A'), std::nullopt);  // not registered
    EXPECT_EQ(source.resolveEmbeddedGlyph("", U'A'), std::nullopt);
    fonts.reset();
    EXPECT_EQ(source.resolveEmbeddedGlyph("QVfile", U'A'), std::nullopt);
}

// "file#index" as the resolver names installed faces.
std::pair<std::string, int> fileOf(const FontFaceRef& face) {
    const std::string& id = face->identity();
    // Searching from the end keeps any '#' inside the path itself: "a#b.ttc#2" splits into
    // "a#b.ttc" and 2.
    const size_t hash = id.rfind('#');
    // An index that does not parse becomes -1.
    return {id.substr(0, hash), int(NumberText::parseInt64(id.substr(hash + 1)).value_or(-1))};
}

TEST(FontEmbedSource, InstalledTrueTypeSubsetsLoadInFreeTypeWithTheirOutlines) {
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    const FontEmbedSource source = fonts.makeFontEmbedSource();
    const std::u32string text = U"Héllo ŵ";
    std::set<uint16_t> glyphs;
    std::optional<int64_t> key;
    for (const char32_t ch : text) {
        const auto g = source.resolveGlyph(0, false, false, ch);
        ASSERT_TRUE(g) << uint32_t(ch);
        // A subset is cut from one face, so the sample is usable only if all its characters share
        // a key.
        if (key && *key != g->fontKey) GTEST_SKIP() << "Arial's look-alike lacks a character of the sample";
        key = g->fontKey;
        glyphs.insert(g->glyphID);
    }
    const auto [file, index] = fileOf(fonts.ctFont(uint16_t(*key), 64).face);
    if (file.find("Liberation") == std::string::npos) GTEST_SKIP() << "Liberation Sans (fonts-liberation2) is not installed";
    ASSERT_TRUE(source.isEmbeddable(*key));
    const auto subset = source.subsetFont(*key, glyphs);
    ASSERT_TRUE(subset);
    ASSERT_TRUE(std::holds_alternative<TrueTypeSubsetter::Result>(*subset));
    const auto& result = std::get<TrueTypeSubsetter::Result>(*subset);
    testing::expectWellFormed(result.fontData);

    const testing::FtFace original(file, index), cut(result.fontData);
    ASSERT_TRUE(original.get());
    ASSERT_TRUE(cut.get()) << "FreeType refuses the subset";
    // The subset keeps the original glyph numbering, which lets the loop below look up the same id
    // in both faces.
    EXPECT_EQ(cut.get()->num_glyphs, original.get()->num_glyphs);
    EXPECT_EQ(cut.get()->units_per_EM, result.unitsPerEm);
    for (const uint16_t g : glyphs) {
        SCOPED_TRACE(g);
        const auto a = original.outline(g), b = cut.outline(g);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a == *b);  // composites (é, ŵ) drawn through their kept components
        // Two empty outlines would also compare equal, so only the space may be without points.
        EXPECT_TRUE(!b->points.empty() || g == FT_Get_Char_Index(original.get(), U' '));
    }
    // Z is not in the sample, so its id must still load from the subset, but with nothing drawn.
    const unsigned dropped = FT_Get_Char_Index(original.get(), U'Z');
    ASSERT_EQ(glyphs.count(uint16_t(dropped)), 0u);
    const auto empty = cut.outline(dropped);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->points.empty());
    EXPECT_LT(result.fontData.size(), std::filesystem::file_size(file) / 4);
}

TEST(FontEmbedSource, JapaneseGoesAsCff) {
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    const FontEmbedSource source = fonts.makeFontEmbedSource();
    const auto kanji = source.resolveGlyph(1, false, false, U'日');
    if (!kanji || fileOf(fonts.ctFont(uint16_t(kanji->fontKey), 64).face).first.find("NotoSansCJK") == std::string::npos)
        GTEST_SKIP() << "Noto Sans CJK (fonts-noto-cjk) is not installed";
    // Without TrueType tables, the subset has to come from the CFF path.
    EXPECT_FALSE(fonts.trueTypeTables(kanji->fontKey));
    ASSERT_TRUE(source.isEmbeddable(kanji->fontKey));
    const auto subset = source.subsetFont(kanji->fontKey, {kanji->glyphID});
    ASSERT_TRUE(subset);
    ASSERT_TRUE(std::holds_alternative<CFFSubsetter::Result>(*subset));
    EXPECT_TRUE(CFFSubsetter::isCIDKeyed(ByteView(std::get<CFFSubsetter::Result>(*subset).fontData)));

}

// Every family set in the colour emoji face, whose glyphs are bitmaps only (no glyf, no CFF).
class EmojiBackend final : public FontBackend {
public:
    EmojiBackend() : system_(makeSystemFontBackend()), face_(system_->namedFace("Noto Color Emoji", false, false)) {}
    FontFaceRef namedFace(std::string_view, bool, bool) override { return face_; }
    FontFaceRef fallbackFace(std::string_view, bool, bool, char32_t) override { return nullptr; }
    FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>>) override { return nullptr; }
    // Members are initialised in declaration order and face_ is obtained through system_, so
    // system_ must stay first.
    std::shared_ptr<FontBackend> system_;
    FontFaceRef face_;
};

TEST(FontEmbedSource, ABitmapOnlyFaceIsNotEmbedded) {
    auto backend = std::make_shared<EmojiBackend>();
    // A system lookup may substitute another font for a missing name, so a non-null face is not
    // enough and its identity is checked too.
    if (!backend->face_ || backend->face_->identity().find("NotoColorEmoji") == std::string::npos)
        GTEST_SKIP() << "Noto Color Emoji (fonts-noto-color-emoji) is not installed";
    auto fonts = std::make_shared<AnnotFontResolver>(backend);
    const FontEmbedSource source = fonts->makeFontEmbedSource();
    const auto emoji = source.resolveGlyph(0, false, false, U'😀');
    // The character does resolve, so the refusals that follow are about the face's tables and not
    // a missing glyph.
    ASSERT_TRUE(emoji);
    EXPECT_FALSE(source.isEmbeddable(emoji->fontKey));
    EXPECT_FALSE(source.subsetFont(emoji->fontKey, {emoji->glyphID}).has_value());
}

}  // namespace
}  // namespace kestrilo
