#pragma once
// The median with not-a-number values ordered after every number, so the ordering stays strict and
// weak and a population with a few NaN values still has a numeric median.
#include <algorithm>
#include <cmath>
#include <span>

namespace kestrilo {

template <class T>
bool lessNanLast(T a, T b) {
    return a < b || (!std::isnan(a) && std::isnan(b));
}

// The middle value, or the mean of the two middle values for an even count; 0 for none. Reorders
// values: selecting the middle gives the numbers of a full sort in linear time.
template <class T>
double nanLastMedianInPlace(std::span<T> values) {
    const size_t n = values.size();
    if (n == 0) return 0;
    const auto middle = values.begin() + std::ptrdiff_t(n / 2);
    std::nth_element(values.begin(), middle, values.end(), lessNanLast<T>);
    const double upper = double(*middle);
    if (n % 2 == 1) return upper;
    const double lower = double(*std::max_element(values.begin(), middle, lessNanLast<T>));
    return (lower + upper) * 0.5;
}

}  // namespace kestrilo
