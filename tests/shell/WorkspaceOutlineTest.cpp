// The outline's model and cell texts on hand-made snapshots: which gates a group shows, the texts of
// counts, percentages, dates and channels, the drag payload, and that a count merge changes cells in
// place without a reset.
#include "foundation/Dates.h"
#include "shell/WorkspaceOutline.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace sorvane::test {
namespace {

using kestrilo::GateObj;
using kestrilo::SorvaneApp;

GateObj gateOf(std::string id, std::optional<std::string> parent, std::optional<int64_t> groupId = std::nullopt,
               int64_t x = 0, std::optional<int64_t> y = 1) {
    GateObj g;
    g.id = std::move(id);
    g.parentId = std::move(parent);
    g.groupId = groupId;
    g.xChan = x;
    g.yChan = y;
    g.type = "rect";
    g.name = "N" + g.id;
    return g;
}

SorvaneApp::FileRef sample(std::string id, int64_t tot, std::vector<GateObj> gates, int64_t dataVer = 1) {
    SorvaneApp::LoadedFile f;
    f.id = std::move(id);
    f.name = f.id + ".FCS";
    f.tot = tot;
    f.dataVer = dataVer;
    f.channels = {kestrilo::FCSChannel(0, "FSC-A", "", 32, 1024), kestrilo::FCSChannel(1, "ssc-a", "", 32, 1024)};
    for (GateObj& g : gates) {
        f.gateOrder.push_back(g.id);
        f.gates[g.id] = std::move(g);
    }
    return std::make_shared<const SorvaneApp::LoadedFile>(std::move(f));
}

std::vector<std::string> visibleGateIds(const WSOutlineModel& model) {
    std::vector<std::string> ids;
    std::vector<QModelIndex> stack;
    for (int r = model.rowCount() - 1; r >= 0; --r) stack.push_back(model.index(r, 0));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        if (const WSNode* n = model.nodeOf(i); n && n->kind.isGate()) ids.push_back(n->kind.gateId);
        for (int r = model.rowCount(i) - 1; r >= 0; --r) stack.push_back(model.index(r, 0, i));
    }
    return ids;
}

TEST(WorkspaceOutline, GateScopeDecidesWhichGatesAGroupShows) {
    // g2 belongs to group 2 and c2 lies under it unscoped; o names a parent that no longer exists;
    // loop is its own parent, as a damaged file could say.
    const auto f = sample("f1", 100, {gateOf("a", {}), gateOf("g2", {}, 2), gateOf("c2", "g2"), gateOf("g1", {}, 1),
                                      gateOf("o", "gone"), gateOf("child", "a")});
    struct Case {
        kestrilo::GateCtx ctx;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {kestrilo::GateCtx::allSamples(), {"a", "child"}},
        {kestrilo::GateCtx::group(1), {"a", "child", "g1"}},
        {kestrilo::GateCtx::group(2), {"a", "child", "g2", "c2"}},
        {kestrilo::GateCtx::all(), {"a", "child", "g2", "c2", "g1"}},
    };
    for (const Case& c : cases) {
        WSOutlineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        OutlineSnapshot snap;
        snap.files = {f};
        snap.ctx = c.ctx;
        model.setSnapshot(snap);
        EXPECT_EQ(visibleGateIds(model), c.shown) << static_cast<int>(c.ctx.kind) << " " << c.ctx.groupIndex;
    }
}

TEST(WorkspaceOutline, ASelfParentedGateIsNotShown) {
    GateObj loop = gateOf("loop", "loop");
    GateObj a = gateOf("a", {});
    GateObj b = gateOf("b", "a");
    WSOutlineModel model;
    OutlineSnapshot snap;
    snap.files = {sample("f1", 10, {loop, a, b})};
    model.setSnapshot(snap);
    EXPECT_EQ(visibleGateIds(model), (std::vector<std::string>{"a", "b"}));
}

TEST(WorkspaceOutline, CountsShowThePlaceholderUntilMergedAndMergeInPlace) {
    WSOutlineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    OutlineSnapshot snap;
    snap.files = {sample("f1", 2000, {gateOf("p", {}), gateOf("c", "p")})};
    model.setSnapshot(snap);
    const QModelIndex p = model.index(0, WSOutlineModel::countColumn, model.index(0, 0));
    const QModelIndex c = model.index(0, WSOutlineModel::countColumn, p.siblingAtColumn(0));
    EXPECT_EQ(p.data().toString(), "…");
    EXPECT_EQ(p.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "");
    EXPECT_EQ(model.index(0, WSOutlineModel::countColumn).data().toString(), "2000");
    EXPECT_EQ(model.index(0, WSOutlineModel::pctColumn).data().toString(), "100%");

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The data stamp of a sample with version 1 and compensation on is 3.
    model.mergeCounts({{countKey("f1", "p", 3), 1000}, {countKey("f1", "c", 3), 250}});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changed.count(), 2);
    EXPECT_EQ(p.data().toString(), "1000");
    EXPECT_EQ(p.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "50.0%");
    EXPECT_EQ(c.data().toString(), "250");
    EXPECT_EQ(c.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "25.0%");

    // A new data version makes the stored counts unreachable: the placeholder again.
    snap.files = {sample("f1", 2000, {gateOf("p", {}), gateOf("c", "p")}, 2)};
    model.setSnapshot(snap);
    EXPECT_EQ(model.index(0, WSOutlineModel::countColumn, model.index(0, 0)).data().toString(), "…");
}

