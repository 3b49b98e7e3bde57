#pragma once
// The millimetre grid of the layout editor: steps, pixel conversion, snapping of positions and of
// drag offsets (each axis on its own, lines at whole steps from the page origin) and menu labels.
#include <array>
#include <string>
#include <utility>

namespace kestrilo::GridSnap {

inline constexpr double pxPerMM = 3.7795275590551185;
inline constexpr double pxPerCm = 37.795275590551185;
inline constexpr std::array<int, 5> stepsMM = {0, 1, 2, 5, 10};

double stepPx(int stepMM);
// The offset that takes origin + (dx, dy) onto the grid; the input itself when off or bypassed.
std::pair<double, double> snapDelta(double originX, double originY, double dx, double dy, int stepMM, bool bypass);
std::pair<double, double> snapPoint(double x, double y, int stepMM, bool bypass);
// "5 mm"; empty for no grid.
std::string label(int stepMM);

}  // namespace kestrilo::GridSnap
