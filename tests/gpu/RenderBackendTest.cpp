/*
 * Checks how CPU bytes become GL buffers and textures, and when the GL names go away again. Bytes
 * go into a buffer object on whichever thread makes it; the GL name comes later, from glName or
 * uploadTogether inside a DeviceContextScope, and the tests read the stored bytes back to compare
 * them. Dropping an object does not free its name at once: drainDeletions does that, with the
 * context current. Refused input shows as an empty result.
 */
#include "GpuTestSupport.h"

#include <QOpenGLFunctions_4_3_Core>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

using namespace sorvane;

TEST(GLRenderBackend, RefusesWhatTheCoreRefuses) {
    REQUIRE_GPU();
    kestrilo::RenderBackend& backend = GLRenderBackend::shared();
    // A 3 x 3 RGBA texture needs 3 × 3 × 4 = 36 bytes, so 35 is one short and 36 is accepted.
    EXPECT_FALSE(backend.makeTexture(std::vector<uint8_t>(35), 3, 3));
    const auto texture = backend.makeTexture(std::vector<uint8_t>(36), 3, 3);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelWidth, 3);
    EXPECT_EQ(texture->pixelHeight, 3);
    EXPECT_FALSE(backend.makeBuffer(nullptr, 0));
    const uint8_t byte = 7;
    // The pointer is valid here, so the length of 0 alone must cause the refusal.
    EXPECT_FALSE(backend.makeBuffer(&byte, 0));
    // One texel past the limit, with exactly the bytes that width needs, so the refusal cannot
    // come from the byte count.
    const int64_t tooWide = int64_t(GpuDevice::shared()->maxTextureSize()) + 1;
    EXPECT_FALSE(backend.makeTexture(std::vector<uint8_t>(size_t(tooWide) * 4), tooWide, 1)) << "beyond the device's limit";
}

TEST(GLRenderBackend, WithoutADeviceNothingIsMade) {
    // A backend of its own rather than the shared one, so this runs on machines without a GPU too.
    // The sizes below are all valid, which leaves the null device as the reason for each refusal.
    GLRenderBackend backend(nullptr);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(backend.makeBuffer(bytes, 4));
    EXPECT_FALSE(backend.makeTexture(std::vector<uint8_t>(4), 1, 1));
    EXPECT_FALSE(backend.makeFillableBuffer<float>(4));
}

TEST(GLRenderBackend, ABufferFilledOnAWorkerUploadsWhatWasWritten) {
    REQUIRE_GPU();
    struct alignas(16) Record {
        float values[4];
    };
    // 70,000 records of 16 bytes are 1,120,000 bytes, above the 1,048,576 of a megabyte.
    constexpr size_t kCount = 70'000;  // over a megabyte: the size where writing in place pays
    std::optional<kestrilo::FillableBuffer<Record>> fillable;
    std::thread worker([&] {
        fillable = GLRenderBackend::shared().makeFillableBuffer<Record>(kCount);
        // Just leaves the worker; the ASSERT after join() reports the failure, since a fatal check
        // in here would end the lambda and not the test.
        if (!fillable) return;
        for (size_t i = 0; i < fillable->records.size(); ++i)
            fillable->records[i] = {{float(i), -float(i), 0.5f, float(i % 7)}};
    });
    worker.join();
    ASSERT_TRUE(fillable) << "the OpenGL backend offers buffers filled in place";
    ASSERT_EQ(fillable->records.size(), kCount);
    EXPECT_EQ(fillable->buffer.byteLength, int64_t(kCount * sizeof(Record)));
    GpuBufferObject* object = GLRenderBackend::buffer(fillable->buffer);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->byteLength(), fillable->buffer.byteLength);

    std::vector<uint8_t> written(size_t(fillable->buffer.byteLength));
    // Copied before glName is called, so the comparison does not depend on the records staying
    // readable after the upload.
    std::memcpy(written.data(), fillable->records.data(), written.size());
    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    GL& gl = scope.gl();
    const GLuint name = object->glName(gl);
    ASSERT_NE(name, 0u);
    std::vector<uint8_t> back(written.size(), 0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, name);
    gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(back.size()), back.data());
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(back, written);
}

TEST(GLRenderBackend, ObjectsDroppedOnAnyThreadFreeTheirNamesOnTheGuiThread) {
    REQUIRE_GPU();
    const std::vector<float> vertices(8, 1.0f);
    std::optional<kestrilo::GPUBuffer> first, second;
    // No context is made current on this thread, so making a buffer must not need one.
    std::thread worker([&] {  // the plot builders run on background queues
        first = GLRenderBackend::shared().makeBuffer(vertices);
        second = GLRenderBackend::shared().makeBuffer(vertices);
    });
    worker.join();
    ASSERT_TRUE(first && second);
    GpuBufferObject* a = GLRenderBackend::buffer(*first);
    GpuBufferObject* b = GLRenderBackend::buffer(*second);
    ASSERT_TRUE(a && b);
    // The two buffers hold equal bytes, so the serial has to tell objects apart and not contents.
    EXPECT_NE(a->serial(), b->serial());
    EXPECT_EQ(a->byteLength(), 32);

    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    GL& gl = scope.gl();
    const GLuint name = a->glName(gl);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(a->glName(gl), name) << "uploaded once";
    std::vector<float> back(8, 0.0f);
    gl.glBindBuffer(GL_ARRAY_BUFFER, name);
    gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, 32, back.data());
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(back, vertices);

    // Drops the buffer on another thread. The raw pointer a is not used after this; the checks go
    // by the saved name.
    std::thread dropper([&] { first.reset(); });
    dropper.join();
    EXPECT_TRUE(gl.glIsBuffer(name)) << "a worker thread never deletes GL names";
    // Until this call the name is merely waiting, which is why glIsBuffer was still true above.
    GpuDevice::drainDeletions(gl);
    EXPECT_FALSE(gl.glIsBuffer(name));
}

