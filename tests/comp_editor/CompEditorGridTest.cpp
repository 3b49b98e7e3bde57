// Loading a sample into the editor, the grid it builds and the drag that solves a coefficient.
#include "CompEditorFixture.h"

#include "comp_editor/CompChannelFilterFlowView.h"
#include "comp_editor/CompEditorLogic.h"
#include "controls/SliderFieldSync.h"
#include "sample_data/CompMath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace sorvane::test {
namespace {

using kestrilo::Loc;

TEST_F(CompEditorTest, LoadingBuildsOneCellPerOrderedChannelPair) {
    const std::string id = addSample("three.fcs", threeColourSample());
    CompEditor& e = openEditor(id);
    ASSERT_TRUE(e.dataLoaded);
    EXPECT_EQ(e.spillNames, (std::vector<std::string>{"FL1-A", "FL2-A", "FL3-A"}));
    EXPECT_EQ(e.mat, threeColourSample().spill);
    EXPECT_EQ(e.cells.size(), 6u);
    EXPECT_EQ(e.gridDoc->findChildren<QWidget*>("diagonalTile").size(), 3);
    EXPECT_EQ(e.colHeaderDoc->findChildren<RotatedAxisLabel*>().size(), 3);
    EXPECT_EQ(e.channelFilterView->itemViews().size(), 3u);
    EXPECT_EQ(e.pop.size(), 400u);
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("各プロット内でドラッグ：横→列の補正、縦→行の補正。離すと全ファイルへ適用。"));
    // Every cell plots the editor's compensated values of its two channels.
    const CompCellView* cell = cellAt(e, 0, 1);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->xVals, e.compVals.at(cell->colCi));
    EXPECT_EQ(cell->yVals, e.compVals.at(cell->rowCi));
    EXPECT_EQ(cell->label->text().toStdString(), "H 10.00%\nV 0.00%");
    // Headers carry the names without "-A"; the column headers of the cell side, after the row header.
    const auto headers = e.colHeaderDoc->findChildren<RotatedAxisLabel*>();
    EXPECT_EQ(headers.front()->text, "FL1");
    EXPECT_EQ(headers.front()->x(), 32);
    EXPECT_EQ(e.fileSel->currentText().toStdString(), "three");
    // A long sample name is cut in the middle to fit the pop-up.
    addSample("a_very_long_sample_name_from_the_cytometer_run_2026_12_15_tube_042.fcs", threeColourSample(5));
    e.rebuildFileMenu();
    ASSERT_EQ(e.fileSel->count(), 2);
    const QString shortened = e.fileSel->itemText(static_cast<int>(
        std::find(e.fileOrderSnapshot.begin(), e.fileOrderSnapshot.end(), id) == e.fileOrderSnapshot.begin() ? 1 : 0));
    EXPECT_TRUE(shortened.startsWith("a_very")) << shortened.toStdString();
    EXPECT_TRUE(shortened.contains(QStringLiteral("…")));
    EXPECT_TRUE(shortened.endsWith("042"));
    EXPECT_LE(QFontMetricsF(e.fileSel->font()).horizontalAdvance(shortened), 190);
    EXPECT_EQ(e.fileSel->currentText().toStdString(), "three");
    EXPECT_EQ(e.popSel->currentIndex(), 0);
    e.undo();
    EXPECT_EQ(e.mat, threeColourSample().spill);  // a fresh load has nothing to undo
}

