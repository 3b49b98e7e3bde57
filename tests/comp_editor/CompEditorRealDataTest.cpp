// The editor on a sample written by an instrument: its 14-colour spillover, edited, written to a
// matrix file and read back.
#include "CompEditorFixture.h"

#include "comp_editor/CompEditorLogic.h"
#include "support/TestSupport.h"

#include <QMainWindow>

namespace sorvane::test {
namespace {

TEST_F(CompEditorTest, AnInstrumentSampleIsEditedAndItsMatrixFileReadBack) {
    const auto path = kestrilo::testing::sharedDataFile("fcs/test_comp_example.fcs");
    if (!path) GTEST_SKIP() << "../shared/data/fcs/test_comp_example.fcs is not here";
    const std::optional<std::string> id = app->loadFCS(*path);
    ASSERT_TRUE(id);
    QMainWindow* window = CompEditor::openWindow(*id);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CompEditor& e = *dynamic_cast<CompEditor*>(window->centralWidget());
    waitLoaded(e);
    ASSERT_TRUE(e.dataLoaded);
    ASSERT_EQ(e.spillNames.size(), 14u);
    const size_t n = e.fluor.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(e.cells.size(), n * (n - 1));
    EXPECT_LE(e.pop.size(), 2500u);
    EXPECT_EQ(e.pop.size(), static_cast<size_t>(std::min<int64_t>(e.tot, 2500)));

    // A drag in the first cell changes its horizontal coefficient and reaches the session on release.
    CompCellView* cell = e.cells.front();
    const QPointF start = cell->mapToGlobal(QPointF(cell->width() / 2.0, cell->height() / 2.0));
    e.cellMouseDown(cell, start);
    e.cellMouseDragged(cell, start + QPointF(-12, 0));
    e.cellMouseUp(cell);
    const double edited = e.mat[static_cast<size_t>(cell->rowMi)][static_cast<size_t>(cell->colMi)];
    EXPECT_NE(edited, 0.0);
    EXPECT_EQ(sessionMatrix(*id), e.mat);
    settle();
    const QImage picture = window->grab().toImage();
    std::filesystem::create_directories(SORVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(picture.save(QString::fromStdString(std::string(SORVANE_TEST_OUTPUT_DIR) + "/comp_editor_instrument_sample.png")));

    const Matrix written = e.mat;
    script->choosePaths({dir / "instrument.json"});
    e.exportCompMatrix();
    settle();
    e.resetToOrig();
    EXPECT_EQ(e.mat, CompEditorLogic::identity(14));  // the file's own matrix is the identity
    script->choosePaths({dir / "instrument.json"});
    e.importCompMatrix();
    settle();
    EXPECT_EQ(e.mat, written);
    EXPECT_EQ(sessionMatrix(*id), written);
    window->close();
    settle();
}

}  // namespace
}  // namespace sorvane::test
