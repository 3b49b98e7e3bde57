#include "plots/MetalStats.h"

#include "foundation/Dispatch.h"
#include "foundation/NanLastMedian.h"
#include "foundation/NumberText.h"
#include "plots/EventBlocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace kestrilo::MetalStats {

namespace {

constexpr std::string_view kRawValues[] = {"count", "pctParent", "pctTotal", "median", "mean",
                                           "geomean", "sd",        "cv",       "mode"};

// From this many values on, a statistic is worked out in parts on the pool.
constexpr size_t kParallelValues = size_t{1} << 16;

size_t partsFor(size_t n) { return n < kParallelValues ? 1 : MetalDensityCompute::detail::partCount(n, kParallelValues / 2); }

template <class Body>
void forParts(size_t n, size_t parts, const Body& body) {
    MetalDensityCompute::detail::forEachPart(parts, [&](size_t p) {
        const auto range = MetalDensityCompute::detail::partRange(n, parts, p);
        body(p, range.begin, range.end);
    });
}

// In the values' order, so the rounding is the same however many threads there are.
double meanOf(std::span<const float> values) {
    double sum = 0;
    for (const float v : values) sum += double(v);
    return sum / double(values.size());
}

double sdOf(std::span<const float> values, double mean) {
    double squares = 0;
    for (const float v : values) {
        const double d = double(v) - mean;
        squares += d * d;
    }
    const double divisor = values.size() > 1 ? double(values.size() - 1) : 1.0;
    return std::sqrt(squares / divisor);
}

// Float order as unsigned order: not-a-number last (one key for all), both zeros one key, as
// lessNanLast sees them.
uint32_t orderKey(float v) {
    if (std::isnan(v)) return 0xFFFFFFFFu;
    const uint32_t bits = std::bit_cast<uint32_t>(v == 0.0f ? 0.0f : v);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float fromOrderKey(uint32_t key) {
    if (key == 0xFFFFFFFFu) return std::numeric_limits<float>::quiet_NaN();
    return std::bit_cast<float>((key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key);
}

// The keys of ranks lowRank and highRank (lowRank <= highRank, consecutive or equal) of the values in
// key order: a count of the upper 16 bits, then of the lower 16 bits within the buckets found.
std::pair<uint32_t, uint32_t> keysOfRanks(std::span<const float> values, size_t lowRank, size_t highRank) {
    constexpr size_t kBuckets = size_t{1} << 16;
    const size_t n = values.size(), parts = partsFor(n);
    std::vector<std::vector<uint32_t>> counts(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        std::vector<uint32_t> mine(kBuckets, 0);
        for (size_t i = begin; i < end; ++i) ++mine[orderKey(values[i]) >> 16];
        counts[p] = std::move(mine);
    });
    // The bucket holding a rank, and the number of values in buckets before it.
    auto locate = [](const auto& total, size_t rank) {
        size_t below = 0;
        for (size_t b = 0;; ++b) {
            if (rank < below + total(b)) return std::pair<size_t, size_t>{b, below};
            below += total(b);
        }
    };
    auto highTotal = [&](size_t b) {
        uint64_t sum = 0;
        for (const auto& mine : counts) sum += mine[b];
        return size_t(sum);
    };
    // Plain variables, not structured bindings: the lambdas below capture them.
    const auto lowAt = locate(highTotal, lowRank);
    const auto highAt = locate(highTotal, highRank);
    const auto lowBucket = lowAt.first, lowBelow = lowAt.second;
    const auto highBucket = highAt.first, highBelow = highAt.second;
    std::vector<std::vector<uint32_t>> lowCounts(parts), highCounts(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        std::vector<uint32_t> low(kBuckets, 0), high(highBucket == lowBucket ? 0 : kBuckets, 0);
        std::vector<uint32_t>& forHigh = highBucket == lowBucket ? low : high;
        for (size_t i = begin; i < end; ++i) {
            const uint32_t key = orderKey(values[i]);
            if ((key >> 16) == lowBucket) ++low[key & 0xFFFFu];
            else if ((key >> 16) == highBucket) ++forHigh[key & 0xFFFFu];
        }
        lowCounts[p] = std::move(low);
        highCounts[p] = std::move(high);
    });
    auto lowTotal = [&](size_t b) {
        uint64_t sum = 0;
        for (const auto& mine : lowCounts) sum += mine[b];
        return size_t(sum);
    };
    auto highLowTotal = [&](size_t b) {
        uint64_t sum = 0;
        for (const auto& mine : highBucket == lowBucket ? lowCounts : highCounts) sum += mine[b];
        return size_t(sum);
    };
    const uint32_t lowKey = uint32_t(lowBucket << 16) | uint32_t(locate(lowTotal, lowRank - lowBelow).first);
    const uint32_t highKey = uint32_t(highBucket << 16) | uint32_t(locate(highLowTotal, highRank - highBelow).first);
    return {lowKey, highKey};
}

}  // namespace

std::string_view rawValue(Kind kind) { return kRawValues[static_cast<size_t>(kind)]; }

