/*
 * Builds a smaller TrueType file holding the outlines of the requested glyphs, of glyph 0 and of
 * the components they are built from, with glyph ids unchanged. Both subset overloads lead to
 * subsetViews, one after parsing a font's table directory and the other from tables handed in.
 * There glyf and loca are rewritten together, the other kept tables are copied, and the file is
 * assembled with its overall checksum written last. Input that does not hold together gives none
 * rather than a partial font.
 */
#include "vector_common/TrueTypeSubsetter.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace kestrilo::TrueTypeSubsetter {
namespace {

using TableViews = std::map<std::string, ByteView, std::less<>>;

constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kAppleTrueTypeTag = 0x74727565;  // 'true'
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

// Shifts write the high byte first whatever the machine's byte order, as the font format requires.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, uint16_t(v >> 16));
    put16(out, uint16_t(v));
}
// Overwrites four bytes that must already exist; it never grows the vector.
void store32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 24), out[at + 1] = uint8_t(v >> 16), out[at + 2] = uint8_t(v >> 8), out[at + 3] = uint8_t(v);
}
void padTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// The glyph ranges of glyf as loca gives them: numGlyphs + 1 offsets, proved present at construction.
class Loca {
public:
    static std::optional<Loca> read(ByteView loca, uint32_t numGlyphs, bool longOffsets) {
        // One entry more than there are glyphs, because the last offset marks the end of the last
        // glyph.
        const uint64_t need = (uint64_t(numGlyphs) + 1) * (longOffsets ? 4 : 2);
        if (loca.size() < need) return std::nullopt;
        return Loca(loca, numGlyphs, longOffsets);
    }
    uint64_t at(uint32_t i) const {  // i <= numGlyphs
        ByteReader r(view_);
        if (long_) {
            r.seek(uint64_t(i) * 4);
            return r.u32be();
        }
        r.seek(uint64_t(i) * 2);
        // Short offsets are stored halved: a stored 100 means byte 200.
        return uint64_t(r.u16be()) * 2;
    }
    // The glyph's bytes, or none when its range is empty, reversed or runs past glyf.
    std::optional<ByteView> glyph(ByteView glyf, uint32_t g) const {
        if (g >= numGlyphs_) return std::nullopt;
        const uint64_t start = at(g), end = at(g + 1);
        // An empty range is normal for a glyph without an outline, such as a space.
        if (end <= start) return std::nullopt;
        return glyf.slice(start, end - start);
    }
    uint32_t numGlyphs() const { return numGlyphs_; }

private:
    Loca(ByteView view, uint32_t numGlyphs, bool longOffsets) : view_(view), numGlyphs_(numGlyphs), long_(longOffsets) {}
    ByteView view_;
    uint32_t numGlyphs_;
    bool long_;
};

