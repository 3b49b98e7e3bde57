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
// File name -> file for the samples of a workspace being loaded; none ends the load.
std::optional<std::unordered_map<std::string, std::filesystem::path>> missingFcsResolver(
    std::vector<std::filesystem::path> found, const std::vector<std::string>& needed, kestrilo::SorvaneApp& session);

}  // namespace sorvane
