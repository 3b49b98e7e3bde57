// The workspace window with a scripted session: the outline's rows, counts, sorting and scopes,
// check boxes, deletion, context menu, colours, renaming, gate rows dropped onto rows and the top bar.
#include "OutlineRows.h"
#include "WorkspaceFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include "shell/GroupBar.h"
#include "shell/StatsView.h"

#include <functional>
#include <set>

namespace sorvane::test {
namespace workspace_window_test {

using kestrilo::Loc;
using kestrilo::LocF;
using Kind = WSNode::Kind;

TEST_F(WorkspaceTest, GateCountsArriveAfterThePlaceholderAndKeepTheSelection) {
    const Session s = sessionWithSamples({"a"});
    const std::string f = s->order()[0];
    const std::string p = box(s, f, -0.5, 4.5, std::nullopt, "P");
    const std::string c = box(s, f, 1.5, 100, p, "C");
    ShellViewController& shell = shellOf(s);
    shell.rebuildTree();
    // Before the job has run the rows show the placeholder and no share.
    EXPECT_EQ(cell(shell, Kind::gate(f, p), WSOutlineModel::countColumn), "…");
    EXPECT_EQ(cell(shell, Kind::gate(f, c), WSOutlineModel::pctColumn), "");
    EXPECT_EQ(cell(shell, Kind::file(f), WSOutlineModel::countColumn), "10");

    settle();
    EXPECT_EQ(cell(shell, Kind::gate(f, p), WSOutlineModel::countColumn), "5");
    EXPECT_EQ(cell(shell, Kind::gate(f, p), WSOutlineModel::pctColumn), "50.0%");
    EXPECT_EQ(cell(shell, Kind::gate(f, c), WSOutlineModel::countColumn), "3");
    EXPECT_EQ(cell(shell, Kind::gate(f, c), WSOutlineModel::pctColumn), "60.0%");
    EXPECT_EQ(s->populationCount(f, c), 3);

    // The child's box narrows: until the recount arrives its row shows the count under the same key;
    // the merge then changes the cells in place and the selected row stays selected.
    kestrilo::GateGeom geom = s->file(f)->gates.at(c).geom;
    geom.x0 = 2.5;
    s->setGateGeom(f, c, geom);
    shell.rebuildTree();
    EXPECT_EQ(cell(shell, Kind::gate(f, c), WSOutlineModel::countColumn), "3");
    shell.outline()->selectionModel()->select(rowOf(shell, Kind::gate(f, c)),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(s->selTreePopId, c);
    QSignalSpy resets(shell.outlineModel(), &QAbstractItemModel::modelReset);
    settle();
    EXPECT_EQ(resets.count(), 0) << "a count merge must not reset the outline";
    EXPECT_EQ(cell(shell, Kind::gate(f, c), WSOutlineModel::countColumn), "2");
    EXPECT_EQ(cell(shell, Kind::gate(f, c), WSOutlineModel::pctColumn), "40.0%");
    const QModelIndexList selected = shell.outline()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(shell.outlineModel()->nodeOf(selected[0])->kind, Kind::gate(f, c));
    // A rebuild makes new rows; the same gate's row is selected again.
    shell.rebuildTree();
    const QModelIndexList after = shell.outline()->selectionModel()->selectedRows();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(shell.outlineModel()->nodeOf(after[0])->kind, Kind::gate(f, c));
}

TEST_F(WorkspaceTest, ABurstOfEditsStartsOneCountAndAStaleResultIsDropped) {
    const Session s = sessionWithSamples({"a"});
    const std::string f = s->order()[0];
    const std::string g = box(s, f, -0.5, 4.5, std::nullopt, "G");
    ShellViewController& shell = shellOf(s);
    settle();
    const int before = shell.countJobsStarted();
    for (int i = 0; i < 5; ++i) shell.rebuildTree();
    settle();
    EXPECT_EQ(shell.countJobsStarted(), before + 1);
    EXPECT_EQ(cell(shell, Kind::gate(f, g), WSOutlineModel::countColumn), "5");

    // A job still running when the gate changes is overtaken: its count (for the old box) is never
    // shown, the next job's is.
    const int merged = shell.countJobsMerged();
    shell.rebuildTree();
    kestrilo::drainMainQueue();  // the job starts on this turn
    EXPECT_EQ(shell.countJobsStarted(), before + 2);
    kestrilo::GateGeom geom = s->file(f)->gates.at(g).geom;
    geom.x1 = 1.5;
    s->setGateGeom(f, g, geom);
    shell.rebuildTree();
    settle();
    EXPECT_EQ(shell.countJobsStarted(), before + 3);
    EXPECT_EQ(shell.countJobsMerged(), merged + 1) << "the overtaken job's result must be dropped";
    EXPECT_EQ(cell(shell, Kind::gate(f, g), WSOutlineModel::countColumn), "2");
}

// A session of many gates gets its counts back a few samples at a time: the first count cells are
// announced while later samples' counts are still unknown, none by a reset, and in the end every
// cell holds what one count over the whole session gives.
TEST_F(WorkspaceTest, CountsOfALargeSessionArriveInBatchesAndEqualOneWholeCount) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("s" + std::to_string(i));
    const Session s = sessionWithSamples(names);
    const std::string f = s->order()[0];
    // Gates added in the first sample are copied into every sample: 36 gates x 30 samples.
    for (int g = 0; g < 12; ++g) {
        const std::string top = *s->addRectGate(f, 0, 1, g % 5 - 0.5, 9.5, -1, 1000, std::nullopt, "T" + std::to_string(g));
        for (int c = 0; c < 2; ++c)
            s->addRectGate(f, 0, 1, c + g % 3 - 0.5, 6.5, -1, 1000, top, "C" + std::to_string(g) + "." + std::to_string(c));
    }
    ShellViewController& shell = shellOf(s);
    settle();
    size_t gates = 0;
    for (const std::string& id : s->order()) gates += s->file(id)->gateOrder.size();
    ASSERT_EQ(gates, 36u * 30u);

    // Counts made anew (a compensation put into every sample gives each a new data stamp) and watched
    // as they arrive.
    WSOutlineModel& model = *shell.outlineModel();
    const auto knownCounts = [&] {
        size_t known = 0;
        for (const std::string& id : s->order())
            for (const std::string& gid : s->file(id)->gateOrder) known += model.cachedCount(id, gid).has_value();
        return known;
    };
    std::vector<size_t> knownAtAnnouncements;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QMetaObject::Connection watching = QObject::connect(
        &model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            if (from.column() <= WSOutlineModel::countColumn && to.column() >= WSOutlineModel::countColumn && from.parent().isValid())
                knownAtAnnouncements.push_back(knownCounts());
        });
    const int merged = shell.countJobsMerged();
    for (const std::string& id : s->order())
        s->applyCompToSingleFile(id, kestrilo::Spillover{{"FL1-A", "FL2-A"}, {{1, 0}, {0, 1}}});
    settle();
    QObject::disconnect(watching);
    EXPECT_EQ(shell.countJobsMerged(), merged + 1) << "one job, merged once it ended";
    EXPECT_EQ(resets.count(), 0);
    ASSERT_FALSE(knownAtAnnouncements.empty());
    EXPECT_LT(knownAtAnnouncements.front(), gates) << "the first counts are shown before the last are made";
    EXPECT_EQ(knownAtAnnouncements.back(), gates);

