#include "foundation/Checksums.h"

#include <algorithm>
#include <array>

namespace kestrilo::Checksums {

namespace {

// Eight tables: the bytes of each 8-byte word folded at once (slicing by eight).
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t previous) {
    uint32_t c = ~previous;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n >= 8) {
        const uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
            kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t adler32(std::span<const uint8_t> bytes, uint32_t previous) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kBlock = 5552;  // the most bytes before s2 could pass 32 bits
    uint32_t s1 = previous & 0xFFFF, s2 = previous >> 16;
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t end = std::min(bytes.size(), i + kBlock);
        for (; i < end; ++i) {
            s1 += bytes[i];
            s2 += s1;
        }
        s1 %= kMod;
        s2 %= kMod;
    }
    return s2 << 16 | s1;
}

}  // namespace kestrilo::Checksums
