#pragma once
// Statistics by their plain serial rules, to hold the fast paths against.
#include "foundation/NanLastMedian.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace kestrilo::testing {

// The rules as one serial pass states them: a selection on a copy, sums in the values' order, and
// the first lowest and highest value of a scan.
struct SerialStats {
    static double median(std::vector<float> v) { return nanLastMedianInPlace(std::span<float>(v)); }
    static double mean(const std::vector<float>& v) {
        double sum = 0;
        for (const float x : v) sum += double(x);
        return sum / double(v.size());
    }
    static double sd(const std::vector<float>& v) {
        const double m = mean(v);
        double squares = 0;
        for (const float x : v) squares += (double(x) - m) * (double(x) - m);
        return std::sqrt(squares / double(v.size() > 1 ? v.size() - 1 : 1));
    }
    static double geomean(const std::vector<float>& v) {
        double logs = 0;
        int64_t used = 0;
        for (const float x : v)
            if (x > 0) logs += std::log(double(x)), ++used;
        return used ? std::exp(logs / double(used)) : 0;
    }
    static double mode(const std::vector<float>& v) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const float x : v) {
            if (double(x) < lo) lo = x;
            if (double(x) > hi) hi = x;
        }
        if (lo == hi) return lo;
        std::vector<int64_t> bins(256);
        for (const float x : v) {
            const double t = (double(x) - lo) / (hi - lo) * 256;
            if (!std::isnan(t)) bins[size_t(std::clamp(std::trunc(t), 0.0, 255.0))]++;
        }
        const size_t best = size_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
        return lo + (hi - lo) * ((double(best) + 0.5) / 256);
    }
};

}  // namespace kestrilo::testing
