#include "sample_data/MetalMemoryBudget.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::MetalMemoryBudget {

int64_t totalFor(int64_t workingSet) {
    // Clamped as a double first, so the conversion to an integer is always in range.
    const double t = std::trunc(static_cast<double>(workingSet) * fraction);
    return static_cast<int64_t>(std::clamp(t, static_cast<double>(floorBytes), static_cast<double>(ceilBytes)));
}

int64_t total() { return totalFor(recommendedWorkingSet.load(std::memory_order_relaxed)); }

int64_t eventStore() { return total() * 45 / 100; }

int64_t plotData() { return total() * 55 / 100; }

int64_t exportPlotDataCache() { return std::max(exportCacheFloorBytes, total() * 55 / 200); }

}  // namespace kestrilo::MetalMemoryBudget
