#pragma once
// A broken invariant stops the fuzzer with its name, so the saved input says what went wrong.
#include <cstdio>
#include <cstdlib>

namespace kestrilo::fuzz {

inline void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace kestrilo::fuzz
