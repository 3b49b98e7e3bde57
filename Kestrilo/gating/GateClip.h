#pragma once
// Cuts gate outlines to the plot box: polygons edge by edge (Sutherland-Hodgman), segments by
// Liang-Barsky. Pure functions, safe on any thread.
#include <array>
#include <optional>
#include <vector>

namespace kestrilo::GateClip {

// Gate coordinates of this magnitude or more stand for unbounded edges (quadrant corners sit at ±1e12).
inline constexpr double bigSentinel = 1e10;

// A flat polygon x0, y0, x1, y1, ... clipped to the box; empty for fewer than 6 numbers or when nothing
// is left. A trailing odd number is ignored; the first point is not repeated at the end.
std::vector<double> clipPolyToBox(const std::vector<double>& poly, double minX, double minY, double maxX,
                                  double maxY);

// One edge test of the segment clip: narrows the entry t0 or exit t1 parameter; false when the segment
// lies outside that edge.
bool liangBarskyStep(double& t1, double& t0, double p, double q);

// The part of the segment inside the box as x0, y0, x1, y1; absent when it lies outside.
std::optional<std::array<double, 4>> clipSegToBox(double x0, double y0, double x1, double y1, double minX,
                                                  double minY, double maxX, double maxY);

}  // namespace kestrilo::GateClip
