#include "plots/MetalStats.h"

#include "foundation/Dispatch.h"
#include "foundation/HugePages.h"
#include "foundation/NumberText.h"
#include "plots/EventBlocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

double sdFromSquares(double squares, size_t n) { return std::sqrt(squares / (n > 1 ? double(n - 1) : 1.0)); }

double sdOf(std::span<const float> values, double mean) {
    double squares = 0;
    for (const float v : values) {
        const double d = double(v) - mean;
        squares += d * d;
    }
    return sdFromSquares(squares, values.size());
}

// Float order as unsigned order: not-a-number last (one key for all), both zeros one key, as
// lessNanLast sees them.
// Without a branch: the counts over millions of values take this for every one.
uint32_t orderKey(float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v) & (v == 0.0f ? 0u : ~0u);
    const uint32_t key = bits ^ (uint32_t(int32_t(bits) >> 31) | 0x80000000u);
    return v != v ? 0xFFFFFFFFu : key;
}

float fromOrderKey(uint32_t key) {
    if (key == 0xFFFFFFFFu) return std::numeric_limits<float>::quiet_NaN();
    return std::bit_cast<float>((key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key);
}

constexpr size_t kKeyBuckets = size_t{1} << 16;

// Where two ranks fall among the counts of the upper 16 key bits (one count list per part): each
// rank's bucket and the number of values in the buckets before it.
struct RankBuckets {
    size_t lowBucket = 0, lowBelow = 0, highBucket = 0, highBelow = 0;
};

template <class Total>
std::pair<size_t, size_t> locateRank(const Total& total, size_t rank) {
    size_t below = 0;
    for (size_t b = 0;; ++b) {
        if (rank < below + total(b)) return {b, below};
        below += total(b);
    }
}

size_t totalOf(const std::vector<std::vector<uint32_t>>& counts, size_t b) {
    uint64_t sum = 0;
    for (const auto& mine : counts) sum += mine[b];
    return size_t(sum);
}

RankBuckets locateRanks(const std::vector<std::vector<uint32_t>>& highCounts, size_t lowRank, size_t highRank) {
    const auto total = [&](size_t b) { return totalOf(highCounts, b); };
    const auto low = locateRank(total, lowRank), high = locateRank(total, highRank);
    return {low.first, low.second, high.first, high.second};
}

// The lower 16 key bits of values[begin, end) within the two buckets; high is left empty when the two
// buckets are one, and low then counts both.
void countWithinBuckets(std::span<const float> values, size_t begin, size_t end, const RankBuckets& r,
                        std::vector<uint32_t>& low, std::vector<uint32_t>& high) {
    const bool one = r.highBucket == r.lowBucket;
    low.assign(kKeyBuckets, 0);
    high.assign(one ? 0 : kKeyBuckets, 0);
    std::vector<uint32_t>& forHigh = one ? low : high;
    for (size_t i = begin; i < end; ++i) {
        const uint32_t key = orderKey(values[i]);
        if ((key >> 16) == r.lowBucket) ++low[key & 0xFFFFu];
        else if ((key >> 16) == r.highBucket) ++forHigh[key & 0xFFFFu];
    }
}

std::pair<uint32_t, uint32_t> keysWithinBuckets(const RankBuckets& r, const std::vector<std::vector<uint32_t>>& lowCounts,
                                                const std::vector<std::vector<uint32_t>>& highCounts, size_t lowRank,
                                                size_t highRank) {
    const auto& forHigh = r.highBucket == r.lowBucket ? lowCounts : highCounts;
    const auto lowTotal = [&](size_t b) { return totalOf(lowCounts, b); };
    const auto highTotal = [&](size_t b) { return totalOf(forHigh, b); };
    const uint32_t lowKey = uint32_t(r.lowBucket << 16) | uint32_t(locateRank(lowTotal, lowRank - r.lowBelow).first);
    const uint32_t highKey = uint32_t(r.highBucket << 16) | uint32_t(locateRank(highTotal, highRank - r.highBelow).first);
    return {lowKey, highKey};
}

void countHighBits(std::span<const float> values, size_t begin, size_t end, std::vector<uint32_t>& counts) {
    for (size_t i = begin; i < end; ++i) ++counts[orderKey(values[i]) >> 16];
}

// The keys of ranks lowRank and highRank (lowRank <= highRank, consecutive or equal) of the values in
// key order: a count of the upper 16 bits, then of the lower 16 bits within the buckets found.
std::pair<uint32_t, uint32_t> keysOfRanks(std::span<const float> values, size_t lowRank, size_t highRank) {
    const size_t n = values.size(), parts = partsFor(n);
    std::vector<std::vector<uint32_t>> counts(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        counts[p].assign(kKeyBuckets, 0);
        countHighBits(values, begin, end, counts[p]);
    });
    const RankBuckets r = locateRanks(counts, lowRank, highRank);
    std::vector<std::vector<uint32_t>> lowCounts(parts), highCounts(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        countWithinBuckets(values, begin, end, r, lowCounts[p], highCounts[p]);
    });
    return keysWithinBuckets(r, lowCounts, highCounts, lowRank, highRank);
}

