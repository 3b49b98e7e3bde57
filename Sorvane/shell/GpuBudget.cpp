/*
 * Stores the driver's video memory figure as the shared working set and resizes the event store to
 * the budget that results.
 */
#include "shell/GpuBudget.h"

#include "sample_data/MetalEventStore.h"
#include "sample_data/MetalMemoryBudget.h"

#include "gpu/GpuDevice.h"

#include <memory>

namespace sorvane {

std::optional<int64_t> readVideoMemoryBytes() {
    const std::shared_ptr<GpuDevice> device = GpuDevice::shared();
    return device ? device->recommendedMaxWorkingSetSize() : std::nullopt;
}

int64_t applyGpuWorkingSet(std::optional<int64_t> videoMemoryBytes) {
    if (videoMemoryBytes && *videoMemoryBytes > 0)
        kestrilo::MetalMemoryBudget::recommendedWorkingSet.store(*videoMemoryBytes);
    // Read after the store above, so that a new figure already counts in this budget.
    const int64_t capacity = kestrilo::MetalMemoryBudget::eventStore();
    kestrilo::MetalEventStore::shared().setByteCapacity(capacity);
    return capacity;
}

}  // namespace sorvane
