/*
 * Parses and names the two colour modes and, in black mode, overwrites the colours held in a gate
 * payload or a label list in place. In colored mode both are left untouched.
 */
#include "plots/GateColorModeCore.h"

#include "plots/PlotLabels.h"

namespace kestrilo {
namespace {

constexpr std::string_view kBlack = "#000000";

}  // namespace

std::optional<GateColorModeCore> GateColorModeCore::fromRawValue(std::string_view text) {
    if (text == "black") return GateColorModeCore(black);
    if (text == "colored") return GateColorModeCore(colored);
    return std::nullopt;
}

std::string_view GateColorModeCore::rawValue() const { return value_ == black ? "black" : "colored"; }

void GateColorModeCore::applyToPayload(PlotValue::Dict& payload, GateColorModeCore mode) {
    // This check has to come first: the loop below dereferences the found entry, its list and each
    // dictionary without testing them.
    if (mode != black || !plotvalue::dictList(payload, "gates")) return;
    for (PlotValue& outline : *payload.find("gates")->second.asList())
        outline.asDict()->insert_or_assign("color", PlotValue(kBlack));
}

void GateColorModeCore::applyToLabels(std::vector<PlotLabels::Label>& labels, GateColorModeCore mode) {
    if (mode != black) return;
    for (PlotLabels::Label& label : labels)
        if (label.role.starts_with("gname_")) label.color = kBlack;
}

}  // namespace kestrilo
