#include "shell/Application.h"

#include "foundation/Dispatch.h"

#include <QApplication>
#include <QMetaObject>

#include <clocale>

namespace sorvane {

void prepareApplication(QApplication& application) {
    std::setlocale(LC_NUMERIC, "C");
    application.setApplicationName("Sorvane");
    application.setQuitOnLastWindowClosed(false);
    kestrilo::setMainQueueWakeHandler([] {
        // Any thread: a queued call runs on the event loop's thread, nested modal loops included.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { kestrilo::drainMainQueue(); }, Qt::QueuedConnection);
    });
    kestrilo::drainMainQueue();
}

std::vector<std::string> fileArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    for (size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] != "--selfcheck") files.push_back(arguments[i]);
    return files;
}

}  // namespace sorvane
