#pragma once
// The last step of a bench program's own main, once its application is set up: the registered
// benchmarks run with the command line, as BENCHMARK_MAIN runs them.
#include <benchmark/benchmark.h>

namespace bench_main {

inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_main
