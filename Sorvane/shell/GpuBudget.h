#pragma once
// The GPU's working-set figure behind the event store's budget: read once at launch from the video
// memory the OpenGL driver reports, where it reports any.
#include <cstdint>
#include <optional>

namespace sorvane {

// Video memory in bytes as the GPU device read it (GL_NVX_gpu_memory_info or GL_ATI_meminfo); none
// when there is no device or neither extension is offered. Makes the device: call on the GUI thread.
std::optional<int64_t> readVideoMemoryBytes();

// A figure above 0 becomes the recommended working set (else the default stays); the event store's
// capacity then follows it. Returns the capacity set.
int64_t applyGpuWorkingSet(std::optional<int64_t> videoMemoryBytes);

}  // namespace sorvane
