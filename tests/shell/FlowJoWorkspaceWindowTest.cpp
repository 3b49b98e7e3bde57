// FlowJo workspaces opened in the window as a user opens them: the real 48-sample workspace with every
// population FlowJo listed in the outline, and a workspace of an older FlowJo refused with its reason.
#include "WorkspaceFixture.h"

#include <QTreeView>

namespace sorvane::test {
namespace {

using Controller = NativeCombinedWindowController;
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

TEST_F(WorkspaceTest, FlowJoWorkspaceOpensListingEveryPopulationFlowJoListed) {
    const auto wsp = kestrilo::testing::sharedDataFile("fcexpr_07-Oct-2021/07-Oct-2021.wsp");
    const auto fcs = kestrilo::testing::sharedDataDir("fcexpr_07-Oct-2021/Exp_part_3");
    if (!wsp || !fcs) GTEST_SKIP() << "../shared/data/fcexpr_07-Oct-2021 is not there";
    script->pressButton(0).choosePaths({*fcs});
    delegate->openWorkspaceURL(*wsp);
    waitForOpens();
    settle();
    ASSERT_EQ(Controller::controllers().size(), 1u);
    const Session session = Controller::controllers()[0]->app();
    ASSERT_EQ(session->order().size(), 48u);
    NativeShellViewController& shell = shellOf(session);
    shell.outline()->expandAll();
    settle();
    EXPECT_EQ(gateRows(*shell.outlineModel()), 144u) << "three populations of each of the 48 samples";
    EXPECT_FALSE(screenshot(windowOf(session), "flowjo_fcexpr_workspace_window.png").isNull());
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
