#pragma once
// The frame header of a JPEG file, read without decoding: size, component count and kind of frame.
// Every kind of frame is accepted (progressive, lossless, hierarchical, arithmetic-coded).
#include "foundation/ByteReader.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrilo::JPEGInfo {

struct Info {
    int64_t width = 0;       // 1...65535
    int64_t height = 0;      // 1...65535
    int64_t components = 0;  // 1...255
    uint8_t sofMarker = 0;   // C0...CF except C4, C8 and CC

    // Baseline, extended sequential or progressive Huffman, grey or three components: such a file can
    // go into a PDF as a DCTDecode stream unchanged.
    bool pdfEmbeddable() const {
        return (components == 1 || components == 3) && (sofMarker == 0xC0 || sofMarker == 0xC1 || sofMarker == 0xC2);
    }
    std::string_view pdfColorSpace() const { return components == 1 ? "DeviceGray" : "DeviceRGB"; }
    bool operator==(const Info&) const = default;
};

std::optional<Info> parse(ByteView bytes);

}  // namespace kestrilo::JPEGInfo
