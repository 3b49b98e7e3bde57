#include "comp_editor/NativeCompEditor.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "plot_window/GateOverlayInstall.h"
#include "plot_window/PlotPanels.h"
#include "plot_window/PlotWindows.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/NativeShellViewController.h"

#include <QApplication>
#include <QStringList>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    sorvane::prepareOpenGL();  // every GL context of the program shares one group
    QApplication application(argc, argv);  // removes the options Qt reads itself
    sorvane::prepareApplication(application);
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments()) arguments.push_back(argument.toStdString());

    kestrilo::LayoutDoc::installAsSessionDocument();  // every session edits its pages through it
    sorvane::enablePlotWindows();
    sorvane::enableGateOverlays();
    sorvane::enablePlotPanels();
    sorvane::NativeShellViewController::compensationEditorOpener() = [](const sorvane::Session&, const std::string& fileId) {
        sorvane::NativeCompEditor::openWindow(fileId);
    };
    sorvane::AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    const std::vector<std::string> files = sorvane::fileArguments(arguments);
    if (!files.empty()) delegate.openFiles(files);
    delegate.finishLaunching(arguments);
    return QApplication::exec();
}
