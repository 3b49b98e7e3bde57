/*
 * Chooses a round step of 1, 2 or 5 times a power of ten whose marks stand at least
 * minMajorSpacingPx apart on screen, then lists the marks covering the visible range. fit affects
 * only the choice of step; tick positions stay in layout pixels.
 */
#include "render_records/RulerMetrics.h"

#include "foundation/NumberText.h"

#include <cmath>

namespace kestrilo::RulerMetrics {

namespace {
bool positiveFinite(double v) { return v > 0 && std::isfinite(v); }
}  // namespace

std::string label(double value, int decimals) {
    if (decimals == 0) return NumberText::integer(int64_t(std::round(value)));
    std::string text = NumberText::fixed(value, decimals);
    while (text.find('.') != std::string::npos && text.back() == '0') text.pop_back();
    // "3.00" has become "3." by now, while "2.50" has stopped at "2.5".
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

Ticks computeTicks(double visibleMinPx, double visibleMaxPx, double fit, double printScalePercent, double unitsPerInch,
                   double minMajorSpacingPx) {
    if (!positiveFinite(fit) || !(unitsPerInch > 0) || !(printScalePercent > 0) || !(visibleMinPx < visibleMaxPx) ||
        !(minMajorSpacingPx > 0))
        return {};
    // Halving the print scale doubles the layout pixels per unit.
    const double pxPerUnit = 9600 / (printScalePercent * unitsPerInch);
    const double screenPerUnit = fit * pxPerUnit;
    if (!positiveFinite(pxPerUnit) || !positiveFinite(screenPerUnit)) return {};
    // With fit 1, 100 percent, 2.54 units per inch and spacing 50, a unit is 37.8 px, raw is 1.32
    // and the step 2, with minor ticks every 0.5.
    const double raw = minMajorSpacingPx / screenPerUnit;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / p;
    double step = 10 * p;
    int divisions = 5;
    if (n <= 1) step = p;
    else if (n <= 2) step = 2 * p, divisions = 4;
    else if (n <= 5) step = 5 * p;
    if (!positiveFinite(p) || !positiveFinite(step)) return {};
    const double f0 = std::floor(visibleMinPx / pxPerUnit / step), f1 = std::ceil(visibleMaxPx / pxPerUnit / step);
    // Bounds the loop to 10000 major ticks and keeps the casts below in range.
    if (!(std::abs(f0) < 1e15) || !(std::abs(f1) < 1e15) || f1 < f0 || f1 - f0 > 9999) return {};
    const int64_t i0 = int64_t(f0), i1 = int64_t(f1);
    const int decimals = int(std::max(0.0, std::ceil(-std::log10(step))));
    Ticks ticks;
    for (int64_t i = i0; i <= i1; ++i) {
        // Multiplied out rather than summed, so rounding errors do not build up.
        const double v = step * double(i);
        ticks.major.push_back({pxPerUnit * v, label(v, decimals)});
        if (i < i1)
            for (int k = 1; k < divisions; ++k)
                ticks.minor.push_back({pxPerUnit * (v + step * k / divisions), std::nullopt});
    }
    return ticks;
}

}  // namespace kestrilo::RulerMetrics
