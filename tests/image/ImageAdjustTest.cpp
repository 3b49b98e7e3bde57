/*
 * Checks the ImageAdjust functions on small RGBA buffers, four bytes a pixel and row by row, and
 * the arithmetic between pixel size, frame size and resolution. Expected bytes are worked out by
 * hand or, for the resampler, recomputed in a slower direct form. The tone, white, corner and
 * alpha functions change their buffer in place, whereas bicubicResample returns a new one. Short
 * buffers and sizes that are zero, not finite or too large must leave the data unchanged or give
 * an empty result.
 */
#include "image/ImageAdjust.h"

#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kestrilo {
namespace {

using namespace ImageAdjust;
using Buffer = std::vector<uint8_t>;

Buffer randomImage(int64_t w, int64_t h, uint32_t seed, bool someTransparent) {
    std::mt19937 random(seed);
    Buffer b(size_t(w * h * 4));
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(random());
    // Every alpha is at least 128, or exactly 0 for about a quarter of the pixels when
    // someTransparent is set; the images have no faint pixels.
    for (size_t i = 3; i < b.size(); i += 4) b[i] = someTransparent && b[i] < 60 ? 0 : uint8_t(b[i] | 0x80);
    return b;
}

const uint8_t* pixel(const Buffer& b, int64_t w, int64_t x, int64_t y) { return &b[size_t((y * w + x) * 4)]; }

TEST(ImageAdjustKernel, CubicConvolutionWeights) {
    // At whole distances only the pixel itself counts, so an unscaled image is copied. Halfway
    // between pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1
    // and keep flat areas flat.
    const std::vector<std::pair<double, double>> cases = {{0, 1},   {1, 0},        {2, 0},     {3.5, 0},
                                                          {1.5, -0.0625}, {-0.5, 0.5625}, {-1.5, -0.0625}};
    for (const auto& [x, weight] : cases) EXPECT_DOUBLE_EQ(cubicKernel(x), weight) << x;
}

TEST(ImageAdjustResample, CopiesAndIdentity) {
    const Buffer one{10, 200, 30, 255};
    const Buffer six = bicubicResample(one, 1, 1, 3, 2);
    ASSERT_EQ(six.size(), 24u);
    for (size_t i = 0; i < 24; i += 4) EXPECT_EQ(Buffer(six.begin() + i, six.begin() + i + 4), one);

    const Buffer image = randomImage(7, 5, 3, true);
    const Buffer same = bicubicResample(image, 7, 5, 7, 5);
    ASSERT_EQ(same.size(), image.size());
    for (size_t i = 0; i < image.size(); i += 4) {
        const Buffer in(image.begin() + i, image.begin() + i + 4), out(same.begin() + i, same.begin() + i + 4);
        // Colour is weighted by alpha, so a clear pixel loses its colour even at the same size and
        // comes out as four zeros.
        EXPECT_EQ(out, in[3] ? in : Buffer(4, 0)) << "pixel " << i / 4;
    }
}

TEST(ImageAdjustResample, UnusableArgumentsReturnTheInput) {
    const Buffer image = randomImage(4, 4, 5, false);
    EXPECT_EQ(bicubicResample(Buffer(image.begin(), image.end() - 1), 4, 4, 8, 8), Buffer(image.begin(), image.end() - 1));
    EXPECT_EQ(bicubicResample(image, 4, 4, 0, 8), image);
    EXPECT_EQ(bicubicResample(image, 0, 4, 8, 8), image);
    EXPECT_EQ(bicubicResample(image, 4, 4, 100000, 100000), image);  // above the pixel limit: nothing allocated
    EXPECT_EQ(bicubicResample(image, 2, 2, 3, 3).size(), 36u);       // only the first 2 × 2 pixels are read
}

TEST(ImageAdjustResample, PremultipliedEdgesDoNotDarken) {
    // The clear pixel is black underneath. A plain average halfway would give a dark red of about
    // 128; weighted by alpha, the black counts for nothing and red stays 255.
    const Buffer redAndClear{255, 0, 0, 255, 0, 0, 0, 0};
    const Buffer out = bicubicResample(redAndClear, 2, 1, 7, 3);
    for (size_t i = 0; i < out.size(); i += 4) {
        if (out[i + 3] == 0) {
            EXPECT_EQ(Buffer(out.begin() + i, out.begin() + i + 3), Buffer(3, 0));
            continue;
        }
        EXPECT_EQ(out[i], 255) << "pixel " << i / 4;
        EXPECT_EQ(out[i + 1], 0);
        EXPECT_EQ(out[i + 2], 0);
    }
    const Buffer clear = bicubicResample(Buffer{200, 100, 50, 0, 9, 9, 9, 0}, 2, 1, 5, 2);
    EXPECT_EQ(clear, Buffer(40, 0));
}

// The separable passes against the sixteen-tap form of the same filter.
TEST(ImageAdjustResample, SeparablePassesMatchTheTwoDimensionalFilter) {
    // One case shrinks, one enlarges, and one has a single source row, where all four vertical
    // taps read that same row.
    for (const auto& [sw, sh, dw, dh] : std::vector<std::array<int64_t, 4>>{{7, 5, 3, 4}, {4, 3, 11, 9}, {9, 1, 4, 2}}) {
        SCOPED_TRACE(::testing::Message() << sw << "x" << sh << " to " << dw << "x" << dh);
        const Buffer image = randomImage(sw, sh, uint32_t(sw * 31 + dh), true);
        const Buffer out = bicubicResample(image, sw, sh, dw, dh);
        ASSERT_EQ(out.size(), size_t(dw * dh * 4));
        for (int64_t y = 0; y < dh; ++y)
            for (int64_t x = 0; x < dw; ++x) {
                // Maps pixel centres to pixel centres: from 7 columns to 3, column 0 samples at
                // 0.5 × 7 / 3 - 0.5, about 0.67.
                const double sx = (x + 0.5) * double(sw) / double(dw) - 0.5, sy = (y + 0.5) * double(sh) / double(dh) - 0.5;
                double sum[4] = {0, 0, 0, 0};
                // Always the four nearest rows and columns; the filter does not widen when the
                // image shrinks. Positions outside the image repeat the edge pixel.
                for (int64_t j = int64_t(std::floor(sy)) - 1; j <= int64_t(std::floor(sy)) + 2; ++j)
                    for (int64_t i = int64_t(std::floor(sx)) - 1; i <= int64_t(std::floor(sx)) + 2; ++i) {
                        const double weight = cubicKernel(sx - double(i)) * cubicKernel(sy - double(j));
                        const uint8_t* p = pixel(image, sw, std::clamp<int64_t>(i, 0, sw - 1), std::clamp<int64_t>(j, 0, sh - 1));
                        for (int c = 0; c < 3; ++c) sum[c] += weight * p[3] * p[c] / 255;
                        sum[3] += weight * p[3];
                    }
                const uint8_t* got = pixel(out, dw, x, y);
                // The kernel's negative weights can bring the alpha sum to zero or below, so it
                // must be tested before the division further down.
                if (sum[3] <= 0.002) {
                    EXPECT_EQ(got[3], 0);
                    continue;
                }
                // Overshoot can lift alpha above 255. The colour is divided by the limited alpha,
                // the value that is really stored.
                const double d = std::min(sum[3], 255.0);
                EXPECT_NEAR(got[3], std::round(d), 1);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], std::clamp(std::round(sum[c] * 255 / d), 0.0, 255.0), 1) << x << "," << y << " c" << c;
            }
    }
}

