// Fonts taken from imported PDFs: installed Liberation (TrueType), Nimbus Sans (name-keyed CFF) and
// Noto Sans CJK JP (CID-keyed CFF) stand in for embedded streams, and FreeType loads what comes out.
#include "FreeTypeFace.h"
#include "support/TestSupport.h"
#include "text/CFFSubsetter.h"
#include "text/EmbeddedFontImport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrilo {
namespace {

namespace Import = EmbeddedFontImport;
using Bytes = std::vector<uint8_t>;

// Tests that read one of these paths skip themselves when it is absent; the tests of content ids,
// directories, overlaps and dedup build their bytes by hand and run on any machine.
const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::string kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// GTEST_SKIP returns from the function it stands in, so this belongs in a test body and not in a
// helper that returns a value. The message is left open, and the semicolon at the use ends the
// statement.
#define REQUIRE_FILE(path) \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed"

// sfnt numbers are big-endian. Neither reader checks bounds: be32 needs four bytes from `at`, be16
// two, so callers pass positions they know to exist.
uint32_t be32(const Bytes& d, size_t at) { return uint32_t(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3]; }
uint16_t be16(const Bytes& d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

// The sfnt checksum: big-endian words added modulo 2^32, with a last partial word filled up with
// zeros on the right. The bytes 1, 2, 3 give 0x01020300.
uint32_t wordSum(const Bytes& d) {
    uint32_t s = 0;
    for (size_t i = 0; i < d.size(); i += 4)
        for (size_t k = 0; k < 4; ++k) s += uint32_t(i + k < d.size() ? d[i + k] : 0) << (24 - 8 * k);
    return s;
}

// A missing table and an empty one both come back as no bytes; a test that must tell them apart
// calls Import::tableData itself. The result is a copy, so the font passed in may be a temporary.
Bytes tableOf(const Bytes& font, const char* tag) {
    auto t = Import::tableData(font, tag);
    return t ? t->toVector() : Bytes{};
}

// The string of one name record by platform and name id, as stored.
std::optional<Bytes> nameString(const Bytes& name, int platform, int nameId) {
    // The header holds the record count at byte 2 and the start of the string storage at byte 4;
    // 12-byte records follow from byte 6. String offsets count from the storage, not from the
    // table. The first record that matches wins, whatever its encoding or language.
    const size_t count = be16(name, 2), storage = be16(name, 4);
    for (size_t i = 0; i < count; ++i) {
        const size_t r = 6 + 12 * i;
        if (be16(name, r) == platform && be16(name, r + 6) == nameId) {
            const size_t len = be16(name, r + 8), off = be16(name, r + 10);
            return Bytes(name.begin() + storage + off, name.begin() + storage + off + len);
        }
    }
    return std::nullopt;
}

Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Puts a zero byte before each character, which is right for ASCII only: "QV" becomes 00 51 00 56.
Bytes utf16be(const std::string& s) {
    Bytes out;
    for (char c : s) out.insert(out.end(), {0, uint8_t(c)});
    return out;
}

// With no input the hash never takes a step, so the first value is the FNV-1a starting basis
// itself. The id is written as 16 lower-case hex digits.
TEST(EmbeddedFontImport, ContentIdIsFnv1a64) {
    EXPECT_EQ(Import::contentId(Bytes{}), "cbf29ce484222325");
    EXPECT_EQ(Import::contentId(Bytes{'a', 'b', 'c'}), "e71fa2190541574b");
    EXPECT_EQ(Import::contentId(Bytes{'a'}), "af63dc4c8601ec8c");
}

TEST(EmbeddedFontImport, TrueTypeIsRenamedWithEveryOtherTableKept) {
    REQUIRE_FILE(kLiberationSans);
    const Bytes source = testing::readFileBytes(kLiberationSans);
    auto e = Import::extract(source, std::nullopt, std::nullopt);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Import::SourceKind::fontFile2);
    EXPECT_EQ(e->contentId, Import::contentId(source));
    // Two letters and 16 hex digits make 18 characters. The id is taken from the source bytes, so
    // the same embedded stream gets the same family name on each import.
    const std::string name = "QV" + e->contentId;
    ASSERT_EQ(name.size(), 18u);

    auto before = Import::tableTags(source), after = Import::tableTags(e->data);
    ASSERT_TRUE(before && after);
    // Compared as sets because assembly sorts the tables by tag, and the source may list them in
    // another order.
    EXPECT_EQ(std::set<std::string>(before->begin(), before->end()), std::set<std::string>(after->begin(), after->end()));
    for (const std::string& tag : *before) {
        if (tag == "name") continue;
        Bytes a = tableOf(source, tag.c_str()), b = tableOf(e->data, tag.c_str());
        // Bytes 8 to 11 of "head" are checkSumAdjustment, which depends on the whole file and so
        // changes with the new name table. They are blanked on both sides so that the rest of
        // "head" is still compared.
        if (tag == "head") std::fill(a.begin() + 8, a.begin() + 12, 0), std::fill(b.begin() + 8, b.begin() + 12, 0);
        EXPECT_EQ(a, b) << tag;
    }
    const Bytes nameTable = tableOf(e->data, "name");
    // Ten records of 12 bytes after a 6-byte header put the string storage at 6 + 12 * 10 = 126.
    EXPECT_EQ(be16(nameTable, 2), 10);
    EXPECT_EQ(be16(nameTable, 4), 126);
    // Platform 1 (Macintosh) stores one byte per character, platform 3 (Windows) UTF-16BE. Name id
    // 2 is the style and is checked apart, since it does not carry the generated name.
    for (int id : {1, 3, 4, 6}) {
        EXPECT_EQ(nameString(nameTable, 1, id), ascii(name)) << id;
        EXPECT_EQ(nameString(nameTable, 3, id), utf16be(name)) << id;
    }
    EXPECT_EQ(nameString(nameTable, 3, 2), utf16be("Regular"));
    // The adjustment is this constant minus the sum of the file with the field at zero, so summing
    // the finished file must give the constant back. A table changed after that step would break
    // it.
    EXPECT_EQ(wordSum(e->data), 0xB1B0AFBAu) << "checkSumAdjustment balances the file";

    testing::FtFace face(e->data);
    ASSERT_TRUE(face.get());
    EXPECT_STREQ(face.get()->family_name, name.c_str());
    EXPECT_EQ(face.get()->num_glyphs, e->numGlyphs);
    EXPECT_NE(FT_Get_Char_Index(face.get(), 'A'), 0u) << "the font's own cmap is kept";
}

// FontFile2 is looked at first, then FontFile3 together with its subtype. What decides whether the
// search moves on is the sfnt check, not whether the first stream makes a usable font.
TEST(EmbeddedFontImport, SourcesAreTriedInOrder) {
    REQUIRE_FILE(kLiberationSans);
    const Bytes ttf = testing::readFileBytes(kLiberationSans);
    // Neither an sfnt nor a CFF program, so it serves as bad input for FontFile2 and, further
    // down, for FontFile3 under two subtypes.
    const Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '.', '.', '.'};
    // FontFile2 that is not an sfnt: FontFile3 of subtype OpenType is used instead.
    auto e = Import::extract(garbage, ttf, std::string("OpenType"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Import::SourceKind::openType);
    // The id belongs to the stream that was used, not to the one that was passed over.
    EXPECT_EQ(e->contentId, Import::contentId(ttf));

    // An sfnt FontFile2 without "maxp" ends the search, though FontFile3 would do.
    std::vector<std::pair<std::string, Bytes>> tables;
    // The real font is rebuilt from its own tables less one. The result still passes isSfnt, which
    // judges the directory, but extract finds no glyph count in it.
    const std::vector<std::string> tags = Import::tableTags(ttf).value();
    for (const std::string& tag : tags)
        if (tag != "maxp") tables.emplace_back(tag, tableOf(ttf, tag.c_str()));
    auto noMaxp = Import::assembleSfnt(Bytes{0, 1, 0, 0}, tables);
    ASSERT_TRUE(noMaxp && Import::isSfnt(*noMaxp));
    EXPECT_FALSE(Import::extract(*noMaxp, ttf, std::string("OpenType")));

    EXPECT_FALSE(Import::extract(std::nullopt, ttf, std::nullopt)) << "FontFile3 needs its subtype";
    EXPECT_FALSE(Import::extract(std::nullopt, std::nullopt, std::string("OpenType")));
    EXPECT_FALSE(Import::extract(std::nullopt, ttf, std::string("Type1"))) << "unknown subtype";
    EXPECT_FALSE(Import::extract(std::nullopt, garbage, std::string("OpenType")));
    EXPECT_FALSE(Import::extract(std::nullopt, garbage, std::string("Type1C")));
}

// A bare CFF program has no sfnt tables around it, so the import has to make the other eight. Both
// ways of keying glyphs go through the same checks, because the wrapper must not depend on glyph
// names.
TEST(EmbeddedFontImport, BareCffIsWrappedIntoALoadableOpenTypeFile) {
    REQUIRE_FILE(kNimbusSans);
    REQUIRE_FILE(kNotoCjk);
    // Nimbus Sans is name-keyed ("Type1C"); the Japanese face is CID-keyed, here cut down first.
    const Bytes nimbusCff = tableOf(testing::readFileBytes(kNimbusSans), "CFF ");
    ASSERT_FALSE(nimbusCff.empty());
    ASSERT_FALSE(CFFSubsetter::isCIDKeyed(nimbusCff));

    std::map<std::string, Bytes> tables;
    {
        // The file is a collection, which starts with a list of faces and not with a table
        // directory, so FreeType picks face 0 and hands out its tables. They are kept in the map,
        // and the face can close before the subset is cut.
        testing::FtFace noto(kNotoCjk, 0);
        ASSERT_TRUE(noto.get());
        for (const char* tag : {"CFF ", "head", "hhea", "hmtx"}) tables[tag] = noto.table(tag);
    }
    auto cidSubset = CFFSubsetter::subset(tables, {1, 2, 3});
    ASSERT_TRUE(cidSubset);

    struct Case {
        const char* subtype;
        Bytes cff;
        int64_t glyphs;
    };
    for (const Case& c : {Case{"Type1C", nimbusCff, *Import::cffGlyphCount(nimbusCff)},
                          Case{"CIDFontType0C", cidSubset->fontData, 4}}) {  // glyph 0 and the three kept
        SCOPED_TRACE(c.subtype);
        auto e = Import::extract(std::nullopt, c.cff, std::string(c.subtype));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, Import::SourceKind::wrappedCFF);
        EXPECT_EQ(e->numGlyphs, c.glyphs);
        EXPECT_EQ(e->contentId, Import::contentId(c.cff));
        // Tags sort by byte value, so capitals come before small letters: "OS/2" stands ahead of
        // "cmap".
        EXPECT_EQ(*Import::tableTags(e->data),
                  (std::vector<std::string>{"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"}));
        // The program goes in byte for byte; offsets inside a CFF count from its own start, so
        // moving it into an sfnt needs no rewriting.
        EXPECT_EQ(tableOf(e->data, "CFF "), c.cff);
        // The 4 bytes of "hmtx" are a single advance with its side bearing, and the 6 of "maxp" a
        // version and the glyph count, the short form that goes with CFF outlines. "name" is not
        // sized here.
        const std::vector<std::pair<const char*, size_t>> sizes = {
            {"head", 54}, {"hhea", 36}, {"hmtx", 4}, {"maxp", 6}, {"OS/2", 78}, {"cmap", 274}, {"post", 32}};
        for (const auto& [tag, size] : sizes) EXPECT_EQ(tableOf(e->data, tag).size(), size) << tag;
        EXPECT_EQ(wordSum(e->data), 0xB1B0AFBAu);

        testing::FtFace face(e->data);
        ASSERT_TRUE(face.get()) << "FreeType refuses the wrapped font";
        EXPECT_EQ(face.get()->num_glyphs, c.glyphs);
        EXPECT_EQ(face.get()->units_per_EM, 1000);
        EXPECT_STREQ(face.get()->family_name, ("QV" + e->contentId).c_str());
        // Both glyphs lie past the one stored metric, so they show that its advance carries over
        // to later glyphs. FT_LOAD_NO_SCALE keeps font units, which lets 1000 be compared
        // directly.
        for (FT_UInt g : {1u, 2u}) {
            ASSERT_EQ(FT_Load_Glyph(face.get(), g, FT_LOAD_NO_SCALE), 0);
            EXPECT_EQ(face.get()->glyph->metrics.horiAdvance, 1000) << "one shared advance";
        }
    }
}

