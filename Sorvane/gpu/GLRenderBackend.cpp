/*
 * Moves vertex bytes and RGBA images from a CPU copy into GL objects. Creation only stages the
 * bytes and makes no GL call; glName uploads them when first asked, or uploadTogether packs many
 * waiting buffers into one GL buffer beforehand. The uploaded_ flag, guarded by the object's
 * mutex, makes glName's first attempt final, so a failure stays as name 0. A draw needs glOffset
 * beside glName, because a packed buffer starts part way into its GL buffer. Destructors queue
 * names for deletion instead of calling GL, so they need no current context.
 */
#include "gpu/GLRenderBackend.h"

#include "foundation/HugePages.h"

#include <QOpenGLFunctions_4_3_Core>

#include <cstring>
#include <new>

namespace sorvane {
namespace {

// Starts at 1, so no buffer gets serial 0. Atomic because buffers are created on several threads.
std::atomic<uint64_t> nextBufferSerial{1};

// One GL buffer of uploadTogether holds at most this much, so no single allocation grows unbounded.
constexpr size_t kMaxSharedUpload = size_t(64) << 20;
// Every vertex stride (16 or 32) is a multiple of it, so buffers of one layout uploaded one after
// another lie end to end, and draws of them can join.
constexpr size_t kSharedAlignment = 16;

}  // namespace

// Owns the GL name for the buffers packed into it. The name is queued for deletion once, when the
// last of them releases its reference; a single buffer deleting it would take the others' vertices
// away.
struct GpuBufferObject::SharedName {
    uint32_t name = 0;
    ~SharedName() { GpuDevice::deferDeletion(GpuDevice::NameKind::buffer, name); }
};

GpuBufferObject::GpuBufferObject(std::unique_ptr<uint8_t[]> staged, size_t length)
    : staged_(std::move(staged)), length_(int64_t(length)), serial_(nextBufferSerial++) {}

std::shared_ptr<GpuBufferObject> GpuBufferObject::unfilled(size_t length, std::span<uint8_t>& storage) {
    // Not value-initialised: the filler writes every byte, and zeroing a million dots' vertices first
    // would cost as much as writing them.
    std::unique_ptr<uint8_t[]> staged(new (std::nothrow) uint8_t[length]);
    // The nothrow form of new gives null instead of throwing, and storage is then left as the
    // caller passed it.
    if (!staged) return nullptr;
    kestrilo::adviseHugePages(staged.get(), length);
    storage = {staged.get(), length};
    // The constructor is private, which rules out make_shared here.
    return std::shared_ptr<GpuBufferObject>(new GpuBufferObject(std::move(staged), length));
}

std::shared_ptr<GpuBufferObject> GpuBufferObject::copyOf(std::span<const uint8_t> bytes, bool keepCopy) {
    if (bytes.empty()) return nullptr;
    std::span<uint8_t> storage;
    std::shared_ptr<GpuBufferObject> object = unfilled(bytes.size(), storage);
    if (!object) return nullptr;
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    object->keepCopy_ = keepCopy;
    return object;
}

GpuBufferObject::~GpuBufferObject() {
    // A packed buffer's name_ belongs to its SharedName, which queues it for deletion itself.
    if (!shared_) GpuDevice::deferDeletion(GpuDevice::NameKind::buffer, name_);
}

uint32_t GpuBufferObject::glName(GL& gl) {
    std::lock_guard<std::mutex> guard(lock_);
    if (uploaded_) return name_;
    // Set before the attempt, so a failed upload is not repeated at every draw.
    uploaded_ = true;
    gl.glGenBuffers(1, &name_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, name_);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length_), staged_.get(), GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteBuffers(1, &name_);
        name_ = 0;
    }
    // Runs after a failure too: without keepCopy the bytes are gone and the buffer stays at name
    // 0.
    if (!keepCopy_) staged_.reset();
    return name_;
}

