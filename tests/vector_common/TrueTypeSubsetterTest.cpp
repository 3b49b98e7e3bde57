/*
 * Feeds built fonts to TrueTypeSubsetter::subset and reads the results back with the fixture's own
 * directory reader, so an error in the subsetter is not repeated by the check. Most input goes in
 * as a map of tables, which is easy to damage; one test goes through whole files. The central rule
 * is that glyph ids do not change: a dropped glyph keeps its loca slot and merely becomes empty.
 * Damage to a single glyph costs that glyph, while damage to the font's structure yields no result
 * at all.
 */
#include "vector_common/TrueTypeSubsetter.h"

#include "TrueTypeFixture.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using testing::compositeGlyph;
using testing::expectWellFormed;
using testing::TrueTypeShape;
using testing::simpleGlyph;

// Gives byte offsets in both formats, doubling the short entries. The caller must name the format,
// since indexToLocFormat is not consulted here.
std::vector<uint64_t> locaOffsets(const std::vector<uint8_t>& font, bool longLoca) {
    const testing::SfntDirectory d = testing::readDirectory(font);
    const std::vector<uint8_t> loca = testing::tableBytes(font, d, "loca");
    std::vector<uint64_t> out;
    for (size_t i = 0; i < loca.size(); i += longLoca ? 4 : 2)
        out.push_back(longLoca ? testing::get32(loca, i) : uint64_t(testing::get16(loca, i)) * 2);
    return out;
}

// A glyph spans from its own loca entry to the next, so equal entries give an empty result. An id
// past the last slot throws.
std::vector<uint8_t> glyphOf(const std::vector<uint8_t>& font, bool longLoca, size_t g) {
    const testing::SfntDirectory d = testing::readDirectory(font);
    const std::vector<uint8_t> glyf = testing::tableBytes(font, d, "glyf");
    const std::vector<uint64_t> loca = locaOffsets(font, longLoca);
    return std::vector<uint8_t>(glyf.begin() + std::ptrdiff_t(loca.at(g)), glyf.begin() + std::ptrdiff_t(loca.at(g + 1)));
}

// The source glyph as stored, padded to an even length as the subset stores it.
std::vector<uint8_t> padded(std::vector<uint8_t> g) {
    if (g.size() % 2) g.push_back(0);
    return g;
}

// Glyph 0 is kept even when nothing is asked for. Of the second request, 2 and 4 exist, while 5
// and 999 lie past the five glyphs and must be ignored without failing the call.
TEST(TrueTypeSubsetter, KeepsEveryGlyphSlotAndEmptiesTheUnused) {
    TrueTypeShape fontShape;
    for (int n : {4, 5, 6, 7, 8}) fontShape.glyphs.push_back(simpleGlyph(n));
    const auto tables = testing::fontTables(fontShape);
    for (const std::set<uint16_t>& asked : {std::set<uint16_t>{}, std::set<uint16_t>{2, 4, 5, 999}}) {
        const auto result = TrueTypeSubsetter::subset(tables, 0x00010000, asked);
        ASSERT_TRUE(result);
        expectWellFormed(result->fontData);
        const auto loca = locaOffsets(result->fontData, true);
        // Still six entries for five glyphs, however few are kept.
        ASSERT_EQ(loca.size(), fontShape.glyphs.size() + 1);
        for (size_t g = 0; g < fontShape.glyphs.size(); ++g) {
            SCOPED_TRACE(g);
            const bool kept = g == 0 || asked.count(uint16_t(g));
            EXPECT_EQ(glyphOf(result->fontData, true, g), kept ? padded(fontShape.glyphs[g]) : std::vector<uint8_t>{});
        }
    }
}

