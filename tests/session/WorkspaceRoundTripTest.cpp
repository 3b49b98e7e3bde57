// A whole workspace saved, its files moved, and loaded in a fresh session: everything comes back.
#include "session/SessionFixture.h"
#include "plots/PlotGateGeometry.h"
#include "support/TestSupport.h"
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::session_test;
namespace fs = std::filesystem;

namespace {

const SorvaneApp::LoadedFile& byName(const SorvaneApp& app, const std::string& name) {
    for (const auto& file : app.orderedFiles())
        if (file->name == name) return *file;
    throw std::runtime_error("no sample " + name);
}

std::vector<std::string> memberNames(const SorvaneApp& app, const SorvaneApp::Group& group) {
    std::vector<std::string> out;
    for (const std::string& id : group.fileIds) out.push_back(app.files().at(id)->name);
    return out;
}

// A plot item with the fields a load may change put back to what they were saved as.
PlotItem comparable(PlotItem item) {
    item.fileId.reset();
    return item;
}

}  // namespace

TEST(WorkspaceRoundTrip, EverythingComesBackAfterTheFilesMoveNextToTheWorkspace) {
    kestrilo::testing::TempDir root;
    const fs::path first = root / "acquired";
    const fs::path moved = root / "moved";
    fs::create_directories(first);
    fs::create_directories(moved);
    writeSample(first / "a.fcs", {{"$SPILLOVER", "2,FL1-A,FL2-A,1,0.125,0.25,1"}, {"$CYT", "Cyto"}});
    writeSample(first / "b.fcs");
    writeSample(first / "c.fcs");

    // --- The first session: samples, a group, gates, axis settings, compensation and plots. ---
    std::shared_ptr<SorvaneApp> saved = SorvaneApp::create();
    const std::vector<std::string> ids =
        saved->loadPickedFCS({first / "a.fcs", first / "b.fcs", first / "c.fcs"}, {});
    ASSERT_EQ(ids.size(), 3u);
    GateObj rect = gate("g1");
    rect.name = "Lymphocytes";
    SorvaneAppTestAccess::addGate(*saved, ids[0], rect);
    GateObj child = gate("g2", "g1");
    child.name = "CD4";
    SorvaneAppTestAccess::addGate(*saved, ids[0], child);
    SorvaneAppTestAccess::addGate(*saved, ids[1], gate("g3"));
    saved->addGroup("Treated", {ids[1], ids[0]});
    saved->setGroupColor(1, "#123456");
    // Axis settings are keyed by the channel name without its "-A", as plots ask for them.
    saved->setTransKind("FL1", "biex");
    saved->setBiexParams("FL1", 4.5, -10, 1, 262144);
    saved->setLogParams("FL2", 2, 5000, 262144);
    saved->setCompHiddenChans(ids[0], {2, 0});
    saved->compAxisRedScale = 0.75;
    saved->textStyleDefaults = {true, false, std::string("sup")};
    saved->addPlotToLayout(ids[0], 1, 2, std::string("g2"), 10, 20, 300, 200, "Dot", 96);
    saved->addPlotToLayout(ids[2], 0, 1, std::nullopt, 320, 20, 300, 200, "Density", 96);
    ASSERT_TRUE(saved->saveWorkspace(first / "study.sor"));
    EXPECT_FALSE(saved->wsDirty());

    // --- The files move next to the workspace; c.fcs is lost on the way. ---
    fs::rename(first / "study.sor", moved / "study.sor");
    fs::rename(first / "a.fcs", moved / "a.fcs");
    fs::rename(first / "b.fcs", moved / "b.fcs");
    fs::remove(first / "c.fcs");

    std::shared_ptr<SorvaneApp> loaded = SorvaneApp::create();
    std::vector<std::vector<std::string>> reports;
    loaded->onWorkspaceLoadMissingFiles = [&](const std::vector<std::string>& names) { reports.push_back(names); };
    loaded->resolveMissingFCS = [](const std::vector<fs::path>& found, const std::vector<std::string>&) {
        std::unordered_map<std::string, fs::path> map;  // "skip": take what was found
        for (const fs::path& url : found) map[url.filename().string()] = url;
        return std::optional(map);
    };
    ASSERT_TRUE(loaded->loadWorkspace(moved / "study.sor"));
    EXPECT_EQ(reports, (std::vector<std::vector<std::string>>{{"c.fcs"}})) << "reported once";
    EXPECT_FALSE(loaded->wsDirty());
    EXPECT_EQ(loaded->workspaceName(), "study");

    ASSERT_EQ(loaded->order().size(), 2u);
    for (const char* name : {"a.fcs", "b.fcs"}) {
        SCOPED_TRACE(name);
        const SorvaneApp::LoadedFile& before = byName(*saved, name);
        const SorvaneApp::LoadedFile& after = byName(*loaded, name);
        EXPECT_EQ(after.path, (moved / name).string());
        EXPECT_EQ(after.gates, before.gates);
        EXPECT_EQ(after.gateOrder, before.gateOrder);
        EXPECT_EQ(after.spill, before.spill);
        EXPECT_EQ(after.compHiddenChans, before.compHiddenChans);
        EXPECT_EQ(after.channels, before.channels);
    }
    EXPECT_EQ(byName(*loaded, "a.fcs").spill->mat, (std::vector<std::vector<double>>{{1, 0.125}, {0.25, 1}}));
    EXPECT_EQ(byName(*loaded, "a.fcs").compHiddenChans, (std::vector<int64_t>{0, 2}));

    ASSERT_EQ(loaded->groups().size(), 2u);
    EXPECT_TRUE(loaded->groups()[0].all);
    EXPECT_EQ(loaded->groups()[1].name, "Treated");
    EXPECT_EQ(loaded->groups()[1].color, std::optional<std::string>("#123456"));
    EXPECT_EQ(memberNames(*loaded, loaded->groups()[1]), (std::vector<std::string>{"b.fcs", "a.fcs"}));

    EXPECT_EQ(loaded->axisTrans(), saved->axisTrans());
    EXPECT_EQ(loaded->biexParams(), saved->biexParams());
    EXPECT_EQ(loaded->logParams(), saved->logParams());
    EXPECT_EQ(loaded->compAxisRedScale, 0.75);
    EXPECT_EQ(loaded->textStyleDefaults, saved->textStyleDefaults);

    const std::vector<PlotItem>& before = saved->layoutDoc().layouts()[0]->itemsv();
    const std::vector<PlotItem>& after = loaded->layoutDoc().layouts()[0]->itemsv();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].fileId, byName(*loaded, "a.fcs").id) << "linked to the sample's new id";
    EXPECT_EQ(after[0]._fname, std::optional<std::string>("a.fcs"));
    EXPECT_EQ(comparable(after[0]), comparable([&] { PlotItem p = before[0]; p._fname = "a.fcs"; return p; }()));
    EXPECT_EQ(after[1]._fname, std::optional<std::string>("c.fcs")) << "the missing sample's plot keeps its name";
    ASSERT_TRUE(after[1].fileId.has_value());
    EXPECT_EQ(loaded->files().count(*after[1].fileId), 0u) << "and names no sample of this session";

    // Saved again and reopened once c.fcs is back: its plot finds its sample again.
    ASSERT_TRUE(loaded->saveWorkspace(moved / "study.sor"));
    writeSample(moved / "c.fcs");
    std::shared_ptr<SorvaneApp> again = SorvaneApp::create();
    ASSERT_TRUE(again->loadWorkspace(moved / "study.sor"));
    ASSERT_EQ(again->order().size(), 3u);
    EXPECT_EQ(byName(*again, "c.fcs").gates, byName(*saved, "c.fcs").gates);
    const std::vector<PlotItem>& reopened = again->layoutDoc().layouts()[0]->itemsv();
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[1].fileId, byName(*again, "c.fcs").id);
    EXPECT_TRUE(again->unresolvedFileNames().empty());
}

