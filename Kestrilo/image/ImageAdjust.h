#pragma once
// Stateless operations on RGBA8 buffers (four bytes per pixel, rows top to bottom, straight colour):
// bicubic resampling, levels, white to transparent and back, a rounded-corner mask, un-premultiplying,
// and the relations between pixel size, frame size (page pixels at 96 per inch) and resolution.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace ImageAdjust {

struct DpiPair {
    double x = 0;
    double y = 0;
    bool operator==(const DpiPair&) const = default;
};

struct PixelPosition {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const PixelPosition&) const = default;
};

// Resampling and target sizes stay within this many pixels, so no frame × resolution can ask for
// memory without bound.
inline constexpr int64_t kMaxPixels = 64'000'000;

// The cubic convolution kernel with a = -0.5.
double cubicKernel(double x);

// dw × dh × 4 bytes; the input unchanged when a size is below 1, the buffer is shorter than
// sw × sh × 4, or an image involved would exceed kMaxPixels.
std::vector<uint8_t> bicubicResample(const std::vector<uint8_t>& buffer, int64_t sw, int64_t sh, int64_t dw,
                                     int64_t dh);

// Levels in per mille of the byte range; the hue of each pixel is kept.
void toneAdjust(std::vector<uint8_t>& buffer, double low, double high);
void whiteTransparentize(std::vector<uint8_t>& buffer, double threshold);
void whiteSolidify(std::vector<uint8_t>& buffer, double grayLevel);

// Does nothing unless the buffer holds w × h pixels.
void applyRoundedCornerMask(std::vector<uint8_t>& buffer, int64_t w, int64_t h, double radiusPct);
// Cleared pixels take the colour of their nearest visible neighbour within two pixels, with alpha 1.
void bleedClearedCornerPixels(std::vector<uint8_t>& buffer, int64_t w, int64_t h,
                              const std::vector<PixelPosition>& cleared);

void unpremultiplyAlpha(std::vector<uint8_t>& buffer);

std::optional<DpiPair> dpiPair(double pxW, double pxH, double w, double h);
// Nothing when an argument is not finite or the size would exceed kMaxPixels.
std::optional<std::pair<int64_t, int64_t>> targetPixelSize(double w, double h, double dpiX, double dpiY);

}  // namespace ImageAdjust

// The stored pixel size and the effective and locked resolutions of an image annotation.
std::optional<std::pair<double, double>> imagePixelSize(const Annotation& annotation);
std::optional<ImageAdjust::DpiPair> imageDpiPair(const Annotation& annotation);
std::optional<ImageAdjust::DpiPair> imageLockedDpiPair(const Annotation& annotation);

}  // namespace kestrilo
