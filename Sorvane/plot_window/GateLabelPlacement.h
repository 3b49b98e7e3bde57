#pragma once
// The name labels of the gates drawn on a plot, one implementation for the plot view and for the gate
// overlay on its own: each label's text and colour, its name shortened in the middle (as the outline
// shortens names) where the label would take more than two thirds of the plot's width, and every label moved
// so that none covers another.
#include "gating/GateModel.h"
#include "plot_window/PlotGeometry.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class QFont;
class QWidget;

namespace sorvane {

class GateHaloLabel;

// The gate's colour as its outline is drawn ("#e11" for a gate without one).
QColor gateLabelColor(const kestrilo::GateObj& gate);
// "name 12.3%" in the font, the name elided in the middle so that the whole text is at most maxWidth
// wide; the share is never shortened.
QString gateLabelText(const QFont& font, const std::string& name, int64_t count, int64_t parentCount,
                      double maxWidth);
// The widest a label may be on a plot with this area.
double gateLabelMaxWidth(const kestrilo::ViewRect& area);

// The count of a gate's population (0 when there is none).
using GatePopulationCount = std::function<int64_t(const std::string& gateId)>;

// Label i for drawn gate i, with its text, colour, size and place, the pool grown on the parent (bold
// 18 px, white halo of 2) and the labels beyond hidden. A label whose gate has no anchor is hidden.
void showGateLabels(std::vector<GateHaloLabel*>& pool, QWidget* parent, const std::vector<kestrilo::GateObj>& drawn,
                    const GatePopulationCount& count, int64_t parentCount, const PlotAxes& axes, bool hist);
// During a drag: the texts of the gates in `recount` counted again, every label placed again; no label
// is made, recoloured or hidden, and one whose gate has no anchor keeps its place.
void followGateLabels(const std::vector<GateHaloLabel*>& pool, const std::vector<kestrilo::GateObj>& drawn,
                      const std::unordered_set<std::string>& recount, const GatePopulationCount& count,
                      int64_t parentCount, const PlotAxes& axes, bool hist);

}  // namespace sorvane
