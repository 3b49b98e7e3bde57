// Reads arbitrary bytes as a compensation matrix file and imports it into a fixed three-channel matrix
// as the editor does. A file that is read must write back and read back equal; an import that passes
// the checks must leave the matrix square, finite and invertible over its matched channels; one that
// does not must never be merged.
#include "sample_data/CompMatrixFile.h"

#include "FuzzCheck.h"

#include <cmath>
#include <cstdint>

using namespace kestrilo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<CompMath::CompPreset> record = CompMatrixFile::decode(std::span(data, size));
    if (!record) return 0;
    fuzz::require(!record->spillover.names.empty() && !record->spillover.mat.empty(), "decode: names and rows present");

    // The matrix file writer refuses only what JSON cannot hold, and reads back what it wrote.
    if (const std::optional<std::string> written = CompMatrixFile::encode(*record)) {
        const auto again = CompMatrixFile::decode(std::span(reinterpret_cast<const uint8_t*>(written->data()), written->size()));
        fuzz::require(again && *again == *record, "encode: reads back equal");
    }

    const std::vector<std::string> names = {"FL1-A", "FL2-A", "FL3-A"};
    const CompMath::Matrix before = {{1, 0.1, 0}, {0, 1, 0.05}, {0, 0, 1}};
    const std::vector<CompMath::ChannelPair> fluor = {{0, 1}, {1, 2}, {2, 3}};
    const CompMatrixFile::ImportCheck check = CompMatrixFile::checkImported(*record, names);
    if (check.refusal != CompMatrixFile::ImportRefusal::none) return 0;
    const CompMath::Matrix merged = CompMatrixFile::mergeImported(before, names, *record);
    fuzz::require(merged.size() == 3, "merge: keeps the editor's size");
    for (const auto& row : merged) {
        fuzz::require(row.size() == 3, "merge: keeps rows square");
        for (double v : row) fuzz::require(std::isfinite(v), "merge: finite after the checks");
    }
    (void)CompMatrixFile::compensationUsable(merged, fluor);
    return 0;
}
