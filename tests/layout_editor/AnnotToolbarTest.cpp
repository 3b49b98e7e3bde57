// The annotation toolbar: the order of its tool row, how it follows the selection and the tool
// mode, its geometry fields (filled in centimetres, committed alike under any locale) and its menus.
#include "LayoutViewFixture.h"

#include "annotations/ParametricShape.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "controls/ToolbarButtons.h"
#include "controls/ToolbarIcons.h"
#include "controls/ToolbarPalette.h"
#include "controls/ValueDropdownField.h"
#include "render_records/LineDashStyle.h"
#include "sample_data/Localization.h"
#include "vector_geometry/NumberFormat.h"
#include "support/ComposedScreen.h"
#include "text/AnnotFontResolver.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

#include <clocale>
#include <cstdio>

using namespace layout_view_fixture;

namespace annot_toolbar_test {

class ToolbarTest : public LayoutViewTest {
protected:
    sorvane::AnnotToolbar& bar() { return *view->toolbar; }
    template <class T = QWidget>
    T* named(const char* name) {
        T* found = bar().findChild<T*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Where a control starts in the toolbar, left to right.
    int leftOf(QWidget* w) { return w->mapTo(&bar(), QPoint(0, 0)).x(); }
    int topOf(QWidget* w) { return w->mapTo(&bar(), QPoint(0, 0)).y(); }
    void select(const std::vector<std::string>& ids) {
        doc().setSelMulti(ids, false);
        view->selectionDidChange();
        settle(20);
    }
    kestrilo::Annotation text(const std::string& id, double x, double y, double size) {
        kestrilo::Annotation a;
        a.id = id, a.type = "text", a.x = x, a.y = y, a.w = 120, a.h = 30, a.size = size, a.text = "Title";
        a.color = "#112233";
        return a;
    }
    // Types into a field as a user does and ends the edit with Return.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
        else QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

// The tool row's entries stand in the order of the construction table, each column's controls one
// above the other; the header row carries the batch controls before the paper and the printing.
TEST_F(ToolbarTest, TheRowsHoldTheirControlsInOrder) {
    addAnnots({rect("r1", 100, 100, 200, 100)});
    select({"r1"});  // shows the text and geometry groups
    const char* order[] = {"mode:select",   "mode:arrow:end", "mode:rect",      "mode:poly",       "mode:shape",
                           "groupBtn",      "align:left",     "distribute:v",   "fontSizeField",   "textAlignGroup",
                           "textVAlignGroup", "textStyleGroup", "objectSizeTools", "objectPosTools", "annotEditGroup",
                           "selInfoMain"};
    // In reading order: right of the entry before it on its line, or on a line below (the row wraps).
    QWidget* previous = nullptr;
    for (const char* name : order) {
        QWidget* w = named(name);
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible()) << name;
        if (previous) {
            const bool sameLine = topOf(w) < topOf(previous) + previous->height() && topOf(previous) < topOf(w) + w->height();
            EXPECT_TRUE(sameLine ? leftOf(w) > leftOf(previous) : topOf(w) >= topOf(previous) + previous->height())
                << name << " stands after the entry before it";
        }
        previous = w;
    }
    // Columns: select over undo, end arrow over line over start arrow, rect over ellipse, group over ungroup.
    const std::pair<const char*, const char*> stacked[] = {{"mode:select", "undoButton"},
                                                           {"mode:arrow:end", "mode:line"},
                                                           {"mode:line", "mode:arrow:start"},
                                                           {"mode:rect", "mode:ellipse"},
                                                           {"mode:poly", "mode:bezier"},
                                                           {"groupBtn", "ungroupBtn"},
                                                           {"align:left", "align:top"},
                                                           {"distribute:v", "distribute:h"},
                                                           {"fontSizeField", "lineWidthField"}};
    for (const auto& [upper, lower] : stacked) {
        QWidget* a = named(upper);
        QWidget* b = named(lower);
        ASSERT_TRUE(a && b);
        EXPECT_LT(topOf(a), topOf(b)) << upper << " above " << lower;
        EXPECT_LT(std::abs((leftOf(a) + a->width() / 2) - (leftOf(b) + b->width() / 2)), 12) << upper << " and " << lower;
    }
    // Sizes and tooltips the table fixes.
    EXPECT_EQ(named("mode:select")->size(), QSize(30, 22));
    EXPECT_EQ(named("mode:arrow:end")->size(), QSize(31, 14));
    EXPECT_EQ(named("align:hcenter")->size(), QSize(28, 22));
    EXPECT_EQ(named("textAlign:left")->size(), QSize(34, 14));
    EXPECT_EQ(named("textStyle:bold")->size(), QSize(24, 22));
    EXPECT_EQ(named("mode:rect")->toolTip().toStdString(), kestrilo::Loc("矩形（ドラッグで描く）"));
    EXPECT_EQ(named("ungroupBtn")->toolTip().toStdString(), kestrilo::Loc("グループ解除 (Shift+Cmd+U)"));
    // Header: group, order, count ("6" of 1 to 20), Batch, then paper and the print buttons.
    const char* header[] = {"batchGroup", "batchOrder", "batchCount", "batchButton", "paperPopup", "exportButton",
                            "printButton", "printAllButton"};
    int last = -1;
    for (const char* name : header) {
        QWidget* w = named(name);
        ASSERT_TRUE(w);
        EXPECT_GT(leftOf(w), last) << name;
        last = leftOf(w);
    }
    EXPECT_EQ(bar().batchCount->count(), 20);
    EXPECT_EQ(bar().batchCount->currentText(), "6");
    EXPECT_EQ(bar().batchGroup->itemText(0), "All Samples");
    EXPECT_LT(topOf(named("batchButton")), topOf(named("mode:select"))) << "the header row is the first";
    QTest::qWait(50);
    saveScreenshot(sorvane::testing::composedWidget(bar()), "annot_toolbar_rect_selected.png");
}

// What each selection shows: groups, field values, colour bars, arrow and dash icons, the DPI row.
TEST_F(ToolbarTest, TheToolbarFollowsTheSelection) {
    kestrilo::Annotation arrow;
    arrow.id = "ar", arrow.type = "arrow", arrow.x = 10, arrow.y = 10, arrow.x2 = 200, arrow.y2 = 10, arrow.size = 3;
    arrow.arrowStyle = "slim";
    kestrilo::Annotation line = arrow;
    line.id = "ln", line.type = "line", line.lineDash = "dashDot", line.size = 1.5;
    kestrilo::Annotation image;
    image.id = "im", image.type = "image", image.x = 300, image.y = 300, image.w = 96, image.h = 96;
    image.dpiLocked = true, image.editImage().lockedDpiX = 300, image.editImage().lockedDpiY = 299.6;
    kestrilo::Annotation box = rect("r1", 100, 100, 200, 100);
    box.fillColor = "#ff8800";
    box.vAlign = "bottom";
    addAnnots({text("t1", 10, 400, 18), text("t2", 10, 450, 18), box, arrow, line, image});

    ASSERT_FALSE(bar().textAlignGroup->isVisible()) << "hidden until a selection asks for them";
    EXPECT_EQ(bar().curArrowSize, "small");

    select({"t1", "t2"});
    EXPECT_TRUE(bar().textAlignGroup->isVisible());
    EXPECT_TRUE(bar().textStyleGroup->isVisible());
    EXPECT_FALSE(bar().textVAlignGroup->isVisible()) << "texts have no vertical alignment";
    EXPECT_EQ(bar().fontSizeField->field->text(), "18.0");
    EXPECT_EQ(bar().strokeColorBtn->barColor, "#112233");

    select({"r1"});
    EXPECT_TRUE(bar().textAlignGroup->isVisible());
    EXPECT_TRUE(bar().textVAlignGroup->isVisible()) << "a rectangle holds text";
    EXPECT_TRUE(bar().textVAlignBtns.at("bottom")->isOn);
    EXPECT_FALSE(bar().textVAlignBtns.at("top")->isOn);
    EXPECT_EQ(bar().lineWidthField->field->text(), "1.0");
    EXPECT_EQ(bar().fillColorBtn->barColor, "#ff8800");
    EXPECT_EQ(bar().objWidthCm->text().toStdString(), "5.29");  // 200 px
    EXPECT_TRUE(bar().annotEditGroup->isVisible());

    select({"ar"});
    EXPECT_EQ(bar().curArrowStyle, "slim");
    EXPECT_EQ(bar().curArrowSize, "medium") << "an arrow without a size shows the medium icons";
    EXPECT_EQ(bar().lineWidthField->field->text(), "3.0");
    EXPECT_DOUBLE_EQ(bar().lineWidthPreview->value, 3);
    EXPECT_FALSE(bar().textAlignGroup->isVisible());

    select({"ln"});
    EXPECT_EQ(bar().curLineDash, std::optional<std::string>("dashDot"));

    select({"im"});
    EXPECT_FALSE(bar().fontSizeField->isVisible());
    EXPECT_FALSE(bar().lineWidthField->isVisible());
    EXPECT_TRUE(bar().dpiRow->isVisible());
    EXPECT_EQ(bar().dpiField->text(), "300") << "(300 + 299.6) / 2 rounded";
    EXPECT_TRUE(bar().dpiLockBtn->isChecked());
    EXPECT_EQ(bar().editingImageId, std::optional<std::string>("im"));

    // Nothing selected: the bars and icons keep their last values; the geometry groups go with the select tool.
    select({});
    EXPECT_FALSE(bar().dpiRow->isVisible());
    EXPECT_EQ(bar().curLineDash, std::optional<std::string>("dashDot"));
    EXPECT_FALSE(bar().objectSizeTools->isVisible());
    EXPECT_FALSE(bar().annotEditGroup->isVisible());
    view->setToolMode("rect");
    bar().updateGeometryFields();
    EXPECT_TRUE(bar().objectSizeTools->isVisible()) << "the rectangle tool shows empty, enabled fields";
    EXPECT_TRUE(bar().objWidthCm->isEnabled());
    EXPECT_TRUE(bar().objWidthCm->text().isEmpty());
    view->setToolMode("select");

    // An angle being typed is not overwritten by a selection change.
    select({"r1"});
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    bar().angleField->setFocus();
    QTest::keyClicks(bar().angleField, "4");
    ASSERT_TRUE(bar().angleField->hasFocus());
    select({"ar"});
    EXPECT_EQ(bar().angleField->text(), "04");
    bar().angleField->clearFocus();
}

// The mode buttons: the host's tool decides which is on; a variant stays while the tool is the same.
TEST_F(ToolbarTest, ModeButtonsFollowTheTool) {
    const auto onKeys = [&] {
        std::set<std::string> on;
        for (const auto& [key, button] : bar().modeButtons)
            if (button->isOn) on.insert(key);
        return on;
    };
    EXPECT_TRUE(bar().modeButtons.at("select")->isOn);
    QTest::mouseClick(bar().arrowStartBtn, Qt::LeftButton);
    EXPECT_EQ(view->tools().mode(), "arrow");
    EXPECT_EQ(view->tools().arrowHead(), "start");
    EXPECT_EQ(bar().selectedModeKey, "arrow:start");
    bar().syncModeButtons();
    EXPECT_EQ(onKeys(), std::set<std::string>{"arrow:start"});
    view->setToolMode("rect");
    EXPECT_EQ(onKeys(), std::set<std::string>{"rect"});
    view->setToolMode("bracket");
    EXPECT_TRUE(bar().shapeModeBtn->isOn) << "every parametric kind turns on the shape button";
    bar().shapeChosen("brace");
    EXPECT_EQ(view->tools().mode(), "brace");
    EXPECT_EQ(bar().shapeModeBtn->toolTip().toStdString(), kestrilo::ParametricShape::tip("brace"));
    view->setToolMode("select");
    QTest::mouseClick(bar().shapeModeBtn, Qt::LeftButton);
    EXPECT_EQ(view->tools().mode(), "brace") << "clicking the shape button selects the current kind";
    view->resetToolToSelect();
    EXPECT_EQ(onKeys(), std::set<std::string>{"select"});
    // A tool chosen on the tools' owner itself (a menu, a probe) shows too.
    view->tools().chooseMode("ellipse");
    EXPECT_EQ(onKeys(), std::set<std::string>{"ellipse"});
}

// The size and position fields show the box in centimetres to three significant figures.
TEST_F(ToolbarTest, GeometryFieldsShowCentimetres) {
    struct Case {
        double x, w;
        const char* shownX;
        const char* shownW;
    };
    const Case cases[] = {{1.89, 79.37, "0.05", "2.10"}, {100, 793.7, "2.65", "21.0"}, {-40, 7937, "-1.06", "210"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownW);
        kestrilo::Layout page = doc().active();
        kestrilo::Annotation r = rect("g", c.x, 50, c.w, 37.795275590551185);
        r.size = 0;
        page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{r}));
        doc().setActive(std::move(page));
        select({"g"});
        EXPECT_EQ(bar().objXCm->text().toStdString(), c.shownX);
        EXPECT_EQ(bar().objWidthCm->text().toStdString(), c.shownW);
        EXPECT_EQ(bar().objHeightCm->text().toStdString(), "1.00");
        EXPECT_EQ(bar().scaleWPct->text(), "100.00");
        ASSERT_TRUE(bar().aspectRatio);
        EXPECT_NEAR(*bar().aspectRatio, c.w / 37.795275590551185, c.w * 1e-6) << "the page keeps single-precision boxes";
    }
}

