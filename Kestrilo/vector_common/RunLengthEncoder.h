#pragma once
// PackBits, as the /RunLengthDecode filter reverses it.
#include <cstdint>
#include <span>
#include <vector>

namespace kestrilo::RunLengthEncoder {

// Runs of three or more equal bytes (up to 128) as 257 - length and the byte; everything else in
// literal runs of up to 128; 128 at the end. An empty input gives the single byte 128.
std::vector<uint8_t> encode(std::span<const uint8_t> input);

}  // namespace kestrilo::RunLengthEncoder
