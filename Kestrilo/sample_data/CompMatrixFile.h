#pragma once
// The compensation matrix file ("compensation_matrix.json"): the preset record as pretty-printed JSON
// with sorted keys, and the checks an imported one passes before it may change a matrix. Pure
// functions, callable from any thread.
#include "sample_data/CompMath.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrilo::CompMatrixFile {

// A matrix file is a few kilobytes; anything far larger is not one.
inline constexpr size_t kMaxFileBytes = size_t{16} << 20;

// The record as the file holds it. None when a number cannot be written (not finite).
std::optional<std::string> encode(const CompMath::CompPreset& record);
// The record of a file's bytes; none unless it has every key of the right type and at least one
// name and one row.
std::optional<CompMath::CompPreset> decode(std::span<const uint8_t> bytes);

enum class ImportRefusal { none, invalid, unknownName };
struct ImportCheck {
    ImportRefusal refusal = ImportRefusal::none;
    std::string unknownName;  // the first name of the file that the matrix lacks
};
// Refuses a record that is not square of its names or holds a number that is not finite, and one
// naming a parameter missing from spillNames (compared upper-cased).
ImportCheck checkImported(const CompMath::CompPreset& record, const std::vector<std::string>& spillNames);

// mat with every entry whose two names the file has (upper-cased) taken from the file; the first
// name of the file that matches counts.
CompMath::Matrix mergeImported(const CompMath::Matrix& mat, const std::vector<std::string>& spillNames,
                               const CompMath::CompPreset& record);

// Whether every entry is finite and the sub-matrix of the matched channels can be inverted.
bool compensationUsable(const CompMath::Matrix& mat, const std::vector<CompMath::ChannelPair>& fluor);

}  // namespace kestrilo::CompMatrixFile
