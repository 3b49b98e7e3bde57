#pragma once
// Reads back the records a RecordingRenderBackend was handed, as the GPU would see them.
#include "RecordingRenderBackend.h"

#include <cstring>
#include <optional>
#include <vector>

namespace kestrilo::plot_testing {

template <class T>
std::vector<T> storedRecords(const std::optional<GPUBuffer>& buffer) {
    if (!buffer) return {};
    const auto& bytes = RecordingRenderBackend::stored(buffer->handle).bytes;
    std::vector<T> records(bytes.size() / sizeof(T));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(T));
    return records;
}

}  // namespace kestrilo::plot_testing
