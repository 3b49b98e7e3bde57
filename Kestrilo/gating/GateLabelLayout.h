#pragma once
// Places a gate's name label on a plot (view coordinates, y downward) and builds its text with the
// population's share of its parent. Pure functions.
#include "gating/GateModel.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kestrilo::GateLabelLayout {

struct Anchor {
    double x = 0;         // the label's left edge
    double y = 0;         // its bottom edge when `bottom`, else its top edge
    bool bottom = false;
    bool operator==(const Anchor&) const = default;
};

// Absent when the gate lacks what its kind needs, or for an unknown kind. ty absent: a histogram.
std::optional<Anchor> anchor(const GateObj& gate, const PlotAxis& tx, const PlotAxis* ty, const ViewRect& area);
// Top-left corner of a label of that size: kept inside the area horizontally, and below its top edge
// for a bottom anchor.
std::pair<double, double> clampedOrigin(const Anchor& anchor, double textW, double textH, const ViewRect& area);
// "CD4 33.3%": two decimals below one percent, else one.
std::string percentText(const std::string& name, int64_t count, int64_t parentCount);

}  // namespace kestrilo::GateLabelLayout