TEST(ImageAdjustTone, LevelsScaleLuminanceAndKeepHue) {
    const Buffer image = randomImage(6, 6, 9, true);
    Buffer unchanged = image;
    // Levels are in thousandths of 255, so 0 to 1000 is the full range and must not change a byte.
    toneAdjust(unchanged, 0, 1000);
    EXPECT_EQ(unchanged, image);

    Buffer b{100, 100, 100, 255, 0, 0, 0, 255, 100, 100, 100, 0};
    toneAdjust(b, 500, 1000);
    EXPECT_EQ(b, (Buffer{0, 0, 0, 255, 0, 0, 0, 255, 100, 100, 100, 0}));  // below low: black; clear: untouched

    Buffer c{100, 100, 100, 255, 40, 80, 20, 255};
    toneAdjust(c, 0, 500);  // hi = 127.5: luminance 100 goes to 200
    EXPECT_EQ(c[0], 200);
    // One factor for all three channels keeps the hue. Here l is about 67.2 and the factor 255 /
    // 127.5 = 2, so the pixel becomes 80, 160, 40.
    const double l = 0.2126 * 40 + 0.7152 * 80 + 0.0722 * 20, factor = (l / 127.5 * 255) / l;
    EXPECT_EQ(c[4], uint8_t(std::round(40 * factor)));
    EXPECT_EQ(c[5], uint8_t(std::round(80 * factor)));
    EXPECT_EQ(c[6], uint8_t(std::round(20 * factor)));

    Buffer inverted{100, 100, 100, 255};
    toneAdjust(inverted, 600, 100);  // high raised to low + 1 (of 255)
    EXPECT_EQ(inverted, (Buffer{0, 0, 0, 255}));
    Buffer tiny{1, 2, 3};
    toneAdjust(tiny, 500, 600);
    EXPECT_EQ(tiny, (Buffer{1, 2, 3}));
}

