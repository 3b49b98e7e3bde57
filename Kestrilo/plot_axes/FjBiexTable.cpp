#include "plot_axes/FjBiexTable.h"

#include "plot_axes/FjBiexTableDetail.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kestrilo::FjBiexTable {
namespace {

constexpr double kLn10 = 2.302585092994046;
// Tables are never evicted and channel ranges can come from workspace files: 65537 entries (1 MiB)
// is far above any real scale and keeps a hostile range from taking unbounded memory.
constexpr double kMaxChannelRange = 65536;

double interpolate(const std::vector<double>& a, const std::vector<double>& b, double v) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return v;
    if (n == 1) return b[0];
    if (v <= a[0]) return b[0] + (v - a[0]) * (b[1] - b[0]) / (a[1] - a[0]);
    if (a[n - 1] <= v) return b[n - 1] + (v - a[n - 1]) * (b[n - 1] - b[n - 2]) / (a[n - 1] - a[n - 2]);
    size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (a[mid] <= v) lo = mid;
        else hi = mid;
    }
    return b[lo] + (v - a[lo]) / (a[hi] - a[lo]) * (b[hi] - b[lo]);
}

struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const Table>> tables;
    std::function<void()> missHook;
};

Cache& cache() {
    static Cache* shared = new Cache;  // lives until the process ends, never destroyed under a user
    return *shared;
}

}  // namespace

double Table::interp(double v) const { return interpolate(x, y, v); }
double Table::interpInv(double v) const { return interpolate(y, x, v); }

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

Table build(double channelRange, double maxValue, double pos, double neg, double widthBasis) {
    // No caller of the plots supplies such values, but FlowJo scales come from files: bring them into
    // the range a table can be built from, so the zero channel is a whole number inside the table.
    double range = channelRange;
    if (!(range >= 1)) range = 1;
    if (range > kMaxChannelRange) range = kMaxChannelRange;
    const double maximum = std::isfinite(maxValue) && maxValue > 0 ? maxValue : 262144;
    const double negative = std::isfinite(neg) && neg >= 0 ? neg : 0;
    const double positive = std::isfinite(pos) && pos + negative > 0 ? pos : 1;

    double width = std::log10(-widthBasis);
    if (!(width <= 3 && width >= 0.5)) width = 0.5;
    double decades = positive - width / 2;
    const double extra = negative + width / 2;
    double zero = std::min(std::floor(range * 0.5), std::floor(range * extra / (extra + decades)));
    // pos + neg > 0 keeps the ratio positive; the guard catches what rounding of extreme values leaves.
    if (!(zero >= 0)) zero = 0;
    if (zero > 0) decades = range * extra / zero;
    width = width / (2 * decades);
    const double positiveRange = decades * kLn10;
    const double minimum = maximum / std::exp(positiveRange);
    const double negativeRange = solveNegativeRange(positiveRange, width);

    const size_t n = static_cast<size_t>(range) + 1;  // range in [1, 65536]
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
    return t;
}

namespace detail {

std::shared_ptr<const Table> getShared(double channelRange, double maxValue, double pos, double neg,
                                       double widthBasis) {
    const std::string key = cacheKey(channelRange, maxValue, pos, neg, widthBasis);
    Cache& c = cache();
    std::function<void()> hook;
    {
        std::lock_guard guard(c.lock);
        if (const auto it = c.tables.find(key); it != c.tables.end()) return it->second;
        hook = c.missHook;
    }
    if (hook) hook();
    auto table = std::make_shared<const Table>(build(channelRange, maxValue, pos, neg, widthBasis));
    std::lock_guard guard(c.lock);
    c.tables[key] = table;
    return table;
}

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
    return *detail::getShared(channelRange, maxValue, pos, neg, widthBasis);
}

}  // namespace kestrilo::FjBiexTable