std::optional<Kind> kindFromRawValue(std::string_view raw) {
    for (const Kind kind : kAllKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

namespace {

double medianOf(std::span<const float> values) {
    const size_t n = values.size();
    if (n == 0) return 0;
    if (n < kParallelValues) {
        std::vector<float> copy(values.begin(), values.end());
        return nanLastMedianInPlace(std::span<float>(copy));
    }
    // The same order statistics as a selection on a copy, found by counting instead.
    const size_t upperRank = n / 2, lowerRank = n % 2 == 1 ? upperRank : upperRank - 1;
    const auto [lowerKey, upperKey] = keysOfRanks(values, lowerRank, upperRank);
    const double upper = double(fromOrderKey(upperKey));
    if (n % 2 == 1) return upper;
    return (double(fromOrderKey(lowerKey)) + upper) * 0.5;
}

double geoMeanOf(std::span<const float> values) {
    double logs = 0;
    int64_t used = 0;
    // The logarithms of a wave are taken on the pool, then added in the values' order.
    constexpr size_t kWave = size_t{1} << 16;
    std::vector<double> wave(std::min(values.size(), kWave));
    for (size_t at = 0; at < values.size(); at += kWave) {
        const std::span<const float> part = values.subspan(at, std::min(kWave, values.size() - at));
        const size_t parts = values.size() < kParallelValues ? 1 : MetalDensityCompute::detail::partCount(part.size(), 8192);
        forParts(part.size(), parts, [&](size_t, size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) wave[i] = part[i] > 0 ? std::log(double(part[i])) : 0.0;
        });
        for (size_t i = 0; i < part.size(); ++i) {
            if (!(part[i] > 0)) continue;  // zero, negative and not-a-number values have no logarithm here
            logs += wave[i];
            ++used;
        }
    }
    return used == 0 ? 0.0 : std::exp(logs / double(used));
}

double modeOf(std::span<const float> values) {
    if (values.empty()) return 0;
    const size_t n = values.size(), parts = partsFor(n);
    // Each part's first lowest and highest; joined in order with the same strict tests, the first
    // of the whole, as one scan finds them.
    std::vector<std::pair<double, double>> ranges(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (size_t i = begin; i < end; ++i) {
            const float v = values[i];
            if (double(v) < lo) lo = v;
            if (double(v) > hi) hi = v;
        }
        ranges[p] = {lo, hi};
    });
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& [partLo, partHi] : ranges) {
        if (partLo < lo) lo = partLo;
        if (partHi > hi) hi = partHi;
    }
    if (lo == hi) return lo;
    constexpr int kBins = 256;
    const double span = hi - lo;
    std::vector<std::array<int64_t, kBins>> partCounts(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        std::array<int64_t, kBins> counts{};
        for (size_t i = begin; i < end; ++i) {
            const double t = (double(values[i]) - lo) / span * kBins;
            if (std::isnan(t)) continue;  // no bin for values the range cannot place
            counts[size_t(std::clamp(std::trunc(t), 0.0, double(kBins - 1)))] += 1;
        }
        partCounts[p] = counts;
    });
    std::array<int64_t, kBins> counts{};
    for (const auto& part : partCounts)
        for (size_t b = 0; b < kBins; ++b) counts[b] += part[b];
    size_t best = 0;
    for (size_t b = 1; b < kBins; ++b)
        if (counts[b] > counts[best]) best = b;  // ties stay with the lower bin
    return lo + span * ((double(best) + 0.5) / kBins);
}

}  // namespace

double median(const std::vector<float>& values) { return medianOf(values); }
double geoMean(const std::vector<float>& values) { return geoMeanOf(values); }
double modeVal(const std::vector<float>& values) { return modeOf(values); }

std::vector<float> gatherValues(const std::vector<int32_t>& pop, const std::vector<float>& column) {
    const size_t n = pop.size(), parts = partsFor(n);
    std::vector<float> values(n);
    std::vector<size_t> kept(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        size_t at = begin;
        for (size_t k = begin; k < end; ++k) {
            const int32_t i = pop[k];
            if (i >= 0 && size_t(i) < column.size()) values[at++] = column[size_t(i)];
        }
        kept[p] = at - begin;
    });
    // Indices the column does not hold left gaps: close them, parts in order.
    size_t at = 0;
    for (size_t p = 0; p < parts; ++p) {
        const size_t begin = MetalDensityCompute::detail::partRange(n, parts, p).begin;
        if (at != begin) std::copy_n(values.begin() + std::ptrdiff_t(begin), kept[p], values.begin() + std::ptrdiff_t(at));
        at += kept[p];
    }
    values.resize(at);
    return values;
}

Summary summarize(std::span<const float> values) {
    Summary s;
    if (values.empty()) return s;
    s.median = medianOf(values);
    s.mean = meanOf(values);
    s.geomean = geoMeanOf(values);
    s.sd = sdOf(values, s.mean);
    s.cv = s.mean == 0 ? 0 : s.sd * 100 / s.mean;
    s.mode = modeOf(values);
    return s;
}

std::vector<Summary> summarize(const std::vector<int32_t>& pop, const std::vector<const std::vector<float>*>& columns) {
    std::vector<Summary> out(columns.size());
    // Each column's ordered sums run beside the other columns' work.
    concurrentPerform(int64_t(columns.size()), [&](int64_t c) {
        if (const std::vector<float>* column = columns[size_t(c)]) out[size_t(c)] = summarize(gatherValues(pop, *column));
    });
    return out;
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

    const std::vector<float> values = statCh ? gatherValues(pop, *statCh) : std::vector<float>();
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
