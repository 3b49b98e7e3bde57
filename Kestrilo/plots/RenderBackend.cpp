/*
 * Checks the arguments of buffer and texture requests before they reach the backend's own create
 * functions, and wraps the handles that come back. A refused request and a failed backend both end
 * as an empty optional, so callers have one case to handle.
 */
#include "plots/RenderBackend.h"

#include <cstdint>

namespace kestrilo {

std::optional<GPUBuffer> RenderBackend::makeBuffer(const void* bytes, int64_t length) {
    if (length < 1 || bytes == nullptr) return std::nullopt;
    auto handle = createBuffer({static_cast<const uint8_t*>(bytes), static_cast<size_t>(length)});
    if (!handle) return std::nullopt;
    return GPUBuffer(std::move(handle), length);
}

std::optional<std::pair<GPUBuffer, std::span<uint8_t>>> RenderBackend::fillableBytes(size_t count, size_t size,
                                                                                     size_t alignment) {
    size_t length = 0;
    // The length must also fit the signed byteLength of GPUBuffer.
    if (count == 0 || __builtin_mul_overflow(count, size, &length) || length > size_t(INT64_MAX)) return std::nullopt;
    std::span<uint8_t> storage;
    auto handle = createFillableBuffer(length, storage);
    // makeFillableBuffer casts this storage to the record type, so a wrong size or alignment is
    // refused here.
    if (!handle || storage.size() != length || reinterpret_cast<uintptr_t>(storage.data()) % alignment != 0)
        return std::nullopt;
    return std::pair{GPUBuffer(std::move(handle), int64_t(length)), storage};
}

std::optional<GPUTexture> RenderBackend::makeTexture(const std::vector<uint8_t>& rgba, int64_t width,
                                                     int64_t height) {
    if (width < 1 || height < 1) return std::nullopt;
    int64_t pixels = 0, bytes = 0;
    if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, int64_t{4}, &bytes))
        return std::nullopt;
    // A 2 × 3 texture needs exactly 24 bytes.
    if (static_cast<uint64_t>(bytes) != rgba.size()) return std::nullopt;
    auto handle = createTexture(rgba, width, height);
    if (!handle) return std::nullopt;
    return GPUTexture(std::move(handle), width, height);
}

}  // namespace kestrilo