    std::vector<FileSnap> snaps;
    const auto axes = std::make_shared<const kestrilo::FlowWorkspace>(s->renderWs());
    for (const auto& file : s->groupFiles()) snaps.push_back(makeFileSnap(file, axes));
    const CountMap whole = computeCounts(snaps);
    ASSERT_EQ(whole.size(), gates);
    for (const std::string& id : s->order())
        for (const std::string& gid : s->file(id)->gateOrder) {
            const auto expected = whole.find(countKey(id, gid, s->file(id)->ver()));
            ASSERT_NE(expected, whole.end());
            EXPECT_EQ(model.cachedCount(id, gid), expected->second) << id << " " << gid;
            EXPECT_EQ(cell(shell, Kind::gate(id, gid), WSOutlineModel::countColumn), std::to_string(expected->second));
        }
}

// Renaming a gate linked in every sample changes cells, not rows: no reset, the same row objects,
// the selection and the other samples' rows untouched; a new gate arrives as an inserted row, shown
// expanded.
TEST_F(WorkspaceTest, SessionEditsReachTheOutlineAsRowEdits) {
    const Session s = sessionWithSamples({"a", "b", "c"});
    const std::string f = s->order()[0];
    const std::string g = *s->addRectGate(f, 0, 1, -0.5, 4.5, -1, 1000, std::nullopt, std::string("G"));
    ShellViewController& shell = shellOf(s);
    settle();
    ASSERT_EQ(s->file(s->order()[2])->gateOrder.size(), 1u) << "the gate is copied into every sample";
    const std::string gInC = s->file(s->order()[2])->gateOrder[0];
    const QModelIndex row = rowOf(shell, Kind::gate(s->order()[2], gInC));
    const WSNode* node = shell.outlineModel()->nodeOf(row);
    shell.outline()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    QSignalSpy resets(shell.outlineModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(shell.outlineModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(shell.outlineModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(shell.outlineModel(), &QAbstractItemModel::dataChanged);
    s->setGateName(f, g, "Renamed");
    settle();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    EXPECT_GE(changed.count(), 3) << "each sample's row of the gate";
    EXPECT_EQ(cell(shell, Kind::gate(s->order()[2], gInC), WSOutlineModel::nameColumn), "Renamed");
    EXPECT_EQ(shell.outlineModel()->nodeOf(rowOf(shell, Kind::gate(s->order()[2], gInC))), node);
    const QModelIndexList selected = shell.outline()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(shell.outlineModel()->nodeOf(selected[0]), node);

    const std::string child = *s->addRectGate(f, 0, 1, 1.5, 100, -1, 1000, g, std::string("Child"));
    settle();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 3) << "one row under the gate in each sample";
    const QModelIndex childRow = rowOf(shell, Kind::gate(f, child));
    ASSERT_TRUE(childRow.isValid());
    EXPECT_TRUE(shell.outline()->isExpanded(childRow.parent()));
    EXPECT_TRUE(shell.outline()->visualRect(childRow).isValid()) << "the new row is shown";
    EXPECT_EQ(cell(shell, Kind::gate(f, child), WSOutlineModel::countColumn), "3");
}

// A large outline is expanded a slice of samples per turn: the first samples at once, every row in
// the end, and a row collapsed meanwhile stays collapsed, through later expansions too.
TEST_F(WorkspaceTest, ALargeOutlineExpandsOverSeveralTurnsAndARowCollapsedMeanwhileStaysSo) {
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("s" + std::to_string(i));
    const Session s = sessionWithSamples(names);
    const std::string f = s->order()[0];
    std::string firstTop;
    for (int g = 0; g < 12; ++g) {  // copied into every sample: 37 rows each, 4,440 in all
        const std::string top = *s->addRectGate(f, 0, 1, -0.5, 9.5, -1, 1000, std::nullopt, "T" + std::to_string(g));
        if (g == 0) firstTop = top;
        for (int c = 0; c < 2; ++c)
            s->addRectGate(f, 0, 1, -0.5, 6.5, -1, 1000, top, "C" + std::to_string(g) + "." + std::to_string(c));
    }
    ShellViewController& shell = shellOf(s);
    settle();
    WSOutlineView& view = *shell.outline();
    const WSOutlineModel& model = *shell.outlineModel();
    ASSERT_GT(model.rowCount() * 37, 2 * WSOutlineView::kExpandRowsPerTurn) << "more than two turns' rows";

    // Every row expanded (those without children too, so that children they gain show), but for those
    // named; and the rows shown are exactly those.
    const auto expectExpandedBut = [&](const std::set<QModelIndex>& collapsed) {
        int shown = 0, expected = 0, wrong = 0;
        workspace_outline_test::forEachRow(model, [&](const QModelIndex& i) {
            if (view.isExpanded(i) == (collapsed.count(i) > 0)) ++wrong;
        });
        for (QModelIndex i = model.index(0, 0); i.isValid(); i = view.indexBelow(i)) ++shown;
        workspace_outline_test::forEachRow(model, [&](const QModelIndex& i) {
            bool visible = true;
            for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) visible = visible && collapsed.count(p) == 0;
            expected += visible;
        });
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(shown, expected);
    };
    expectExpandedBut({});

    view.reset();  // as a new session gives it
    shell.expandAllFiles();
    const QModelIndex firstSample = model.index(0, 0), lastSample = model.index(model.rowCount() - 1, 0);
    EXPECT_TRUE(view.isExpanded(firstSample));
    EXPECT_FALSE(view.isExpanded(lastSample)) << "all in one turn";
    ASSERT_TRUE(view.expandingRows());
    const QModelIndex collapsedRow = rowOf(shell, Kind::gate(f, firstTop));
    ASSERT_TRUE(view.isExpanded(collapsedRow));
    view.collapse(collapsedRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.expandingRows(); }, 30000));
    expectExpandedBut({collapsedRow});

