#pragma once
// The system's own DEFLATE encoder (RFC 1951) and its zlib wrapping (RFC 1950), for the streams the
// PDF writer compresses. Greedy-with-one-step-lazy LZ77 over a 32 KiB window with bounded hash
// chains, then per block the smallest of dynamic Huffman, fixed Huffman and stored coding.
#include <cstdint>
#include <span>
#include <vector>

namespace kestrilo::Deflater {

// Raw DEFLATE data: a sequence of blocks, the last one marked final. Empty input gives one empty block.
std::vector<uint8_t> deflate(std::span<const uint8_t> data);

// A zlib stream: the header 78 9C, the DEFLATE data, then the big-endian Adler-32 of the input
// (what a PDF FlateDecode filter expects).
std::vector<uint8_t> zlibCompress(std::span<const uint8_t> data);

}  // namespace kestrilo::Deflater