// The mode's range: the first lowest and highest value of a scan (not-a-number never counts).
struct ValueRange {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(float v) {
        if (double(v) < lo) lo = v;
        if (double(v) > hi) hi = v;
    }
    // other covers values after this one's, so the strict tests keep the first of the whole.
    void join(const ValueRange& other) {
        if (other.lo < lo) lo = other.lo;
        if (other.hi > hi) hi = other.hi;
    }
};

constexpr int kModeBins = 256;
using ModeBins = std::array<int64_t, kModeBins>;

// The bin is that of (v - lo) / span * kModeBins. A product with the reciprocal differs from that
// quotient by far less than 2^-30 of a bin (both are within a few units of the last place of a
// number at most kModeBins), so where the product lies clear of a bin edge it names the same bin,
// without a division; near an edge, and for what is not a plain number, the quotient decides.
// Counts v in its bin; a value the range cannot place has none.
inline void addToModeBin(float v, double lo, double span, double reciprocal, ModeBins& counts) {
    const double d = double(v) - lo;
    const double approx = d * reciprocal * kModeBins;
    if (approx >= 0 && approx < kModeBins) {
        const int64_t whole = int64_t(approx);  // trunc, in range
        const double fraction = approx - double(whole);
        if (fraction > 0x1p-30 && fraction < 1 - 0x1p-30) {
            counts[size_t(whole)] += 1;
            return;
        }
    }
    const double t = d / span * kModeBins;
    if (std::isnan(t)) return;
    counts[size_t(std::clamp(std::trunc(t), 0.0, double(kModeBins - 1)))] += 1;
}

void countModeBins(std::span<const float> values, size_t begin, size_t end, double lo, double span, ModeBins& counts) {
    const double reciprocal = 1.0 / span;
    for (size_t i = begin; i < end; ++i) addToModeBin(values[i], lo, span, reciprocal, counts);
}

double modeFromBins(const ModeBins& counts, double lo, double span) {
    size_t best = 0;
    for (size_t b = 1; b < kModeBins; ++b)
        if (counts[b] > counts[best]) best = b;  // ties stay with the lower bin
    return lo + span * ((double(best) + 0.5) / kModeBins);
}

}  // namespace

std::string_view rawValue(Kind kind) { return kRawValues[static_cast<size_t>(kind)]; }

