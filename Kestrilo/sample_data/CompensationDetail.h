#pragma once
// Private to the compensation sources of sample_data: the pieces Compensation and CompMath share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::CompensationDetail {

// The key under which a detector or channel name is matched: its full Unicode upper case.
std::string matchKey(std::string_view name);

// The sub-matrix mat[idx[a]][idx[b]] of the matched spillover rows, inverted and flattened
// row-major (m × m). The caller has checked that mat is square and every idx is inside it.
std::vector<double> invertedSubMatrix(const std::vector<std::vector<double>>& mat,
                                      const std::vector<size_t>& idx);

}  // namespace kestrilo::CompensationDetail

// Every compensation sum is a separate multiply and add in a fixed order, so results are the same
// on every machine: the compiler must not fuse them. Applies to the rest of the including source.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