// Every geometry commit gives the same box under a decimal-comma locale as under C: a comma and
// stray text are refused, blanks around a number are not.
TEST_F(ToolbarTest, GeometryCommitsAreTheSameUnderAnyLocale) {
    struct Case {
        const char* field;
        const char* typed;
        bool lock;
    };
    const Case cases[] = {
        {"geom101", "4", false},     {"geom101", " 4 ", false},  {"geom101", "4,5", false},  {"geom101", "1e1", false},
        {"geom101", "-2", false},    {"geom101", "abc", false},  {"geom101", "4", true},     {"geom102", "1.5", false},
        {"geom103", "-1", false},    {"geom104", "0,5", false},  {"geom105", "0.5", false},  {"geom105", "1", false},
        {"geom106", "150", true},    {"geom107", "", false},     {"geom107", "30", false},
    };
    const auto runAll = [&] {
        std::vector<std::string> results;
        for (const Case& c : cases) {
            kestrilo::Layout page = doc().active();
            kestrilo::Annotation r = rect("r1", 100, 100, 200, 100);
            r.size = 0;
            page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{r}));
            doc().setActive(std::move(page));
            bar().sizeEditActive = bar().scaleEditActive = false;  // each row starts afresh
            select({"r1"});
            bar().aspectLock->isOn = c.lock;
            type(bar().findChild<QLineEdit*>(c.field), QString::fromUtf8(c.typed));
            const std::optional<kestrilo::LayoutDoc::Rect> box = doc().selectionGeomBox();
            const std::optional<kestrilo::Annotation> a = doc().annotationForId("r1");
            char line[160];
            std::snprintf(line, sizeof line, "%lld %lld %lld %lld rot %lld", (long long)std::llround(box->x * 100),
                          (long long)std::llround(box->y * 100), (long long)std::llround(box->w * 100),
                          (long long)std::llround(box->h * 100), (long long)std::llround(a->rotation.value_or(0)));
            results.push_back(line);
            bar().aspectLock->isOn = false;
        }
        return results;
    };
    const std::vector<std::string> underC = runAll();
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the decimal-comma locale is not installed";
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale writes decimal commas";
    const std::vector<std::string> underDe = runAll();
    std::setlocale(LC_ALL, savedLocale.c_str());
    QLocale::setDefault(savedQt);
    EXPECT_EQ(underDe, underC);

    // The expected boxes, in 1/100 px: 4 cm is 151.18 px, 10 cm 377.95 px, 1.5 cm 56.69 px, -1 cm
    // -37.80 px; a refused entry leaves the 200 x 100 box at (100, 100).
    const std::vector<std::string> expected = {
        "10000 10000 15118 10000 rot 0", "10000 10000 15118 10000 rot 0", "10000 10000 20000 10000 rot 0",
        "10000 10000 37795 10000 rot 0", "10000 10000 20000 10000 rot 0", "10000 10000 20000 10000 rot 0",
        "10000 10000 15118 7559 rot 0",  "10000 10000 20000 5669 rot 0",  "-3780 10000 20000 10000 rot 0",
        "10000 10000 20000 10000 rot 0", "10000 10000 20000 10000 rot 0", "10000 10000 200 10000 rot 0",
        "10000 10000 30000 15000 rot 0", "10000 10000 20000 10000 rot 0",
        "8840 5670 22321 18660 rot 30"};  // the box of the turned rectangle
    ASSERT_EQ(underC.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(underC[i], expected[i]) << cases[i].field << " " << cases[i].typed;
}

