#pragma once
// The index filter under every gate test: keep the event indices a predicate accepts, in their order,
// serially for small populations and in contiguous pieces on the shared worker pool for large ones.
// A template so the membership tests inline their predicates; MetalGating::filterParallel wraps it.
#include "foundation/Dispatch.h"
#include "foundation/HugePages.h"
#include "foundation/ScratchCache.h"
#include "gating/GatingThresholds.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrilo::MetalGating {

// Workers for a processor count: 2 to 8.
inline int64_t filterWorkerCount(int64_t processors) { return std::clamp<int64_t>(processors, 2, 8); }
// Chunk length for n indices over w workers, rounded up.
inline size_t filterChunkLength(size_t n, int64_t workers) { return (n + size_t(workers) - 1) / size_t(workers); }

// Where a keep step appends the indices it keeps: the result itself (serially), or a parallel
// piece's own stretch of scratch room, which has space for every index of the piece.
class KeptIndices {
public:
    explicit KeptIndices(std::vector<int32_t>& into) : into_(&into) {}
    explicit KeptIndices(int32_t* room) : room_(room) {}
    void append(const int32_t* first, size_t n) {
        if (into_) into_->insert(into_->end(), first, first + n);
        else std::memcpy(room_ + size_, first, n * sizeof(int32_t));
        size_ += n;
    }
    size_t size() const { return size_; }

private:
    std::vector<int32_t>* into_ = nullptr;
    int32_t* room_ = nullptr;
    size_t size_ = 0;
};

// Writes every index and advances past it only when pred holds: whether an event is kept is close to
// random, and a branch on it would be mispredicted about every other time. The writes go to a small
// block that stays in cache; only the kept indices reach kept, whose pages are touched as it grows.
template <class Pred>
void keepIndices(const int32_t* begin, const int32_t* end, KeptIndices& kept, const Pred& pred) {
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
        kept.append(block, n);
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

// Pieces of a parallel filter per worker, handed out as workers come free: on a busy machine a
// worker that starts late or is interrupted then holds up the others less.
constexpr int64_t kPiecesPerWorker = 3;

// The indices of pop that keep appends, in pop's order. keep(begin, end, kept) appends to kept the
// kept indices of [begin, end), in order. In parallel each piece keeps into its own stretch of one
// scratch room, kept between calls so that its pages are not fresh each time; the result is then
// reserved once from the pieces' counts and the pieces appended in order: one pass of writes into
// fresh pages, where zero-filling the result first and copying the pieces in parallel took two.
template <class Keep>
std::vector<int32_t> filterWith(const std::vector<int32_t>& pop, const Keep& keep, bool parallel) {
    const size_t n = pop.size();
    const GatingThresholds thresholds = gatingThresholds();
    if (!parallel || n < thresholds.parallelMinIndices) {
        std::vector<int32_t> joined = indexRoom(n);
        KeptIndices kept(joined);
        keep(pop.data(), pop.data() + n, kept);
        return joined;
    }
    int64_t workers = filterWorkerCount(activeProcessorCount());
    if (thresholds.parallelWorkers > 0) workers = std::min(workers, int64_t(thresholds.parallelWorkers));
    const size_t pieces = size_t(workers * kPiecesPerWorker);
    const size_t chunk = filterChunkLength(n, int64_t(pieces));
    const auto startOf = [&](size_t c) { return std::min(c * chunk, n); };
    const Scratch<int32_t> room(n);
    std::vector<size_t> counts(pieces);
    std::atomic<size_t> next{0};
    concurrentPerform(workers, [&](int64_t) {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            KeptIndices kept(room.get() + startOf(c));
            keep(pop.data() + startOf(c), pop.data() + std::min(startOf(c) + chunk, n), kept);
            counts[c] = kept.size();
        }
    });
    size_t total = 0;
    for (const size_t count : counts) total += count;
    std::vector<int32_t> joined = indexRoom(total);
    for (size_t c = 0; c < pieces; ++c) {
        const int32_t* first = room.get() + startOf(c);
        joined.insert(joined.end(), first, first + counts[c]);
    }
    return joined;
}

template <class Pred>
std::vector<int32_t> filterIndices(const std::vector<int32_t>& pop, const Pred& pred, bool parallel) {
    return filterWith(
        pop, [&pred](const int32_t* begin, const int32_t* end, KeptIndices& kept) { keepIndices(begin, end, kept, pred); },
        parallel);
}

}  // namespace kestrilo::MetalGating
