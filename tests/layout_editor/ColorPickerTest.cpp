// The colour picker over a layout view: recent colours (12, without regard to case), the HSB and RGB
// sliders and fields, a live colour as one undo step, cancel restoring, the outside-click rule, the
// gradient mode with its editor inside, and a screenshot of the picker as the screen shows it.
#include "LayoutViewFixture.h"

#include "foundation/Preferences.h"
#include "panels/AnnotGradientEditor.h"
#include "controls/ButtonBezel.h"
#include "panels/ColorPicker.h"
#include "controls/ColorPickerControls.h"
#include "render_records/ColorMath.h"
#include "support/ComposedScreen.h"

#include <QApplication>
#include <QPushButton>

#include <functional>

namespace color_picker_test {

using namespace layout_view_fixture;
using sorvane::AnnotColorPicker;
using sorvane::LayoutView;

// Drives the picker that the view owns over a page with one red rectangle, and compares three
// states: the picker's components and liveColor, the rectangle's fill in the document, and the
// undo depth. open() has the view present the picker at the anchor button, after which fields,
// sliders, cells, OK and Cancel act on the selected object. Previews already write the fill, so a
// test tells a preview from a commit by the undo depth, the recent colours and colorLiveActive().
// The recent colours are kept in the shared Preferences and not in the view.
class ColorPickerTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        // Preferences outlive a single test; colours left there by an earlier one would break the
        // exact comparisons of recentColors().
        kestrilo::Preferences::standard().remove("nativeRecentColors");
        kestrilo::LayoutDoc& d = view->doc();
        // The checkpoint comes before the insertion, so undoing a colour change must stop short of
        // it: the rectangle still has to exist after that undo.
        d.pushUndo();
        rid = d.addAnnot(rect("r1", 100, 100, 120, 80), false);
        // The "fill" target goes to the selected object, so the rectangle has to be selected
        // before open().
        d.setSel(rid, std::nullopt);
        view->fullRefresh();
        // The view is the button's Qt parent and deletes it; anchor is a plain pointer that ends
        // with the view.
        anchor = new QPushButton("fill", view.get());
        // At y 500 there is room for the picker above the button, where ScreenshotOfThePicker
        // expects it.
        anchor->setGeometry(300, 500, 40, 20);
        anchor->show();
    }
    AnnotColorPicker& open(const std::string& target = "fill") {
        view->presentColorPicker(target, anchor);
        // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(view->colorPicker);
        return *view->colorPicker;
    }
    // Tests compare differences of this number, since SetUp has already left a checkpoint of its
    // own.
    size_t depth() { return depthKeepingSelection(view->doc()); }
    // Needs the rectangle to exist; a missing fill reads as an empty string. The text comes back
    // in its stored case, which lets a test tell a preview (#FF1E00) from a commit (#ff1e00).
    std::string fill() { return view->doc().annotationForId(rid)->fillColor.value_or(""); }
    QPushButton* anchor = nullptr;
    std::string rid;
};

