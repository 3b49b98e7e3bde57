#pragma once
// The LZW, ASCII85, ASCIIHex and RunLength stream filters. Each is a pure function from one
// filter stage's encoded bytes to its decoded bytes; none means the data cannot be decoded. LZW,
// ASCII85 and RunLength stop with none at the caller's output cap.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::SorPDFFilters {

inline constexpr uint64_t kDefaultMaxOutputBytes = uint64_t(512) << 20;

std::optional<std::vector<uint8_t>> lzwDecode(ByteView data, int64_t earlyChange = 1,
                                              uint64_t maxOutputBytes = kDefaultMaxOutputBytes);
std::optional<std::vector<uint8_t>> ascii85Decode(ByteView data, uint64_t maxOutputBytes = kDefaultMaxOutputBytes);
std::optional<std::vector<uint8_t>> asciiHexDecode(ByteView data);
std::optional<std::vector<uint8_t>> runLengthDecode(ByteView data, uint64_t maxOutputBytes = kDefaultMaxOutputBytes);

}  // namespace kestrilo::SorPDFFilters