TEST(WorkspaceOutline, CellTexts) {
    struct Pct {
        std::optional<int64_t> count;
        bool hasParent;
        std::optional<int64_t> parentCount;
        int64_t tot;
        const char* text;
    };
    const Pct pcts[] = {
        {250, true, 1000, 0, "25.0%"},    {0, false, {}, 0, "0.0%"},      {125, false, {}, 1000, "12.5%"},
        {5, true, {}, 1000, ""},          {{}, false, {}, 1000, ""},      {3, true, 0, 1000, "300.0%"},
        {1, false, {}, 3, "33.3%"},
    };
    for (const Pct& p : pcts) EXPECT_EQ(percentText(p.count, p.hasParent, p.parentCount, p.tot), p.text) << p.text;

    const std::vector<kestrilo::FCSChannel> chans = {kestrilo::FCSChannel(0, "FSC-A", "", 32, 1, std::string("FSC-A")),
                                                     kestrilo::FCSChannel(1, "x", "", 32, 1, std::string("ssc-a")),
                                                     kestrilo::FCSChannel(2, "y", "", 32, 1, std::string("CD4-Alexa"))};
    EXPECT_EQ(gateChannelText(chans, 0, 1), "FSC/ssc");
    EXPECT_EQ(gateChannelText(chans, 2, std::nullopt), "CD4-Alexa");
    EXPECT_EQ(gateChannelText(chans, 7, std::nullopt), "?");
    EXPECT_EQ(gateChannelText(chans, 0, 9), "FSC");  // a y channel outside the list is no y channel

    EXPECT_EQ(outlineDateText(kestrilo::Date{0}), "");
    const kestrilo::Date march7 = *kestrilo::Dates::dateFromLocalComponents({2026, 3, 7, 12, 0, 0});
    EXPECT_EQ(outlineDateText(march7), "3/7");
    const kestrilo::Date dec15 = *kestrilo::Dates::dateFromLocalComponents({2026, 12, 15, 12, 0, 0});
    EXPECT_EQ(outlineDateText(dec15), "12/15");
}

TEST(WorkspaceOutline, GateRowPayloadSplitsAtTheFirstBar) {
    using P = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(parseGateRowPayload("s1|g2"), (P{{"s1", "g2"}}));
    EXPECT_EQ(parseGateRowPayload("s1|g2|x"), (P{{"s1", "g2|x"}}));
    for (const char* refused : {"|g2", "s1|", "s1", "", "|"}) EXPECT_EQ(parseGateRowPayload(refused), P{}) << refused;
}

TEST(WorkspaceOutline, GroupDotColors) {
    std::vector<SorvaneApp::Group> groups = {{"All Samples", true, {}, {}, {}}, {"A", false, {"s1"}, {}, {}},
                                             {"B", false, {}, {}, {}}, {"C", false, {"s1"}, {}, {}}};
    const auto color = [](int64_t i) { return "#00000" + std::to_string(i); };
    EXPECT_EQ(groupDotColors(groups, 0, color, "s1"), (std::vector<std::string>{"#000001", "#000003"}));
    EXPECT_EQ(groupDotColors(groups, 0, color, "s2"), (std::vector<std::string>{"#808080"}));
    EXPECT_EQ(groupDotColors(groups, 2, color, "s1"), (std::vector<std::string>{"#000002"}));
}

TEST(WorkspaceOutline, FileRowsDragAsIdsAndGateRowsAsTheirPair) {
    WSOutlineModel model;
    OutlineSnapshot snap;
    snap.files = {sample("f1", 10, {gateOf("g", {})}), sample("f2", 10, {})};
    model.setSnapshot(snap);
    std::unique_ptr<QMimeData> files(model.mimeData({model.index(0, 0), model.index(1, 0)}));
    EXPECT_EQ(files->data(kFileRowMime).toStdString(), "f1\nf2");
    std::unique_ptr<QMimeData> gate(model.mimeData({model.index(0, 0, model.index(0, 0))}));
    EXPECT_EQ(gate->data(kGateRowMime).toStdString(), "f1|g");
    EXPECT_FALSE(gate->hasFormat(kFileRowMime));
}

}  // namespace
}  // namespace sorvane::test
