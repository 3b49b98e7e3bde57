/*
 * Settles how wide, and in which colour, a gate outline is stroked on a layout page. A single
 * lookup in the item's gate styles decides whether a width counts as styled, and both the one-gate
 * queries and the payload rewrite go through it, so they agree on which gates take the default.
 */
#include "plots/GateDefaultLineWidth.h"

#include "gating/GateModel.h"
#include "plots/PlotGateStyles.h"
#include "workspace_model/PlotItem.h"

namespace kestrilo::GateDefaultLineWidth {
namespace {

// Gives nothing when the item has no style table or the table has no entry under the gate's style
// key.
std::optional<double> styledLineWidth(const PlotItem& item, const GateObj& gate, const std::string& gateId) {
    if (!item.gateStyle) return std::nullopt;
    const auto found = item.gateStyle->find(PlotPayloadBuilder::gateStyleKey(gate, gateId));
    if (found == item.gateStyle->end()) return std::nullopt;
    return found->second.lineWidth;
}

}  // namespace

double effectiveValue(const PlotItem& item, const GateObj& gate, const std::string& gateId) {
    return styledLineWidth(item, gate, gateId).value_or(value);
}

PageStroke pageStroke(const PlotItem& item, const GateObj& gate, const std::string& gateId) {
    // The colour the page draws the gate in, its default included, so that no export differs from it.
    return {PlotPayloadBuilder::effGateStyle(item, gateId, gate).color, effectiveValue(item, gate, gateId)};
}

void applyTo(PlotValue::Dict& payload, const PlotItem& item, const FileWs& fileWs) {
    const auto entry = payload.find("gates");
    if (entry == payload.end() || !plotvalue::dictList(payload, "gates")) return;
    PlotValue::List* outlines = entry->second.asList();
    for (PlotValue& outline : *outlines) {
        PlotValue::Dict& fields = *outline.asDict();
        const std::string* gid = plotvalue::text(fields, "id");
        if (!gid) continue;
        const auto gate = fileWs.gates.find(*gid);
        if (gate == fileWs.gates.end()) continue;
        // Only the presence of a styled width counts here: such an outline keeps whatever
        // lineWidth the payload already carries.
        if (styledLineWidth(item, gate->second, *gid)) continue;
        fields.insert_or_assign("lineWidth", PlotValue(value));
    }
}

}  // namespace kestrilo::GateDefaultLineWidth