TEST(TrueTypeSubsetter, CompositesKeepTheirComponentsTransitivelyAndCyclesEnd) {
    TrueTypeShape fontShape;
    // The position is the glyph id: 2 uses 1, 3 uses 2 and 1, 5 and 6 use each other, 7 uses 8
    // twice, and 8 uses itself and the absent 4000. Glyph 9 is used by none and must be empty in
    // each case.
    fontShape.glyphs = {simpleGlyph(4),       simpleGlyph(5),          compositeGlyph({1}), compositeGlyph({2, 1}),
                   simpleGlyph(6),       compositeGlyph({6}),     compositeGlyph({5}), compositeGlyph({8, 8}),
                   compositeGlyph({8, 4000}), simpleGlyph(3)};
    const auto tables = testing::fontTables(fontShape);
    struct Case {
        std::set<uint16_t> asked, kept;
    };
    const Case cases[] = {
        {{3}, {0, 1, 2, 3}},  // 3 → 2 → 1
        {{5}, {0, 5, 6}},     // 5 ↔ 6, a cycle
        {{7}, {0, 7, 8}},     // 8 names itself and a glyph past the end
        {{4}, {0, 4}},
    };
    for (const Case& c : cases) {
        const auto result = TrueTypeSubsetter::subset(tables, 0x00010000, c.asked);
        ASSERT_TRUE(result);
        for (size_t g = 0; g < fontShape.glyphs.size(); ++g) {
            SCOPED_TRACE(::testing::Message() << "asked " << *c.asked.begin() << ", glyph " << g);
            // No source glyph is empty, so having bytes in the subset is the same as having been
            // kept.
            EXPECT_EQ(!glyphOf(result->fontData, true, g).empty(), c.kept.count(uint16_t(g)) > 0);
        }
    }
}

TEST(TrueTypeSubsetter, ShortLocaStaysShortAndOddGlyphsArePadded) {
    TrueTypeShape fontShape;
    fontShape.longLoca = false;
    fontShape.glyphs = {simpleGlyph(3), simpleGlyph(5), simpleGlyph(4), simpleGlyph(3)};  // 29, 39, 34, 29 bytes
    const auto result = TrueTypeSubsetter::subset(testing::fontTables(fontShape), 0x00010000, {1, 3});
    ASSERT_TRUE(result);
    expectWellFormed(result->fontData);
    const testing::SfntDirectory d = testing::readDirectory(result->fontData);
    EXPECT_EQ(d.tables.at("loca").length, 10u);  // five u16 offsets
    // Glyph 0 takes 30 bytes with its pad and glyph 1 takes 40. Glyph 2 is dropped, so 70 appears
    // twice, and glyph 3 adds 30 more. Stored in halves these are 0, 15, 35, 35 and 50.
    EXPECT_EQ(locaOffsets(result->fontData, false), (std::vector<uint64_t>{0, 30, 70, 70, 100}));
    const std::vector<uint8_t> glyf = testing::tableBytes(result->fontData, d, "glyf");
    EXPECT_EQ(glyf.size(), 100u);
    EXPECT_EQ(glyf[29], 0);  // the pad after glyph 0
    EXPECT_EQ(testing::tableBytes(result->fontData, d, "head")[51], 0);  // indexToLocFormat unchanged
}

