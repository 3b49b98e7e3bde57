#include "plots/PlotLabelInputs.h"

namespace kestrilo::PlotLabels {

GateStatInput::GateStatInput(std::string gid, GateObj gate, PlotValue::Dict geom, std::vector<std::string> lines)
    : gid(std::move(gid)), gate(std::move(gate)), geom(std::move(geom)), lines(std::move(lines)) {}

ResolvedLabelInputs::ResolvedLabelInputs(PlotAxis tx, std::optional<PlotAxis> ty,
                                         std::vector<GateNameInput> gnameInputs,
                                         std::vector<GateStatInput> gstatInputs,
                                         std::optional<std::vector<std::string>> allStatLines)
    : tx(std::move(tx)), ty(std::move(ty)), gnameInputs(std::move(gnameInputs)), gstatInputs(std::move(gstatInputs)),
      allStatLines(std::move(allStatLines)) {}

}  // namespace kestrilo::PlotLabels