TEST(EmbeddedFontImport, AFontDrawingByCodesFindsItsGlyphsByCharacter) {
    REQUIRE_FILE(kLiberationSans);
    // As office programs subset TrueType: codes 1-3 draw F, l, o through a Macintosh table only.
    testing::FtFace source(kLiberationSans, 0);
    ASSERT_TRUE(source.get());
    const FT_UInt F = FT_Get_Char_Index(source.get(), 'F'), l = FT_Get_Char_Index(source.get(), 'l'),
                  o = FT_Get_Char_Index(source.get(), 'o');
    // A cmap with one subtable: version 0, count 1, then platform 1, encoding 0, offset 12. The
    // subtable is format 0 with length 0x0106 = 262, a 6-byte header and 256 glyph bytes, so the
    // glyph of code c sits at byte 18 + c.
    Bytes mac{0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 1, 6, 0, 0};
    mac.resize(12 + 262, 0);
    mac[18 + 1] = uint8_t(F), mac[18 + 2] = uint8_t(l), mac[18 + 3] = uint8_t(o);
    // Format 0 has one byte per glyph, so a larger id would have been cut short by the casts
    // above. This stops the test before such a table is built into a font.
    ASSERT_LT(std::max({F, l, o}), 256u);
    std::vector<std::pair<std::string, Bytes>> tables;
    // The source's own cmap is left out, so the Macintosh table is the subset's only way from
    // codes to glyphs.
    for (const char* tag : {"glyf", "head", "hhea", "hmtx", "loca", "maxp", "name"}) tables.emplace_back(tag, source.table(tag));
    tables.emplace_back("cmap", mac);
    const auto subset = Import::assembleSfnt(Bytes{0, 1, 0, 0}, tables);
    ASSERT_TRUE(subset);
    {
        testing::FtFace before(*subset);
        ASSERT_TRUE(before.get());
        ASSERT_NE(FT_Select_Charmap(before.get(), FT_ENCODING_UNICODE), 0) << "no Unicode table yet";
    }

    // Each pair says which character a code stands for, and the glyph comes from the font's own
    // table: code 1 leads to byte 19, the glyph of F, which U+0046 must then reach. Code 4 has
    // glyph 0 there, so 'w' gains nothing.
    const auto font = Import::withCodeCharacters(*subset, {{1, U'F'}, {2, U'l'}, {3, U'o'}, {4, U'w'}});
    ASSERT_TRUE(font);
    testing::FtFace face(*font);
    ASSERT_TRUE(face.get());
    ASSERT_EQ(FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE), 0);
    EXPECT_EQ(FT_Get_Char_Index(face.get(), 'F'), F);
    EXPECT_EQ(FT_Get_Char_Index(face.get(), 'l'), l);
    EXPECT_EQ(FT_Get_Char_Index(face.get(), 'o'), o);
    EXPECT_EQ(FT_Get_Char_Index(face.get(), 'w'), 0u) << "code 4 draws nothing";
    // Glyph ids keep their meaning only while the outlines stay as they were; just the character
    // lookup is added.
    EXPECT_EQ(tableOf(*font, "glyf"), source.table("glyf"));

    // A font that has a Unicode table already is left as it is.
    EXPECT_FALSE(Import::withCodeCharacters(testing::readFileBytes(kLiberationSans), {{1, U'F'}}));
}

