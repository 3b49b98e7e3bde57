// The template batch layout on the session's real layout document: which samples and templates
// take part, where the copies stand, the pads they carry, and the population and channels each
// copy shows in its own sample, both matched by name.
#include "LayoutDocFixtures.h"

#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kestrilo;

namespace {

struct WithLayoutDoc {
    SessionLayoutDocFactory saved = SorvaneApp::layoutDocFactory();
    WithLayoutDoc() { LayoutDoc::installAsSessionDocument(); }
    ~WithLayoutDoc() { SorvaneApp::layoutDocFactory() = saved; }
};

class BatchReport : public ::testing::Test {
protected:
    void SetUp() override {
        app = SorvaneApp::create();
        app->sortOrder = "name";
    }
    LayoutDoc& doc() { return dynamic_cast<LayoutDoc&>(app->layoutDoc()); }
    // A sample with the channels ($PnN) in that order.
    std::string sample(const std::string& name, const std::vector<std::string>& channels = {"FSC-A", "SSC-A", "FL1-A"}) {
        const std::string id = SorvaneAppTestAccess::addSample(*app, name, "/nowhere/" + name);
        std::vector<FCSChannel>& list = SorvaneAppTestAccess::edit(*app, id).channels;
        list.clear();
        int64_t idx = 0;
        for (const std::string& channel : channels) list.emplace_back(idx++, channel, "", 32, 262144);
        return id;
    }
    void setPage(std::vector<PlotItem> items, std::vector<std::string> selection = {}) {
        Layout layout = doc().active();
        layout.setItemsv(CowList<PlotItem>(std::move(items)));
        layout.setSelSetv(std::move(selection));
        doc().setActive(std::move(layout));
    }
    static PlotItem plotOf(const std::string& id, const std::string& fileId, double x, double y, double w = 220, double h = 230) {
        PlotItem item;
        item.id = id;
        item.fileId = fileId;
        item.xChan = 0;
        item.yChan = 1;
        item.x = x, item.y = y, item.w = w, item.h = h;
        item.graphType = "dot";
        return item;
    }
    std::vector<PlotItem> placed() const {
        const Layout& page = *app->layoutDoc().layouts()[size_t(app->layoutDoc().activeLayout())];
        return {page.itemsv().begin(), page.itemsv().end()};
    }

    WithLayoutDoc installed;
    std::shared_ptr<SorvaneApp> app;
};

// An empty page: one default plot per sample, its box 31..160 across and 19..164 down, so the
// copies stand 134 apart across and 150 down; "across" with 7 samples at 3 fills rows of 3, 3, 1
// and any other orientation fills columns the same way.
TEST_F(BatchReport, TheDefaultTemplateFillsTheGridInEitherDirection) {
    for (int k = 0; k < 7; ++k) sample("s" + std::to_string(k) + ".fcs");
    struct Case {
        const char* orient;
        int64_t count;
        std::vector<std::pair<int, int>> cells;  // (column, row) per sample in sort order
    };
    const Case cases[] = {
        {"across", 3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},
        {"down", 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}},
        {"across", 0, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}},  // 0 counts as 1
        {"down", -4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.orient) + " " + std::to_string(c.count));
        doc().switchLayout(0);
        const size_t pagesBefore = app->layoutDoc().layouts().size();
        ASSERT_EQ(app->createBatchReport(0, c.orient, c.count, {}), 7);
        EXPECT_EQ(app->layoutDoc().layouts().size(), pagesBefore + 1);
        EXPECT_EQ(doc().activeRef().name, std::optional<std::string>("Batch: All"));
        const std::vector<PlotItem> copies = placed();
        ASSERT_EQ(copies.size(), 7u);
        for (size_t k = 0; k < copies.size(); ++k) {
            EXPECT_EQ(copies[k].fileId, std::optional<std::string>(app->sortedFileIds(app->order())[k]));
            EXPECT_DOUBLE_EQ(*copies[k].x, 8 + 134 * c.cells[k].first);
            EXPECT_DOUBLE_EQ(*copies[k].y, 8 + 150 * c.cells[k].second);
            EXPECT_EQ(copies[k].w, 170);
            EXPECT_EQ(copies[k].h, 182);
            EXPECT_EQ(copies[k].framePad, FramePad(29, 0, 0, 45));
            EXPECT_EQ(copies[k].layoutDpi, 96);
            EXPECT_EQ(*copies[k].xCof, JSONValue(1000));
        }
    }
}

