/*
 * Keeps a session's windows in step with its samples and, while a workspace loads, asks the user
 * where sample files that were not found are. The first two functions are counterparts: one acts
 * only when the session has samples, the other only when it has none, and both return early if a
 * fitting window is already there. The resolver repeats its question until no name is missing or
 * the user stops, and takes the panel's starting folder from the file that OpeningWorkspace holds
 * for the time of its scope.
 */
#include "shell/WorkspaceHooks.h"

#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QMainWindow>

#include <algorithm>
#include <utility>
#include <unordered_set>

namespace sorvane {

void ensureWorkspaceWindowForFcs(kestrilo::SorvaneApp& session) {
    if (session.order().empty()) return;
    if (CombinedWindowController::find(&session)) return;  // its sample list is part of the next views
    CombinedWindowController::showWorkspaceWindow(session.shared_from_this());
}

// The layout window is opened before the others close, so the session is not left without a window
// in between.
void reconcileEmptyWorkspaceWindow(kestrilo::SorvaneApp& session) {
    if (!session.order().empty()) return;
    CombinedWindowController* controller = CombinedWindowController::find(&session);
    if (controller && controller->showing() == CombinedWindowController::Content::layout) return;
    CombinedWindowController::showLayoutWindow(session.shared_from_this());
    for (QMainWindow* window : sessionWorkspaceWindows(session)) window->close();
}

void refreshWindowTitles(kestrilo::SorvaneApp& session) {
    for (const SessionWindowEntry& entry : sessionWindowRegistry())
        if (entry.session.get() == &session && CombinedWindowController::find(entry.window))
            setSessionWindowTitle(*entry.window, session);
}

namespace {

std::optional<std::filesystem::path>& openingWorkspaceFile() {
    static std::optional<std::filesystem::path> file;
    return file;
}

}  // namespace

// The former value is kept and put back by the destructor, so scopes can nest: while B loads
// inside A, current() gives B, then A again, and none after the outermost.
OpeningWorkspace::OpeningWorkspace(std::filesystem::path file)
    : previous_(std::exchange(openingWorkspaceFile(), std::move(file))) {}

OpeningWorkspace::~OpeningWorkspace() { openingWorkspaceFile() = std::move(previous_); }

const std::optional<std::filesystem::path>& OpeningWorkspace::current() { return openingWorkspaceFile(); }

std::optional<std::unordered_map<std::string, std::filesystem::path>> missingFcsResolver(
    std::vector<std::filesystem::path> found, const std::vector<std::string>& needed, kestrilo::SorvaneApp& session) {
    for (;;) {
        std::unordered_set<std::string> foundNames;
        for (const auto& url : found) foundNames.insert(url.filename().string());
        std::vector<std::string> missing;
        for (const std::string& name : needed)
            if (!foundNames.count(name)) missing.push_back(name);
        std::unordered_map<std::string, std::filesystem::path> result;
        // Files are matched by bare name alone; the folder plays no part, so two found files of
        // one name leave the later one in the result.
        for (const auto& url : found) result[url.filename().string()] = url;
        if (missing.empty()) return result;

        std::string list;
        for (size_t i = 0; i < missing.size() && i < 5; ++i) list += (i ? ", " : "") + missing[i];
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        if (!found.empty()) {
            if (missing.size() > 5) list += " \u2026";
            alert.message = kestrilo::Loc("一部のFCSファイルが見つかりません");
            alert.informative = kestrilo::LocF("%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@",
                                               {needed.size(), missing.size(), list});
        } else {
            alert.message = kestrilo::Loc("FCSファイルが見つかりません");
            alert.informative = kestrilo::LocF("必要な %@ 個のFCSファイルが見つかりませんでした。\n例: %@", {needed.size(), list});
        }
        alert.buttons = {kestrilo::Loc("フォルダを選ぶ"), kestrilo::Loc("見つからない分はスキップ"), kestrilo::Loc("キャンセル")};
        const int answer = prompter().alert(alert);
        // Answers are positions in alert.buttons: 1 goes on with what was found, possibly an empty
        // map, and anything but 0 ends the load.
        if (answer == 1) return result;
        if (answer != 0) return std::nullopt;

        PanelRequest panel;
        panel.kind = PanelKind::openFolder;
        panel.title = kestrilo::Loc("FCSファイルのフォルダを選択");
        // Samples most often sit beside their workspace: the panel starts there.
        if (const auto& workspace = OpeningWorkspace::current()) panel.directory = workspace->parent_path();
        panel.message = kestrilo::LocF("見つからない %@ 個のFCSファイルを含むフォルダを選択してください", {missing.size()});
        const std::vector<std::filesystem::path> chosen = prompter().runPanel(panel);
        if (chosen.empty()) return std::nullopt;
        session.lastFolderPath = chosen.front().string();
        // A folder that adds nothing leaves the list as it was, so the next round asks the same
        // question again.
        if (auto more = kestrilo::SorvaneApp::fcsFilesIn(chosen.front(), missing))
            found.insert(found.end(), more->begin(), more->end());
    }
}

}  // namespace sorvane