    // Many samples more start another expansion; it leaves the collapsed row alone.
    std::vector<std::filesystem::path> more;
    for (int i = 0; i < 20; ++i) {
        more.push_back(dir / ("more" + std::to_string(i) + ".fcs"));
        writeSample(more.back());
    }
    s->loadPickedFCS(more, {});
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.expandingRows(); }, 30000));
    ASSERT_EQ(model.rowCount(), 140);
    EXPECT_FALSE(view.isExpanded(collapsedRow));
    expectExpandedBut({collapsedRow});
}

// Opening a workspace reads the file and its samples' headers on workers: the call returns at once,
// the window lists the samples to come as placeholder rows once the file is read, and the rows become
// the samples once their headers are.
TEST_F(WorkspaceTest, OpeningAWorkspaceShowsItsSamplesAsPlaceholdersUntilTheirHeadersAreRead) {
    std::vector<std::filesystem::path> paths;
    for (const char* name : {"alpha.fcs", "beta.fcs", "gamma.fcs"}) {
        paths.push_back(dir / name);
        writeSample(paths.back());
    }
    const Session writer = sessionWithoutHooks();
    writer->loadPickedFCS(paths, {});
    ASSERT_TRUE(writer->saveWorkspace(dir / "three.sor"));

    // The untouched window takes the workspace; the workers are held from the moment its placeholders
    // are shown, before the headers are asked for.
    const Session opened = windowedSession();
    ShellViewController& shell = shellOf(opened);
    std::unique_ptr<kestrilo::testing::WorkerPoolHold> hold;
    const QMetaObject::Connection holding = QObject::connect(shell.outlineModel(), &QAbstractItemModel::modelReset, [&] {
        if (!shell.pendingSamples().empty() && !hold) hold = std::make_unique<kestrilo::testing::WorkerPoolHold>();
    });
    delegate->openWorkspaceURL(dir / "three.sor");
    EXPECT_EQ(rowNames(shell), std::vector<std::string>{}) << "the file is not read on the main thread";
    waitForReads();
    QObject::disconnect(holding);
    ASSERT_TRUE(hold) << "no placeholders were shown";
    ASSERT_EQ(CombinedWindowController::controllers().size(), 1u);
    EXPECT_TRUE(opened->order().empty()) << "no header read on the main thread";
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    const QModelIndex first = shell.outlineModel()->index(0, WSOutlineModel::countColumn);
    EXPECT_EQ(first.data().toString(), "…");
    EXPECT_EQ(first.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "");
    EXPECT_FALSE(shell.outlineModel()->flags(first) & Qt::ItemIsSelectable) << "a placeholder offers nothing";
    QMainWindow* window = windowOf(opened);
    window->resize(1200, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().toImage().save(QDir::current().filePath("workspace_placeholders.png")));
    hold.reset();
    settle();
    ASSERT_EQ(opened->order().size(), 3u);
    EXPECT_TRUE(shell.pendingSamples().empty());
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(cell(shell, Kind::file(opened->order()[0]), WSOutlineModel::countColumn), "10");
    EXPECT_EQ(shell.outlineModel()->rowCount(), 3) << "the placeholders went";
    EXPECT_FALSE(opened->wsDirty());
}

