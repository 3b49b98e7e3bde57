#pragma once
// The box of visible ink in an RGBA rendering, padded, so exported plot pictures can be cropped to
// what is drawn on them. Pure functions; a buffer too short for its sizes holds no ink.
#include <cstdint>
#include <optional>
#include <span>

namespace kestrilo {

namespace InkBoundsCrop {

inline constexpr uint8_t inkAlphaThreshold = 8;

struct InkBox {
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // inclusive
    bool operator==(const InkBox&) const = default;
};
struct CropRect {
    int64_t x = 0, y = 0, w = 0, h = 0;
    bool hadInk = false;
    bool operator==(const CropRect&) const = default;
};

// None for unusable sizes, a buffer shorter than bytesPerRow × height, or no pixel whose alpha
// exceeds the threshold.
std::optional<InkBox> scanInkBBox(std::span<const uint8_t> rgba, int64_t width, int64_t height, int64_t bytesPerRow,
                                  uint8_t alphaThreshold = inkAlphaThreshold);
CropRect padAndClamp(const InkBox& ink, int64_t width, int64_t height, double scale);
// The padded ink box, or the whole image with hadInk false.
CropRect rect(std::span<const uint8_t> rgba, int64_t width, int64_t height, int64_t bytesPerRow, double scale,
              uint8_t alphaThreshold = inkAlphaThreshold);

}  // namespace InkBoundsCrop
}  // namespace kestrilo