TEST_F(ColorPickerTest, RecentColoursKeepTwelveWithoutRegardToCase) {
    sorvane::pushRecentColor("#abcdef");
    sorvane::pushRecentColor("#112233");
    // The same colour in other letters replaces the older entry, moves to the front and keeps the
    // newest spelling, so the list has two entries and not three.
    sorvane::pushRecentColor("#ABCDEF");
    EXPECT_EQ(AnnotColorPicker::recentColors(), (std::vector<std::string>{"#ABCDEF", "#112233"}));
    // Gives #000000 to #000011 with decimal digits, the extra zero keeping six places. Twelve new
    // colours on top of two make 14, so #112233 and #ABCDEF drop off the end.
    for (int i = 0; i < 12; ++i) sorvane::pushRecentColor("#0000" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    const std::vector<std::string> recents = AnnotColorPicker::recentColors();
    ASSERT_EQ(recents.size(), 12u);
    EXPECT_EQ(recents.front(), "#000011");
    EXPECT_EQ(recents.back(), "#000000");  // the two oldest fell out
}

TEST_F(ColorPickerTest, FieldsRoundAndClampAndIgnoreWhatIsNotANumber) {
    AnnotColorPicker& picker = open();
    picker.setMode("rgb");
    ASSERT_EQ(picker.fields().size(), 3u);
    EXPECT_EQ(picker.components(), (std::vector<double>{255, 0, 0}));  // the rectangle's #ff0000
    const struct {
        int channel;
        const char* text;
        // For a text that is refused, this is the value the channel already had.
        double expected;
    } rows[] = {{1, "300", 255}, {1, "-5", 0}, {2, "12.6", 13}, {2, "7abc", 13}, {0, " 9", 255}, {0, "", 255}, {0, "nan", 255}};
    // The rows share one picker and build on each other: "7abc" leaves 13 only because "12.6" was
    // rounded to 13 just before. " 9" and "nan" are refused too, although strtod would read both
    // as numbers.
    for (const auto& row : rows) {
        picker.fields()[size_t(row.channel)]->setText(row.text);
        // The commit callback is called directly, so the test needs neither keyboard focus nor an
        // active window.
        picker.fields()[size_t(row.channel)]->onCommit(row.text);
        EXPECT_EQ(picker.components()[size_t(row.channel)], row.expected) << row.text;
    }
    // The channels end at 255, 0 and 13, and 13 is 0D.
    EXPECT_EQ(picker.liveColor, "#FF000D");
    EXPECT_EQ(fill(), "#FF000D") << "the live colour is shown on the rectangle";
}

TEST_F(ColorPickerTest, HsbStartsFromTheColourAndSlidersGiveWholeNumbers) {
    // Set before open(), because the picker takes its starting components from the selected
    // object's fill.
    view->doc().setSelectedFillColor("#3366cc");
    AnnotColorPicker& picker = open();
    picker.setMode("hsb");
    // #3366cc is 51, 102, 204: brightness 204/255 = 80 %, saturation (204 - 51)/204 = 75 %, hue
    // 240 - 60 × 51/153 = 220.
    EXPECT_EQ(picker.components(), (std::vector<double>{220, 75, 80}));
    sorvane::ColorSlider* hue = picker.sliders()[0];
    // x 3 lies left of the track, which starts 5 in, so the value is held at 0. With saturation 75
    // and brightness 80 the channels are 204 and 204 × 0.25 = 51, hence #CC3333.
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(3, hue->height() / 2));
    EXPECT_EQ(picker.components()[0], 0);
    EXPECT_EQ(picker.liveColor, "#CC3333");
    // The right end of the track gives 359 and not 360, which would be the same red as 0.
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() - 5, hue->height() / 2));
    EXPECT_EQ(picker.components()[0], 359);
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(5 + (hue->width() - 10) / 2, hue->height() / 2));
    EXPECT_EQ(picker.components()[0], 180);  // 359 × 0.5 rounded half away from zero
    EXPECT_EQ(picker.liveColor, "#33CCCC");
}

TEST_F(ColorPickerTest, ALiveDragIsOneUndoStepAndCancelPutsTheColourBack) {
    kestrilo::LayoutDoc& d = view->doc();
    const size_t before = depth();
    AnnotColorPicker& picker = open();
    picker.setMode("rgb");
    // Three commits in a row stand for the steps of a drag. Each replaces the preview before it,
    // so the last one, 30 = 1E, is what shows.
    for (const char* text : {"10", "20", "30"}) picker.fields()[1]->onCommit(text);
    EXPECT_EQ(fill(), "#FF1E00");
    EXPECT_TRUE(view->colorLiveActive());
    EXPECT_EQ(depth(), before) << "previews take no undo step";
    QTest::mouseClick(picker.findChild<QPushButton*>("pickerOK"), Qt::LeftButton);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(fill(), "#ff1e00");
    EXPECT_EQ(depth(), before + 1);
    // Only the committed colour is remembered; the previews with 10 and 20 leave no entry.
    EXPECT_EQ(AnnotColorPicker::recentColors(), (std::vector<std::string>{"#ff1e00"}));
    ASSERT_TRUE(d.undo());
    // fill() dereferences the rectangle, so its existence is checked before the colour is read.
    ASSERT_TRUE(d.annotationForId(rid));
    EXPECT_EQ(fill(), "#ff0000");
    d.redo();
    // Selects the rectangle again, so the second session has its object whatever selection the
    // redo left.
    d.setSel(rid, std::nullopt);

    AnnotColorPicker& again = open();
    again.setMode("hsb");
    again.fields()[0]->onCommit("120");
    EXPECT_NE(fill(), "#ff1e00");
    QTest::mouseClick(again.findChild<QPushButton*>("pickerCancel"), Qt::LeftButton);
    // Cancel returns to the colour of the last commit, not to the red the test began with, and the
    // depth stays where OK left it.
    EXPECT_EQ(fill(), "#ff1e00");
    EXPECT_FALSE(view->colorLiveActive());
    EXPECT_EQ(depth(), before + 1);
}