TEST_F(CompEditorTest, ASampleWithoutMatrixOrFluorescenceShowsWhy) {
    SampleRecipe none = threeColourSample(20);
    none.spillNames.clear();
    SampleRecipe scatterOnly = threeColourSample(20);
    scatterOnly.spillNames = {"FSC-A", "SSC-A"};
    scatterOnly.spill = {{1, 0}, {0, 1}};
    const std::string noneId = addSample("none.fcs", none);
    const std::string scatterId = addSample("scatter.fcs", scatterOnly);

    CompEditor& e = openEditor(noneId, 900, 760, false);
    EXPECT_FALSE(e.dataLoaded);
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("このファイルには Compensation マトリクス（$SPILLOVER）が含まれていません。"));
    EXPECT_TRUE(e.cells.empty());
    EXPECT_TRUE(e.colHeaderDoc->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_TRUE(e.channelFilterView->itemViews().empty());
    // Nothing may be written for a sample without a matrix.
    e.resetToZero();
    EXPECT_FALSE(app->file(noneId)->spill);

    e.loadData(scatterId, std::nullopt);
    waitLoaded(e);
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("補正対象の蛍光チャンネルが不足しています。"));
    EXPECT_TRUE(e.cells.empty());
}

TEST_F(CompEditorTest, AnUnreadableFileFailsTheLoadAndWritesNothing) {
    const std::string id = addSample("gone.fcs", threeColourSample(20));
    std::filesystem::resize_file(dir / "gone.fcs", 100);
    CompEditor& e = openEditor(id);
    EXPECT_FALSE(e.dataLoaded);
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("FCS 読み込み失敗"));
    const Matrix before = sessionMatrix(id);
    e.resetToZero();
    e.setCoefficient(0, 1, 0.5);
    e.applyMatrix(CompEditor::Scope::allFiles);
    EXPECT_EQ(sessionMatrix(id), before);
}

TEST_F(CompEditorTest, ALoadOvertakenByANewerOneIsDropped) {
    // A large sample parses slowly; the small one asked for after it must win.
    SampleRecipe big = threeColourSample(200000);
    big.spillNames = {"FL1-A", "FL2-A"};
    big.spill = {{1, 0.3}, {0.2, 1}};
    const std::string bigId = addSample("big.fcs", big);
    const std::string smallId = addSample("small.fcs", threeColourSample(50));
    editor = std::make_unique<CompEditor>();
    editor->resize(900, 700);
    editor->loadData(bigId, std::nullopt);
    editor->loadData(smallId, std::nullopt);
    waitLoaded(*editor);
    // Wait for the big parse too, whichever order the results came in.
    kestrilo::runMainQueueUntilIdle(30.0);
    QTest::qWait(300);
    settle();
    EXPECT_EQ(editor->fileId, smallId);
    EXPECT_EQ(editor->tot, 50);
    EXPECT_EQ(editor->spillNames.size(), 3u);
    EXPECT_EQ(editor->rawData.front().size(), 50u);
    EXPECT_EQ(editor->cells.size(), 6u);
}

TEST_F(CompEditorTest, PopulationChoiceResamplesTheCells) {
    const std::string id = addSample("pop.fcs", threeColourSample(400));
    // FSC-A runs 1000 … 1399: the gate keeps events 200 … 399.
    const auto gate = app->addRectGate(id, 0, std::nullopt, 1199.5, 5000, 0, 0, std::nullopt, std::string("Half"));
    ASSERT_TRUE(gate);
    CompEditor& e = openEditor(id);
    ASSERT_EQ(e.popSel->count(), 2);
    e.popChanged(1);
    EXPECT_EQ(e.popId, *gate);
    ASSERT_EQ(e.pop.size(), 200u);
    EXPECT_EQ(e.pop.front(), 200);
    EXPECT_EQ(e.cells.front()->xVals.size(), 200u);
    e.popChanged(0);
    EXPECT_EQ(e.pop.size(), 400u);
    // A population id that names no gate plots every event.
    e.loadData(id, std::string("no-such-gate"));
    waitLoaded(e);
    EXPECT_EQ(e.pop.size(), 400u);

    // Chosen while the events are still being read: only stored, then used by the load.
    e.loadData(id, std::nullopt);
    e.popChanged(1);
    EXPECT_EQ(e.popId, *gate);
    EXPECT_TRUE(e.pop.empty());
    waitLoaded(e);
    EXPECT_EQ(e.pop.size(), 200u);

    // The sample already shown, chosen again, keeps its undo history; the same population keeps the cells.
    e.resetToZero();
    CompCellView* first = e.cells.front();
    e.popChanged(1);
    EXPECT_EQ(e.cells.front(), first);
    e.fileChanged(0);
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);
}

