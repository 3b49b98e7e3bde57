#pragma once
// A session over one sample written into its own scratch folder: where the plot, gate and layout
// benchmarks start.
#include "BenchSessionFiles.h"
#include "sample_data/FCSChannel.h"
#include "session/SorvaneApp.h"

#include <memory>
#include <string>

namespace bench_session {

struct OneSampleSession {
    Folder folder;
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::string fileId;  // empty when the sample did not load

    // channels by events (see writeFcs) as <folder>/<file>, opened by the session; with linear every
    // channel is drawn on a linear scale.
    OneSampleSession(const std::string& folderName, const std::string& file, int channels, int events, bool linear)
        : folder(folderName) {
        const fs::path path = folder.path / file;
        writeFcs(path, channels, events);
        fileId = session->loadFCS(path).value_or("");
        if (!linear || fileId.empty()) return;
        for (const kestrilo::FCSChannel& c : session->file(fileId)->channels) session->setTransKind(c.name, "linear");
    }
};

}  // namespace bench_session
