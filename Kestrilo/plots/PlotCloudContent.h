#pragma once
// The content stage of a plot tile: the events of the plotted population turned into a density
// image, dots, contour lines or histogram curves on top of the frame stage, and the population's
// statistic lines as JSON text. Stateless; runs on the callers' background queues.
#include "gating/GateDesc.h"
#include "plot_axes/PlotValue.h"
#include "plots/GPUVertexRecords.h"
#include "plots/PlotCloudRaster.h"
#include "plots/PlotGPUData.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class EventSource;
class RenderBackend;

// One channel's values for a population, in the population's order; indices the column does not
// hold are left out. Without a population: the column itself (shared, not copied) when it holds
// exactly count values, else its first min(count, length) values. A null column gives an empty one.
std::shared_ptr<const std::vector<float>> columnValues(const std::shared_ptr<const std::vector<float>>& column,
                                                       const std::vector<int32_t>* population, int64_t count);

namespace PlotCloudBuilder {

struct CloudPayload {
    PlotGPUData data;
    std::optional<std::string> statsJSON;  // {"viewTotal", "gates", "all"}; none without a request
    // A plain dot plot's dots as its point buffer holds them, read from the same columns (shared), so
    // they can be drawn without reading the vertices back; none for any other plot.
    std::optional<PlotCloudRaster::EventDots> dots;
};

// What becomes of a plain dot plot's dots: vertices in a point buffer, or left to be drawn from the
// events (data.eventDots and dots then hold them; a million dots' vertices are 32 MB to write).
enum class PlainDots { asVertices, asEvents };

// base with the content fields filled in from the payload's events, read from events (the
// application passes the shared FCS registry). Never fails: a payload that names no usable sample,
// axis or events gives base unchanged and no statistics.
CloudPayload buildCloudPayload(const PlotValue::Dict& payload, const PlotGPUData& base, RenderBackend* backend,
                               EventSource& events, PlainDots plainDots = PlainDots::asVertices);

// A plain dot plot's dots as buildCloudPayload would place them on base, read from events without
// making their vertices; none for any other plot, or where it would place no dot.
std::optional<PlotCloudRaster::EventDots> eventDots(const PlotValue::Dict& payload, const PlotGPUData& base,
                                                    EventSource& events);

// Reading rules of payload values; a null value is a missing one.
// A number as an integer: integers as they are, reals truncated toward zero, true as 1.
std::optional<int64_t> intValue(const PlotValue* value);
// [r, g, b] or [r, g, b, a] (at least three elements, alpha 1 when absent), or a hexadecimal text.
std::optional<ColorRGBA> colorValue(const PlotValue* value);
// A number element as a float; any other element (or an index past the end) gives 0.
float floatElement(const PlotValue::List& list, size_t index);
// Each dictionary through GateDesc::parse, in order; other elements are left out.
std::vector<GateDesc> parseChain(const PlotValue::List& list);
// 0, 1, ... min(count, column length) − 1.
std::vector<int32_t> allEvents(int64_t count, const std::vector<float>& column);

}  // namespace PlotCloudBuilder
}  // namespace kestrilo
