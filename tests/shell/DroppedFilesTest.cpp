// Files and folders dropped on the workspace window, the root view's acceptance of drags, the resize
// strips of frameless windows, a screenshot of a window with samples and gates, and a FlowJo workspace
// whose recorded counts the outline must show.
#include "WorkspaceFixture.h"

#include <map>
#include "shell/SaveFlows.h"

#include "shell/GroupBar.h"
#include "shell/StatsView.h"
#include "shell/WindowResizeEdges.h"

#include <QDir>
#include <QListWidget>
#include <QScrollBar>
#include <QMimeData>
#include <QUrl>

#include <map>
#include <set>

namespace sorvane::test {
namespace {

using kestrilo::Loc;
using kestrilo::LocF;

TEST_F(WorkspaceTest, DroppedFoldersBecomeGroupsAndLooseFilesJoinTheActiveGroup) {
    const Session s = windowedSession();
    ShellViewController& shell = shellOf(s);
    const std::filesystem::path run = dir / "Run 1";
    std::filesystem::create_directories(run / "sub");
    writeSample(run / "x.fcs");
    writeSample(run / "sub" / "y.FCS");
    kestrilo::testing::writeFileText(run / "notes.txt", "not a sample");
    // A link back up the tree and a link to the sample: neither is followed.
    std::filesystem::create_directory_symlink(run, run / "sub" / "loop");
    std::filesystem::create_symlink(run / "x.fcs", run / "sub" / "z.fcs");
    const std::filesystem::path empty = dir / "Empty";
    std::filesystem::create_directories(empty);
    kestrilo::testing::writeFileText(empty / "notes.txt", "nothing");
    writeSample(dir / "A.FCS");
    writeSample(dir / "b.fcs");

    script->pressButton(0);  // the no-FCS alert of the empty folder
    shell.handleDroppedFiles({(dir / "A.FCS").string(), run.string(), (dir / "gone.fcs").string(), empty.string(),
                              (dir / "b.fcs").string()});
    settle();
    // The folder's files first, by name, as a new group named after it; then the loose files.
    EXPECT_EQ(sampleNames(s), (std::vector<std::string>{"x.fcs", "y.FCS", "A.FCS", "b.fcs"}));
    ASSERT_EQ(s->groups().size(), 2u);
    EXPECT_EQ(s->groups()[1].name, "Run 1");
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, LocF("「%@」にFCSファイルが見つかりませんでした", {"Empty"}));
    // The new group is active, so the loose files joined it.
    EXPECT_EQ(s->activeGroup(), 1);
    EXPECT_EQ(s->groups()[1].fileIds, s->order());

    EXPECT_EQ(ShellViewController::collectFcsFiles((run / "sub").string()),
              (std::vector<std::string>{(run / "sub" / "y.FCS").string()}));
    EXPECT_TRUE(ShellViewController::collectFcsFiles((dir / "missing").string()).empty());
}

TEST_F(WorkspaceTest, DroppedWorkspaceFilesOpenAndOtherFilesGoToTheLayout) {
    const Session s = windowedSession();
    ShellViewController& shell = shellOf(s);
    const std::filesystem::path ws = workspaceWithSample("dropped");
    kestrilo::testing::writeFileText(dir / "figure.pdf", "%PDF-1.4\n");
    std::vector<std::string> placed;
    ShellViewController::layoutFileImporter() = [&](const Session& to, const std::vector<std::string>& paths,
                                                          double x, double y) {
        EXPECT_EQ(to, s);
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 40);
        placed = paths;
    };
    shell.handleDroppedFiles({ws.string(), (dir / "figure.pdf").string()});
    settle();
    ShellViewController::layoutFileImporter() = nullptr;
    EXPECT_EQ(placed, (std::vector<std::string>{(dir / "figure.pdf").string()}));
    // The empty window's session takes the workspace; the PDF switches the window to its layout.
    EXPECT_EQ(sampleNames(s), (std::vector<std::string>{"dropped.fcs"}));
    EXPECT_EQ(delegate->recentFiles().front(), ws.string());
    EXPECT_EQ(CombinedWindowController::find(s.get())->showing(), CombinedWindowController::Content::layout);
    shell.handleDroppedFiles({});
    shell.handleDroppedFiles({(dir / "deleted.sor").string()});
    settle();
    EXPECT_TRUE(script->alerts().empty());
}

