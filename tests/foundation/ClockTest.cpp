/*
 * Checks that monotonicNanos counts nanoseconds: sleep_for waits at least 2 ms, so there is a
 * lower bound but no upper one.
 */
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Clock, MonotonicNanosAdvancesAcrossASleep) {
    const uint64_t before = kestrilo::monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint64_t after = kestrilo::monotonicNanos();
    EXPECT_GE(after - before, 2'000'000u);
}