TEST_F(WorkspaceTest, SortTitlesAndOrderFollowHeaderClicks) {
    // Loaded b, c, a with dates oldest first: a is oldest, then c, then b.
    const Session s = sessionWithSamples({"b", "c", "a"}, {1, 2, 3});
    ShellViewController& shell = shellOf(s);
    QHeaderView* header = shell.outline()->header();
    const auto title = [&](int col) { return shell.outlineModel()->headerData(col, Qt::Horizontal).toString().toStdString(); };
    const auto click = [&](int col) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2));
        settle();
    };
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(title(1), "Date ▲");
    EXPECT_EQ(title(0), "Name");
    click(1);
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(title(1), "Date ▼");
    click(1);
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"a", "c", "b"}));
    click(0);
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(title(0), "Name ▲");
    EXPECT_EQ(title(1), "Date");
    click(2);  // the count column does not sort
    EXPECT_EQ(rowNames(shell), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(title(0), "Name ▲");
}

TEST_F(WorkspaceTest, TheCountAndPercentColumnsShowTheirLongestTextsWhole) {
    const Session s = sessionWithSamples({"a"});
    ShellViewController& shell = shellOf(s);
    const QHeaderView* header = shell.outline()->header();
    const QFontMetrics digits(digitFont(12));
    // The cell draws its text 2 in from the leading edge and 4 from the trailing one.
    const struct {
        const char* text;
        int column;
    } cases[] = {{"200000", WSOutlineModel::countColumn},
                 {"1000000", WSOutlineModel::countColumn},
                 {"12345678", WSOutlineModel::countColumn},
                 {"100.0%", WSOutlineModel::pctColumn},
                 {"88.8%", WSOutlineModel::pctColumn}};
    for (const auto& c : cases) {
        EXPECT_LE(digits.horizontalAdvance(QString::fromLatin1(c.text)) + 6, header->sectionSize(c.column))
            << c.text << " would be clipped";
    }
    EXPECT_GE(header->sectionSize(WSOutlineModel::pctColumn), 46);

    // A gate holding every event of its sample shows the whole share.
    const std::string fid = s->order()[0];
    const std::string gid = box(s, fid, -1, 100, std::nullopt, "all");
    settle();
    EXPECT_EQ(cell(shell, WSNode::Kind::gate(fid, gid), WSOutlineModel::pctColumn), "100.0%");
}

TEST_F(WorkspaceTest, TheStatisticsTableListsAGroupsSamplesInTheOutlinesOrder) {
    const Session s = sessionWithSamples({"a", "b", "c"});
    ShellViewController& shell = shellOf(s);
    const std::vector<std::string> ids = s->order();
    s->addGroup("G", {ids[2], ids[0], ids[1]});  // joined in another order than the outline shows
    s->sortByCol("name");
    settle();
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "ascending");
        if (reverse) s->sortByCol("name");
        settle();
        shell.showStats();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle();
            return !shell.statsView()->gridDoc()->rows().empty();
        }, 30000));
        std::vector<std::string> tableRows;
        for (const StatsGridDocView::Row& row : shell.statsView()->gridDoc()->rows())
            tableRows.push_back(row.label.toStdString());
        ASSERT_FALSE(tableRows.empty());
        tableRows.erase(tableRows.begin());  // the header row
        std::vector<std::string> expected = {"a", "b", "c"};
        if (reverse) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(tableRows, expected);
        EXPECT_EQ(rowNames(shell), expected) << "the outline shows the same order";
    }
}

TEST_F(WorkspaceTest, AGroupShowsItsGatesAndTheStatusCountsTheWholeSession) {
    const Session s = sessionWithSamples({"a", "b", "c"});
    const std::string f = s->order()[0];
    s->addGroup("One", {s->order()[1]});
    s->addGroup("Two", {f});
    settle();
    const std::string shared = box(s, f, -1, 100, std::nullopt, "all");
    const std::string g2 = box(s, f, -1, 100, std::nullopt, "two");
    const std::string child = box(s, f, -1, 100, g2, "under two");
    kestrilo::SorvaneAppTestAccess::edit(*s, f).gates.at(g2).groupId = 2;
    ShellViewController& shell = shellOf(s);
    for (int64_t group : {0, 1, 2}) {
        s->setActiveGroup(group);
        settle();
        const bool two = group == 2;
        EXPECT_EQ(rowOf(shell, Kind::gate(f, g2)).isValid(), two) << group;
        EXPECT_EQ(rowOf(shell, Kind::gate(f, child)).isValid(), two) << group;
        EXPECT_EQ(rowOf(shell, Kind::gate(f, shared)).isValid(), group != 1) << group;
        EXPECT_EQ(shell.statusLabel()->text().toStdString(), LocF("%@ サンプル", {3}));
    }
    EXPECT_EQ(shell.outlineModel()->rowCount(), 1);
    // The delete button follows the group: removal from the group, not from the session.
    EXPECT_EQ(shell.delBtn()->text().toStdString(), Loc("グループから除外"));
    EXPECT_FALSE(shell.delBtn()->isEnabled());
}