// A value typed into a field and closed with OK is the colour committed; the field, still holding the
// keys as the picker hides, opens no session that the next object's colour would go to.
TEST_F(ColorPickerTest, OkWithAFieldStillFocusedCommitsItsValueAndTheNextObjectGetsItsOwnColour) {
    kestrilo::LayoutDoc& d = view->doc();
    d.pushUndo();
    const std::string other = d.addAnnot(rect("r2", 300, 100, 120, 80), false);
    d.setSel(rid, std::nullopt);
    view->fullRefresh();
    view->window()->activateWindow();
    // Key events reach a field only in an active window; without this wait the focus check below
    // could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    AnnotColorPicker& picker = open();
    picker.setMode("rgb");
    ASSERT_EQ(picker.fields().size(), 3u);
    sorvane::ClosureTextField* red = picker.fields()[0];
    QTest::mouseClick(red, Qt::LeftButton);
    ASSERT_TRUE(red->hasFocus());
    // With the old 255 selected, the typed digits replace it instead of joining it. No Enter
    // follows, so OK itself has to take the value up: 40 is 28 in hexadecimal.
    red->selectAll();
    QTest::keyClicks(red, "40");
    const size_t before = depth();
    QTest::mouseClick(picker.findChild<QPushButton*>("pickerOK"), Qt::LeftButton);
    // Lets the events that follow the hiding, such as the field losing focus, arrive before the
    // session state is checked.
    QApplication::processEvents();
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(fill(), "#280000") << "the typed value is the colour OK commits";
    EXPECT_FALSE(view->colorLiveActive()) << "a colour session is open after the picker closed";
    EXPECT_EQ(depth(), before + 1);

    d.setSel(other, std::nullopt);
    view->fullRefresh();
    AnnotColorPicker& again = open();
    const auto cells = again.findChildren<sorvane::ClosureColorCell*>();
    // Takes a visible swatch whose colour is neither the first object's #280000 nor the red, so a
    // click on it must change the second object and a colour sent to the wrong one would show.
    const auto blue = std::find_if(cells.begin(), cells.end(), [](auto* c) {
        return c->isVisible() && c->color && kestrilo::ColorMath::norm(*c->color) != "#280000" &&
               kestrilo::ColorMath::norm(*c->color) != "#ff0000";
    });
    ASSERT_NE(blue, cells.end());
    // Copied before the click, since the click closes the picker and its cells may not outlast
    // that.
    const std::string picked = kestrilo::ColorMath::norm(*(*blue)->color);
    QTest::mouseClick(*blue, Qt::LeftButton);
    EXPECT_EQ(kestrilo::ColorMath::norm(d.annotationForId(other)->fillColor.value_or("")), picked);
    EXPECT_EQ(fill(), "#280000") << "the colour went to the object the picker was opened for before";
}

TEST_F(ColorPickerTest, TheNoColourSwatchCommitsTransparentWithoutARecentColour) {
    AnnotColorPicker& picker = open();
    // Cells of an earlier build wait for their deletion hidden; the shown ones count.
    const auto shownCells = [](sorvane::AnnotColorPicker& p) {
        QList<sorvane::ClosureColorCell*> out;
        for (auto* c : p.findChildren<sorvane::ClosureColorCell*>())
            if (c->isVisible()) out.push_back(c);
        return out;
    };
    auto cells = shownCells(picker);
    // The no-colour swatch is the cell whose color is empty.
    auto none = std::find_if(cells.begin(), cells.end(), [](auto* c) { return !c->color; });
    ASSERT_NE(none, cells.end());
    QTest::mouseClick(*none, Qt::LeftButton);
    EXPECT_EQ(fill(), "transparent");
    EXPECT_TRUE(AnnotColorPicker::recentColors().empty());
    // Opened again, the no-colour cell is the selected one; a case-different palette entry is too.
    AnnotColorPicker& again = open();
    // Opening builds new cells, so the list is read again; the pointers found before belong to the
    // earlier build.
    cells = shownCells(again);
    none = std::find_if(cells.begin(), cells.end(), [](auto* c) { return !c->color; });
    EXPECT_TRUE((*none)->selected);
}

