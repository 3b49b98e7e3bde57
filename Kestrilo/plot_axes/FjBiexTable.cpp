#include "plot_axes/FjBiexTable.h"

#include "plot_axes/FjBiexTableDetail.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kestrilo::FjBiexTable {

struct SegmentIndex {
    size_t n = 0;                 // the entries of the column indexed
    double first = 0, scale = 0;  // the bucket of v: floor((v - first) * scale), within 0 ... buckets - 1
    std::vector<uint32_t> below;  // below[k]: how many entries lie in buckets before k; buckets + 1 of them
};

namespace {

constexpr double kLn10 = 2.302585092994046;
// Channel ranges can come from workspace files: 2^20 + 1 entries is far above any real scale.
constexpr double kMaxChannelRange = 1048576;
// A slider drag makes a new key per value. Transforms hold their own tables, so eviction changes no
// result; the byte bound keeps a file full of long scales from filling memory.
constexpr size_t kMaxCachedTables = 256;
constexpr size_t kMaxCachedBytes = size_t{256} << 20;
// The default plot table of a channel with range 262144, answered for parameters no table can be
// built from.
constexpr double kDefaultRange = 4096, kDefaultMax = 262144, kDefaultPos = 4.418539921951662, kDefaultNeg = 0,
                 kDefaultWidthBasis = -1000;

// A bucket whose candidates span at most this many entries is resolved by counting.
constexpr size_t kCountedSpan = 4;

// The bucket of a value: monotone in v (a subtraction, a positive scale and a floor), so an entry in a
// lower bucket than v is below v and one in a higher bucket is above it. Not a number goes to bucket 0.
size_t bucketOf(const SegmentIndex& index, double v) {
    const double t = (v - index.first) * index.scale;
    const size_t last = index.below.size() - 2;
    if (!(t >= 0)) return 0;
    if (t >= static_cast<double>(last)) return last;
    return static_cast<size_t>(t);
}

// Nothing for a column the search could not rely on (not ascending, not finite, too short): such a
// column keeps the plain search. 4 bytes a bucket, bucketsPerSegment buckets an entry.
std::shared_ptr<const SegmentIndex> indexFor(const std::vector<double>& a, size_t bucketsPerSegment) {
    const size_t n = a.size();
    if (n < 3 || n > (size_t{1} << 30)) return nullptr;
    for (size_t j = 0; j < n; ++j)
        if (!std::isfinite(a[j]) || (j > 0 && !(a[j - 1] <= a[j]))) return nullptr;
    const double span = a[n - 1] - a[0];
    const size_t buckets = bucketsPerSegment * (n - 1);
    const double scale = static_cast<double>(buckets) / span;
    if (!(span > 0) || !std::isfinite(span) || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    auto index = std::make_shared<SegmentIndex>();
    index->n = n;
    index->first = a[0];
    index->scale = scale;
    index->below.assign(buckets + 1, 0);
    for (double v : a) ++index->below[bucketOf(*index, v) + 1];
    for (size_t k = 1; k <= buckets; ++k) index->below[k] += index->below[k - 1];
    return index;
}

double interpolate(const std::vector<double>& a, const std::vector<double>& b, const SegmentIndex* index,
                   double v) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return v;
    if (n == 1) return b[0];
    if (v <= a[0]) return b[0] + (v - a[0]) * (b[1] - b[0]) / (a[1] - a[0]);
    if (a[n - 1] <= v) return b[n - 1] + (v - a[n - 1]) * (b[n - 1] - b[n - 2]) / (a[n - 1] - a[n - 2]);
    // a[lo] <= v < a[hi] throughout (not a number: hi falls to 1), so the search ends on the largest lo
    // with a[lo] <= v. The index narrows the start to the entries of v's bucket: the last entry of a
    // lower bucket is below v, the first of a higher one above it.
    size_t lo = 0, hi = n - 1;
    if (index && index->n == n) {
        const size_t k = bucketOf(*index, v);
        const size_t below = index->below[k];
        lo = below > 0 ? below - 1 : 0;
        hi = std::min<size_t>(index->below[k + 1], n - 1);
        if (hi - lo <= kCountedSpan) {
            // The answer is lo plus the entries of (lo, lo + 3] at or below v: those are the first
            // ones (ascending), and any from hi on are above v. Counting takes no branch to mispredict.
            const size_t last = n - 1;
            lo += size_t{a[std::min(lo + 1, last)] <= v} + size_t{a[std::min(lo + 2, last)] <= v} +
                  size_t{a[std::min(lo + 3, last)] <= v};
            hi = lo + 1;
        }
    }
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (a[mid] <= v) lo = mid;
        else hi = mid;
    }
    return b[lo] + (v - a[lo]) / (a[hi] - a[lo]) * (b[hi] - b[lo]);
}