TEST_F(WorkspaceTest, APillClickShowsItsGroupAndTheAddPillAsksForANewGroup) {
    const Session s = sessionWithSamples({"a", "b", "c"});
    s->addGroup("Two", {s->order()[0], s->order()[2]});
    s->setActiveGroup(0);
    ShellViewController& shell = shellOf(s);
    settle();
    ASSERT_EQ(shell.groupBar()->pills.size(), 3u);
    EXPECT_EQ(shell.outlineModel()->rowCount(), 3);
    GroupPill* two = shell.groupBar()->pills[1];
    QTest::mouseClick(two, Qt::LeftButton, {}, two->rect().center());
    settle();
    EXPECT_EQ(s->activeGroup(), 1);
    EXPECT_EQ(shell.outlineModel()->rowCount(), 2);
    EXPECT_EQ(shell.delBtn()->text().toStdString(), Loc("グループから除外"));
    // The add pill runs the window's new-group question with the checked samples.
    shell.fileChecked(s->order()[2], true);
    script->enterText("Picked");
    GroupPill* add = shell.groupBar()->pills.back();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    settle();
    ASSERT_EQ(s->groups().size(), 3u);
    EXPECT_EQ(s->groups()[2].name, "Picked");
    EXPECT_EQ(s->groups()[2].fileIds, (std::vector<std::string>{s->order()[2]}));
    EXPECT_EQ(shell.groupBar()->pills.size(), 4u);
    EXPECT_EQ(shell.outlineModel()->rowCount(), 1);
}

TEST_F(WorkspaceTest, CheckBoxBrushPaintsARunAndRestoresRowsLeftBehind) {
    const Session s = sessionWithSamples({"a", "b", "c", "d", "e"});
    ShellViewController& shell = shellOf(s);
    const auto id = [&](int row) { return shell.tree()[static_cast<size_t>(row)]->kind.fileId; };
    shell.fileChecked(id(4), true);
    QWidget* vp = shell.outline()->viewport();
    const auto checkAt = [&](int row) {
        return shell.outline()->controlRects(shell.outlineModel()->index(row, 0)).check.center().toPoint();
    };
    QTest::mousePress(vp, Qt::LeftButton, {}, checkAt(0));
    for (int row : {1, 2, 3}) QTest::mouseMove(vp, checkAt(row));
    EXPECT_EQ(shell.checked(), (std::unordered_set<std::string>{id(0), id(1), id(2), id(3), id(4)}));
    QTest::mouseMove(vp, checkAt(1));
    EXPECT_EQ(shell.checked(), (std::unordered_set<std::string>{id(0), id(1), id(4)}));
    QTest::mouseMove(vp, checkAt(0));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, checkAt(0));
    EXPECT_EQ(shell.checked(), (std::unordered_set<std::string>{id(0), id(4)}));
    EXPECT_FALSE(shell.cbBrush());
    EXPECT_TRUE(shell.delBtn()->isEnabled());
    EXPECT_FALSE(shell.selectAllCheckbox()->isChecked());
    shell.selectAllToggled(true);
    EXPECT_TRUE(shell.selectAllCheckbox()->isChecked());
    EXPECT_EQ(shell.checked().size(), 5u);
}

