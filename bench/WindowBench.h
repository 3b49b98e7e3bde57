#pragma once
// What the benchmarks of GL windows share: a window shown as it opens for a user, and the line that
// names the GL device their rows were measured on.
#include "gpu/GpuDevice.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

namespace window_bench {

// Shown at the given size, with the window system's first events handled.
inline void showWindow(QWidget& window, int width, int height) {
    window.resize(width, height);
    window.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// "GL device: <renderer>, <version><suffix>" ("none" without a device), before the rows.
inline void printGlDevice(const std::string& suffix = {}) {
    const std::shared_ptr<sorvane::GpuDevice> device = sorvane::GpuDevice::shared();
    std::printf("GL device: %s%s\n", device ? (device->rendererName() + ", " + device->versionText()).c_str() : "none",
                suffix.c_str());
}

}  // namespace window_bench
