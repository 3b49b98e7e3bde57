#pragma once
// Writing a session's workspace file and adding FCS sample files to a session. Main thread only.
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

using Session = std::shared_ptr<kestrilo::SorvaneApp>;

// Save: at once to the session's workspace file, else through the save panel. `completion` runs
// exactly once with whether the file was written.
void saveSessionWorkspace(const Session& session, std::function<void(bool saved)> completion);
// Save As: always through the save panel.
void saveSessionWorkspaceAs(const Session& session);
// The folder every save panel of the session starts in.
std::optional<std::filesystem::path> defaultSaveDirectory(const kestrilo::SorvaneApp& session);
// The warning about samples sharing a file name; true when saving may go ahead.
bool confirmDuplicateSampleNames(const kestrilo::SorvaneApp& session);
void showSaveFailedAlert(const std::filesystem::path& url);
// The FCS import panel; `completion` gets the ids of the samples added (empty when cancelled).
void showFcsImportPanel(const Session& session, std::function<void(std::vector<std::string>)> completion = {});
void showFcsParseErrorAlert(const std::filesystem::path& url, const std::exception& error);
// Why an FCS file was refused, as the user reads it: "not an FCS file" first for a file that does not
// begin as one, then the reader's own reason.
std::string fcsRefusalText(const std::filesystem::path& url, const std::exception& error);

}  // namespace sorvane
