#pragma once
// The index filter under every gate test: keep the event indices a predicate accepts, in their order,
// serially for small populations and in contiguous chunks on the shared worker pool for large ones.
// A template so the membership tests inline their predicates; MetalGating::filterParallel wraps it.
#include "foundation/Dispatch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrilo::MetalGating {

constexpr size_t kParallelMinIndices = 30000;

// Workers for a processor count: 2 to 8.
inline int64_t filterWorkerCount(int64_t processors) { return std::clamp<int64_t>(processors, 2, 8); }
// Chunk length for n indices over w workers, rounded up.
inline size_t filterChunkLength(size_t n, int64_t workers) { return (n + size_t(workers) - 1) / size_t(workers); }

template <class Pred>
std::vector<int32_t> filterIndices(const std::vector<int32_t>& pop, const Pred& pred, bool parallel) {
    const size_t n = pop.size();
    if (!parallel || n < kParallelMinIndices) {
        std::vector<int32_t> kept;
        kept.reserve(n);
        for (int32_t i : pop)
            if (pred(int64_t(i))) kept.push_back(i);
        return kept;
    }
    const int64_t workers = filterWorkerCount(activeProcessorCount());
    const size_t chunk = filterChunkLength(n, workers);
    std::vector<std::vector<int32_t>> slots(static_cast<size_t>(workers));  // each iteration writes only its own
    concurrentPerform(workers, [&](int64_t c) {
        const size_t start = size_t(c) * chunk, end = std::min(start + chunk, n);
        if (end <= start) return;
        std::vector<int32_t> kept;
        kept.reserve(end - start);
        for (size_t p = start; p < end; ++p)
            if (pred(int64_t(pop[p]))) kept.push_back(pop[p]);
        slots[size_t(c)] = std::move(kept);
    });
    std::vector<int32_t> joined;
    joined.reserve(n / 2);
    for (const auto& slot : slots) joined.insert(joined.end(), slot.begin(), slot.end());
    return joined;
}

}  // namespace kestrilo::MetalGating