size_t GpuBufferObject::uploadTogether(GL& gl, const std::vector<GpuBufferObject*>& buffers) {
    std::vector<GpuBufferObject*> waiting;
    std::vector<size_t> offsets;
    size_t total = 0;
    for (GpuBufferObject* buffer : buffers) {
        if (!buffer) continue;
        std::lock_guard<std::mutex> guard(buffer->lock_);
        if (buffer->uploaded_ || !buffer->staged_ || buffer->length_ < 1) continue;
        // Rounds up to the next multiple of 16: with total at 40, (40 + 15) / 16 * 16 gives 48.
        const size_t at = (total + kSharedAlignment - 1) / kSharedAlignment * kSharedAlignment;
        // Skipping leaves total alone, so a smaller buffer later in the list can still fit.
        if (at + size_t(buffer->length_) > kMaxSharedUpload) continue;  // alone, on first use
        waiting.push_back(buffer);
        offsets.push_back(at);
        total = at + size_t(buffer->length_);
    }
    if (waiting.size() < 2) return 0;  // one buffer gains nothing
    // Holds the name from here on, so the early return below also gets it deleted.
    auto shared = std::make_shared<SharedName>();
    gl.glGenBuffers(1, &shared->name);
    gl.glBindBuffer(GL_ARRAY_BUFFER, shared->name);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_STATIC_DRAW);
    auto* mapped = static_cast<uint8_t*>(
        gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(total), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (mapped) {
        for (size_t i = 0; i < waiting.size(); ++i) {
            std::lock_guard<std::mutex> guard(waiting[i]->lock_);
            std::memcpy(mapped + offsets[i], waiting[i]->staged_.get(), size_t(waiting[i]->length_));
        }
    }
    // GL_FALSE from glUnmapBuffer means the contents were lost while mapped, so it counts as a
    // failed upload.
    const bool unmapped = mapped && gl.glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!unmapped || gl.glGetError() != GL_NO_ERROR) return 0;  // each uploads alone on first use; the name goes with shared
    // The buffers are changed only once the upload is known to have worked; until then each keeps
    // its staged bytes and can still upload alone. A buffer listed twice is copied to two places
    // and ends with the later offset.
    for (size_t i = 0; i < waiting.size(); ++i) {
        GpuBufferObject& buffer = *waiting[i];
        std::lock_guard<std::mutex> guard(buffer.lock_);
        buffer.uploaded_ = true;
        buffer.name_ = shared->name;
        buffer.offset_ = intptr_t(offsets[i]);
        buffer.shared_ = shared;
        if (!buffer.keepCopy_) buffer.staged_.reset();
    }
    return waiting.size();
}

// The span outlives the lock but not the staged copy: an upload by glName or uploadTogether may
// free it, so it must be used before either runs.
std::span<const uint8_t> GpuBufferObject::bytesBeforeUpload() {
    std::lock_guard<std::mutex> guard(lock_);
    if (uploaded_ || !staged_) return {};
    return {staged_.get(), size_t(length_)};
}

// Copies the pixels, so the caller's memory may go at once. The upload reads width * height * 4
// bytes, and rgba must hold at least that many.
GpuTextureObject::GpuTextureObject(std::span<const uint8_t> rgba, int64_t width, int64_t height)
    : staged_(rgba.begin(), rgba.end()), width_(width), height_(height) {}

GpuTextureObject::~GpuTextureObject() { GpuDevice::deferDeletion(GpuDevice::NameKind::texture, name_); }

uint32_t GpuTextureObject::glName(GL& gl) {
    std::lock_guard<std::mutex> guard(lock_);
    if (uploaded_) return name_;
    uploaded_ = true;
    gl.glGenTextures(1, &name_);
    gl.glBindTexture(GL_TEXTURE_2D, name_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(width_), GLsizei(height_));
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Unpack settings belong to the context and may be left over from another upload; 0 means rows
    // follow one another at the texture's own width.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The first row uploaded is texture coordinate v = 0, the top: no flip.
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE, staged_.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteTextures(1, &name_);
        name_ = 0;
    }
    // Swapping with an empty vector frees the memory, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(staged_);
    return name_;
}

GLRenderBackend& GLRenderBackend::shared() {
    static GLRenderBackend* backend = new GLRenderBackend();
    return *backend;
}

GpuBufferObject* GLRenderBackend::buffer(const kestrilo::GPUBuffer& buffer) {
    // A handle that holds nothing also gives null.
    return dynamic_cast<GpuBufferObject*>(buffer.handle.get());
}

GpuTextureObject* GLRenderBackend::texture(const kestrilo::GPUTexture& texture) {
    return dynamic_cast<GpuTextureObject*>(texture.handle.get());
}

std::shared_ptr<kestrilo::GPUResource> GLRenderBackend::createFillableBuffer(size_t length,
                                                                                std::span<uint8_t>& storage) {
    if (!device()) return nullptr;
    return GpuBufferObject::unfilled(length, storage);
}

std::shared_ptr<kestrilo::GPUResource> GLRenderBackend::createBuffer(std::span<const uint8_t> bytes) {
    if (!device()) return nullptr;
    return GpuBufferObject::copyOf(bytes, false);
}

std::shared_ptr<kestrilo::GPUResource> GLRenderBackend::createTexture(std::span<const uint8_t> rgba, int64_t width,
                                                                         int64_t height) {
    const std::shared_ptr<GpuDevice> gpu = device();
    // Refuses an oversized image at creation, where the caller can react, instead of letting the
    // later upload fail.
    if (!gpu || width > gpu->maxTextureSize() || height > gpu->maxTextureSize()) return nullptr;
    return std::make_shared<GpuTextureObject>(rgba, width, height);
}

}  // namespace sorvane
