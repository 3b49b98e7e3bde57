// FlowJo workspaces opened in the window as a user opens them: the real 48-sample workspace with every
// population FlowJo listed in the outline, and a workspace of an older FlowJo refused with its reason.
#include "WorkspaceFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTreeView>

namespace sorvane::test {
namespace {

using Controller = CombinedWindowController;
using kestrilo::Loc;

size_t gateRows(const WSOutlineModel& model) {
    size_t rows = 0;
    std::vector<QModelIndex> stack;
    for (int r = 0; r < model.rowCount(); ++r) stack.push_back(model.index(r, 0));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        if (const WSNode* n = model.nodeOf(i); n && n->kind.isGate()) ++rows;
        for (int r = 0; r < model.rowCount(i); ++r) stack.push_back(model.index(r, 0, i));
    }
    return rows;
}

// Opened into the untouched window: its samples first as placeholder rows (the headers held back
// while the screenshot is taken), then every population with the count the session gives it.
TEST_F(WorkspaceTest, FlowJoWorkspaceOpensListingEveryPopulationFlowJoListed) {
    const auto wsp = kestrilo::testing::sharedDataFile("fcexpr_07-Oct-2021/07-Oct-2021.wsp");
    const auto fcs = kestrilo::testing::sharedDataDir("fcexpr_07-Oct-2021/Exp_part_3");
    if (!wsp || !fcs) GTEST_SKIP() << "../shared/data/fcexpr_07-Oct-2021 is not there";
    const Session session = windowedSession();
    ShellViewController& shell = shellOf(session);
    QMainWindow* window = windowOf(session);
    window->resize(1200, 800);
    std::unique_ptr<kestrilo::testing::WorkerPoolHold> hold;
    const QMetaObject::Connection holding = QObject::connect(shell.outlineModel(), &QAbstractItemModel::modelReset, [&] {
        if (!shell.pendingSamples().empty() && !hold) hold = std::make_unique<kestrilo::testing::WorkerPoolHold>();
    });
    script->pressButton(0).choosePaths({*fcs});
    delegate->openWorkspaceURL(*wsp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold != nullptr; }, 120000)) << "no placeholders were shown";
    QObject::disconnect(holding);
    EXPECT_EQ(shell.outlineModel()->rowCount(), 48);
    EXPECT_TRUE(session->order().empty());
    EXPECT_EQ(shell.outlineModel()->index(0, WSOutlineModel::countColumn).data().toString(), "…");
    // Drawn without settling: the held workers would keep the pool from ever being idle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().toImage().save(QDir::current().filePath("flowjo_fcexpr_placeholders.png")));
    hold.reset();
    waitForOpens();

    ASSERT_EQ(Controller::controllers().size(), 1u);
    ASSERT_EQ(session->order().size(), 48u);
    settle();
    EXPECT_EQ(gateRows(*shell.outlineModel()), 144u) << "three populations of each of the 48 samples";
    // Each gate row shows the session's count of its population, the one the plot window shows.
    for (const std::string& id : session->order())
        for (const std::string& gid : session->file(id)->gateOrder) {
            const std::optional<int64_t> count = session->populationCount(id, gid);
            ASSERT_TRUE(count) << id << " " << gid;
            EXPECT_EQ(cell(shell, WSNode::Kind::gate(id, gid), WSOutlineModel::countColumn), std::to_string(*count));
        }
    EXPECT_FALSE(screenshot(window, "flowjo_fcexpr_workspace_window.png").isNull());
}

TEST_F(ShellTest, OlderFlowJoWorkspaceSaysItsFormatIsNotRead) {
    const Session session = windowedSession();
    const std::filesystem::path file = dir / "flowjo9.wsp";
    kestrilo::testing::writeFileText(
        file, "<?xml version=\"1.0\"?>\n<Workspace version=\"2.0\"><SampleList><Sample><DataSet uri=\"file:/d/a.fcs\" "
              "sampleID=\"1\"/><SampleNode name=\"a.fcs\"><Subpopulations><Population name=\"L\"><Gate><PolygonGate>"
              "<Polygon/></PolygonGate></Gate></Population></Subpopulations></SampleNode></Sample></SampleList>"
              "</Workspace>");
    delegate->openWorkspaceURL(file);
    waitForOpens();
    settle();
    ASSERT_EQ(alertMessages(), std::vector<std::string>{Loc("ワークスペース変換エラー")});
    // The conversion alert names the file, then gives the reason.
    EXPECT_EQ(script->alerts()[0].informative,
              kestrilo::LocF("「%@」を変換できませんでした: %@", {"flowjo9.wsp", Loc("このFlowJoワークスペースは古い形式（FlowJo 9 以前）のため読み込めません")}));
    EXPECT_TRUE(session->isPristineEmpty()) << "no empty window of samples without gates";
}

}  // namespace
}  // namespace sorvane::test
