#pragma once
// The text labels of a plot item on a layout: axis titles, the file name, gate names and the box of
// statistics of the whole plot population. Positions are in pixels of the item's own frame (origin
// top-left, y downward). Labels carry a role under which the user's moved position is kept in the
// item's `lp`. Pure functions; the layout view, the editor and the exporters all draw the same list.
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct GateObj;
struct PlotItem;

namespace PlotLabels {

inline constexpr double DEFAULT_AXIS_FONT_PT = 11;  // axis titles and file name
inline constexpr double DEFAULT_STAT_FONT_PT = 9;   // gate names and statistics

struct Label {
    std::string role;   // "xlab", "ylab", "fname", "gname_<key>", "gstat_<key>", "gstat_all"
    std::string text;   // lines separated by "\n"
    double x = 0;       // top-left corner of the text box
    double y = 0;
    double rotate = 0;  // degrees about (x, y), clockwise on screen
    double fontPt = 0;
    std::string color;  // "#rrggbb", or a gate's colour text as stored
    bool bold = false;
    bool box = false;   // drawn on a translucent white box, wrapping allowed

    Label() = default;
    Label(std::string role, std::string text, double x, double y, double rotate, double fontPt, std::string color,
          bool bold, bool box);
    bool operator==(const Label&) const = default;
};

// Font sizes by kind: the axis size (axisFont, else 11), the file name size (fnameFont, else the axis
// size), the statistic size (statFont, else 9).
double axisFontPt(const PlotItem& item);
double fnameFontPt(const PlotItem& item);
double statFontPt(const PlotItem& item);
// "xlab" and "ylab": axis size; "fname": file name size; any other role: statistic size.
double currentFontPt(const PlotItem& item, std::string_view role);

// The plot area the labels are placed against: the item's w and h (absent counts as 0, plotW and
// plotH are not consulted) and freeAspect (on only when true).
ViewRect plotArea(const PlotItem& item);

// The item's stored position under `role`, when both its x and y are set, replaces the label's.
void applyStoredPosition(const PlotItem& item, Label& label);

// Where a gate's labels hang, from its type and geometry dictionary: just above its top-left corner,
// first vertex or ellipse top; on one-dimensional gates just inside the top of the area.
std::pair<double, double> gateAnchor(const std::string& type, const PlotValue::Dict& geom, const ViewRect& area,
                                     const PlotAxis& tx, const std::optional<PlotAxis>& ty);

// The text of a statistic box: its lines joined by "\n".
std::string joinedLines(const std::vector<std::string>& lines);
// Box width from character counts alone (no fonts): pt × 4/3 × widest line × 0.62 + 8.
double labelWidthEstimate(const std::vector<std::string>& lines, double pt);

// Top-left corner (x, y) of a w × h label moved by stored gate offsets, pulled inside the area
// where it would leave it (starting at its left or top edge when larger). Imported offsets can
// belong to another frame and size of plot, and would otherwise put labels off the paper.
std::pair<double, double> offsetOriginInArea(double x, double y, double w, double h, const ViewRect& area);

// "xlab", "ylab", "fname" in that order, each when shown; nothing for an invalid x channel.
std::vector<Label> axisAndName(const PlotItem& item, const std::vector<FCSChannel>& chans,
                               const std::string& fileName);

// The name label "gname_<key>" of one gate (key: PlotPayloadBuilder::gateStyleKey), in the gate's
// colour on this item, at its anchor moved by the gate's label offsets (kept inside the area).
Label gateNameLabel(const PlotItem& item, const std::string& gid, const GateObj& gate, const PlotValue::Dict& geom,
                    const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty);

// The "gstat_all" box above the plot area; absent for no lines.
std::optional<Label> allStatLabel(const PlotItem& item, const std::vector<std::string>& lines, const ViewRect& area);

}  // namespace PlotLabels
}  // namespace kestrilo
