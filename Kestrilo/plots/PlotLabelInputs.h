#pragma once
// What a plot item's gate labels need before any is placed: the plot's axes, the gates it shows with
// their geometry dictionaries, and the statistic lines of each gate (or of the whole plot population
// when it shows none). resolveInputs counts events; resolveInputsGeometryOnly reads no event data and
// gives placeholder lines of the right shape, for hit testing and measuring.
#include "gating/GateModel.h"
#include "gating/MetalGating.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class EventSource;
struct FCSChannel;
struct FlowWorkspace;
struct PlotItem;

namespace PlotLabels {

struct GateNameInput {
    std::string gid;
    GateObj gate;
    PlotValue::Dict geom;  // the gate's geometry dictionary
};

struct GateStatInput {
    std::string gid;       // key in FileWs::gates
    GateObj gate;
    PlotValue::Dict geom;
    std::vector<std::string> lines;  // never empty when made here

    GateStatInput() = default;
    GateStatInput(std::string gid, GateObj gate, PlotValue::Dict geom, std::vector<std::string> lines);
};

struct ResolvedLabelInputs {
    PlotAxis tx;
    std::optional<PlotAxis> ty;  // absent for histograms and without a valid y channel
    std::vector<GateNameInput> gnameInputs;  // display order; only with showGateNames
    std::vector<GateStatInput> gstatInputs;  // display order
    std::optional<std::vector<std::string>> allStatLines;  // only when the plot shows no gate

    ResolvedLabelInputs() = default;
    ResolvedLabelInputs(PlotAxis tx, std::optional<PlotAxis> ty, std::vector<GateNameInput> gnameInputs,
                        std::vector<GateStatInput> gstatInputs, std::optional<std::vector<std::string>> allStatLines);
};

// Absent when no statistic switch and not showGateNames is on, or the x channel is invalid: the plot
// then gets axis titles and file name only. Columns come from events under (fileId, ver).
std::optional<ResolvedLabelInputs> resolveInputs(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                                 const std::vector<FCSChannel>& chans, EventSource& events,
                                                 const std::string& fileId, int64_t ver, int64_t tot);
// The same with the sample's columns from `columns`.
std::optional<ResolvedLabelInputs> resolveInputs(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                                 const std::vector<FCSChannel>& chans,
                                                 const MetalGating::ChannelReader& columns, int64_t tot);

// No event access: quadrant gates get placeholder lines of full width, other gates and the whole
// population as many blank lines as statistics are switched on.
std::optional<ResolvedLabelInputs> resolveInputsGeometryOnly(const PlotItem& item, const FlowWorkspace& ws,
                                                             const FileWs& fileWs,
                                                             const std::vector<FCSChannel>& chans);

}  // namespace PlotLabels
}  // namespace kestrilo
