#pragma once
// Which gates a plot view draws, where their drag handles are, what lies under the pointer, and the
// geometry a drag produces. View coordinates: x to the right, y downward, inside the plot `area`.
// Rectangles, ranges, bisectors and polygon vertices are data values passed through the axes; ellipses
// are display fractions. Pure functions.
#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo::GateHitTest {

inline constexpr double handleHitRadius = 7.0;  // half the side of a handle's hit square

struct Handle {
    std::string name;
    double x = 0, y = 0;
    bool operator==(const Handle&) const = default;
};

bool matchesView(const GateObj& gate, int64_t xi, int64_t yi, bool isHist, const std::optional<std::string>& currentPop,
                 const GateCtx& ctx);

std::vector<Handle> handles(const GateObj& gate, const ViewRect& area, const PlotAxis& tx, const PlotAxis* ty);
std::optional<std::string> hitHandle(const GateObj& gate, double px, double py, const ViewRect& area,
                                     const PlotAxis& tx, const PlotAxis* ty);
bool bodyContains(const GateObj& gate, double px, double py, const ViewRect& area, const PlotAxis& tx,
                  const PlotAxis* ty);

// The selected gate's handles first, then the topmost (last) gate under the pointer: (id, handle name),
// "body" for a hit inside.
std::optional<std::pair<std::string, std::string>> pick(const std::vector<GateObj>& gatesInOrder,
                                                        const std::optional<std::string>& selectedId, double px,
                                                        double py, const ViewRect& area, const PlotAxis& tx,
                                                        const PlotAxis* ty);
// The topmost gate whose inside holds the point.
std::optional<std::string> gateAt(const std::vector<GateObj>& gatesInOrder, double px, double py,
                                  const ViewRect& area, const PlotAxis& tx, const PlotAxis* ty, int64_t yChanIndex);

// `orig` with the fields the drag of `handle` from (startX, startY) to (px, py) changes; unchanged for a
// kind or handle that does not apply.
GateGeom applyEdit(const std::string& type, const GateGeom& orig, const std::string& handle, double startX,
                   double startY, double px, double py, const ViewRect& area, const PlotAxis& tx,
                   const PlotAxis* ty);

// Even-odd rule, the membership test's own.
bool pointInPoly(double x, double y, const std::vector<GateVertex>& polygon);

}  // namespace kestrilo::GateHitTest
