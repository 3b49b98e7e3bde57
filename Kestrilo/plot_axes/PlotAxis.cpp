/*
 * Builds an axis from its kind and parameters, and labels its ticks. The parameters are resolved
 * once; from them come the conversions between data values and positions along the axis, 0 at one
 * end and 1 at the other, and then the ticks. Biexponential ticks are chosen by where they land,
 * so the data-to-position conversion must be set before they are picked. The formatters work from
 * the value alone, except fmtTick, which also reads the axis's expTicks flag.
 */
#include "plot_axes/PlotAxis.h"

#include "plot_axes/AxisScale.h"

#include "foundation/NumberText.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <algorithm>

namespace kestrilo {
namespace {

using AxisScale::Kind;
using AxisScale::Resolved;

constexpr double kSentinel = PlotAxis::axisExtentSentinel;
// A span of a few ulps gives a step that no longer moves the value; stop there, and never list more
// ticks than an axis can show.
constexpr size_t kMaxLinearTicks = 1000;
// 10^308 is the largest finite power of ten.
constexpr double kMaxExponent = 308;

// Whole-number exponents of powers of ten that are still finite, or nothing.
bool exponentRange(double lo, double hi, int& first, int& last) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    lo = std::max(lo, -kMaxExponent - 16);
    hi = std::min(hi, kMaxExponent);
    if (hi < lo) return false;
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
    return true;
}

// Rounds a fifth of the span to 1, 2, 5 or 10 times a power of ten and lists the multiples of that
// step within the range. For 0 to 262144 the fifth is 52428.8, so the step is 50000 and the ticks
// run from 0 to 250000.
std::vector<double> linearTicks(double min, double max) {
    const double raw = (max - min) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalised = raw / magnitude;
    double step = 10 * magnitude;
    if (normalised < 1.5) step = magnitude;
    else if (normalised < 3) step = 2 * magnitude;
    else if (normalised < 7) step = 5 * magnitude;
    // An empty span gives a step of 0 and a reversed one NaN; the negated test catches both, and
    // the two ends serve as ticks.
    if (!(step > 0)) return {min, max};
    const double first = step * std::ceil(min / step);
    std::vector<double> ticks;
    if (first > max) return ticks;
    for (double v = first; v <= max && ticks.size() < kMaxLinearTicks; v += step) {
        if (!ticks.empty() && !(v > ticks.back())) break;
        ticks.push_back(v);
    }
    return ticks;
}

std::vector<double> logTicks(double min, double max) {
    int lo = 0, hi = 0;
    if (!exponentRange(std::ceil(std::log10(min)), std::floor(std::log10(max)), lo, hi)) return {};
    std::vector<double> ticks;
    for (int k = lo; k <= hi; ++k) ticks.push_back(std::pow(10.0, k));
    return ticks;
}

std::vector<PlotAxis::MinorTick> logMinorTicks(double min, double max) {
    if (!(0 < min && min < max)) return {};
    int lo = 0, hi = 0;
    // Rounds the lower end down, unlike logTicks, because a decade that starts below min can still
    // have multiples in range: from 30, the decade of 10 gives 30 to 90.
    if (!exponentRange(std::floor(std::log10(min)), std::floor(std::log10(max)), lo, hi)) return {};
    std::vector<PlotAxis::MinorTick> minor;
    for (int k = lo; k <= hi; ++k) {
        const double decade = std::pow(10.0, k);
        for (int m = 2; m <= 9; ++m) {
            const double v = m * decade;
            if (min <= v && v <= max) minor.push_back({v, m == 5});
        }
    }
    return minor;
}

// The top decade of a biexponential axis: floor(log10(max(maxValue, 10))), at least 1.
int biexTop(double maxValue) {
    const double top = std::floor(std::log10(maxValue > 10 ? maxValue : 10.0));
    if (std::isnan(top)) return 1;
    return static_cast<int>(std::min(std::max(top, 1.0), kMaxExponent));
}

void biexTicks(const std::function<double(double)>& d, double maxValue, PlotAxis& axis) {
    const int top = biexTop(maxValue);
    // Runs from the largest decade inwards and stops at the first that lies no more than 0.01
    // below the low end, so at most one negative tick is made.
    for (int k = top; k >= 1; --k) {
        const double v = -std::pow(10.0, k);
        if (d(v) >= -0.01) {
            axis.ticks.push_back(v);
            break;
        }
    }
    axis.ticks.push_back(0);
    double prev = d(0);
    for (int k = 1; k <= top; ++k) {
        const double v = std::pow(10.0, k);
        const double at = d(v);
        // prev moves only when a tick is kept, so crowding is measured from the last kept one:
        // with zero at 0.20, a decade at 0.27 is skipped and one at 0.35 kept.
        if (at <= 1.01 && at - prev >= 0.12) {
            axis.ticks.push_back(v);
            prev = at;
        }
    }
    for (int k = 1; k <= top; ++k) {
        const double decade = std::pow(10.0, k);
        if (!(d(decade) <= 1.01)) continue;
        for (int m = 2; m <= 9; ++m) {
            const double v = m * decade;
            if (d(v) <= 1.01) axis.minorTicks.push_back({v, m == 5});
        }
    }
}

// The exponent e when v > 0 lies within 1 % of 10^e.
std::optional<int64_t> powerOfTen(double v) {
    if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
    // 995 has a logarithm of about 2.998, which rounds to 3, and it is 0.5 % off 1000, so it
    // counts as 10^3.
    const double e = std::round(std::log10(v));
    if (!(std::fabs(v / std::pow(10.0, e) - 1) < 0.01)) return std::nullopt;
    return static_cast<int64_t>(e);  // |e| <= 324 for a finite positive v
}

std::string powerLabel(int64_t e) { return "10" + PlotAxis::superscript(e); }

}  // namespace

