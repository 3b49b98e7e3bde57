/*
 * Turns the font programs embedded in a document into complete sfnt fonts named after a hash of
 * the program's bytes. An sfnt keeps its tables and gets a new name table; a bare CFF, or a Type 1
 * program first converted to one, is wrapped in tables made up here. Both paths end in
 * assembleSfnt, which orders the tables and works out offsets and checksums. An extracted font can
 * then be rebuilt with the names and metrics the document states, or an sfnt with a Unicode cmap
 * made from its code mapping. Functions share no state, and a failure comes back as an empty
 * optional.
 */
#include "text/EmbeddedFontImport.h"

#include "foundation/Unicode.h"
#include "text/CFFSubsetter.h"
#include "text/Type1Font.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrilo::EmbeddedFontImport {

namespace {

uint32_t be32(ByteView d, uint64_t at) {  // caller proved the bytes are there
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}
// Like be32, reads without a bounds check of its own.
uint16_t be16(ByteView d, uint64_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

// Keeps the low 16 bits, so negative values come out in two's complement: -250 is written as FF
// 06.
void put16(std::vector<uint8_t>& out, int64_t v) {
    out.push_back(uint8_t(uint16_t(v) >> 8));
    out.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void putTag(std::vector<uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

// Sums big-endian 32-bit words, wrapping on overflow. A short last word is filled with zeros, as
// the padding in assembleSfnt does, so bytes 01 02 03 count as 0x01020300.
uint32_t checksum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
        sum += word;
    }
    return sum;
}

// Needs at least 6 bytes; callers test for the 12-byte header first.
uint16_t tableCount(ByteView data) { return be16(data, 4); }

// to_chars writes no leading zeros, so they are put back to give every id the same 16 digits.
std::string hex16(uint64_t value) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + 16, value, 16);
    const size_t n = size_t(r.ptr - digits);
    return std::string(16 - n, '0') + std::string(digits, n);
}

// The id is hashed from the source before the rename, because the new name contains it. Hashing
// the result instead would make the id depend on itself.
std::optional<Extracted> renamed(ByteView source, SourceKind kind) {
    auto glyphs = glyphCount(source);
    if (!glyphs) return std::nullopt;
    Extracted e{{}, kind, *glyphs, contentId(source)};
    auto data = replacingNameTable(source, "QV" + e.contentId);
    if (!data) return std::nullopt;
    e.data = std::move(*data);
    return e;
}

// A head table of 54 bytes for a 1000-unit em. The bounding box, -200, -300 to 1200, 1000, is
// fixed and not measured from the glyphs.
std::vector<uint8_t> wrappedHead() {
    std::vector<uint8_t> t;
    put32(t, 0x00010000);
    put32(t, 0);  // fontRevision
    put32(t, 0);  // checkSumAdjustment, filled by the assembly
    put32(t, 0x5F0F3CF5);
    put16(t, 0);     // flags
    put16(t, 1000);  // unitsPerEm
    for (int i = 0; i < 4; ++i) put32(t, 0);  // created, modified
    for (int v : {-200, -300, 1200, 1000, 0, 8, 2, 0, 0}) put16(t, v);
    return t;
}

// The last value is the number of advance and bearing pairs in hmtx and must match that table.
// Ascent and descent sit at offsets 4 and 6, where withFileFacts overwrites them.
std::vector<uint8_t> wrappedHhea(int advanceMax = 1000, int metrics = 1) {
    std::vector<uint8_t> t;
    put32(t, 0x00010000);
    for (int v : {1000, -250, 0, advanceMax, 0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0, metrics}) put16(t, v);
    return t;
}

// A version 0 table of 78 bytes. The last eight values start at offset 62, which puts the
// typographic ascent and descent at 68 and 70 and the Windows pair at 74 and 76. withFileFacts
// patches those offsets, so a field added or dropped before them must be matched there.
std::vector<uint8_t> wrappedOs2() {
    std::vector<uint8_t> t;
    for (int v : {0, 500, 400, 5, 0, 500, 500, 0, 0, 500, 500, 0, 1000, 50, 333, 0}) put16(t, v);
    t.insert(t.end(), 10, 0);  // panose
    for (int i = 0; i < 4; ++i) put32(t, 0);
    putTag(t, "NONE");
    for (int v : {0x0040, 32, 126, 1000, -250, 0, 1000, 250}) put16(t, v);
    return t;
}

