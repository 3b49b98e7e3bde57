#pragma once
// The plot payload: one dictionary that describes completely what a plot tile shows, built from a
// plot item and its sample's gating state. Also the resolvers every plot shares: a channel's axis and
// transform from the session's axis settings, and the plot area of a tile. The plot, its gates and its
// labels all go through them, so they agree.
#include "gating/GateCtx.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"
#include "plot_axes/PlotValue.h"
#include "plots/MetalDensityCompute.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct PlotItem;

namespace PlotPayloadBuilder {

// Margins of the plot area inside a tile, in tile pixels.
inline constexpr double kMarginLeft = 60, kMarginRight = 10, kMarginTop = 8, kMarginBottom = 52;
// The smallest side of a plot area.
inline constexpr double kMinAreaSide = 10;
// Bounds of the sizes a payload carries from its item.
inline constexpr int64_t kMaxResolution = MetalDensityCompute::kMaxPlotResolution;
inline constexpr int64_t kMaxContourLevels = 64;
inline constexpr int64_t kMaxHistSmoothRadius = 199;

// Nothing when index is negative or not below the channel count.
std::optional<PlotAxis> axis(int64_t index, const std::vector<FCSChannel>& chans, const FlowWorkspace& ws);
std::optional<PlotTransform> xTransform(int64_t index, const std::vector<FCSChannel>& chans,
                                        const FlowWorkspace& ws);
// The axis transform dictionary of a channel: {"kind", "params", "range"}, as payloads and gate
// descriptions carry it. Nothing for an invalid index.
std::optional<PlotValue::Dict> axisTransformDict(int64_t index, const std::vector<FCSChannel>& chans,
                                           const FlowWorkspace& ws);

// The plot area of a tile of width w and height h; a square centred in the space the margins leave
// unless freeAspect.
ViewRect plotMetrics(double w, double h, bool freeAspect);

// A gate chain holds at most this many gates, those nearest to the population.
inline constexpr size_t kMaxGateChain = 256;

// The payload of a plot window; ctx says which sample group it shows. Gates are 2 pixels wide unless
// styled.
PlotValue::Dict body(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                     const std::vector<FCSChannel>& chans, const std::string& fileId, int64_t ver, int64_t tot,
                     const GateCtx& ctx);
// The payload of layouts and exports: every group's gates, 1 pixel wide unless styled.
PlotValue::Dict plotBodyForExport(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                  const std::vector<FCSChannel>& chans, const std::string& fileId, int64_t ver,
                                  int64_t tot);
// The smoothing radius of the item's histograms, 0 or more.
int64_t histSmoothRadius(const PlotItem& item);
// The gate descriptions from the root gate down to the population's own gate; empty without popId.
std::vector<PlotValue::Dict> gateChain(const std::optional<std::string>& popId, const FileWs& fileWs,
                                       const std::vector<FCSChannel>& chans, const FlowWorkspace& ws);
// Writes "xChan" and "yChan" into a series entry of the plot's payload: the plot's channels at their
// positions in the series' own sample, matched by name (samples of other panels hold them elsewhere),
// -1 where that sample lacks one, so the series draws nothing rather than another channel.
void setSeriesChannels(PlotValue::Dict& entry, const PlotItem& item, const std::vector<FCSChannel>& plotChans,
                       const std::vector<FCSChannel>& seriesChans, bool sameSample);
// The frame dictionary: border, tick lengths and font, and the major and minor ticks in tile pixels.
PlotValue::Dict framePayload(const PlotItem& item, const PlotAxis& tx, const std::optional<PlotAxis>& ty,
                             const ViewRect& area);

}  // namespace PlotPayloadBuilder
}  // namespace kestrilo
