// The JPEG decoder and the header readers on arbitrary bytes: no crash, hang or growth, and a decoded
// image is whole, of a channel count the callers accept, and no larger than the data can code.
#include "image/ImagePixelSize.h"
#include "image/JPEGDecoder.h"
#include "image/JPEGInfo.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView bytes(data, size);
    if (const auto image = JPEGDecoder::decode(bytes)) {
        require(image->width >= 1 && image->height >= 1, "a size of at least one pixel");
        require(image->channels == 1 || image->channels == 3 || image->channels == 4, "1, 3 or 4 channels");
        require(image->pixels.size() == uint64_t(image->width * image->height * image->channels), "whole pixels");
        require(uint64_t(image->width * image->height) <= JPEGDecoder::kMaxPixels, "the pixel limit");
        // Every block takes two bits at least, and an MCU of sampling factors up to 15 covers at most
        // 64 × 15 pixels per block it holds.
        require(uint64_t(image->width * image->height) <= 4 * 960 * uint64_t(size), "no more pixels than the data codes");
    }
    if (const auto info = JPEGInfo::parse(bytes)) {
        require(info->width >= 1 && info->height >= 1 && info->components >= 1, "a frame of some size");
        const auto size2 = ImagePixelSize::of(bytes);
        require(size2 && size2->first == info->width && size2->second == info->height, "pixel size from the header");
    }
    return 0;
}
