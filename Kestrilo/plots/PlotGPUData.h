#pragma once
// The GPU-ready form of one plot tile. The frame stage (area, frame lines, tick glyphs, gate
// outlines) is built here from the plot payload; the content (density image, dots, polygons) is
// added by buildCloudPayload. Copies share their GPU objects.
#include "plot_axes/PlotValue.h"
#include "plots/GPUVertexRecords.h"
#include "plots/MetalDensityCompute.h"
#include "plots/RenderBackend.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrilo {

namespace PlotCloudRaster {
struct EventDots;
}

struct PlotGPUData {
    enum class Kind { none, density, dot, hist, gate };

    struct TileSize {
        float w = 1, h = 1;
        bool operator==(const TileSize&) const = default;
    };

    Kind kind = Kind::none;
    PlotAreaGPU plotArea;  // (0, 0, 1, 1) by default
    TileSize tileSize;
    bool opaqueBg = false;

    // Each count is the length of the vertex list its buffer was made from, also when the backend
    // refused the buffer.
    std::optional<GPUBuffer> frameGeomBuffer;   // GeomVertexGPU triangles
    int64_t frameGeomVertexCount = 0;
    std::optional<GPUBuffer> frameGlyphBuffer;  // GlyphVertexGPU triangles
    int64_t frameGlyphVertexCount = 0;
    std::optional<GPUTexture> densityTexture;   // RGBA8
    std::optional<GPUBuffer> pointBuffer;       // PointVertexGPU
    int64_t pointCount = 0;
    float pointSizeCSS = 1;
    // Drawn on a page: a dot smaller than a device pixel darkens one by the share of it its area is,
    // as the page's rasterisers draw it. Elsewhere (the plot window) it takes a whole pixel.
    bool subPixelDotShares = false;
    // A plain dot plot whose dots are left to be drawn from its events: those events, and then no
    // point buffer (pointCount counts the dots all the same).
    std::shared_ptr<const PlotCloudRaster::EventDots> eventDots;
    std::optional<GPUBuffer> gateGeomBuffer;    // GeomVertexGPU triangles, halos first
    int64_t gateGeomVertexCount = 0;
    // The segments the frame and gate buffers were made of, for a scale at which some would be
    // thinner than a device pixel (null where no buffer was made).
    std::shared_ptr<const std::vector<MetalDensityCompute::LineStroke>> frameStrokes, gateStrokes;
    std::optional<GPUBuffer> polyGeomBuffer;    // GeomVertexGPU triangles
    int64_t polyGeomVertexCount = 0;

    // GPU bytes held, from the sizes recorded at creation (never touches GPU memory, so caches may
    // call it under their locks).
    int64_t approxByteSize() const;

    // Takes over other's frame stage; kind and the content fields stay.
    void mergeFrameStage(const PlotGPUData& other);

    bool operator==(const PlotGPUData&) const = default;
};

namespace PlotCloudBuilder {

// The frame stage of a plot payload. Missing or ill-typed keys take their defaults; without a
// backend no buffers are made. glyphMetrics may be null (no tick labels).
PlotGPUData buildFramePayload(const PlotValue::Dict& payload, RenderBackend* backend,
                              const GlyphMetricsTable* glyphMetrics, double glyphFontSize, float gateHaloWidth);

}  // namespace PlotCloudBuilder
}  // namespace kestrilo
