#pragma once
// The index filter under every gate test: keep the event indices a predicate accepts, in their order,
// serially for small populations and in contiguous chunks on the shared worker pool for large ones.
// A template so the membership tests inline their predicates; MetalGating::filterParallel wraps it.
#include "foundation/Dispatch.h"
#include "foundation/HugePages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrilo::MetalGating {

constexpr size_t kParallelMinIndices = 30000;

// Workers for a processor count: 2 to 8.
inline int64_t filterWorkerCount(int64_t processors) { return std::clamp<int64_t>(processors, 2, 8); }
// Chunk length for n indices over w workers, rounded up.
inline size_t filterChunkLength(size_t n, int64_t workers) { return (n + size_t(workers) - 1) / size_t(workers); }

// Writes every index and advances past it only when pred holds: whether an event is kept is close to
// random, and a branch on it would be mispredicted about every other time. The writes go to a small
// block that stays in cache; only the kept indices reach kept, whose pages are touched as it grows.
template <class Pred>
void keepIndices(const int32_t* begin, const int32_t* end, std::vector<int32_t>& kept, const Pred& pred) {
    constexpr size_t kBlock = 2048;
    int32_t block[kBlock];
    while (begin != end) {
        const int32_t* stop = begin + std::min<size_t>(kBlock, size_t(end - begin));
        size_t n = 0;
        for (; begin != stop; ++begin) {
            const int32_t i = *begin;
            block[n] = i;
            n += size_t(bool(pred(int64_t(i))));
        }
        kept.insert(kept.end(), block, block + n);
    }
}

// Room for n indices, on huge pages where the kernel grants them: a population is written once into
// fresh memory, and on small pages the faults cost more than the writes.
inline std::vector<int32_t> indexRoom(size_t n) {
    std::vector<int32_t> room;
    room.reserve(n);
    adviseHugePages(room.data(), n * sizeof(int32_t));
    return room;
}

template <class Pred>
std::vector<int32_t> filterIndices(const std::vector<int32_t>& pop, const Pred& pred, bool parallel) {
    const size_t n = pop.size();
    if (!parallel || n < kParallelMinIndices) {
        std::vector<int32_t> kept = indexRoom(n);
        keepIndices(pop.data(), pop.data() + n, kept, pred);
        return kept;
    }
    const int64_t workers = filterWorkerCount(activeProcessorCount());
    const size_t chunk = filterChunkLength(n, workers);
    std::vector<std::vector<int32_t>> slots(static_cast<size_t>(workers));  // each iteration writes only its own
    concurrentPerform(workers, [&](int64_t c) {
        const size_t start = size_t(c) * chunk, end = std::min(start + chunk, n);
        if (end <= start) return;
        std::vector<int32_t> kept = indexRoom(end - start);
        keepIndices(pop.data() + start, pop.data() + end, kept, pred);
        slots[size_t(c)] = std::move(kept);
    });
    size_t total = 0;
    for (const auto& slot : slots) total += slot.size();
    std::vector<int32_t> joined = indexRoom(total);
    for (const auto& slot : slots) joined.insert(joined.end(), slot.begin(), slot.end());
    return joined;
}

}  // namespace kestrilo::MetalGating