// The missing-files report hands control to the application, which may keep the records it sees (a
// window drawing on a worker): nothing of the load changes them afterwards, gate repairs included.
TEST(WorkspaceRoundTrip, RecordsSeenWhileTheLoadReportsMissingFilesStayAsTheyWere) {
    kestrilo::testing::TempDir root;
    writeSample(root / "a.fcs");
    writeSample(root / "b.fcs");
    writeSample(root / "c.fcs");
    std::shared_ptr<SorvaneApp> saved = SorvaneApp::create();
    const std::vector<std::string> ids = saved->loadPickedFCS({root / "a.fcs", root / "b.fcs", root / "c.fcs"}, {});
    ASSERT_EQ(ids.size(), 3u);
    // One link id on gates of two kinds: the load splits it.
    SorvaneAppTestAccess::addGate(*saved, ids[0], gate("g1", std::nullopt, std::nullopt, std::string("g1")));
    GateObj other = gate("g2", std::nullopt, std::nullopt, std::string("g1"));
    other.type = "ellipse";
    SorvaneAppTestAccess::addGate(*saved, ids[1], other);
    ASSERT_TRUE(saved->saveWorkspace(root / "study.sor"));
    fs::remove(root / "c.fcs");

    std::shared_ptr<SorvaneApp> loaded = SorvaneApp::create();
    std::vector<std::pair<SorvaneApp::FileRef, SorvaneApp::LoadedFile>> seen;  // each record and a copy of it then
    loaded->onWorkspaceLoadMissingFiles = [&](const std::vector<std::string>&) {
        for (const SorvaneApp::FileRef& file : loaded->orderedFiles()) seen.emplace_back(file, *file);
    };
    loaded->resolveMissingFCS = [](const std::vector<fs::path>& found, const std::vector<std::string>&) {
        std::unordered_map<std::string, fs::path> map;
        for (const fs::path& url : found) map[url.filename().string()] = url;
        return std::optional(map);
    };
    ASSERT_TRUE(loaded->loadWorkspace(root / "study.sor"));
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [record, then] : seen) {
        SCOPED_TRACE(record->name);
        EXPECT_EQ(record->gates, then.gates);
        EXPECT_EQ(record->gateOrder, then.gateOrder);
    }
    // And the session's own records carry the split links.
    const GateObj& first = byName(*loaded, "a.fcs").gates.at("g1");
    const GateObj& second = byName(*loaded, "b.fcs").gates.at("g2");
    ASSERT_TRUE(first.linkId && second.linkId);
    EXPECT_NE(*first.linkId, *second.linkId);
}

