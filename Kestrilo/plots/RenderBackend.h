#pragma once
// How the core turns vertex arrays and pixels into GPU buffers and textures without knowing the GPU
// library. The GPU subsystem supplies the one real implementation.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrilo {

// The graphics backend's buffer or texture object, opaque to the core; it lives as long as a handle does.
class GPUResource {
public:
    virtual ~GPUResource() = default;
};

struct GPUBuffer {
    std::shared_ptr<GPUResource> handle;
    int64_t byteLength = 0;  // the bytes copied in

    GPUBuffer(std::shared_ptr<GPUResource> handle, int64_t byteLength)
        : handle(std::move(handle)), byteLength(byteLength) {}
    bool operator==(const GPUBuffer&) const = default;
};

struct GPUTexture {
    std::shared_ptr<GPUResource> handle;
    int64_t pixelWidth = 0, pixelHeight = 0;

    GPUTexture(std::shared_ptr<GPUResource> handle, int64_t pixelWidth, int64_t pixelHeight)
        : handle(std::move(handle)), pixelWidth(pixelWidth), pixelHeight(pixelHeight) {}
    bool operator==(const GPUTexture&) const = default;
};

// A buffer whose storage the caller writes in place, before the buffer is first drawn and never
// after: a large vertex array is then written once, straight into the backend's copy.
template <class T>
struct FillableBuffer {
    GPUBuffer buffer;
    std::span<T> records;
};

// Callable from any thread as far as the core is concerned; an implementation that is not must
// serialise itself. The public operations check their arguments once here, so every implementation
// refuses the same requests; implementations provide createBuffer and createTexture.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    // A buffer holding a copy of length bytes from bytes; none when length < 1, bytes is null or the
    // backend fails. byteLength equals length.
    std::optional<GPUBuffer> makeBuffer(const void* bytes, int64_t length);

    // A width × height RGBA8 texture (top row first, width × 4 bytes a row); none when a side is below
    // 1, rgba does not hold exactly width × height × 4 bytes, or the backend fails.
    std::optional<GPUTexture> makeTexture(const std::vector<uint8_t>& rgba, int64_t width, int64_t height);

    // The records' storage copied as it is (count × stride bytes); none for an empty array, without
    // asking the backend. The vertex count to draw is records.size(), kept by the caller.
    template <class T>
    std::optional<GPUBuffer> makeBuffer(const std::vector<T>& records) {
        static_assert(std::is_trivially_copyable_v<T>, "GPU buffers hold plain records");
        if (records.empty()) return std::nullopt;
        return makeBuffer(static_cast<const void*>(records.data()), static_cast<int64_t>(records.size() * sizeof(T)));
    }

    // Room for count records of T in a buffer filled in place (byteLength count × sizeof(T)); none for
    // count 0, or when the backend fills only from finished arrays (the default) or fails: the caller
    // then builds its records and calls makeBuffer.
    template <class T>
    std::optional<FillableBuffer<T>> makeFillableBuffer(size_t count) {
        static_assert(std::is_trivially_copyable_v<T>, "GPU buffers hold plain records");
        auto bytes = fillableBytes(count, sizeof(T), alignof(T));
        if (!bytes) return std::nullopt;
        return FillableBuffer<T>{std::move(bytes->first),
                                 {reinterpret_cast<T*>(bytes->second.data()), count}};
    }

protected:
    // Storage of exactly length bytes (length >= 1) that the buffer keeps, handed out through storage;
    // null when the backend offers no such buffers (the default) or fails.
    virtual std::shared_ptr<GPUResource> createFillableBuffer(size_t length, std::span<uint8_t>& storage) {
        (void)length, (void)storage;
        return nullptr;
    }

    // Null when the backend cannot make the object. bytes is never empty; rgba holds width × height
    // × 4 bytes with both sides at least 1.
    virtual std::shared_ptr<GPUResource> createBuffer(std::span<const uint8_t> bytes) = 0;
    virtual std::shared_ptr<GPUResource> createTexture(std::span<const uint8_t> rgba, int64_t width,
                                                       int64_t height) = 0;

private:
    // The checked storage of count records of size bytes and the given alignment, or none.
    std::optional<std::pair<GPUBuffer, std::span<uint8_t>>> fillableBytes(size_t count, size_t size, size_t alignment);
};

}  // namespace kestrilo
