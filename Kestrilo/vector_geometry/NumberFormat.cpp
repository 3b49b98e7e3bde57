/*
 * Chooses how many decimals a number is shown with and leaves the digits themselves to NumberText.
 * Non-finite values are handled before any conversion to an integer.
 */
#include "vector_geometry/NumberFormat.h"

#include "foundation/NumberText.h"

#include <cmath>
#include <cstdint>

namespace kestrilo::NumberFormat {

std::string significantFigures(double x, int64_t digits) {
    if (x == 0 || !std::isfinite(x)) return "0";
    // k counts the digits before the point: 1234.5 has k = 4, so 6 digits leave 2 decimals. Below
    // 1, leading zeros are not compensated.
    const double k = std::floor(std::log10(std::fabs(x))) + 1;
    int64_t decimals = k >= 1 ? digits - int64_t(k) : digits - 1;
    if (decimals < 0) decimals = 0;
    if (decimals > 340) decimals = 340;
    const std::string text = NumberText::fixed(std::fabs(x), int(decimals));
    return x < 0 ? "-" + text : text;
}

std::string compact(double x) {
    // The bound keeps the cast within the int64_t range.
    if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 9.2e18) return NumberText::integer(int64_t(x));
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return NumberText::general(x, 6);
}

int64_t decimalsForStep(double step, double scale) {
    const double p = step * scale;
    // NaN also ends here with 0.
    if (!(p < 1)) return 0;
    const std::string t = NumberText::general(p, 6);
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return 1;
    return int64_t(t.size() - dot - 1);
}

std::optional<double> lenientParse(std::string_view text) { return NumberText::parseTypedNumber(text); }

}  // namespace kestrilo::NumberFormat