// A gate saved in the old centre form comes back in today's form, as the conversion gives it; a gate
// in today's form comes back as it was saved.
TEST(WorkspaceRoundTrip, GatesInTheOldCentreFormAreConvertedOnLoadAndOthersKept) {
    kestrilo::testing::TempDir root;
    writeSample(root / "a.fcs");
    std::shared_ptr<SorvaneApp> saved = SorvaneApp::create();
    const std::vector<std::string> ids = saved->loadPickedFCS({root / "a.fcs"}, {});
    ASSERT_EQ(ids.size(), 1u);
    GateObj old = gate("g1");
    old.geom = GateGeom{};
    old.geom.cx = 0.5;
    old.geom.rx = 0.25;
    old.geom.cy = 0.4;
    old.geom.ry = 0.1;
    SorvaneAppTestAccess::addGate(*saved, ids[0], old);
    SorvaneAppTestAccess::addGate(*saved, ids[0], gate("g2"));
    ASSERT_TRUE(saved->saveWorkspace(root / "study.sor"));

    std::shared_ptr<SorvaneApp> loaded = SorvaneApp::create();
    ASSERT_TRUE(loaded->loadWorkspace(root / "study.sor"));
    const SorvaneApp::LoadedFile& file = byName(*loaded, "a.fcs");
    GateObj expected = old;
    ASSERT_TRUE(PlotPayloadBuilder::hasLegacyGateGeom(expected));
    PlotPayloadBuilder::migrateLegacyGateGeom(expected, file.channels, loaded->renderWs());
    ASSERT_TRUE(expected.geom.x0 && !expected.geom.cx) << "the conversion takes this gate";
    EXPECT_EQ(file.gates.at("g1").geom, expected.geom);
    EXPECT_EQ(file.gates.at("g2"), byName(*saved, "a.fcs").gates.at("g2"));
}
