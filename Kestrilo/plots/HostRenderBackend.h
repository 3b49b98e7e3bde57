#pragma once
// A render backend whose buffers and textures stay in memory, readable on any thread: plots built
// through it can be drawn by the CPU rasteriser, away from the one GL thread.
#include "plots/RenderBackend.h"

#include <span>

namespace kestrilo {

class HostRenderBackend final : public RenderBackend {
public:
    // The bytes of a buffer or the RGBA rows of a texture made here; empty for another backend's.
    static std::span<const uint8_t> bytes(const GPUBuffer& buffer);
    static std::span<const uint8_t> pixels(const GPUTexture& texture);

protected:
    std::shared_ptr<GPUResource> createFillableBuffer(size_t length, std::span<uint8_t>& storage) override;
    std::shared_ptr<GPUResource> createBuffer(std::span<const uint8_t> bytes) override;
    std::shared_ptr<GPUResource> createTexture(std::span<const uint8_t> rgba, int64_t width, int64_t height) override;
};

}  // namespace kestrilo
