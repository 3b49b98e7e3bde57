#pragma once
// Private to plot_axes and its tests: the cache's shared entries and a hook for the tests of the
// build race.
#include "plot_axes/FjBiexTable.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace kestrilo::FjBiexTable::detail {

// As get(), without copying: the cache's own entry (transforms keep it).
std::shared_ptr<const Table> getShared(double channelRange, double maxValue, double pos, double neg,
                                       double widthBasis);

// Called, outside the lock, after every cache miss and before the build. Tests only.
void setMissHookForTesting(std::function<void()> hook);
size_t cachedTableCount();

}  // namespace kestrilo::FjBiexTable::detail
