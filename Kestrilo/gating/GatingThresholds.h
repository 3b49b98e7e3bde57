#pragma once
// The sizes from which the gate tests change method. Every caller keeps the defaults; a fuzz target
// or a test lowers them so that small inputs take the parallel pieces and the polygon grid, where
// the plain serial test can check every verdict.
#include <cstddef>

namespace kestrilo::MetalGating {

struct GatingThresholds {
    size_t parallelMinIndices = 30000;  // a parallel filter works in pieces from this many indices on
    size_t gridEventsPerVertex = 4096;  // a polygon builds its grid for this many events a vertex
    size_t parallelWorkers = 0;         // the most workers a parallel filter takes; 0: one a processor
    bool operator==(const GatingThresholds&) const = default;
};

GatingThresholds gatingThresholds();
// Not while gates are applied: each reads the thresholds as it starts.
void setGatingThresholds(const GatingThresholds& thresholds);

}  // namespace kestrilo::MetalGating
