#pragma once
// The render data of exported plots, kept in the export cache by each plot's key and its payload's
// signature, so a page exported again (or a plot on several pages) is built once. Any thread.
#include "plot_axes/PlotValue.h"
#include "plots/PlotGPUData.h"

#include <optional>
#include <string>

namespace sorvane::ExportPlotData {

// The key of a plot item's render data: its id and what is hidden.
std::string cacheKey(const std::string& id, bool hideTickLabels, bool hideGates, bool suppressHistBars);
// What the export cache tells payloads apart by (the payload as JSON with sorted keys); none when a
// number in it is not finite, and such a payload is built every time.
std::optional<std::string> signature(const kestrilo::PlotValue::Dict& payload);
// Frame, cloud and gates for the GPU (the GPU builds the cloud where there is one).
kestrilo::PlotGPUData renderData(const std::string& key, const kestrilo::PlotValue::Dict& payload);
// The events of the payload alone, in memory the CPU rasteriser reads.
kestrilo::PlotGPUData cloudData(const std::string& key, const kestrilo::PlotValue::Dict& payload);

}  // namespace sorvane::ExportPlotData
