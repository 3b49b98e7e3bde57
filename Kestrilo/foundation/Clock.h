#pragma once
#include <cstdint>

namespace kestrilo {

// Nanoseconds of a clock that never goes backwards (not the time of day); for durations only.
uint64_t monotonicNanos();

}  // namespace kestrilo
