#pragma once
// Private to plots: what the content stage and the histogram outlines share, so both read a sample,
// a population and a histogram series entry the same way. The event source is passed in as
// callbacks; the content stage passes its EventSource.
#include "gating/GateDesc.h"
#include "gating/MetalGating.h"
#include "plot_axes/PlotTransform.h"
#include "plot_axes/PlotValue.h"
#include "plots/HistogramSeries.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo::PlotCloudBuilder::detail {

using Column = MetalGating::Column;
using PrepareChannels = std::function<void(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels)>;
using ChannelSource = std::function<Column(const std::string& fileId, int64_t ver, int64_t chan)>;

// The sample, data version, event count and gate chain that a plot or one of its series reads.
struct Source {
    std::string fileId;
    int64_t ver = 0;
    int64_t tot = 0;
    std::vector<GateDesc> chain;
};

// The histogram blue (47, 111, 237) at an opacity.
ColorRGBA seriesBlue(float alpha);

// {"kind" (default "linear"), "params", "range" (default 262144)}.
PlotTransform transformFrom(const PlotValue::Dict& trans);

// The x and y channels (each when 0 or more) of every gate.
void addChainChannels(const std::vector<GateDesc>& chain, std::set<int64_t>& channels);

// The events of the source that pass its whole chain, counted over no more events than the column
// holds (events past it do not exist, and a bogus count must not size the index list). Null when a
// gate's column is unavailable.
MetalGating::Population chainPopulation(const Source& source, const std::vector<float>& column,
                                        const ChannelSource& channel);

// A series entry's "fileId", "ver", "tot" and "gateChain"; the plot's values where it has none.
Source seriesSource(const PlotValue::Dict& entry, const Source& plot);

// The values of each channel of chans (in that order) for the source's population, after one
// prepare call for those channels and the chain's. None when a column or the population is missing.
std::optional<std::vector<Column>> sourceValues(const Source& source, const std::vector<int64_t>& chans,
                                                const PrepareChannels& prepare, const ChannelSource& channel);

// A series entry's position of the plot's channel (its "xChan" or "yChan", the plot's own where it
// has none): the series' sample may hold the channel elsewhere. Negative when that sample lacks it.
int64_t seriesChannel(const PlotValue::Dict& entry, const char* key, int64_t plotChan);

// A histogram series entry on the plot's x channel: its population's values, "fill" (with
// "fillAlpha"), "stroke" and "lineWidth". None when its sample lacks the channel or its column or
// population is unavailable.
std::optional<MetalDensityCompute::HistSeries> histSeries(const PlotValue::Dict& entry, const Source& plot,
                                                          int64_t xChan, const PrepareChannels& prepare,
                                                          const ChannelSource& channel);

}  // namespace kestrilo::PlotCloudBuilder::detail
