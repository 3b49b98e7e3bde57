/*
 * Reads small values as divisors and larger ones as percentages: 2 gives 50, 150 stays 150.
 */
#include "vector_common/PaperSize.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::PaperSize {

double normalizedPercent(std::optional<double> printScale) {
    if (!printScale) return 100;
    double v = *printScale;
    // NaN fails every comparison, so the clamp below would let it through.
    if (std::isnan(v)) return 10;
    if (v <= 5) v = std::round(100 / std::max(v, 0.01));
    return std::clamp(v, 10.0, 500.0);
}

}  // namespace kestrilo::PaperSize