TEST(TrueTypeSubsetter, WritesOnlyTheNeededTablesSortedWithTheirSearchFields) {
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::string> order;
        uint16_t searchRange, entrySelector, rangeShift;
    };
    // These are present in the source font but must not reach the subset.
    const std::vector<std::string> dropped{"cmap", "name", "post", "OS/2", "kern"};
    // searchRange is 16 times the largest power of two not above the table count, entrySelector is
    // that power's exponent, and rangeShift is the rest of 16 × count. Six tables give 64, 2 and
    // 96 - 64 = 32; eight give 128, 3 and 0; nine give 128, 3 and 144 - 128 = 16. Eight is the
    // edge where nothing is left over.
    const Case cases[] = {
        {{}, {"glyf", "head", "hhea", "hmtx", "loca", "maxp"}, 64, 2, 32},
        {{"cvt ", "prep"}, {"cvt ", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}, 128, 3, 0},
        {{"cvt ", "fpgm", "prep"}, {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}, 128, 3, 16},
    };
    for (const Case& c : cases) {
        TrueTypeShape fontShape;
        fontShape.glyphs = {simpleGlyph(4)};
        for (const std::string& tag : dropped) fontShape.extra[tag] = {1, 2, 3};
        // Five bytes, so the table needs padding in the file while its recorded length must stay
        // 5.
        for (const std::string& tag : c.extra) fontShape.extra[tag] = {9, 8, 7, 6, 5};
        const auto tables = testing::fontTables(fontShape);
        const auto result = TrueTypeSubsetter::subset(tables, 0x00010000, {});
        ASSERT_TRUE(result);
        const testing::SfntDirectory d = testing::readDirectory(result->fontData);
        EXPECT_EQ(d.order, c.order);
        EXPECT_EQ(d.numTables, c.order.size());
        EXPECT_EQ(d.searchRange, c.searchRange);
        EXPECT_EQ(d.entrySelector, c.entrySelector);
        EXPECT_EQ(d.rangeShift, c.rangeShift);
        for (const std::string& tag : c.extra) EXPECT_EQ(testing::tableBytes(result->fontData, d, tag), tables.at(tag));
        // Copied byte for byte: as the glyph count is unchanged, the counts and metrics in these
        // tables still hold.
        for (const char* same : {"hhea", "maxp", "hmtx"})
            EXPECT_EQ(testing::tableBytes(result->fontData, d, same), tables.at(same));
        // head is the source's but for the recomputed adjustment.
        std::vector<uint8_t> head = testing::tableBytes(result->fontData, d, "head"), source = tables.at("head");
        // The adjustment depends on the finished file, so it is blanked on both sides before
        // comparing.
        std::fill(head.begin() + 8, head.begin() + 12, 0);
        std::fill(source.begin() + 8, source.begin() + 12, 0);
        EXPECT_EQ(head, source);
        expectWellFormed(result->fontData);
    }
}

TEST(TrueTypeSubsetter, MetricsAndAdvanceWidths) {
    TrueTypeShape fontShape;
    fontShape.glyphs = {simpleGlyph(4), simpleGlyph(4), simpleGlyph(4), simpleGlyph(4), simpleGlyph(4)};
    fontShape.advances = {500, 600, 700};
    auto result = TrueTypeSubsetter::subset(testing::fontTables(fontShape), 0x00010000, {1});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->unitsPerEm, 2048);
    // Despite the names, ascentEm and descentEm hold font units here, not fractions of the em.
    EXPECT_EQ(result->ascentEm, 1900);
    EXPECT_EQ(result->descentEm, -500);
    // Only three advances are stored, so glyph 3 takes the last one, 700. So does 65535, although
    // the font has five glyphs: the width lookup does not check that the glyph exists.
    for (const auto& [glyph, width] : std::vector<std::pair<uint16_t, double>>{{0, 500}, {2, 700}, {3, 700}, {65535, 700}})
        EXPECT_EQ(result->advanceWidth(glyph), width) << glyph;

    fontShape.advances = {};  // numberOfHMetrics 0
    result = TrueTypeSubsetter::subset(testing::fontTables(fontShape), 0x00010000, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->advanceWidth(0), 0);

    TrueTypeShape one;
    one.glyphs = {simpleGlyph(4)};
    auto tables = testing::fontTables(one);
    // Each long metric is 4 bytes with the advance first, so the advances lie at bytes 0, 4 and 8.
    // Six bytes reach the second advance but not the third, and a missing advance gives 0 instead
    // of repeating the last one.
    tables["hmtx"].resize(6);  // claims three metrics, holds one and a half
    result = TrueTypeSubsetter::subset(tables, 0x00010000, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->advanceWidth(0), 500);
    EXPECT_EQ(result->advanceWidth(1), 600);  // its advance is there, its side bearing is not
    EXPECT_EQ(result->advanceWidth(2), 0);
}

