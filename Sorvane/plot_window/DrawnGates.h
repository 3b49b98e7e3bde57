#pragma once
// What a plot reads of its sample's gates, made once per sample record and shared after. The
// session's records are immutable, so the same record pointer means the same gates: a refresh, a
// label pass or a hit test reads the vector made for the record instead of copying every gate.
// Main thread only.
#include "gating/GateCtx.h"
#include "gating/GateModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

using SharedGates = std::shared_ptr<const std::vector<kestrilo::GateObj>>;

// A sample record's gates in gate order, read in place.
template <class LoadedFile, class Each>
void forEachGate(const LoadedFile& file, const Each& each) {
    for (const std::string& id : file.gateOrder)
        if (const auto it = file.gates.find(id); it != file.gates.end()) each(it->second);
}

class DrawnGatesMemo {
public:
    struct View {
        int64_t x = 0, y = 0;
        bool hist = false;
        std::optional<std::string> basePop;
        kestrilo::GateCtx ctx;
        bool operator==(const View&) const = default;
    };
    // The gates of the sample's current record that the view draws (GateHitTest::matchesView), in
    // gate order; empty for a sample the session does not hold.
    SharedGates drawn(const kestrilo::SorvaneApp& app, const std::string& fileId, const View& view);
    // The current record's gate table as payload builders read it (SorvaneApp::fileWs).
    std::shared_ptr<const kestrilo::FileWs> fileWs(const kestrilo::SorvaneApp& app, const std::string& fileId);

private:
    std::shared_ptr<const void> drawnFile_;   // held, so a new record never reuses its address
    View view_;
    SharedGates drawn_;
    std::shared_ptr<const void> wsFile_;
    std::shared_ptr<const kestrilo::FileWs> ws_;
};

}  // namespace sorvane
