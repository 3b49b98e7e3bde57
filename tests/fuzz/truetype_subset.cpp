// The TrueType subsetter on any bytes as a font file: the first byte picks the glyphs to keep. A
// subset keeps every glyph slot, its checksums hold, and it can be subset again.
#include "FuzzCheck.h"
#include "vector_common/TrueTypeSubsetter.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace kestrilo;

namespace {

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::set<uint16_t> keep = fuzz::glyphSelection(data[0]);
    const ByteView font(data + 1, size - 1);
    const auto result = TrueTypeSubsetter::subset(font, keep);
    if (!result) return 0;
    const std::vector<uint8_t>& out = result->fontData;
    fuzz::require(out.size() % 4 == 0 && out.size() >= 12, "a subset is whole words");
    fuzz::require(TrueTypeSubsetter::tableChecksum(out) == 0xB1B0AFBAu, "the file checksum holds");
    // glyf only shrinks, but for a pad per glyph; every other table is copied once.
    fuzz::require(out.size() <= 2 * size + 3 * 65536 + 256, "no larger than its font can justify");
    const uint16_t numTables = uint16_t(out[4] << 8 | out[5]);
    fuzz::require(numTables >= 6 && numTables <= 9, "the six needed tables and at most three more");
    for (size_t i = 0; i < numTables; ++i) {
        const uint32_t offset = u32(out, 12 + 16 * i + 8), length = u32(out, 12 + 16 * i + 12);
        fuzz::require(offset % 4 == 0 && uint64_t(offset) + length <= out.size(), "tables aligned, inside the file");
    }
    (void)result->advanceWidth(0), (void)result->advanceWidth(0xFFFF);
    const auto again = TrueTypeSubsetter::subset(ByteView(out), keep);
    fuzz::require(again.has_value(), "a subset can be subset again");
    // The same glyphs again; a composite whose last record was cut off may reach one glyph more
    // through the pad byte, never fewer.
    fuzz::require(std::equal(out.begin(), out.begin() + 12, again->fontData.begin()), "the same header");
    fuzz::require(again->fontData.size() >= out.size(), "nothing of a subset is dropped again");
    return 0;
}
