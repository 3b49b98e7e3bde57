#pragma once
// The first picture of a GIF file (87a or 89a) as straight-alpha RGBA on its logical screen: the
// frame's transparent colour and the screen outside the frame are clear. Pure; safe from any thread.
#include "image/RGBADataURL.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kestrilo::GIFDecoder {

// Nothing for a file that is not a GIF, a screen side of 0, a screen above `maxPixels`, or a file
// that ends before its first picture's data starts. Data that breaks off or holds a bad code leaves
// the rest of the frame clear, as viewers show such files.
std::optional<SorPDFImport::RGBAImage> decode(std::span<const uint8_t> bytes, uint64_t maxPixels);

}  // namespace kestrilo::GIFDecoder
