#pragma once
// The histogram curves of a plot payload as outline polygons in a plot area the caller gives, so a
// histogram can be placed on a layout as editable shapes. Same populations and bin heights as the
// GPU histogram; the caller decides where the events come from.
#include "plot_axes/PlotValue.h"
#include "plots/GPUVertexRecords.h"
#include "plots/HistogramSeries.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo::HistVectorize {

struct SeriesOutline {
    // From the base line at the left edge, over the 200 bin tops, back to the base line at
    // x + 0.995 w; plot-area coordinates, y downwards.
    std::vector<MetalDensityCompute::HistPoint> points;
    ColorRGBA fill;
    ColorRGBA stroke;
    float strokeWidthPx = 0;
    bool operator==(const SeriesOutline&) const = default;
};

// Makes sure the columns of those channels of a file version can be read.
using PrepareChannels = std::function<void(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels)>;
// One channel's column of a file version; null when it cannot be had.
using ChannelSource =
    std::function<std::shared_ptr<const std::vector<float>>(const std::string& fileId, int64_t ver, int64_t chan)>;

// One outline per curve: each "series" entry that can be computed, or, without series, the plot's own
// population in the single-histogram look. None (not an empty list) when no histogram can be made:
// no "fileId" or "xTrans", "tot" below 1, the x column or population unavailable, or no series entry
// computable. The callbacks are called only during the call, on the calling thread.
std::optional<std::vector<SeriesOutline>> resolve(const PlotValue::Dict& payload, const PrepareChannels& prepareChannels,
                                                  const ChannelSource& channel, PlotAreaGPU plotArea);

}  // namespace kestrilo::HistVectorize
