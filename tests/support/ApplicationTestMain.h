#pragma once
// The application test programs' main: the QApplication exists before any test makes a widget, every
// run gets a fresh preferences folder, and the application is never destroyed (closing its display
// would unload the GL driver, whose own allocations would then look like leaks to the sanitizer).
#include "gpu/GpuDevice.h"
#include "shell/Application.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <functional>

namespace sorvane::testing {

// `prepare` runs once the application exists, before the first test.
inline int runApplicationTests(int argc, char** argv, const std::function<void()>& prepare = {}) {
    std::setlocale(LC_ALL, "");
    const kestrilo::testing::TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    sorvane::prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    sorvane::prepareApplication(*application);
    if (prepare) prepare();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace sorvane::testing
