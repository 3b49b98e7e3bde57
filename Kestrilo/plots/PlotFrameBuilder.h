#pragma once
// The frame of a plot payload (border, major and minor ticks, tick labels, already placed in tile
// pixels) as GPU geometry: thick dark-grey lines and glyph quads from the tick glyph atlas. Pure
// functions, safe on any thread.
#include "plot_axes/PlotValue.h"
#include "plots/GPUVertexRecords.h"
#include "plots/MetalDensityCompute.h"
#include "plots/RenderBackend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrilo::PlotFrameBuilder {

struct Vertices {
    std::vector<GeomVertexGPU> geom;    // border, x ticks, y ticks, minor x ticks, minor y ticks
    std::vector<GlyphVertexGPU> glyph;  // x labels, then y labels
    std::vector<MetalDensityCompute::LineStroke> strokes;  // what geom was made of, in its order
};

// Both empty unless the frame has a "border" with real "x", "y", "w" and "h". Without glyph
// metrics (null) the tick marks are drawn but no labels. glyphFontSize is the atlas font size.
Vertices buildVertices(const PlotValue::Dict& frame, const GlyphMetricsTable* glyphMetrics, double glyphFontSize);

struct Built {
    std::optional<GPUBuffer> geom;
    int64_t geomCount = 0;
    std::optional<GPUBuffer> glyph;
    int64_t glyphCount = 0;
    std::shared_ptr<const std::vector<MetalDensityCompute::LineStroke>> strokes;
};
// No buffers and zero counts (glyphs included) when there is no frame geometry.
Built build(const PlotValue::Dict& frame, RenderBackend& backend, const GlyphMetricsTable* glyphMetrics,
            double glyphFontSize);

}  // namespace kestrilo::PlotFrameBuilder
