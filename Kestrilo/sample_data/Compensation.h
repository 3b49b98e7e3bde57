#pragma once
// Spillover inversion and the compensation of event columns with it. Pure functions, callable
// from any thread.
#include "sample_data/Spillover.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo::Compensation {

struct Result {
    // The input columns, with each compensated column replacing its input.
    std::vector<std::vector<float>> compensated;
    // Indices into `compensated` of the columns that were replaced.
    std::set<int64_t> compSet;
    bool operator==(const Result&) const = default;
};

// Gauss-Jordan inverse of a square matrix with partial pivoting; a column whose best pivot is below
// 1e-12 is skipped, so a singular matrix never fails. Only the first m.size() entries of each row
// are read; a shorter row reads as zeros there.
std::vector<std::vector<double>> invert(const std::vector<std::vector<double>>& m);

// Compensates the columns whose detector names (case-insensitively) match the spillover's names:
// each event's matched values x become x · inv(S), S being the spillover restricted to the matched
// names. `outputChannels`, when present, limits which matched columns are written. A misshapen
// spillover, fewer than two matched names, nothing to write, or a matched column whose length
// differs from the first column's leave the data unchanged with an empty compSet.
// `data` is taken by value: pass it with std::move to reuse the unchanged columns without a copy.
Result apply(std::vector<std::vector<float>> data, const std::vector<std::string>& channelDetectorNames,
             const std::optional<Spillover>& spill,
             const std::optional<std::set<int64_t>>& outputChannels = std::nullopt);

}  // namespace kestrilo::Compensation