TEST_F(CompEditorTest, HidingAChannelRebuildsTheGridAndIsRemembered) {
    const std::string id = addSample("filter.fcs", threeColourSample(100));
    CompEditor& e = openEditor(id);
    auto* second = static_cast<QCheckBox*>(e.channelFilterView->itemViews()[1]);
    EXPECT_EQ(second->text().toStdString(), "FL2");
    second->setChecked(false);
    EXPECT_EQ(e.cells.size(), 2u);
    EXPECT_EQ(app->file(id)->compHiddenChans, (std::vector<int64_t>{1}));
    static_cast<QCheckBox*>(e.channelFilterView->itemViews()[2])->setChecked(false);
    EXPECT_TRUE(e.cells.empty());  // one channel left: its diagonal tile only
    EXPECT_EQ(e.gridDoc->findChildren<QWidget*>("diagonalTile").size(), 1);
    for (QWidget* item : e.channelFilterView->itemViews()) static_cast<QCheckBox*>(item)->setChecked(false);
    EXPECT_TRUE(e.cells.empty());
    EXPECT_EQ(e.gridDoc->findChildren<QLabel*>("allHiddenLabel").size(), 1);
    EXPECT_EQ(e.preferredContentWidth(), 400);
    for (QWidget* item : e.channelFilterView->itemViews()) static_cast<QCheckBox*>(item)->setChecked(true);
    EXPECT_EQ(e.cells.size(), 6u);
    EXPECT_EQ(app->file(id)->compHiddenChans, (std::vector<int64_t>{}));
    EXPECT_EQ(e.preferredContentWidth(), 3 * 160 + 48);
    // A reload reads the hidden channels back from the session.
    second->setChecked(false);
    e.loadData(id, std::nullopt);
    waitLoaded(e);
    EXPECT_EQ(e.hiddenMi, (std::set<int64_t>{1}));
    EXPECT_EQ(e.cells.size(), 2u);
}

