#pragma once
// Gate line widths on layouts and exports: 1 pixel unless the plot item's gate style sets one, where
// a plot window draws 2.
#include "plot_axes/PlotValue.h"

#include <optional>
#include <string>

namespace kestrilo {

struct FileWs;
struct GateObj;
struct PlotItem;

namespace GateDefaultLineWidth {

inline constexpr double value = 1.0;

// The styled line width of the gate on the item, else value.
double effectiveValue(const PlotItem& item, const GateObj& gate, const std::string& gateId);

// How a gate's outline is stroked on a layout page and in every export of it: the item's gate style
// colour, else the gate's own, else the default gate colour (as effGateStyle), at effectiveValue.
struct PageStroke {
    std::optional<std::string> color;
    double lineWidth = value;
};
PageStroke pageStroke(const PlotItem& item, const GateObj& gate, const std::string& gateId);

// Resets every outline in payload["gates"] that names a gate of fileWs and has no styled width to
// value; outlines of unknown gates and payloads without such a list are left alone.
void applyTo(PlotValue::Dict& payload, const PlotItem& item, const FileWs& fileWs);

}  // namespace GateDefaultLineWidth
}  // namespace kestrilo