TEST(ImageAdjustWhite, TransparentAndSolid) {
    Buffer b{230, 230, 230, 255, 229, 229, 229, 255, 255, 255, 255, 0};
    // The limit falls between the two greys: 230 is cleared and 229 stays. Only alpha changes, the
    // colour bytes remain.
    whiteTransparentize(b, 900);  // 229.5
    EXPECT_EQ(b, (Buffer{230, 230, 230, 0, 229, 229, 229, 255, 255, 255, 255, 0}));
    // Every clear pixel is filled, including the last one, which was clear from the start: 500
    // thousandths of 255 is 127.5, rounded to 128.
    whiteSolidify(b, 500);
    EXPECT_EQ(b, (Buffer{128, 128, 128, 255, 229, 229, 229, 255, 128, 128, 128, 255}));
    Buffer extremes{1, 1, 1, 0, 2, 2, 2, 0};
    // Levels above 1000 count as 1000, so the grey is 255 and does not wrap.
    whiteSolidify(extremes, 5000);
    EXPECT_EQ(extremes[0], 255);
    Buffer tiny{0, 0, 0};
    whiteSolidify(tiny, 500);
    whiteTransparentize(tiny, 0);
    EXPECT_EQ(tiny, (Buffer{0, 0, 0}));
}

TEST(ImageAdjustCorners, RoundedMaskOnAWideImage) {
    const int64_t w = 100, h = 50;
    Buffer b(size_t(w * h * 4));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Red holds the column and green the row, so a bled pixel shows which pixel its colour
            // came from.
            uint8_t* p = &b[size_t((y * w + x) * 4)];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
        }
    applyRoundedCornerMask(b, w, h, 100);  // radius 25
    EXPECT_EQ(pixel(b, w, 0, 0)[3], 0);
    EXPECT_EQ(pixel(b, w, 0, 0)[0], 0);  // no visible pixel within two: colour stays
    // Row 0 around the curve: x = 18 keeps round(0.152... × 255), x = 17 is cleared and bled.
    EXPECT_EQ(pixel(b, w, 18, 0)[3], 39);
    const uint8_t* bled = pixel(b, w, 17, 0);
    // Bled pixels get alpha 1, the smallest that still counts as visible.
    EXPECT_EQ(bled[3], 1);
    EXPECT_EQ(bled[2], 7);
    // Its nearest visible pixel, first in row order, is (16,0), itself bled a moment before.
    const uint8_t* left = pixel(b, w, 16, 0);
    EXPECT_EQ(left[3], 1);
    EXPECT_EQ(bled[0], left[0]);
    EXPECT_EQ(bled[1], left[1]);
    // The middle rows lie inside the curve except at their very ends, where coverage is 0.995.
    for (int64_t x = 1; x < w - 1; ++x) EXPECT_EQ(pixel(b, w, x, 24)[3], 255) << x;
    EXPECT_EQ(pixel(b, w, 0, 24)[3], 254);
    EXPECT_EQ(pixel(b, w, 99, 25)[3], 254);
    EXPECT_EQ(pixel(b, w, 50, 0)[3], 255);

    Buffer twice(size_t(w * h * 4), 255), once = twice;
    applyRoundedCornerMask(twice, w, h, 250);
    applyRoundedCornerMask(once, w, h, 100);
    EXPECT_EQ(twice, once);  // the percentage is limited to 100
}

