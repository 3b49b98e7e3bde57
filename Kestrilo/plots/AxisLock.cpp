/*
 * Snaps a dragged point to its origin's row or column, or zeroes the smaller part of a drag
 * offset, whichever overload is called.
 */
#include "plots/AxisLock.h"

#include <cmath>

namespace kestrilo::AxisLock {

std::pair<double, double> constrain(double x, double y, double originX, double originY, bool shift) {
    if (!shift || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(originX) || !std::isfinite(originY))
        return {x, y};
    if (std::fabs(y - originY) <= std::fabs(x - originX)) return {x, originY};
    return {originX, y};
}

std::pair<double, double> constrain(double dx, double dy, bool shift) {
    if (!shift || !std::isfinite(dx) || !std::isfinite(dy)) return {dx, dy};
    // Signs do not matter: (3, -5) becomes (0, -5), and (4, 4) becomes (4, 0).
    if (std::fabs(dy) <= std::fabs(dx)) return {dx, 0};
    return {0, dy};
}

}  // namespace kestrilo::AxisLock