std::optional<Kind> kindFromRawValue(std::string_view raw) {
    for (const Kind kind : kAllKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

namespace {

// keysOfRanks for a set small enough for one thread: the order keys counted by their upper 11 bits,
// then a selection among the keys of the upper rank's bucket alone (the order of lessNanLast,
// compared as plain integers). The lower rank is the one before it: in the same bucket, or the
// largest key of the buckets below.
std::pair<uint32_t, uint32_t> keysOfRanksSmall(std::span<const float> values, size_t lowRank, size_t highRank) {
    constexpr unsigned kShift = 21;
    std::vector<uint32_t> keys(values.size());
    std::array<uint32_t, (size_t{1} << (32 - kShift))> counts{};
    for (size_t i = 0; i < values.size(); ++i) ++counts[(keys[i] = orderKey(values[i])) >> kShift];
    size_t bucket = 0, below = 0;
    while (below + counts[bucket] <= highRank) below += counts[bucket++];
    std::vector<uint32_t> inBucket;
    inBucket.reserve(counts[bucket]);
    uint32_t largestBelow = 0;
    for (const uint32_t key : keys) {
        if ((key >> kShift) == bucket) inBucket.push_back(key);
        else if ((key >> kShift) < bucket) largestBelow = std::max(largestBelow, key);
    }
    const auto high = inBucket.begin() + std::ptrdiff_t(highRank - below);
    std::nth_element(inBucket.begin(), high, inBucket.end());
    if (lowRank == highRank) return {*high, *high};
    if (highRank == below) return {largestBelow, *high};  // the lower rank lies in a bucket below
    return {*std::max_element(inBucket.begin(), high), *high};
}

double medianOfKeys(uint32_t lowerKey, uint32_t upperKey, size_t n) {
    const double upper = double(fromOrderKey(upperKey));
    if (n % 2 == 1) return upper;
    return (double(fromOrderKey(lowerKey)) + upper) * 0.5;
}

double medianOf(std::span<const float> values) {
    const size_t n = values.size();
    if (n == 0) return 0;
    if (n < kParallelValues) {
        const size_t upperRank = n / 2;
        const auto [lowerKey, upperKey] = keysOfRanksSmall(values, n % 2 == 1 ? upperRank : upperRank - 1, upperRank);
        return medianOfKeys(lowerKey, upperKey, n);
    }
    // The same order statistics as a selection on a copy, found by counting instead.
    const size_t upperRank = n / 2, lowerRank = n % 2 == 1 ? upperRank : upperRank - 1;
    const auto [lowerKey, upperKey] = keysOfRanks(values, lowerRank, upperRank);
    return medianOfKeys(lowerKey, upperKey, n);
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
    // Each part's range, joined in order: the first of the whole, as one scan finds it.
    std::vector<ValueRange> ranges(parts);
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ranges[p].add(values[i]);
    });
    ValueRange range;
    for (const ValueRange& part : ranges) range.join(part);
    if (range.lo == range.hi) return range.lo;
    const double span = range.hi - range.lo;
    std::vector<ModeBins> partCounts(parts, ModeBins{});
    forParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        countModeBins(values, begin, end, range.lo, span, partCounts[p]);
    });
    ModeBins counts{};
    for (const auto& part : partCounts)
        for (size_t b = 0; b < kModeBins; ++b) counts[b] += part[b];
    return modeFromBins(counts, range.lo, span);
}

// Where a large summary's values come from: a set in place, or a column read through a population
// (indices the column does not hold left out).
struct SummarySource {
    std::span<const float> values;  // when pop is null
    const std::vector<int32_t>* pop = nullptr;
    const std::vector<float>* column = nullptr;
    size_t size() const { return pop ? pop->size() : values.size(); }
};

// The lowest and highest of v[0, n) as float, not-a-number never counting; four running pairs so
// the compares overlap. Only which of two zeros is kept may differ from one scan's choice.
void floatRange(const float* v, size_t n, ValueRange& into) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo[4] = {inf, inf, inf, inf}, hi[4] = {-inf, -inf, -inf, -inf};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (size_t k = 0; k < 4; ++k) {
            const float x = v[i + k];
            lo[k] = x < lo[k] ? x : lo[k];
            hi[k] = x > hi[k] ? x : hi[k];
        }
    for (; i < n; ++i) into.add(v[i]);
    for (size_t k = 0; k < 4; ++k) into.join({lo[k], hi[k]});
}