// A refused entry keeps what was typed until a good one; the next good commit refills the fields.
TEST_F(ToolbarTest, ARefusedEntryStaysUntilAGoodOne) {
    addAnnots({rect("r1", 100, 100, 200, 100)});
    select({"r1"});
    type(bar().objWidthCm, "4,5");
    EXPECT_TRUE(bar().sizeEditActive);
    select({"r1"});
    EXPECT_EQ(bar().objWidthCm->text(), "4,5") << "a selection change leaves the typed text";
    type(bar().objWidthCm, "2");
    EXPECT_FALSE(bar().sizeEditActive);
    EXPECT_EQ(bar().objWidthCm->text(), "2.00");
}

// Font size and line width: the menus show the presets, the chosen value reaches the field and
// the selection; the line width also reaches the tool.
TEST_F(ToolbarTest, FontSizeAndLineWidthMenusAndFields) {
    addAnnots({text("t1", 10, 10, 12), rect("r1", 100, 100, 200, 100)});
    const auto rows = [](QMenu& menu) {
        std::vector<sorvane::MenuRowView*> out;
        for (QAction* action : menu.actions())
            if (auto* w = qobject_cast<QWidgetAction*>(action))
                out.push_back(static_cast<sorvane::MenuRowView*>(w->defaultWidget()));
        return out;
    };
    struct Shown {
        const char* text;
        const char* checked;
    };
    for (const Shown& shown : {Shown{"12.4", "12 pt"}, Shown{"abc", "12 pt"}, Shown{"24.0", "24 pt"}}) {
        bar().fontSizeField->field->setText(shown.text);
        QMenu menu;
        bar().buildFontSizeMenu(menu);
        std::vector<std::string> checked;
        for (sorvane::MenuRowView* row : rows(menu))
            if (static_cast<sorvane::FontSizeMenuRowView*>(row)->checked) checked.push_back(row->text.toStdString());
        EXPECT_EQ(checked, std::vector<std::string>{shown.checked}) << shown.text;
    }
    select({"t1"});
    QMenu fonts;
    bar().buildFontSizeMenu(fonts);
    sorvane::MenuRowView* row24 = nullptr;
    for (sorvane::MenuRowView* row : rows(fonts))
        if (row->text == "24 pt") row24 = row;
    ASSERT_TRUE(row24);
    row24->onClick();
    EXPECT_EQ(bar().fontSizeField->field->text(), "24.0");
    EXPECT_EQ(doc().annotationForId("t1")->size, 24);

    select({"r1"});
    type(bar().lineWidthField->field, "3.5");
    EXPECT_EQ(doc().annotationForId("r1")->size, 3.5);
    EXPECT_DOUBLE_EQ(view->tools().lineWidth(), 3.5);
    EXPECT_DOUBLE_EQ(bar().lineWidthPreview->value, 3.5);
    type(bar().lineWidthField->field, " 5");
    EXPECT_EQ(doc().annotationForId("r1")->size, 3.5) << "a blank before the number commits nothing";
    QMenu widths;
    bar().buildLineWidthMenu(widths);
    ASSERT_FALSE(rows(widths).empty());
    for (sorvane::MenuRowView* row : rows(widths)) {
        const double w = static_cast<sorvane::LineWidthMenuRowView*>(row)->value;
        EXPECT_EQ(row->text.toStdString(), kestrilo::NumberFormat::compact(w));
    }
}

