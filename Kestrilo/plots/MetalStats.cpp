#include "plots/MetalStats.h"

#include "foundation/Dispatch.h"
#include "foundation/HugePages.h"
#include "foundation/NumberText.h"
#include "foundation/ScratchCache.h"
#include "plots/EventBlocks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrilo::MetalStats {

namespace {

constexpr std::string_view kRawValues[] = {"count", "pctParent", "pctTotal", "median", "mean",
                                           "geomean", "sd",        "cv",       "mode"};

// From this many values on, a statistic is worked out in parts on the pool.
std::atomic<size_t> parallelFrom{kParallelValues};
std::atomic<size_t> workersAtMost{0};  // 0: no bound but the processors'

// parts, bounded by parallelWorkers() where that is set (never so few that one exceeds the part size).
size_t boundedParts(size_t parts, size_t n) {
    const size_t most = parallelWorkers();
    if (most == 0) return parts;
    return std::max(std::min(parts, most), n / MetalDensityCompute::detail::kMaxPartEvents + 1);
}

size_t partsFor(size_t n) {
    const size_t from = parallelValues();
    return n < from ? 1 : boundedParts(MetalDensityCompute::detail::partCount(n, from / 2), n);
}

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

#if defined(__SSE2__)
// orderKey of four values, lane by lane.
inline __m128i orderKeys(__m128 x) {
    const __m128i bits = _mm_castps_si128(_mm_andnot_ps(_mm_cmpeq_ps(x, _mm_setzero_ps()), x));
    const __m128i key = _mm_xor_si128(bits, _mm_or_si128(_mm_srai_epi32(bits, 31), _mm_set1_epi32(int32_t(0x80000000u))));
    return _mm_or_si128(key, _mm_castps_si128(_mm_cmpunord_ps(x, x)));
}
#endif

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

// counts: one count list per part (vectors, or pointers to kKeyBuckets counts).
template <class Lists>
size_t totalOf(const Lists& counts, size_t b) {
    uint64_t sum = 0;
    for (const auto& mine : counts) sum += mine[b];
    return size_t(sum);
}

// Buckets looked at together when the walks below pass over empty ones: the widest run, and where
// that is not empty a narrower one. A small set's buckets lie far apart (a set with extremes spans the
// whole table), so most of a walk passes over wide runs.
constexpr size_t kEmptyRun = 8, kWideEmptyRun = 64, kWidestEmptyRun = 4096;
constexpr std::array<uint32_t, kWidestEmptyRun> kNoCounts{};

// Whether buckets [b, b + run) are empty in every list (b a multiple of run). One comparison of the
// whole run: the instrumented builds that run small sets most pay per operation, not per byte.
template <size_t run, class Lists>
bool emptyRun(const Lists& counts, size_t b) {
    static_assert(run <= kWidestEmptyRun);
    for (const auto& mine : counts)
        if (std::memcmp(&mine[b], kNoCounts.data(), run * sizeof(uint32_t)) != 0) return false;
    return true;
}

// How many buckets from b on are empty in every list and may be passed over whole (none when b
// begins no empty run).
template <class Lists>
size_t emptyAhead(const Lists& counts, size_t b) {
    if (b % kWidestEmptyRun == 0 && emptyRun<kWidestEmptyRun>(counts, b)) return kWidestEmptyRun;
    if (b % kWideEmptyRun == 0 && emptyRun<kWideEmptyRun>(counts, b)) return kWideEmptyRun;
    if (b % kEmptyRun == 0 && emptyRun<kEmptyRun>(counts, b)) return kEmptyRun;
    return 0;
}

// Both ranks (lowRank < n, lowRank <= highRank < n) in one walk over the buckets' totals, from
// bucket `from` (every one below it empty). A small set's counts are mostly empty, and walking them
// is most of what it pays for: runs of empty buckets are passed over whole.
template <class Lists>
RankBuckets locateRanks(const Lists& counts, size_t lowRank, size_t highRank, size_t from = 0) {
    RankBuckets r;
    bool lowFound = false;
    size_t below = 0;
    for (size_t b = from;; ++b) {
        if (const size_t empty = emptyAhead(counts, b)) {
            b += empty - 1;
            continue;
        }
        const size_t here = totalOf(counts, b);
        if (!lowFound && lowRank < below + here) r.lowBucket = b, r.lowBelow = below, lowFound = true;
        if (highRank < below + here) {
            r.highBucket = b, r.highBelow = below;
            return r;
        }
        below += here;
    }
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

// lowFrom, highFrom: the lower key bits below which the counts of the two buckets are empty.
template <class Lists>
std::pair<uint32_t, uint32_t> keysWithinBuckets(const RankBuckets& r, const Lists& lowCounts, const Lists& highCounts, size_t lowRank,
                                                size_t highRank, size_t lowFrom = 0, size_t highFrom = 0) {
    RankBuckets within;  // the ranks' places among the lower key bits of their buckets
    if (r.highBucket == r.lowBucket) {
        within = locateRanks(lowCounts, lowRank - r.lowBelow, highRank - r.highBelow, lowFrom);
    } else {
        within.lowBucket = locateRanks(lowCounts, lowRank - r.lowBelow, lowRank - r.lowBelow, lowFrom).lowBucket;
        within.highBucket = locateRanks(highCounts, highRank - r.highBelow, highRank - r.highBelow, highFrom).highBucket;
    }
    return {uint32_t(r.lowBucket << 16) | uint32_t(within.lowBucket), uint32_t(r.highBucket << 16) | uint32_t(within.highBucket)};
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

// keysOfRanks for a set small enough for one thread: the order keys counted in 2048 equal buckets
// over their own range (a set's values mostly share a few exponents, which buckets of fixed key bits
// would put in a handful), then a selection among the keys of the upper rank's bucket alone (the
// order of lessNanLast, compared as plain integers). The lower rank is the one before it: in the same
// bucket, or the largest key of the buckets below. Not empty.
std::pair<uint32_t, uint32_t> keysOfRanksSmall(std::span<const float> values, size_t lowRank, size_t highRank) {
    constexpr size_t kBuckets = 2048;
    const size_t n = values.size();
    const std::unique_ptr<uint32_t[]> keys(new uint32_t[n]);  // each written before it is read
    uint32_t lo = std::numeric_limits<uint32_t>::max(), hi = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Four keys at a time; their least and greatest compared as signed lanes with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
    __m128i least = _mm_set1_epi32(std::numeric_limits<int32_t>::max()), greatest = flip;
    for (; i + 4 <= n; i += 4) {
        const __m128i key = orderKeys(_mm_loadu_ps(values.data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys.get() + i), key);
        const __m128i flipped = _mm_xor_si128(key, flip);
        const __m128i below = _mm_cmplt_epi32(flipped, least), above = _mm_cmpgt_epi32(flipped, greatest);
        least = _mm_or_si128(_mm_and_si128(below, flipped), _mm_andnot_si128(below, least));
        greatest = _mm_or_si128(_mm_and_si128(above, flipped), _mm_andnot_si128(above, greatest));
    }
    alignas(16) uint32_t leastLanes[4], greatestLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(leastLanes), _mm_xor_si128(least, flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(greatestLanes), _mm_xor_si128(greatest, flip));
    for (size_t k = 0; k < 4; ++k) lo = std::min(lo, leastLanes[k]), hi = std::max(hi, greatestLanes[k]);
#endif
    for (; i < n; ++i) {
        const uint32_t key = orderKey(values[i]);
        keys[i] = key;
        lo = std::min(lo, key);
        hi = std::max(hi, key);
    }
    unsigned shift = 0;
    while (((hi - lo) >> shift) >= kBuckets) ++shift;
    const auto bucketOf = [lo, shift](uint32_t key) { return (key - lo) >> shift; };
    std::array<uint32_t, kBuckets> counts{};
    for (size_t i = 0; i < n; ++i) ++counts[bucketOf(keys[i])];
    size_t bucket = 0, below = 0;
    while (below + counts[bucket] <= highRank) below += counts[bucket++];
    std::vector<uint32_t> inBucket;
    inBucket.reserve(counts[bucket]);
    uint32_t largestBelow = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t key = keys[i], b = bucketOf(key);
        if (b == bucket) inBucket.push_back(key);
        else if (b < bucket) largestBelow = std::max(largestBelow, key);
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
    if (n < parallelValues()) {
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
    const size_t from = parallelValues();
    std::vector<double> wave(std::min(values.size(), kWave));
    for (size_t at = 0; at < values.size(); at += kWave) {
        const std::span<const float> part = values.subspan(at, std::min(kWave, values.size() - at));
        const size_t parts =
            values.size() < from ? 1 : boundedParts(MetalDensityCompute::detail::partCount(part.size(), from / 8), part.size());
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

// The bin of v by the quotient rule addToModeBin ends in; -1 where it counts none.
int modeBinOf(float v, double lo, double span) {
    const double t = (double(v) - lo) / span * kModeBins;
    if (std::isnan(t)) return -1;
    return int(std::clamp(std::trunc(t), 0.0, double(kModeBins - 1)));
}

// What the last round of a large summary does with the values of each bucket of the upper 16 key
// bits: count them within the ranks' buckets, or place them one by one in the mode's bins. A bucket
// that lies within one bin needs neither: its count goes to that bin whole (a value's bin never falls
// as the value rises, so the bin of the bucket's ends is the bin of all it holds).
// Values that are numbers lie in the buckets [firstBucket, lastBucket] (lo's and hi's); a value
// that is not one counts in no bin, so its bucket needs nothing for the mode.
struct BucketPlan {
    static constexpr uint8_t kRank = 1, kModeEach = 2;
    Scratch<uint8_t> flags{kKeyBuckets};  // per bucket; only the buckets of values are set
    ModeBins wholeBuckets{};              // the mode's counts from buckets within one bin
    BucketPlan(const uint32_t* counts, const RankBuckets& r, bool withMode, double lo, double span, uint32_t firstBucket,
               uint32_t lastBucket) {
        // Every value's bucket lies in [firstBucket, lastBucket] or is not-a-number's, the last.
        if (firstBucket <= lastBucket) std::memset(flags.get() + firstBucket, 0, lastBucket - firstBucket + 1);
        flags.get()[kKeyBuckets - 1] = 0;
        flags.get()[r.lowBucket] |= kRank;
        flags.get()[r.highBucket] |= kRank;
        if (!withMode) return;
        const bool finite = std::isfinite(lo) && std::isfinite(span);
        const std::array<const uint32_t*, 1> lists{counts};
        for (uint32_t b = firstBucket; b <= lastBucket && b < kKeyBuckets; ++b) {
            if (const size_t empty = emptyAhead(lists, b)) {
                b += empty - 1;
                continue;
            }
            if (counts[b] == 0) continue;
            const int first = finite ? modeBinOf(fromOrderKey(b << 16), lo, span) : -1;
            const int last = finite ? modeBinOf(fromOrderKey(b << 16 | 0xFFFFu), lo, span) : -1;
            if (first >= 0 && first == last) wholeBuckets[size_t(first)] += counts[b];
            else flags.get()[b] |= kModeEach;
        }
    }
};

// The counts the plan asks for in a channel's last pass, and where they go.
struct LastCounts {
    const BucketPlan* plan = nullptr;
    RankBuckets ranks;
    uint32_t* low = nullptr;
    uint32_t* high = nullptr;  // low when the ranks share a bucket
    double lo = 0, span = 0;
    ModeBins* bins = nullptr;
    // The least and greatest lower key bits counted in low and in high (from > to: none): the walks
    // for the ranks start there, as a small set's counts are mostly empty, and only that much of the
    // counts is cleared again.
    uint32_t lowFrom = 0xFFFFu, highFrom = 0xFFFFu, lowTo = 0, highTo = 0;

    void count(float x, uint32_t key) {
        const uint8_t flag = plan->flags.get()[key >> 16];
        if (flag & BucketPlan::kRank) {
            const uint32_t within = key & 0xFFFFu;
            if ((key >> 16) == ranks.lowBucket) ++low[within], lowFrom = std::min(lowFrom, within), lowTo = std::max(lowTo, within);
            else ++high[within], highFrom = std::min(highFrom, within), highTo = std::max(highTo, within);
        }
        if (flag & BucketPlan::kModeEach) addToModeBin(x, lo, span, 1.0 / span, *bins);
    }
#if defined(__SSE2__)
    // v[0, 4), whose keys are keys: most fall in buckets the plan needs nothing of.
    void countFour(const float* v, __m128i keys) {
        alignas(16) uint32_t k[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(k), keys);
        const uint8_t* flags = plan->flags.get();
        if (flags[k[0] >> 16] | flags[k[1] >> 16] | flags[k[2] >> 16] | flags[k[3] >> 16])
            for (size_t i = 0; i < 4; ++i) count(v[i], k[i]);
    }
#endif
};

// The squares about mean of v[0, n) added to squares in the values' order, as sdOf adds them.
double addSquares(const float* v, size_t n, double mean, double squares) {
    for (size_t i = 0; i < n; ++i) {
        const double d = double(v[i]) - mean;
        squares += d * d;
    }
    return squares;
}

// The last counts over v[0, n).
void countLast(const float* v, size_t n, LastCounts& into) {
    LastCounts counts = into;  // a copy the counts written cannot alias
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) counts.countFour(v + i, orderKeys(_mm_loadu_ps(v + i)));
#endif
    for (; i < n; ++i) counts.count(v[i], orderKey(v[i]));
    into = counts;
}

// The values of column at indices[0, count) into out, in order, leaving out indices the column does
// not hold; returns how many were kept.
size_t gatherBlock(const int32_t* indices, size_t count, const std::vector<float>& column, float* out) {
    const float* values = column.data();
    const uint64_t size = column.size();
    if (size == 0) return 0;
    size_t kept = 0;
    // Without a branch: a stray index reads the first value and is overwritten by the next.
    for (size_t k = 0; k < count; ++k) {
        const int32_t i = indices[k];
        out[kept] = values[uint64_t(int64_t(i)) < size ? size_t(i) : 0];
        kept += uint64_t(int64_t(i)) < size;
    }
    return kept;
}

// What the in-order pass over a channel's blocks keeps: the sums of the values and of their
// logarithms, and the first lowest and highest value (not-a-number never counts).
struct OrderedSums {
    double sum = 0, logSum = 0;
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
};

// The values and logarithms of one channel added in their order, their range, and the counts of the
// upper 16 bits of their keys (high). A logarithm of -0 stands for a value without one: adding it
// leaves every sum as it was. The additions wait on one another; the rest fills that wait.
void addInOrder(const float* v, const double* logs, size_t n, OrderedSums& into, uint32_t* high) {
    double sum = into.sum, logSum = into.logSum;
    float lo = into.lo, hi = into.hi;
    size_t i = 0;
#if defined(__SSE2__)
    alignas(16) uint32_t buckets[4];
    for (; i + 4 <= n; i += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(buckets), _mm_srli_epi32(orderKeys(_mm_loadu_ps(v + i)), 16));
        for (size_t k = 0; k < 4; ++k) {
            const float x = v[i + k];
            sum += double(x);
            logSum += logs[i + k];
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
            ++high[buckets[k]];
        }
    }
#endif
    for (; i < n; ++i) {
        const float x = v[i];
        sum += double(x);
        logSum += logs[i];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        ++high[orderKey(x) >> 16];
    }
    into = {sum, logSum, lo, hi};
}


// Counts of the kKeyBuckets buckets, all zero when taken, in storage the cache keeps between
// summaries: fresh pages and a fill cost a small set more than its counting. A table goes back
// zeroed: the counts its user says it wrote are cleared again, so a small set pays for the few it
// touched, not for the whole table; one whose writes are not known (a failed summary) is cleared whole.
class ZeroedCounts {
public:
    static ZeroedCounts take() {
        ZeroedCounts counts;
        counts.buffer_ = ScratchCache::shared().takeZeroed(kBytes);
        return counts;
    }
    ZeroedCounts() = default;
    ZeroedCounts(ZeroedCounts&&) = default;
    ZeroedCounts& operator=(ZeroedCounts&&) = delete;
    ~ZeroedCounts() {
        if (!buffer_) return;
        if (!known_) from_ = 0, to_ = kKeyBuckets - 1;
        if (from_ <= to_) std::memset(get() + from_, 0, (to_ - from_ + 1) * sizeof(uint32_t));
        get()[kKeyBuckets - 1] = 0;  // not-a-number's
        ScratchCache::shared().give(std::move(buffer_), kBytes, true);
    }
    uint32_t* get() const { return reinterpret_cast<uint32_t*>(buffer_.get()); }
    // Of the counts only [from, to] and the last (not-a-number's) were written; none when from > to.
    void wrote(uint32_t from, uint32_t to) { from_ = from, to_ = to, known_ = true; }

private:
    static constexpr size_t kBytes = kKeyBuckets * sizeof(uint32_t);
    ScratchCache::Buffer buffer_;
    uint32_t from_ = 0, to_ = 0;
    bool known_ = false;
};

std::vector<const uint32_t*> countLists(const std::vector<ZeroedCounts>& parts) {
    std::vector<const uint32_t*> lists;
    for (const ZeroedCounts& part : parts) lists.push_back(part.get());
    return lists;
}

// Every statistic of large sets of values (all of one size before stray indices are left out), in one
// schedule on the pool. The values are read a block at a time: gathered (through the population, if
// any) with their logarithms. One task at a time per channel adds the blocks' values and logarithms
// in order, and counts their key buckets, while later blocks are read; the logarithms live in a ring
// of blocks, so reading never runs more than the ring ahead of the adding. Once a channel is read
// and added, one task adds its squares in order while others count, in parts, what the ranks and
// the mode still need. Reads go channel by channel, so that one channel's last pass runs beside the next
// one's reads. Each result is the one the statistic alone gives.
class LargeSummaries {
public:
    explicit LargeSummaries(std::span<const SummarySource> sources)
        : n0_(sources.empty() ? 0 : sources[0].size()), block_(parallelValues() / 4), blocks_((n0_ + block_ - 1) / block_),
          parts_(std::min(blocks_, kCountParts)),
          workers_(std::min({size_t(std::max<int64_t>(WorkerPool::shared().threadCount(), 1)) + 1,
                             std::max<size_t>(sources.size(), 1) * std::max(std::min(blocks_, kRing), parts_ + 1),
                             parallelWorkers() > 0 ? parallelWorkers() : std::numeric_limits<size_t>::max()})) {
        channels_.reserve(sources.size());
        for (const SummarySource& src : sources) {
            Channel& c = channels_.emplace_back();
            c.src = &src;
            if (src.pop) {
                c.storage = Scratch<float>(n0_);
            }
            c.base = src.pop ? c.storage.get() : src.values.data();
            c.kept.assign(blocks_, 0);
            c.used.assign(blocks_, 0);
            c.readDone.assign(blocks_, 0);
            c.logs = Scratch<double>(std::min(blocks_, kRing) * block_);
            c.highCounts.emplace(ZeroedCounts::take());
        }
        remaining_ = channels_.size() * (2 * blocks_ + 2 + parts_);  // per channel: reads, adds, finish, squares, counts
    }

    std::vector<Summary> run() {
        concurrentPerform(int64_t(workers_), [&](int64_t) { work(); });
        if (error_) std::rethrow_exception(error_);
        std::vector<Summary> out;
        for (const Channel& c : channels_) out.push_back(summary(c));
        return out;
    }

private:
    static constexpr size_t kRing = 16;  // blocks of logarithms a channel may hold
    static constexpr size_t kCountParts = 4;

    struct Channel {
        const SummarySource* src = nullptr;
        Scratch<float> storage;  // gathered values, each block's packed at its start
        const float* base = nullptr;
        std::vector<uint32_t> kept, used;  // per block: values, and values above 0
        std::vector<uint8_t> readDone;     // per block
        Scratch<double> logs;    // kRing blocks
        std::optional<ZeroedCounts> highCounts;  // of the upper key bits, counted in the in-order pass
        size_t nextRead = 0, readBlocks = 0, added = 0, nextPart = 0;  // blocks handed out, read, added; parts
        bool adding = false, finishing = false, finished = false, squaring = false;
        OrderedSums sums;
        int64_t logCount = 0;
        // Known once every block is read and added:
        size_t n = 0, lowerRank = 0, upperRank = 0;
        ValueRange range;
        RankBuckets ranks;
        std::unique_ptr<BucketPlan> plan;
        std::vector<ZeroedCounts> lowCounts, upperCounts;  // per part (upper none: low's)
        std::vector<ModeBins> modeCounts;
        std::vector<std::array<uint32_t, 2>> countedFrom;  // per part: LastCounts' lowFrom and highFrom
        double squares = 0;
    };
    enum class Step { none, add, finish, squares, read, count };
    struct Task {
        Step step = Step::none;
        size_t index = 0, block = 0;  // channel; block or part
    };

    const float* values(const Channel& c, size_t b) const { return c.base + b * block_; }
    double* logsOf(const Channel& c, size_t b) const { return c.logs.get() + (b % kRing) * block_; }

    void work() {
        Task task;
        for (;;) {
            if (task.step == Step::none) {
                std::unique_lock<std::mutex> lock(m_);
                for (;;) {
                    if (remaining_ == 0 || error_) return;
                    task = take();
                    if (task.step != Step::none) break;
                    cv_.wait(lock);
                }
            }
            try {
                perform(task);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_);
                if (!error_) error_ = std::current_exception();
            }
            Wake wake;
            {
                std::lock_guard<std::mutex> lock(m_);
                complete(task);
                wake = remaining_ == 0 || error_ ? Wake::all : wakeAfter(task.step);
                task = error_ ? Task{} : addAfter(task);
            }
            if (wake == Wake::all) cv_.notify_all();
            else if (wake == Wake::one) cv_.notify_one();
        }
    }

    // Whom a task's end wakes among the waiting workers: as many as it frees tasks beyond the one
    // this worker goes on with (it takes the next before it would wait). A wake that finds nothing
    // costs a small set more than its work, and no task is ever left while a worker is awake.
    enum class Wake { none, one, all };
    static Wake wakeAfter(Step done) {
        switch (done) {
        case Step::add: return Wake::one;     // the next block's add, a place in the ring to read into
        case Step::finish: return Wake::all;  // the squares and every part's counts
        default: return Wake::none;           // a read frees at most its own add, which this worker takes
        }
    }

    // The block just read is added by the same worker while its values and logarithms are still in
    // its cache, when it is the channel's next (lock held).
    Task addAfter(const Task& done) {
        if (done.step != Step::read) return {};
        Channel& ch = channels_[done.index];
        if (ch.adding || ch.added != done.block) return {};
        ch.adding = true;
        return {Step::add, done.index, done.block};
    }

    // The next task whose inputs are ready (lock held): the in-order additions first, as they hold
    // the longest chains, then what frees further work.
    Task take() {
        for (size_t c = 0; c < channels_.size(); ++c) {
            Channel& ch = channels_[c];
            if (ch.finished && !ch.squaring) {
                ch.squaring = true;
                return {Step::squares, c, 0};
            }
            if (!ch.adding && ch.added < blocks_ && ch.readDone[ch.added]) {
                ch.adding = true;
                return {Step::add, c, ch.added};
            }
            if (!ch.finishing && ch.added == blocks_) {
                ch.finishing = true;
                return {Step::finish, c, 0};
            }
        }
        // Reads go channel by channel, so that a channel's last passes run beside the next one's
        // reads; the next channel's begin when a channel's ring is full.
        for (size_t c = 0; c < channels_.size(); ++c) {
            Channel& ch = channels_[c];
            if (ch.nextRead < blocks_ && ch.nextRead < ch.added + kRing) return {Step::read, c, ch.nextRead++};
        }
        for (size_t c = 0; c < channels_.size(); ++c) {
            Channel& ch = channels_[c];
            if (ch.finished && ch.nextPart < parts_) return {Step::count, c, ch.nextPart++};
        }
        return {};
    }

    void complete(const Task& task) {
        --remaining_;
        if (task.step == Step::squares || task.step == Step::count) return;
        Channel& ch = channels_[task.index];
        switch (task.step) {
        case Step::add:
            ch.adding = false;
            ++ch.added;
            break;
        case Step::read:
            ch.readDone[task.block] = 1;
            ++ch.readBlocks;
            break;
        case Step::finish: ch.finished = true; break;
        default: break;
        }
    }

    void perform(const Task& task) {
        switch (task.step) {
        case Step::read: read(channels_[task.index], task.block); break;
        case Step::add: add(channels_[task.index], task.block); break;
        case Step::finish: finish(channels_[task.index]); break;
        case Step::squares: addSquares(channels_[task.index]); break;
        case Step::count: count(channels_[task.index], task.block); break;
        case Step::none: break;
        }
    }

    void read(Channel& c, size_t b) {
        const size_t at = b * block_, count = std::min(block_, n0_ - at);
        const size_t mine = c.src->pop ? gatherBlock(c.src->pop->data() + at, count, *c.src->column, c.storage.get() + at)
                                       : count;
        const float* v = values(c, b);
        double* logs = logsOf(c, b);
        uint32_t used = 0;
        for (size_t i = 0; i < mine; ++i) {
            const bool positive = v[i] > 0;  // zero, negative and not-a-number values have no logarithm here
            logs[i] = positive ? std::log(double(v[i])) : -0.0;
            used += positive;
        }
        c.kept[b] = uint32_t(mine);
        c.used[b] = used;
    }

    void add(Channel& c, size_t b) {
        c.logCount += c.used[b];
        addInOrder(values(c, b), logsOf(c, b), c.kept[b], c.sums, c.highCounts->get());
    }

    // Every block read and added: the count, the ranks' buckets and what the last counts do.
    void finish(Channel& c) {
        ZeroedCounts highCounts = std::move(*c.highCounts);
        c.highCounts.reset();
        const uint32_t* high = highCounts.get();
        // Values that are numbers lie in the buckets from the lowest's to the highest's (none when
        // every value is not-a-number: lo is then above hi); the others in the last.
        const uint32_t lowest = orderKey(c.sums.lo) >> 16, highest = orderKey(c.sums.hi) >> 16;
        highCounts.wrote(lowest, c.sums.lo <= c.sums.hi ? highest : 0);
        for (size_t b = 0; b < blocks_; ++b) c.n += c.kept[b];
        if (c.n == 0) return;
        c.upperRank = c.n / 2, c.lowerRank = c.n % 2 == 1 ? c.upperRank : c.upperRank - 1;
        // No value lies below the lowest number in key order (not-a-number lies above every one).
        c.ranks = locateRanks(std::array<const uint32_t*, 1>{high}, c.lowerRank, c.upperRank, lowest);
        c.range = {c.sums.lo, c.sums.hi};
        c.plan = std::make_unique<BucketPlan>(high, c.ranks, c.range.lo != c.range.hi, c.range.lo, c.range.hi - c.range.lo,
                                              lowest, highest);
        for (size_t p = 0; p < parts_; ++p) c.lowCounts.push_back(ZeroedCounts::take());
        if (c.ranks.highBucket != c.ranks.lowBucket)
            for (size_t p = 0; p < parts_; ++p) c.upperCounts.push_back(ZeroedCounts::take());
        c.modeCounts.assign(parts_, ModeBins{});
        c.countedFrom.assign(parts_, {0xFFFFu, 0xFFFFu});
    }

    void addSquares(Channel& c) {
        if (c.n == 0) return;
        const double mean = c.sums.sum / double(c.n);
        for (size_t b = 0; b < blocks_; ++b) c.squares = MetalStats::addSquares(values(c, b), c.kept[b], mean, c.squares);
    }

    // The last counts of the blocks of part p.
    void count(Channel& c, size_t p) {
        if (c.n == 0) return;
        uint32_t* low = c.lowCounts[p].get();
        uint32_t* upper = c.upperCounts.empty() ? low : c.upperCounts[p].get();
        LastCounts counts{c.plan.get(), c.ranks, low, upper, c.range.lo, c.range.hi - c.range.lo, &c.modeCounts[p]};
        const auto blocks = MetalDensityCompute::detail::partRange(blocks_, parts_, p);
        for (size_t b = blocks.begin; b < blocks.end; ++b) countLast(values(c, b), c.kept[b], counts);
        c.countedFrom[p] = {counts.lowFrom, counts.highFrom};
        c.lowCounts[p].wrote(counts.lowFrom, counts.lowTo);
        if (!c.upperCounts.empty()) c.upperCounts[p].wrote(counts.highFrom, counts.highTo);
    }

    Summary summary(const Channel& c) const {
        Summary s;
        if (c.n == 0) return s;
        s.mean = c.sums.sum / double(c.n);
        s.geomean = c.logCount == 0 ? 0.0 : std::exp(c.sums.logSum / double(c.logCount));
        s.sd = sdFromSquares(c.squares, c.n);
        s.cv = s.mean == 0 ? 0 : s.sd * 100 / s.mean;
        uint32_t lowFrom = 0xFFFFu, highFrom = 0xFFFFu;
        for (const auto& [low, high] : c.countedFrom) lowFrom = std::min(lowFrom, low), highFrom = std::min(highFrom, high);
        const auto [lowerKey, upperKey] = keysWithinBuckets(c.ranks, countLists(c.lowCounts), countLists(c.upperCounts), c.lowerRank,
                                                            c.upperRank, lowFrom, highFrom);
        s.median = medianOfKeys(lowerKey, upperKey, c.n);
        if (c.range.lo == c.range.hi) {
            // Every value that is a number equals the first of them, whose zero a scan keeps.
            s.mode = c.range.lo;
            for (size_t b = 0; b < blocks_; ++b) {
                const float* v = values(c, b);
                const float* found = std::find_if(v, v + c.kept[b], [](float x) { return x == x; });
                if (found != v + c.kept[b]) {
                    s.mode = *found;
                    break;
                }
            }
        } else {
            ModeBins counts = c.plan->wholeBuckets;
            for (const ModeBins& part : c.modeCounts)
                for (size_t b = 0; b < kModeBins; ++b) counts[b] += part[b];
            s.mode = modeFromBins(counts, c.range.lo, c.range.hi - c.range.lo);
        }
        return s;
    }

    // block_: values a block; parts_: count tasks per channel; workers_: no more than tasks can be
    // ready at once (a channel's reads, or its squares and counts, beside the other channels').
    const size_t n0_, block_, blocks_, parts_, workers_;
    std::vector<Channel> channels_;
    std::mutex m_;
    std::condition_variable cv_;
    size_t remaining_ = 0;           // tasks not yet ended
    std::exception_ptr error_;
};
}  // namespace

size_t parallelValues() { return parallelFrom.load(std::memory_order_relaxed); }
void setParallelValues(size_t n) { parallelFrom.store(std::max<size_t>(n, 8), std::memory_order_relaxed); }
size_t parallelWorkers() { return workersAtMost.load(std::memory_order_relaxed); }
void setParallelWorkers(size_t n) { workersAtMost.store(n, std::memory_order_relaxed); }

double median(const std::vector<float>& values) { return medianOf(values); }
double geoMean(const std::vector<float>& values) { return geoMeanOf(values); }
double modeVal(const std::vector<float>& values) { return modeOf(values); }

std::vector<float> gatherValues(const std::vector<int32_t>& pop, const std::vector<float>& column) {
    const size_t n = pop.size(), parts = partsFor(n);
    if (parts == 1) {
        // Written once as it grows: no fill before the values.
        std::vector<float> values;
        values.reserve(n);
        adviseHugePages(values.data(), n * sizeof(float));
        for (const int32_t i : pop)
            if (i >= 0 && size_t(i) < column.size()) values.push_back(column[size_t(i)]);
        return values;
    }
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
    if (values.size() >= parallelValues()) {
        const SummarySource source{values};
        return LargeSummaries({&source, 1}).run()[0];
    }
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
    if (pop.size() >= parallelValues()) {
        // Large populations are read straight into one schedule for all the columns.
        std::vector<SummarySource> sources;
        for (const std::vector<float>* column : columns)
            if (column) sources.push_back({{}, &pop, column});
        std::vector<Summary> summaries = LargeSummaries(sources).run();
        for (size_t c = 0, next = 0; c < columns.size(); ++c)
            if (columns[c]) out[c] = summaries[next++];
        return out;
    }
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

void handleMemoryPressure(bool critical) { ScratchCache::shared().trim(critical ? 0 : ScratchCache::kKeptBytes / 2); }

int64_t keptScratchBytes() { return static_cast<int64_t>(ScratchCache::shared().keptBytes()); }

}  // namespace kestrilo::MetalStats
