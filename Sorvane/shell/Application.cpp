/*
 * Sets up the process for Qt's event loop and turns the program's arguments into a decision: run,
 * print a text, or refuse. parseCommandLine sorts the arguments without printing anything;
 * answerCommandLine takes its result, writes the text and yields the exit code, or no value when
 * the launch should go on. fileArguments runs the same parser and keeps just the file list.
 */
#include "shell/Application.h"

#include "foundation/Dispatch.h"
#include "sample_data/Localization.h"

#include <QApplication>
#include <QMetaObject>

#include <clocale>
#include <cstdio>

namespace sorvane {

void prepareApplication(QApplication& application) {
    // With a comma locale left in force, strtod would read "1.5" as 1 and printf would write 1,5.
    std::setlocale(LC_NUMERIC, "C");
    application.setApplicationName("Sorvane");
    // Closing the last window leaves the event loop running; ending the program takes an explicit
    // quit.
    application.setQuitOnLastWindowClosed(false);
    kestrilo::setMainQueueWakeHandler([] {
        // Any thread: a queued call runs on the event loop's thread, nested modal loops included.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { kestrilo::drainMainQueue(); }, Qt::QueuedConnection);
    });
    // Runs work queued before the handler was set, for which no call was posted to the event loop.
    kestrilo::drainMainQueue();
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool ignoreUnknown) {
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" alone is a file name like any other; so is everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.files.push_back(argument);
            continue;
        }
        // Just the first "--" gets here; a second one is taken as a file name above.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--selfcheck") {
            line.selfCheck = true;
            continue;
        }
        // The probe's name, whatever it is, belongs to the option.
        if (argument == "--selfcheck-only") {
            // Skipped unread, even if it starts with a dash; as the last argument it simply ends
            // the loop.
            ++i;
            continue;
        }
        // The first deciding option wins, yet file names are still collected: "--help --bad a.fcs"
        // gives help and the file a.fcs.
        if (line.action != CommandLine::Action::run) continue;
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::help;
        } else if (argument == "--version") {
            line.action = CommandLine::Action::version;
        } else if (!ignoreUnknown) {
            line.action = CommandLine::Action::refuse;
            line.refused = argument;
        }
    }
    return line;
}

std::string usageText(const std::string& program) {
    return kestrilo::LocF("使い方: %@ [オプション] [ファイル…]", {program}) + "\n" +
           kestrilo::Loc("ワークスペース（.sor）、FlowJo ワークスペース（.wsp、.jo）と FCS ファイルを開きます。") + "\n" +
           kestrilo::Loc("PDF、AI、PPTX、SVG と画像のファイルは、新しいワークスペースのレイアウトに配置して開きます。") + "\n" +
           kestrilo::Loc("それ以外のファイルは、その名前を示して開くのを断ります。") + "\n\n" +
           kestrilo::Loc("オプション:") + "\n" + kestrilo::Loc("  -h, --help     この説明を表示して終了します") + "\n" +
           kestrilo::Loc("  --version      バージョンを表示して終了します") + "\n" +
           kestrilo::Loc("  --             これ以降の引数はすべてファイル名です") + "\n";
}

std::string versionText() { return std::string("Sorvane ") + SORVANE_VERSION + "\n"; }

std::optional<int> answerCommandLine(const CommandLine& line, const std::string& program) {
    switch (line.action) {
    case CommandLine::Action::run: return std::nullopt;
    case CommandLine::Action::help: std::fputs(usageText(program).c_str(), stdout); return 0;
    case CommandLine::Action::version: std::fputs(versionText().c_str(), stdout); return 0;
    case CommandLine::Action::refuse: {
        const std::string text =
            kestrilo::LocF("%@: 不明なオプション「%@」", {program, line.refused}) + "\n\n" + usageText(program);
        std::fputs(text.c_str(), stderr);
        return 2;
    }
    }
    return std::nullopt;
}

std::vector<std::string> fileArguments(const std::vector<std::string>& arguments) {
    return parseCommandLine(arguments, true).files;
}

}  // namespace sorvane
