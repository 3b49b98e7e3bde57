#pragma once
// JPEG files the own decoder gives nothing for (progressive and arithmetic-coded ones above all),
// decoded by libjpeg-turbo into the own decoder's pixel form. The frame's size is checked before a
// pixel is allocated; a damaged file gives nothing, never a longjmp past its caller.
#include "foundation/ByteReader.h"
#include "image/JPEGDecoder.h"

#include <optional>

namespace kestrilo::JPEGLibraryDecode {

std::optional<JPEGDecoder::Image> decode(ByteView bytes);

}  // namespace kestrilo::JPEGLibraryDecode
