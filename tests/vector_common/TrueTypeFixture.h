/*
 * Builds small fonts in memory and checks fonts that come back. A TrueTypeShape goes through
 * fontTables to become a map of tables, which a test may damage before passing it on, and fontFile
 * lays such tables out as a file. On the way back, readDirectory parses the directory, tableBytes
 * cuts out one table and expectWellFormed checks the whole. fontFile leaves checksums and search
 * fields at zero, so expectWellFormed suits the subsetter's output and not a file made here.
 */
#pragma once
// Tiny TrueType fonts for the subsetter tests, built from glyph descriptions in code, and a reader of
// the sfnt directory that does not share the subsetter's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::testing {

// Big-endian, as sfnt data is. Only the low 16 bits of v are written, so callers with larger
// values must split them first, as put32 does.
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}
// at() throws on a short buffer, so a truncated font fails the test instead of reading past the
// end. The casts keep a high top byte from being shifted into the sign bit of an int.
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }

// A closed contour of `points` on-curve points: 10-byte header, one contour, no instructions, int16
// coordinate deltas. Its length is 14 + 5 × points: odd for an odd count.
inline std::vector<uint8_t> simpleGlyph(int points = 3) {
    // Needs at least one point, because points - 1 is stored as the last point's index. Glyphs
    // with different counts differ in length and content, which lets tests tell them apart.
    std::vector<uint8_t> g;
    put16(g, 1);                                             // numberOfContours
    put16(g, 0), put16(g, 0), put16(g, 500), put16(g, 700);  // bbox
    put16(g, uint32_t(points - 1));                          // endPtsOfContours
    put16(g, 0);                                             // instructionLength
    // The flags are the only one-byte items, one for each point, so they alone decide whether the
    // length is odd.
    for (int i = 0; i < points; ++i) g.push_back(0x01);      // on curve, word x and y
    // Negative deltas are stored in two's complement: -100 becomes FF 9C.
    for (int i = 0; i < points; ++i) put16(g, uint16_t(i % 2 ? 300 : -100));
    for (int i = 0; i < points; ++i) put16(g, uint16_t(50 * i));
    return g;
}

// A composite of the given glyphs, each placed by word offsets.
inline std::vector<uint8_t> compositeGlyph(const std::vector<uint16_t>& parts) {
    std::vector<uint8_t> g;
    put16(g, 0xFFFF);  // numberOfContours -1
    put16(g, 0), put16(g, 0), put16(g, 500), put16(g, 700);
    for (size_t i = 0; i < parts.size(); ++i) {
        // The flag 0x0020 says that another record follows, so the last one must lack it or a
        // reader would run off the end. For two parts the flag words are 0x0023 and 0x0003. Each
        // record takes 8 bytes after the 10-byte header.
        const uint16_t more = i + 1 < parts.size() ? 0x0020 : 0;
        put16(g, 0x0001 | 0x0002 | more);  // ARG_1_AND_2_ARE_WORDS | ARGS_ARE_XY_VALUES
        put16(g, parts[i]);
        put16(g, uint16_t(10 * i)), put16(g, 0);
    }
    return g;
}

// The position in glyphs is the glyph id, and an empty entry is a glyph without outline. There may
// be more advances than glyphs; hmtx then holds them all.
struct TrueTypeShape {
    std::vector<std::vector<uint8_t>> glyphs;
    bool longLoca = true;
    uint16_t unitsPerEm = 2048;
    int16_t ascender = 1900, descender = -500;
    std::vector<uint16_t> advances{500, 600, 700};  // long metrics; numberOfHMetrics = their count
    std::map<std::string, std::vector<uint8_t>> extra;  // further tables: "cvt ", "prep", "cmap", ...
};

