// Samples of mixed panels in one session: gates drawn, copied, applied to groups, promoted and taken
// by samples joining later land on the channels of the same names, never on a sample lacking them,
// and each copy counts what a count made by hand from the events written gives.
#include "session/MixedPanelFixture.h"
#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::mixed_panels;

namespace {

constexpr double kWide = 1e9;

class MixedPanels : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::filesystem::path> urls;
        for (int k = 0; k < 3; ++k) urls.push_back(write(dir.path(), k));
        ids = app->loadPickedFCS(urls, {});
        ASSERT_EQ(ids.size(), 3u);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(app->file(ids[size_t(k)])->channels.size(), panels()[size_t(k)].channels.size());
    }

    std::vector<const GateObj*> named(int k, const std::string& name) const {
        std::vector<const GateObj*> out;
        const SorvaneApp::FileRef f = app->file(ids[size_t(k)]);
        for (const std::string& id : f->gateOrder)
            if (f->gates.at(id).name == name) out.push_back(&f->gates.at(id));
        return out;
    }
    const GateObj* only(int k, const std::string& name) const {
        const std::vector<const GateObj*> found = named(k, name);
        EXPECT_EQ(found.size(), 1u) << name << " in " << panels()[size_t(k)].file;
        return found.empty() ? nullptr : found.front();
    }
    int64_t pos(int k, const std::string& name) const { return position(k, name); }
    std::optional<int64_t> count(int k, const GateObj& g) const { return app->populationCount(ids[size_t(k)], g.id); }
    // The gate of that name in sample k stands on those channels and counts the chain's events.
    void expectOn(int k, const std::string& name, const std::string& x, const std::optional<std::string>& y,
                  const std::vector<Box>& chain) const {
        const GateObj* g = only(k, name);
        if (!g) return;
        EXPECT_EQ(g->xChan, pos(k, x)) << name << " x in " << panels()[size_t(k)].file;
        EXPECT_EQ(g->yChan, y ? std::optional<int64_t>(pos(k, *y)) : std::nullopt) << name << " y in " << panels()[size_t(k)].file;
        EXPECT_EQ(count(k, *g), handCount(k, chain)) << name << " in " << panels()[size_t(k)].file;
    }

    kestrilo::testing::TempDir dir;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    std::vector<std::string> ids;
};

}  // namespace

TEST_F(MixedPanels, DrawnGatesLandOnTheSameNamedChannelsOnly) {
    const Box r{"FSC-A", 20, 70, "SSC-A", 10, 60};
    const Box bright{"FL1-A", 40, kWide, "FL1-A", -kWide, kWide};
    const Box top{"FL1-A", -kWide, 50, "FL1-A", -kWide, kWide};
    const auto rId = app->addRectGate(ids[0], pos(0, "FSC-A"), pos(0, "SSC-A"), r.x0, r.x1, r.y0, r.y1, std::nullopt, std::string("R"));
    ASSERT_TRUE(rId);
    app->addRectGate(ids[0], pos(0, "FL1-A"), std::nullopt, bright.x0, bright.x1, 0, 0, rId, std::string("Bright"));
    app->addRectGate(ids[0], pos(0, "FL1-A"), std::nullopt, top.x0, top.x1, 0, 0, std::nullopt, std::string("Low FL1"));
    app->addQuadGate(ids[0], pos(0, "FSC-A"), pos(0, "FL2-A"), 50, 40, std::nullopt);
    app->addBisectorGate(ids[0], pos(0, "FL2-A"), 30, std::nullopt);
    app->addEllipseGate(ids[0], pos(0, "SSC-A"), pos(0, "FSC-A"), 0.5, 0.5, 0.2, 0.1, 0, std::nullopt, std::string("E"));
    ASSERT_GT(handCount(1, {r}), 0);
    ASSERT_GT(handCount(1, {r, bright}), 0);

    for (int k : {0, 1}) {
        expectOn(k, "R", "FSC-A", "SSC-A", {r});
        expectOn(k, "Bright", "FL1-A", std::nullopt, {r, bright});
        if (const GateObj* b = only(k, "Bright")) EXPECT_EQ(b->parentId, only(k, "R")->id) << "under R in " << k;
        const GateObj* e = only(k, "E");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->xChan, pos(k, "SSC-A"));
        EXPECT_EQ(e->yChan, pos(k, "FSC-A"));
        // The four quadrants partition the sample: each event in exactly one, read on FSC-A and FL2-A.
        int64_t sum = 0;
        for (const char* q : {"Q1", "Q2", "Q3", "Q4"}) {
            const GateObj* cell = only(k, q);
            ASSERT_TRUE(cell) << q;
            EXPECT_EQ(cell->xChan, pos(k, "FSC-A"));
            EXPECT_EQ(cell->yChan, pos(k, "FL2-A"));
            const Box box{"FSC-A", *cell->geom.x0, *cell->geom.x1, "FL2-A", *cell->geom.y0, *cell->geom.y1};
            EXPECT_EQ(count(k, *cell), handCount(k, {box})) << q << " in " << k;
            sum += count(k, *cell).value_or(0);
        }
        EXPECT_EQ(sum, kEvents) << k;
        for (const char* half : {"FL2 -", "FL2 +"}) {
            const GateObj* h = only(k, half);
            ASSERT_TRUE(h) << half;
            EXPECT_EQ(h->xChan, pos(k, "FL2-A"));
        }
    }
    // The two-channel sample has FL1-A and FSC-A only: it takes the top-level range alone, not the
    // range under R (whose population it cannot have), nor anything on SSC-A or FL2-A.
    expectOn(2, "Low FL1", "FL1-A", std::nullopt, {top});
    EXPECT_EQ(app->gates(ids[2]).size(), 1u);

    // A sample opened later takes the All Samples gates it has the channels for, on its own positions.
    const std::filesystem::path later = dir / "later";
    std::filesystem::create_directories(later);
    std::filesystem::copy_file(dir / panels()[1].file, later / panels()[1].file);
    const std::optional<std::string> fourth = app->loadFCS(later / panels()[1].file);
    ASSERT_TRUE(fourth);
    ids.push_back(*fourth);
    const std::vector<GateObj> taken = app->gates(*fourth);
    EXPECT_EQ(taken.size(), app->gates(ids[1]).size());
    for (const GateObj& g : taken) {
        const std::vector<const GateObj*> same = named(1, *g.name);
        ASSERT_EQ(same.size(), 1u) << *g.name;
        EXPECT_EQ(g.xChan, same.front()->xChan) << *g.name;
        EXPECT_EQ(g.yChan, same.front()->yChan) << *g.name;
    }
}

