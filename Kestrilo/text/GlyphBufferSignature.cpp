// A seedless 64-bit FNV-1a over what changes a text box's glyph quads, so the signature can be
// compared across frames, threads and runs.
#include "text/TextLayout.h"

#include <bit>

namespace kestrilo::TextLayout {
namespace {

class Fnv1a {
public:
    void bytes(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
    }
    // Bytes go in lowest first by shifting, so the hash does not depend on the machine's byte
    // order.
    void u64(uint64_t v) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        bytes(b, 8);
    }
    // Hashes the bit pattern, not the value: 0.0f and -0.0f compare equal but feed different
    // bytes.
    void f32(float v) {
        const uint32_t u = std::bit_cast<uint32_t>(v);
        const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        bytes(b, 4);
    }
    void flag(bool v) { u64(v ? 1 : 0); }
    void rgba(const RGBA& c) { f32(c.r); f32(c.g); f32(c.b); f32(c.a); }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xed202287f403d086ull;
};

}  // namespace

uint64_t glyphBufferContentSignature(const Result& result, float originX, float originY, float rotationDegrees,
                                     float surfaceOriginX, float surfaceOriginY, bool flipH, bool flipV) {
    Fnv1a h;
    h.f32(originX);
    h.f32(originY);
    h.f32(rotationDegrees);
    h.f32(surfaceOriginX);
    h.f32(surfaceOriginY);
    h.flag(flipH);
    h.flag(flipV);
    h.u64(result.runsLocal.size());
    for (const Run& run : result.runsLocal) {
        // The length goes in before the bytes so that run boundaries count: texts "ab", "c" and
        // "a", "bc" join to the same bytes but feed different input.
        h.u64(run.text.size());
        h.bytes(reinterpret_cast<const uint8_t*>(run.text.data()), run.text.size());
        // Narrowed to float first, so a shift too small for float precision leaves the signature
        // unchanged.
        h.f32(float(run.lx));
        h.f32(float(run.ly));
        h.f32(float(run.px));
        h.u64(uint64_t(run.fam));
        h.flag(run.bold);
        h.flag(run.italic);
        h.rgba(run.color);
    }
    // A 0 or 1 marks whether gloss values follow, so a box without gloss and one whose gloss
    // values are all zero feed different bytes.
    if (!result.gloss) {
        h.u64(0);
        return h.value();
    }
    h.u64(1);
    h.rgba(result.gloss->color);
    h.f32(float(result.gloss->w));
    h.f32(float(result.gloss->feather));
    return h.value();
}

}  // namespace kestrilo::TextLayout