TEST_F(CompEditorTest, ANarrowEditorKeepsTheMinimumCellAndScrollsItsHeaders) {
    SampleRecipe wide;
    for (int p = 0; p < 10; ++p) wide.names.push_back("FL" + std::to_string(p + 1) + "-A");
    for (int e = 0; e < 50; ++e) {
        std::vector<float> row;
        for (int p = 0; p < 10; ++p) row.push_back(100.0f + static_cast<float>(e * (p + 1)));
        wide.events.push_back(row);
    }
    wide.spillNames = wide.names;
    wide.spill = CompEditorLogic::identity(10);
    const std::string id = addSample("ten.fcs", wide);
    CompEditor& e = openEditor(id, 700, 600);
    e.resize(300, 600);
    settle();
    EXPECT_EQ(e.cells.size(), 90u);
    EXPECT_EQ(e.cells.front()->width(), 70);
    EXPECT_EQ(e.gridDoc->width(), 10 * 70 + 32);
    e.gridScroll->horizontalScrollBar()->setValue(150);
    EXPECT_EQ(e.colHeaderScroll->horizontalScrollBar()->value(), 150);
    // The wheel over the header strip scrolls the grid.
    const QPointF at(20, 10);
    QWheelEvent wheel(at, e.colHeaderScroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(e.colHeaderScroll->viewport(), &wheel);
    EXPECT_GT(e.gridScroll->verticalScrollBar()->value(), 0);
    // Half a point does not rebuild; two points do.
    CompCellView* before = e.cells.front();
    e.lastGridWidth = e.width();
    e.resize(e.width(), 601);
    settle();
    EXPECT_EQ(e.cells.front(), before);
    e.resize(e.width() + 2, 601);
    settle();
    EXPECT_NE(e.cells.front(), before);
}

TEST_F(CompEditorTest, CellsDrawDotsAndCountedAxisPoints) {
    const std::string id = addSample("draw.fcs", threeColourSample(10));
    CompEditor& e = openEditor(id);
    CompCellView* cell = cellAt(e, 0, 1);
    ASSERT_TRUE(cell);
    cell->xRange = cell->yRange = 10000;
    // Two events on the horizontal axis at the same place, one on the vertical, one at the corner, one inside.
    cell->xVals = {100, 100, 0.5, 1, 1000};
    cell->yVals = {0, -5, 100, 0.2, 1000};
    const CompCellView::Marks marks = cell->marks(100, 100);
    ASSERT_EQ(marks.dots.size(), 2u);
    EXPECT_EQ(marks.dots[0], QRectF(-0.6, 99.4, 1.2, 1.2));       // both at or below 1: the corner
    EXPECT_EQ(marks.dots[1], QRectF(74.4, 24.4, 1.2, 1.2));
    ASSERT_EQ(marks.axisPoints.size(), 2u);
    EXPECT_EQ(marks.axisPoints[0].px, 0);
    EXPECT_EQ(marks.axisPoints[0].py, 50);
    EXPECT_EQ(marks.axisPoints[1].px, 50);
    EXPECT_EQ(marks.axisPoints[1].py, 100);
    EXPECT_EQ(marks.axisPoints[1].count, 2);
    cell->redScale = 0.5;
    EXPECT_DOUBLE_EQ(cell->axisRadius(2), 1.0);  // 0.5 × √2 is below the minimum of 1

    // Two events on one spot still show: the dots are one filled shape, not cut out of each other.
    cell->xVals = {1000, 1000};
    cell->yVals = {1000, 1000};
    const QImage drawn = cell->grab().toImage();
    const QPoint spot(static_cast<int>(cell->width() * 0.75), static_cast<int>(cell->height() * 0.25));
    EXPECT_LT(qGray(drawn.pixel(spot)), 200) << "no dot at the events' place";
    // The scale control reaches every cell: 1.0 makes a count of 4 a circle of radius 2.
    e.redScaleSync->apply(1.0);
    EXPECT_EQ(app->compAxisRedScale, 1.0);
    for (CompCellView* c : e.cells) EXPECT_DOUBLE_EQ(c->axisRadius(4), 2.0);
}

// --- The drag ----------------------------------------------------------------------------------------------

TEST_F(CompEditorTest, ADragSolvesTheCoefficientForTheMedianUnderThePointer) {
    const std::string id = addSample("drag.fcs", threeColourSample(400));
    const std::string otherId = addSample("other.fcs", threeColourSample(40));
    CompEditor& e = openEditor(id);
    CompCellView* cell = cellAt(e, 0, 1);  // row FL1, column FL2: the horizontal coefficient is mat[0][1]
    ASSERT_TRUE(cell);
    const QPointF start = cell->mapToGlobal(QPointF(40, 40));

    // Inside the dead zone: nothing changes and no undo step is taken.
    e.cellMouseDown(cell, start);
    EXPECT_EQ(e.selectedCell, cell);
    EXPECT_TRUE(cell->isSelected);
    e.cellMouseDragged(cell, start + QPointF(2, 2));
    e.cellMouseUp(cell);
    EXPECT_TRUE(e.compSnapshots.undoStack.empty());
    EXPECT_EQ(e.mat, threeColourSample().spill);

    // 3 points right starts a column correction; later vertical movement is ignored.
    e.cellMouseDown(cell, start);
    const double u0 = e.dragU0x;
    e.cellMouseDragged(cell, start + QPointF(3, 0));
    // Each event searches within 0.8 of the coefficient the one before stored: the same place
    // twice reaches the solution.
    e.cellMouseDragged(cell, start + QPointF(-0.02 * cell->width(), 0));
    e.cellMouseDragged(cell, start + QPointF(-0.02 * cell->width(), 0));
    const double afterH = e.mat[0][1];
    e.cellMouseDragged(cell, start + QPointF(-0.02 * cell->width(), -40));
    EXPECT_NEAR(e.mat[0][1], afterH, 1e-8);
    EXPECT_EQ(e.mat[1][0], 0.0);
    // The median of the compensated column channel now sits where the pointer is.
    const double target = kestrilo::CompMath::logToData(u0 - 0.02, cell->xRange);
    const std::vector<double> column = kestrilo::CompMath::compChannelValues(e.rawData, e.chans, e.spillNames, e.mat, e.pop, cell->colCi);
    EXPECT_NEAR(kestrilo::CompMath::median(column), target, target * 1e-6);
    EXPECT_GT(afterH, 0.1);  // pulling FL2 down means more of FL1 spills into it
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);
    EXPECT_EQ(sessionMatrix(id), threeColourSample().spill);  // applied only on release
    e.cellMouseUp(cell);
    EXPECT_EQ(sessionMatrix(id)[0][1], e.mat[0][1]);
    EXPECT_EQ(sessionMatrix(otherId)[0][1], e.mat[0][1]);  // to every sample with the same channel names
    EXPECT_EQ(e.cells.front()->xVals, e.compVals.at(e.cells.front()->colCi));

    // Undo puts the matrix before the drag back, in every sample.
    e.undo();
    EXPECT_EQ(e.mat, threeColourSample().spill);
    EXPECT_EQ(sessionMatrix(otherId), threeColourSample().spill);
    e.redo();
    EXPECT_NEAR(e.mat[0][1], afterH, 1e-8);
}