TEST_F(WorkspaceTest, DeletingSeveralGatesAsksOnceAndIsOneUndoStep) {
    const Session s = sessionWithSamples({"a", "b"});
    const std::string f = s->order()[0];
    std::vector<std::string> gates;
    for (const char* name : {"G1", "G2", "G3"}) gates.push_back(box(s, f, -1, 100, std::nullopt, name));
    ShellViewController& shell = shellOf(s);
    settle();
    auto* selection = shell.outline()->selectionModel();
    for (const std::string& g : gates)
        selection->select(rowOf(shell, Kind::gate(f, g)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    script->pressButton(0);
    QTest::keyClick(shell.outline(), Qt::Key_Delete);
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, LocF("選択した %@ 個のゲートを削除しますか？", {3}));
    EXPECT_TRUE(s->gates(f).empty());
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_EQ(s->gates(f).size(), 3u);

    // Samples and a gate selected together: the question is about the samples only.
    settle();
    selection->clearSelection();
    selection->select(rowOf(shell, Kind::file(s->order()[0])), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(rowOf(shell, Kind::file(s->order()[1])), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(rowOf(shell, Kind::gate(f, gates[0])), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    script->pressButton(1);
    QTest::keyClick(shell.outline(), Qt::Key_Delete);
    ASSERT_EQ(script->alerts().size(), 2u);
    EXPECT_EQ(script->alerts()[1].message, Loc("選択したサンプルを削除しますか？"));
    EXPECT_EQ(script->alerts()[1].informative, LocF("%@ 個のサンプルを完全に削除します。（ゲートも削除されます）", {2}));
    EXPECT_EQ(s->order().size(), 2u);
    EXPECT_EQ(s->gates(f).size(), 3u);
}

// Right-clicks the outline at the point and picks the context menu's item with the title.
void pickFromContextMenu(ShellViewController& shell, QPoint at, const std::string& title) {
    QWidget* vp = shell.outline()->viewport();
    bool picked = false;
    int tries = 0;
    std::function<void()> pick = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (++tries < 300) QTimer::singleShot(10, pick);
            return;
        }
        for (QAction* action : menu->actions())
            if (action->text().toStdString() == title) menu->setActiveAction(action), picked = true;
        if (picked) QTest::keyClick(menu, Qt::Key_Return);
        else menu->close();
    };
    QTimer::singleShot(0, pick);
    QTest::mousePress(vp, Qt::RightButton, {}, at);
    QTest::mouseRelease(vp, Qt::RightButton, {}, at);
    if (!picked) {  // the platform may already have sent the menu event on the press
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &event);
    }
    EXPECT_TRUE(picked) << title;
}

// A right press leaves the selection alone, so the menu acts on its own row, unless that row is part
// of the selection: then on the whole selection, as the Delete key does.
TEST_F(WorkspaceTest, TheContextMenuActsOnItsRowUnlessThatRowIsSelected) {
    const Session s = sessionWithSamples({"a", "b", "c"});
    const std::string f = s->order()[0];
    const std::string clicked = box(s, f, -1, 100, std::nullopt, "Clicked");
    const std::string other = box(s, f, -1, 100, std::nullopt, "Other");
    const std::string third = box(s, f, -1, 100, std::nullopt, "Third");
    ShellViewController& shell = shellOf(s);
    settle();
    QWidget* vp = shell.outline()->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, centreOf(shell, rowOf(shell, Kind::file(s->order()[1]))));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centreOf(shell, rowOf(shell, Kind::file(s->order()[2]))));
    ASSERT_EQ(shell.outline()->selectionModel()->selectedRows().size(), 2);

    // The menu's row is not selected: only that gate, with the gate's own question; the samples stay.
    QMenu menu;
    shell.menuNeedsUpdate(menu, shell.outlineModel()->nodeOf(rowOf(shell, Kind::gate(f, clicked))));
    std::vector<std::string> titles;
    for (QAction* a : menu.actions()) titles.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{Loc("名前変更"), "-", Loc("色変更"), "-", Loc("ゲート削除")}));
    const std::string question = *s->deleteGateConfirmMessage(f, clicked);
    script->pressButton(0);
    pickFromContextMenu(shell, centreOf(shell, rowOf(shell, Kind::gate(f, clicked))), Loc("ゲート削除"));
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, question);
    EXPECT_EQ(s->order().size(), 3u) << "the selected samples are not what the menu was opened on";
    ASSERT_EQ(s->gates(f).size(), 2u);
    EXPECT_EQ(s->gates(f)[0].id, other);
    EXPECT_EQ(shell.outline()->selectionModel()->selectedRows().size(), 2) << "and they stay selected";

    // The menu's row is one of two selected gates: both go, after one question.
    auto* selection = shell.outline()->selectionModel();
    selection->clearSelection();
    for (const std::string& g : {other, third})
        selection->select(rowOf(shell, Kind::gate(f, g)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    script->pressButton(0);
    pickFromContextMenu(shell, centreOf(shell, rowOf(shell, Kind::gate(f, third))), Loc("ゲート削除"));
    settle();
    ASSERT_EQ(script->alerts().size(), 2u);
    EXPECT_EQ(script->alerts()[1].message, LocF("選択した %@ 個のゲートを削除しますか？", {2}));
    EXPECT_TRUE(s->gates(f).empty());
    EXPECT_EQ(s->order().size(), 3u);
}

// Every rebuild makes new rows; the keyboard's current row must come back with them (it may differ from
// the selection), so the arrow keys go on from where they were.
TEST_F(WorkspaceTest, TheKeyboardsCurrentRowSurvivesEveryRebuild) {
    const Session s = sessionWithSamples({"a", "b"});
    const std::string a = s->order()[0], b = s->order()[1];
    const std::string g = box(s, a, -1, 100, std::nullopt, "G");
    ShellViewController& shell = shellOf(s);
    settle();
    QTreeView* outline = shell.outline();
    const auto currentKind = [&]() -> std::optional<Kind> {
        const WSNode* n = shell.outlineModel()->nodeOf(outline->currentIndex());
        return n ? std::optional(n->kind) : std::nullopt;
    };
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(shell, rowOf(shell, Kind::gate(a, g))));
    ASSERT_EQ(currentKind(), Kind::gate(a, g));
    QTest::keyClick(outline, Qt::Key_Down, Qt::ControlModifier);  // moves the current row only
    ASSERT_EQ(currentKind(), Kind::file(b));

    shell.rebuildTree();
    EXPECT_EQ(currentKind(), Kind::file(b));
    const QModelIndexList selected = outline->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(shell.outlineModel()->nodeOf(selected[0])->kind, Kind::gate(a, g));

    // A rebuild the session asks for, after an edit elsewhere.
    s->setGateName(a, g, "Renamed");
    settle();
    EXPECT_EQ(currentKind(), Kind::file(b));
    QTest::keyClick(outline, Qt::Key_Up);
    EXPECT_EQ(currentKind(), Kind::gate(a, g)) << "the arrow key starts from the current row";
}

TEST_F(WorkspaceTest, RenameTrimsAndAColourPanelSessionIsOneUndoStep) {
    const Session s = sessionWithSamples({"a"});
    const std::string f = s->order()[0];
    const std::string g = box(s, f, -1, 100, std::nullopt, "Old");
    ShellViewController& shell = shellOf(s);
    settle();
    QMenu menu;
    shell.menuNeedsUpdate(menu, shell.outlineModel()->nodeOf(rowOf(shell, Kind::gate(f, g))));
    script->enterText("  CD4  ");
    shell.miGateRename();
    EXPECT_EQ(s->gates(f)[0].name, "CD4");
    ASSERT_TRUE(script->asked.back().textPrompt);
    EXPECT_EQ(script->asked.back().textPrompt->text, "Old");
    script->enterText(" \t ");
    shell.miGateRename();
    EXPECT_EQ(s->gates(f)[0].name, "CD4");

    const std::string before = s->gates(f)[0].color.value_or("");
    shell.swatchClicked(f, g);
    for (const char* c : {"#102030", "#405060", "#708090", "#A0B0C0", "#D0E0F0"}) shell.gateColorChanged(QColor(c));
    EXPECT_EQ(s->gates(f)[0].color, "#D0E0F0");
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_EQ(s->gates(f)[0].color.value_or(""), before) << "one undo takes back the whole colour session";
    EXPECT_EQ(s->gates(f)[0].name, "CD4");
    EXPECT_EQ(ShellViewController::colorHexString(QColor::fromRgbF(0.5f, 0.25f, 1.0f)), "#8040FF");
}

