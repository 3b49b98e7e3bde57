#include "comp_editor/CompEditor.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/LayoutEditorInstall.h"
#include "plot_window/GateOverlayInstall.h"
#include "plot_window/PlotPanels.h"
#include "plot_window/PlotWindows.h"
#include "selfcheck/SelfCheckRun.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/ShellViewController.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "sorvane";
    // --help and --version answer before Qt starts, so they work without a display.
    const std::vector<std::string> raw(argv, argv + argc);
    if (const std::optional<int> code = sorvane::answerCommandLine(sorvane::parseCommandLine(raw, true), program)) return *code;

    if (std::find(raw.begin(), raw.end(), "--selfcheck") != raw.end()) sorvane::selfcheck::isolatePreferences();
    sorvane::prepareOpenGL();  // every GL context of the program shares one group
    QApplication application(argc, argv);  // removes the options Qt reads itself
    sorvane::prepareApplication(application);
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments()) arguments.push_back(argument.toStdString());
    // What is left once Qt took its own options: an unknown option is refused, never opened as a file.
    const sorvane::CommandLine line = sorvane::parseCommandLine(arguments);
    if (const std::optional<int> code = sorvane::answerCommandLine(line, program)) return *code;

    kestrilo::LayoutDoc::installAsSessionDocument();  // every session edits its pages through it
    sorvane::enablePlotWindows();
    sorvane::enableGateOverlays();
    sorvane::enablePlotPanels();
    sorvane::enableLayoutEditor();
    sorvane::ShellViewController::compensationEditorOpener() = [](const sorvane::Session&, const std::string& fileId) {
        sorvane::CompEditor::openWindow(fileId);
    };
    sorvane::CompEditor::routeUndoToEditors();
    sorvane::AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    if (line.selfCheck) sorvane::selfcheck::enableSelfCheck(arguments);
    else if (!line.files.empty()) delegate.openFiles(line.files);
    delegate.finishLaunching(arguments);
    // The shaders' programs are linked in idle turns from here, before a page or plot needs them.
    sorvane::GLPlotPipelines::prepareWhileIdle();
    return QApplication::exec();
}