TEST(EmbeddedFontImport, AssemblyLaysOutTheDirectory) {
    // Three tables, unsorted, one of odd length: sorted by tag, padded, searchRange for 2^1.
    auto font = Import::assembleSfnt(Bytes{'t', 'r', 'u', 'e'},
                                     {{"zzzz", Bytes{1, 2, 3}}, {"OS/2", Bytes{9, 9, 9, 9}}, {"abcd", Bytes{}}});
    ASSERT_TRUE(font);
    const Bytes& f = *font;
    // For three tables the largest power of two is 2, so searchRange is 2 * 16 = 32, entrySelector
    // 1 and rangeShift 3 * 16 - 32 = 16.
    EXPECT_EQ(be16(f, 4), 3);
    EXPECT_EQ(be16(f, 6), 32);
    EXPECT_EQ(be16(f, 8), 1);
    EXPECT_EQ(be16(f, 10), 16);
    EXPECT_EQ(*Import::tableTags(f), (std::vector<std::string>{"OS/2", "abcd", "zzzz"}));
    // A record holds tag, checksum, offset and length, 4 bytes each, and the records start at byte
    // 12. Three of them end at 12 + 48 = 60. "OS/2" takes 60 to 64, and the empty table uses no
    // room, so "zzzz" starts at 64 too.
    EXPECT_EQ(be32(f, 12 + 8), 60u);       // first table right after the directory
    EXPECT_EQ(be32(f, 12 + 16 + 8), 64u);  // the empty table
    EXPECT_EQ(be32(f, 12 + 32 + 8), 64u);
    EXPECT_EQ(be32(f, 12 + 32 + 12), 3u);  // length without padding
    EXPECT_EQ(be32(f, 12 + 32 + 4), 0x01020300u);  // checksum of a partial word
    // Three bytes from 64 are padded to a full word: 68.
    EXPECT_EQ(f.size(), 68u);

    EXPECT_FALSE(Import::assembleSfnt(Bytes{0, 1, 0, 0}, {}));
    EXPECT_FALSE(Import::assembleSfnt(Bytes{0, 1, 0, 0}, {{"abc", Bytes{1}}}));
    std::vector<std::pair<std::string, Bytes>> many;
    // The two middle letters count in base 26, so i = 27 gives "tBbx" and all 256 tags differ. The
    // refusal is therefore due to the number of tables and not to a repeated tag.
    for (int i = 0; i < 256; ++i) many.emplace_back(std::string{'t', char('A' + i / 26 % 26), char('a' + i % 26), 'x'}, Bytes{});
    EXPECT_FALSE(Import::assembleSfnt(Bytes{0, 1, 0, 0}, many));
    many.pop_back();
    EXPECT_TRUE(Import::assembleSfnt(Bytes{0, 1, 0, 0}, many));
}

