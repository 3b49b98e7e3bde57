#pragma once
// Which of a sample's gates a plot item shows, and the colour and line width each is drawn with on
// that item. The gate outlines, the payload, the labels and the layout editor all go through these,
// so a gate looks the same wherever it appears.
#include "gating/GateCtx.h"
#include "gating/GateModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct PlotItem;

namespace PlotPayloadBuilder {

inline constexpr std::string_view kDefaultGateColor = "#e11";
inline constexpr double kDefaultGateLineWidth = 2.0;  // plot windows; layouts use GateDefaultLineWidth

struct ShownGate {
    std::string gateId;
    GateObj gate;
    bool operator==(const ShownGate&) const = default;
};

struct EffectiveGateStyle {
    std::string color;
    double lineWidth = kDefaultGateLineWidth;
    bool operator==(const EffectiveGateStyle&) const = default;
};

// The key of a gate's entry in PlotItem::gateStyle (and of its labels): linked copies share one.
const std::string& gateStyleKey(const GateObj& gate, const std::string& gateId);

// Same parent population, in the view's group scope, of the plot's kind and on its channels.
bool gateMatches(const GateObj& gate, const PlotItem& item, bool isHist, const GateCtx& ctx);
// The matching gates in gate order; the plot is a histogram when the item's graphType is "hist".
std::vector<ShownGate> gatesForItem(const PlotItem& item, const FileWs& fileWs, const GateCtx& ctx);
EffectiveGateStyle effGateStyle(const PlotItem& item, const std::string& gid, const GateObj& gate);

}  // namespace PlotPayloadBuilder
}  // namespace kestrilo