TEST(ImageAdjustCorners, NothingHappensWithoutARadiusOrEnoughBytes) {
    const Buffer image(10 * 10 * 4, 255);
    // In turn: no percentage, a radius of just 0.005, no width, one byte too few, a percentage
    // that is not a number, and a size whose byte count does not fit in 64 bits.
    for (const auto& [w, h, pct, bytes] : std::vector<std::tuple<int64_t, int64_t, double, size_t>>{
             {10, 10, 0, 400}, {10, 10, 0.1, 400}, {0, 10, 50, 400}, {10, 10, 50, 399},
             {10, 10, std::numeric_limits<double>::quiet_NaN(), 400}, {int64_t(1) << 40, int64_t(1) << 40, 50, 400}}) {
        Buffer b(image.begin(), image.begin() + std::ptrdiff_t(bytes));
        const Buffer before = b;
        applyRoundedCornerMask(b, w, h, pct);
        EXPECT_EQ(b, before) << w << "x" << h << " " << pct << "% " << bytes;
    }
}

TEST(ImageAdjustCorners, BleedTakesTheNearestVisiblePixelFirstFoundOnATie) {
    // 5 × 5, all clear except (4,2) and (2,4); (2,2) is equally far (2) from both: the upper row wins.
    Buffer b(5 * 5 * 4, 0);
    const auto set = [&](int64_t x, int64_t y, uint8_t r) {
        uint8_t* p = &b[size_t((y * 5 + x) * 4)];
        p[0] = r, p[1] = r, p[2] = r, p[3] = 200;
    };
    set(4, 2, 40);
    set(2, 4, 90);
    // The order of the list matters, because a pixel bled earlier is a source for the later ones.
    // The point (9, 9) lies outside the image and must be skipped.
    bleedClearedCornerPixels(b, 5, 5, {{2, 2}, {1, 2}, {0, 0}, {9, 9}});
    EXPECT_EQ(pixel(b, 5, 2, 2)[0], 40);
    EXPECT_EQ(pixel(b, 5, 2, 2)[3], 1);
    EXPECT_EQ(pixel(b, 5, 1, 2)[0], 40);  // (2,2), bled a moment ago, is its nearest visible pixel
    EXPECT_EQ(pixel(b, 5, 0, 0)[0], 40);  // from (1,2), the nearest of the bled ones
    EXPECT_EQ(pixel(b, 5, 0, 0)[3], 1);

    Buffer row{5, 5, 5, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bleedClearedCornerPixels(row, 4, 1, {{3, 0}});  // the visible pixel is three columns away
    // The search reaches two columns, so nothing is found and the pixel stays fully clear.
    EXPECT_EQ(row, (Buffer{5, 5, 5, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageAdjustAlpha, UnpremultiplyInIntegers) {
    // Integer division cuts off: 50 × 255 / 128 is 99.6 and gives 99. Results above 255 are
    // limited, alpha 0 is skipped, and the two bytes after the last whole pixel stay as they are.
    Buffer b{50, 100, 200, 128, 10, 20, 30, 0, 10, 20, 30, 255, 1, 2, 3, 1, 9, 9};
    unpremultiplyAlpha(b);
    EXPECT_EQ(b, (Buffer{99, 199, 255, 128, 10, 20, 30, 0, 10, 20, 30, 255, 255, 255, 255, 1, 9, 9}));
    Buffer empty;
    unpremultiplyAlpha(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ImageAdjustResolution, DpiPairAndTargetSize) {
    // Frame sizes count 96 units to the inch: 600 pixels over 192 units are 600 × 96 / 192 = 300
    // per inch.
    EXPECT_EQ(dpiPair(600, 300, 192, 96), (DpiPair{300, 300}));
    EXPECT_EQ(dpiPair(600, 300, 0, 96), std::nullopt);
    EXPECT_EQ(dpiPair(std::nan(""), 300, 192, 96), std::nullopt);
    using Size = std::pair<int64_t, int64_t>;
    EXPECT_EQ(targetPixelSize(192, 96, 300, 300), (Size{600, 300}));
    // 0.1 × 72 / 96 rounds to 0 and is raised to 1; the negative resolution below ends at 1 in the
    // same way.
    EXPECT_EQ(targetPixelSize(0.1, 0.1, 72, 72), (Size{1, 1}));
    EXPECT_EQ(targetPixelSize(2.5, 1.5, 96, 96), (Size{3, 2}));  // halves away from zero
    EXPECT_EQ(targetPixelSize(100, 100, -50, 96), (Size{1, 100}));
    EXPECT_EQ(targetPixelSize(std::numeric_limits<double>::infinity(), 10, 96, 96), std::nullopt);
    EXPECT_EQ(targetPixelSize(10, 10, std::nan(""), 96), std::nullopt);
    EXPECT_EQ(targetPixelSize(1e6, 1e6, 96, 96), std::nullopt);  // beyond the pixel limit
    EXPECT_EQ(targetPixelSize(8000, 8000, 96, 96), (Size{8000, 8000}));
}

TEST(ImageAdjustResolution, AnnotationPixelSizeAndResolutions) {
    Annotation a;
    a.type = "image";
    EXPECT_EQ(imagePixelSize(a), std::nullopt);
    // Pixel sizes are rounded before the resolution is worked out: 599.6 counts as 600, and 600 ×
    // 96 / 192 gives exactly 300.
    a.editImage().imgPxW = 599.6, a.editImage().imgPxH = 300.4, a.w = 192, a.h = 96;
    EXPECT_EQ(imagePixelSize(a), (std::pair<double, double>{600, 300}));
    EXPECT_EQ(imageDpiPair(a), (DpiPair{300, 300}));
    EXPECT_EQ(imageLockedDpiPair(a), (DpiPair{300, 300}));
    a.dpiLocked = true, a.editImage().lockedDpiX = 150;
    EXPECT_EQ(imageLockedDpiPair(a), (DpiPair{300, 300}));  // lockedDpiY unset: the effective resolution
    a.editImage().lockedDpiY = 72;
    // The locked pair counts only when the flag is set and both values are usable; otherwise both
    // axes fall back to the effective resolution, never just one.
    EXPECT_EQ(imageLockedDpiPair(a), (DpiPair{150, 72}));
    a.editImage().lockedDpiY = std::numeric_limits<double>::infinity();
    EXPECT_EQ(imageLockedDpiPair(a), (DpiPair{300, 300}));
    a.dpiLocked = false, a.editImage().lockedDpiY = 72;
    EXPECT_EQ(imageLockedDpiPair(a), (DpiPair{300, 300}));

    Annotation tiny = a;
    tiny.editImage().imgPxW = 0.4;  // above 0, but rounds to 0
    // The pixel size may be 0 here, but no resolution can be worked out from it.
    EXPECT_EQ(imagePixelSize(tiny), (std::pair<double, double>{0, 300}));
    EXPECT_EQ(imageDpiPair(tiny), std::nullopt);
    Annotation frameless = a;
    frameless.w.reset();
    EXPECT_EQ(imageDpiPair(frameless), std::nullopt);
    frameless.dpiLocked = true, frameless.editImage().lockedDpiX = 10, frameless.editImage().lockedDpiY = 20;
    // A locked pair needs no frame, so it is returned even where the effective resolution has no
    // value.
    EXPECT_EQ(imageLockedDpiPair(frameless), (DpiPair{10, 20}));
}

}  // namespace
}  // namespace kestrilo