PlotAxis PlotAxis::make(std::string_view kind, const std::unordered_map<std::string, double>& params,
                        double range) {
    const Resolved s = AxisScale::resolve(kind, params, range);
    PlotAxis axis;
    axis.toDisp = AxisScale::toDispOf(s);
    switch (s.kind) {
        case Kind::linear:
            axis.toData = [min = s.linMin, span = s.span](double p) { return min + p * span; };
            axis.ticks = linearTicks(s.linMin, s.linMax);
            break;
        case Kind::log:
            axis.toData = [low = s.low, decades = s.decades](double p) {
                if (p <= 0) return -kSentinel;
                if (p >= 1) return kSentinel;
                return std::pow(10.0, low + p * decades);
            };
            axis.ticks = logTicks(s.logMin, s.logMax);
            axis.expTicks = true;
            axis.minorTicks = logMinorTicks(s.logMin, s.logMax);
            break;
        case Kind::biex:
            // Capturing the shared table keeps it alive as long as this function, even after the
            // cache has evicted it.
            axis.toData = [table = s.table](double p) {
                if (p <= 0) return -kSentinel;
                if (p >= 1) return kSentinel;
                return table->interpInv(p * table->cr);
            };
            axis.expTicks = true;
            biexTicks(axis.toDisp, s.maxValue, axis);
            break;
    }
    return axis;
}

// Staying a billionth inside both ends keeps the log and biexponential toData from returning the
// sentinel. NaN goes to the high end.
double PlotAxis::toDataClamped(double p) const {
    constexpr double kLow = 1e-9, kHigh = 0.999999999;
    if (std::isnan(p) || p > kHigh) p = kHigh;
    if (p < kLow) p = kLow;
    return toData(p);
}

// A bound on or past an end of the axis becomes the sentinel, so the shape takes in off-scale
// values on that side: -0.1 and 0.4 give minus the sentinel and 0.4.
std::pair<double, double> PlotAxis::axisAwareEllipseBounds(double lo, double hi) {
    return {lo <= 0 ? -kSentinel : lo, hi >= 1 ? kSentinel : hi};
}

std::string PlotAxis::fmtTickPlain(double v) {
    const double a = std::fabs(v);
    if (a < 1e-9) return "0";
    if (a >= 1e6) {
        std::string text = NumberText::fixed(v / 1e6, a >= 1e7 ? 0 : 1);
        // 2000000 is first written 2.0 and ends as 2M, while 1500000 keeps its decimal as 1.5M.
        for (size_t at = text.find(".0"); at != std::string::npos; at = text.find(".0", at)) text.erase(at, 2);
        return text + "M";
    }
    if (a >= 1000) return NumberText::fixed(v / 1000, 0) + "K";
    if (a < 1) return NumberText::fixed(v, 2);
    return NumberText::fixed(v, 0);
}

std::string PlotAxis::fmtTick(double v) const {
    if (expTicks) {
        // Zero and negative ticks have no exponent here and fall through to the plain form, so
        // -1000 reads -1K.
        if (const auto e = powerOfTen(v)) return powerLabel(*e);
    }
    return fmtTickPlain(v);
}

std::string PlotAxis::fmtLogTick(double v) {
    if (v <= 0) return "0";
    if (const auto e = powerOfTen(v)) return powerLabel(*e);
    return fmtTickPlain(v);
}

std::string PlotAxis::superscript(int64_t e) {
    // A superscript digit takes several bytes in UTF-8, so the table holds strings rather than
    // single chars.
    static constexpr std::array<std::string_view, 10> kDigits = {"⁰", "¹", "²", "³", "⁴",
                                                                 "⁵", "⁶", "⁷", "⁸", "⁹"};
    const std::string digits = NumberText::integer(e);
    std::string text;
    for (char c : digits) {
        if (c == '-') text += "⁻";
        else text += kDigits[static_cast<size_t>(c - '0')];
    }
    return text;
}

}  // namespace kestrilo