TEST(GpuDeviceFacts, WhatTheDeviceReports) {
    REQUIRE_GPU();
    const std::shared_ptr<GpuDevice> device = GpuDevice::shared();
    EXPECT_FALSE(device->rendererName().empty());
    EXPECT_GE(device->maxTextureSize(), 1024);
    EXPECT_TRUE(device->msaaSampleCount() == 1 || device->msaaSampleCount() == 2 || device->msaaSampleCount() == 4);
    EXPECT_EQ(annotMSAASampleCount(), device->msaaSampleCount());
    // The figure is optional: a device that reports none passes, and a reported one must be above
    // 0.
    if (const auto bytes = device->recommendedMaxWorkingSetSize()) {
        EXPECT_GT(*bytes, 0);
    }
    EXPECT_EQ(GpuDevice::shared(), device) << "one device for the process";
}

// Buffers uploaded together share one GL buffer, each at its own aligned offset with its own bytes;
// that buffer lives while any of them does; one uploaded before keeps its own.
TEST(GLRenderBackend, BuffersUploadedTogetherShareOneBufferWhileAnyLives) {
    REQUIRE_GPU();
    // Counts up in steps of 3 from the seed and wraps at 256: seed 200 reaches 257 at i = 19,
    // stored as 1. Different seeds make bytes read from a wrong offset show up.
    auto bytes = [](size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 3);
        return v;
    };
    // The 5 bytes of b are no multiple of 16, so whatever follows them needs padding: packed as a,
    // b, c, the offsets would be 0, 48 and 64, not 53.
    const std::vector<uint8_t> aBytes = bytes(48, 1), bBytes = bytes(5, 90), cBytes = bytes(100, 200), dBytes = bytes(16, 7);
    auto a = GpuBufferObject::copyOf(aBytes, false), b = GpuBufferObject::copyOf(bBytes, true);
    auto c = GpuBufferObject::copyOf(cBytes, false), alone = GpuBufferObject::copyOf(dBytes, false);
    ASSERT_TRUE(a && b && c && alone);
    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    GL& gl = scope.gl();
    // Gives this one its own name before the joint upload, which must then pass over it, as it
    // must over the null entry in the list.
    const GLuint aloneName = alone->glName(gl);
    GpuBufferObject::uploadTogether(gl, {a.get(), nullptr, b.get(), alone.get(), c.get()});
    const GLuint name = c->glName(gl);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(a->glName(gl), name);
    EXPECT_EQ(b->glName(gl), name);
    EXPECT_EQ(alone->glName(gl), aloneName) << "uploaded before: left as it was";
    EXPECT_EQ(alone->glOffset(), 0);
    EXPECT_EQ(std::vector<uint8_t>(b->cpuBytes().begin(), b->cpuBytes().end()), bBytes) << "a kept copy stays";
    auto stored = [&](GLuint buffer, intptr_t offset, size_t length) {
        std::vector<uint8_t> out(length);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glGetBufferSubData(GL_ARRAY_BUFFER, offset, GLsizeiptr(length), out.data());
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        return out;
    };
    std::set<intptr_t> offsets;
    for (const auto& [buffer, want] : {std::pair{a.get(), &aBytes}, std::pair{b.get(), &bBytes}, std::pair{c.get(), &cBytes}}) {
        EXPECT_EQ(buffer->glOffset() % 16, 0);
        offsets.insert(buffer->glOffset());
        EXPECT_EQ(stored(name, buffer->glOffset(), want->size()), *want);
    }
    // Three different offsets: no two buffers were given the same place.
    EXPECT_EQ(offsets.size(), 3u);

    const intptr_t cOffset = c->glOffset();
    // Two of the three sharers go. Draining now must leave the common buffer alone, with the bytes
    // of c still at their old offset.
    a.reset(), b.reset();
    GpuDevice::drainDeletions(gl);
    ASSERT_TRUE(gl.glIsBuffer(name)) << "c still draws from it";
    EXPECT_EQ(stored(name, cOffset, cBytes.size()), cBytes);
    // The last sharer goes, so this time the drain does delete the name.
    c.reset();
    GpuDevice::drainDeletions(gl);
    EXPECT_FALSE(gl.glIsBuffer(name));
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
}