// A 12-byte header with one record, then a 262-byte format 0 subtable that sends every code to
// glyph 0. unicodeCmap copies the bytes from 12 on, so both sizes are relied on there.
std::vector<uint8_t> wrappedCmap() {
    std::vector<uint8_t> t;
    put16(t, 0);
    put16(t, 1);
    put16(t, 1);  // Macintosh, Roman
    put16(t, 0);
    put32(t, 12);
    put16(t, 0);  // format 0
    put16(t, 262);
    put16(t, 0);
    t.insert(t.end(), 256, 0);
    return t;
}

// The Macintosh table of wrappedCmap and a Windows Unicode one (format 4, a segment a character)
// for the characters of the basic plane; with characters beyond it (mathematical letters) a
// format 12 table of them all too, which the font service prefers.
std::vector<uint8_t> unicodeCmap(const std::map<char32_t, uint16_t>& characters) {
    // 0xFFFF is kept out because the closing segment takes it. The cap of 8000 keeps the format 4
    // length within its 16-bit field: 16 + 8 * 8001 is 64024. The map hands the characters over in
    // ascending order, as the segments need.
    std::vector<std::pair<uint16_t, uint16_t>> bmp;
    for (const auto& [c, glyph] : characters)
        if (c < 0xFFFF && bmp.size() < 8000) bmp.emplace_back(uint16_t(c), glyph);
    const size_t segments = bmp.size() + 1;
    // Finds the largest power of two not above the segment count, for the binary search fields.
    // Five characters make 6 segments: power 4, exponent 2, so the search range is 8 and the range
    // shift 12 - 8 = 4.
    size_t power = 1, exponent = 0;
    while (power * 2 <= segments) power *= 2, ++exponent;
    std::vector<uint8_t> f4;
    for (int64_t v : {int64_t(4), int64_t(16 + 8 * segments), int64_t(0), int64_t(2 * segments), int64_t(2 * power),
                      int64_t(exponent), int64_t(2 * segments - 2 * power)})
        put16(f4, v);
    // Each segment holds one character, so the list of ends here and the list of starts below are
    // the same.
    for (const auto& [c, glyph] : bmp) put16(f4, c);
    put16(f4, 0xFFFF);
    put16(f4, 0);  // reservedPad
    for (const auto& [c, glyph] : bmp) put16(f4, c);
    put16(f4, 0xFFFF);
    // The delta is added to the character modulo 65536. Character 65 drawn by glyph 5 needs -60,
    // stored as 0xFFC4.
    for (const auto& [c, glyph] : bmp) put16(f4, int64_t(glyph) - c);
    // For the closing segment: 0xFFFF + 1 wraps to glyph 0.
    put16(f4, 1);
    // A zero range offset means the delta alone gives the glyph, so no glyph array follows.
    for (size_t k = 0; k < segments; ++k) put16(f4, 0);
    std::vector<uint8_t> f12;
    // The map is sorted, so its last key tells whether any character lies beyond the basic plane.
    if (!characters.empty() && characters.rbegin()->first >= 0x10000) {
        std::vector<std::pair<char32_t, uint16_t>> all;
        for (const auto& entry : characters)
            if (entry.first <= 0x10FFFF && all.size() < 8000) all.push_back(entry);
        put16(f12, 12);
        put16(f12, 0);
        put32(f12, uint32_t(16 + 12 * all.size()));
        put32(f12, 0);
        put32(f12, uint32_t(all.size()));
        // A group is first character, last character and first glyph; each covers a single
        // character here.
        for (const auto& [c, glyph] : all) {
            put32(f12, c);
            put32(f12, c);
            put32(f12, glyph);
        }
    }
    // The number of records sets the header size, and so every offset: with two the Macintosh
    // subtable is at 20 and format 4 at 282, with three they are at 28 and 290.
    const uint32_t records = f12.empty() ? 2 : 3;
    const uint32_t macAt = 4 + 8 * records, f4At = macAt + 262;
    std::vector<uint8_t> t;
    put16(t, 0);
    put16(t, records);
    for (int v : {1, 0}) put16(t, v);
    put32(t, macAt);
    for (int v : {3, 1}) put16(t, v);
    put32(t, f4At);
    if (!f12.empty()) {
        for (int v : {3, 10}) put16(t, v);
        put32(t, uint32_t(f4At + f4.size()));
    }
    const std::vector<uint8_t> mac = wrappedCmap();
    t.insert(t.end(), mac.begin() + 12, mac.end());
    t.insert(t.end(), f4.begin(), f4.end());
    t.insert(t.end(), f12.begin(), f12.end());
    return t;
}

