#pragma once
// Starting the program: the Qt application object, the locale, the main queue on Qt's event loop
// and the delegate's launch steps with the files named on the command line.
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace sorvane {

class AppDelegate;

// Right after the QApplication exists: numbers in C form whatever the user's locale (Qt sets it
// from the environment), and work queued on the main queue drained by Qt's event loop.
void prepareApplication(QApplication& application);

// What the command line asks for. Options come before "--"; everything after it is a file.
struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    std::vector<std::string> files;
    std::string refused;  // the option not known, for refuse
    bool selfCheck = false;  // "--selfcheck": the diagnostic mode opens what it names itself
};
// The first of --help (-h), --version and an unknown option decides; with ignoreUnknown (before Qt
// has taken its own options out) unknown options are passed over.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool ignoreUnknown = false);
std::string usageText(const std::string& program);
std::string versionText();
// Help and version printed on standard output (exit code 0), an unknown option refused on standard
// error with the usage (exit code 2); none when the program is to run.
std::optional<int> answerCommandLine(const CommandLine& line, const std::string& program);

// The arguments that name files (everything after the program name but Qt's own options and
// "--selfcheck").
std::vector<std::string> fileArguments(const std::vector<std::string>& arguments);

}  // namespace sorvane
