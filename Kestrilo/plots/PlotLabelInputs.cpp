#include "plots/PlotLabelInputs.h"

#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "gating/GateDesc.h"
#include "plots/MetalStats.h"
#include "plots/PlotGateGeometry.h"
#include "plots/PlotGateStyles.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/EventSource.h"
#include "workspace_model/PlotItem.h"

namespace kestrilo::PlotLabels {

namespace {

// Wide enough for any real value line, so that measured placeholder boxes are never too narrow.
constexpr std::string_view kPlaceholderValue = "-99999999";

// An absent switch counts as off.
bool on(const std::optional<bool>& flag) { return flag == true; }

bool validIndex(int64_t index, size_t count) { return index >= 0 && static_cast<uint64_t>(index) < count; }

MetalStats::Config statConfig(const PlotItem& item, std::string mfiName) {
    MetalStats::Config cfg;
    cfg.showPct = on(item.showPct);
    cfg.showMFI = on(item.showMFI);
    cfg.showMedian = on(item.showMedianStat);
    cfg.showGeoMean = on(item.showGeoMean);
    cfg.showMode = on(item.showMode);
    cfg.numOnly = on(item.statNumOnly);
    cfg.mfiName = std::move(mfiName);
    return cfg;
}

// numOnly is not counted, because it changes how lines read and adds none. The geometry path uses
// this count as its number of blank lines, so a new statistic must be added here as well as to its
// placeholder list.
int statSwitchCount(const MetalStats::Config& cfg) {
    return int(cfg.showPct) + int(cfg.showMFI) + int(cfg.showMedian) + int(cfg.showGeoMean) + int(cfg.showMode);
}

// What both strengths share: the axes, the shown gates with their geometry, the statistic channel.
struct Common {
    PlotAxis tx;
    std::optional<PlotAxis> ty;
    bool isHist = false;
    int64_t xChan = 0;
    int64_t statChan = 0;
    MetalStats::Config cfg;
    std::vector<GateNameInput> shown;  // every shown gate, geometry included
};

std::optional<Common> common(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                             const std::vector<FCSChannel>& chans) {
    Common c;
    c.isHist = item.graphType == "hist";
    c.xChan = item.xChan.value_or(0);
    if (!validIndex(c.xChan, chans.size())) return std::nullopt;
    // The y channel supplies the statistic only on a two-parameter plot that has one; otherwise
    // the x channel does.
    const bool yStat = item.mfiAxis == "y" && !c.isHist && item.yChan;
    c.statChan = yStat ? *item.yChan : c.xChan;
    // Unlike the x channel, an out-of-range statistic channel is tolerated: its name stays empty,
    // and resolveInputs passes a null column for it.
    c.cfg = statConfig(item, validIndex(c.statChan, chans.size()) ? chans[size_t(c.statChan)].name : "");
    if (statSwitchCount(c.cfg) == 0 && !on(item.showGateNames)) return std::nullopt;

    // The axis is dereferenced without a test, which relies on the range check of xChan above.
    c.tx = *PlotPayloadBuilder::axis(c.xChan, chans, ws);
    if (!c.isHist && item.yChan) c.ty = PlotPayloadBuilder::axis(*item.yChan, chans, ws);

    for (PlotPayloadBuilder::ShownGate& shown : PlotPayloadBuilder::gatesForItem(item, fileWs, GateCtx::all())) {
        const GateObj& gate = shown.gate;
        const std::optional<PlotAxis> gx = PlotPayloadBuilder::axis(gate.xChan, chans, ws);
        const std::optional<PlotAxis> gy =
            gate.yChan ? PlotPayloadBuilder::axis(*gate.yChan, chans, ws) : std::nullopt;
        // The geometry is built before the next line moves the gate away, since gate refers into
        // shown.
        PlotValue::Dict geom = PlotPayloadBuilder::normalizedGeom(gate, gx, gy);
        c.shown.push_back({std::move(shown.gateId), std::move(shown.gate), std::move(geom)});
    }
    return c;
}

// Moves the axes out of c but copies the gates, because both callers go on to read c.shown and
// move its entries into the statistics. Call it once per Common and take the axes from the result
// afterwards.
ResolvedLabelInputs namesOnly(Common& c, const PlotItem& item) {
    std::vector<GateNameInput> names;
    if (on(item.showGateNames)) names = c.shown;
    return ResolvedLabelInputs(std::move(c.tx), std::move(c.ty), std::move(names), {}, std::nullopt);
}

}  // namespace

GateStatInput::GateStatInput(std::string gid, GateObj gate, PlotValue::Dict geom, std::vector<std::string> lines)
    : gid(std::move(gid)), gate(std::move(gate)), geom(std::move(geom)), lines(std::move(lines)) {}

ResolvedLabelInputs::ResolvedLabelInputs(PlotAxis tx, std::optional<PlotAxis> ty,
                                         std::vector<GateNameInput> gnameInputs,
                                         std::vector<GateStatInput> gstatInputs,
                                         std::optional<std::vector<std::string>> allStatLines)
    : tx(std::move(tx)), ty(std::move(ty)), gnameInputs(std::move(gnameInputs)), gstatInputs(std::move(gstatInputs)),
      allStatLines(std::move(allStatLines)) {}

std::optional<ResolvedLabelInputs> resolveInputs(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                                 const std::vector<FCSChannel>& chans, EventSource& events,
                                                 const std::string& fileId, int64_t ver, int64_t tot) {
    return resolveInputs(item, ws, fileWs, chans, MetalGating::channelReader(events, fileId, ver), tot);
}

std::optional<ResolvedLabelInputs> resolveInputs(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                                                 const std::vector<FCSChannel>& chans,
                                                 const MetalGating::ChannelReader& columns, int64_t tot) {
    std::optional<Common> c = common(item, ws, fileWs, chans);
    if (!c) return std::nullopt;
    ResolvedLabelInputs result = namesOnly(*c, item);
    if (statSwitchCount(c->cfg) == 0) return result;

    // The population is what remains of the tot events after the chain of gates leading to
    // item.popId, and each shown gate is then applied to that population rather than to the whole
    // sample.
    std::vector<GateDesc> chain;
    for (const PlotValue::Dict& desc : PlotPayloadBuilder::gateChain(item.popId, fileWs, chans, ws))
        chain.push_back(GateDesc::parse(desc));
    const MetalGating::Population pop = MetalGating::population(tot, chain, columns);
    if (!pop) return result;  // names stay, statistics go
    const int64_t viewTotal = static_cast<int64_t>(pop->size());
    const MetalGating::Column statCol = validIndex(c->statChan, chans.size()) ? columns(c->statChan) : nullptr;

    if (c->shown.empty()) {
        result.allStatLines = MetalStats::lines(*pop, viewTotal, statCol.get(), c->cfg);
        return result;
    }
    for (GateNameInput& shown : c->shown) {
        const GateObj& gate = shown.gate;
        const MetalGating::Column xCol = columns(gate.xChan);
        // A gate whose x column cannot be had loses its statistics but keeps its name label, which
        // namesOnly has already stored.
        if (!xCol) continue;
        const MetalGating::Column yCol = gate.yChan ? columns(*gate.yChan) : nullptr;
        PlotValue::Dict descDict = PlotPayloadBuilder::gateDescDict(gate, chans, ws);
        // Sets the id to the key the gate was listed under, before parsing. It is copied, since
        // gid is still needed for the result below.
        descDict["id"] = shown.gid;
        const GateDesc desc = GateDesc::parse(descDict);
        const std::vector<int32_t> members = MetalGating::applyGate(desc, *pop, *xCol, yCol.get(), true);
        // Every gate gets the same viewTotal, the size of the plot's population, along with its
        // own members.
        std::vector<std::string> lines = MetalStats::lines(members, viewTotal, statCol.get(), c->cfg);
        // Keeps the rule that a statistics entry never has empty lines.
        if (lines.empty()) continue;
        result.gstatInputs.emplace_back(std::move(shown.gid), std::move(shown.gate), std::move(shown.geom),
                                        std::move(lines));
    }
    return result;
}

std::optional<ResolvedLabelInputs> resolveInputsGeometryOnly(const PlotItem& item, const FlowWorkspace& ws,
                                                             const FileWs& fileWs,
                                                             const std::vector<FCSChannel>& chans) {
    std::optional<Common> c = common(item, ws, fileWs, chans);
    if (!c) return std::nullopt;
    ResolvedLabelInputs result = namesOnly(*c, item);
    const MetalStats::Config& cfg = c->cfg;
    const int n = statSwitchCount(cfg);
    if (n == 0) return result;

    std::vector<std::string> placeholders;
    // With an mfiName of "B1", the MFI line becomes "MFI B1  -99999999", or just "-99999999" when
    // numOnly is set.
    const auto valueLine = [&](const char* word) {
        placeholders.push_back(cfg.numOnly ? std::string(kPlaceholderValue)
                                           : word + cfg.mfiName + "  " + std::string(kPlaceholderValue));
    };
    if (cfg.showPct) placeholders.push_back("100.0%");
    if (cfg.showMFI) valueLine("MFI ");
    if (cfg.showMedian) valueLine("Median ");
    if (cfg.showGeoMean) valueLine("GeoMean ");
    if (cfg.showMode) valueLine("Mode ");
    // One empty string per switch, so blanks and placeholders have the same length: showPct and
    // showMode together give two of each.
    const std::vector<std::string> blanks(static_cast<size_t>(n));

    // This test comes after namesOnly, which leaves c->shown filled; the loop below then empties
    // its entries by moving them.
    if (c->shown.empty()) {
        result.allStatLines = blanks;
        return result;
    }
    // Only quadrant boxes are placed by their width; the others need just the number of lines.
    for (GateNameInput& shown : c->shown) {
        const bool quad = shown.gate.type == "quad";
        result.gstatInputs.emplace_back(std::move(shown.gid), std::move(shown.gate), std::move(shown.geom),
                                        quad ? placeholders : blanks);
    }
    return result;
}

}  // namespace kestrilo::PlotLabels