// Version 3 of the table, which carries no glyph names, so its 32 bytes are complete.
std::vector<uint8_t> wrappedPost() {
    std::vector<uint8_t> t;
    put32(t, 0x00030000);
    put32(t, 0);  // italicAngle
    put16(t, 0);
    put16(t, 0);
    for (int i = 0; i < 5; ++i) put32(t, 0);  // isFixedPitch and the memory fields
    return t;
}

}  // namespace

// The 64-bit FNV-1a hash as 16 hex digits. The xor comes before the multiplication, and swapping
// them would change every id.
std::string contentId(ByteView bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes.bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return hex16(h);
}

// Checks the version, the table count and that the whole directory is present, not the tables
// themselves. The count's high byte must be 0, which limits a font to 255 tables, the same limit
// assembleSfnt has.
bool isSfnt(ByteView data) {
    if (data.size() < 12) return false;
    const uint32_t version = be32(data, 0);
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565 && version != 0x74797031) return false;
    if (data[4] != 0 || data[5] == 0) return false;
    return data.size() >= 12 + 16 * uint64_t(data[5]);
}

// Walks the directory from the start without relying on its order, so the first record with the
// tag wins. A directory that is cut short ends the search with none.
std::optional<ByteView> tableData(ByteView data, std::string_view tag) {
    if (data.size() < 12 || tableCount(data) == 0 || tag.size() != 4) return std::nullopt;
    const uint64_t count = tableCount(data);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = 12 + 16 * i;
        if (at + 16 > data.size()) return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(data.data() + at), 4) != tag) continue;
        return data.slice(be32(data, at + 8), be32(data, at + 12));
    }
    return std::nullopt;
}

// The count follows the 4-byte version in maxp, in the short form that wrapCFF writes as well as
// in longer ones.
std::optional<int64_t> glyphCount(ByteView data) {
    auto maxp = tableData(data, "maxp");
    if (!maxp || maxp->size() < 6) return std::nullopt;
    return be16(*maxp, 4);
}

// Tags come back in directory order with repeats kept. The size test covers all records, so the
// reads below stay inside the data; a tag with a byte above 0x7F refuses the font.
std::optional<std::vector<std::string>> tableTags(ByteView data) {
    if (data.size() < 12 || tableCount(data) == 0) return std::nullopt;
    const uint64_t count = tableCount(data);
    if (data.size() < 12 + 16 * count) return std::nullopt;
    std::vector<std::string> tags;
    for (uint64_t i = 0; i < count; ++i) {
        std::string tag(reinterpret_cast<const char*>(data.data() + 12 + 16 * i), 4);
        if (std::any_of(tag.begin(), tag.end(), [](char c) { return uint8_t(c) > 0x7F; })) return std::nullopt;
        tags.push_back(std::move(tag));
    }
    return tags;
}

