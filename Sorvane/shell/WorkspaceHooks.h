#pragma once
// What the session asks of its windows: showing the workspace when samples arrive, tidying the window
// when the last one goes, window titles, and asking where missing sample files are. Main thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

void ensureWorkspaceWindowForFcs(kestrilo::SorvaneApp& session);
void reconcileEmptyWorkspaceWindow(kestrilo::SorvaneApp& session);
void refreshWindowTitles(kestrilo::SorvaneApp& session);
// The workspace file being loaded while its load runs, so the questions it asks can start beside it.
class OpeningWorkspace {
public:
    explicit OpeningWorkspace(std::filesystem::path file);
    ~OpeningWorkspace();
    OpeningWorkspace(const OpeningWorkspace&) = delete;
    OpeningWorkspace& operator=(const OpeningWorkspace&) = delete;
    static const std::optional<std::filesystem::path>& current();

private:
    std::optional<std::filesystem::path> previous_;
};

// File name -> file for the samples of a workspace being loaded; none ends the load.
std::optional<std::unordered_map<std::string, std::filesystem::path>> missingFcsResolver(
    std::vector<std::filesystem::path> found, const std::vector<std::string>& needed, kestrilo::SorvaneApp& session);

}  // namespace sorvane
