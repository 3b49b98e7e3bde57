/*
 * Finds the extent of the pixels that are opaque enough and turns it into a crop rectangle. The
 * scan gives inclusive corners, the padding step widens them and limits them to the image, and
 * rect chains the two.
 */
#include "layout_document/InkBoundsCrop.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace InkBoundsCrop {

std::optional<InkBox> scanInkBBox(std::span<const uint8_t> rgba, int64_t width, int64_t height, int64_t bytesPerRow,
                                  uint8_t alphaThreshold) {
    // Dividing instead of multiplying keeps huge sizes from overflowing. Past this line
    // bytesPerRow is at least 4, so the next division is defined.
    if (width < 1 || height < 1 || bytesPerRow / 4 < width) return std::nullopt;
    if (static_cast<uint64_t>(height) > rgba.size() / static_cast<uint64_t>(bytesPerRow)) return std::nullopt;
    std::optional<InkBox> box;
    for (int64_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
        for (int64_t x = 0; x < width; ++x) {
            // Alpha is the fourth byte of a pixel; a value equal to the threshold is no ink.
            if (rgba[row + static_cast<size_t>(x) * 4 + 3] <= alphaThreshold) continue;
            if (!box) {
                box = InkBox{x, y, x, y};
                continue;
            }
            box->minX = std::min(box->minX, x), box->maxX = std::max(box->maxX, x);
            box->minY = std::min(box->minY, y), box->maxY = std::max(box->maxY, y);
        }
    }
    return box;
}

CropRect padAndClamp(const InkBox& ink, int64_t width, int64_t height, double scale) {
    const double padValue = std::round(2 * scale);
    // Scale 1.4 gives round(2.8) = 3; the cap keeps the cast in range.
    const int64_t pad = std::isfinite(padValue) && padValue >= 1 ? static_cast<int64_t>(std::min(padValue, 1e9)) : 1;
    const int64_t x0 = std::max<int64_t>(ink.minX - pad, 0), y0 = std::max<int64_t>(ink.minY - pad, 0);
    // The + 1 makes the inclusive maximum an exclusive edge: ink 10 to 19 with pad 2 spans 8 to
    // 22, a width of 14.
    const int64_t x1 = std::min<int64_t>(ink.maxX + 1 + pad, width), y1 = std::min<int64_t>(ink.maxY + 1 + pad, height);
    return {x0, y0, std::max<int64_t>(x1 - x0, 1), std::max<int64_t>(y1 - y0, 1), true};
}

CropRect rect(std::span<const uint8_t> rgba, int64_t width, int64_t height, int64_t bytesPerRow, double scale,
              uint8_t alphaThreshold) {
    if (const std::optional<InkBox> ink = scanInkBBox(rgba, width, height, bytesPerRow, alphaThreshold))
        return padAndClamp(*ink, width, height, scale);
    return {0, 0, std::max<int64_t>(width, 1), std::max<int64_t>(height, 1), false};
}

}  // namespace InkBoundsCrop
}  // namespace kestrilo
