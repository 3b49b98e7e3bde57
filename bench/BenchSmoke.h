#pragma once
// A bench program started with KESTRILO_BENCH_SMOKE set (as scripts/bench-smoke does under the
// sanitizers) runs only to show its rows work: small inputs, one short pass a row. Its numbers mean
// nothing then; without the variable every row keeps its full size and time.
#include <cstdint>
#include <cstdlib>

namespace bench_smoke {

inline bool on() {
    static const bool smoke = std::getenv("KESTRILO_BENCH_SMOKE") != nullptr;
    return smoke;
}

template <typename T>
T size(T full, T smoke) {
    return on() ? smoke : full;
}

inline double minTime(double seconds) { return on() ? 0.001 : seconds; }

inline int64_t iterations(int64_t count) { return on() ? 1 : count; }

}  // namespace bench_smoke
