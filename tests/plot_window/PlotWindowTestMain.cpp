// The plot window tests' own main: the QApplication (on the shared GL context group) must exist before
// any test makes a widget, and every run gets a fresh preferences folder.
#include "gpu/GpuDevice.h"
#include "shell/Application.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::string config = (std::filesystem::temp_directory_path() / "sorvane-plotwin-test-XXXXXX").string();
    if (!mkdtemp(config.data())) return 2;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    sorvane::prepareOpenGL();
    // Kept to the end of the process: closing the display unloads the GL driver, whose allocations
    // would then look like leaks to the sanitizer.
    auto* application = new QApplication(argc, argv);
    sorvane::prepareApplication(*application);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(config);
    return result;
}
