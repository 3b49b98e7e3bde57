#pragma once
// A layout's stored print scale read as the one percentage its page is shown and printed at.
#include <optional>

namespace kestrilo::PaperSize {

// Absent: 100. Up to 5 the value is a divisor (100 / value, below 0.01 taken as 0.01, rounded);
// above, a percentage as it stands. Clamped to 10...500; not a number gives 10.
double normalizedPercent(std::optional<double> printScale);

}  // namespace kestrilo::PaperSize
