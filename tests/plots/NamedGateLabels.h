/*
 * Builds a plot item, two axes and five gates in memory, runs the label composer over them and
 * keeps only the labels of gate names and gate shares. The axes and the gate inputs are handed
 * over already resolved, so no workspace and no event data are needed, and the shares are fixed
 * texts instead of computed values.
 */
#pragma once
// A plot with gate names and shares shown: a polygon whose stored label offset pushes its labels
// to the bottom of the area, and four quadrants; linear axes 0 to 1000.
#include "plots/PlotLabelList.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <string>
#include <vector>

namespace plot_testing {

inline std::vector<kestrilo::PlotLabels::Label> namedGateLabels() {
    using namespace kestrilo;
    PlotItem item;
    item.w = 400, item.h = 400, item.xChan = 0, item.yChan = 1, item.showGateNames = true, item.showPct = true;
    const PlotAxis lin = PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 1000}}, 1000);
    PlotLabels::ResolvedLabelInputs resolved;
    resolved.tx = lin, resolved.ty = lin;
    // Adds the name and the share of one gate together, with the same id, gate and geometry, so
    // the two input lists stay in step.
    const auto add = [&](const std::string& id, const std::string& type, const std::string& name,
                         const PlotValue::Dict& geom, const std::string& share, std::optional<double> offsetY) {
        GateObj g;
        g.id = id, g.type = type, g.name = name, g.annoOffsetY = offsetY;
        resolved.gnameInputs.push_back({id, g, geom});
        resolved.gstatInputs.emplace_back(id, g, geom, std::vector<std::string>{share});
    };
    const auto quad = [](double x0, double x1, double y0, double y1) {
        return PlotValue::Dict{{"x0", x0}, {"x1", x1}, {"y0", y0}, {"y1", y1}};
    };
    add("p", "poly", "DAPI-",
        {{"poly", PlotValue::List{PlotValue::List{200.0, 700.0}, PlotValue::List{600.0, 700.0},
                                  PlotValue::List{400.0, 300.0}}}},
        "88.8%", 5000);
    // The four quadrants meet at 500, 500; their outer sides lie at 1e12, far past the axis ends
    // of 0 and 1000.
    add("q1", "quad", "CD4+ CD8-", quad(-1e12, 500, 500, 1e12), "11.1%", std::nullopt);
    add("q2", "quad", "CD4+ CD8+", quad(500, 1e12, 500, 1e12), "22.2%", std::nullopt);
    add("q3", "quad", "CD4- CD8-", quad(-1e12, 500, -1e12, 500), "33.3%", std::nullopt);
    add("q4", "quad", "CD4- CD8+", quad(500, 1e12, -1e12, 500), "44.4%", std::nullopt);
    const std::vector<FCSChannel> chans{FCSChannel(0, "FSC-A", "", 32, 1000, "FSCA"),
                                        FCSChannel(1, "SSC-A", "", 32, 1000, "SSCA")};
    std::vector<PlotLabels::Label> gateLabels;
    // rfind from position 0 is a prefix test: a role with gname_ further on does not match.
    for (PlotLabels::Label& l : PlotLabels::compose(item, chans, "a.fcs", resolved))
        if (l.role.rfind("gname_", 0) == 0 || l.role.rfind("gstat_", 0) == 0) gateLabels.push_back(std::move(l));
    return gateLabels;
}

}  // namespace plot_testing
