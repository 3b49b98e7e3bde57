#pragma once
// The display options of plot items as the plot settings window writes them: one change applied to
// every listed plot item of the active layout in one write of the document, and the choices that
// are matched by name in each item's own sample (a population by gate name, a channel by channel
// name), so one choice made on the first plot means the same thing on all of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo {

class LayoutDoc;
class SorvaneApp;
struct PlotItem;

namespace PlotItemOptions {

// Applies `change` to each plot item of the active layout whose id is listed (items without an id
// never change) and writes the layout once. `beforeChange` runs first, and only when some item
// really differs afterwards, so a change that changes nothing leaves no undo step. True when an
// item changed.
bool updateItems(LayoutDoc& doc, const std::vector<std::string>& ids, const std::function<void(PlotItem&)>& change,
                 const std::function<void()>& beforeChange);

// The first gate of the sample's gate order with that name; none when the sample is not loaded or
// has no such gate.
std::optional<std::string> gateIdNamed(const SorvaneApp& app, const std::string& fileId, const std::string& name);
// The first channel of the sample with that name; the fallback when the name is absent, the sample
// is not loaded or has no such channel.
int64_t channelIndexNamed(const SorvaneApp& app, const std::string& fileId, const std::optional<std::string>& name,
                          int64_t fallback);

// The population named `name` in the item's own sample (all events without a name or a match),
// also for the item's series of the same sample.
void applyPopulation(PlotItem& item, const SorvaneApp& app, const std::optional<std::string>& name);
enum class Axis { x, y };
// The channel named `name` in the item's own sample, else the index the key gives; an index the
// item's loaded sample does not have leaves the item's channel as it is.
void applyChannel(PlotItem& item, Axis axis, const SorvaneApp& app, const std::optional<std::string>& name,
                  std::string_view key);
// The graph type; overlay series go when the overlay category changes (histograms against points).
void applyGraphType(PlotItem& item, const std::string& key);

// A channel key as a decimal integer with an optional sign; 0 when empty or unreadable.
int64_t channelKeyIndex(std::string_view key);
// A resolution key as a number, 128 when the whole key is not one (or not a finite one).
double resolutionFromKey(std::string_view key);
// "color_nodots" → ("color", false); a key without "_" is the colour mode with dots shown.
std::pair<std::string, bool> contourStyleFromKey(std::string_view key);
// The popup key of a contour item's style: colour mode, "_", then "dots" or "nodots".
std::string contourStyleKey(const PlotItem& item);

}  // namespace PlotItemOptions

}  // namespace kestrilo