// The rank counts within the two buckets (as countWithinBuckets) and the mode's bins (as
// countModeBins, when withMode) of values[begin, end), in one read of the values.
// With squares, also the sum of squares about mean in the values' order (sdOf's, so begin must be 0
// and end the count): the ordered sum waits on each addition, and the counts fill that wait.
void countRanksAndModeBins(std::span<const float> values, size_t begin, size_t end, const RankBuckets& r,
                           std::vector<uint32_t>& low, std::vector<uint32_t>& high, bool withMode, double lo,
                           double span, ModeBins& bins, double mean = 0, double* squares = nullptr) {
    double ordered = 0;
    const bool one = r.highBucket == r.lowBucket;
    low.assign(kKeyBuckets, 0);
    high.assign(one ? 0 : kKeyBuckets, 0);
    uint32_t* forLow = low.data();
    uint32_t* forHigh = one ? low.data() : high.data();
    const uint32_t lowBucket = uint32_t(r.lowBucket), highBucket = uint32_t(r.highBucket);
    const double reciprocal = 1.0 / span;
    const auto countKey = [&](uint32_t key) {
        if ((key >> 16) == lowBucket) ++forLow[key & 0xFFFFu];
        else if ((key >> 16) == highBucket) ++forHigh[key & 0xFFFFu];
    };
    size_t i = begin;
#if defined(__SSE2__)
    // Four values at a time: their keys and the mode's products side by side, the few that fall in a
    // bucket or near a bin edge through the rules above, and the squares still added one by one.
    const __m128i lowBuckets = _mm_set1_epi32(int32_t(lowBucket)), highBuckets = _mm_set1_epi32(int32_t(highBucket));
    const __m128i signBit = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128d lows = _mm_set1_pd(lo), reciprocals = _mm_set1_pd(reciprocal), binCount = _mm_set1_pd(kModeBins);
    const __m128d means = _mm_set1_pd(mean), nearLow = _mm_set1_pd(0x1p-30), nearHigh = _mm_set1_pd(1 - 0x1p-30);
    alignas(16) uint32_t keys[4];
    alignas(16) int32_t wholes[4];
    for (; i + 4 <= end; i += 4) {
        const __m128 x = _mm_loadu_ps(values.data() + i);
        const __m128i bits = _mm_castps_si128(_mm_andnot_ps(_mm_cmpeq_ps(x, _mm_setzero_ps()), x));
        __m128i key = _mm_xor_si128(bits, _mm_or_si128(_mm_srai_epi32(bits, 31), signBit));
        key = _mm_or_si128(key, _mm_castps_si128(_mm_cmpunord_ps(x, x)));  // orderKey's, lane by lane
        const __m128i bucket = _mm_srli_epi32(key, 16);
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(bucket, lowBuckets), _mm_cmpeq_epi32(bucket, highBuckets))))) {
            _mm_store_si128(reinterpret_cast<__m128i*>(keys), key);
            for (const uint32_t k : keys) countKey(k);
        }
        const __m128d first = _mm_cvtps_pd(x), second = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        if (withMode) {
            int clear = 0;
            for (int half = 0; half < 2; ++half) {
                const __m128d approx = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(half ? second : first, lows), reciprocals), binCount);
                const __m128i whole = _mm_cvttpd_epi32(approx);
                const __m128d fraction = _mm_sub_pd(approx, _mm_cvtepi32_pd(whole));
                const __m128d inRange = _mm_and_pd(_mm_cmpge_pd(approx, _mm_setzero_pd()), _mm_cmplt_pd(approx, binCount));
                const __m128d clearOfEdges = _mm_and_pd(_mm_cmpgt_pd(fraction, nearLow), _mm_cmplt_pd(fraction, nearHigh));
                clear |= _mm_movemask_pd(_mm_and_pd(inRange, clearOfEdges)) << (2 * half);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(wholes + 2 * half), whole);
            }
            for (int k = 0; k < 4; ++k) {
                if (clear >> k & 1) bins[size_t(wholes[k])] += 1;
                else addToModeBin(values[i + size_t(k)], lo, span, reciprocal, bins);
            }
        }
        if (squares) {
            const __m128d a = _mm_sub_pd(first, means), b = _mm_sub_pd(second, means);
            const __m128d aa = _mm_mul_pd(a, a), bb = _mm_mul_pd(b, b);
            ordered += _mm_cvtsd_f64(aa);
            ordered += _mm_cvtsd_f64(_mm_unpackhi_pd(aa, aa));
            ordered += _mm_cvtsd_f64(bb);
            ordered += _mm_cvtsd_f64(_mm_unpackhi_pd(bb, bb));
        }
    }