TEST_F(MixedPanels, CopiesGroupsAndPromotionMatchChannelsByName) {
    session_test::CallbackLog log(*app);
    const Box r{"FSC-A", 20, 70, "SSC-A", 10, 60};
    const Box side{"FL1-A", 30, 80, "FSC-A", 10, 90};
    const std::string rId = *app->addRectGate(ids[0], pos(0, "FSC-A"), pos(0, "SSC-A"), r.x0, r.x1, r.y0, r.y1,
                                              std::nullopt, std::string("R"), false, false);

    // Dropped on another sample: the copy takes that sample's positions; on one lacking SSC-A it is
    // refused with a message naming the channel, and no step is recorded.
    const size_t steps = app->undoLedger().gateUndoCount();
    app->copyGatingToSample(ids[0], rId, ids[1], std::nullopt);
    expectOn(1, "R", "FSC-A", "SSC-A", {r});
    EXPECT_EQ(app->undoLedger().gateUndoCount(), steps + 1);
    log.statuses.clear();
    app->copyGatingToSample(ids[0], rId, ids[2], std::nullopt);
    EXPECT_TRUE(named(2, "R").empty());
    EXPECT_EQ(app->undoLedger().gateUndoCount(), steps + 1);
    ASSERT_EQ(log.statuses.size(), 1u);
    EXPECT_NE(log.statuses[0].find("SSC-A"), std::string::npos) << log.statuses[0];

    // Plot axes remembered on one copy reach the others at their own positions.
    app->updateLastAxes(ids[0], rId, pos(0, "FL1-A"), pos(0, "FSC-A"), "pseudo");
    ASSERT_TRUE(only(1, "R") && only(1, "R")->lastAxes);
    EXPECT_EQ(only(1, "R")->lastAxes->x, pos(1, "FL1-A"));
    EXPECT_EQ(only(1, "R")->lastAxes->y, pos(1, "FSC-A"));

    // A group gate drawn before the two-channel sample joins: it takes the one it has channels for.
    const int64_t group = app->addGroup("Mixed", {ids[0], ids[1]});
    app->addRectGate(ids[1], pos(1, "FSC-A"), pos(1, "SSC-A"), r.x0, r.x1, r.y0, r.y1, std::nullopt, std::string("G-R"));
    app->addRectGate(ids[1], pos(1, "FL1-A"), pos(1, "FSC-A"), side.x0, side.x1, side.y0, side.y1, std::nullopt,
                     std::string("G-side"));
    expectOn(0, "G-R", "FSC-A", "SSC-A", {r});
    expectOn(0, "G-side", "FL1-A", "FSC-A", {side});
    app->addFilesToGroup(group, {ids[2]});
    EXPECT_TRUE(named(2, "G-R").empty());
    expectOn(2, "G-side", "FL1-A", "FSC-A", {side});

    // Applied to the group from sample 1: a new group family in every member that has the channels.
    const std::string rInB = only(1, "R")->id;
    app->copyGateToGroupScope(ids[1], rInB, group);
    EXPECT_EQ(named(0, "R").size(), 2u);
    EXPECT_EQ(named(1, "R").size(), 2u);
    EXPECT_TRUE(named(2, "R").empty());
    for (int k : {0, 1})
        for (const GateObj* g : named(k, "R")) {
            EXPECT_EQ(g->xChan, pos(k, "FSC-A"));
            EXPECT_EQ(g->yChan, pos(k, "SSC-A"));
            EXPECT_EQ(count(k, *g), handCount(k, {r}));
        }

    // Promoted to All Samples: every sample with the channels holds one copy on its own positions.
    app->copyGateToGroupScope(ids[1], only(1, "G-side")->id, 0);
    for (int k : {0, 1, 2}) {
        expectOn(k, "G-side", "FL1-A", "FSC-A", {side});
        if (const GateObj* g = only(k, "G-side")) EXPECT_FALSE(g->groupId) << k;
    }
}

