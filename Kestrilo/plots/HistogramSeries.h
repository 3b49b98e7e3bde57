#pragma once
// Histogram curves: 200 bins along the display axis, smoothed, scaled to 0...1 of the plot height
// under one of three normalisations, as triangles for the GPU or as outline polygons for exports.
// histSeriesHeights01 is the one source of histogram shapes on screen and in every export.
#include "plots/GPUVertexRecords.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrilo {
struct PlotTransform;
}

namespace kestrilo::MetalDensityCompute {

inline constexpr int kHistBins = 200;
using HistHeights = std::array<double, kHistBins>;

// One overlay curve.
struct HistSeries {
    std::vector<float> x;  // channel values of its events
    ColorRGBA fill;        // area under the curve, opacity included
    ColorRGBA stroke;      // outline colour
    float lineWidth = 0;   // outline width in pixels; 0 or less: 1.6
};

struct HistPoint {
    double x = 0, y = 0;
    bool operator==(const HistPoint&) const = default;
};

// The 200 bins of one curve: display position d goes to trunc(min(d, 0.999) × 200), negative and
// not-a-number to bin 0; then a centred moving average of radius smoothRadius, cut at both ends.
HistHeights histBins(std::span<const float> x, const PlotTransform& xTrans, int64_t smoothRadius);

// norm "own-peak", "area", anything else the common peak. One entry per curve; none for no curves.
std::vector<HistHeights> histSeriesHeights01(const std::vector<std::span<const float>>& x,
                                             const PlotTransform& xTrans, double heightScale, std::string_view norm,
                                             int64_t smoothRadius);

// One curve in the fixed histogram blue: fill triangles, then the 1.4-pixel outline.
std::vector<GeomVertexGPU> histGeometry(std::span<const float> x, const PlotTransform& xTrans, PlotAreaGPU plotArea,
                                        double heightScale, int64_t smoothRadius);

// Each series' fill then outline, later series over earlier ones.
std::vector<GeomVertexGPU> histSeriesGeometry(const std::vector<HistSeries>& series, const PlotTransform& xTrans,
                                              PlotAreaGPU plotArea, double heightScale, std::string_view norm,
                                              int64_t smoothRadius);

// Per series the closed outline: (x, base), the 200 bin tops, (x + 0.995 w, base).
std::vector<std::vector<HistPoint>> histSeriesOutlines(const std::vector<HistSeries>& series,
                                                       const PlotTransform& xTrans, PlotAreaGPU plotArea,
                                                       double heightScale, std::string_view norm,
                                                       int64_t smoothRadius);

}  // namespace kestrilo::MetalDensityCompute
