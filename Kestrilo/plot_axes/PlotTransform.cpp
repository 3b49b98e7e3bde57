/*
 * Turns an axis kind and its parameter map into a function from data value to display position.
 * AxisScale::resolve first settles defaults and limits as plain numbers, then toDispOf wraps them
 * in one of three named functors, which std::function stores together with their type. The batch
 * path reads that type back to run its loop without an indirect call per value. A functor without
 * its own branch in toDispBatch still works, through the call per value.
 */
#include "plot_axes/PlotTransform.h"

#include "plot_axes/AxisScale.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrilo {
namespace {

std::optional<double> lookup(const std::unordered_map<std::string, double>& params, const char* key) {
    const auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// The scales as named types, so a batch can recognise them inside toDisp and run them inline.
struct LinearDisp {
    double min, span;
    double operator()(double v) const { return (v - min) / span; }
};
struct LogDisp {
    double min, low, decades;
    double operator()(double v) const {
        // Values at or below min are pinned to it, so log10 gets no zero or negative number and
        // the position bottoms out at 0. With min 1 and max 1000, low is 0 and decades 3, so 100
        // lands at 2/3.
        const double clamped = v <= min ? min : v;
        return (std::log10(clamped) - low) / decades;
    }
};
struct BiexDisp {
    // Shared ownership keeps the table alive for as long as a copy of the function exists.
    std::shared_ptr<const FjBiexTable::Table> table;
    double operator()(double v) const { return table->interp(v) / table->cr; }
};

template <class F>
void applyAll(const F& f, std::span<const float> values, std::span<double> out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = f(static_cast<double>(values[i]));
}

#if defined(__SSE2__)
// Four values at a time, the same operations as one at a time: the compiler leaves this loop scalar
// (its widening from float), and a million values were a division each in turn.
void applyAll(const LinearDisp& f, std::span<const float> values, std::span<double> out, size_t n) {
    const float* in = values.data();
    double* to = out.data();
    const __m128d min = _mm_set1_pd(f.min), span = _mm_set1_pd(f.span);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(in + i);
        _mm_storeu_pd(to + i, _mm_div_pd(_mm_sub_pd(_mm_cvtps_pd(v), min), span));
        // The widening instruction converts only the low two floats, so movehl first brings the
        // upper two down.
        _mm_storeu_pd(to + i + 2, _mm_div_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), min), span));
    }
    // The last zero to three values go through the scalar functor; of ten values, eight were done
    // above and two are done here.
    for (; i < n; ++i) to[i] = f(static_cast<double>(in[i]));
}
#endif

}  // namespace

void PlotTransform::toDispBatch(std::span<const float> values, std::span<double> out) const {
    const size_t n = std::min(values.size(), out.size());
    // target gives null unless the stored callable has exactly the type asked for, so a foreign
    // function falls through to the generic loop.
    if (const auto* f = toDisp.target<LinearDisp>()) return applyAll(*f, values, out, n);
    if (const auto* f = toDisp.target<LogDisp>()) return applyAll(*f, values, out, n);
    if (const auto* f = toDisp.target<BiexDisp>()) return applyAll(*f, values, out, n);
    applyAll(toDisp, values, out, n);
}

namespace AxisScale {

Resolved resolve(std::string_view kind, const std::unordered_map<std::string, double>& params, double range) {
    // Written as a negation so that NaN takes the default as well.
    if (!(range > 0)) range = 262144;
    Resolved s;
    if (kind == "linear") {
        s.kind = Kind::linear;
        const auto linMax = lookup(params, "linMax");
        s.linMax = linMax && *linMax > 0 ? *linMax : range;
        // The default leaves a margin of 2 % of linMax below zero, which puts the value 0 at 0.02
        // / 1.02, about 0.0196, instead of on the edge.
        s.linMin = lookup(params, "linMin").value_or(-0.02 * s.linMax);
        s.span = s.linMax - s.linMin;
        return s;
    }
    if (kind == "log") {
        s.kind = Kind::log;
        double min = lookup(params, "logMin").value_or(1);
        if (!(min >= 1)) min = 1;
        double max = lookup(params, "logMax").value_or(range);
        // Keeps the top at least 1 % above the bottom, otherwise decades could be zero or
        // negative; logMin 100 with logMax 50 gives a top of 101.
        if (1.01 * min > max) max = 1.01 * min;
        s.logMin = min;
        s.logMax = max;
        s.low = std::log10(min);
        s.decades = std::log10(max) - s.low;
        return s;
    }
    s.kind = Kind::biex;
    s.maxValue = lookup(params, "fjMax").value_or(range);
    double pos = 0;
    if (const auto given = lookup(params, "fjPos")) {
        pos = *given;
    } else {
        pos = std::log10(s.maxValue) - 1;
        if (pos > 7) pos = 7;
        // The default is one decade below the maximum, held to 1 through 7; 262144 gives about
        // 4.42. The negated test also catches the NaN that log10 returns for a negative maximum.
        if (!(pos >= 1)) pos = 1;
    }
    const auto givenNeg = lookup(params, "fjNeg");
    const double neg = givenNeg && *givenNeg >= 0 ? *givenNeg : 0;
    const double widthBasis = lookup(params, "fjWidth").value_or(-1000);
    s.table = FjBiexTable::getShared(kPlotChannelRange, s.maxValue, pos, neg, widthBasis);
    return s;
}

std::function<double(double)> toDispOf(const Resolved& s) {
    switch (s.kind) {
        case Kind::linear:
            return LinearDisp{s.linMin, s.span};
        case Kind::log:
            return LogDisp{s.logMin, s.low, s.decades};
        case Kind::biex:
            break;
    }
    return BiexDisp{s.table};
}

}  // namespace AxisScale

PlotTransform PlotTransform::make(std::string_view kind, const std::unordered_map<std::string, double>& params,
                                  double range) {
    return PlotTransform{AxisScale::toDispOf(AxisScale::resolve(kind, params, range))};
}

}  // namespace kestrilo