// The glyph ids a composite glyph is built from; none for a simple glyph or one too short to tell.
void compositeComponents(ByteView glyph, std::vector<uint16_t>& out) {
    if (glyph.size() < 10) return;
    ByteReader r(glyph);
    // The first field is the contour count; a negative one marks a composite. Its component
    // records start after the 10-byte glyph header.
    if (r.i16be() >= 0) return;
    r.seek(10);
    constexpr uint16_t kArgsAreWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040, kTwoByTwo = 0x0080;
    for (;;) {
        if (r.remaining() < 4) return;  // a record cut off by the glyph's end ends the list
        // The flags tested here all lie in the low byte.
        const uint16_t flags = r.u16be() & 0xFF;
        // Added before the rest of the record is checked, so a record cut off after its glyph id
        // still counts.
        out.push_back(r.u16be());
        // Arguments and scale have no use here, but their size depends on the flags and must be
        // skipped exactly to reach the next record.
        r.skip((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kScale) r.skip(2);
        else if (flags & kXYScale) r.skip(4);
        else if (flags & kTwoByTwo) r.skip(8);
        if (!r.ok() || !(flags & kMore)) return;
    }
}

std::optional<Result> subsetViews(const TableViews& tables, uint32_t sfntVersion, const std::set<uint16_t>& glyphIDs) {
    const auto table = [&](std::string_view tag) -> std::optional<ByteView> {
        const auto it = tables.find(tag);
        if (it == tables.end()) return std::nullopt;
        return it->second;
    };
    const auto head = table("head"), hhea = table("hhea"), maxp = table("maxp"), hmtx = table("hmtx"),
               loca = table("loca"), glyf = table("glyf");
    if (!head || !hhea || !maxp || !hmtx || !loca || !glyf) return std::nullopt;
    // These sizes cover the furthest field read from each table: head 50 + 2, maxp 4 + 2, hhea 34
    // + 2. The reads below therefore need no checks of their own.
    if (head->size() < 52 || maxp->size() < 6 || hhea->size() < 36) return std::nullopt;

    ByteReader headReader(*head), maxpReader(*maxp), hheaReader(*hhea);
    headReader.seek(18);
    const uint16_t unitsPerEm = headReader.u16be();
    headReader.seek(50);
    const bool longOffsets = headReader.u16be() != 0;
    maxpReader.seek(4);
    const uint32_t numGlyphs = maxpReader.u16be();
    hheaReader.seek(4);
    const int16_t ascender = hheaReader.i16be(), descender = hheaReader.i16be();
    hheaReader.seek(34);
    const uint16_t numberOfHMetrics = hheaReader.u16be();

    const std::optional<Loca> offsets = Loca::read(*loca, numGlyphs, longOffsets);
    if (!offsets) return std::nullopt;

    // The closure: each glyph enters the kept set once, so a composite cycle ends.
    std::vector<bool> kept(size_t(numGlyphs) + 1, false);
    std::vector<uint16_t> work;
    for (const uint16_t g : glyphIDs)
        if (g < numGlyphs) work.push_back(g);
    // Glyph 0 is the one shown for missing characters, so it is kept even when no glyph is
    // requested.
    work.push_back(0);
    std::vector<uint16_t> components;
    while (!work.empty()) {
        const uint16_t g = work.back();
        work.pop_back();
        // The one extra entry in kept makes index 0 valid even for a font of zero glyphs.
        if (g > numGlyphs || kept[g]) continue;
        kept[g] = true;
        components.clear();
        if (const auto bytes = offsets->glyph(*glyf, g)) compositeComponents(*bytes, components);
        for (const uint16_t c : components)
            if (c < numGlyphs && !kept[c]) work.push_back(c);
    }

    std::vector<uint8_t> newGlyf;
    newGlyf.reserve(glyf->size());
    std::vector<uint64_t> newOffsets(size_t(numGlyphs) + 1, 0);
    // A dropped glyph keeps its place in loca with an empty range, so ids, hmtx and component
    // references still match. Keeping glyphs 0 and 2 of three, with 20 and 31 bytes, gives the
    // offsets 0, 20, 20 and 52.
    for (uint32_t g = 0; g < numGlyphs; ++g) {
        newOffsets[g] = newGlyf.size();
        if (!kept[g]) continue;
        if (const auto bytes = offsets->glyph(*glyf, g)) {
            newGlyf.insert(newGlyf.end(), bytes->bytes.begin(), bytes->bytes.end());
            // Even lengths are needed because short offsets store half the value; here 51 becomes
            // 52.
            if (newGlyf.size() % 2 != 0) newGlyf.push_back(0);
        }
    }
    newOffsets[numGlyphs] = newGlyf.size();

    std::vector<uint8_t> newLoca;
    newLoca.reserve(newOffsets.size() * (longOffsets ? 4 : 2));
    // The offset format must stay as it was, since the copied head table still names it.
    if (longOffsets) {
        if (newGlyf.size() > 0xFFFFFFFFull) return std::nullopt;
        for (const uint64_t off : newOffsets) put32(newLoca, uint32_t(off));
    } else {
        if (newGlyf.size() / 2 > 0xFFFF) return std::nullopt;  // beyond what short offsets can say
        for (const uint64_t off : newOffsets) put16(newLoca, uint16_t(off / 2));
    }

    std::vector<uint8_t> newHead = head->toVector();
    // The adjustment field counts as zero in both head's own checksum and that of the whole file,
    // so it is cleared before either is taken.
    store32(newHead, 8, 0);

    // Sorted by tag: the map orders them so.
    std::map<std::string, ByteView> out;
    out.emplace("head", ByteView(newHead));
    out.emplace("hhea", *hhea);
    out.emplace("maxp", *maxp);
    out.emplace("hmtx", *hmtx);
    out.emplace("loca", ByteView(newLoca));
    out.emplace("glyf", ByteView(newGlyf));
    // Tables used by glyph instructions, copied when present. The space in "cvt " belongs to the
    // four-byte tag.
    for (const char* optional : {"cvt ", "fpgm", "prep"})
        if (const auto t = table(optional)) out.emplace(optional, *t);

    const uint16_t numTables = uint16_t(out.size());
    // The largest power of two not above the table count, for the header's binary search fields: 9
    // tables give power 8, log2 3, searchRange 128 and a remainder of 16.
    uint16_t power = 1, log2 = 0;
    while (uint32_t(power) * 2 <= numTables) power *= 2, ++log2;
    const uint16_t searchRange = uint16_t(power * 16);

    uint64_t total = 12 + 16 * uint64_t(numTables);
    // Three is the most padding a table can need.
    for (const auto& [tag, bytes] : out) total += bytes.size() + 3;
    std::vector<uint8_t> file;
    file.reserve(size_t(total));
    put32(file, sfntVersion);
    put16(file, numTables);
    put16(file, searchRange);
    put16(file, log2);
    put16(file, uint16_t(16 * numTables - searchRange));
    // Leaves room for the directory as zeros; each record is filled in once its table's offset is
    // known.
    file.resize(12 + 16 * size_t(numTables), 0);

    size_t record = 12, headOffset = 0;
    for (const auto& [tag, bytes] : out) {
        // Tables start on multiples of four. The padding is not part of the recorded length.
        padTo4(file);
        const size_t offset = file.size();
        if (tag == "head") headOffset = offset;
        file.insert(file.end(), bytes.bytes.begin(), bytes.bytes.end());
        std::array<uint8_t, 4> tagBytes{' ', ' ', ' ', ' '};
        std::copy_n(tag.begin(), std::min<size_t>(tag.size(), 4), tagBytes.begin());
        std::copy(tagBytes.begin(), tagBytes.end(), file.begin() + std::ptrdiff_t(record));
        store32(file, record + 4, tableChecksum(bytes));
        store32(file, record + 8, uint32_t(offset));
        store32(file, record + 12, uint32_t(bytes.size()));
        record += 16;
    }
    padTo4(file);
    // Must come last, as later changes would make the sum stale. With the difference stored in
    // head, the file's words add up to the magic value modulo 2^32.
    store32(file, headOffset + 8, kChecksumMagic - tableChecksum(ByteView(file)));

    Result result;
    result.fontData = std::move(file);
    result.unitsPerEm = unitsPerEm;
    // Ascent, descent and advance widths stay in font units; they are not divided by unitsPerEm.
    result.ascentEm = ascender;
    result.descentEm = descender;
    // The function below shares ownership of this copy, so it keeps working after the source
    // tables are gone.
    auto widths = std::make_shared<const std::vector<uint8_t>>(hmtx->toVector());
    result.advanceWidth = [widths, numberOfHMetrics](uint16_t glyph) -> double {
        if (numberOfHMetrics == 0) return 0;
        // Glyphs past the last full metric share its advance: with 3 metrics, glyph 10 reads entry
        // 2, at byte 8.
        const uint64_t entry = std::min<uint64_t>(glyph, numberOfHMetrics - 1u);
        ByteReader r{ByteView(*widths)};
        r.seek(entry * 4);
        const uint16_t advance = r.u16be();
        return r.ok() ? double(advance) : 0.0;
    };
    return result;
}

}  // namespace

