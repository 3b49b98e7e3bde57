// The GPU tests need a Qt application with the shared GL context group, made before the first test
// and after GoogleTest has read its flags; each run gets a configuration folder of its own. The
// application is kept to the end of the process: closing its display unloads the GL driver, whose
// own allocations would then look like leaks to the sanitizer.
#include "gpu/GpuDevice.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        config_ = std::make_unique<kestrilo::testing::TempDir>();
        setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
        sorvane::prepareOpenGL();
        app_ = std::make_unique<QApplication>(argc_, argv_);
        if (auto device = sorvane::GpuDevice::shared())
            std::printf("GL device: %s, %s, %d samples\n", device->rendererName().c_str(), device->versionText().c_str(),
                        device->msaaSampleCount());
    }
    void TearDown() override { kept = app_.release(); }
    static inline QApplication* kept = nullptr;

private:
    int argc_ = 1;
    char name_[9] = "test_gpu";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<kestrilo::testing::TempDir> config_;
    std::unique_ptr<QApplication> app_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