size_t indexBytes(const SegmentIndex* index) { return index ? index->below.size() * sizeof(uint32_t) : 0; }

size_t tableBytes(const Table& t) {
    return (t.x.size() + t.y.size()) * sizeof(double) + indexBytes(t.xIndex.get()) + indexBytes(t.yIndex.get());
}

// Least recently used first out: `order` holds the keys, most recent at the front.
struct Cache {
    struct Entry {
        std::shared_ptr<const Table> table;
        std::list<std::string>::iterator position;
    };
    std::mutex lock;
    std::unordered_map<std::string, Entry> tables;
    std::list<std::string> order;
    size_t bytes = 0;
    std::function<void()> missHook;

    std::shared_ptr<const Table> find(const std::string& key) {
        const auto it = tables.find(key);
        if (it == tables.end()) return nullptr;
        order.splice(order.begin(), order, it->second.position);
        return it->second.table;
    }

    void store(const std::string& key, std::shared_ptr<const Table> table) {
        if (const auto it = tables.find(key); it != tables.end()) {
            bytes -= tableBytes(*it->second.table);
            order.erase(it->second.position);
            tables.erase(it);
        }
        bytes += tableBytes(*table);
        order.push_front(key);
        tables.emplace(key, Entry{std::move(table), order.begin()});
        while (tables.size() > 1 && (tables.size() > kMaxCachedTables || bytes > kMaxCachedBytes)) {
            const auto oldest = tables.find(order.back());
            bytes -= tableBytes(*oldest->second.table);
            tables.erase(oldest);
            order.pop_back();
        }
    }
};

Cache& cache() {
    static Cache* shared = new Cache;  // lives until the process ends, never destroyed under a user
    return *shared;
}

}  // namespace

double Table::interp(double v) const { return interpolate(x, y, xIndex.get(), v); }
double Table::interpInv(double v) const { return interpolate(y, x, yIndex.get(), v); }

std::string cacheKey(double channelRange, double maxValue, double pos, double neg, double widthBasis) {
    std::string key = NumberText::description(channelRange);
    for (double v : {maxValue, pos, neg, widthBasis}) {
        key += '|';
        key += NumberText::description(v);
    }
    return key;
}

double solveNegativeRange(double b, double w) {
    if (w == 0) return b;
    double lo = 0, hi = b, d = b / 2, step = b;
    const double c = w * b - 2 * std::log(b);
    double f = c + w * d + 2 * std::log(d);
    for (int i = 0; i < 100; ++i) {
        const double slope = w + 2 / d;
        if (((d - hi) * slope - f) * ((d - lo) * slope - f) < 0 && std::fabs(step * slope) >= std::fabs(2 * f)) {
            step = f / slope;
            const double before = d;
            d -= step;
            if (d == before) return d;
        } else {
            step = (hi - lo) / 2;
            d = lo + step;
            if (d == lo) return d;
        }
        if (std::fabs(step) < 1e-12) return d;
        f = c + w * d + 2 * std::log(d);
        if (f < 0) lo = d;
        else hi = d;
    }
    return d;
}

