#pragma once
// Iso-lines of the smoothed event density (marching squares) and the events outside the lowest line.
#include "plots/GPUVertexRecords.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrilo {
struct PlotTransform;
}

namespace kestrilo::MetalDensityCompute {

// The default levels: fractions of the reference maximum, increasing.
const std::vector<double>& contourLevels();

// 6 gives the default levels; otherwise max(count, 2) fractions evenly from 0.05 to 0.9.
std::vector<double> contourLevels(int64_t count);

// Segments (six-vertex quads) of every level in turn, squares bottom row first and left to right;
// the lowest level dark blue, the highest dark red, or all black when mono.
std::vector<GeomVertexGPU> contourLineGeometry(std::span<const double> smoothed, int64_t res, double mx,
                                               PlotAreaGPU plotArea, std::span<const double> levels, float lineWidth,
                                               bool mono);

// Opaque black dots for the events whose cell lies below threshold.
std::vector<PointVertexGPU> contourOutlierVertices(std::span<const float> x, std::span<const float> y,
                                                   const PlotTransform& xTrans, const PlotTransform& yTrans,
                                                   PlotAreaGPU plotArea, int64_t res, std::span<const double> smoothed,
                                                   double threshold);

}  // namespace kestrilo::MetalDensityCompute
