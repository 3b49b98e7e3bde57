#include "plots/MetalStats.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kestrilo::MetalStats {

namespace {

constexpr std::string_view kRawValues[] = {"count", "pctParent", "pctTotal", "median", "mean",
                                           "geomean", "sd",        "cv",       "mode"};

// Values that are not numbers sort after every number, so the ordering stays strict and weak.
bool lessNanLast(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

double meanOf(const std::vector<float>& values) {
    double sum = 0;
    for (const float v : values) sum += double(v);
    return sum / double(values.size());
}

double sdOf(const std::vector<float>& values, double mean) {
    double squares = 0;
    for (const float v : values) {
        const double d = double(v) - mean;
        squares += d * d;
    }
    const double divisor = values.size() > 1 ? double(values.size() - 1) : 1.0;
    return std::sqrt(squares / divisor);
}

}  // namespace

std::string_view rawValue(Kind kind) { return kRawValues[static_cast<size_t>(kind)]; }

std::optional<Kind> kindFromRawValue(std::string_view raw) {
    for (const Kind kind : kAllKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

double median(const std::vector<float>& values) {
    const size_t n = values.size();
    if (n == 0) return 0;
    // Selecting the middle gives the same numbers as sorting the whole copy, in linear time.
    std::vector<float> copy(values);
    const auto middle = copy.begin() + std::ptrdiff_t(n / 2);
    std::nth_element(copy.begin(), middle, copy.end(), lessNanLast);
    const double upper = double(*middle);
    if (n % 2 == 1) return upper;
    const double lower = double(*std::max_element(copy.begin(), middle, lessNanLast));
    return (lower + upper) * 0.5;
}

double geoMean(const std::vector<float>& values) {
    double logs = 0;
    int64_t used = 0;
    for (const float v : values) {
        if (!(v > 0)) continue;  // zero, negative and not-a-number values have no logarithm here
        logs += std::log(double(v));
        ++used;
    }
    return used == 0 ? 0.0 : std::exp(logs / double(used));
}

double modeVal(const std::vector<float>& values) {
    if (values.empty()) return 0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const float v : values) {
        if (double(v) < lo) lo = v;
        if (double(v) > hi) hi = v;
    }
    if (lo == hi) return lo;
    constexpr int kBins = 256;
    std::array<int64_t, kBins> counts{};
    const double span = hi - lo;
    for (const float v : values) {
        const double t = (double(v) - lo) / span * kBins;
        if (std::isnan(t)) continue;  // no bin for values the range cannot place
        counts[size_t(std::clamp(std::trunc(t), 0.0, double(kBins - 1)))] += 1;
    }
    size_t best = 0;
    for (size_t b = 1; b < kBins; ++b)
        if (counts[b] > counts[best]) best = b;  // ties stay with the lower bin
    return lo + span * ((double(best) + 0.5) / kBins);
}

double statValue(Kind kind, int64_t count, std::optional<int64_t> parentCount, int64_t tot,
                 const std::vector<float>& values) {
    switch (kind) {
    case Kind::count: return double(count);
    case Kind::pctParent:
        if (!parentCount) return 100;
        return double(count) * 100 / double(std::max<int64_t>(*parentCount, 1));
    case Kind::pctTotal: return double(count) * 100 / double(std::max<int64_t>(tot, 1));
    default: break;
    }
    if (values.empty()) return 0;
    switch (kind) {
    case Kind::median: return median(values);
    case Kind::mean: return meanOf(values);
    case Kind::geomean: return geoMean(values);
    case Kind::sd: return sdOf(values, meanOf(values));
    case Kind::cv: {
        const double mean = meanOf(values);
        if (mean == 0) return 0;
        return sdOf(values, mean) * 100 / mean;
    }
    case Kind::mode: return modeVal(values);
    default: return 0;
    }
}

std::string roundedText(double value) {
    // Fixed notation writes any finite double as whole digits, beyond the 64-bit range too.
    return NumberText::fixed(std::floor(value + 0.5) + 0.0, 0);
}

std::vector<std::string> lines(const std::vector<int32_t>& pop, int64_t viewTotal, const std::vector<float>* statCh,
                               const Config& cfg) {
    std::vector<std::string> out;
    if (cfg.showPct) {
        const double p = double(pop.size()) * 100 / double(std::max<int64_t>(viewTotal, 1));
        out.push_back(NumberText::fixed(p, p < 1 ? 2 : 1) + "%");
    }
    if (!(cfg.showMFI || cfg.showMedian || cfg.showGeoMean || cfg.showMode)) return out;

    std::vector<float> values;
    if (statCh) {
        values.reserve(pop.size());
        for (const int32_t i : pop)
            if (i >= 0 && size_t(i) < statCh->size()) values.push_back((*statCh)[size_t(i)]);
    }
    auto line = [&](const char* word, double value) {
        const std::string number = roundedText(value);
        out.push_back(cfg.numOnly ? number : std::string(word) + cfg.mfiName + "  " + number);
    };
    std::optional<double> med;
    if (cfg.showMFI || cfg.showMedian) med = median(values);
    if (cfg.showMFI) line("MFI ", *med);
    if (cfg.showMedian) line("Median ", *med);
    if (cfg.showGeoMean) line("GeoMean ", geoMean(values));
    if (cfg.showMode) line("Mode ", modeVal(values));
    return out;
}

}  // namespace kestrilo::MetalStats
