#pragma once
// A FlowJo workspace opened as the workspace window opens it: converted to the system's own JSON,
// then loaded with the workspace's own address, the user pointing at fcsDir when a recorded sample
// folder is not there. Header-only: only the test programs that link the session include it.
#include "flowjo_import/WorkspaceDecode.h"
#include "foundation/ByteReader.h"
#include "session/SorvaneApp.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo::testing {

// True when the session loaded it. asked, when given, counts the times the user was asked; without
// its address the workspace's own folder is not searched.
inline bool openFlowJoWorkspace(SorvaneApp& session, const std::filesystem::path& wsp, const std::filesystem::path& fcsDir,
                                int* asked = nullptr, bool withAddress = true) {
    const std::vector<uint8_t> bytes = readFileBytes(wsp);
    const std::string json = decodeWorkspaceToVlox(ByteView(bytes));
    session.resolveMissingFCS = [fcsDir, asked](const std::vector<std::filesystem::path>& found,
                                                const std::vector<std::string>& names) {
        if (asked) ++*asked;
        std::unordered_map<std::string, std::filesystem::path> map;
        for (const auto& url : found) map[url.filename().string()] = url;
        if (const auto more = SorvaneApp::fcsFilesIn(fcsDir, names))
            for (const auto& url : *more) map[url.filename().string()] = url;
        return std::optional(map);
    };
    const ByteView view(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    if (!withAddress) return session.loadWorkspaceData(view, std::nullopt);
    return session.loadWorkspaceData(view, wsp, true);
}

}  // namespace kestrilo::testing
