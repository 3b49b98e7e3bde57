#pragma once
// Compression of what the writers store: zlib's deflate (Debian's libz), for PDF FlateDecode streams,
// ZIP entries and picture parts. Reading stays with the system's own inflater.
#include <cstdint>
#include <span>
#include <vector>

namespace kestrilo::ZlibDeflate {

inline constexpr int kDefaultLevel = 6;

// A zlib stream (RFC 1950: header, deflate data, Adler-32), as a FlateDecode filter reads it.
std::vector<uint8_t> zlibStream(std::span<const uint8_t> data, int level = kDefaultLevel);

// Raw deflate data (RFC 1951), as a ZIP entry of method 8 stores it.
std::vector<uint8_t> rawDeflate(std::span<const uint8_t> data, int level = kDefaultLevel);

}  // namespace kestrilo::ZlibDeflate