TEST(FileDropRootView, AcceptsOnlyDragsOfLocalFiles) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.fcs"), QUrl::fromLocalFile("/tmp/b")});
    EXPECT_TRUE(FileDropRootView::acceptsDrop(&files));
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile("/tmp/a.fcs"), QUrl("https://example.org/b.fcs")});
    EXPECT_FALSE(FileDropRootView::acceptsDrop(&mixed));
    QMimeData text;
    text.setText("/tmp/a.fcs");
    EXPECT_FALSE(FileDropRootView::acceptsDrop(&text));
    QMimeData none;
    none.setUrls({});
    EXPECT_FALSE(FileDropRootView::acceptsDrop(&none));
}

TEST(WorkspaceViewGeometry, DesktopGridGroupDotAndCellControls) {
    // A desktop 100 high: lines 24 apart from the top edge, none on the bottom edge.
    const DesktopGridLines lines = desktopGridLines(50, 100);
    EXPECT_EQ(lines.rows, (std::vector<int>{23, 47, 71, 95}));
    EXPECT_EQ(lines.columns, (std::vector<int>{23, 47}));

    // Slices counter-clockwise from 3 o'clock as seen on screen (y grows downwards here).
    const QRectF dot(0, 0, 14, 14);
    struct Case {
        QPointF at;
        int n, slice;
    };
    const Case cases[] = {
        {{14, 7}, 3, 0},   // 0 degrees
        {{7, 0}, 3, 0},    // 90 degrees: 0.75 of the first third
        {{1, 3}, 3, 1},    // about 150 degrees
        {{7, 14}, 3, 2},   // 270 degrees
        {{7, 7}, 3, 0},    // the centre counts as 0
        {{13.9, 7.1}, 3, 2},  // just below 3 o'clock: the last slice
        {{0, 0}, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(groupDotSliceAt(c.at, dot, c.n), c.slice) << c.at.x() << "," << c.at.y();

    // A gate three levels deep is indented 34, one right under its sample 18.
    EXPECT_EQ(gateIndent(1), 18);
    EXPECT_EQ(gateIndent(3), 34);
    const OutlineCellRects gate = outlineCellRects(QRectF(0, 0, 200, 20), false, 3, 30, 6);
    EXPECT_DOUBLE_EQ(gate.swatch.left(), 2 + 34 + 4);
    EXPECT_DOUBLE_EQ(gate.unique.right(), 198);
    EXPECT_LT(gate.name.right(), gate.channel.left());
    const OutlineCellRects narrow = outlineCellRects(QRectF(0, 0, 60, 20), false, 3, 30, 6);
    EXPECT_EQ(narrow.name.width(), 0) << "the name gives way first";
    // A long channel label gives way until the name has half the room of the two.
    const OutlineCellRects squeezed = outlineCellRects(QRectF(0, 0, 200, 20), false, 1, 150, 6, 80);
    EXPECT_DOUBLE_EQ(squeezed.name.width(), squeezed.channel.width());
    EXPECT_GT(squeezed.name.width(), 40);
    EXPECT_LT(squeezed.name.right(), squeezed.channel.left());
    const OutlineCellRects shortName = outlineCellRects(QRectF(0, 0, 200, 20), false, 1, 150, 6, 20);
    EXPECT_GE(shortName.name.width(), 20);
    EXPECT_DOUBLE_EQ(shortName.channel.right() - shortName.name.left() - 4, shortName.name.width() + shortName.channel.width());
    const OutlineCellRects sample = outlineCellRects(QRectF(0, 0, 200, 20), true, 0, 0, 0);
    EXPECT_EQ(sample.check, QRectF(2, 3.5, 13, 13));
    EXPECT_EQ(sample.dot, QRectF(19, 3, 14, 14));
}

TEST(WindowResizeEdges, StripsHitsAndDrags) {
    ResizeEdgeGeometry g;
    g.bounds = QRectF(0, 0, 800, 600);  // y up
    EXPECT_EQ(hitEdges(g, {5, 300}), kEdgeLeft);
    EXPECT_EQ(hitEdges(g, {12, 300}), 0);
    EXPECT_EQ(hitEdges(g, {3, 3}), kEdgeLeft | kEdgeBottom);
    EXPECT_EQ(hitEdges(g, {400, 595}), 0) << "a titled window has no top zone";
    g.topEdgeTakesPart = true;
    EXPECT_EQ(hitEdges(g, {400, 595}), kEdgeTop);
    EXPECT_EQ(hitEdges(g, {900, 300}), 0);

    // A vertical scroller 15 wide along the right edge from y 100 to 500: the strip is 6 thick there.
    g.scrollers = {QRectF(785, 100, 15, 400)};
    EXPECT_EQ(hitEdges(g, {794, 300}), kEdgeRight);
    EXPECT_EQ(hitEdges(g, {792, 300}), 0);
    EXPECT_EQ(hitEdges(g, {790, 50}), kEdgeRight);
    const std::vector<QRectF> right = edgeStripRects(g, true, true);
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(right[0], QRectF(789, 0, 11, 100));
    EXPECT_EQ(right[1], QRectF(794, 100, 6, 400));
    EXPECT_EQ(right[2], QRectF(789, 500, 11, 100));
    // Horizontal strips leave the corners to the vertical ones.
    EXPECT_EQ(edgeStripRects(g, false, false), (std::vector<QRectF>{QRectF(11, 0, 778, 11)}));
    EXPECT_EQ(resizeZones(g).size(), 1u + 3u + 1u + 1u);
    g.resizable = false;
    EXPECT_TRUE(resizeZones(g).empty());
    EXPECT_EQ(hitEdges(g, {5, 300}), 0);
    g.resizable = true;
    g.bounds = QRectF(0, 0, 22, 400);
    EXPECT_TRUE(resizeZones(g).empty());

    // The dragged edge follows; at the minimum the opposite edge stays put.
    const QRectF frame(100, 100, 800, 600);
    EXPECT_EQ(dragResizeFrame(frame, kEdgeLeft, 500, 0, 480, 320), QRectF(420, 100, 480, 600));
    EXPECT_EQ(dragResizeFrame(frame, kEdgeLeft, -50, 0, 480, 320), QRectF(50, 100, 850, 600));
    EXPECT_EQ(dragResizeFrame(frame, kEdgeBottom | kEdgeRight, 10, 400, 480, 320), QRectF(100, 380, 810, 320));
    EXPECT_EQ(dragResizeFrame(frame, kEdgeTop, 0, -1000, 480, 320), QRectF(100, 100, 800, 320));
}

TEST(WindowResizeEdges, OnlyFramelessWindowsGetTheOverlayAndOnlyOnce) {
    QWidget framed;
    EXPECT_EQ(WindowResizeEdgeView::install(&framed), nullptr);
    EXPECT_EQ(WindowResizeEdgeView::install(nullptr), nullptr);
    QWidget frameless(nullptr, Qt::FramelessWindowHint);
    frameless.resize(600, 400);
    auto* child = new QWidget(&frameless);
    WindowResizeEdgeView* first = WindowResizeEdgeView::install(&frameless);
    ASSERT_NE(first, nullptr);
    auto* later = new QWidget(&frameless);
    later->show();
    EXPECT_EQ(WindowResizeEdgeView::install(&frameless), first);
    EXPECT_EQ(frameless.findChildren<WindowResizeEdgeView*>().size(), 1);
    EXPECT_EQ(frameless.children().back(), first) << "the overlay stays on top of the content";
    // Clicks away from the edges reach the views below: the overlay's mask holds only the strips.
    EXPECT_FALSE(first->mask().contains(QPoint(300, 200)));
    EXPECT_TRUE(first->mask().contains(QPoint(3, 200)));
    EXPECT_TRUE(first->mask().contains(QPoint(300, 2)));
    (void)child;

    // A wheel over the right strip scrolls the list beneath it.
    auto* list = new QListWidget(&frameless);
    for (int i = 0; i < 200; ++i) list->addItem(QString::number(i));
    list->setGeometry(400, 0, 200, 400);
    list->show();
    frameless.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frameless));
    WindowResizeEdgeView::install(&frameless);
    const int before = list->verticalScrollBar()->value();
    QWheelEvent wheel(QPointF(596, 200), first->mapToGlobal(QPointF(596, 200)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(first, &wheel);
    EXPECT_GT(list->verticalScrollBar()->value(), before);
}

TEST_F(WorkspaceTest, FilesDroppedOnTheWindowReachTheSession) {
    const Session s = windowedSession();
    ShellViewController& shell = shellOf(s);
    writeSample(dir / "dropped.fcs");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "dropped.fcs").string()))});
    // Over the outline, which takes only gate rows itself: the drag goes on to the window's root,
    // which takes it.
    QWidget* vp = shell.outline()->viewport();
    const QPoint at = vp->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();
    EXPECT_EQ(sampleNames(s), (std::vector<std::string>{"dropped.fcs"}));
}

