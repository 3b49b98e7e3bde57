/*
 * Chooses which gates a plot item shows and resolves the colour and line width of each.
 * gatesForItem walks the sample's gate order and keeps what gateMatches accepts; effGateStyle then
 * looks up the item's override under gateStyleKey.
 */
#include "plots/PlotGateStyles.h"

#include "workspace_model/PlotItem.h"

namespace kestrilo::PlotPayloadBuilder {

// Returns a reference into one of its arguments, so both must outlive the result.
const std::string& gateStyleKey(const GateObj& gate, const std::string& gateId) {
    return gate.linkId ? *gate.linkId : gateId;
}

bool gateMatches(const GateObj& gate, const PlotItem& item, bool isHist, const GateCtx& ctx) {
    if (gate.parentId != item.popId || !ctx.admits(gate.groupId)) return false;
    // An item without an x channel is matched as if it were on channel 0.
    const int64_t xi = item.xChan.value_or(0);
    const int64_t yi = item.yChan.value_or(-1);
    const bool oneParameter = gate.type == "range" || gate.type == "bisector";
    if (isHist) return oneParameter && gate.xChan == xi;
    // An absent y channel on either side is -1, so a y-less item shows y-less two-parameter gates.
    return !oneParameter && gate.xChan == xi && gate.yChan.value_or(-1) == yi;
}

std::vector<ShownGate> gatesForItem(const PlotItem& item, const FileWs& fileWs, const GateCtx& ctx) {
    const bool isHist = item.graphType && *item.graphType == "hist";
    std::vector<ShownGate> shown;
    for (const std::string& gid : fileWs.gateOrder) {
        const auto found = fileWs.gates.find(gid);
        // An id in the order list that has no gate is skipped.
        if (found == fileWs.gates.end()) continue;
        if (gateMatches(found->second, item, isHist, ctx)) shown.push_back({gid, found->second});
    }
    return shown;
}

EffectiveGateStyle effGateStyle(const PlotItem& item, const std::string& gid, const GateObj& gate) {
    const GateStyleOverride* override = nullptr;
    if (item.gateStyle) {
        const auto found = item.gateStyle->find(gateStyleKey(gate, gid));
        if (found != item.gateStyle->end()) override = &found->second;
    }
    EffectiveGateStyle style;
    if (override && override->color) style.color = *override->color;
    else if (gate.color) style.color = *gate.color;
    else style.color = kDefaultGateColor;
    // Colour and width fall back separately, and a gate has no width of its own here: an override
    // with only a width still takes the gate's colour.
    if (override && override->lineWidth) style.lineWidth = *override->lineWidth;
    return style;
}

}  // namespace kestrilo::PlotPayloadBuilder
