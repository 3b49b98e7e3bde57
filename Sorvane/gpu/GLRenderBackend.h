#pragma once
// The render backend of the core's plot builders over OpenGL. Any thread may ask for buffers and
// textures: each holds a CPU copy of its bytes until its first use on the GUI thread, where it is
// uploaded and the copy dropped; its GL name is deleted through the device's deletion queue. A buffer
// filled in place hands that copy to its writer, which must finish before the buffer is passed on to
// the GUI thread.
#include "gpu/GpuDevice.h"
#include "plots/RenderBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace sorvane {

class GpuBufferObject final : public kestrilo::GPUResource {
public:
    // A buffer of length >= 1 bytes whose CPU copy, left unwritten, is handed out through storage
    // for the caller to fill; null when the memory cannot be had.
    static std::shared_ptr<GpuBufferObject> unfilled(size_t length, std::span<uint8_t>& storage);
    // A copy of bytes (at least one); with keepCopy the CPU copy stays after the upload, for callers
    // that read the bytes back (merged glyph runs). Null when the memory cannot be had.
    static std::shared_ptr<GpuBufferObject> copyOf(std::span<const uint8_t> bytes, bool keepCopy);
    ~GpuBufferObject() override;

    // The kept CPU copy; empty when the buffer does not keep one.
    std::span<const uint8_t> cpuBytes() const {
        return keepCopy_ ? std::span<const uint8_t>(staged_.get(), size_t(length_)) : std::span<const uint8_t>();
    }

    // The GL buffer, uploaded on first call; 0 when the upload failed. GUI thread, with a
    // context of the group current.
    uint32_t glName(GL& gl);
    // Where the bytes start in that GL buffer: 0 unless uploaded together with others.
    intptr_t glOffset() const { return offset_; }
    // Uploads those of buffers still waiting into one GL buffer, each at an offset of its own: a
    // software rasteriser pays an allocation and a copy per GL buffer, so a first frame of many
    // small buffers pays them once. That GL buffer lives while any of them does. GUI thread, with
    // a context of the group current; a buffer it could not take uploads alone on first use.
    // Returns how many it uploaded.
    static size_t uploadTogether(GL& gl, const std::vector<GpuBufferObject*>& buffers);
    // The bytes while they wait for their upload, for a caller that streams a part of them rather
    // than make a GL buffer of them all (on a software rasteriser that costs seconds for millions of
    // dots); empty once uploaded, or when the buffer was never filled. GUI thread.
    std::span<const uint8_t> bytesBeforeUpload();
    // Never reused, unlike GL names: the identity of the buffer for caches and signatures.
    uint64_t serial() const { return serial_; }
    int64_t byteLength() const { return length_; }

private:
    GpuBufferObject(std::unique_ptr<uint8_t[]> staged, size_t length);

    std::mutex lock_;
    struct SharedName;
    std::unique_ptr<uint8_t[]> staged_;  // the CPU copy, dropped once uploaded
    uint32_t name_ = 0;
    intptr_t offset_ = 0;
    std::shared_ptr<SharedName> shared_;  // the GL buffer shared with others uploaded alongside
    bool uploaded_ = false;
    bool keepCopy_ = false;
    int64_t length_ = 0;
    uint64_t serial_ = 0;
};

class GpuTextureObject final : public kestrilo::GPUResource {
public:
    GpuTextureObject(std::span<const uint8_t> rgba, int64_t width, int64_t height);
    ~GpuTextureObject() override;

    // An RGBA8 texture, rows top first, one level; 0 when it could not be made.
    uint32_t glName(GL& gl);
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }

private:
    std::mutex lock_;
    std::vector<uint8_t> staged_;
    uint32_t name_ = 0;
    bool uploaded_ = false;
    int64_t width_ = 0, height_ = 0;
};

class GLRenderBackend final : public kestrilo::RenderBackend {
public:
    explicit GLRenderBackend(std::shared_ptr<GpuDevice> device) : device_(std::move(device)) {}
    // Over the shared device, whenever it is made; never destroyed.
    static GLRenderBackend& shared();

    std::shared_ptr<GpuDevice> device() const { return followsShared_ ? GpuDevice::shared() : device_; }

    // The backend's objects behind a core handle; null for another backend's.
    static GpuBufferObject* buffer(const kestrilo::GPUBuffer& buffer);
    static GpuTextureObject* texture(const kestrilo::GPUTexture& texture);

protected:
    std::shared_ptr<kestrilo::GPUResource> createFillableBuffer(size_t length, std::span<uint8_t>& storage) override;
    std::shared_ptr<kestrilo::GPUResource> createBuffer(std::span<const uint8_t> bytes) override;
    std::shared_ptr<kestrilo::GPUResource> createTexture(std::span<const uint8_t> rgba, int64_t width,
                                                         int64_t height) override;

private:
    GLRenderBackend() : followsShared_(true) {}
    std::shared_ptr<GpuDevice> device_;
    bool followsShared_ = false;
};

}  // namespace sorvane