TEST(EmbeddedFontImport, DamagedDirectoriesAreRefused) {
    // Sorting puts "head" first, so its record is at byte 12 and that of "maxp" at 28; the damage
    // below relies on this. The "maxp" bytes are version 0.5 and 7 glyphs.
    auto font = *Import::assembleSfnt(Bytes{0, 1, 0, 0}, {{"maxp", Bytes{0, 0, 0x50, 0, 0, 7}}, {"head", Bytes(54, 0)}});
    ASSERT_EQ(Import::glyphCount(font), 7);
    EXPECT_TRUE(Import::isSfnt(font));

    Bytes tooMany = font;
    tooMany[4] = 1;  // 256 + 2 tables: byte 4 must be 0
    EXPECT_FALSE(Import::isSfnt(tooMany));
    Bytes noTables = font;
    noTables[5] = 0;
    EXPECT_FALSE(Import::isSfnt(noTables));
    EXPECT_FALSE(Import::tableTags(noTables));
    Bytes badVersion = font;
    badVersion[0] = 'X';
    EXPECT_FALSE(Import::isSfnt(badVersion));
    // 28 bytes hold the header and one record, while the header still promises two.
    EXPECT_FALSE(Import::isSfnt(Bytes(font.begin(), font.begin() + 12 + 16)));  // directory cut

    Bytes pastEnd = font;
    pastEnd[28 + 8] = 0x7F;  // maxp (the second record) far beyond the data
    EXPECT_FALSE(Import::glyphCount(pastEnd));
    Bytes wraps = font;
    for (int k = 0; k < 4; ++k) wraps[28 + 8 + k] = 0xFF, wraps[28 + 12 + k] = 0xFF;  // offset + length beyond 32 bits
    EXPECT_FALSE(Import::tableData(wraps, "maxp"));
    EXPECT_FALSE(Import::replacingNameTable(wraps, "QV"));
    Bytes shortMaxp = font;
    // Byte 15 of a record is the low byte of its length. With 5 bytes the glyph count, at bytes 4
    // and 5 of "maxp", is no longer wholly inside the table.
    shortMaxp[28 + 15] = 5;
    EXPECT_FALSE(Import::glyphCount(shortMaxp));
    Bytes nonAscii = font;
    // One tag outside ASCII spoils the whole directory, not just its own record.
    nonAscii[28] = 0xC3;
    EXPECT_FALSE(Import::tableTags(nonAscii));
    EXPECT_FALSE(Import::replacingNameTable(nonAscii, "QV"));
    EXPECT_FALSE(Import::tableData(font, "max"));
    EXPECT_FALSE(Import::tableData(font, "glyf"));

    EXPECT_FALSE(Import::cffGlyphCount(Bytes{1, 0, 4}));
    EXPECT_FALSE(Import::wrapCFF(Bytes{1, 0, 4, 1, 0, 0, 0, 0}, "QV"));  // no Top DICT
    // A Top DICT without CharStrings, then one whose CharStrings INDEX is empty.
    EXPECT_FALSE(Import::cffGlyphCount(Bytes{1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 2, 139}));
    // The Top DICT is 152, 17: the number 152 - 139 = 13 and the operator CharStrings. Byte 13 is
    // where the last two zeros begin, an INDEX with no entries. Counting reports 0 glyphs for it,
    // but wrapping refuses to make a font of none.
    EXPECT_FALSE(Import::wrapCFF(Bytes{1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 3, 152, 17, 0, 0}, "QV"));
    EXPECT_EQ(Import::cffGlyphCount(Bytes{1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 3, 152, 17, 0, 0}), 0);
}