TEST_F(CompEditorTest, DiagonalAndFarDragsFollowTheirRules) {
    const std::string id = addSample("diag.fcs", threeColourSample(400));
    CompEditor& e = openEditor(id);
    CompCellView* cell = cellAt(e, 1, 2);
    ASSERT_TRUE(cell);
    const QPointF start = cell->mapToGlobal(QPointF(50, 50));
    // |dx| = |dy|: a row correction, mat[col][row].
    e.cellMouseDown(cell, start);
    e.cellMouseDragged(cell, start + QPointF(5, -5));
    e.cellMouseUp(cell);
    EXPECT_NE(e.mat[2][1], 0.0);
    EXPECT_EQ(e.mat[1][2], 0.05);

    // Far to the right, u is capped at 1: the target is the column channel's range.
    CompCellView* other = cellAt(e, 0, 2);
    ASSERT_TRUE(other);
    const QPointF from = other->mapToGlobal(QPointF(10, 10));
    e.cellMouseDown(other, from);
    e.cellMouseDragged(other, from + QPointF(5 * other->width(), 0));
    // The range lies far above every event: the search takes the nearer end of its ±0.8.
    EXPECT_DOUBLE_EQ(e.mat[0][2], -0.8);
    // Each event starts from the coefficient the one before stored.
    e.cellMouseDragged(other, from + QPointF(8 * other->width(), 0));
    EXPECT_DOUBLE_EQ(e.mat[0][2], -1.6);
    e.cellMouseUp(other);
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 2u);
}

TEST_F(CompEditorTest, MouseEventsOnACellDriveTheDrag) {
    const std::string id = addSample("mouse.fcs", threeColourSample(400));
    CompEditor& e = openEditor(id);
    CompCellView* cell = cellAt(e, 0, 1);
    ASSERT_TRUE(cell);
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QTest::mouseMove(cell, QPoint(60, 40));
    QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
    settle();
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);
    EXPECT_NE(e.mat[0][1], 0.1);
    EXPECT_EQ(sessionMatrix(id)[0][1], e.mat[0][1]);
}

}  // namespace
}  // namespace sorvane::test
