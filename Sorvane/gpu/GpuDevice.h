#pragma once
// The one GPU device of the process: an OpenGL context of the shared context group with an
// off-screen surface, made on the GUI thread. GL names are created and deleted only there; objects
// dropped on other threads queue their names here until a context of the group is current.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QOpenGLContext;
class QOffscreenSurface;
class QSurface;
class QSurfaceFormat;
class QOpenGLFunctions_4_3_Core;

namespace sorvane {

using GL = QOpenGLFunctions_4_3_Core;

// To be called before the QApplication is made: every GL context then shares one group, with an alpha
// channel and no depth, stencil or samples in the window and widget framebuffers.
void prepareOpenGL();
// What the device and every GL widget draw with: 4.3 core.
QSurfaceFormat drawingSurfaceFormat();

class GpuDevice {
public:
    // Absent when no 4.3 context can be made, the shared context group was not prepared, or on
    // first use off the GUI thread (the application makes it at launch).
    static std::shared_ptr<GpuDevice> shared();

    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    QOpenGLContext* context() const { return context_.get(); }
    QOffscreenSurface* surface() const { return surface_.get(); }
    const std::string& rendererName() const { return renderer_; }
    const std::string& versionText() const { return version_; }
    int maxTextureSize() const { return maxTextureSize_; }
    int maxSamples() const { return maxSamples_; }
    // 4 when colour and stencil renderbuffers both take 4 samples, else 2, else 1.
    int msaaSampleCount() const { return msaaSampleCount_; }
    // The GPU memory the driver reports (GL_NVX_gpu_memory_info, else GL_ATI_meminfo), in bytes;
    // none when it reports nothing, and the 2 GiB default stands.
    std::optional<int64_t> recommendedMaxWorkingSetSize() const { return workingSet_; }

    // True when a context of the group is current on the GUI thread.
    static bool groupContextCurrent();
    // The GL entry points of the current context; null when none is current.
    static GL* currentGL();

    // Thread-safe: the name is deleted the next time drainDeletions runs.
    enum class NameKind : uint8_t { buffer, texture };
    static void deferDeletion(NameKind kind, uint32_t name);
    // With a context of the group current on the GUI thread.
    static void drainDeletions(GL& gl);

private:
    GpuDevice() = default;
    bool init();

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::string renderer_, version_;
    int maxTextureSize_ = 0, maxSamples_ = 0, msaaSampleCount_ = 1;
    std::optional<int64_t> workingSet_;
};

// Makes the device context current on its surface for a scope and puts back what was current.
class DeviceContextScope {
public:
    explicit DeviceContextScope(GpuDevice& device);
    ~DeviceContextScope();
    DeviceContextScope(const DeviceContextScope&) = delete;
    DeviceContextScope& operator=(const DeviceContextScope&) = delete;
    bool ok() const { return gl_ != nullptr; }
    GL& gl() const { return *gl_; }

private:
    QOpenGLContext* previous_ = nullptr;
    QSurface* previousSurface_ = nullptr;
    GL* gl_ = nullptr;
};

// The annotation pipelines' sample count: the device's, 1 without a device.
int annotMSAASampleCount();

}  // namespace sorvane
