#pragma once
// The diagnostic mode's entry: "--selfcheck [workspace]" and "--selfcheck-only <probe>".
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kestrilo::PlotLabels {
struct Label;
}

namespace sorvane {
class AppDelegate;
}

namespace sorvane::selfcheck {

struct SelfCheckArguments {
    std::optional<std::filesystem::path> workspace;  // the argument after "--selfcheck" unless it is an option
    std::optional<std::string> onlyProbe;            // the argument after "--selfcheck-only", whatever it is
};
SelfCheckArguments parseSelfCheckArguments(const std::vector<std::string>& arguments);

// Points the preferences at a copy of the user's in the run's private folder, so that what the probes
// set and put back never touches the user's file. Before anything reads the preferences.
void isolatePreferences();

// Makes "--selfcheck" run the diagnostic mode in place of the normal start.
void enableSelfCheck(const std::vector<std::string>& arguments);
void runSelfCheck(AppDelegate& delegate, const std::vector<std::string>& arguments);
// The probes; never returns (the process ends with status 0).
[[noreturn]] void runSelfCheckProbes(const std::optional<std::string>& onlyProbe);

// The widget tree below `view`, one line each, depths 1 to 6.
void dumpViewTree(QWidget* view, int depth);
std::string labelSummary(const kestrilo::PlotLabels::Label& label);

}  // namespace sorvane::selfcheck
