#pragma once
// Counting many events: columns turned into display positions a block at a time (one transform call
// per block, not per value), and large inputs split into parts counted on the shared pool. Counts are
// exact, so tallies summed over parts equal one serial pass.
#include "foundation/Dispatch.h"
#include "plot_axes/PlotTransform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kestrilo::MetalDensityCompute::detail {

inline constexpr size_t kDisplayBlock = 4096;
// No part holds more events than this, so its counts fit an int32 without a check.
inline constexpr size_t kMaxPartEvents = size_t{1} << 30;

// One part per processor at most, each with at least minPerPart events (a separate tally pays for
// itself only then), and enough parts that none exceeds kMaxPartEvents.
inline size_t partCount(size_t n, size_t minPerPart) {
    const size_t processors = static_cast<size_t>(std::max<int64_t>(activeProcessorCount(), 1));
    const size_t wanted = std::min(n / std::max<size_t>(minPerPart, 1), processors);
    const size_t needed = n / kMaxPartEvents + 1;
    return std::max(wanted, needed);
}

struct PartRange {
    size_t begin = 0, end = 0;
};
inline PartRange partRange(size_t n, size_t parts, size_t p) {
    const size_t base = n / parts, extra = n % parts;
    const size_t begin = p * base + std::min(p, extra);
    return {begin, begin + base + (p < extra ? 1 : 0)};
}

// body(p) for every part; a single part runs on the calling thread.
inline void forEachPart(size_t parts, const std::function<void(size_t)>& body) {
    if (parts <= 1) {
        body(0);
        return;
    }
    concurrentPerform(static_cast<int64_t>(parts), [&](int64_t p) { body(static_cast<size_t>(p)); });
}

// f(d, count) for each block of display positions of x[begin, end).
template <class F>
void forDisplayBlocks(std::span<const float> x, const PlotTransform& t, size_t begin, size_t end, F&& f) {
    std::vector<double> d(kDisplayBlock);
    for (size_t at = begin; at < end; at += kDisplayBlock) {
        const size_t count = std::min(kDisplayBlock, end - at);
        t.toDispBatch(x.subspan(at, count), d);
        f(d.data(), count);
    }
}

// f(dx, dy, count) for each block of display positions of x and y over [begin, end).
template <class F>
void forDisplayBlocks(std::span<const float> x, std::span<const float> y, const PlotTransform& xTrans,
                      const PlotTransform& yTrans, size_t begin, size_t end, F&& f) {
    std::vector<double> dx(kDisplayBlock), dy(kDisplayBlock);
    for (size_t at = begin; at < end; at += kDisplayBlock) {
        const size_t count = std::min(kDisplayBlock, end - at);
        xTrans.toDispBatch(x.subspan(at, count), dx);
        yTrans.toDispBatch(y.subspan(at, count), dy);
        f(dx.data(), dy.data(), count);
    }
}

}  // namespace kestrilo::MetalDensityCompute::detail