// Sums big-endian 32-bit words, letting the total wrap. A short tail is read as if padded with
// zeros: 00 00 00 01 80 gives 1 + 0x80000000 = 0x80000001.
uint32_t tableChecksum(ByteView data) {
    uint32_t sum = 0;
    const uint64_t whole = data.size() / 4 * 4;
    for (uint64_t i = 0; i < whole; i += 4)
        sum += uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3];
    uint32_t last = 0;
    for (uint64_t i = whole; i < data.size(); ++i) last |= uint32_t(data[i]) << (24 - 8 * (i - whole));
    return sum + last;
}

std::optional<Result> subset(ByteView fontData, const std::set<uint16_t>& glyphIDs) {
    ByteReader r(fontData);
    const uint32_t version = r.u32be();
    // Other sfnt versions, such as fonts with CFF outlines, are turned away here.
    if (!r.ok() || (version != kTrueTypeVersion && version != kAppleTrueTypeTag)) return std::nullopt;
    const uint16_t numTables = r.u16be();
    if (!r.ok()) return std::nullopt;
    TableViews tables;
    for (uint32_t i = 0; i < numTables; ++i) {
        ByteReader rec(fontData);
        // Directory records are 16 bytes each and follow the 12-byte header.
        rec.seek(12 + 16 * uint64_t(i));
        const std::string tag = rec.text(4);
        rec.skip(4);  // checksum: not trusted, recomputed
        const uint32_t offset = rec.u32be(), length = rec.u32be();
        if (!rec.ok()) return std::nullopt;
        // A single table reaching past the file rejects the whole font, even a table the subset
        // would not keep.
        const std::optional<ByteView> bytes = fontData.slice(offset, length);
        if (!bytes) return std::nullopt;
        tables.insert_or_assign(tag, *bytes);  // a repeated tag: the later table
    }
    return subsetViews(tables, version, glyphIDs);
}

// The version goes into the output as given, without the check made when parsing a whole font.
std::optional<Result> subset(const Tables& tables, uint32_t sfntVersion, const std::set<uint16_t>& glyphIDs) {
    TableViews views;
    for (const auto& [tag, bytes] : tables) views.emplace(tag, ByteView(bytes));
    return subsetViews(views, sfntVersion, glyphIDs);
}

}  // namespace kestrilo::TrueTypeSubsetter
