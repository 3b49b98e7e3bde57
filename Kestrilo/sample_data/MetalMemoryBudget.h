#pragma once
// Byte budgets of the three memory-hungry caches (event store, plot data, export plot data),
// derived from the GPU's recommended working set. Set once at launch, read from any thread.
#include <atomic>
#include <cstdint>

namespace kestrilo::MetalMemoryBudget {

inline constexpr double fraction = 0.2;
inline constexpr int64_t floorBytes = 402653184;    // 384 MiB
inline constexpr int64_t ceilBytes = 6442450944;    // 6 GiB
inline constexpr int64_t defaultWorkingSet = 2147483648;   // 2 GiB, until launch knows the device's
inline constexpr int64_t exportCacheFloorBytes = 134217728;   // 128 MiB

// The GPU's recommended working set in bytes; launch sets it before any budget is read.
inline std::atomic<int64_t> recommendedWorkingSet{defaultWorkingSet};

// The working set × fraction, truncated toward zero, clamped to [floorBytes, ceilBytes].
int64_t totalFor(int64_t workingSet);
int64_t total();
int64_t eventStore();                 // total × 45 / 100
int64_t plotData();                   // total × 55 / 100: the plot data store's initial budget
int64_t exportPlotDataCache();        // max(128 MiB, total × 55 / 200): the export cache's budget

}  // namespace kestrilo::MetalMemoryBudget
