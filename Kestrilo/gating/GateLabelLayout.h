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
#include <vector>

namespace kestrilo::GateLabelLayout {

struct Anchor {
    double x = 0;         // the label's left edge, or its right edge when `right`
    double y = 0;         // its bottom edge when `bottom`, else its top edge
    bool bottom = false;
    bool right = false;   // the label ends at x: a bisector's low half, left of its line
    bool operator==(const Anchor&) const = default;
};

// A label's box in view coordinates: top-left corner and size.
struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

// Absent when the gate lacks what its kind needs, or for an unknown kind. ty absent: a histogram.
std::optional<Anchor> anchor(const GateObj& gate, const PlotAxis& tx, const PlotAxis* ty, const ViewRect& area);
// Top-left corner of a label of that size: kept inside the area horizontally, and below its top edge
// for a bottom anchor.
std::pair<double, double> clampedOrigin(const Anchor& anchor, double textW, double textH, const ViewRect& area);
// Whether the two boxes share interior (edges that only touch do not).
bool intersects(const Box& a, const Box& b);
// The boxes of one plot's labels, in drawing order, moved so that none covers another: each keeps its
// place unless it would cover one placed before it, then takes the nearest place beside, above or
// below the labels in its way that lies in the area and covers none; where the area has no such place,
// it goes below every label placed so far.
std::vector<Box> arrange(const std::vector<Box>& wanted, const ViewRect& area);
// "CD4 33.3%": two decimals below one percent, else one.
std::string percentText(const std::string& name, int64_t count, int64_t parentCount);

}  // namespace kestrilo::GateLabelLayout
