// Loads arbitrary bytes as a workspace file into a session whose workspace folder holds one small
// sample, "s.fcs", so a document naming it runs the whole load. Whatever loads must save: the
// written document reads back and loads again. Nothing may crash, hang or grow without bound.
#include "FuzzCheck.h"
#include "layout_document/LayoutDoc.h"
#include "session/SorvaneApp.h"
#include "workspace_model/VloxCodec.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace kestrilo;

namespace {

// Sessions edit their pages on the layout document, as in the application.
[[maybe_unused]] const bool kDocumentInstalled = (LayoutDoc::installAsSessionDocument(), true);

// A float FCS 3.1 file of two channels and two events, written once per process.
std::filesystem::path sampleFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("fuzz_session_load_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string text = "/$BYTEORD/1,2,3,4/$DATATYPE/F/$MODE/L/$PAR/2/$TOT/2/$P1N/FSC-A/$P1B/32/$P1R/"
                                 "1024/$P2N/FL1-A/$P2B/32/$P2R/1024/";
        std::string header = "FCS3.1    ";
        const auto field = [](size_t v) {
            std::string s = std::to_string(v);
            return std::string(8 - s.size(), ' ') + s;
        };
        const size_t textStart = 58, textEnd = textStart + text.size() - 1;
        const size_t dataStart = textEnd + 1, dataEnd = dataStart + 16 - 1;
        header += field(textStart) + field(textEnd) + field(dataStart) + field(dataEnd) + field(0) + field(0);
        std::ofstream out(dir / "s.fcs", std::ios::binary);
        out << header << text;
        const float events[4] = {1, 2, 3, 4};
        out.write(reinterpret_cast<const char*>(events), sizeof events);
        return dir;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path base = sampleFolder() / "ws.sor";
    // The user's "skip": the files found are opened, the others stay missing.
    const auto skip = [](const std::vector<std::filesystem::path>& found, const std::vector<std::string>&) {
        std::unordered_map<std::string, std::filesystem::path> map;
        for (const auto& url : found) map[url.filename().string()] = url;
        return std::optional(map);
    };
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->resolveMissingFCS = skip;
    if (!app->loadWorkspaceData(ByteView(data, size), base)) return 0;
    fuzz::require(!app->wsDirty(), "a completed load leaves the session clean");
    fuzz::require(!app->groups().empty() && app->groups()[0].all, "the first group is All Samples");
    for (const auto& layout : app->layoutDoc().layouts())
        for (const PlotItem& item : layout->itemsv())
            if (item.fileId && !app->files().count(*item.fileId))
                fuzz::require(item.fileId->starts_with(SorvaneApp::kUnresolvedFileIdPrefix),
                              "a plot names a loaded sample or none");

    const std::vector<uint8_t> written = app->encodeWorkspace();  // must not throw
    std::shared_ptr<SorvaneApp> again = SorvaneApp::create();
    again->resolveMissingFCS = skip;
    fuzz::require(again->loadWorkspaceData(ByteView(written), base), "a saved workspace loads");
    fuzz::require(again->order().size() == app->order().size(), "the same samples load again");
    return 0;
}
