#pragma once
// Sessions seeded with samples as the open operations would leave them, and a log of every callback,
// so the tests can check what an operation changed and what it announced.
#include "sample_data/FcsFixtureWriter.h"
#include "session/SorvaneApp.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrilo {

struct SorvaneAppTestAccess {
    // Adds a sample under the next file id, as a read file would be; returns its id. Its channels are
    // those of writeSample (gates are copied between samples onto the channels of the same names).
    static std::string addSample(SorvaneApp& app, std::string name, std::string path, Date lastModified = {}) {
        SorvaneApp::LoadedFile file;
        file.id = "f" + std::to_string(app.nextFid_++);
        file.name = std::move(name);
        file.path = std::move(path);
        file.lastModified = lastModified;
        int64_t idx = 0;
        for (const char* channel : {"FSC-A", "FL1-A", "FL2-A"})  // as writeSample writes them
            file.channels.emplace_back(idx++, channel, "", 32, 262144);
        const std::string id = file.id;
        app.files_[id] = std::make_shared<const SorvaneApp::LoadedFile>(std::move(file));
        app.order_.push_back(id);
        return id;
    }
    static void addGate(SorvaneApp& app, const std::string& fileId, GateObj gate) {
        SorvaneApp::LoadedFile& file = *app.editFile(fileId);
        file.gateOrder.push_back(gate.id);
        file.gates[gate.id] = std::move(gate);
    }
    static void removeSample(SorvaneApp& app, const std::string& fileId) {
        app.files_.erase(fileId);
        std::erase(app.order_, fileId);
    }
    static void setWorkspaceURL(SorvaneApp& app, std::filesystem::path url) { app.lastWorkspaceURL_ = std::move(url); }
    static void setNextGid(SorvaneApp& app, int64_t next) { app.nextGid_ = next; }
    // The sample's record to change in place, as the session's own operations do.
    static SorvaneApp::LoadedFile& edit(SorvaneApp& app, const std::string& fileId) { return *app.editFile(fileId); }
    // An index the session itself never stores (a damaged or stale one).
    static void setActiveGroupIndex(SorvaneApp& app, int64_t index) { app.activeGroup_ = index; }
    // As after a save: no unsaved changes.
    static void markClean(SorvaneApp& app) { app.wsDirty_ = false; }
};

namespace session_test {

// A small float sample of three channels (FSC-A, FL1-A, FL2-A) with 10 events, written to path;
// extra keywords are added after the standard ones.
inline void writeSample(const std::filesystem::path& path,
                        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::vector<std::vector<float>> events;
    for (int i = 0; i < 10; ++i) events.push_back({float(i), float(2 * i), float(3 * i)});
    kestrilo::testing::FcsFixture fixture = kestrilo::testing::floatFcs({"FSC-A", "FL1-A", "FL2-A"}, events);
    for (const auto& [key, value] : extra) fixture.add(key, value);
    fixture.write(path);
}

// A gate with the fields the group and template operations read.
inline GateObj gate(std::string id, std::optional<std::string> parent = std::nullopt,
                    std::optional<int64_t> groupId = std::nullopt, std::optional<std::string> linkId = std::nullopt,
                    bool unique = false) {
    GateObj g;
    g.id = std::move(id);
    g.parentId = std::move(parent);
    g.type = "rect";
    g.xChan = 0;
    g.yChan = 1;
    g.geom.x0 = 1;
    g.geom.x1 = 2;
    g.geom.y0 = 3;
    g.geom.y1 = 4;
    g.groupId = groupId;
    g.linkId = std::move(linkId);
    g.unique = unique;
    return g;
}

// Every callback of a session, recorded by name in the order called.
struct CallbackLog {
    std::vector<std::string> calls;
    std::vector<std::string> statuses;  // the texts of the "status" calls
    std::vector<std::pair<std::string, std::unordered_set<std::string>>> closed;  // of "closePlots"

    explicit CallbackLog(SorvaneApp& app) {
        const auto note = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        app.onFilesChanged = note("files");
        app.onLayoutChanged = note("layout");
        app.onGroupsChanged = note("groups");
        app.onStatus = [this](const std::string& text) {
            calls.emplace_back("status");
            statuses.push_back(text);
        };
        app.onRefreshAllPlotWindows = note("refreshAll");
        app.onRefreshPlotWindowsForFile = [this](const std::string&) { calls.emplace_back("refreshFile"); };
        app.onCloseMatchingPlotWindows = [this](const std::string& fileId, const std::unordered_set<std::string>& ids) {
            calls.emplace_back("closePlots");
            closed.emplace_back(fileId, ids);
        };
        app.onEnsureWorkspaceWindowForFcs = note("ensureWindow");
        app.onReconcileEmptyWorkspaceWindow = note("reconcileWindow");
        app.onRefreshTitles = note("titles");
        app.onWorkspaceSaved = [this](const std::filesystem::path&) { calls.emplace_back("saved"); };
        app.onWorkspaceLoadMissingFiles = [this](const std::vector<std::string>&) { calls.emplace_back("missing"); };
    }
};

// A named gate of the shape gate() makes.
inline GateObj named(std::string id, std::string name, std::optional<std::string> parent = std::nullopt,
                     std::optional<std::string> link = std::nullopt, std::optional<int64_t> group = std::nullopt) {
    GateObj g = gate(std::move(id), std::move(parent), group, std::move(link));
    g.name = std::move(name);
    return g;
}

// A session of samples seeded without files (a.fcs, b.fcs, c.fcs unless named), with short reads of
// their gates for the gate operation tests.
struct GateSession {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    std::vector<std::string> ids;

    explicit GateSession(const std::vector<std::string>& names = {"a.fcs", "b.fcs", "c.fcs"}) {
        for (const std::string& name : names) ids.push_back(SorvaneAppTestAccess::addSample(*app, name, "/data/" + name));
    }
    SorvaneApp* operator->() const { return app.get(); }
    const SorvaneApp::LoadedFile& file(size_t i) const { return *app->files().at(ids[i]); }
    const GateObj& g(size_t i, const std::string& gid) const { return file(i).gates.at(gid); }
    std::vector<std::string> order(size_t i) const { return file(i).gateOrder; }
    void add(size_t i, GateObj gate) { SorvaneAppTestAccess::addGate(*app, ids[i], std::move(gate)); }
    size_t undoCount() const { return app->undoLedger().gateUndoCount(); }
    // The first gate of sample i in gate order with that name.
    const GateObj* byName(size_t i, const std::string& name) const {
        for (const std::string& id : order(i))
            if (g(i, id).name == name) return &g(i, id);
        return nullptr;
    }
};

// The folder the test program's preferences live in ($XDG_CONFIG_HOME, set before any test runs).
std::filesystem::path configHome();

}  // namespace session_test
}  // namespace kestrilo
