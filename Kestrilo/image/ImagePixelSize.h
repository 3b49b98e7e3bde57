#pragma once
// The pixel size of an image data URL or of image file bytes, from headers alone.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrilo::ImagePixelSize {

using Size = std::pair<int64_t, int64_t>;

// The raw RGBA form ("data:image/x-qv-rgba;w=…;h=…,…") from its header; any other data URL from the
// header of the file in its payload (Base64 read leniently, so line breaks are allowed).
std::optional<Size> of(std::optional<std::string_view> dataUrl);
// PNG, JPEG or GIF file bytes.
std::optional<Size> of(ByteView bytes);

// The 32-bit big-endian value at `offset`; 0 when the four bytes are not there.
uint32_t readBE32(ByteView bytes, uint64_t offset);

}  // namespace kestrilo::ImagePixelSize
