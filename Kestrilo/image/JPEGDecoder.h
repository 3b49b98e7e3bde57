#pragma once
// The system's own JPEG decoder: baseline and extended sequential Huffman files (JFIF or Adobe), first
// scan only, into 8-bit grey, RGB or CMYK pixels. Every other process gives no result.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::JPEGDecoder {

struct Image {
    std::vector<uint8_t> pixels;  // width × height × channels, rows top to bottom, interleaved
    int64_t width = 0;
    int64_t height = 0;
    int channels = 0;  // 1 grey; 3 R, G, B; 4 C, M, Y, K with 255 full ink
};

// Frames of more pixels than this are refused before anything is allocated.
inline constexpr uint64_t kMaxPixels = 64'000'000;

std::optional<Image> decode(ByteView bytes);

}  // namespace kestrilo::JPEGDecoder