namespace {

struct Shape {
    double width, decades, extra, zero;
};

// Steps 1 to 5 of the build; nothing when no table can be built from the parameters (FlowJo scales
// come from files): not finite, a range outside 1 ... 2^20, a maximum not above 0, no positive total
// width, or a zero channel outside the table.
std::optional<Shape> shapeFor(double range, double maxValue, double pos, double neg, double widthBasis) {
    if (!(range >= 1 && range <= kMaxChannelRange)) return std::nullopt;  // NaN fails too
    if (!std::isfinite(maxValue) || !(maxValue > 0) || !std::isfinite(pos) || !std::isfinite(neg)) return std::nullopt;
    double width = std::log10(-widthBasis);
    if (!(width <= 3 && width >= 0.5)) width = 0.5;
    double decades = pos - width / 2;
    const double extra = (neg >= 0 ? neg : 0) + width / 2;
    if (!(extra + decades > 0)) return std::nullopt;
    const double zero = std::min(std::floor(range * 0.5), std::floor(range * extra / (extra + decades)));
    if (!(zero >= 0 && zero <= range)) return std::nullopt;
    if (zero > 0) decades = range * extra / zero;
    if (!(decades > 0) || !std::isfinite(decades)) return std::nullopt;
    return Shape{width / (2 * decades), decades, extra, zero};
}

}  // namespace

Table build(double channelRange, double maxValue, double pos, double neg, double widthBasis) {
    auto shape = shapeFor(channelRange, maxValue, pos, neg, widthBasis);
    double range = channelRange, maximum = maxValue;
    if (!shape) {
        range = kDefaultRange;
        maximum = kDefaultMax;
        shape = shapeFor(kDefaultRange, kDefaultMax, kDefaultPos, kDefaultNeg, kDefaultWidthBasis);
    }
    const double width = shape->width, decades = shape->decades, extra = shape->extra, zero = shape->zero;
    const double positiveRange = decades * kLn10;
    const double minimum = maximum / std::exp(positiveRange);
    const double negativeRange = solveNegativeRange(positiveRange, width);

    const size_t n = static_cast<size_t>(range) + 1;  // range in [1, 2^20]
    Table t;
    t.x.resize(n);
    t.y.resize(n);
    std::vector<double> negatives(n);
    const double s = std::exp((extra / decades + width) * (positiveRange + negativeRange));
    for (size_t j = 0; j < n; ++j) {
        const double f = static_cast<double>(j) / static_cast<double>(n);
        t.y[j] = range / static_cast<double>(n - 1) * static_cast<double>(j);
        t.x[j] = std::exp(positiveRange * f);
        negatives[j] = std::exp(-negativeRange * f) * s;
    }
    const size_t z = static_cast<size_t>(zero);  // zero <= floor(range / 2), so 2z <= n - 1
    const double offset = t.x[z] - negatives[z];
    for (size_t j = z; j < n; ++j) t.x[j] = minimum * (t.x[j] - negatives[j] - offset);
    for (size_t j = 0; j < z; ++j) t.x[j] = -t.x[2 * z - j];
    t.cr = t.y[n - 1];
    // Data values crowd near zero, so x takes more buckets; y is evenly spaced.
    t.xIndex = indexFor(t.x, 4);
    t.yIndex = indexFor(t.y, 2);
    return t;
}

std::shared_ptr<const Table> getShared(double channelRange, double maxValue, double pos, double neg,
                                       double widthBasis) {
    const std::string key = cacheKey(channelRange, maxValue, pos, neg, widthBasis);
    Cache& c = cache();
    std::function<void()> hook;
    {
        std::lock_guard guard(c.lock);
        if (auto found = c.find(key)) return found;
        hook = c.missHook;
    }
    if (hook) hook();
    auto table = std::make_shared<const Table>(build(channelRange, maxValue, pos, neg, widthBasis));
    std::lock_guard guard(c.lock);
    c.store(key, table);
    return table;
}

namespace detail {

void setMissHookForTesting(std::function<void()> hook) {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    c.missHook = std::move(hook);
}

size_t cachedTableCount() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    return c.tables.size();
}

}  // namespace detail

Table get(double channelRange, double maxValue, double pos, double neg, double widthBasis) {
    return *getShared(channelRange, maxValue, pos, neg, widthBasis);
}

}  // namespace kestrilo::FjBiexTable
