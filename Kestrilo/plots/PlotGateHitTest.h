#pragma once
// Which gate's outline passes closest to a point of a plot tile, within a tolerance. Distances are
// measured to the drawn outlines, so a gate is picked where it is seen.
#include "gating/GateCtx.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotValue.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct PlotItem;

namespace PlotPayloadBuilder {

struct GateHitResult {
    std::string gateId;
    std::string color;
    double lineWidth = 0;

    GateHitResult() = default;
    GateHitResult(std::string gateId, std::string color, double lineWidth)
        : gateId(std::move(gateId)), color(std::move(color)), lineWidth(lineWidth) {}
    bool operator==(const GateHitResult&) const = default;
};

// The outline entry with a segment strictly closer than tolerance to (px, py), the closest winning
// and the earlier one on a tie. Entries of the wrong shape take no part.
std::optional<GateHitResult> nearestGateOutline(const std::vector<PlotValue::Dict>& outlines, double px, double py,
                                                double tolerance);

// The gate outlines of the item in every group scope, then nearestGateOutline. Tile pixels throughout.
std::optional<GateHitResult> hitTestGate(const PlotItem& item, const FileWs& fileWs,
                                         const std::vector<FCSChannel>& chans, const FlowWorkspace& ws,
                                         const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty,
                                         bool isHist, double px, double py, double tolerance);

}  // namespace PlotPayloadBuilder
}  // namespace kestrilo