TEST(TrueTypeSubsetter, ReadsFontFilesAndRefusesDamagedDirectories) {
    TrueTypeShape fontShape;
    fontShape.glyphs = {simpleGlyph(4), simpleGlyph(5)};
    const auto tables = testing::fontTables(fontShape);
    const std::vector<uint8_t> file = testing::fontFile(tables);

    const auto plain = TrueTypeSubsetter::subset(ByteView(file), {1});
    ASSERT_TRUE(plain);
    EXPECT_EQ(testing::get32(plain->fontData, 0), 0x00010000u);
    // Both entry points must give the same bytes, so the tests that pass tables directly speak for
    // font files as well.
    EXPECT_EQ(plain->fontData, TrueTypeSubsetter::subset(tables, 0x00010000, {1})->fontData);

    const auto apple = TrueTypeSubsetter::subset(ByteView(testing::fontFile(tables, 0x74727565)), {1});
    ASSERT_TRUE(apple);
    EXPECT_EQ(testing::get32(apple->fontData, 0), 0x74727565u);  // 'true' kept

    // A later table of a repeated tag wins.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries(tables.begin(), tables.end());
    // Appended after the first hhea, whose ascender is 1900, so reading 256 below proves which one
    // was used.
    entries.emplace_back("hhea", tables.at("hhea"));
    entries.back().second[4] = 0x01, entries.back().second[5] = 0x00;  // ascender 256
    const std::vector<uint8_t> twice = testing::fontFile(entries);
    const auto later = TrueTypeSubsetter::subset(ByteView(twice), {});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->ascentEm, 256);

    // Copies the good file and overwrites the big-endian offset and length of one directory
    // record, found at bytes 8 and 12 of that record. The index counts in directory order, which
    // is tag order here: 0 is glyf and 1 is head.
    const auto withRecord = [&](size_t index, uint32_t offset, uint32_t length) {
        std::vector<uint8_t> f = file;
        const size_t rec = 12 + 16 * index;
        for (int k = 0; k < 4; ++k) f[rec + 8 + k] = uint8_t(offset >> (24 - 8 * k)), f[rec + 12 + k] = uint8_t(length >> (24 - 8 * k));
        return f;
    };
    std::vector<uint8_t> otto = file;
    otto[0] = 'O', otto[1] = 'T', otto[2] = 'T', otto[3] = 'O';
    std::vector<uint8_t> manyTables = file;
    manyTables[4] = 0xFF, manyTables[5] = 0xFF;
    // The cut at 40 bytes leaves one whole record and part of the second. The table past the end
    // starts inside the file and overruns it by 4 bytes. In the overflow case 0xFFFFFFF0 + 0x20
    // wraps to 0x10 in 32 bits, which would look like a valid end, so the bounds check must not
    // wrap.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> refused = {
        {"empty", {}},
        {"three bytes", {0, 1, 0}},
        {"version only", {0, 1, 0, 0, 0}},
        {"OTTO", otto},
        {"directory cut short", std::vector<uint8_t>(file.begin(), file.begin() + 40)},
        {"65535 tables claimed", manyTables},
        {"table past the end", withRecord(0, uint32_t(file.size()) - 4, 8)},
        {"offset + length overflows", withRecord(1, 0xFFFFFFF0u, 0x20)},
    };
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(TrueTypeSubsetter::subset(ByteView(bytes), {1})) << what;
}