// An sfnt whose directory is written as given: each record's offset counts from the start of `data`,
// which follows the directory.
struct Record {
    std::string tag;
    uint32_t offset, length;
};
// Unlike assembleSfnt, this neither sorts, pads nor checks, which is what lets it write
// overlapping records. Tags must have four characters, or the fields after them shift, and the
// count goes into one byte, so at most 255 records fit.
Bytes sfntWith(const std::vector<Record>& records, const Bytes& data) {
    Bytes out{0, 1, 0, 0, 0, uint8_t(records.size()), 0, 0, 0, 0, 0, 0};
    // With four records the data begins at 12 + 64 = 76, so a record given offset 8 is written as
    // 84.
    const uint32_t dataAt = uint32_t(12 + 16 * records.size());
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    for (const Record& r : records) {
        out.insert(out.end(), r.tag.begin(), r.tag.end());
        // The checksum stays zero. The sound font below is accepted all the same, so extract does
        // not rely on stored checksums.
        put32(0);
        put32(dataAt + r.offset);
        put32(r.length);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(EmbeddedFontImport, OverlappingTableRecordsAreRefusedBeforeCopying) {
    Bytes data{0, 0, 0x50, 0, 0, 7, 0, 0};  // maxp (6 bytes, padded), then 64 KiB of outlines
    data.resize(8 + 65536, 0x5A);
    const Record maxp{"maxp", 0, 6};
    auto extracted = [](const Bytes& font) { return Import::extract(font, std::nullopt, std::nullopt); };

    // Sound: tables side by side, an empty one where another begins, and the old name left out.
    auto sound = extracted(sfntWith({{"glyf", 8, 65536}, {"loca", 8, 0}, maxp, {"name", 0, 8}}, data));
    // The old "name" covers bytes 0 to 8 and so lies over "maxp" at 0 to 6. That is allowed
    // because the name table is replaced and never copied.
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->numGlyphs, 7);
    EXPECT_EQ(tableOf(sound->data, "glyf").size(), 65536u);

    // 200 records naming the same 64 KiB would make a 13 MB font of a 64 KiB file.
    std::vector<Record> many{maxp};
    // "t100" to "t299" are valid and distinct tags, so only the shared region can be the reason
    // for refusal.
    for (int i = 0; i < 200; ++i) many.push_back({"t" + std::to_string(100 + i), 8, 65536});
    // The data ends at 8 + 65536 = 65544. "hmtx" ends exactly there, inside the file but within
    // "glyf"; the repeated tag names two regions that only touch, at 108; the last "glyf" runs one
    // byte past the end.
    const std::vector<std::pair<const char*, std::vector<Record>>> refused = {
        {"one region named by many records", many},
        {"partly overlapping", {maxp, {"glyf", 8, 65536}, {"hmtx", 65000, 544}}},
        {"a tag given twice", {maxp, {"glyf", 8, 100}, {"glyf", 108, 100}}},
        {"beyond the file", {maxp, {"glyf", 8, 65537}}},
    };
    for (const auto& [name, records] : refused) {
        SCOPED_TRACE(name);
        const Bytes font = sfntWith(records, data);
        EXPECT_FALSE(extracted(font));
        // Renaming copies tables as well, so it has to refuse such a directory when it is called
        // without extract.
        EXPECT_FALSE(Import::replacingNameTable(font, "QV"));
    }
}

// F1 and F3 share a content id and become one entry. The result is keyed by that id and no longer
// by the font's name in the PDF.
TEST(EmbeddedFontImport, DedupKeepsOneFontPerContentId) {
    const Import::Extracted a{{1, 2}, Import::SourceKind::fontFile2, 3, "aaaa"};
    const Import::Extracted b{{7}, Import::SourceKind::openType, 1, "bbbb"};
    const auto out = Import::dedupByContentId({{"F1", a}, {"F2", b}, {"F3", a}});
    EXPECT_EQ(out, (std::map<std::string, Bytes>{{"aaaa", {1, 2}}, {"bbbb", {7}}}));
}

}  // namespace
}  // namespace kestrilo