// The shape, arrow and dash menus: items in order with their represented choice, the current one
// checked; the arrow preset chosen in one menu is checked in the other.
TEST_F(ToolbarTest, ShapeArrowAndDashMenus) {
    QMenu shapes;
    bar().buildShapeMenu(shapes);
    ASSERT_EQ(shapes.actions().size(), int(kestrilo::ParametricShape::all().size()));
    EXPECT_EQ(shapes.actions()[0]->text().toStdString(), kestrilo::Loc("ブロック矢印"));
    EXPECT_TRUE(shapes.actions()[0]->isChecked());
    EXPECT_EQ(shapes.actions()[7]->data().toString(), "brace");

    QMenu dashes;
    bar().buildDashMenu(dashes);
    ASSERT_EQ(dashes.actions().size(), 1 + int(kestrilo::LineDashStyle::names().size()));
    EXPECT_EQ(dashes.actions()[0]->text().toStdString(), kestrilo::Loc("実線"));
    EXPECT_TRUE(dashes.actions()[0]->isChecked()) << "solid is checked when no dash is set";
    EXPECT_EQ(dashes.actions()[0]->data().toString(), "");

    QMenu start;
    bar().buildArrowMenu(start, true);
    ASSERT_EQ(start.actions().size(), 6);
    EXPECT_EQ(start.actions()[4]->data().toString(), "slim|medium");
    start.actions()[4]->trigger();
    EXPECT_EQ(view->tools().arrowStyle(), "slim");
    QMenu end;
    bar().buildArrowMenu(end, false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(end.actions()[i]->isChecked(), i == 4) << i;
    bar().arrowPresetChosen("slim||");
    bar().arrowPresetChosen("a|b|c");
    EXPECT_EQ(bar().curArrowSize, "medium") << "a choice that is not two pieces changes nothing";
}

// A dash picked from the line tool's menu as a user does styles every selected line and shape in one
// step; an arrow (drawn solid) and a text keep theirs.
TEST_F(ToolbarTest, TheDashMenuStylesTheSelectedLinesAndShapes) {
    kestrilo::Annotation line;
    line.id = "ln", line.type = "line", line.x = 10, line.y = 300, line.x2 = 200, line.y2 = 300, line.size = 2;
    kestrilo::Annotation arrow = line;
    arrow.id = "ar", arrow.type = "arrow", arrow.y = arrow.y2 = 340;
    kestrilo::Annotation ellipse = rect("el", 300, 100);
    ellipse.type = "ellipse";
    kestrilo::Annotation polygon = rect("pg", 400, 100);
    polygon.type = "polygon", polygon.points = std::vector<std::vector<double>>{{400, 100}, {440, 100}, {420, 130}};
    addAnnots({rect("r1", 100, 100), ellipse, polygon, line, arrow, text("t1", 10, 400, 12)});
    select({"r1", "el", "pg", "ln", "ar", "t1"});
    const size_t before = depthKeepingSelection(doc());

    auto* menuButton = named<QWidget>("lineDashMenu");
    QTest::mouseClick(menuButton, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    QAction* dot = nullptr;
    for (QAction* a : menu->actions())
        if (a->data().toString() == "dot") dot = a;
    ASSERT_TRUE(dot);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(dot).center());
    settle();

    for (const char* id : {"r1", "el", "pg", "ln"})
        EXPECT_EQ(doc().annotationForId(id)->lineDash, std::optional<std::string>("dot")) << id;
    EXPECT_FALSE(doc().annotationForId("ar")->lineDash);
    EXPECT_FALSE(doc().annotationForId("t1")->lineDash);
    EXPECT_EQ(depthKeepingSelection(doc()), before + 1) << "one undo step for all of them";
    EXPECT_EQ(bar().curLineDash, std::optional<std::string>("dot"));
}

// Bold, italic, superscript and alignment without an editor act on the selected texts' runs.
TEST_F(ToolbarTest, TextStyleButtonsActOnTheSelectedTexts) {
    addAnnots({text("t1", 10, 10, 12)});
    select({"t1"});
    QTest::mouseClick(named("textStyle:bold"), Qt::LeftButton);
    EXPECT_TRUE(doc().textStyleState().bold);
    EXPECT_TRUE(bar().textStyleBtns.at("bold")->isOn);
    QTest::mouseClick(named("textStyle:sup"), Qt::LeftButton);
    EXPECT_TRUE(doc().textStyleState().sup);
    QTest::mouseClick(named("textAlign:center"), Qt::LeftButton);
    EXPECT_EQ(doc().annotationForId("t1")->textAlign, std::optional<std::string>("center"));
    EXPECT_TRUE(bar().textAlignBtns.at("center")->isOn);
    // With the editor open the buttons act on its selection, and show its style; the document
    // gets the runs when the edit ends.
    view->beginTextEditingAt("t1", std::nullopt, false);
    ASSERT_TRUE(view->annotTextEditor);
    view->annotTextEditor->setSelection(0, 2);
    QTest::mouseClick(named("textStyle:italic"), Qt::LeftButton);
    EXPECT_TRUE(view->annotTextEditor->selectionTextStyle().italic);
    EXPECT_TRUE(bar().textStyleBtns.at("italic")->isOn);
    EXPECT_FALSE(doc().textStyleState().italic) << "not in the document while the edit is open";
    view->annotTextEditor->finish();
    settle(20);
    EXPECT_NE(doc().annotationForId("t1")->html, std::nullopt) << "the edit's runs reached the document";
}

// Align and distribute through the toolbar move the selected objects, one undo step each.
TEST_F(ToolbarTest, AlignAndDistributeMoveTheSelection) {
    addAnnots({rect("a", 100, 100, 50, 50), rect("b", 300, 250, 50, 50), rect("c", 140, 300, 50, 50)});
    select({"a", "b", "c"});
    const size_t steps = undoDepth(doc());
    QTest::mouseClick(named("align:left"), Qt::LeftButton);
    for (const char* id : {"a", "b", "c"}) EXPECT_NEAR(*doc().annotationForId(id)->x, 100, 1e-3) << id;
    QTest::mouseClick(named("distribute:v"), Qt::LeftButton);
    EXPECT_NEAR(*doc().annotationForId("b")->y, 200, 1e-3) << "evenly between 100 and 300";
    EXPECT_EQ(undoDepth(doc()), steps + 2);
    QTest::mouseClick(named("undoButton"), Qt::LeftButton);
    EXPECT_NEAR(*doc().annotationForId("b")->y, 250, 1e-3);
}

// The batch button reads its pop-ups: the second order item is "down", the count from its title.
TEST_F(ToolbarTest, TheBatchButtonPlacesTheTemplateForEverySample) {
    sorvane::setPrompter(std::make_shared<sorvane::ScriptedPrompter>());
    const std::string s1 = loadSample(500), s2 = loadSample(600), s3 = loadSample(700);
    addItems({samplePlot("L1", s1, 40, 40)});
    view->selectionDidChange();
    bar().batchOrder->setCurrentIndex(1);
    bar().batchCount->setCurrentIndex(1);  // "2"
    QTest::mouseClick(bar().batchButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return doc().layoutValues().size() == 2; }));
    const std::vector<kestrilo::PlotItem> copies(doc().activeRef().itemsv().begin(), doc().activeRef().itemsv().end());
    ASSERT_EQ(copies.size(), 3u);
    // "down" at 2 per column: the first two samples one above the other, the third beside them.
    EXPECT_EQ(copies[0].x, copies[1].x);
    EXPECT_LT(*copies[0].y, *copies[1].y);
    EXPECT_GT(*copies[2].x, *copies[0].x);
    EXPECT_EQ(copies[2].y, copies[0].y);
    for (const kestrilo::PlotItem& copy : copies) {
        ASSERT_TRUE(copy.framePad);
        EXPECT_TRUE(copy.framePad->left && copy.framePad->bottom) << "measured pads, all four sides";
        EXPECT_GE(*copy.framePad->bottom, 2.0);
    }
    EXPECT_LE(doc().activeRef().printScale.value_or(100), 100);
    (void)s2, (void)s3;
}

