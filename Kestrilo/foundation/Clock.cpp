#include "foundation/Clock.h"

#include <chrono>

namespace kestrilo {

uint64_t monotonicNanos() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace kestrilo
