/*
 * Sets up the process-wide OpenGL context group and one device context with an off-screen surface
 * inside it. prepareOpenGL has to run before the application object exists; the first
 * GpuDevice::shared call on the GUI thread then runs init, and its outcome, success or failure,
 * stands for the process. init reads the driver's limits with its own context made current by a
 * DeviceContextScope, which afterwards restores the former one. Names to delete are queued under a
 * mutex from whichever thread drops them, and drainDeletions deletes them later.
 */
#include "gpu/GpuDevice.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace sorvane {
namespace {

QSurfaceFormat wantedFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSamples(0);
    return format;
}

// False while no application object exists, so early callers are turned away instead of
// dereferencing null.
bool onGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

struct DeletionQueue {
    std::mutex lock;
    std::vector<uint32_t> buffers, textures;
};

DeletionQueue& deletionQueue() {
    static DeletionQueue* queue = new DeletionQueue;  // outlives every object that may still queue
    return *queue;
}

// Sample counts a renderbuffer format takes, as the driver lists them.
std::vector<int> renderbufferSamples(GL& gl, GLenum format) {
    GLint count = 0;
    gl.glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &count);
    // A query that fails leaves the count at 0; the list is then empty, the second query is
    // skipped, and no sample count matches in init.
    std::vector<GLint> samples(size_t(std::clamp(count, 0, 64)));
    if (!samples.empty()) gl.glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, GLsizei(samples.size()), samples.data());
    return {samples.begin(), samples.end()};
}

// Kibibytes as the vendor extensions report them; only a positive figure counts.
std::optional<int64_t> reportedMemory(QOpenGLContext& context, GL& gl) {
    constexpr GLenum kDedicatedVidmemNvx = 0x9047, kTextureFreeMemoryAti = 0x87FC;
    // Four slots, because the ATI query writes four integers; only the first is used.
    GLint kib[4] = {0, 0, 0, 0};
    if (context.hasExtension("GL_NVX_gpu_memory_info")) gl.glGetIntegerv(kDedicatedVidmemNvx, kib);
    else if (context.hasExtension("GL_ATI_meminfo")) gl.glGetIntegerv(kTextureFreeMemoryAti, kib);
    else return std::nullopt;
    if (gl.glGetError() != GL_NO_ERROR || kib[0] <= 0) return std::nullopt;
    // Widened before multiplying: 4 GiB is 4194304 KiB, and times 1024 that no longer fits 32
    // bits.
    return int64_t(kib[0]) * 1024;
}

}  // namespace

QSurfaceFormat drawingSurfaceFormat() { return wantedFormat(); }

void prepareOpenGL() {
    // Qt makes the global share context while the application object is constructed, so setting
    // this later has no effect; init checks for both the attribute and the context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The windows compose their GL widgets with Qt's own renderer, which turns on states that a core
    // profile lacks (GL errors on every window): the windows and the group's first context keep the
    // driver's default profile, and what draws asks for the core profile itself.
    QSurfaceFormat windows;
    windows.setAlphaBufferSize(8);
    windows.setDepthBufferSize(0);
    windows.setStencilBufferSize(0);
    windows.setSamples(0);
    QSurfaceFormat::setDefaultFormat(windows);
}

std::shared_ptr<GpuDevice> GpuDevice::shared() {
    static std::mutex lock;
    // Never destroyed: a GL context must not outlive the application object it was made under,
    // and static destruction runs after that object is gone.
    static auto* device = new std::shared_ptr<GpuDevice>;
    static bool tried = false;
    // Held through init, so threads that ask meanwhile wait for the finished device. The mutex is
    // not recursive: nothing that init calls may call shared().
    std::lock_guard<std::mutex> guard(lock);
    if (tried) return *device;
    if (!onGuiThread()) return nullptr;  // not decided yet: only the GUI thread may make it
    // Set before init runs, so a failed attempt is not repeated and later calls return null at
    // once.
    tried = true;
    std::shared_ptr<GpuDevice> made(new GpuDevice);
    if (made->init()) *device = made;
    return *device;
}