// Label pads: how far each label's measured box reaches past the plot area (here 60..210 across
// and 18..168 down), plus the margin; a vertical label counts its width upward from its y.
TEST_F(ToolbarTest, LabelPadsMeasureTheLabelsAroundThePlotArea) {
    kestrilo::PlotItem item = plot("L1", 0, 0, 220, 230);
    const auto width = [](const std::string& text, bool bold) {
        return kestrilo::AnnotFontResolver::shared().measure(text, 0, bold, false, 16);
    };
    struct Case {
        const char* what;
        kestrilo::PlotLabels::Label label;
        kestrilo::FramePad expected;
    };
    const double wCD4 = width("CD4", false), wBoxed = width("Q1 12.5%", true);
    const Case cases[] = {
        {"two lines at 12 pt are 40 high", {"xlab", "FSC-A\nlinear", 80, 150, 0, 12, "#000000", false, false},
         kestrilo::FramePad(2, 2, 2, 150 + 40 - 168 + 2)},
        {"a vertical label rises by its width", {"ylab", "CD4", 20, 30, 270, 12, "#000000", false, false},
         kestrilo::FramePad(60 - 20 + 2, std::max(18 - (30 - wCD4), 0.0) + 2, 2, 2)},
        {"a boxed label is 3 wider on each side", {"gstat_all", "Q1 12.5%", 190, 40, 0, 12, "#000000", true, true},
         kestrilo::FramePad(2, 2, std::max(190 + wBoxed + 3 - 210, 0.0) + 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kestrilo::FramePad pad = sorvane::LayoutView::framePadsFromLabels(item, {c.label}, 2);
        EXPECT_NEAR(*pad.left, *c.expected.left, 1e-9);
        EXPECT_NEAR(*pad.top, *c.expected.top, 1e-9);
        EXPECT_NEAR(*pad.right, *c.expected.right, 1e-9);
        EXPECT_NEAR(*pad.bottom, *c.expected.bottom, 1e-9);
    }
    EXPECT_EQ(view->measureFramePads(item, 2), kestrilo::FramePad(31, 2, 2, 47)) << "a plot without a loaded sample";
}

// The generated page's print scale fits its plots, never above 100; "auto" paper is 1100 wide.
TEST_F(ToolbarTest, ThePrintScaleFitsTheGeneratedPlots) {
    struct Case {
        const char* paper;
        double x;  // the plot area's right edge is x + 210
        double scale;
    };
    for (const Case& c : {Case{"794x1123", 490, 100}, Case{"794x1123", 1790, 38}, Case{"auto", 1790, 52}}) {
        SCOPED_TRACE(c.x);
        kestrilo::Layout page = doc().active();
        page.paper = c.paper;
        page.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(std::vector<kestrilo::PlotItem>{plot("L1", c.x, 0, 220, 230)}));
        doc().setActive(std::move(page));
        view->fitPrintScaleToPlots();
        EXPECT_EQ(doc().activeRef().printScale, c.scale);
        EXPECT_EQ(view->printScalePct, c.scale);
    }
}

}  // namespace annot_toolbar_test
