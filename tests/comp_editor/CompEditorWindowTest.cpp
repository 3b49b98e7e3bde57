// The editor in its own window, what a user sees of it, and the effect of an edit on the sample's
// compensated events.
#include "CompEditorFixture.h"
#include "support/ComposedScreen.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <cmath>

namespace sorvane::test {
namespace {

using kestrilo::Loc;

CompEditor* editorOf(QMainWindow* window) { return window ? dynamic_cast<CompEditor*>(window->centralWidget()) : nullptr; }

TEST_F(CompEditorTest, TheEditorWindowOpensSizedAndRegisteredWithItsSession) {
    const std::string id = addSample("Window Sample.fcs", threeColourSample(1500));
    QMainWindow* window = CompEditor::openWindow(id);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CompEditor* e = editorOf(window);
    ASSERT_TRUE(e);
    waitLoaded(*e);
    EXPECT_EQ(window->windowTitle().toStdString(), "Compensation — Window Sample");
    EXPECT_EQ(sessionForWindow(window), app);
    EXPECT_EQ(CompEditor::openEditorWindows(), std::vector<QMainWindow*>{window});
    // Three channels want 3 × 160 + 48 wide, below the minimum; the buttons want more, which the screen has.
    EXPECT_EQ(window->width(), std::max(700, static_cast<int>(e->toolRowWidth())));
    EXPECT_GE(window->height(), 420);
    EXPECT_EQ(e->cells.size(), 6u);

    // What a user sees: a picture of the window with the sample loaded and a cell chosen.
    CompCellView* cell = cellAt(*e, 0, 1);
    ASSERT_TRUE(cell);
    e->cellMouseDown(cell, cell->mapToGlobal(QPointF(20, 20)));
    e->cellMouseUp(cell);
    settle();
    const QImage picture = window->grab().toImage();
    std::filesystem::create_directories(SORVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(picture.save(QString::fromStdString(std::string(SORVANE_TEST_OUTPUT_DIR) + "/comp_editor_window.png")));
    // The plots show dark dots on white.
    const QImage plot = cell->grab().toImage();
    int dark = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x)
            if (qGray(plot.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 50);
    // The screen shows the cell as it renders itself.
    QImage screen, rendered;
    const double share = sorvane::testing::waitForScreenToMatch(*cell, [&] { return cell->grab().toImage(); }, screen, rendered);
    EXPECT_TRUE(screen.save(QString::fromStdString(std::string(SORVANE_TEST_OUTPUT_DIR) + "/comp_editor_cell_screen.png")));
    EXPECT_LE(share, 0.01) << "the screen differs from the cell in " << share * 100 << " % of its pixels";

    window->close();
    settle();
    EXPECT_FALSE(sessionForWindow(window));
    EXPECT_TRUE(CompEditor::openEditorWindows().empty());
}

TEST_F(CompEditorTest, AnUnknownSampleStillOpensAWindow) {
    QMainWindow* window = CompEditor::openWindow("f999");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle().toStdString(), "Compensation — ");
    CompEditor* e = editorOf(window);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->dataLoaded);
    EXPECT_TRUE(e->cells.empty());
    EXPECT_EQ(window->width(), std::max(700, static_cast<int>(e->toolRowWidth())));  // no channel: 400
    window->close();
    settle();
}

// Events with FL1 at 10000 and FL2 at 100 i + 50; a range gate on FL2 from 5000. With a spill s of
// FL1 into FL2, compensated FL2 is 100 i + 50 − s · 10000.
TEST_F(CompEditorTest, EditingACoefficientMovesThePopulationCountAsComputedByHand) {
    SampleRecipe sample;
    sample.names = {"FSC-A", "FL1-A", "FL2-A"};
    for (int i = 0; i < 100; ++i) sample.events.push_back({1000.0f, 10000.0f, 100.0f * static_cast<float>(i) + 50.0f});
    sample.spillNames = {"FL1-A", "FL2-A"};
    sample.spill = {{1, 0}, {0, 1}};
    const std::string id = addSample("count.fcs", sample);
    const auto gate = app->addRectGate(id, 2, std::nullopt, 5000, 1e6, 0, 0, std::nullopt, std::string("FL2+"));
    ASSERT_TRUE(gate);
    const auto byHand = [](double s) {
        int64_t n = 0;
        for (int i = 0; i < 100; ++i)
            if (100.0 * i + 50 - s * 10000 >= 5000 && 100.0 * i + 50 - s * 10000 <= 1e6) ++n;
        return n;
    };
    EXPECT_EQ(app->populationCount(id, *gate), byHand(0));
    EXPECT_EQ(byHand(0), 50);

    CompEditor& e = openEditor(id);
    CompCellView* cell = cellAt(e, 0, 1);  // row FL1, column FL2: H is the spill of FL1 into FL2
    ASSERT_TRUE(cell);
    e.cellMouseDown(cell, cell->mapToGlobal(QPointF(10, 10)));
    e.cellMouseUp(cell);
    e.footerPanel->rowH->numberField->setText("20");
    QTest::keyClick(e.footerPanel->rowH->numberField, Qt::Key_Return);
    settle();
    EXPECT_DOUBLE_EQ(sessionMatrix(id)[0][1], 0.2);
    EXPECT_EQ(app->populationCount(id, *gate), byHand(0.2));
    EXPECT_EQ(byHand(0.2), 30);

    // Undo gives the events back their first compensation.
    e.undo();
    settle();
    EXPECT_EQ(app->populationCount(id, *gate), byHand(0));
}

}  // namespace
}  // namespace sorvane::test
