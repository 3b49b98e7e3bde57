#pragma once
// The resolvers every plot shares: a channel's axis and transform from the session's axis settings,
// and the plot area of a tile. The plot, its gates and its labels all go through them, so they agree.
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"
#include "plot_axes/PlotValue.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FlowWorkspace;

namespace PlotPayloadBuilder {

// Margins of the plot area inside a tile, in tile pixels.
inline constexpr double kMarginLeft = 60, kMarginRight = 10, kMarginTop = 8, kMarginBottom = 52;
// The smallest side of a plot area.
inline constexpr double kMinAreaSide = 10;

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

}  // namespace PlotPayloadBuilder
}  // namespace kestrilo
