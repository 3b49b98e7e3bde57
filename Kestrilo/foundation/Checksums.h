#pragma once
// The checksums of the formats the system writes and reads: CRC-32 (ZIP entries, PNG chunks) and
// Adler-32 (zlib streams). One implementation of each serves every writer and reader.
#include <cstdint>
#include <span>

namespace kestrilo::Checksums {

// The standard CRC-32: reflected polynomial 0xEDB88320, initial value and final complement 0xFFFFFFFF.
// `previous` continues an earlier call's result over more bytes.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t previous = 0);

// Adler-32: s2 in the high 16 bits, s1 = 1 + the bytes in the low 16 bits, both modulo 65,521.
uint32_t adler32(std::span<const uint8_t> bytes, uint32_t previous = 1);

}  // namespace kestrilo::Checksums
