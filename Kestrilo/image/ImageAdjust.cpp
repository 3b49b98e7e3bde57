/*
 * Resamples, recolours and masks RGBA8 buffers, and converts between pixel size, frame size and
 * resolution. bicubicResample builds a new buffer in two passes, one per axis, both driven by
 * tapsFor and cubicKernel, while the tone, white, corner and alpha functions edit the caller's
 * vector in place. applyRoundedCornerMask hands the pixels it emptied to bleedClearedCornerPixels
 * once its own loop is done. At the end, imageLockedDpiPair falls back on imageDpiPair, which
 * builds on imagePixelSize. Nothing is kept between calls.
 */
#include "image/ImageAdjust.h"

#include "foundation/ByteReader.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::ImageAdjust {

namespace {

// The weights add up to 1, so the result is on the 0...255 scale of the bytes, which are used as
// stored, without undoing their tone curve.
double luminance(const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// Limiting matters because the cubic kernel overshoots: 262.4 becomes 255 and -3 becomes 0 instead
// of wrapping in the cast.
uint8_t roundedByte(double v) { return uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

// The byte count of w × h pixels, when every image involved stays within the pixel limit.
std::optional<uint64_t> bufferBytes(int64_t w, int64_t h) {
    // Has to come before the casts below, which would turn a negative side into a huge unsigned
    // one.
    if (w < 1 || h < 1) return std::nullopt;
    const auto pixels = checkedMul(uint64_t(w), uint64_t(h));
    if (!pixels || *pixels > uint64_t(kMaxPixels)) return std::nullopt;
    return *pixels * 4;
}

// For each output position along one axis: the four source indices (limited to the edge) and their
// weights, taken at the unlimited positions.
struct Taps {
    int64_t index[4];
    double weight[4];
};

std::vector<Taps> tapsFor(int64_t source, int64_t target) {
    std::vector<Taps> taps(static_cast<size_t>(target));
    for (int64_t o = 0; o < target; ++o) {
        // Maps pixel centres, not corners, so both edges stay aligned. Reducing 4 samples to 2,
        // output 0 lies at 0.5 * 4 / 2 - 0.5 = 0.5. Its taps are at -1, 0, 1 and 2, read from
        // indices 0, 0, 1 and 2, with weights -0.0625, 0.5625, 0.5625 and -0.0625.
        const double s = (double(o) + 0.5) * double(source) / double(target) - 0.5;
        const int64_t first = int64_t(std::floor(s)) - 1;
        for (int k = 0; k < 4; ++k) {
            const int64_t i = first + k;
            taps[o].index[k] = std::clamp<int64_t>(i, 0, source - 1);
            taps[o].weight[k] = cubicKernel(std::fabs(s - double(i)));
        }
    }
    return taps;
}

}  // namespace

// The value is 1 at 0 and 0 at distances 1 and 2, so a position that falls exactly on a sample
// returns that sample alone. Between 1 and 2 it is negative, which sharpens edges but lets sums
// leave the range of their inputs.
double cubicKernel(double x) {
    const double t = std::fabs(x);
    if (t <= 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

std::vector<uint8_t> bicubicResample(const std::vector<uint8_t>& buffer, int64_t sw, int64_t sh, int64_t dw,
                                     int64_t dh) {
    const auto sourceBytes = bufferBytes(sw, sh);
    // The intermediate dw × sh image needs its own test: going from 1 × 64,000,000 to 64,000,000 ×
    // 1, both ends are within the limit but the middle is not.
    if (!sourceBytes || !bufferBytes(dw, dh) || !bufferBytes(dw, sh) || buffer.size() < *sourceBytes) return buffer;

    // Horizontal pass on premultiplied colour into dw × sh; the premultiplied value of a source sample
    // is computed where it is read, which spares a working copy of the source.
    const std::vector<Taps> columns = tapsFor(sw, dw);
    // Kept as doubles so that negative and overshooting sums reach the second pass intact;
    // rounding happens once, at the end.
    std::vector<double> middle(size_t(dw * sh * 4));
    for (int64_t y = 0; y < sh; ++y) {
        const uint8_t* row = &buffer[size_t(y * sw * 4)];
        double* out = &middle[size_t(y * dw * 4)];
        for (int64_t x = 0; x < dw; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = row + columns[x].index[k] * 4;
                const double a = p[3], weight = columns[x].weight[k];
                // Weighting colour by alpha keeps the hidden colour of transparent pixels from
                // tinting their neighbours.
                for (int c = 0; c < 3; ++c) sum[c] += weight * (a * p[c] / 255);
                sum[3] += weight * a;
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = sum[c];
        }
    }

    const std::vector<Taps> rows = tapsFor(sh, dh);
    std::vector<uint8_t> result(size_t(dw * dh * 4));
    for (int64_t y = 0; y < dh; ++y) {
        uint8_t* out = &result[size_t(y * dw * 4)];
        for (int64_t x = 0; x < dw; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const double* p = &middle[size_t((rows[y].index[k] * dw + x) * 4)];
                for (int c = 0; c < 4; ++c) sum[c] += rows[y].weight[k] * p[c];
            }
            uint8_t* pixel = out + x * 4;
            const double alpha = sum[3];
            // Negative kernel weights can pull alpha below zero next to an opaque edge; the
            // negated test catches NaN as well.
            if (!(alpha >= 0)) {
                pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
            } else if (alpha <= 0.002) {
                pixel[0] = pixel[1] = pixel[2] = 0;
                pixel[3] = roundedByte(alpha);
            } else {
                // Colour sums are on the scale of alpha, so dividing by it restores straight
                // colour: a sum of 64 at alpha 128 gives 127.5, stored as 128. The divisor stops
                // at 255 because the stored alpha does too.
                const double d = std::min(alpha, 255.0);
                for (int c = 0; c < 3; ++c) pixel[c] = roundedByte(sum[c] * 255 / d);
                pixel[3] = roundedByte(d);
            }
        }
    }
    return result;
}

// Maps luminance linearly from lo...hi to 0...255, then scales the three channels by one common
// factor. With low 200 and high 800, lo is 51 and hi is 204, so grey 102 has t = 1/3, target 85
// and factor 0.833, and becomes 85. Transparent pixels are left alone.
void toneAdjust(std::vector<uint8_t>& buffer, double low, double high) {
    const double lo = low / 1000 * 255;
    double hi = high / 1000 * 255;
    // Keeps the divisor hi - lo at 1 or more when the levels meet or cross.
    if (hi < lo + 1) hi = lo + 1;
    for (size_t i = 0; i + 4 <= buffer.size(); i += 4) {
        uint8_t* p = &buffer[i];
        if (p[3] == 0) continue;
        const double l = luminance(p);
        const double t = (l - lo) / (hi - lo);
        const double target = t < 0 ? 0 : t < 1 ? t * 255 : 255;
        // Black has no ratio to scale, so it stays black whatever the levels are.
        const double factor = l > 0.001 ? target / l : 0;
        for (int c = 0; c < 3; ++c) p[c] = roundedByte(factor * p[c]);
    }
}

// The limit itself counts as white: at threshold 900 it is 229.5, so grey 230 disappears and 229
// stays. Only alpha changes; the colour bytes remain.
void whiteTransparentize(std::vector<uint8_t>& buffer, double threshold) {
    const double limit = threshold / 1000 * 255;
    for (size_t i = 0; i + 4 <= buffer.size(); i += 4)
        if (buffer[i + 3] != 0 && luminance(&buffer[i]) >= limit) buffer[i + 3] = 0;
}

// Fills only pixels of alpha 0, replacing whatever colour they still hold; partly transparent ones
// are not blended.
void whiteSolidify(std::vector<uint8_t>& buffer, double grayLevel) {
    const uint8_t g = roundedByte(grayLevel / 1000 * 255);
    for (size_t i = 0; i + 4 <= buffer.size(); i += 4) {
        if (buffer[i + 3] != 0) continue;
        buffer[i] = buffer[i + 1] = buffer[i + 2] = g;
        buffer[i + 3] = 255;
    }
}

void applyRoundedCornerMask(std::vector<uint8_t>& buffer, int64_t w, int64_t h, double radiusPct) {
    if (w < 1 || h < 1) return;
    const auto bytes = checkedMul(uint64_t(w), uint64_t(h));
    // Despite its name, `bytes` counts pixels, hence the comparison with a quarter of the buffer
    // size.
    if (!bytes || *bytes > buffer.size() / 4) return;
    const double p = std::clamp(radiusPct, 0.0, 100.0);
    // At 100 percent the radius is half the shorter side; a 100 × 60 image at 50 percent gets 15.
    // A NaN percentage ends at the next test.
    const double r = double(std::min(w, h)) * 0.5 * p / 100;
    if (!(r > 0.01)) return;
    const double cx = double(w) / 2, cy = double(h) / 2;
    std::vector<PixelPosition> cleared;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t& alpha = buffer[size_t((y * w + x) * 4 + 3)];
            if (alpha == 0) continue;
            const double qx = std::fabs(double(x) + 0.5 - cx) - (cx - r);
            const double qy = std::fabs(double(y) + 0.5 - cy) - (cy - r);
            const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
            // Signed distance from the pixel centre to the rounded outline, negative inside.
            // Coverage falls from 1 half a pixel inside to 0 half a pixel outside. For 10 × 10 at
            // 100 percent, pixel (1, 1) has sd of about -0.05, so coverage 0.55 turns alpha 255
            // into 140, while (0, 0) is cleared. Pixels along straight sides get coverage 1.
            const double sd = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
            const double coverage = 0.5 - sd;
            if (coverage >= 1) continue;
            alpha = roundedByte(std::max(coverage, 0.0) * alpha);
            if (alpha == 0) cleared.push_back({x, y});
        }
    bleedClearedCornerPixels(buffer, w, h, cleared);
}

void bleedClearedCornerPixels(std::vector<uint8_t>& buffer, int64_t w, int64_t h,
                              const std::vector<PixelPosition>& cleared) {
    if (w < 1 || h < 1) return;
    const auto bytes = checkedMul(uint64_t(w), uint64_t(h));
    if (!bytes || *bytes > buffer.size() / 4) return;
    // Works in place and in list order: a pixel filled here has alpha 1 and so counts as visible
    // for later entries, which lets colour travel further than two pixels from the original image.
    for (const PixelPosition& at : cleared) {
        if (at.x < 0 || at.y < 0 || at.x >= w || at.y >= h) continue;
        int64_t best = -1, bestDistance = 0;
        for (int64_t dy = -2; dy <= 2; ++dy)
            for (int64_t dx = -2; dx <= 2; ++dx) {
                const int64_t x = at.x + dx, y = at.y + dy;
                if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= w || y >= h) continue;
                const int64_t index = (y * w + x) * 4;
                if (buffer[size_t(index + 3)] == 0) continue;
                const int64_t distance = dx * dx + dy * dy;
                // The strict comparison keeps the first of equally near neighbours, in the scan's
                // order of top to bottom, then left to right.
                if (best < 0 || distance < bestDistance) best = index, bestDistance = distance;
            }
        if (best < 0) continue;
        uint8_t* pixel = &buffer[size_t((at.y * w + at.x) * 4)];
        for (int c = 0; c < 3; ++c) pixel[c] = buffer[size_t(best + c)];
        pixel[3] = 1;
    }
}

void unpremultiplyAlpha(std::vector<uint8_t>& buffer) {
    for (size_t i = 0; i + 4 <= buffer.size(); i += 4) {
        const unsigned a = buffer[i + 3];
        if (a == 0 || a == 255) continue;
        // Division truncates, so 64 at alpha 128 gives 127. The limit handles colour larger than
        // its alpha: 200 at alpha 100 would be 510.
        for (int c = 0; c < 3; ++c) buffer[i + c] = uint8_t(std::min(255u, buffer[i + c] * 255u / a));
    }
}

// 600 pixels across a frame 300 wide give 192 per inch. The negated test also turns NaN away.
std::optional<DpiPair> dpiPair(double pxW, double pxH, double w, double h) {
    if (!(pxW > 0 && pxH > 0 && w > 0 && h > 0)) return std::nullopt;
    return DpiPair{pxW * 96 / w, pxH * 96 / h};
}

// Inverse of dpiPair: a frame 300 wide at 192 per inch gives 600 pixels. A side that rounds to
// zero or less becomes 1.
std::optional<std::pair<int64_t, int64_t>> targetPixelSize(double w, double h, double dpiX, double dpiY) {
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(dpiX) || !std::isfinite(dpiY)) return std::nullopt;
    const double tw = std::max(1.0, std::round(w * dpiX / 96));
    const double th = std::max(1.0, std::round(h * dpiY / 96));
    // Compared as doubles before any conversion, so no value outside the integer range is cast.
    if (!std::isfinite(tw) || !std::isfinite(th) || tw * th > double(kMaxPixels)) return std::nullopt;
    return std::pair{int64_t(tw), int64_t(th)};
}

}  // namespace kestrilo::ImageAdjust

