#include "shell/GpuBudget.h"

#include "sample_data/MetalEventStore.h"
#include "sample_data/MetalMemoryBudget.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace sorvane {
namespace {

constexpr unsigned kGpuMemoryInfoDedicatedVidmemNvx = 0x9047;  // kibibytes
constexpr unsigned kTextureFreeMemoryAti = 0x87FC;              // four values, the first in kibibytes

}  // namespace

std::optional<int64_t> readVideoMemoryBytes() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    QOpenGLFunctions* gl = context.functions();
    std::optional<int64_t> bytes;
    for (int i = 0; i < 8 && gl->glGetError() != 0; ++i) {  // stale errors; a lost context repeats one
    }
    if (context.hasExtension("GL_NVX_gpu_memory_info")) {
        GLint kib = 0;
        gl->glGetIntegerv(kGpuMemoryInfoDedicatedVidmemNvx, &kib);
        if (gl->glGetError() == 0 && kib > 0) bytes = int64_t{kib} * 1024;
    } else if (context.hasExtension("GL_ATI_meminfo")) {
        GLint values[4] = {0, 0, 0, 0};
        gl->glGetIntegerv(kTextureFreeMemoryAti, values);
        if (gl->glGetError() == 0 && values[0] > 0) bytes = int64_t{values[0]} * 1024;
    }
    context.doneCurrent();
    return bytes;
}

int64_t applyGpuWorkingSet(std::optional<int64_t> videoMemoryBytes) {
    if (videoMemoryBytes && *videoMemoryBytes > 0)
        kestrilo::MetalMemoryBudget::recommendedWorkingSet.store(*videoMemoryBytes);
    const int64_t capacity = kestrilo::MetalMemoryBudget::eventStore();
    kestrilo::MetalEventStore::shared().setByteCapacity(capacity);
    return capacity;
}

}  // namespace sorvane
