// One analysis from start to end on FCS files written here: two groups, a gate drawn in the first,
// put into All Samples, edited (for all samples and then within the second group), detached and
// re-linked, deleted and the deletion undone. After every step each sample's populations are held
// against a count made by hand from the events written, and the undo ledger against the steps taken.
#include "sample_data/FcsFixtureWriter.h"
#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrilo;

namespace gate_workflow_test {

constexpr int kEvents = 20;

// Sample k, event e: FSC-A = e * (k + 1), FL1-A = 2e, FL2-A = e mod 5. Each sample spreads FSC
// differently, so a count read from the wrong sample shows.
double fsc(int k, int e) { return double(e) * (k + 1); }
double fl2(int e) { return double(e % 5); }

void writeWorkflowSample(const std::filesystem::path& path, int k) {
    std::vector<std::vector<float>> events;
    for (int e = 0; e < kEvents; ++e) events.push_back({float(fsc(k, e)), float(2 * e), float(fl2(e))});
    kestrilo::testing::floatFcs({"FSC-A", "FL1-A", "FL2-A"}, events).write(path);
}

struct Box {
    double x0, x1, y0, y1;  // FSC-A and FL2-A; never on an event value
};

int64_t handCount(int k, const Box& b) {
    int64_t n = 0;
    for (int e = 0; e < kEvents; ++e)
        if (fsc(k, e) >= b.x0 && fsc(k, e) <= b.x1 && fl2(e) >= b.y0 && fl2(e) <= b.y1) ++n;
    return n;
}

GateGeom geomOf(const Box& b) {
    GateGeom g;
    g.x0 = b.x0, g.x1 = b.x1, g.y0 = b.y0, g.y1 = b.y1;
    return g;
}

class GateWorkflow : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::filesystem::path> urls;
        for (int k = 0; k < 4; ++k) {
            urls.push_back(dir / ("tube" + std::to_string(k) + ".fcs"));
            writeWorkflowSample(urls.back(), k);
        }
        ids = app->loadPickedFCS(urls, {});
        ASSERT_EQ(ids.size(), 4u);
        app->addGroup("G1", {ids[0], ids[1]});
        app->addGroup("G2", {ids[2], ids[3]});
        ASSERT_EQ(app->undoLedger().fileUndoCount(), 3u);
    }

    // The gates named so in sample k, by id.
    std::vector<std::string> named(int k, const std::string& name) const {
        std::vector<std::string> out;
        for (const GateObj& g : app->gates(ids[size_t(k)]))
            if (g.name == name) out.push_back(g.id);
        return out;
    }
    // The one gate of that name in sample k.
    std::string only(int k, const std::string& name) const {
        const std::vector<std::string> found = named(k, name);
        EXPECT_EQ(found.size(), 1u) << name << " in sample " << k;
        return found.empty() ? "" : found.front();
    }
    const GateObj& gateOf(int k, const std::string& id) const { return app->file(ids[size_t(k)])->gates.at(id); }

    // Each sample's gate of that name has the box's hand count, and the group given.
    void expectCounts(const std::string& name, const std::map<int, Box>& boxes, std::optional<int64_t> groupId,
                      const std::string& step) const {
        for (const auto& [k, box] : boxes) {
            const std::string id = only(k, name);
            if (id.empty()) continue;
            EXPECT_EQ(app->populationCount(ids[size_t(k)], id), handCount(k, box)) << step << ", sample " << k;
            EXPECT_EQ(gateOf(k, id).groupId, groupId) << step << ", sample " << k;
        }
    }
    void expectLedger(size_t gateSteps, size_t gateRedos, const std::string& step) const {
        EXPECT_EQ(app->undoLedger().gateUndoCount(), gateSteps) << step;
        EXPECT_EQ(app->undoLedger().gateRedoCount(), gateRedos) << step;
        EXPECT_EQ(app->undoLedger().fileUndoCount(), 3u) << step << ": no file step among the gate steps";
    }

    kestrilo::testing::TempDir dir;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    std::vector<std::string> ids;
};

