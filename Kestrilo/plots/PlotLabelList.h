#pragma once
// The statistic boxes of a plot item's gates and the complete, ordered label list of the item:
// axis titles, file name, gate names, then the statistic boxes. Box widths are estimated from
// character counts, so placing needs no fonts; exact boxes are measured only to draw or hit-test.
#include "plots/PlotLabelInputs.h"
#include "plots/PlotLabels.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct PlotItem;

namespace PlotLabels {

// One "gstat_<key>" box per input with lines. Gates with stored label offsets get theirs below their
// name label; quadrant gates in the inner corners of the area; the rest stacked above the area in
// columns that follow the gates' x and never overlap their left neighbours. Regimes do not see each
// other's boxes.
std::vector<Label> gateStatLabels(const PlotItem& item, const std::vector<GateStatInput>& inputs,
                                  const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty);

// The statistic boxes of gateStatLabels with a row kept above each box whose gate's name is among
// `names`, and the top-left corner of that row by gate key; a quadrant named without statistics gets
// its row in its own corner. A name placed here heads its gate's box as one label block.
struct PlacedGateLabels {
    std::vector<Label> boxes;
    std::map<std::string, std::pair<double, double>> nameRows;
};
PlacedGateLabels placeGateLabels(const PlotItem& item, const std::vector<GateStatInput>& inputs,
                                 const std::vector<GateNameInput>& names, const ViewRect& area, const PlotAxis& tx,
                                 const std::optional<PlotAxis>& ty);

// "xlab", "ylab", "fname", the gate names in display order, then the statistic boxes (the gates'
// boxes, else the whole population's). Without resolved inputs: titles and file name only.
std::vector<Label> compose(const PlotItem& item, const std::vector<FCSChannel>& chans, const std::string& fileName,
                           const std::optional<ResolvedLabelInputs>& resolved);

// compose of resolveInputs, with the file id standing in for the file name.
std::vector<Label> forItem(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                           const std::vector<FCSChannel>& chans, EventSource& events, const std::string& fileId,
                           int64_t ver, int64_t tot);

}  // namespace PlotLabels
}  // namespace kestrilo