namespace {

// The font with the given tables in place of its own (added where it has none).
std::optional<std::vector<uint8_t>> replacingTables(ByteView data, std::map<std::string, std::vector<uint8_t>> replaced) {
    auto tags = tableTags(data);
    if (!tags) return std::nullopt;
    // Every table is found and its place checked before any is copied: tables that overlap (or a tag
    // given twice) would let a small file claim its bytes many times over.
    std::vector<std::pair<std::string, ByteView>> found;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const std::string& tag : *tags) {
        // A table about to be replaced is not looked up, so its old place in the file does not
        // matter.
        if (replaced.count(tag)) continue;
        auto bytes = tableData(data, tag);
        if (!bytes) return std::nullopt;
        found.emplace_back(tag, *bytes);
        // An empty table occupies no bytes and may share its offset with another, so it takes no
        // part in the overlap test.
        if (!bytes->empty()) ranges.emplace_back(uint64_t(bytes->data() - data.data()), bytes->size());
    }
    // Once sorted by start, comparing neighbours is enough. A table at 100 of 50 bytes ends at
    // 150, so one starting at 140 refuses the font.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].first + ranges[i - 1].second) return std::nullopt;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
    tables.reserve(found.size() + replaced.size());
    for (const auto& [tag, bytes] : found) tables.emplace_back(tag, bytes.toVector());
    for (auto& [tag, bytes] : replaced) tables.emplace_back(tag, std::move(bytes));
    // tableTags has shown at least 12 bytes, so the slice of the version is there to take.
    return assembleSfnt(*data.slice(0, 4), std::move(tables));
}

