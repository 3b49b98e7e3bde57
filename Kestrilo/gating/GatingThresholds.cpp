/*
 * Keeps the process-wide thresholds in three atomics that start from the struct's defaults, so
 * filters on several threads can read them without a lock.
 */
#include "gating/GatingThresholds.h"

#include <atomic>

namespace kestrilo::MetalGating {

namespace {

std::atomic<size_t> parallelMinIndicesNow{GatingThresholds{}.parallelMinIndices};
std::atomic<size_t> gridEventsPerVertexNow{GatingThresholds{}.gridEventsPerVertex};
std::atomic<size_t> parallelWorkersNow{GatingThresholds{}.parallelWorkers};

}  // namespace

GatingThresholds gatingThresholds() {
    // The fields are loaded one by one, so a read overlapping setGatingThresholds may combine old
    // and new values.
    return {parallelMinIndicesNow.load(std::memory_order_relaxed), gridEventsPerVertexNow.load(std::memory_order_relaxed),
            parallelWorkersNow.load(std::memory_order_relaxed)};
}

void setGatingThresholds(const GatingThresholds& thresholds) {
    parallelMinIndicesNow.store(thresholds.parallelMinIndices, std::memory_order_relaxed);
    gridEventsPerVertexNow.store(thresholds.gridEventsPerVertex, std::memory_order_relaxed);
    parallelWorkersNow.store(thresholds.parallelWorkers, std::memory_order_relaxed);
}

}  // namespace kestrilo::MetalGating