#endif
    for (; i < end; ++i) {
        const float v = values[i];
        countKey(orderKey(v));
        if (withMode) addToModeBin(v, lo, span, reciprocal, bins);
        if (squares) {
            const double d = double(v) - mean;
            ordered += d * d;
        }
    }
    if (squares) *squares = ordered;
}

// Every statistic of a large set in two rounds on the pool. First, a wave at a time: the values
// (gathered through the population, if any), the key buckets, the range and the logarithms in parts,
// while one more task adds the previous wave's values and logarithms in their order (so the
// logarithms never need a buffer of the whole set). Then the rank counts and the mode's bins in
// parts, beside the ordered sum of squares. Each result is the one the statistic alone gives.
// alongsideOthers: other summaries run on the pool at the same time.
Summary summarizeLarge(const SummarySource& src, bool alongsideOthers = false) {
    constexpr size_t kWave = size_t{1} << 18;
    const size_t n0 = src.size(), parts = partsFor(n0);
    // Gathered values land in storage of their own, each part's packed at the start of its slice.
    std::unique_ptr<float[]> storage;
    if (src.pop) {
        storage.reset(new float[n0]);
        adviseHugePages(storage.get(), n0 * sizeof(float));
    }
    const float* base = src.pop ? storage.get() : src.values.data();
    const size_t waves = (n0 + kWave - 1) / kWave;
    std::vector<size_t> kept(waves * parts);  // values in each wave's part
    std::vector<std::vector<uint32_t>> highCounts(parts);
    ValueRange range;
    std::vector<ValueRange> waveRanges(parts);
    std::array<std::vector<double>, 2> logs;
    double sum = 0, logSum = 0;
    int64_t logCount = 0;
    // Adds wave w's values and their logarithms, in order.
    const auto addInOrder = [&](size_t w) {
        const size_t at = w * kWave, count = std::min(kWave, n0 - at);
        const double* waveLogs = logs[w % 2].data();
        // Local sums stay in registers; the captured ones would be stored at every step.
        double valueSum = sum, logTotal = logSum;
        int64_t used = logCount;
        for (size_t p = 0; p < parts; ++p) {
            const size_t begin = MetalDensityCompute::detail::partRange(count, parts, p).begin;
            const float* v = base + at + begin;
            const double* l = waveLogs + begin;
            for (size_t i = 0, end = kept[w * parts + p]; i < end; ++i) {
                valueSum += double(v[i]);
                if (v[i] > 0) {  // zero, negative and not-a-number values have no logarithm here
                    logTotal += l[i];
                    ++used;
                }
            }
        }
        sum = valueSum, logSum = logTotal, logCount = used;
    };
    for (size_t w = 0; w <= waves; ++w) {
        const bool computing = w < waves;
        const size_t at = w * kWave, count = computing ? std::min(kWave, n0 - at) : 0;
        if (computing) logs[w % 2].resize(count);
        concurrentPerform(int64_t(parts) + 1, [&](int64_t task) {
            if (size_t(task) == parts) {
                if (w > 0) addInOrder(w - 1);
                return;
            }
            if (!computing) return;
            const size_t p = size_t(task);
            const auto slice = MetalDensityCompute::detail::partRange(count, parts, p);
            size_t mine = slice.end - slice.begin;
            if (src.pop) {
                float* out = storage.get() + at + slice.begin;
                const int32_t* indices = src.pop->data() + at;
                const float* column = src.column->data();
                const uint64_t columnSize = src.column->size();
                mine = 0;
                for (size_t k = slice.begin; k < slice.end; ++k) {
                    const int32_t i = indices[k];
                    if (uint64_t(int64_t(i)) < columnSize) out[mine++] = column[size_t(i)];
                }
            }
            kept[w * parts + p] = mine;
            const float* v = base + at + slice.begin;
            if (highCounts[p].empty()) highCounts[p].assign(kKeyBuckets, 0);
            uint32_t* high = highCounts[p].data();
            double* waveLogs = logs[w % 2].data() + slice.begin;
            for (size_t i = 0; i < mine; ++i) {
                ++high[orderKey(v[i]) >> 16];
                waveLogs[i] = v[i] > 0 ? std::log(double(v[i])) : 0.0;
            }
            ValueRange partRange;
            floatRange(v, mine, partRange);
            waveRanges[p] = partRange;
        });
        if (computing)
            for (const ValueRange& part : waveRanges) range.join(part);
    }

    // Close the gaps stray indices left, in order.
    size_t n = n0;
    if (src.pop) {
        n = 0;
        for (size_t w = 0; w < waves; ++w) {
            const size_t at = w * kWave, count = std::min(kWave, n0 - at);
            for (size_t p = 0; p < parts; ++p) {
                const size_t begin = at + MetalDensityCompute::detail::partRange(count, parts, p).begin;
                if (n != begin) std::copy_n(storage.get() + begin, kept[w * parts + p], storage.get() + n);
                n += kept[w * parts + p];
            }
        }
    }
    Summary s;
    if (n == 0) return s;
    const std::span<const float> values(base, n);
    s.mean = sum / double(n);
    s.geomean = logCount == 0 ? 0.0 : std::exp(logSum / double(logCount));
    const size_t upperRank = n / 2, lowerRank = n % 2 == 1 ? upperRank : upperRank - 1;
    const RankBuckets ranks = locateRanks(highCounts, lowerRank, upperRank);
    const bool oneValue = range.lo == range.hi;
    const double span = range.hi - range.lo;
    // Beside other columns' summaries the pool is busy already: one task counts along the ordered sum.
    const size_t countParts = alongsideOthers ? 1 : partsFor(n);
    std::vector<std::vector<uint32_t>> lowCounts(countParts), upperCounts(countParts);
    std::vector<ModeBins> modeCounts(countParts, ModeBins{});
    if (alongsideOthers) {
        double squares = 0;
        countRanksAndModeBins(values, 0, n, ranks, lowCounts[0], upperCounts[0], !oneValue, range.lo, span, modeCounts[0],
                              s.mean, &squares);
        s.sd = sdFromSquares(squares, n);
    } else concurrentPerform(int64_t(countParts) + 1, [&](int64_t task) {
        if (size_t(task) == countParts) {
            s.sd = sdOf(values, s.mean);
            return;
        }
        const size_t p = size_t(task);
        const auto slice = MetalDensityCompute::detail::partRange(n, countParts, p);
        countRanksAndModeBins(values, slice.begin, slice.end, ranks, lowCounts[p], upperCounts[p], !oneValue, range.lo,
                              span, modeCounts[p]);
    });
    const auto [lowerKey, upperKey] = keysWithinBuckets(ranks, lowCounts, upperCounts, lowerRank, upperRank);
    s.median = medianOfKeys(lowerKey, upperKey, n);
    s.cv = s.mean == 0 ? 0 : s.sd * 100 / s.mean;
    if (oneValue) {
        // Every value that is a number equals the first of them, whose zero a scan keeps.
        s.mode = range.lo;
        for (const float v : values)
            if (v == v) {
                s.mode = v;
                break;
            }
    } else {
        ModeBins counts{};
        for (const auto& part : modeCounts)
            for (size_t b = 0; b < kModeBins; ++b) counts[b] += part[b];
        s.mode = modeFromBins(counts, range.lo, span);
    }
    return s;
}

}  // namespace

double median(const std::vector<float>& values) { return medianOf(values); }
double geoMean(const std::vector<float>& values) { return geoMeanOf(values); }
double modeVal(const std::vector<float>& values) { return modeOf(values); }

std::vector<float> gatherValues(const std::vector<int32_t>& pop, const std::vector<float>& column) {
    const size_t n = pop.size(), parts = partsFor(n);
    std::vector<float> values = hugePageVector<float>(n);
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
    if (values.size() >= kParallelValues) return summarizeLarge({values});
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
        const std::vector<float>* column = columns[size_t(c)];
        if (!column) return;
        // Large populations are read straight into the summary's first round.
        if (pop.size() >= kParallelValues) out[size_t(c)] = summarizeLarge({{}, &pop, column}, columns.size() > 1);
        else out[size_t(c)] = summarize(gatherValues(pop, *column));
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
