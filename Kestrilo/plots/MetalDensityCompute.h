#pragma once
// CPU operations behind plot images: count grids, coloured and smoothed density images, dots and
// thick line quads. numDict lives in plot_axes/NumDict.h; histograms in HistogramSeries.h and contours
// in DensityContours.h reopen this namespace. All are pure and safe on any thread.
#include "plots/GPUVertexRecords.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrilo {
struct PlotTransform;
}

namespace kestrilo::MetalDensityCompute {

// The largest resolution any operation here allocates for; above it (and below 1) grids, images and
// pseudocolour dots come out empty. The plot settings use 64 to 1024.
inline constexpr int64_t kMaxResolution = 4096;
// The largest resolution a plot's saved setting may ask for: a grid of 4096 costs about 450 MiB and
// seconds per plot, so a saved value above this is read as it.
inline constexpr int64_t kMaxPlotResolution = 2048;

// Grids are res × res cells, row-major, row 0 at the bottom (lowest display y), column 0 on the left.
struct BinnedGrid {
    std::vector<int32_t> grid;
    double mx = 1;  // reference maximum for the colour ramp, at least 1
};

struct RGB8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RGB8&) const = default;
};

// An overlay series of dots, paired by index.
struct PointSeries {
    std::vector<float> x, y;
    ColorRGBA color;
};

// Counts the first min(x, y) events per cell; display positions are clamped to 0...1 (not-a-number
// to 0). With normalizeByCount the reference is scaled by events / 5000.
BinnedGrid bin(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
               const PlotTransform& yTrans, int64_t res, bool normalizeByCount);

// res × res RGBA bytes, top image row first (grid row res − 1); empty cells opaque white.
std::vector<uint8_t> densityRGBAFromGrid(std::span<const int32_t> grid, int64_t res, double mx, double gamma);
std::vector<uint8_t> densityRGBA(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
                                 const PlotTransform& yTrans, int64_t res, double gamma, bool normalizeByCount);

// One event dark blue, the reference count and above dark red.
RGB8 densityColor(double count, double mx, double gamma);
// The rainbow ramp at s = 4 t, t not clamped.
RGB8 rainbowRGB(double t);

double densitySmoothSigma(int64_t res);
// Three box blurs of radius max(round(sigma), 1), edges repeated.
std::vector<double> smoothGrid(std::span<const int32_t> grid, int64_t res, double sigma);
double smoothedMax(std::span<const double> smoothed, int64_t eventCount, bool normalizeByCount);
std::vector<uint8_t> smoothDensityRGBA(std::span<const double> smoothed, int64_t res, double mx, double gamma,
                                       bool mono);

// Dot plot (dot set): opaque black dots; pseudocolour: each dot in the colour of its own cell.
// pointVertexCount is how many records pointVertices gives; writePointVertices writes the same
// records into out, which holds exactly that many (a buffer filled in place).
size_t pointVertexCount(std::span<const float> x, std::span<const float> y, int64_t res, bool dot);
void writePointVertices(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
                        const PlotTransform& yTrans, PlotAreaGPU plotArea, int64_t res, double gamma,
                        bool normalizeByCount, bool dot, std::span<PointVertexGPU> out);
std::vector<PointVertexGPU> pointVertices(std::span<const float> x, std::span<const float> y,
                                          const PlotTransform& xTrans, const PlotTransform& yTrans,
                                          PlotAreaGPU plotArea, int64_t res, double gamma, bool normalizeByCount,
                                          bool dot);
std::vector<PointVertexGPU> pointSeriesVertices(const std::vector<PointSeries>& series, const PlotTransform& xTrans,
                                                const PlotTransform& yTrans, PlotAreaGPU plotArea);

// A thick segment as two triangles (six vertices) appended to into; nothing for a segment not
// longer than 0.0001. Segments are never joined.
void lineQuad(Float2 a, Float2 b, float thickness, ColorRGBA color, std::vector<GeomVertexGPU>& into);

// One segment of a plot's frame or gate outlines, kept beside its quads so that a scale at which it
// would be thinner than a device pixel can draw it again at one pixel: `width` is its own, `extra`
// what a halo adds on top.
struct LineStroke {
    Float2 a, b;
    float width = 1, extra = 0;
    ColorRGBA color;
    bool operator==(const LineStroke&) const = default;
};
// The quads of strokes, each at least minWidth wide before its extra.
void strokeQuads(const std::vector<LineStroke>& strokes, float minWidth, std::vector<GeomVertexGPU>& into);
// Whether any stroke is narrower than minWidth, so that its quads drawn at that scale would leave gaps.
bool anyThinnerThan(const std::vector<LineStroke>& strokes, float minWidth);

// Strict standard base64 of little-endian floats; invalid text or fewer than 4 bytes gives none,
// trailing 1-3 bytes are ignored.
std::vector<float> decodeFloat32(std::string_view text);

// Where an event lands: display fractions clamped to 0...1 and the cell index in a res × res grid.
// Shared with the contour outliers so dots and cells always agree.
struct EventCell {
    double fx = 0, fy = 0;
    int64_t index = 0;
};
EventCell eventCell(float x, float y, const PlotTransform& xTrans, const PlotTransform& yTrans, int64_t res);

// A display position as a dot or a cell takes it: clamped to 0...1, not-a-number to 0.
inline double clampedDisplay(double d) {
    if (!(d >= 0)) return 0;
    return d > 1 ? 1 : d;
}

// Pixel of a display position in a plot area (display y 0 at the bottom edge).
inline Float2 areaPoint(PlotAreaGPU area, double fx, double fy) {
    return {static_cast<float>(area.x + fx * area.w), static_cast<float>(area.y + (1.0 - fy) * area.h)};
}

// Whether res is one the grids here are made for (1 ... kMaxResolution).
inline bool usableResolution(int64_t res) { return res >= 1 && res <= kMaxResolution; }

}  // namespace kestrilo::MetalDensityCompute
