// The fine-tune footer bound to a selected cell: slider, number field, arrow keys and their undo steps.
#include "CompEditorFixture.h"

#include "sample_data/CompMath.h"

#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSlider>

namespace sorvane::test {
namespace {

using kestrilo::Loc;
using kestrilo::LocF;

void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
}

TEST_F(CompEditorTest, SelectingACellBindsTheFooterToItsTwoCoefficients) {
    const std::string id = addSample("footer.fcs", threeColourSample(200));
    CompEditor& e = openEditor(id);
    CompCellView* cell = cellAt(e, 1, 2);  // row FL2, column FL3
    ASSERT_TRUE(cell);
    e.cellMouseDown(cell, cell->mapToGlobal(QPointF(10, 10)));
    e.cellMouseUp(cell);
    EXPECT_EQ(e.footerPanel->titleLabel->text().toStdString(),
              LocF("微調整: %@ ← %@（H: %@への補正、V: %@への補正）", {"FL2", "FL3", "FL3", "FL2"}));
    CompFooterRow* h = e.footerPanel->rowH;
    CompFooterRow* v = e.footerPanel->rowV;
    EXPECT_EQ(h->numberField->text(), "5.00");  // mat[1][2]
    EXPECT_EQ(v->numberField->text(), "0.00");  // mat[2][1]

    // Number edits within half a second share one undo step. The burst is held open here for as long
    // as the test needs, so a slow machine cannot split it, and ended below by letting the timer fire.
    EXPECT_EQ(e.footerNumberPushTimer->interval(), 500);
    e.footerNumberPushTimer->setInterval(600'000);

    // " 12.5 " and Return: 0.125, the slider at its square root, one commit to every sample.
    typeInto(h->numberField, " 12.5 ");
    EXPECT_DOUBLE_EQ(e.mat[1][2], 0.125);
    EXPECT_NEAR(h->slider->position(), std::sqrt(0.125), 1e-4);
    EXPECT_DOUBLE_EQ(sessionMatrix(id)[1][2], 0.125);
    EXPECT_EQ(cell->label->text().toStdString(), "H 12.50%\nV 0.00%");
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);

    // Letters: the field shows the coefficient again; nothing is written.
    typeInto(h->numberField, "abc");
    EXPECT_EQ(h->numberField->text(), "12.50");
    EXPECT_DOUBLE_EQ(e.mat[1][2], 0.125);

    // Shift+Down on 0.05: -0.05, a coefficient of -0.0005 in the mirrored entry.
    typeInto(v->numberField, "0.05");
    QTest::keyClick(v->numberField, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(v->numberField->text(), "-0.05");
    EXPECT_DOUBLE_EQ(e.mat[2][1], -0.0005);
    QTest::keyClick(v->numberField, Qt::Key_Up);
    EXPECT_EQ(v->numberField->text(), "0.95");
    EXPECT_DOUBLE_EQ(sessionMatrix(id)[2][1], 0.0095);
    // Every typed or stepped value within half a second shares the first one's undo step.
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);
    e.undo();
    EXPECT_DOUBLE_EQ(e.mat[1][2], 0.05);
    EXPECT_DOUBLE_EQ(e.mat[2][1], 0.0);

    // 200 typed: coefficient 2; the slider stops at 1; the field keeps 200.00.
    e.footerNumberPushTimer->setInterval(1);
    QTRY_VERIFY(!e.footerNumberPushTimer->isActive());
    typeInto(h->numberField, "200");
    EXPECT_DOUBLE_EQ(e.mat[1][2], 2.0);
    EXPECT_DOUBLE_EQ(h->slider->position(), 1.0);
    EXPECT_EQ(h->numberField->text(), "200.00");
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);  // a new burst: a new step (the old one was undone)
}

TEST_F(CompEditorTest, FooterRowsShareTheWidthAsLaidOut) {
    const std::string id = addSample("layout.fcs", threeColourSample(20));
    CompEditor& e = openEditor(id, 1000, 700);
    settle();
    CompFooterRow* h = e.footerPanel->rowH;
    CompFooterRow* v = e.footerPanel->rowV;
    // Two rows of equal width, 16 apart, across the footer.
    EXPECT_NEAR(h->width(), v->width(), 1);
    EXPECT_NEAR(v->x() - (h->x() + h->width()), 16, 1);
    const double expected = 0.7 * h->width() - 0.7 * (h->percentLabel->sizeHint().width() + 74 + 18);
    EXPECT_NEAR(h->sliderStack->width(), expected, 1);
    EXPECT_EQ(h->numberField->width(), 56);
    EXPECT_EQ(h->bar->height(), 4);
    // The footer sits 64 high above the status line, below the grid.
    EXPECT_EQ(e.footerPanel->height(), 64);
    EXPECT_LT(e.footerPanel->geometry().bottom(), e.statusLabel->geometry().top());
    EXPECT_LE(e.gridScroll->geometry().bottom(), e.footerPanel->geometry().top());
    e.resize(800, 700);
    settle();
    EXPECT_NEAR(h->sliderStack->width(), 0.7 * h->width() - 0.7 * (h->percentLabel->sizeHint().width() + 92), 1);
}