// Three samples with gates, as a user sees the window; the picture stays in the build folder.
TEST_F(WorkspaceTest, ScreenshotOfAWindowWithThreeSamplesAndGates) {
    const Session s = sessionWithSamples({"CD4 stim", "CD4 unstim", "Isotype control"});
    for (const std::string& f : s->order()) {
        const std::string lymph = box(s, f, -0.5, 7.5, std::nullopt, "Lymphocytes");
        const std::string single = box(s, f, 0.5, 6.5, lymph, "Single cells");
        box(s, f, 2.5, 100, single, "CD4+");
    }
    s->addGroup("Stimulated", {s->order()[0]});
    s->setActiveGroup(0);
    ShellViewController& shell = shellOf(s);
    settle();
    QMainWindow* window = windowOf(s);
    const QImage image = screenshot(window, "shell_workspace_outline.png");
    ASSERT_FALSE(image.isNull());
    const QString path = QDir::current().filePath("shell_workspace_outline.png");
    // Every sample shows its three gates with counts, and the rows are drawn: the outline is not blank.
    EXPECT_EQ(shell.outlineModel()->rowCount(), 3);
    for (const auto& root : shell.tree()) {
        const std::string f = root->kind.fileId;
        EXPECT_EQ(root->children.size(), 1u);
        for (const kestrilo::GateObj& g : s->gates(f))
            EXPECT_EQ(cell(shell, WSNode::Kind::gate(f, g.id), WSOutlineModel::countColumn),
                      std::to_string(*s->populationCount(f, g.id)));
    }
    const QRect outline(shell.outline()->viewport()->mapTo(window, QPoint(0, 0)), shell.outline()->viewport()->size());
    std::set<QRgb> colours;
    for (int y = outline.top(); y < outline.top() + 12 * 20 && y < image.height(); ++y)
        for (int x = outline.left(); x < outline.right() && x < image.width(); ++x) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << "the outline rows look blank in " << path.toStdString();
    // The group bar shows the built-in group, the user group and the add pill.
    EXPECT_EQ(shell.groupBar()->pills.size(), 3u);

    // The statistics pane of the same window, once its table is computed.
    shell.showStats();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return !shell.statsView()->gridDoc()->rows().empty();
    }, 30000));
    QTest::qWait(100);
    const QImage stats = window->grab().toImage();
    const QString statsPath = QDir::current().filePath("shell_workspace_stats.png");
    ASSERT_TRUE(stats.save(statsPath)) << statsPath.toStdString();
    std::set<QString> texts;
    for (const StatsGridDocView::CellFrame& c : shell.statsView()->gridDoc()->cellFrames()) texts.insert(c.text);
    for (const char* name : {"CD4 stim", "CD4 unstim", "Isotype control"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(name); }))
            << name << " is not in the table";
}