inline std::map<std::string, std::vector<uint8_t>> fontTables(const TrueTypeShape& fontShape) {
    // Starts from the extra tables and then overwrites the required ones, so an extra "head" or
    // "glyf" has no effect. The references taken below stay valid while further tables are added,
    // because std::map does not move its elements.
    std::map<std::string, std::vector<uint8_t>> t = fontShape.extra;
    std::vector<uint8_t>& head = t["head"];
    head.assign(54, 0);
    head[0] = 0, head[1] = 1;                                                  // version 1.0
    head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = 0xF5;        // magicNumber
    head[18] = uint8_t(fontShape.unitsPerEm >> 8), head[19] = uint8_t(fontShape.unitsPerEm);
    // Nonzero on purpose: a subset that copied this value instead of computing its own would fail
    // the whole-file sum.
    head[8] = 0xDE, head[9] = 0xAD, head[10] = 0xBE, head[11] = 0xEF;          // a stale adjustment
    head[51] = fontShape.longLoca ? 1 : 0;
    std::vector<uint8_t>& hhea = t["hhea"];
    hhea.assign(36, 0);
    hhea[1] = 1;
    // Cast to unsigned before the shift, so a negative value splits into its two's complement
    // bytes: -500 is FE 0C.
    hhea[4] = uint8_t(uint16_t(fontShape.ascender) >> 8), hhea[5] = uint8_t(fontShape.ascender);
    hhea[6] = uint8_t(uint16_t(fontShape.descender) >> 8), hhea[7] = uint8_t(fontShape.descender);
    hhea[34] = uint8_t(fontShape.advances.size() >> 8), hhea[35] = uint8_t(fontShape.advances.size());
    std::vector<uint8_t>& maxp = t["maxp"];
    maxp.clear();
    // Version 0.5, the short form of maxp: with the glyph count the table is 6 bytes long.
    put32(maxp, 0x00005000);
    put16(maxp, uint32_t(fontShape.glyphs.size()));
    std::vector<uint8_t>& hmtx = t["hmtx"];
    hmtx.clear();
    for (const uint16_t a : fontShape.advances) put16(hmtx, a), put16(hmtx, 0);
    // Glyphs beyond the long metrics store a side bearing only. Five glyphs with three advances
    // give 3 × 4 + 2 × 2 = 16 bytes.
    for (size_t i = fontShape.advances.size(); i < fontShape.glyphs.size(); ++i) put16(hmtx, 0);
    std::vector<uint8_t>& glyf = t["glyf"];
    std::vector<uint8_t>& loca = t["loca"];
    glyf.clear(), loca.clear();
    for (const auto& g : fontShape.glyphs) {
        // The offset is noted before the glyph is appended, so it marks the glyph's start. The
        // short format stores half the offset, which works only because each glyph is padded to an
        // even length below: 29 bytes become 30, and the next entry is 15.
        fontShape.longLoca ? put32(loca, uint32_t(glyf.size())) : put16(loca, uint32_t(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
        if (glyf.size() % 2) glyf.push_back(0);
    }
    // One entry more than there are glyphs, giving the end of the last one.
    fontShape.longLoca ? put32(loca, uint32_t(glyf.size())) : put16(loca, uint32_t(glyf.size() / 2));
    return t;
}

// A font file of the tables in the order given, a tag possibly twice.
inline std::vector<uint8_t> fontFile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tables,
                                     uint32_t version = 0x00010000) {
    std::vector<uint8_t> f;
    put32(f, version);
    put16(f, uint32_t(tables.size()));
    put16(f, 0), put16(f, 0), put16(f, 0);
    // Data starts right after the 12-byte header and one 16-byte record per table. Each tag must
    // therefore be exactly four characters long.
    size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, bytes] : tables) {
        for (char c : tag) f.push_back(uint8_t(c));
        put32(f, 0);
        put32(f, uint32_t(offset));
        put32(f, uint32_t(bytes.size()));
        // The record keeps the true length while the offset moves on by the padded one: 5 bytes
        // take up 8. This must agree with the padding written in the second loop.
        offset += (bytes.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, bytes] : tables) {
        f.insert(f.end(), bytes.begin(), bytes.end());
        while (f.size() % 4) f.push_back(0);
    }
    return f;
}
// Writes the tables in tag order, each once; use the vector form for another order or a repeated
// tag.
inline std::vector<uint8_t> fontFile(const std::map<std::string, std::vector<uint8_t>>& tables,
                                     uint32_t version = 0x00010000) {
    return fontFile(std::vector<std::pair<std::string, std::vector<uint8_t>>>(tables.begin(), tables.end()), version);
}

struct TableRecord {
    uint32_t checksum = 0, offset = 0, length = 0;
};

struct SfntDirectory {
    uint32_t version = 0;
    uint16_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
    // Tags in file order, repeats included; the map beside it keeps the last record of a repeated
    // tag.
    std::vector<std::string> order;
    std::map<std::string, TableRecord> tables;
};

inline SfntDirectory readDirectory(const std::vector<uint8_t>& f) {
    SfntDirectory d;
    d.version = get32(f, 0);
    d.numTables = get16(f, 4), d.searchRange = get16(f, 6), d.entrySelector = get16(f, 8), d.rangeShift = get16(f, 10);
    for (size_t i = 0; i < d.numTables; ++i) {
        const size_t r = 12 + 16 * i;
        const std::string tag(f.begin() + std::ptrdiff_t(r), f.begin() + std::ptrdiff_t(r + 4));
        d.order.push_back(tag);
        d.tables[tag] = {get32(f, r + 4), get32(f, r + 8), get32(f, r + 12)};
    }
    return d;
}

// The directory must have been read from the same font. An absent tag throws, and padding is not
// included.
inline std::vector<uint8_t> tableBytes(const std::vector<uint8_t>& f, const SfntDirectory& d, const std::string& tag) {
    const TableRecord& r = d.tables.at(tag);
    return std::vector<uint8_t>(f.begin() + r.offset, f.begin() + r.offset + r.length);
}

// The sfnt sum written out plainly, beside the subsetter's.
inline uint32_t plainChecksum(const std::vector<uint8_t>& b, size_t offset, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        // Bytes past the length count as zero, so {1, 2, 3, 4, 5} sums to 0x01020304 + 0x05000000
        // = 0x06020304. The sum wraps at 32 bits.
        for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? b[offset + i + k] : 0);
        sum += word;
    }
    return sum;
}

// Every structural promise of a written subset: alignment, directory checksums (head's taken with
// its adjustment as zero, the sfnt rule), the whole-file sum.
inline void expectWellFormed(const std::vector<uint8_t>& font) {
    ASSERT_GE(font.size(), 12u);
    EXPECT_EQ(font.size() % 4, 0u);
    const SfntDirectory d = readDirectory(font);
    for (const auto& [tag, rec] : d.tables) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(rec.offset % 4, 0u);
        // Added in 64 bits, so a huge offset cannot wrap round and pass. The assertion leaves this
        // function before the copy below would read outside the font.
        ASSERT_LE(uint64_t(rec.offset) + rec.length, font.size());
        std::vector<uint8_t> bytes(font.begin() + rec.offset, font.begin() + rec.offset + rec.length);
        if (tag == "head") std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
        EXPECT_EQ(rec.checksum, plainChecksum(bytes, 0, bytes.size()));
    }
    // The adjustment in head is chosen to make the sum of the complete file this constant, so here
    // it is counted with its real value.
    EXPECT_EQ(plainChecksum(font, 0, font.size()), 0xB1B0AFBAu);
}

}  // namespace kestrilo::testing
