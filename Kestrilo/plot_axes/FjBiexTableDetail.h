#pragma once
// Private to plot_axes and its tests: the cache's size and a hook for the tests of the build race.
#include "plot_axes/FjBiexTable.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace kestrilo::FjBiexTable::detail {

// Called, outside the lock, after every cache miss and before the build. Tests only.
void setMissHookForTesting(std::function<void()> hook);
size_t cachedTableCount();

}  // namespace kestrilo::FjBiexTable::detail
