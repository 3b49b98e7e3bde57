#pragma once
// What the benchmarks of GL windows share: a window shown as it opens for a user, and the line that
// names the GL device their rows were measured on.
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "gpu/GpuDevice.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace window_bench {

// Shown at the given size, with the window system's first events handled.
inline void showWindow(QWidget& window, int width, int height) {
    window.resize(width, height);
    window.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// Turns the event loop until done() holds and the pool is idle (or timeout), and answers the longest
// turn in milliseconds. The action runs inside the first turn, as a user's input would.
inline double longestTurn(const std::function<void()>& action, const std::function<bool()>& done,
                          double timeoutSeconds = 60) {
    QObject turns;  // the action's timer goes with this call, should the time limit end it first
    if (action) QTimer::singleShot(0, &turns, action);
    const uint64_t start = kestrilo::monotonicNanos();
    uint64_t longest = 0;
    int quietTurns = 0;
    while (quietTurns < 20 && kestrilo::monotonicNanos() - start < uint64_t(timeoutSeconds * 1e9)) {
        const uint64_t t0 = kestrilo::monotonicNanos();
        QApplication::processEvents(QEventLoop::AllEvents);
        const uint64_t t1 = kestrilo::monotonicNanos();
        longest = std::max(longest, t1 - t0);
        const bool quiet = (!done || done()) && kestrilo::WorkerPool::shared().isIdle();
        quietTurns = quiet ? quietTurns + 1 : 0;
    }
    return double(longest) / 1e6;
}

// The longest turn of a loop with nothing to do, over 300 ms: the floor of the rows above.
inline double idleTurn() {
    const uint64_t until = kestrilo::monotonicNanos() + 300'000'000;
    return longestTurn({}, [until] { return kestrilo::monotonicNanos() > until; });
}

// "GL device: <renderer>, <version><suffix>" ("none" without a device), before the rows.
inline void printGlDevice(const std::string& suffix = {}) {
    const std::shared_ptr<sorvane::GpuDevice> device = sorvane::GpuDevice::shared();
    std::printf("GL device: %s%s\n", device ? (device->rendererName() + ", " + device->versionText()).c_str() : "none",
                suffix.c_str());
}

}  // namespace window_bench
