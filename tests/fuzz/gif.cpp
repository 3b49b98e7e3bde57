// The GIF decoder on arbitrary bytes: no crash, hang or growth; a picture is whole and within the limit.
#include "image/GIFDecoder.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t kLimit = 1 << 22;
    if (const auto image = GIFDecoder::decode(std::span<const uint8_t>(data, size), kLimit)) {
        require(image->width >= 1 && image->height >= 1, "a size of at least one pixel");
        require(uint64_t(image->width) * uint64_t(image->height) <= kLimit, "the pixel limit");
        require(image->bytes.size() == uint64_t(image->width) * uint64_t(image->height) * 4, "whole pixels");
    }
    return 0;
}
