#pragma once
// The export probes' fixtures (annotations, pictures, pasteboard bytes) and the tests they apply to
// what the exporters give back: plain data in and out, so each can be checked without a window.
#include "workspace_model/Annotation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::selfcheck::exportfx {

// --- Vector PDF ------------------------------------------------------------------------------------

kestrilo::Annotation makeGradientRect(const std::string& id, const kestrilo::Gradient& gradient, double x, double y);
// "g1" (linear, red to blue) and "g2" (radial, white to black).
std::vector<kestrilo::Annotation> gradientFixture();

// The built-in JPEG: a baseline JFIF of 16 × 16 pixels, 4:2:0, 824 bytes, as base64 in twelve pieces.
const std::vector<std::string_view>& jpegBase64Pieces();
std::string jpegBase64();

// Every pixel the same colour, rows from the top.
std::vector<uint8_t> solidRGBA(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
kestrilo::Annotation imageAnnotation(std::optional<std::string> id, std::string_view mime, std::span<const uint8_t> bytes,
                                     double x, double y, double w, double h);

// Five "ul<i>" texts, one per underline style, then "ulnone" without underline.
std::vector<kestrilo::Annotation> underlineFixture();

// The PDF bytes as text for substring tests: invalid UTF-8 becomes U+FFFD.
std::string pdfText(std::span<const uint8_t> pdf);
// The same after each /FlateDecode stream's data was replaced by what it inflates to (a stream that
// does not inflate stays as it is): our writer compresses content streams, whose operators the
// tests read.
std::string pdfTextInflated(std::span<const uint8_t> pdf);
// The needle as one contiguous run of the haystack; false when the haystack is the shorter.
bool containsRun(std::span<const uint8_t> haystack, std::span<const uint8_t> needle);
// A line ending in " cm" with exactly six numbers whose second and third are not zero.
bool hasRotatingCm(std::string_view text);

// --- Image PNG -------------------------------------------------------------------------------------

// 40 × 30, green; columns 0 to 19 fully transparent, 20 to 39 opaque.
std::vector<uint8_t> halfTransparentRGBA();
// 120 × 120, orange at the top left through yellow to green at the bottom right.
std::vector<uint8_t> diagonalGradientRGBA();

// Colour components from 0 to 1.
struct PixelColor {
    double r = 0, g = 0, b = 0, a = 0;
};
bool isRedPixel(const PixelColor& c);
// Grey, neither very dark nor very light, and not nearly transparent; with its 0...255 components.
struct GreyTest {
    bool grey = false;
    int r = 0, g = 0, b = 0;
};
GreyTest greyPixel(const PixelColor& c);

// --- SVG paste, dash export, boolean union --------------------------------------------------------

// A 110-byte SVG of one red 10 × 10 square.
std::string clipboardSVG();
// Three arrows, then sixteen dashed shapes row by row.
std::vector<kestrilo::Annotation> dashFixture();
// The capital letters M in the text.
int64_t countMoves(std::string_view svg);
// Three overlapping triangles, apex on top, together from x 60 to 280 and y 60 to 140.
std::vector<kestrilo::Annotation> triangleFixture();

}  // namespace sorvane::selfcheck::exportfx
