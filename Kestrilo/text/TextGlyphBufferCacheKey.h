/*
 * Equality and hash both use the same three values, with the float held as its bits, so equal keys
 * hash alike in an unordered container.
 */
#pragma once
// The key under which the GPU renderer keeps a text box's glyph quads.
#include <bit>
#include <cstdint>
#include <functional>

namespace kestrilo {

struct TextGlyphBufferCacheKey {
    int64_t atlasGeneration = 0;
    uint32_t dprBits = 0;
    uint64_t contentSignature = 0;

    // Comparing bits is exact: 1.0f is kept as 0x3F800000, and a NaN equals itself, which a float
    // member would not.
    TextGlyphBufferCacheKey(int64_t atlasGeneration, float dpr, uint64_t contentSignature)
        : atlasGeneration(atlasGeneration), dprBits(std::bit_cast<uint32_t>(dpr)), contentSignature(contentSignature) {}
    bool operator==(const TextGlyphBufferCacheKey&) const = default;
};

}  // namespace kestrilo

template <>
struct std::hash<kestrilo::TextGlyphBufferCacheKey> {
    size_t operator()(const kestrilo::TextGlyphBufferCacheKey& k) const noexcept {
        size_t h = std::hash<int64_t>{}(k.atlasGeneration);
        h ^= std::hash<uint32_t>{}(k.dprBits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= std::hash<uint64_t>{}(k.contentSignature) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};