// Samples, groups and templates: the clamped group's loaded members only (no gap for one removed);
// the selected plot alone when one is selected, every plot when only annotations are.
TEST_F(BatchReport, GroupsAndSelectionChooseSamplesAndTemplates) {
    const std::string a = sample("a.fcs"), b = sample("b.fcs"), c = sample("c.fcs");
    app->addGroup("pair", {c, "f-gone", a});
    setPage({plotOf("L1", a, 0, 0), plotOf("L2", a, 300, 0)}, {"L2"});
    ASSERT_EQ(app->createBatchReport(99, "across", 6, {}), 2) << "beyond the end: the last group";
    std::vector<PlotItem> copies = placed();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].fileId, std::optional<std::string>(a));
    EXPECT_EQ(copies[1].fileId, std::optional<std::string>(c));
    // L2 alone: its padded frame spans 331..510 and its tile starts at 300, so a cell is 179 wide,
    // pitched 184, and the copy's tile starts at the cell's left.
    EXPECT_DOUBLE_EQ(*copies[0].x, 8);
    EXPECT_DOUBLE_EQ(*copies[1].x, 8 + 184);
    EXPECT_DOUBLE_EQ(*copies[1].y, 8);
    doc().switchLayout(0);
    setPage({plotOf("L1", a, 0, 0), plotOf("L2", a, 300, 0)}, {"a-note"});
    ASSERT_EQ(app->createBatchReport(-3, "across", 6, {}), 6) << "below 0: the first group (All Samples)";
    (void)b;
}

// Pads, cofactors and resolution as the copies carry them.
TEST_F(BatchReport, CopiesCarryPadsCofactorsAndResolution) {
    const std::string a = sample("a.fcs");
    PlotItem leftOnly = plotOf("L1", a, 0, 0);
    FramePad pad;
    pad.left = 12;
    leftOnly.framePad = pad;
    leftOnly.xCof = JSONValue(0);
    leftOnly.yCof = JSONValue("");
    leftOnly.layoutDpi = 0;
    PlotItem measured = plotOf("L2", a, 400, 0);
    measured.xCof = JSONValue("arcsinh");
    measured.yCof = JSONValue(150);
    measured.layoutDpi = 300;
    setPage({leftOnly, measured});
    const std::unordered_map<std::string, FramePad> autoFit = {{"L1", FramePad(1, 1, 1, 1)}, {"L2", FramePad(40, 3, 7, 60)}};
    ASSERT_EQ(app->createBatchReport(0, "across", 6, autoFit), 2);
    const std::vector<PlotItem> copies = placed();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].framePad, pad) << "a pad of its own is kept exactly, missing sides absent";
    EXPECT_EQ(*copies[0].xCof, JSONValue(1000));
    EXPECT_EQ(*copies[0].yCof, JSONValue(1000));
    EXPECT_EQ(copies[0].layoutDpi, 96);
    EXPECT_EQ(copies[1].framePad, FramePad(40, 3, 7, 60)) << "the measured pad";
    EXPECT_EQ(*copies[1].xCof, JSONValue("arcsinh"));
    EXPECT_EQ(*copies[1].yCof, JSONValue(150));
    EXPECT_EQ(copies[1].layoutDpi, 300);
    // Neither padded frame reaches left of its tile, so the copies keep their distance of 400.
    EXPECT_DOUBLE_EQ(*copies[0].x, 8);
    EXPECT_DOUBLE_EQ(*copies[1].x, 408);
}

