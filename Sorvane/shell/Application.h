#pragma once
// Starting the program: the Qt application object, the locale, the main queue on Qt's event loop
// and the delegate's launch steps with the files named on the command line.
#include <string>
#include <vector>

class QApplication;

namespace sorvane {

class AppDelegate;

// Right after the QApplication exists: numbers in C form whatever the user's locale (Qt sets it
// from the environment), and work queued on the main queue drained by Qt's event loop.
void prepareApplication(QApplication& application);

// The arguments that name files (everything after the program name but Qt's own options and
// "--selfcheck").
std::vector<std::string> fileArguments(const std::vector<std::string>& arguments);

}  // namespace sorvane
