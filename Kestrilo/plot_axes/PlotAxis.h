#pragma once
// The two-way scale of a plot axis with its ticks and tick labels. Tick labels use only the digits,
// ".", "-", "K", "M", "⁰¹²³⁴⁵⁶⁷⁸⁹" and "⁻".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrilo {

struct PlotAxis {
    struct MinorTick {
        double value = 0;
        bool isFive = false;  // a multiple 5 × 10^k
        bool operator==(const MinorTick&) const = default;
    };

    // Data value beyond the end of a logarithmic or biexponential axis.
    static constexpr double axisExtentSentinel = 1e12;

    std::function<double(double)> toDisp;  // as PlotTransform::toDisp
    // Display position to data value. Logarithmic and biexponential: -1e12 at or below 0, +1e12 at or
    // above 1; linear: extrapolates without limit.
    std::function<double(double)> toData;
    std::vector<double> ticks;            // major ticks, data units
    bool expTicks = false;                // log and biex: powers of ten labelled "10" and a superscript
    std::vector<MinorTick> minorTicks;

    // Parameters, defaults and toDisp exactly as PlotTransform::make (same table cache).
    static PlotAxis make(std::string_view kind, const std::unordered_map<std::string, double>& params,
                         double range);

    // toData of the position limited to [1e-9, 0.999999999] (NaN: the upper limit); never a sentinel.
    double toDataClamped(double p) const;

    // (lo, hi) with lo at or below 0 replaced by -1e12 and hi at or above 1 by +1e12.
    static std::pair<double, double> axisAwareEllipseBounds(double lo, double hi);

    // The tick label of v on this axis: a power of ten (within 1 %) as "10" and a superscript exponent
    // on log and biex axes, else fmtTickPlain.
    std::string fmtTick(double v) const;
    // The plain number label: "0", "0.50", "250", "50K", "2.5M".
    static std::string fmtTickPlain(double v);
    // The label of v on a logarithmic scale: "0" for v <= 0, else as fmtTick on a log axis.
    static std::string fmtLogTick(double v);
    // An exponent in superscript digits (13 gives "¹³"; a negative one is led by "⁻").
    static std::string superscript(int64_t e);
};

}  // namespace kestrilo
