#pragma once
// Diagnostic timings of the FCS reader and of the registry's population runs, process-wide. Private
// to sample_data, its tests and benchmarks.
#include <cstdint>
#include <mutex>

namespace kestrilo {

// Seconds spent in the reader's stages, summed over every successful parse. Read and written only
// under fcsParsePerfLock().
extern double gPerfFcsTextParse;
extern double gPerfFcsDataRead;
extern double gPerfFcsTail;
std::mutex& fcsParsePerfLock();
void resetFcsParsePerf();

// Seconds spent populating and the number of runs, over every registry of the process. Read and
// written only under populatePerfLock(); NativeFcsStore::resetPopulatePerf() sets all three to 0.
extern double gPerfPopulateTotal;
extern int64_t gPerfPopulateCalls;
extern int64_t gPerfRegistryReads;   // reads of a file's events by the registry (runs that found them stored read nothing)
std::mutex& populatePerfLock();

}  // namespace kestrilo