TEST_F(WorkspaceTest, NewGroupProposesTheNextNumberAndAnEmptyNameIsGroup) {
    const Session s = sessionWithSamples({"a", "b"});
    s->addGroup("X", {});
    s->addGroup("Y", {});
    ShellViewController& shell = shellOf(s);
    shell.fileChecked(s->order()[1], true);
    script->enterText("");
    shell.promptNewGroup();
    ASSERT_TRUE(script->asked.back().textPrompt);
    EXPECT_EQ(script->asked.back().textPrompt->text, "Group 3");
    ASSERT_EQ(s->groups().size(), 4u);
    EXPECT_EQ(s->groups()[3].name, "Group");
    EXPECT_EQ(s->groups()[3].fileIds, (std::vector<std::string>{s->order()[1]}));
}

TEST_F(WorkspaceTest, RowControlsReachTheirGateAndTheGroupUnderTheClick) {
    const Session s = sessionWithSamples({"a", "b"});
    const std::string f = s->order()[0];
    for (const char* name : {"G1", "G2", "G3"}) s->addGroup(name, {f});
    s->setActiveGroup(0);
    const std::string g = box(s, f, -1, 100, std::nullopt, "G");
    kestrilo::SorvaneAppTestAccess::edit(*s, f).gates.at(g).color.reset();
    ShellViewController& shell = shellOf(s);
    settle();
    QWidget* vp = shell.outline()->viewport();
    const QModelIndex gateRow = rowOf(shell, Kind::gate(f, g));
    EXPECT_EQ(gateRow.data(WSOutlineModel::SwatchColorRole).toString(), "#3a7bd5");

    // The swatch opens the colour panel on the gate, which starts at the panel's default colour.
    QTest::mouseClick(vp, Qt::LeftButton, {}, shell.outline()->controlRects(gateRow).swatch.center().toPoint());
    EXPECT_EQ(shell.colorGate(), std::make_optional(std::make_pair(f, g)));
    // The unique box makes the gate independent of its linked copies.
    QTest::mouseClick(vp, Qt::LeftButton, {}, shell.outline()->controlRects(gateRow).unique.center().toPoint());
    settle();
    EXPECT_TRUE(s->file(f)->gates.at(g).unique);
    EXPECT_TRUE(rowOf(shell, Kind::gate(f, g)).data(WSOutlineModel::UniqueRole).toBool());

    // A right click on the dot of a sample in three groups picks the group of the slice under it:
    // slices run counter-clockwise from 3 o'clock.
    const QModelIndex sampleRow = rowOf(shell, Kind::file(f));
    EXPECT_EQ(sampleRow.data(WSOutlineModel::DotColorsRole).toStringList().size(), 3);
    const QRectF dot = shell.outline()->controlRects(sampleRow).dot;
    const std::pair<QPointF, int64_t> clicks[] = {
        {{dot.right() - 1, dot.center().y()}, 1},          // 0 degrees
        {{dot.center().x(), dot.top() + 1}, 1},            // 90 degrees
        {{dot.left() + 1, dot.top() + 3.5}, 2},            // about 150 degrees
        {{dot.center().x(), dot.bottom() - 1}, 3},         // 270 degrees
    };
    for (const auto& [at, group] : clicks) {
        QTest::mouseClick(vp, Qt::RightButton, {}, at.toPoint());
        EXPECT_EQ(shell.colorGroupTarget(), group) << at.x() << "," << at.y();
    }
    shell.groupColorChanged(QColor("#123456"));
    shell.groupColorChanged(QColor("#654321"));
    EXPECT_EQ(s->groupDisplayColor(3), "#654321");

    // With a user group active the delete button takes the samples out of that group only.
    s->setActiveGroup(2);
    settle();
    shell.fileChecked(f, true);
    script->pressButton(0);
    shell.deleteChecked();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, LocF("%@ サンプルをグループ「%@」から除外しますか？", {1, "G2"}));
    EXPECT_TRUE(s->groups()[2].fileIds.empty());
    EXPECT_EQ(s->order().size(), 2u);
    EXPECT_TRUE(shell.checked().empty());
}

// A gate row dragged over the outline and dropped, as the platform delivers it.
struct DropResult {
    bool acceptedOnMove = false;
    Qt::DropAction action = Qt::IgnoreAction;
    bool dropped = false;
};

DropResult dragGateRow(ShellViewController& shell, const std::string& payload, const QPoint& at) {
    QWidget* vp = shell.outline()->viewport();
    QMimeData mime;
    mime.setData(kGateRowMime, QByteArray::fromStdString(payload));
    DropResult r;
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    r.acceptedOnMove = move.isAccepted();
    r.action = move.dropAction();
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    r.dropped = drop.isAccepted();
    return r;
}