TEST_F(CompEditorTest, ASliderDragIsOneUndoStepCommittedOnRelease) {
    const std::string id = addSample("slider.fcs", threeColourSample(200));
    CompEditor& e = openEditor(id);
    ASSERT_TRUE(clickCell(e, 0, 1));
    CompFooterRow* h = e.footerPanel->rowH;
    QStyleOptionSlider option;
    option.initFrom(h->slider);
    option.orientation = Qt::Horizontal;
    option.minimum = h->slider->minimum();
    option.maximum = h->slider->maximum();
    option.sliderPosition = option.sliderValue = h->slider->value();
    option.subControls = QStyle::SC_All;
    const QPoint handle = h->slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, h->slider).center();
    const QPoint left(2, handle.y());
    QTest::mousePress(h->slider, Qt::LeftButton, Qt::NoModifier, handle);
    QTest::mouseMove(h->slider, left);
    settle();
    EXPECT_LT(e.mat[0][1], 0.0);  // to the left: a negative coefficient, s·|s|
    EXPECT_DOUBLE_EQ(e.mat[0][1], -h->slider->position() * h->slider->position());
    EXPECT_DOUBLE_EQ(sessionMatrix(id)[0][1], 0.1);  // live changes redraw the cell only
    QTest::mouseRelease(h->slider, Qt::LeftButton, Qt::NoModifier, left);
    settle();
    EXPECT_DOUBLE_EQ(sessionMatrix(id)[0][1], e.mat[0][1]);
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);
    EXPECT_FALSE(e.footerSliderPushed);
}

// A decimal comma is a decimal point, an exponent is an exponent, and anything that is not a number
// leaves the field's value as it was: no character is dropped to make one.
TEST_F(CompEditorTest, NumberFieldsTakeADecimalCommaAndRefuseWhatIsNotANumber) {
    const std::string id = addSample("comma.fcs", threeColourSample(50));
    CompEditor& e = openEditor(id);
    ASSERT_TRUE(clickCell(e, 1, 2));
    CompFooterRow* h = e.footerPanel->rowH;
    typeInto(h->numberField, "7,5");
    EXPECT_DOUBLE_EQ(e.mat[1][2], 0.075);
    EXPECT_EQ(h->numberField->text(), "7.50");
    typeInto(h->numberField, "7,5%");
    EXPECT_DOUBLE_EQ(e.mat[1][2], 0.075);
    EXPECT_EQ(h->numberField->text(), "7.50");

    // The dot-size scale: 0.1 to 1.5 in steps of 0.05.
    const struct {
        const char* typed;
        double scale;
        const char* shown;
    } rows[] = {{"0,5", 0.5, "0.50"}, {"1e0", 1.0, "1.00"}, {"1 .2", 1.0, "1.00"}, {"0,5,5", 1.0, "1.00"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        typeInto(e.redScaleField, row.typed);
        EXPECT_DOUBLE_EQ(app->compAxisRedScale, row.scale);
        EXPECT_EQ(e.redScaleField->text().toStdString(), row.shown);
    }
}

TEST_F(CompEditorTest, ANewLoadUnbindsTheFooter) {
    SampleRecipe two = threeColourSample(50);
    two.spillNames = {"FL1-A", "FL2-A"};
    two.spill = {{1, 0.2}, {0.3, 1}};
    const std::string threeId = addSample("three.fcs", threeColourSample(50));
    const std::string twoId = addSample("two.fcs", two);
    CompEditor& e = openEditor(threeId);
    CompCellView* cell = cellAt(e, 1, 2);  // indices beyond the two-channel matrix
    ASSERT_TRUE(cell);
    e.cellMouseDown(cell, cell->mapToGlobal(QPointF(10, 10)));
    e.cellMouseUp(cell);
    e.fileChanged(static_cast<int>(std::find(e.fileOrderSnapshot.begin(), e.fileOrderSnapshot.end(), twoId) - e.fileOrderSnapshot.begin()));
    waitLoaded(e);
    EXPECT_EQ(e.fileId, twoId);
    EXPECT_EQ(e.footerPanel->titleLabel->text().toStdString(), Loc("プロット内のセルをクリックすると、ここで補正係数を微調整できます。"));
    typeInto(e.footerPanel->rowH->numberField, "40");
    EXPECT_EQ(e.mat, two.spill);
    EXPECT_EQ(sessionMatrix(twoId), two.spill);
    EXPECT_FALSE(e.selectedCell);
}

}  // namespace
}  // namespace sorvane::test

namespace sorvane::test {
namespace {

// The decimal-comma run must really run under such a locale, or it proves nothing.
TEST(CompFooterLocale, TheDecimalCommaRunHasItsLocale) {
    if (!std::getenv("KESTRILO_EXPECT_DECIMAL_COMMA")) GTEST_SKIP() << "not a decimal-comma run";
    EXPECT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
}

}  // namespace
}  // namespace sorvane::test