TEST_F(GateWorkflow, TwoGroupsFromDrawingToUndoneDeletion) {
    const Box drawn{4.5, 30.5, 0.5, 100};
    const Box edited{10.5, 45.5, -0.5, 3.5};
    const Box again{0.5, 12.5, 1.5, 100};
    const Box inGroup{20.5, 60.5, -0.5, 100};
    for (int k = 0; k < 4; ++k) ASSERT_GT(handCount(k, drawn), 0);

    // 1. Drawn on tube 0 with group 1 active: tube 1 gets a linked copy, group 2 nothing.
    app->setActiveGroup(1);
    const std::optional<std::string> first = app->addRectGate(ids[0], 0, 2, drawn.x0, drawn.x1, drawn.y0, drawn.y1,
                                                              std::nullopt, std::string("CD4"));
    ASSERT_TRUE(first);
    expectCounts("CD4", {{0, drawn}, {1, drawn}}, 1, "drawn in group 1");
    EXPECT_TRUE(named(2, "CD4").empty());
    EXPECT_TRUE(named(3, "CD4").empty());
    EXPECT_EQ(gateOf(1, only(1, "CD4")).linkId, *first);
    expectLedger(1, 0, "drawn");

    // 2. Put into All Samples: one All Samples copy everywhere, the group-1 family gone.
    app->copyGateToGroupScope(ids[0], *first, 0);
    expectCounts("CD4", {{0, drawn}, {1, drawn}, {2, drawn}, {3, drawn}}, std::nullopt, "promoted");
    EXPECT_FALSE(app->file(ids[0])->gates.count(*first));
    const std::string family = *gateOf(0, only(0, "CD4")).linkId;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(gateOf(k, only(k, "CD4")).linkId, family) << k;
    expectLedger(2, 0, "promoted");

    // 3. Edited on tube 2 with All Samples active: the edit reaches every copy.
    app->setActiveGroup(0);
    app->pushWsUndo();  // the plot window's step at the first movement
    app->setGateGeom(ids[2], only(2, "CD4"), geomOf(edited));
    EXPECT_EQ(app->populationCount(ids[0], only(0, "CD4")), handCount(0, drawn)) << "copies wait for the commit";
    EXPECT_EQ(app->commitGateEdit(ids[2], only(2, "CD4"), geomOf(drawn), app->currentGroupCtx()), only(2, "CD4"));
    expectCounts("CD4", {{0, edited}, {1, edited}, {2, edited}, {3, edited}}, std::nullopt, "edited for all");
    expectLedger(3, 0, "edited for all");

    // 3b. Edited again within group 2: a new numbered group gate in group 2, the All Samples gate kept.
    app->setActiveGroup(2);
    app->pushWsUndo();
    app->setGateGeom(ids[3], only(3, "CD4"), geomOf(inGroup));
    const std::string groupGate = app->commitGateEdit(ids[3], only(3, "CD4"), geomOf(edited), app->currentGroupCtx());
    EXPECT_EQ(gateOf(3, groupGate).name, "CD4-1");
    expectCounts("CD4-1", {{2, inGroup}, {3, inGroup}}, 2, "group-2 edit");
    expectCounts("CD4", {{0, edited}, {1, edited}, {2, edited}, {3, edited}}, std::nullopt, "group-2 edit");
    EXPECT_TRUE(named(0, "CD4-1").empty());
    expectLedger(4, 0, "group-2 edit");
    ASSERT_TRUE(app->undoWorkspace());
    EXPECT_TRUE(named(3, "CD4-1").empty());
    expectCounts("CD4", {{3, edited}}, std::nullopt, "group-2 edit undone");
    expectLedger(3, 1, "group-2 edit undone");

    // 4. Detached on tube 3, then an edit on tube 1 passes it by.
    app->setActiveGroup(0);
    app->setGateUnique(ids[3], only(3, "CD4"), true);
    const std::string detached = only(3, "CD4-1");
    EXPECT_TRUE(gateOf(3, detached).unique);
    expectLedger(4, 0, "detached");
    app->pushWsUndo();
    app->setGateGeom(ids[1], only(1, "CD4"), geomOf(again));
    app->commitGateEdit(ids[1], only(1, "CD4"), geomOf(edited), app->currentGroupCtx());
    expectCounts("CD4", {{0, again}, {1, again}, {2, again}}, std::nullopt, "edited while detached");
    expectCounts("CD4-1", {{3, edited}}, std::nullopt, "the detached copy keeps its shape");
    expectLedger(5, 0, "edited while detached");

    // Re-linked: it takes the family's shape and name again.
    app->setGateUnique(ids[3], detached, false);
    expectCounts("CD4", {{0, again}, {1, again}, {2, again}, {3, again}}, std::nullopt, "re-linked");
    EXPECT_FALSE(gateOf(3, detached).unique);
    expectLedger(6, 0, "re-linked");

    // 5. Deleted from all samples with All Samples active.
    EXPECT_EQ(app->deleteGateConfirmMessage(ids[0], only(0, "CD4")), "ゲート「CD4」を全サンプルから削除？");
    app->performDeleteGateInScope(ids[0], only(0, "CD4"), true);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(named(k, "CD4").empty()) << k;
        EXPECT_EQ(app->populationCount(ids[size_t(k)], std::nullopt), kEvents);
    }
    expectLedger(7, 0, "deleted");

    // 6. Undone: every copy back with the re-linked shape; once more, the detached state.
    ASSERT_TRUE(app->undoWorkspace());
    expectCounts("CD4", {{0, again}, {1, again}, {2, again}, {3, again}}, std::nullopt, "deletion undone");
    expectLedger(6, 1, "deletion undone");
    ASSERT_TRUE(app->undoWorkspace());
    expectCounts("CD4-1", {{3, edited}}, std::nullopt, "re-link undone");
    EXPECT_TRUE(gateOf(3, detached).unique);
    expectLedger(5, 2, "re-link undone");
    ASSERT_TRUE(app->redoWorkspace());
    ASSERT_TRUE(app->redoWorkspace());
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(named(k, "CD4").empty()) << "redone deletion, sample " << k;
    expectLedger(7, 0, "redone");
}

