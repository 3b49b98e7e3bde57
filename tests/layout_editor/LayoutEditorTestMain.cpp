// The layout editor tests' own main: the QApplication exists before any test makes a widget, every run
// gets a fresh preferences folder, and the application is never destroyed (closing its display would
// unload the GL driver, whose allocations would then look like leaks).
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/LayoutEditorInstall.h"
#include "shell/Application.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const kestrilo::testing::TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    sorvane::prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    sorvane::prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    sorvane::enableLayoutEditor();  // workspace windows carry the editor, as in the program
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