TEST_F(WorkspaceTest, GateRowsDroppedOntoRowsCopyMoveOrAreRefused) {
    const Session s = sessionWithSamples({"a", "b"});
    const std::string f1 = s->order()[0], f2 = s->order()[1];
    const std::string p = box(s, f1, -0.5, 4.5, std::nullopt, "P");
    const std::string c = box(s, f1, 1.5, 100, p, "C");
    const std::string q = box(s, f1, -1, 100, std::nullopt, "Q");
    ShellViewController& shell = shellOf(s);
    settle();

    // Onto its own row, onto a gate of its own subtree, and between top-level rows: refused.
    EXPECT_FALSE(dragGateRow(shell, f1 + "|" + p, centreOf(shell, rowOf(shell, Kind::gate(f1, p)))).acceptedOnMove);
    const DropResult intoChild = dragGateRow(shell, f1 + "|" + p, centreOf(shell, rowOf(shell, Kind::gate(f1, c))));
    EXPECT_TRUE(intoChild.acceptedOnMove) << "validation does not look at descendants";
    EXPECT_FALSE(intoChild.dropped);
    EXPECT_EQ(s->file(f1)->gates.at(p).parentId, std::nullopt);
    const QRect first = shell.outline()->visualRect(rowOf(shell, Kind::file(f1)));
    EXPECT_FALSE(dragGateRow(shell, f1 + "|" + p, QPoint(first.center().x(), first.top())).acceptedOnMove);
    EXPECT_FALSE(dragGateRow(shell, "|" + p, centreOf(shell, rowOf(shell, Kind::file(f2)))).acceptedOnMove);

    // Within the sample without the copy key: a move under the target gate.
    const DropResult moved = dragGateRow(shell, f1 + "|" + q, centreOf(shell, rowOf(shell, Kind::gate(f1, p))));
    EXPECT_EQ(moved.action, Qt::MoveAction);
    EXPECT_TRUE(moved.dropped);
    EXPECT_EQ(s->file(f1)->gates.at(q).parentId, p);
    settle();
    EXPECT_TRUE(rowOf(shell, Kind::gate(f1, q)).parent().isValid());

    // Onto another sample's row: a copy of the subtree, with or without the copy key.
    const DropResult copied = dragGateRow(shell, f1 + "|" + p, centreOf(shell, rowOf(shell, Kind::file(f2))));
    EXPECT_EQ(copied.action, Qt::CopyAction);
    EXPECT_TRUE(copied.dropped);
    std::vector<std::string> names;
    for (const kestrilo::GateObj& g : s->gates(f2)) names.push_back(g.name.value_or(""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"C", "P", "Q"}));

    // Within the sample with the copy key: a copy.
    const WSNode* top = shell.outlineModel()->nodeOf(rowOf(shell, Kind::file(f1)));
    EXPECT_EQ(shell.validateGateDrop(top, f1 + "|" + c, true), std::optional<bool>(true));
    const size_t gatesBefore = s->gates(f1).size();
    EXPECT_TRUE(shell.acceptGateDrop(top, f1 + "|" + c, true));
    EXPECT_EQ(s->gates(f1).size(), gatesBefore + 1);
}

TEST_F(WorkspaceTest, LayoutButtonTogglesAndHidesTheWorkspaceControls) {
    const Session s = sessionWithSamples({"a"});
    ShellViewController& shell = shellOf(s);
    std::vector<bool> told;
    shell.onContentAreaChanged = [&](bool layout) { told.push_back(layout); };
    EXPECT_EQ(shell.statsCompButtonsHidden(), std::make_optional(std::make_pair(false, false)));
    // The compensation button opens the editor of the selected sample (the first of the group when
    // no row is selected).
    std::vector<std::string> opened;
    ShellViewController::compensationEditorOpener() = [&](const Session&, const std::string& id) {
        opened.push_back(id);
    };
    QTest::mouseClick(shell.compBtn(), Qt::LeftButton);
    ShellViewController::compensationEditorOpener() = nullptr;
    EXPECT_EQ(opened, (std::vector<std::string>{s->order()[0]}));
    shell.openLayoutWindow();
    EXPECT_EQ(shell.statsCompButtonsHidden(), std::make_optional(std::make_pair(true, true)));
    EXPECT_EQ(shell.layoutMenuButton()->titleText().toStdString(), Loc("ワークスペース"));
    EXPECT_TRUE(shell.statusLabel()->isHidden());
    shell.openLayoutWindow();
    EXPECT_EQ(shell.layoutMenuButton()->titleText().toStdString(), Loc("レイアウト"));
    EXPECT_FALSE(shell.statusLabel()->isHidden());
    EXPECT_TRUE(shell.desktop()->isVisible());
    shell.showStats();
    EXPECT_TRUE(shell.statsView()->isVisible());
    EXPECT_FALSE(shell.desktop()->isVisible());
    EXPECT_EQ(told, (std::vector<bool>{true, false, false}));

    // The divider's grab strip reaches 10 to each side; a drag stops at 240 and at the maximum.
    QSplitter* split = shell.splitView();
    QWidget* grip = shell.view()->findChild<QWidget*>("dividerGrip");
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->geometry().left(), split->x() + split->sizes()[0] - 10);
    EXPECT_EQ(grip->width(), split->handleWidth() + 20);
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(10, 50));
    QTest::mouseMove(grip, QPoint(10 - 500, 50));
    EXPECT_EQ(split->sizes()[0], 240);
    QTest::mouseMove(grip, QPoint(10 + 5000, 50));
    EXPECT_EQ(split->sizes()[0], ShellViewController::dividerMaxPosition(split->width(), split->handleWidth()));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(10, 50));

    shell.setFileListVisible(false);
    EXPECT_TRUE(shell.leftPanelView()->isHidden());
    EXPECT_EQ(shell.workspaceHeaderToggleBtn()->toolTip().toStdString(), Loc("ファイルリストを開く"));
    EXPECT_EQ(ShellViewController::dividerMaxPosition(400, 1), 240);
    EXPECT_EQ(ShellViewController::dividerMaxPosition(1000, 1), 699);
}

}  // namespace workspace_window_test
}  // namespace sorvane::test
