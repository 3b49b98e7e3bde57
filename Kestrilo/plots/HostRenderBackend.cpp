/*
 * Keeps plot buffers and textures in heap memory and hands out views of them. Creation copies the
 * caller's bytes or exposes storage to fill, and gives null when memory runs out; reading checks
 * the handle's type and claimed size first. Views own nothing, so a handle must outlive them.
 */
#include "plots/HostRenderBackend.h"

#include <cstring>
#include <new>

namespace kestrilo {
namespace {

class HostBytes final : public GPUResource {
public:
    explicit HostBytes(size_t length) : storage(new (std::nothrow) uint8_t[length]), length(storage ? length : 0) {}
    std::unique_ptr<uint8_t[]> storage;  // operator new[] aligns for every vertex record
    // Declared after storage because its initialiser tests that pointer: a failed allocation
    // leaves 0, which the create functions see as a mismatch.
    size_t length = 0;
};

std::span<const uint8_t> spanOf(const std::shared_ptr<GPUResource>& handle, int64_t claimed) {
    const auto* host = dynamic_cast<const HostBytes*>(handle.get());
    if (!host || claimed < 0 || uint64_t(claimed) > host->length) return {};
    return {host->storage.get(), size_t(claimed)};
}

}  // namespace

std::span<const uint8_t> HostRenderBackend::bytes(const GPUBuffer& buffer) { return spanOf(buffer.handle, buffer.byteLength); }

std::span<const uint8_t> HostRenderBackend::pixels(const GPUTexture& texture) {
    int64_t count = 0;
    if (__builtin_mul_overflow(texture.pixelWidth, texture.pixelHeight, &count) ||
        __builtin_mul_overflow(count, int64_t{4}, &count))
        return {};
    return spanOf(texture.handle, count);
}

std::shared_ptr<GPUResource> HostRenderBackend::createFillableBuffer(size_t length, std::span<uint8_t>& storage) {
    auto host = std::make_shared<HostBytes>(length);
    if (host->length != length) return nullptr;
    storage = {host->storage.get(), length};
    return host;
}

std::shared_ptr<GPUResource> HostRenderBackend::createBuffer(std::span<const uint8_t> bytes) {
    auto host = std::make_shared<HostBytes>(bytes.size());
    if (host->length != bytes.size()) return nullptr;
    std::memcpy(host->storage.get(), bytes.data(), bytes.size());
    return host;
}

// The dimensions are not checked here; pixels() compares width × height × 4 with the stored
// length.
std::shared_ptr<GPUResource> HostRenderBackend::createTexture(std::span<const uint8_t> rgba, int64_t, int64_t) {
    return createBuffer(rgba);
}

}  // namespace kestrilo