TEST_F(ColorPickerTest, OutsideClicksCloseItButTheAnchorDoesNot) {
    AnnotColorPicker& picker = open();
    ASSERT_TRUE(picker.isVisible());
    QTest::mouseClick(anchor, Qt::LeftButton);
    EXPECT_TRUE(picker.isVisible()) << "the anchoring control keeps it";
    // This swatch lies inside the picker, so it closes because a colour was committed, not by the
    // outside-click rule.
    QTest::mouseClick(picker.findChildren<sorvane::ClosureColorCell*>()[5], Qt::LeftButton);
    EXPECT_FALSE(picker.isVisible()) << "a swatch commits and closes";
    AnnotColorPicker& again = open();
    // A point near the overlay's corner, away from both the picker and the anchor.
    QTest::mouseClick(view->editOverlay, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(view->colorPicker, &again) << "one picker serves every bar";
}

TEST_F(ColorPickerTest, AGradientFillOpensTheGradientModeWithItsEditorInsideThePicker) {
    kestrilo::Gradient gradient;
    gradient.type = "linear";
    gradient.angle = 45;
    kestrilo::GradientStop a, b;
    a.pos = 0, a.color = "#ff0000";
    b.pos = 1, b.color = "#0000ff";
    gradient.stops = std::vector<kestrilo::GradientStop>{a, b};
    // Only fillGradient is set; the mode must follow from the object, as no setMode() call comes
    // before the check.
    view->doc().updateAnnots({rid}, [&](kestrilo::Annotation& annot) { annot.fillGradient = gradient; });
    view->fullRefresh();
    AnnotColorPicker& picker = open();
    EXPECT_EQ(picker.mode, "gradient");
    auto* editor = picker.findChild<sorvane::AnnotGradientEditor*>();
    ASSERT_TRUE(editor) << "the gradient mode shows the gradient editor";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->window(), view->window()) << "inside the picker, not a window of its own";
    EXPECT_EQ(editor->grad->type, "linear");
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->findChild<sorvane::AnnotGradientEditor*>() && top != view->window())
            << "no window stands in for the picker's editor";

    const QColor accent = sorvane::controlAccentColor();
    // Returns the first button that matches, or null; the four results are asserted before they
    // are dereferenced.
    const auto button = [&](const std::function<bool(QPushButton*)>& match) -> QPushButton* {
        for (QPushButton* candidate : picker.findChildren<QPushButton*>())
            if (match(candidate)) return candidate;
        return nullptr;
    };
    QPushButton* tab = button([](QPushButton* p) { return p->text() == "Gradient"; });
    QPushButton* hsb = button([](QPushButton* p) { return p->text() == "HSB"; });
    QPushButton* linear = button([](QPushButton* p) { return p->property("identifier").toString() == "linear"; });
    QPushButton* radial = button([](QPushButton* p) { return p->property("identifier").toString() == "radial"; });
    ASSERT_TRUE(tab && hsb && linear && radial);
    EXPECT_EQ(sorvane::bezelColor(*tab), accent) << "the chosen mode is highlighted";
    EXPECT_EQ(sorvane::bezelColor(*hsb), std::nullopt);
    EXPECT_EQ(sorvane::bezelColor(*linear), accent) << "the gradient's type is highlighted";
    EXPECT_EQ(sorvane::bezelColor(*radial), std::nullopt);
    QTest::qWait(100);
    saveScreenshot(sorvane::testing::composedWidget(*view), "color_picker_gradient.png");

    // Away to the palette and back: the one editor comes back with the session.
    picker.setMode("hsb");
    EXPECT_FALSE(editor->isVisible());
    picker.setMode("gradient");
    // The same pointer shows that changing the mode hides the editor and does not build a second
    // one.
    EXPECT_EQ(picker.findChild<sorvane::AnnotGradientEditor*>(), editor);
    EXPECT_TRUE(editor->isVisible());
    picker.cancel();
    EXPECT_EQ(view->doc().annotationForId(rid)->fillGradient->type, "linear") << "cancel changed nothing";
}

TEST_F(ColorPickerTest, ScreenshotOfThePicker) {
    AnnotColorPicker& picker = open();
    sorvane::pushRecentColor("#123456");
    picker.setMode("hsb");
    QTest::qWait(100);
    const QImage screen = sorvane::testing::composedWidget(*view);
    saveScreenshot(screen, "color_picker_hsb.png");
    const QRect at = picker.geometry();
    EXPECT_GE(at.left(), 4);
    EXPECT_GE(at.top(), 4);
    // With the anchor's top at 500, the picker's last row may be at most 497.
    EXPECT_LE(at.bottom(), anchor->geometry().top() - 4 + 1) << "the picker sits above its anchor";
    // The red palette cell shows on the composed screen where the picker lies.
    const QImage part = screen.copy(at);
    int red = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QRgb p = part.pixel(x, y);
            if (qRed(p) > 230 && qGreen(p) < 80 && qBlue(p) < 80) ++red;
        }
    // More than a 10 × 10 patch of strong red, so a few stray pixels do not pass.
    EXPECT_GT(red, 100);
}

// A plain TEST: the parser is static and needs no view.
TEST(ColorPickerTargets, SeriesTargetsParseOnlyWithThreePiecesAndAWholeIndex) {
    using T = LayoutView::SeriesTarget;
    EXPECT_EQ(LayoutView::parseSeriesTarget("series:L3:1:fill"), (T{"L3", 1, "fill"}));
    EXPECT_EQ(LayoutView::parseSeriesTarget("series:L3:+2:line"), (T{"L3", 2, "line"}));
    // In order: an index that is no number, a piece too few, a piece too many, no series prefix,
    // and an index beyond 64 bits.
    for (const char* bad : {"series:L3:x:fill", "series:L3:1", "series:L3:1:fill:more", "stroke", "series:L3:99999999999999999999:fill"})
        EXPECT_FALSE(LayoutView::parseSeriesTarget(bad)) << bad;
}

}  // namespace color_picker_test