TEST_F(WorkspaceTest, QuadrantWorkspaceOfFlowJoShowsTheCountsItRecorded) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcs = kestrilo::testing::sharedDataDir("fcs");
    if (!wsp || !fcs || !std::filesystem::exists(*fcs / "test_data_diamond_01.fcs"))
        GTEST_SKIP() << "../shared/data/flowjo/simple_diamond_example_quad_gate.wsp or its FCS file is not present";
    script->pressButton(0).choosePaths({*fcs});  // the missing-sample question: its folder is chosen
    delegate->openWorkspaceURL(*wsp);
    waitForOpens();
    settle();
    ASSERT_EQ(CombinedWindowController::controllers().size(), 1u);
    const Session s = CombinedWindowController::controllers()[0]->app();
    ShellViewController& shell = shellOf(s);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        const auto& tree = shell.tree();
        if (tree.empty()) return false;
        for (const auto& c : tree[0]->children)
            if (shell.outlineModel()->index(c->row, WSOutlineModel::countColumn, shell.outlineModel()->index(0, 0))
                    .data()
                    .toString() == "…")
                return false;
        return true;
    }, 60000));
    // FlowJo's own counts, from the Population elements of the file.
    const std::map<std::string, std::string> flowJo = {
        {"Q1: channel_A- , channel_B+", "49671"},
        {"Q2: channel_A+ , channel_B+", "50596"},
        {"Q3: channel_A+ , channel_B-", "50330"},
        {"Q4: channel_A- , channel_B-", "49403"},
    };
    std::map<std::string, std::string> shown;
    const WSOutlineModel& m = *shell.outlineModel();
    const QModelIndex sampleRow = m.index(0, 0);
    EXPECT_EQ(sampleRow.siblingAtColumn(WSOutlineModel::countColumn).data().toString(), "200000");
    for (int r = 0; r < m.rowCount(sampleRow); ++r)
        shown[m.index(r, 0, sampleRow).data().toString().toStdString()] =
            m.index(r, WSOutlineModel::countColumn, sampleRow).data().toString().toStdString();
    EXPECT_EQ(shown, flowJo);
}