namespace kestrilo {

std::optional<std::pair<double, double>> imagePixelSize(const Annotation& a) {
    if (!a.image().imgPxW || !a.image().imgPxH || !(*a.image().imgPxW > 0) || !(*a.image().imgPxH > 0)) return std::nullopt;
    return std::pair{std::round(*a.image().imgPxW), std::round(*a.image().imgPxH)};
}

std::optional<ImageAdjust::DpiPair> imageDpiPair(const Annotation& a) {
    const auto size = imagePixelSize(a);
    // Tested again because imagePixelSize checks before it rounds: a stored 0.4 passes there and
    // arrives here as 0.
    if (!size || !(size->first > 0) || !(size->second > 0)) return std::nullopt;
    if (!a.w || !a.h || !(*a.w > 0) || !(*a.h > 0)) return std::nullopt;
    return ImageAdjust::DpiPair{size->first * 96 / *a.w, size->second * 96 / *a.h};
}

// The locked pair counts only as a whole; if either value is absent, not finite or not positive,
// both axes use the effective resolution.
std::optional<ImageAdjust::DpiPair> imageLockedDpiPair(const Annotation& a) {
    if (a.dpiLocked.value_or(false) && a.image().lockedDpiX && a.image().lockedDpiY && std::isfinite(*a.image().lockedDpiX) &&
        std::isfinite(*a.image().lockedDpiY) && *a.image().lockedDpiX > 0 && *a.image().lockedDpiY > 0)
        return ImageAdjust::DpiPair{*a.image().lockedDpiX, *a.image().lockedDpiY};
    return imageDpiPair(a);
}

}  // namespace kestrilo