// Each copy shows its own sample's channels of the template's names: a panel in another order gets
// its own positions, and a sample lacking one of the channels gets no copy of that plot.
TEST_F(BatchReport, ChannelsAreMatchedByNameInEachSample) {
    const std::string a = sample("a.fcs", {"FSC-A", "SSC-A", "FL1-A", "FL2-A"});
    const std::string b = sample("b.fcs", {"Time", "FL2-A", "SSC-A", "FL1-A", "FSC-A"});
    const std::string c = sample("c.fcs", {"FL1-A", "FSC-A"});
    PlotItem scatter = plotOf("L1", a, 0, 0);  // FSC-A against SSC-A
    PlotItem hist = plotOf("L2", a, 300, 0);   // FL1-A alone
    hist.xChan = 2;
    hist.yChan.reset();
    hist.graphType = "hist";
    setPage({scatter, hist});
    ASSERT_EQ(app->createBatchReport(0, "across", 6, {}), 5);
    std::map<std::string, PlotItem> byKey;  // sample id and graph type
    for (const PlotItem& copy : placed()) byKey[*copy.fileId + "/" + copy.graphType.value_or("")] = copy;
    ASSERT_EQ(byKey.size(), 5u);
    EXPECT_EQ(byKey[a + "/dot"].xChan, 0);
    EXPECT_EQ(byKey[a + "/dot"].yChan, 1);
    EXPECT_EQ(byKey[b + "/dot"].xChan, 4) << "FSC-A is fifth in b";
    EXPECT_EQ(byKey[b + "/dot"].yChan, 2) << "SSC-A is third in b";
    EXPECT_EQ(byKey[b + "/hist"].xChan, 3);
    EXPECT_EQ(byKey[b + "/hist"].yChan, std::nullopt);
    EXPECT_EQ(byKey[c + "/hist"].xChan, 0);
    EXPECT_FALSE(byKey.contains(c + "/dot")) << "c has no SSC-A";
}

// The population follows the chain of gate names; of two siblings of one name the first in the
// sample's gate order wins, and a parent without a name is matched by its id.
TEST_F(BatchReport, PopulationsFollowTheChainOfGateNames) {
    const std::string a = sample("a.fcs"), b = sample("b.fcs"), c = sample("c.fcs");
    const auto named = [](std::string id, std::optional<std::string> parent, std::optional<std::string> name) {
        GateObj g = session_test::gate(std::move(id), std::move(parent));
        g.name = std::move(name);
        return g;
    };
    SorvaneAppTestAccess::addGate(*app, a, named("ga1", std::nullopt, "Lymph"));
    SorvaneAppTestAccess::addGate(*app, a, named("ga2", "ga1", "CD4"));
    SorvaneAppTestAccess::addGate(*app, b, named("gb9", std::nullopt, "Lymph"));
    SorvaneAppTestAccess::addGate(*app, b, named("gb1", "gb9", "CD4"));
    SorvaneAppTestAccess::addGate(*app, b, named("gb2", "gb9", "CD4"));
    SorvaneAppTestAccess::addGate(*app, c, named("gc1", std::nullopt, "Other"));
    PlotItem item = plotOf("L1", a, 0, 0);
    item.popId = "ga2";
    setPage({item});
    ASSERT_EQ(app->createBatchReport(0, "across", 6, {}), 3);
    EXPECT_EQ(doc().activeRef().name, std::optional<std::string>("Batch: CD4"));
    const std::vector<PlotItem> copies = placed();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].popId, std::optional<std::string>("ga2"));
    EXPECT_EQ(copies[1].popId, std::optional<std::string>("gb1")) << "the first of the two in gate order";
    EXPECT_EQ(copies[2].popId, std::nullopt) << "c has no such chain: all its events";
}

// Nothing to place: no sample gives 0 and no page; templates without a sample give an empty page.
TEST_F(BatchReport, NothingToPlace) {
    EXPECT_EQ(app->createBatchReport(0, "across", 6, {}), 0);
    EXPECT_EQ(app->layoutDoc().layouts().size(), 1u);
    sample("a.fcs");
    PlotItem orphan = plotOf("L1", "f-none", 0, 0);
    orphan.fileId.reset();
    setPage({orphan});
    EXPECT_EQ(app->createBatchReport(0, "across", 6, {}), 0);
    EXPECT_EQ(app->layoutDoc().layouts().size(), 2u);
    EXPECT_EQ(doc().activeRef().name, std::optional<std::string>("Batch: All"));
    EXPECT_TRUE(placed().empty());
}

}  // namespace
