#pragma once
// The events of a plot (its density image or its dots, then its polygons) drawn by the CPU the way
// the GPU pipelines draw them: dots as squares of the view's dot size, the density image sampled
// linearly with clamped edges, solid triangles, each blended "source over" into 8-bit RGBA. Any
// thread; only buffers and textures made by HostRenderBackend are read, others are left out.
#include "plot_axes/PlotTransform.h"
#include "plots/PlotGPUData.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrilo::PlotCloudRaster {

// Largest side drawn; beyond it the caller gets nothing rather than a huge allocation.
inline constexpr int64_t kMaxSide = 16384;

// Where the bytes of buffers and the rows of textures are read: by default those HostRenderBackend
// made. Another backend may hand out its CPU copies while no other thread touches them.
struct Sources {
    std::span<const uint8_t> (*bytes)(const GPUBuffer&);
    std::span<const uint8_t> (*pixels)(const GPUTexture&);
};
Sources hostSources();

// width × height RGBA rows from the top, cleared to opaque white when data.opaqueBg, else to
// transparent. The tile (data.tileSize, or the target itself when unset) is stretched over the
// target. None when a side is below 1 or beyond kMaxSide.
std::optional<std::vector<uint8_t>> rasterize(const PlotGPUData& data, int64_t width, int64_t height,
                                              const Sources& sources = hostSources());

// The opaque black dots of a dot plot as its events give them, without a vertex for each: the
// columns (shared, not copied), their axes' transforms and the view's dot size.
struct EventDots {
    std::shared_ptr<const std::vector<float>> x, y;
    PlotTransform xTrans, yTrans;
    float pointSizeCSS = 1;
};

// The same image with data's dots (its point buffer, if any, left unread) placed from dots; the
// pixels are those the dots' vertices would give.
std::optional<std::vector<uint8_t>> rasterize(const PlotGPUData& data, const EventDots& dots, int64_t width,
                                              int64_t height, const Sources& sources = hostSources());

}  // namespace kestrilo::PlotCloudRaster
