#pragma once
// A broken invariant stops the fuzzer with its name, so the saved input says what went wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace kestrilo::fuzz {

inline void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The glyphs a font subsetter target keeps, picked by one input byte: up to 64 low ids by its low
// three bits, and with the high bit the largest id too.
inline std::set<uint16_t> glyphSelection(uint8_t pick) {
    std::set<uint16_t> keep;
    for (uint16_t g = 0; g < 64; ++g)
        if ((g * 37 + 11) % 8 < (pick & 7)) keep.insert(g);
    if (pick & 0x80) keep.insert(0xFFFF);
    return keep;
}

}  // namespace kestrilo::fuzz
