#pragma once
// The verdicts and printed pieces of the canvas probes (zoom, MSAA, marquee, colour picker, axis
// lock, grid snap, z-order bands), apart from the windows they are measured on. Pure: any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvane::selfcheck::canvas {

// The magnification above the maximum lands on it.
inline constexpr double kMaxZoom = 29.2;
bool zoomClampPasses(double magnification);

// Neutral grey pixels that are neither near black nor near white, from blue-green-red-alpha bytes
// (the alpha not looked at): -1 without pixels.
int64_t countMidGreyPixels(const std::optional<std::vector<uint8_t>>& bgra);
// A device that multisamples must have every multisampled annotation pipeline.
bool msaaPipelinesPass(int64_t sampleCount, bool created);
// The ring drawn with multisampling shows many more edge pixels than without.
bool msaaEdgesPass(int64_t drawItems, int64_t withoutMSAA, int64_t withMSAA);

// "(l,t)-(r,b)" in the shortest single-precision forms; "nil" without a box.
struct Box {
    float l = 0, t = 0, r = 0, b = 0;
};
std::string boxText(const std::optional<Box>& box);

// A vertex within 0.6 pixels of its expected place on each axis (strictly).
bool vertexNear(double x, double y, double expectX, double expectY);

// 10 mm at 96 pixels per inch.
inline constexpr double kGridStep10mm = 960.0 / 25.4;
// Both coordinates on multiples of the step, within 0.01 pixels.
bool onGrid(double x, double y, double step);

// The move readout's text on one line ("nil" for none), and whether the readout follows its switch.
std::string readoutText(const std::optional<std::string>& text);
bool readoutPasses(bool switchOn, bool textRead);

// Where the tiles and band surfaces stand among the page's stacking, back to front.
struct BandPositions {
    std::optional<int64_t> i1, band0, i2, band1;
};
// Two bands, every position found and in the order tile, band, tile, band.
bool bandOrderPasses(std::optional<int64_t> bandCount, const BandPositions& positions);
std::string bandLine(std::optional<int64_t> bandCount, const BandPositions& positions);

// A control's bezel colour against the accent colour: both absent, or both present and equal.
bool sameAccent(const std::optional<uint32_t>& bezelRGBA, const std::optional<uint32_t>& accentRGBA);

}  // namespace sorvane::selfcheck::canvas