// A table's bytes with 16-bit values written at the given offsets; none when it is too short.
std::optional<std::vector<uint8_t>> patched16(ByteView data, std::string_view tag,
                                               std::initializer_list<std::pair<size_t, int64_t>> values) {
    const std::optional<ByteView> table = tableData(data, tag);
    if (!table) return std::nullopt;
    std::vector<uint8_t> out = table->toVector();
    for (const auto& [at, v] : values) {
        if (at + 2 > out.size()) return std::nullopt;
        out[at] = uint8_t(uint16_t(v) >> 8);
        out[at + 1] = uint8_t(uint16_t(v));
    }
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> replacingNameTable(ByteView data, std::string_view name) {
    return replacingTables(data, {{"name", nameTable(name)}});
}

// Rebuilds an extracted font with what the document says of it. The family name stays the one made
// from the id, and only the PostScript name entry takes the document's name.
std::optional<Extracted> withFileFacts(const Extracted& font, const FileFontFacts& facts) {
    // Keeps printable ASCII without spaces, at most 63 characters: "Foo Bar" becomes FooBar. If
    // nothing is left, the name table stays as it was.
    std::string postScript;
    for (const char c : facts.postScriptName)
        if (c > ' ' && c <= '~' && postScript.size() < 63) postScript += c;
    const ByteView data(font.data);
    std::map<std::string, std::vector<uint8_t>> replaced;
    if (!postScript.empty()) replaced.emplace("name", nameTable("QV" + font.contentId, postScript));
    // A wrapped program's ascent and descent are made up: the file's are the font's.
    if (const auto& ad = facts.ascentDescent; ad && font.kind == SourceKind::wrappedCFF) {
        const int64_t ascent = std::clamp<int64_t>(std::lround(ad->first), -4000, 4000);
        const int64_t descent = std::clamp<int64_t>(std::lround(ad->second), -4000, 4000);
        // The Windows descent is a positive distance below the baseline, so its sign flips: a
        // descent of -212 is written as -212 at offsets 6 and 70 and as 212 at 76.
        auto hhea = patched16(data, "hhea", {{4, ascent}, {6, descent}});
        auto os2 = patched16(data, "OS/2", {{68, ascent}, {70, descent}, {74, std::max<int64_t>(ascent, 0)},
                                            {76, std::max<int64_t>(-descent, 0)}});
        if (hhea) replaced.emplace("hhea", std::move(*hhea));
        if (os2) replaced.emplace("OS/2", std::move(*os2));
    }
    // With nothing to replace, the font is returned as it is, without being assembled again.
    if (replaced.empty()) return font;
    std::optional<std::vector<uint8_t>> bytes = replacingTables(data, std::move(replaced));
    if (!bytes) return std::nullopt;
    // The id stays the program's: the same program under another font's facts draws the same.
    Extracted out = font;
    out.data = std::move(*bytes);
    return out;
}

// Writes five names, each once for Macintosh and once for Windows, which makes the ten records the
// header counts. Without a PostScript name, entry 6 repeats the family name.
std::vector<uint8_t> nameTable(std::string_view name, std::string_view postScriptName) {
    const std::string nameText(name);
    const std::pair<int, std::string> names[] = {{1, nameText}, {2, "Regular"}, {3, nameText}, {4, nameText},
                                                 {6, postScriptName.empty() ? nameText : std::string(postScriptName)}};
    std::vector<uint8_t> records, storage;
    auto record = [&](int platform, int encoding, int language, int nameId, const std::vector<uint8_t>& text) {
        // The text's offset is the storage size before the text is added, so the record has to be
        // written first.
        for (int v : {platform, encoding, language, nameId, int(text.size()), int(storage.size())}) put16(records, v);
        storage.insert(storage.end(), text.begin(), text.end());
    };
    for (const auto& [id, text] : names) {
        std::vector<uint8_t> mac, windows;
        for (size_t pos = 0; pos < text.size();) {
            const char32_t c = Unicode::nextScalar(text, pos);
            mac.push_back(uint8_t(c));
            // Windows names are UTF-16, so a character beyond the basic plane takes a surrogate
            // pair: U+1D400 becomes D835 DC00.
            if (c >= 0x10000) {
                put16(windows, 0xD800 + ((c - 0x10000) >> 10));
                put16(windows, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                put16(windows, c);
            }
        }
        record(1, 0, 0, id, mac);
        record(3, 1, 0x0409, id, windows);
    }
    std::vector<uint8_t> table;
    put16(table, 0);
    put16(table, 10);
    // Where the texts start: the 6-byte header and ten records of 12 bytes, 126 in all. It must
    // follow the number of records.
    put16(table, 6 + 12 * 10);
    table.insert(table.end(), records.begin(), records.end());
    table.insert(table.end(), storage.begin(), storage.end());
    return table;
}

// Lays out the header, the directory and then the table bodies. None for no tables, more than 255,
// a version that is not 4 bytes, or a tag that is not 4 characters.
std::optional<std::vector<uint8_t>> assembleSfnt(ByteView version,
                                                 std::vector<std::pair<std::string, std::vector<uint8_t>>> tables) {
    if (tables.empty() || tables.size() > 255 || version.size() != 4) return std::nullopt;
    // The directory must be in ascending tag order for readers that search it by halves. Bytes
    // compare as unsigned, so capitals come first: "OS/2" goes before "cmap".
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    for (const auto& t : tables)
        if (t.first.size() != 4) return std::nullopt;

    const uint64_t n = tables.size();
    // Nine tables, as wrapCFF makes, give power 8 and exponent 3, so the fields written below are
    // 128, 3 and 16.
    uint64_t power = 1, exponent = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++exponent;
    }
    // The adjustment field must be zero while the checksums are taken, since its final value
    // depends on them. The pointer stays good because the list is not reordered or resized after
    // this.
    std::vector<uint8_t>* head = nullptr;
    for (auto& t : tables)
        if (t.first == "head" && t.second.size() >= 12) {
            head = &t.second;
            std::fill(head->begin() + 8, head->begin() + 12, 0);
        }

    std::vector<uint8_t> out(version.bytes.begin(), version.bytes.end());
    put16(out, int64_t(n));
    put16(out, int64_t(16 * power));
    put16(out, int64_t(exponent));
    put16(out, int64_t(16 * n - 16 * power));
    uint64_t offset = 12 + 16 * n;
    uint64_t headAt = 0;
    for (const auto& [tag, bytes] : tables) {
        putTag(out, tag);
        put32(out, checksum(bytes));
        put32(out, uint32_t(offset));
        put32(out, uint32_t(bytes.size()));
        if (&bytes == head) headAt = offset;
        // Bodies start on 4-byte boundaries, while the directory keeps the true length: a head of
        // 54 bytes takes up 56.
        offset += (bytes.size() + 3) / 4 * 4;
    }
    if (offset > UINT32_MAX) return std::nullopt;  // offsets are 32 bits
    for (const auto& t : tables) {
        out.insert(out.end(), t.second.begin(), t.second.end());
        // The header and directory are 12 + 16 * n bytes, already a multiple of 4, so this padding
        // lands each body on the offset promised in the directory.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    if (head) {
        // Taken over the whole font while the field is still zero. Writing it adds exactly this
        // word to the sum, as the head starts on a 4-byte boundary, so the finished font sums to
        // 0xB1B0AFBA.
        const uint32_t adjustment = 0xB1B0AFBAu - checksum(out);
        for (int k = 0; k < 4; ++k) out[headAt + 8 + k] = uint8_t(adjustment >> (24 - 8 * k));
    }
    return out;
}

// Follows the CFF's own chain: byte 2 is the header size, where the name INDEX starts, and the Top
// DICT INDEX comes right after it. Operator 17 of the first Top DICT holds the offset of the
// charstrings, whose number is the glyph count.
std::optional<int64_t> cffGlyphCount(ByteView cff) {
    if (cff.size() < 4) return std::nullopt;
    auto names = CFFSubsetter::readIndex(cff, cff[2]);
    if (!names) return std::nullopt;
    auto tops = CFFSubsetter::readIndex(cff, int64_t(names->end));
    if (!tops || tops->items.empty()) return std::nullopt;
    auto top = CFFSubsetter::readDict(tops->items[0]);
    if (!top) return std::nullopt;
    for (const CFFSubsetter::DictEntry& e : *top) {
        if (e.op != 17) continue;
        if (e.operands.empty() || !e.operands[0].isInt()) return std::nullopt;
        auto charStrings = CFFSubsetter::readIndex(cff, e.operands[0].value);
        if (!charStrings) return std::nullopt;
        return int64_t(charStrings->items.size());
    }
    return std::nullopt;
}

// Puts a bare CFF into an OpenType font. The advances count only if there is exactly one per
// glyph; otherwise every glyph gets 1000. An empty character map gives a cmap that finds no glyph.
std::optional<std::vector<uint8_t>> wrapCFF(ByteView cff, std::string_view name, const std::vector<double>& advances,
                                            const std::map<char32_t, uint16_t>& characters) {
    auto glyphs = cffGlyphCount(cff);
    if (!glyphs || *glyphs < 1 || *glyphs > 65535) return std::nullopt;
    std::vector<uint8_t> maxp;
    put32(maxp, 0x00005000);
    put16(maxp, *glyphs);
    // One pair, advance 0x03E8 = 1000 and bearing 0. Glyphs past the last pair repeat its advance,
    // so it serves the whole font.
    std::vector<uint8_t> hmtx{0x03, 0xE8, 0, 0};
    int advanceMax = 1000;
    if (advances.size() == uint64_t(*glyphs)) {
        hmtx.clear();
        advanceMax = 0;
        for (double a : advances) {
            const int v = int(std::clamp(std::lround(a), 0l, 65535l));
            advanceMax = std::max(advanceMax, v);
            put16(hmtx, v);
            put16(hmtx, 0);
        }
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
    tables.emplace_back("CFF ", cff.toVector());
    tables.emplace_back("head", wrappedHead());
    // Must come before hmtx is moved into the list on the next step, since the number of pairs is
    // read from its size.
    tables.emplace_back("hhea", wrappedHhea(advanceMax, int(hmtx.size() / 4)));
    tables.emplace_back("hmtx", std::move(hmtx));
    tables.emplace_back("maxp", std::move(maxp));
    tables.emplace_back("name", nameTable(name));
    tables.emplace_back("OS/2", wrappedOs2());
    tables.emplace_back("cmap", characters.empty() ? wrappedCmap() : unicodeCmap(characters));
    tables.emplace_back("post", wrappedPost());
    static const uint8_t kOtto[4] = {'O', 'T', 'T', 'O'};
    return assembleSfnt(ByteView(kOtto, 4), std::move(tables));
}

namespace {

// A wrapped CFF under the id of the bytes the file held.
std::optional<Extracted> wrappedExtract(std::string id, std::optional<std::vector<uint8_t>> data) {
    if (!data) return std::nullopt;
    const std::optional<int64_t> glyphs = glyphCount(*data);
    if (!glyphs) return std::nullopt;
    return Extracted{std::move(*data), SourceKind::wrappedCFF, *glyphs, std::move(id)};
}

}  // namespace

// An sfnt in the first argument wins. If it is missing or not an sfnt, the other program is tried,
// and its subtype decides whether it must be an sfnt already or is a bare CFF to wrap.
std::optional<Extracted> extract(const std::optional<std::vector<uint8_t>>& fontFile2,
                                 const std::optional<std::vector<uint8_t>>& fontFile3,
                                 const std::optional<std::string>& fontFile3Subtype) {
    if (fontFile2 && isSfnt(*fontFile2)) return renamed(*fontFile2, SourceKind::fontFile2);
    if (!fontFile3 || !fontFile3Subtype) return std::nullopt;
    const ByteView bytes(*fontFile3);
    if (*fontFile3Subtype == "OpenType") {
        if (!isSfnt(bytes)) return std::nullopt;
        return renamed(bytes, SourceKind::openType);
    }
    if (*fontFile3Subtype == "Type1C" || *fontFile3Subtype == "CIDFontType0C") {
        // The id is that of the CFF as embedded, not of the wrapped font, so changes to the
        // made-up tables leave it alone.
        const std::string id = contentId(bytes);
        return wrappedExtract(id, wrapCFF(bytes, "QV" + id));
    }
    return std::nullopt;
}

std::optional<Extracted> extractType1(ByteView program,
                                     const std::function<std::optional<char32_t>(std::string_view)>& characterOf) {
    const std::optional<Type1Font::Converted> font = Type1Font::toCFF(program);
    if (!font) return std::nullopt;
    // The font's own widths, and its glyph names as characters, so text finds its glyphs.
    std::map<char32_t, uint16_t> characters;
    // Glyph 0 is the missing glyph and gets no character. When two names stand for the same
    // character, try_emplace keeps the lower glyph.
    for (size_t glyph = 1; glyph < font->glyphNames.size(); ++glyph)
        if (const std::optional<char32_t> c = characterOf(font->glyphNames[glyph])) characters.try_emplace(*c, uint16_t(glyph));
    const std::string id = contentId(program);
    return wrappedExtract(id, wrapCFF(ByteView(font->cff), "QV" + id, font->advances, characters));
}

namespace {

// The glyph each one-byte code draws by a symbol (3,0) or Macintosh (1,0) subtable of format 0, 4
// or 6, as office programs' subsets map them; empty when there is none of those.
std::map<int64_t, uint16_t> codeGlyphs(ByteView cmap) {
    std::map<int64_t, uint16_t> out;
    if (cmap.size() < 4) return out;
    const uint16_t count = be16(cmap, 2);
    std::optional<uint64_t> symbol, mac;
    for (uint64_t i = 0; i < count && 4 + 8 * i + 8 <= cmap.size(); ++i) {
        const uint64_t at = 4 + 8 * i;
        const uint16_t platform = be16(cmap, at), encoding = be16(cmap, at + 2);
        // Only the first subtable of each kind counts, and the symbol one is preferred over the
        // Macintosh one below.
        if (platform == 3 && encoding == 0 && !symbol) symbol = be32(cmap, at + 4);
        if (platform == 1 && encoding == 0 && !mac) mac = be32(cmap, at + 4);
    }
    const std::optional<uint64_t> chosen = symbol ? symbol : mac;
    if (!chosen || *chosen + 6 > cmap.size()) return out;
    const uint64_t at = *chosen;
    const uint16_t format = be16(cmap, at);
    const auto glyphOf = [&](uint32_t c) -> uint16_t {
        if (format == 0) return c < 256 && at + 6 + c < cmap.size() ? cmap[at + 6 + c] : 0;
        if (format == 6) {
            if (at + 10 > cmap.size()) return 0;
            // Format 6 is one dense run of glyphs. With a first code of 32, code 65 is entry 33,
            // which lies 66 bytes into the array.
            const uint16_t first = be16(cmap, at + 6), n = be16(cmap, at + 8);
            if (c < first || c - first >= n || at + 10 + 2 * (c - first) + 2 > cmap.size()) return 0;
            return be16(cmap, at + 10 + 2 * (c - first));
        }
        if (format != 4 || at + 14 > cmap.size()) return 0;
        const uint64_t segments = be16(cmap, at + 6) / 2;
        // The extra 2 skips the padding word between the ends and the starts. The test below
        // covers all four arrays, so the loop reads them without further checks.
        const uint64_t ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                       ranges = deltas + 2 * segments;
        if (ranges + 2 * segments > cmap.size()) return 0;
        for (uint64_t s = 0; s < segments; ++s) {
            // Segments are sorted by end, so the first one ending at or after the code is the only
            // one that can hold it. If it starts later, the code has no glyph.
            if (c > be16(cmap, ends + 2 * s)) continue;
            const uint16_t start = be16(cmap, starts + 2 * s);
            if (c < start) return 0;
            const uint16_t delta = be16(cmap, deltas + 2 * s), range = be16(cmap, ranges + 2 * s);
            if (range == 0) return uint16_t(c + delta);
            // A range offset is counted in bytes from its own place in the array, hence the 2 * s
            // in the sum.
            const uint64_t where = ranges + 2 * s + range + 2 * uint64_t(c - start);
            if (where + 2 > cmap.size()) return 0;
            const uint16_t g = be16(cmap, where);
            // A 0 in the glyph array means no glyph, and adding the delta would turn it into a
            // real one.
            return g == 0 ? 0 : uint16_t(g + delta);
        }
        return 0;
    };
    for (uint32_t code = 0; code < 256; ++code) {
        // Symbol fonts often place their codes at 0xF000 and up, so 0x41 is looked up as 0xF041
        // first and as plain 0x41 if that finds nothing.
        uint16_t g = symbol && format == 4 ? glyphOf(0xF000 + code) : 0;
        if (g == 0) g = glyphOf(code);
        if (g != 0) out.emplace(code, g);
    }
    return out;
}

bool hasUnicodeSubtable(ByteView cmap) {
    if (cmap.size() < 4) return false;
    const uint16_t count = be16(cmap, 2);
    for (uint64_t i = 0; i < count && 4 + 8 * i + 8 <= cmap.size(); ++i) {
        const uint16_t platform = be16(cmap, 4 + 8 * i), encoding = be16(cmap, 4 + 8 * i + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) return true;
    }
    return false;
}

}  // namespace

// Gives an sfnt without a Unicode cmap one made by joining code to character with code to glyph.
// None if it already has one or no code has both. If several codes mean the same character, the
// lowest code's glyph stays.
std::optional<std::vector<uint8_t>> withCodeCharacters(ByteView sfnt, const std::map<int64_t, char32_t>& characters) {
    const std::optional<ByteView> cmap = tableData(sfnt, "cmap");
    if (!cmap || hasUnicodeSubtable(*cmap)) return std::nullopt;
    const std::map<int64_t, uint16_t> glyphs = codeGlyphs(*cmap);
    std::map<char32_t, uint16_t> byCharacter;
    for (const auto& [code, c] : characters)
        if (auto it = glyphs.find(code); it != glyphs.end()) byCharacter.try_emplace(c, it->second);
    if (byCharacter.empty()) return std::nullopt;
    auto tags = tableTags(sfnt);
    if (!tags) return std::nullopt;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;
    for (const std::string& tag : *tags) {
        if (tag == "cmap") continue;
        const std::optional<ByteView> bytes = tableData(sfnt, tag);
        if (!bytes) return std::nullopt;
        tables.emplace_back(tag, bytes->toVector());
    }
    // Its position at the end does not matter, as the assembly sorts the tables.
    tables.emplace_back("cmap", unicodeCmap(byCharacter));
    return assembleSfnt(*sfnt.slice(0, 4), std::move(tables));
}

// Fonts with the same id collapse to one entry, and the first in key order supplies the bytes.
std::map<std::string, std::vector<uint8_t>> dedupByContentId(const std::map<std::string, Extracted>& fonts) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& [key, font] : fonts) out.try_emplace(font.contentId, font.data);
    return out;
}

}  // namespace kestrilo::EmbeddedFontImport