TEST(TrueTypeSubsetter, DamagedTablesGiveNoneOrEmptyGlyphs) {
    TrueTypeShape fontShape;
    fontShape.glyphs = {simpleGlyph(4), simpleGlyph(5), compositeGlyph({1}), simpleGlyph(6)};
    const auto good = testing::fontTables(fontShape);

    // Each of these six is required; without any one of them there is no result.
    for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"}) {
        auto t = good;
        t.erase(tag);
        EXPECT_FALSE(TrueTypeSubsetter::subset(t, 0x00010000, {1})) << "without " << tag;
    }
    // Each size cuts the last byte the subsetter needs: indexToLocFormat is at 50 to 51 in head,
    // the glyph count at 4 to 5 in maxp, and numberOfHMetrics at 34 to 35 in hhea.
    for (const auto& [tag, size] : std::vector<std::pair<std::string, size_t>>{{"head", 51}, {"maxp", 5}, {"hhea", 35}}) {
        auto t = good;
        t[tag].resize(size);
        EXPECT_FALSE(TrueTypeSubsetter::subset(t, 0x00010000, {1})) << tag << " of " << size;
    }
    {   // 65535 glyphs claimed, loca for four
        auto t = good;
        // That count calls for 65536 loca entries where the table has five, so the whole font is
        // refused.
        t["maxp"][4] = 0xFF, t["maxp"][5] = 0xFF;
        EXPECT_FALSE(TrueTypeSubsetter::subset(t, 0x00010000, {1}));
    }
    {   // glyph 1 runs past glyf and glyph 2 is reversed: both empty, the rest intact
        auto t = good;
        auto& loca = t["loca"];
        const uint32_t past = uint32_t(t["glyf"].size()) + 1000;
        // Bytes 8 to 11 are entry 2, which is both the end of glyph 1 and the start of glyph 2, so
        // one edit damages two glyphs.
        loca[8] = uint8_t(past >> 24), loca[9] = uint8_t(past >> 16), loca[10] = uint8_t(past >> 8), loca[11] = uint8_t(past);
        const auto result = TrueTypeSubsetter::subset(t, 0x00010000, {1, 2, 3});
        ASSERT_TRUE(result);
        expectWellFormed(result->fontData);
        EXPECT_TRUE(glyphOf(result->fontData, true, 1).empty());
        EXPECT_TRUE(glyphOf(result->fontData, true, 2).empty());
        EXPECT_EQ(glyphOf(result->fontData, true, 0), padded(fontShape.glyphs[0]));
        EXPECT_EQ(glyphOf(result->fontData, true, 3), padded(fontShape.glyphs[3]));
    }
    {   // a composite cut off inside its second record keeps the first component only
        TrueTypeShape cut = fontShape;
        cut.glyphs[2] = compositeGlyph({1, 3});
        // Drops 6 of the second record's 8 bytes, leaving its flags without a glyph id. The first
        // record is whole, so glyph 1 is still found.
        cut.glyphs[2].resize(cut.glyphs[2].size() - 6);
        const auto result = TrueTypeSubsetter::subset(testing::fontTables(cut), 0x00010000, {2});
        ASSERT_TRUE(result);
        EXPECT_FALSE(glyphOf(result->fontData, true, 1).empty());
        EXPECT_TRUE(glyphOf(result->fontData, true, 3).empty());
    }
    {   // short offsets cannot address 0x20000 bytes: glyphs 0, 2 and 4 share one 0xFFFE-byte range
        TrueTypeShape big;
        big.longLoca = false;
        std::vector<uint8_t> huge = simpleGlyph(4);
        // The largest even size that one short entry pair can describe here: 0xFFFE / 2 = 0x7FFF.
        // Being even, it needs no pad.
        huge.resize(0xFFFE, 0);
        big.glyphs = {huge, {}, {}, {}, {}};
        auto t = testing::fontTables(big);
        t["loca"] = {0, 0, 0x7F, 0xFF, 0, 0, 0x7F, 0xFF, 0, 0, 0x7F, 0xFF};  // odd glyphs reversed
        EXPECT_TRUE(TrueTypeSubsetter::subset(t, 0x00010000, {2}));      // two copies: 0x1FFFC bytes
        // Glyph 0 is kept as well, so three copies need 0x2FFFA bytes, beyond the 0x1FFFE that a
        // doubled 16-bit entry can reach. The subset is refused and not switched to long offsets.
        EXPECT_FALSE(TrueTypeSubsetter::subset(t, 0x00010000, {2, 4}));  // three do not fit
    }
}

}  // namespace
}  // namespace kestrilo