// Population name to count, for every gate of the session's first sample.
std::map<std::string, int64_t> gateCounts(const Session& s) {
    std::map<std::string, int64_t> counts;
    const auto& file = *s->file(s->order().at(0));
    for (const std::string& gid : file.gateOrder)
        counts[file.gates.at(gid).name.value_or(gid)] = s->populationCount(file.id, gid).value_or(-1);
    return counts;
}

TEST_F(WorkspaceTest, AFlowJoWorkspaceSavedOursAndReopenedKeepsSamplesGroupsGatesAndCounts) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcs = kestrilo::testing::sharedDataDir("fcs");
    if (!wsp || !fcs || !std::filesystem::exists(*fcs / "test_data_diamond_01.fcs"))
        GTEST_SKIP() << "../shared/data/flowjo/simple_diamond_example_quad_gate.wsp or its FCS file is not present";
    script->pressButton(0).choosePaths({*fcs});
    delegate->openWorkspaceURL(*wsp);
    waitForOpens();
    settle();
    ASSERT_EQ(CombinedWindowController::controllers().size(), 1u);
    Session s = CombinedWindowController::controllers()[0]->app();
    ASSERT_EQ(s->order().size(), 1u);
    const std::string fid = s->order()[0];
    // A gate of the user's own under Q2, and a group holding the sample.
    const std::string q2 = [&] {
        for (const auto& [gid, gate] : s->file(fid)->gates)
            if (gate.name == "Q2: channel_A+ , channel_B+") return gid;
        return std::string();
    }();
    ASSERT_FALSE(q2.empty());
    ASSERT_TRUE(s->addRectGate(fid, 0, 1, 0, 100000, 0, 100000, q2, "low", false, false));
    s->addGroup("Day 1", {fid});
    const std::map<std::string, int64_t> before = gateCounts(s);
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(before.at("Q1: channel_A- , channel_B+"), 49671);
    EXPECT_EQ(before.at("Q4: channel_A- , channel_B-"), 49403);

    const std::filesystem::path sor = dir / "diamond.sor";
    script->choosePaths({sor});
    bool saved = false;
    saveSessionWorkspace(s, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(saved);
    CombinedWindowController::closeAllWithoutAsking();
    settle();
    s.reset();

    delegate->openWorkspaceURL(sor);
    settle();
    ASSERT_EQ(CombinedWindowController::controllers().size(), 1u);
    const Session back = CombinedWindowController::controllers()[0]->app();
    ASSERT_EQ(back->order().size(), 1u);
    EXPECT_EQ(back->file(back->order()[0])->name, "test_data_diamond_01.fcs");
    std::vector<std::string> groups;
    for (const auto& g : back->groups()) groups.push_back(g.name + ":" + std::to_string(g.all ? -1 : int(g.fileIds.size())));
    EXPECT_EQ(groups, (std::vector<std::string>{"All Samples:-1", "Day 1:1"}));
    EXPECT_EQ(gateCounts(back), before);
    EXPECT_FALSE(back->wsDirty());
    EXPECT_EQ(back->lastWorkspaceURL(), sor);

    // Nothing from before the save is undone after reopening; a new gate is, alone.
    back->undoGates();
    back->undoWorkspace();
    EXPECT_EQ(gateCounts(back), before);
    const std::string fid2 = back->order()[0];
    ASSERT_TRUE(back->addRectGate(fid2, 0, 1, 0, 1, 0, 1, std::nullopt, "tiny", false, false));
    EXPECT_EQ(gateCounts(back).size(), 6u);
    EXPECT_TRUE(back->undoGates());
    EXPECT_EQ(gateCounts(back), before);
    EXPECT_TRUE(back->redoGates());
    EXPECT_EQ(gateCounts(back).size(), 6u);
}

}  // namespace
}  // namespace sorvane::test
