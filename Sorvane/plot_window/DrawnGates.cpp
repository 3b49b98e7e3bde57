/*
 * Keeps the last filtered gate list and the last gate table, each with the sample record it was
 * made from, and rebuilds one only when its key changes. There is one slot for each, so
 * alternating between samples or views rebuilds every time.
 */
#include "plot_window/DrawnGates.h"

#include "gating/GateHitTest.h"
#include "session/SorvaneApp.h"

namespace sorvane {

SharedGates DrawnGatesMemo::drawn(const kestrilo::SorvaneApp& app, const std::string& fileId, const View& view) {
    const kestrilo::SorvaneApp::FileRef file = app.file(fileId);
    // An unknown sample gets a fresh empty list, and the remembered one stays valid for its own
    // record.
    if (!file) return std::make_shared<const std::vector<kestrilo::GateObj>>();
    if (drawn_ && file == drawnFile_ && view == view_) return drawn_;
    auto gates = std::make_shared<std::vector<kestrilo::GateObj>>();
    forEachGate(*file, [&](const kestrilo::GateObj& gate) {
        if (kestrilo::GateHitTest::matchesView(gate, view.x, view.y, view.hist, view.basePop, view.ctx))
            gates->push_back(gate);
    });
    drawnFile_ = file;
    view_ = view;
    drawn_ = std::move(gates);
    return drawn_;
}

std::shared_ptr<const kestrilo::FileWs> DrawnGatesMemo::fileWs(const kestrilo::SorvaneApp& app, const std::string& fileId) {
    const kestrilo::SorvaneApp::FileRef file = app.file(fileId);
    if (!file) return std::make_shared<const kestrilo::FileWs>();
    if (ws_ && file == wsFile_) return ws_;
    wsFile_ = file;
    ws_ = std::make_shared<const kestrilo::FileWs>(app.fileWs(fileId));
    return ws_;
}

}  // namespace sorvane
