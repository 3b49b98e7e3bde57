#pragma once
// A render backend for tests: keeps a copy of every buffer and texture it is asked for, so a test
// can read back exactly the bytes the core would have uploaded.
#include "plots/RenderBackend.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrilo::plot_testing {

class RecordingRenderBackend final : public RenderBackend {
public:
    struct Stored final : GPUResource {
        std::vector<uint8_t> bytes;
        int64_t width = 0, height = 0;
    };

    int bufferRequests = 0, textureRequests = 0, fillableRequests = 0;
    bool failing = false;   // when set, the backend refuses every object
    bool fillable = false;  // when set, it offers buffers filled in place, as a GPU backend may

    static const Stored& stored(const std::shared_ptr<GPUResource>& handle) {
        return static_cast<const Stored&>(*handle);
    }

protected:
    std::shared_ptr<GPUResource> createBuffer(std::span<const uint8_t> bytes) override {
        ++bufferRequests;
        if (failing) return nullptr;
        auto object = std::make_shared<Stored>();
        object->bytes.assign(bytes.begin(), bytes.end());
        return object;
    }
    std::shared_ptr<GPUResource> createFillableBuffer(size_t length, std::span<uint8_t>& storage) override {
        if (!fillable) return nullptr;
        ++fillableRequests;
        if (failing) return nullptr;
        auto object = std::make_shared<Stored>();
        object->bytes.assign(length, 0xA5);  // not zero: a record the core leaves unwritten shows
        storage = object->bytes;
        return object;
    }
    std::shared_ptr<GPUResource> createTexture(std::span<const uint8_t> rgba, int64_t width, int64_t height) override {
        ++textureRequests;
        if (failing) return nullptr;
        auto object = std::make_shared<Stored>();
        object->bytes.assign(rgba.begin(), rgba.end());
        object->width = width;
        object->height = height;
        return object;
    }
};

}  // namespace kestrilo::plot_testing
