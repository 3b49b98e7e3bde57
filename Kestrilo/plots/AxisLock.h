#pragma once
// While Shift is held, a pointer drag moves along one axis only: the one it has moved further along,
// horizontal on a tie. Non-finite input passes unchanged.
#include <utility>

namespace kestrilo::AxisLock {

std::pair<double, double> constrain(double x, double y, double originX, double originY, bool shift);
std::pair<double, double> constrain(double dx, double dy, bool shift);

}  // namespace kestrilo::AxisLock