TEST_F(MixedPanels, ASampleLackingChannelsSaysWhichGatesItHasNoCopyOf) {
    app->addRectGate(ids[0], pos(0, "FSC-A"), pos(0, "SSC-A"), 20, 70, 10, 60, std::nullopt, std::string("R"));
    app->addRectGate(ids[1], pos(1, "FL2-A"), pos(1, "Time"), 0, 50, 0, 20, std::nullopt, std::string("T"));
    app->addRectGate(ids[0], pos(0, "FL1-A"), pos(0, "FSC-A"), 0, 50, 0, 50, std::nullopt, std::string("Both"));
    const auto lacking = app->gatesLackingChannels();
    EXPECT_FALSE(lacking.count(ids[1])) << "it holds every gate of the scope";
    ASSERT_TRUE(lacking.count(ids[0]));
    EXPECT_EQ(lacking.at(ids[0]), (std::vector<SorvaneApp::GateLackingChannels>{{"T", {"Time"}}}));
    ASSERT_TRUE(lacking.count(ids[2]));
    EXPECT_EQ(lacking.at(ids[2]), (std::vector<SorvaneApp::GateLackingChannels>{{"R", {"SSC-A"}}, {"T", {"FL2-A", "Time"}}}));
}

// Samples of one panel lack only what a gate's own sample lacks: a gate naming a channel its sample
// has is in every such sample, and one naming a position past the channels is missing everywhere
// else too. A range gate's y channel is not tested, so it is never missing.
TEST(SamePanelsLackingChannels, OnlyAGatePastItsSamplesChannelsIsReported) {
    const std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    std::vector<std::string> ids;
    for (const char* name : {"a.fcs", "b.fcs", "c.fcs"}) ids.push_back(SorvaneAppTestAccess::addSample(*app, name, name));
    SorvaneAppTestAccess::addGate(*app, ids[0], session_test::gate("g1", std::nullopt, std::nullopt, std::string("L1")));
    SorvaneAppTestAccess::addGate(*app, ids[1], session_test::gate("g2", std::nullopt, std::nullopt, std::string("L1")));
    GateObj range = session_test::gate("g3");
    range.type = "range";
    range.yChan = 9;
    SorvaneAppTestAccess::addGate(*app, ids[0], range);
    EXPECT_TRUE(app->gatesLackingChannels().empty()) << "c has the channels of L1, and a range tests no y";

    GateObj past = session_test::gate("g4");
    past.name = "Past";
    past.xChan = 7;
    SorvaneAppTestAccess::addGate(*app, ids[1], past);
    GateObj uniquePast = session_test::gate("g5", std::nullopt, std::nullopt, std::nullopt, true);
    uniquePast.xChan = 8;
    SorvaneAppTestAccess::addGate(*app, ids[2], uniquePast);
    const auto lacking = app->gatesLackingChannels();
    const std::vector<SorvaneApp::GateLackingChannels> past8{{"Past", {"P8"}}};
    EXPECT_EQ(lacking.size(), 2u);
    ASSERT_TRUE(lacking.count(ids[0]) && lacking.count(ids[2]));
    EXPECT_EQ(lacking.at(ids[0]), past8);
    EXPECT_EQ(lacking.at(ids[2]), past8);
    EXPECT_FALSE(lacking.count(ids[1])) << "the gate's own sample";
}