TEST_F(GateWorkflow, ASampleLackingAGatesChannelGetsNoCopyAndStoredOnesCountNothing) {
    // A sample of two channels: gates drawn on the third channel of the others are not copied into it.
    const std::filesystem::path narrowPath = dir / "narrow.fcs";
    std::vector<std::vector<float>> events(kEvents, std::vector<float>{1.0f, 2.0f});
    kestrilo::testing::floatFcs({"FSC-A", "FL1-A"}, events).write(narrowPath);
    const std::optional<std::string> narrow = app->loadFCS(narrowPath);
    ASSERT_TRUE(narrow);
    app->setActiveGroup(0);
    const Box box{4.5, 30.5, 0.5, 100};
    const auto onY = app->addRectGate(ids[0], 0, 2, box.x0, box.x1, box.y0, box.y1, std::nullopt, std::string("Y2"));
    const auto onX = app->addRectGate(ids[0], 2, 0, -1, 100, -1, 100, std::nullopt, std::string("X2"));
    const auto range = app->addRectGate(ids[0], 0, std::nullopt, -1, 100, 0, 0, std::string(*onX), std::string("R"));
    ASSERT_TRUE(onY && onX && range);
    EXPECT_EQ(app->populationCount(ids[0], *onY), handCount(0, box));
    EXPECT_TRUE(app->gates(*narrow).empty()) << "nothing stands on channels the sample has, under populations it has";

    // Gates stored with positions the sample does not have (a workspace written elsewhere) count nothing,
    // also a quadrant whose y channel alone is missing.
    GateObj quad = session_test::gate("stored-quad");
    quad.type = "quad";
    quad.xChan = 0;
    quad.yChan = 2;
    GateObj rect = session_test::gate("stored-rect");
    rect.xChan = 2;
    rect.yChan = 0;
    for (const GateObj& g : {quad, rect}) {
        SorvaneAppTestAccess::addGate(*app, *narrow, g);
        EXPECT_FALSE(app->populationCount(*narrow, g.id)) << g.id;
    }
}

}  // namespace gate_workflow_test
