#pragma once
// Gate outlines of a plot payload as thick GPU lines clipped to the plot area, optionally over a
// white halo that keeps them visible on dark density images. Pure functions, safe on any thread.
#include "plot_axes/PlotValue.h"
#include "plots/GPUVertexRecords.h"
#include "plots/MetalDensityCompute.h"
#include "plots/RenderBackend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo::PlotGateBuilder {

// The one reading of a colour text from a file, for outlines, labels and statistics text alike:
// "#rrggbb" or "#rgb" as an opaque colour, surrounding white space ignored, the "#" optional and
// characters after the sixth digit ignored; nothing for any other text.
std::optional<ColorRGBA> readHexColor(std::string_view text);
// readHexColor, or the fallback red (0.9, 0.07, 0.07, 1) where nothing reads.
ColorRGBA parseHexColor(std::string_view text);

// Gate dictionaries ("pts", "color", "lineWidth", "closed") in tile pixels. With haloWidth > 0 every
// gate is first drawn in white 2 × haloWidth wider, so all halos lie under all outlines.
// thickness is the width of a gate without its own "lineWidth".
std::vector<GeomVertexGPU> buildVertices(const PlotValue::List& gates, PlotAreaGPU plotArea, float thickness,
                                         float haloWidth);
// The segments those vertices are made of, in their order.
std::vector<MetalDensityCompute::LineStroke> buildStrokes(const PlotValue::List& gates, PlotAreaGPU plotArea,
                                                          float thickness, float haloWidth);

struct Built {
    std::optional<GPUBuffer> buffer;
    int64_t count = 0;
    std::shared_ptr<const std::vector<MetalDensityCompute::LineStroke>> strokes;
};
// No buffer and count 0 when nothing is drawn.
Built build(const PlotValue::List& gates, RenderBackend& backend, PlotAreaGPU plotArea, float thickness,
            float haloWidth);

}  // namespace kestrilo::PlotGateBuilder
