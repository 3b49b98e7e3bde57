#pragma once
// For tests of failed writes: while it runs, files may not grow beyond a limit, so write() fails
// with EFBIG (the signal that would stop the process is ignored meanwhile). Works as root too,
// where permission bits would not stop a write.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace kestrilo::testing {

template <class F>
void withFileSizeLimit(rlim_t limit, F action) {
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    action();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
}

}  // namespace kestrilo::testing
