/*
 * Takes the first case that applies, image, then print, then screen, and turns a scale back into
 * dots per inch.
 */
#include "plots/PlotRasterScale.h"

#include <algorithm>

namespace kestrilo::PlotRasterScale {

double scale(std::optional<double> imageDpi, bool forPrint, double contentScale, std::optional<double> layoutDpi) {
    if (imageDpi) return std::min(contentScale * *imageDpi / 72, 12.0);
    if (forPrint) {
        const double s = std::min(contentScale * 300 / 72, 6.0);
        return s < 1 ? 1 : s;
    }
    // A layoutDpi of 120 gives 4 × 120 / 96 = 5; from 144 up the limit of 6 holds.
    if (layoutDpi && *layoutDpi / 96 >= 1) return std::min(4 * *layoutDpi / 96, 6.0);
    return 4;
}

double physicalDpi(double scale, double contentScale) { return scale * 72 / std::max(contentScale, 0.0001); }

}  // namespace kestrilo::PlotRasterScale
