#pragma once
// Placing imported annotations on a page, the image kinds the import takes, and the ink box of an
// RGBA rendering for cropping exported plot pictures. Pure functions.
#include "workspace_model/Annotation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrilo {

namespace ImportFormatPriority {
inline const std::vector<std::string> imageExtensions{"png", "jpg", "jpeg", "gif", "bmp", "webp"};
inline const std::vector<std::string> clipboardImageKinds{"png", "tiff", "jpeg", "gif", "bmp"};
}  // namespace ImportFormatPriority

namespace ImportPlacement {

struct FitWithin {
    std::optional<double> w, h;  // page pixels; an unset side does not limit
};
struct Bounds {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const Bounds&) const = default;
};

std::optional<Bounds> annotBounds(const std::vector<Annotation>& annots);
// One annotation mapped by X(v) = dropX + scale·(v − origin x), likewise in y; lengths in points
// follow the fit factor only.
Annotation transformAnnot(Annotation a, double originX, double originY, double scale, double dropX, double dropY,
                          double fit);
// The content's top-left corner lands on the drop point, scaled by the unit scale and shrunk (never
// enlarged) to fit the box.
std::vector<Annotation> place(std::vector<Annotation> annots, double dropX, double dropY,
                              const std::optional<FitWithin>& fitWithin, double unitScale);

}  // namespace ImportPlacement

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
