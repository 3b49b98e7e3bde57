/*
 * Converts millimetre steps to pixels and rounds positions to the nearest whole step. A step below
 * 1 means no grid, and testing it first also avoids dividing by zero.
 */
#include "layout_editing/GridSnap.h"

#include "foundation/NumberText.h"

#include <cmath>

namespace kestrilo::GridSnap {

double stepPx(int stepMM) { return stepMM < 1 ? 0.0 : stepMM * pxPerMM; }

std::pair<double, double> snapDelta(double originX, double originY, double dx, double dy, int stepMM, bool bypass) {
    if (stepMM < 1 || bypass || !std::isfinite(originX) || !std::isfinite(originY) || !std::isfinite(dx) ||
        !std::isfinite(dy))
        return {dx, dy};
    const double s = stepMM * pxPerMM;
    // Rounds the destination, not the offset: with a 5 mm step (about 18.9 px), origin 10 and dx
    // 12 reach 22, which snaps to 18.9, so the offset is 8.9.
    return {s * std::round((originX + dx) / s) - originX, s * std::round((originY + dy) / s) - originY};
}

std::pair<double, double> snapPoint(double x, double y, int stepMM, bool bypass) {
    if (stepMM < 1 || bypass || !std::isfinite(x) || !std::isfinite(y)) return {x, y};
    const double s = stepMM * pxPerMM;
    return {s * std::round(x / s), s * std::round(y / s)};
}

std::string label(int stepMM) {
    if (stepMM < 1) return {};
    return NumberText::integer(stepMM) + " mm";
}

}  // namespace kestrilo::GridSnap