bool GpuDevice::init() {
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts) || !QOpenGLContext::globalShareContext()) {
        kestrilo::Log::write("[Sorvane] GPU: the shared OpenGL context group was not prepared before the application");
        return false;
    }
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(wantedFormat());
    context_->setShareContext(QOpenGLContext::globalShareContext());
    if (!context_->create()) return false;
    // create() may deliver another version or profile than was asked for, so the actual format
    // decides. The pair compares major first: 4.6 passes, 4.2 and 3.3 do not.
    const QSurfaceFormat got = context_->format();
    if (got.profile() != QSurfaceFormat::CoreProfile || got.version() < qMakePair(4, 3)) return false;
    surface_ = std::make_unique<QOffscreenSurface>();
    // The surface takes the format the context really got, as makeCurrent needs the two to be
    // compatible.
    surface_->setFormat(got);
    surface_->create();
    if (!surface_->isValid()) return false;
    DeviceContextScope scope(*this);
    if (!scope.ok()) return false;
    GL& gl = scope.gl();
    renderer_ = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    version_ = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    gl.glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    const std::vector<int> colour = renderbufferSamples(gl, GL_RGBA8), stencil = renderbufferSamples(gl, GL_STENCIL_INDEX8);
    // A count must be listed for both formats. With colour {8, 4, 2} and stencil {8, 2}, 4 is
    // refused and 2 is chosen; with an empty list the result is 1.
    auto takes = [&](int n) {
        return n <= maxSamples_ && std::count(colour.begin(), colour.end(), n) && std::count(stencil.begin(), stencil.end(), n);
    };
    msaaSampleCount_ = takes(4) ? 4 : takes(2) ? 2 : 1;
    workingSet_ = reportedMemory(*context_, gl);
    return true;
}

// Defined here, where the Qt types held by unique_ptr are complete.
GpuDevice::~GpuDevice() = default;

bool GpuDevice::groupContextCurrent() {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current && onGuiThread() && QOpenGLContext::areSharing(current, QOpenGLContext::globalShareContext());
}

GL* GpuDevice::currentGL() {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current) return nullptr;
    GL* gl = QOpenGLVersionFunctionsFactory::get<GL>(current);
    return gl && gl->initializeOpenGLFunctions() ? gl : nullptr;
}

void GpuDevice::deferDeletion(NameKind kind, uint32_t name) {
    // 0 is GL's "no object", so holders can pass a name they never made.
    if (name == 0) return;
    DeletionQueue& queue = deletionQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    (kind == NameKind::buffer ? queue.buffers : queue.textures).push_back(name);
}

void GpuDevice::drainDeletions(GL& gl) {
    std::vector<uint32_t> buffers, textures;
    {
        // The lists are swapped out under the lock and deleted after it is released, so other
        // threads wait only for the swap, not for the driver.
        DeletionQueue& queue = deletionQueue();
        std::lock_guard<std::mutex> guard(queue.lock);
        buffers.swap(queue.buffers);
        textures.swap(queue.textures);
    }
    if (!buffers.empty()) gl.glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    if (!textures.empty()) gl.glDeleteTextures(GLsizei(textures.size()), textures.data());
}

DeviceContextScope::DeviceContextScope(GpuDevice& device)
    : previous_(QOpenGLContext::currentContext()), previousSurface_(previous_ ? previous_->surface() : nullptr) {
    // On either failure gl_ stays null, so ok() has to be tested before gl() is used.
    if (!onGuiThread() || !device.context()->makeCurrent(device.surface())) return;
    gl_ = GpuDevice::currentGL();
}

DeviceContextScope::~DeviceContextScope() {
    // Runs even when the constructor failed. With no former context or surface to go back to,
    // whatever is current is released.
    if (previous_ && previousSurface_) previous_->makeCurrent(previousSurface_);
    else if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
}

int annotMSAASampleCount() {
    // A call off the GUI thread before the device exists also yields 1, so the answer can change
    // once the device is made.
    std::shared_ptr<GpuDevice> device = GpuDevice::shared();
    return device ? device->msaaSampleCount() : 1;
}

}  // namespace sorvane
