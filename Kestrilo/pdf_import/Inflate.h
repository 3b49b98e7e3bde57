#pragma once
// The system's own DEFLATE decoder (RFC 1951), with or without the two-byte zlib header of
// RFC 1950. Used by the PDF filters and by the PPTX ZIP reader; it depends on nothing else of the
// PDF reader. Whole input in, whole output out; none on corrupt or truncated data, and none when
// the output would exceed the caller's cap, so a small bomb cannot exhaust memory: it is refused
// as soon as its output passes the cap, without holding that output.
#include "foundation/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo {

struct InflateLimits {
    uint64_t maxOutputBytes = uint64_t(512) << 20;
    // Given, it is set to the most output storage the call held at once. A refused stream holds
    // no more than 64 MiB or so, whatever the cap; one taken holds its own length.
    uint64_t* peakStorage = nullptr;
};

// What one stream or part of a file of fileBytes may inflate to: a multiple of the file itself (far
// beyond what real content compresses to), never below a floor that small files with one large
// image need, never above the caller's fixed ceiling. A bomb then costs memory in proportion to
// its own size.
inline constexpr uint64_t kInflationFloorBytes = uint64_t(64) << 20;
inline constexpr uint64_t kInflationPerFileByte = 32;
inline uint64_t inflationCeiling(uint64_t fileBytes, uint64_t ceiling) {
    const uint64_t byFile = fileBytes > UINT64_MAX / kInflationPerFileByte ? UINT64_MAX : fileBytes * kInflationPerFileByte;
    return std::min(ceiling, std::max(kInflationFloorBytes, byFile));
}

// Inflates from byte `offset` (0, or 2 after a zlib header).
std::optional<std::vector<uint8_t>> inflate(ByteView data, uint64_t offset, InflateLimits limits = {});

// Empty input gives empty output; a leading zlib header (method 8, header a multiple of 31) is
// skipped; raw DEFLATE passes as is. The Adler-32 trailer and anything after the final block are
// not read.
std::optional<std::vector<uint8_t>> inflateAllowingZlibHeader(ByteView data, InflateLimits limits = {});

}  // namespace kestrilo
