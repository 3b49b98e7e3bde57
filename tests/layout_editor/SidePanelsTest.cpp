// The side panels of the page: the gradient stop bar and its slider rows, the gradient editor's
// session (live application, one undo step, Cancel puts back the snapshot, OK remembers), the gate
// style panel and the annotation inspector; and a screenshot of them as the screen shows them.
#include "LayoutViewFixture.h"

#include "controls/SliderFieldSync.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "panels/AnnotGradientEditor.h"
#include "panels/AnnotInspector.h"
#include "panels/ColorPicker.h"
#include "controls/ColorWell.h"
#include "controls/GradientStopBar.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "panels/GateStylePanel.h"
#include "panels/HistLegend.h"
#include "panels/PlotSettings.h"
#include "panels/ObjectFinderPopup.h"
#include "sample_data/Localization.h"
#include "support/ComposedScreen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

using namespace layout_view_fixture;

namespace side_panels_test {

void mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QApplication::sendEvent(&w, &event);
}

// --- The stop bar ----------------------------------------------------------------------------------------------------

struct BarProbe {
    sorvane::GradientBar bar;
    std::vector<std::string> calls;
    explicit BarProbe(int stops) {
        for (int i = 0; i < stops; ++i) bar.stops.push_back({stops == 1 ? 0.5 : double(i) / (stops - 1), "#000000", 1});
        bar.onAddStop = [this](double p) { calls.push_back("add " + kestrilo::NumberText::shortest(p)); };
        bar.onMoveStop = [this](int i, double p) {
            calls.push_back("move " + std::to_string(i) + " " + kestrilo::NumberText::shortest(p));
            bar.stops[size_t(i)].position = p;
        };
        bar.onDeleteStop = [this](int i) { calls.push_back("delete " + std::to_string(i)); };
        bar.onSelectStop = [this](int i) { calls.push_back("select " + std::to_string(i)); };
        bar.onLive = [this] { calls.push_back("live"); };
    }
};

TEST(GradientBar, ClicksAddStopsOnTheStripAndHandlesAnswerBelowIt) {
    BarProbe probe(2);
    ASSERT_EQ(probe.bar.strip(), QRectF(2, 6, 216, 24));
    mouse(probe.bar, QEvent::MouseButtonPress, {2, 10}, Qt::LeftButton);      // the left edge: position 0
    mouse(probe.bar, QEvent::MouseButtonPress, {218, 10}, Qt::LeftButton);    // beyond the strip: nothing
    mouse(probe.bar, QEvent::MouseButtonPress, {5, 20}, Qt::LeftButton);      // within 7 of a handle but on the strip: adds
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"add 0", "add " + kestrilo::NumberText::shortest(3.0 / 216)}));
    probe.calls.clear();
    mouse(probe.bar, QEvent::MouseButtonPress, {5, 30}, Qt::LeftButton);      // below: the handle
    mouse(probe.bar, QEvent::MouseButtonRelease, {5, 30}, Qt::NoButton);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"select 0", "live"}));
    // A stop beyond the end is drawn and hit at the strip's right end.
    probe.bar.stops[1].position = 1.4;
    EXPECT_EQ(probe.bar.stopIndex({216, 35}), 1);
}

TEST(GradientBar, DraggingAwayDeletesOnlyWithThreeStops) {
    for (int stops : {2, 3}) {
        SCOPED_TRACE(stops);
        BarProbe probe(stops);
        mouse(probe.bar, QEvent::MouseButtonPress, {2, 32}, Qt::LeftButton);
        mouse(probe.bar, QEvent::MouseMove, {2, 56}, Qt::LeftButton);    // 24 down: kept
        EXPECT_FALSE(probe.bar.willDelete);
        mouse(probe.bar, QEvent::MouseMove, {2, 57}, Qt::LeftButton);    // 25 down
        EXPECT_EQ(probe.bar.willDelete, stops == 3);
        EXPECT_EQ(probe.bar.alpha, stops == 3 ? 0.6 : 1.0);
        mouse(probe.bar, QEvent::MouseButtonRelease, {2, 57}, Qt::NoButton);
        EXPECT_EQ(probe.calls.back(), stops == 3 ? "delete 0" : "live");
        EXPECT_EQ(probe.bar.alpha, 1.0);
        EXPECT_EQ(probe.bar.dragIdx, -1);
    }
}

TEST(SliderNumSync, FieldTextsAreWholeNumbersOrTheMinimum) {
    int64_t last = -1;
    std::unique_ptr<QWidget> row(sorvane::makeSliderRow("x", 1, 99, 50, [&](int64_t v) { last = v; }));
    QLineEdit* field = row->findChild<QLineEdit*>();
    QSlider* slider = row->findChild<QSlider*>();
    ASSERT_TRUE(field && slider);
    struct Case {
        const char* text;
        int64_t value;
    };
    for (const Case& c : {Case{"12abc", 1}, Case{"150", 99}, Case{"49.5", 50}, Case{" 7", 1}, Case{"1e400", 1}, Case{"-1e300", 1}}) {
        SCOPED_TRACE(c.text);
        field->setText(c.text);
        emit field->editingFinished();
        EXPECT_EQ(last, c.value);
        EXPECT_EQ(slider->value(), c.value);
        EXPECT_EQ(field->text().toStdString(), kestrilo::NumberText::integer(c.value));
    }
}

// --- Panels on a layout view -------------------------------------------------------------------------------------------

class SidePanelsTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        for (const char* key : {"nativeLastGradient", "nativeRecentGradients"}) kestrilo::Preferences::standard().remove(key);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "gradientEditorWindow" || w->objectName() == "colorPickerWindow") w->close();
        if (view && view->gateStylePanel) view->gateStylePanel->close();
        LayoutViewTest::TearDown();
    }
    kestrilo::Annotation annot(const std::string& id) { return doc().annotationForId(id).value(); }
    sorvane::AnnotGradientEditor& editor() {
        sorvane::gradientEditorPresenter()(*view, "fill");
        return *view->window()->findChild<sorvane::AnnotGradientEditor*>("gradientEditor");
    }
};

TEST_F(SidePanelsTest, TheGradientEditorAppliesLiveAndCancelRestoresTheSnapshot) {
    kestrilo::Annotation filled = rect("a1", 100, 100, 120, 80);
    kestrilo::Gradient before = sorvane::AnnotGradientEditor::defaultGradient("radial");
    (*before.stops)[1].color = "#ff0000";
    kestrilo::Annotation graded = rect("a2", 300, 100, 120, 80);
    graded.fillGradient = before;
    addAnnots({filled, graded});
    doc().setSelMulti({"a1", "a2"}, false);
    view->fullRefresh();
    const size_t depth = undoDepth(doc());

    sorvane::AnnotGradientEditor& e = editor();
    // The first shape has no gradient and none was used last: the default goes on at once.
    ASSERT_TRUE(e.grad);
    const kestrilo::Gradient expected = sorvane::AnnotGradientEditor::defaultGradient("linear");
    EXPECT_EQ(*e.grad, expected);
    EXPECT_EQ(annot("a1").fillGradient, expected);
    EXPECT_EQ(annot("a2").fillGradient, expected);
    EXPECT_EQ((*expected.stops)[1].color, "#1565c0");
    // Live edits of the session join its one undo step.
    e.addStop(0.5);
    e.quickAngle(45);
    e.typeClicked("radial");
    EXPECT_EQ(annot("a1").fillGradient->stops->size(), 3u);
    EXPECT_EQ(annot("a1").fillGradient->type, "radial");
    EXPECT_EQ(e.stopIdx, 1);
    EXPECT_EQ(undoDepth(doc()), depth + 1);

    e.cancel();
    EXPECT_FALSE(annot("a1").fillGradient);
    EXPECT_EQ(annot("a2").fillGradient, before);
    EXPECT_FALSE(e.sessionStarted);
    EXPECT_FALSE(kestrilo::Preferences::standard().data("nativeRecentGradients"));
}

TEST_F(SidePanelsTest, OkRemembersTheGradientAndTheStopEditsFollowTheTable) {
    kestrilo::Annotation a = rect("a1", 100, 100, 120, 80);
    kestrilo::Gradient bw = sorvane::AnnotGradientEditor::defaultGradient("linear");
    (*bw.stops)[1].color = "#000000";
    a.fillGradient = bw;
    addAnnots({a});
    doc().setSel("a1");
    view->fullRefresh();
    sorvane::AnnotGradientEditor& e = editor();
    EXPECT_EQ(*e.grad, bw);  // the shape's own gradient, not applied again
    EXPECT_EQ(undoDepth(doc()), 0u);
    e.addStop(0.5);  // between white and black: the colour there, midpoint 0.5, selected
    const kestrilo::GradientStop added = (*annot("a1").fillGradient->stops)[1];
    EXPECT_EQ(added.pos, 0.5);
    EXPECT_EQ(added.mid, 0.5);
    EXPECT_NE(added.color, "#ffffff");
    EXPECT_NE(added.color, "#000000");
    e.deleteStop(0);
    e.deleteStop(0);  // two stops remain: a gradient keeps them
    EXPECT_EQ(annot("a1").fillGradient->stops->size(), 2u);
    // "半径 %" from 10 to 200: typing 500 shows 200 and sets the radius to 2.
    e.typeClicked("radial");
    QApplication::processEvents();  // new rows are shown on the next turn of the loop
    QLineEdit* radius = nullptr;
    for (QWidget* row : e.findChildren<QWidget*>()) {
        auto* title = row->findChild<QLabel*>();
        if (row->isVisible() && title && title->text().toStdString() == kestrilo::Loc("半径 %")) radius = row->findChild<QLineEdit*>();
    }
    ASSERT_TRUE(radius);
    radius->setText("500");
    emit radius->editingFinished();
    EXPECT_EQ(radius->text(), "200");
    EXPECT_EQ(annot("a1").fillGradient->radius, 2.0);
    e.endSession();
    const std::vector<kestrilo::Gradient> recents = sorvane::loadRecentGradients();
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_EQ(recents.front(), sorvane::AnnotGradientEditor::normalized(*annot("a1").fillGradient));
    EXPECT_TRUE(sorvane::loadLastGradient());
}

TEST_F(SidePanelsTest, WithoutAnEligibleShapeTheEditorExplains) {
    kestrilo::Annotation text = rect("t1", 100, 100);
    text.type = "text";
    kestrilo::Annotation image = rect("i1", 300, 100);
    image.type = "image";
    addAnnots({text, image});
    doc().setSel("i1");
    sorvane::AnnotGradientEditor& e = editor();
    QLabel* message = e.findChild<QLabel*>("gradientMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QString::fromStdString(kestrilo::Loc(
        "グラデーションを適用するには、塗りつぶし可能な図形（四角・円・多角形・曲線）を選択してください。"))));
    EXPECT_FALSE(e.grad);
    EXPECT_FALSE(annot("i1").fillGradient);
}

TEST_F(SidePanelsTest, TheGateStylePanelIsOneUndoStepAndClosesOnAnOutsideClick) {
    kestrilo::Preferences::standard().remove("gateColorMode");
    const std::string fileId = loadSample();
    const std::optional<std::string> gateId =
        session->addRectGate(fileId, 0, 1, 0, 100000, 0, 300000, std::nullopt, std::string("Left"), true, false, {}, {}, false);
    ASSERT_TRUE(gateId);
    addItems({samplePlot("L1", fileId, 100, 100), samplePlot("L2", fileId, 400, 100)});
    view->refreshFromModel();
    settle();
    const size_t depth = undoDepth(doc());
    // A right click near the bottom right corner: the panel stays 4 inside the view.
    const QPointF corner = view->editOverlay->mapFrom(view.get(), QPointF(view->width() - 2, view->height() - 2));
    view->openGateStylePanel("L1", *gateId, "#e11111", corner);
    sorvane::GateStylePanel* panel = view->gateStylePanel;
    ASSERT_TRUE(panel);
    // 164 high with the note that gates show in colour only in the colour mode, which is off here.
    EXPECT_EQ(panel->geometry(), QRect(view->width() - 224, view->height() - 168, 220, 164));
    EXPECT_EQ(panel->ovKey, *gateId);
    QLineEdit* field = panel->findChild<QLineEdit*>("gateStyleWidthField");
    EXPECT_EQ(field->text(), "1.0");
    for (int step = 0; step <= 20; ++step) panel->widthSlider->setValue(panel->widthSlider->value() + 1);  // 1 → 3.1
    panel->colorWell->choose(QColor("#00aa00"));
    kestrilo::GateStyleOverride style = doc().itemForId("L1")->gateStyle->at(*gateId);
    EXPECT_EQ(style.color, "#00aa00");
    EXPECT_NEAR(*style.lineWidth, 3.1, 1e-9);
    EXPECT_FALSE(doc().itemForId("L2")->gateStyle);  // the same gate on the other plot keeps its style
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    ASSERT_TRUE(doc().undo());
    EXPECT_FALSE(doc().itemForId("L1")->gateStyle && doc().itemForId("L1")->gateStyle->count(*gateId));
    ASSERT_TRUE(doc().redo());

    // A click on the panel's own slider leaves it open; one on the page closes it.
    mouse(*panel->widthSlider, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(*panel->widthSlider, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(view->gateStylePanel, panel);
    mouse(*view->editOverlay, QEvent::MouseButtonPress, view->editOverlay->widgetPoint({450, 150}), Qt::LeftButton);
    mouse(*view->editOverlay, QEvent::MouseButtonRelease, view->editOverlay->widgetPoint({450, 150}), Qt::NoButton);
    EXPECT_FALSE(view->gateStylePanel);
    EXPECT_EQ(doc().selSet(), (std::vector<std::string>{"L2"})) << "the closing click also selects";
    EXPECT_EQ(doc().itemForId("L1")->gateStyle->at(*gateId).color, "#00aa00");  // closing keeps what was written
}

TEST_F(SidePanelsTest, TheContextMenuListsTheGatesOfThePlot) {
    const std::string fileId = loadSample();
    ASSERT_TRUE(session->addRectGate(fileId, 0, 1, 0, 100000, 0, 300000, std::nullopt, std::string("Left"), true, false, {}, {}, false));
    addItems({samplePlot("L1", fileId, 100, 100)});
    view->refreshFromModel();
    settle();
    std::unique_ptr<QMenu> menu = view->editOverlay->prepareContextMenu({150, 150});
    QMenu* gates = menu->findChild<QMenu*>("gateStyleMenu");
    ASSERT_TRUE(gates);
    ASSERT_EQ(gates->actions().size(), 1);
    EXPECT_EQ(gates->actions()[0]->text(), "Left");
    gates->actions()[0]->trigger();
    ASSERT_TRUE(view->gateStylePanel);
    EXPECT_EQ(view->gateStylePanel->itemId, "L1");
}

TEST_F(SidePanelsTest, TheInspectorShowsAndEditsTheSelection) {
    kestrilo::Annotation r = rect("a1", 100, 100, 120, 80.04);
    r.opacity = 0.456;
    r.size = 2.34;
    r.fillColor = "none";
    r.color.reset();
    kestrilo::Annotation image = rect("i1", 300, 100);
    image.type = "image";
    addAnnots({r, image, rect("a2", 500, 100)});
    addItems({plot("L1", 100, 400)});
    doc().setSel("a1");
    view->selectionDidChange();
    sorvane::AnnotInspector& in = *view->inspector;
    ASSERT_FALSE(in.isHidden());
    EXPECT_EQ(in.strokeWell->color(), QColor(Qt::black));
    EXPECT_EQ(in.fillWell->color().alpha(), 0);
    EXPECT_EQ(in.opacityField->text(), "46");
    EXPECT_EQ(in.lwField->text(), "2.3");
    EXPECT_EQ(in.xField->text(), "100");
    // Only a new width: the height and the position stay.
    // The fields show one decimal: leaving them without typing must not write "80.0" or "2.3" back.
    EXPECT_EQ(in.hField->text(), "80.0");
    // While a rectangle is dragged its box fields follow it, before the button is let go.
    view->fullRefresh();
    doc().setSel("a2");
    view->selectionDidChange();
    view->sendMouseEventForSelfCheck(1, QPointF(515, 110));
    view->sendMouseEventForSelfCheck(6, QPointF(535, 135));
    EXPECT_EQ(in.xField->text(), "520");
    EXPECT_EQ(in.yField->text(), "125");
    view->sendMouseEventForSelfCheck(2, QPointF(535, 135));
    ASSERT_TRUE(doc().undo());
    doc().setSel("a1");
    view->selectionDidChange();
    ASSERT_EQ(in.xField->text(), "100");
    const size_t before = undoDepth(doc());
    for (QLineEdit* field : {in.xField, in.yField, in.wField, in.hField, in.lwField, in.rotField})
        emit field->editingFinished();
    EXPECT_EQ(undoDepth(doc()), before) << "fields that only lose the focus change nothing";
    EXPECT_EQ(annot("a1").h, 80.04);
    EXPECT_EQ(annot("a1").size, 2.34);
    in.wField->setText("200");
    in.wField->setModified(true);  // as typing leaves it
    in.geomChanged();
    ASSERT_TRUE(doc().selectionGeomBox());
    EXPECT_EQ(doc().selectionGeomBox()->w, 200);
    EXPECT_NEAR(doc().selectionGeomBox()->h, 80.04, 1e-4);  // not the 80.0 the field shows
    EXPECT_EQ(doc().selectionGeomBox()->x, 100);
    EXPECT_EQ(in.wField->text(), "200");

    doc().setSelMulti({"a1", "i1"}, false);
    view->selectionDidChange();
    in.strokeWell->choose(QColor("#123456"));
    EXPECT_EQ(annot("a1").color, "#123456");
    EXPECT_FALSE(annot("i1").color == "#123456");  // an image takes no stroke
    QColor clear("#ff0000");
    clear.setAlphaF(0.01f);
    in.fillWell->choose(clear);
    EXPECT_EQ(annot("a1").fillColor, "transparent");
    const size_t depth = undoDepth(doc());
    for (const char* typed : {"12 ", " 12", "1e400"}) {
        in.lwField->setText(typed);
        in.lwField->setModified(true);
        in.lwChanged();
    }
    EXPECT_EQ(annot("a1").size, 2.34);
    EXPECT_EQ(undoDepth(doc()), depth);

    doc().setSel("L1");
    view->selectionDidChange();
    EXPECT_TRUE(in.itemMode);
    for (QWidget* row : in.annotOnlyRows) EXPECT_TRUE(row->isHidden());
    EXPECT_FALSE(in.glossRow->isHidden());
    doc().clearSel();
    view->selectionDidChange();
    EXPECT_TRUE(in.isHidden());
}

// A text's size is its font size: the line width field never shows or sets it. With a shape selected
// too, the field is the shape's. The box fields say their unit, which is not the toolbar's.
TEST_F(SidePanelsTest, TheInspectorsLineWidthIsNoTextSize) {
    kestrilo::Annotation text;
    text.id = "t1", text.type = "text", text.x = 100, text.y = 300, text.w = 120, text.h = 30, text.size = 18, text.text = "Title";
    kestrilo::Annotation box = rect("a1", 100, 100);
    box.size = 2;
    addAnnots({text, box});
    sorvane::AnnotInspector& in = *view->inspector;
    doc().setSel("t1");
    view->selectionDidChange();
    ASSERT_FALSE(in.isHidden());
    EXPECT_EQ(in.lwField->text(), "") << "no line width for a text";
    EXPECT_FALSE(in.lwField->isEnabled());

    doc().setSelMulti({"a1", "t1"}, false);
    view->selectionDidChange();
    ASSERT_EQ(doc().primarySelectedAnnot()->id, std::optional<std::string>("t1")) << "the text is the primary";
    EXPECT_EQ(in.lwField->text(), "2");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    in.lwField->setFocus();
    in.lwField->selectAll();
    QTest::keyClicks(in.lwField, "4");
    QTest::keyClick(in.lwField, Qt::Key_Return);
    EXPECT_EQ(annot("a1").size, 4);
    EXPECT_EQ(annot("t1").size, 18) << "the text keeps its font size";

    QStringList labels;
    for (QLabel* l : in.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("X / Y (px)")) << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.contains("W / H (px)"));
}

// Return in the object finder acts as its select button, wherever the focus is inside it (a ticked
// checkbox holds it after its click).
TEST_F(SidePanelsTest, ReturnInTheObjectFinderSelectsTheTickedGroups) {
    kestrilo::Annotation ring = rect("e1", 300, 100);
    ring.type = "ellipse";
    addAnnots({rect("a1", 100, 100), rect("a2", 100, 200), ring});
    view->fullRefresh();
    sorvane::ObjectFinderPopupController* finder = sorvane::ObjectFinderPopupController::present(view.get(), nullptr);
    ASSERT_TRUE(finder);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(finder));
    QPointer<sorvane::ObjectFinderPopupController> alive(finder);
    std::vector<std::string> expected;
    sorvane::ObjectFinderRow* row = nullptr;
    for (const auto& group : finder->groups)
        if (group.ids.size() == 2) expected = group.ids;  // the two rectangles look alike
    for (sorvane::ObjectFinderRow* r : finder->rows)
        for (const auto& group : finder->groups)
            if (r->key == group.key && group.ids == expected) row = r;
    ASSERT_TRUE(row);
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    QTest::mouseClick(row->checkbox, Qt::LeftButton);
    ASSERT_TRUE(row->checkbox->isChecked());
    QTest::keyClick(row->checkbox, Qt::Key_Return);  // the checkbox keeps the focus after its click
    QTest::qWait(20);
    std::vector<std::string> selected = doc().selSet();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, expected);
    EXPECT_TRUE(!alive || !alive->isVisible()) << "the finder closes once it has selected";
}

// The panels as the screen shows them, over the program's layout window: the plot settings
// window, the inspector, the gate style panel and the gradient editor on a rectangle.
TEST_F(SidePanelsTest, ScreenshotOfThePanels) {
    view.reset();  // the window's own view is the one shown
    kestrilo::Preferences::standard().set("gateColorMode", std::string("colored"));  // the gate's colour shows
    const std::string fileId = loadSample(3000);
    const std::optional<std::string> gateId =
        session->addRectGate(fileId, 0, 1, 0, 100000, 0, 300000, std::nullopt, std::string("Left"), true, false, {}, {}, false);
    ASSERT_TRUE(gateId);
    const LayoutWindow shown = showLayoutWindow(session, QSize(1500, 980));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    const std::string plotId = session->addPlotToLayout(fileId, 0, 1, std::nullopt, 60, 60, 300, 300, "pseudo", 96);
    kestrilo::Layout page = layout.doc().active();
    std::vector<kestrilo::PlotItem> items(page.itemsv().begin(), page.itemsv().end());
    ASSERT_EQ(items.size(), 1u);
    items[0].showGateNames = true;
    items[0].showPct = true;
    page.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    std::vector<kestrilo::Annotation> annots{rect("a1", 400, 80, 200, 130)};
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
    layout.doc().setActive(page);
    layout.doc().setSel("a1");
    layout.fullRefresh();
    sorvane::gradientEditorPresenter()(layout, "fill");
    auto* e = layout.window()->findChild<sorvane::AnnotGradientEditor*>("gradientEditor");
    ASSERT_TRUE(e);
    e->addStop(0.4);
    layout.openGateStylePanel(plotId, *gateId, "#e11111", layout.editOverlay->widgetPoint({120, 400}));
    sorvane::PlotSettings::present({plotId}, &layout);
    QWidget* settings = sorvane::PlotSettings::openPanels().back().panel;
    ASSERT_TRUE(settings);
    settings->move(layout.mapToGlobal(QPoint(660, 60)));
    e->window()->move(layout.mapToGlobal(QPoint(980, 420)));
    ASSERT_TRUE(waitFor([&] {
        if (layout.plotTiles().live().empty() || !layout.tileRenders().idle()) return false;
        for (const auto& [id, tile] : layout.plotTiles().live())
            if (tile->renderedPlotId != tile->plotId) return false;
        return layout.plotLabelSetsGeneration == layout.plotLabelGeneration;
    }, 60000));
    QImage screen, rendered;
    const double share = sorvane::testing::waitForScreenToMatch(*layout.canvas(), [&] {
        layout.canvas()->update();
        return layout.canvas()->grabFramebuffer();
    }, screen, rendered, 0.2);
    EXPECT_LE(share, 0.2) << "the page under the panels differs from the canvas's frame";
    settle(300);
    saveScreenshot(sorvane::testing::composedWindow(*layout.window()), "side-panels-page.png");
    saveScreenshot(sorvane::testing::composedWindow(*settings), "side-panels-plot-settings.png");
    saveScreenshot(sorvane::testing::composedWindow(*e->window()), "side-panels-gradient-editor.png");
    EXPECT_GT(inkInPage(layout, rendered, QRectF(400, 80, 200, 130)), 1000) << "the gradient fill shows";
    settings->close();
    e->window()->close();
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
    kestrilo::Preferences::standard().remove("gateColorMode");
}

}  // namespace side_panels_test

namespace side_panels_test {

// The legend of a histogram's overlay series: its rows, order commands, widths and density.
TEST_F(SidePanelsTest, TheLegendListsTheSeriesAndItsStyleEditsAreOneUndoStep) {
    const std::string fileId = loadSample();
    kestrilo::PlotItem hist = samplePlot("L7", fileId, 100, 100);
    hist.graphType = "hist";
    hist.series = std::vector<kestrilo::SeriesEntry>{{.fileId = fileId}, {.fileId = fileId, .popId = "nope"},
                                                     {.fileId = "missing"}};
    kestrilo::PlotItem dots = samplePlot("L8", fileId, 400, 100);
    dots.graphType = "dot";
    dots.series = std::vector<kestrilo::SeriesEntry>{{.fileId = fileId}, {.fileId = fileId}};
    kestrilo::PlotItem single = samplePlot("L9", fileId, 100, 400);
    single.graphType = "hist";
    single.series = std::vector<kestrilo::SeriesEntry>{{.fileId = fileId}};
    addItems({hist, dots, single});
    view->refreshFromModel();
    settle();
    sorvane::HistLegend& legend = *view->histLegend;
    view->legendForClickedPlot("L7");
    ASSERT_FALSE(legend.isHidden());
    EXPECT_EQ(legend.findChild<QLabel*>("histLegendTitle")->text().toStdString(), kestrilo::Loc("ヒストグラム凡例"));
    EXPECT_EQ(legend.findChild<QWidget*>("histLegendColumns")->findChildren<QLabel*>().size(), 5);
    std::vector<QWidget*> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(legend.findChild<QWidget*>(QString("histLegendRow%1").arg(i)));
    for (QWidget* row : rows) ASSERT_TRUE(row);
    EXPECT_FALSE(rows[0]->findChild<QToolButton*>("seriesDown")->isEnabled());
    EXPECT_FALSE(rows[2]->findChild<QToolButton*>("seriesUp")->isEnabled());
    EXPECT_TRUE(rows[1]->findChild<QLabel*>("seriesName")->toolTip().endsWith(" / nope"));  // no such gate: its id
    EXPECT_TRUE(rows[0]->findChild<QLabel*>("seriesName")->toolTip().endsWith(" / ungated"));
    EXPECT_TRUE(rows[2]->findChild<QLabel*>("seriesName")->text().startsWith("? / "));
    // The legend stands beside its plot, inside the view.
    EXPECT_TRUE(view->rect().contains(legend.geometry()));

    const size_t depth = undoDepth(doc());
    QLineEdit* width = rows[0]->findChild<QLineEdit*>("seriesLineWidth");
    EXPECT_EQ(width->text(), "1.6");
    for (const char* typed : {"9", "abc", "2.5"}) {
        width->setText(typed);
        width->setModified(true);
        emit width->editingFinished();
    }
    EXPECT_EQ((*doc().itemForId("L7")->series)[0].lineWidth, 2.5);
    QSlider* density = rows[1]->findChild<QSlider*>("seriesFillAlpha");
    density->setValue(7);  // steps of 5 %
    EXPECT_NEAR(*(*doc().itemForId("L7")->series)[1].fillAlpha, 0.35, 1e-12);
    rows[1]->findChild<sorvane::ColorWell*>("seriesFillColor")->choose(QColor("#ff0000"));
    EXPECT_EQ((*doc().itemForId("L7")->series)[1].fillColor, "#ff0000");
    EXPECT_EQ(undoDepth(doc()), depth + 1) << "style edits while the legend is open are one step";

    // "▲" on the first row trades it with the second; the rows are built again.
    rows[0]->findChild<QToolButton*>("seriesUp")->click();
    EXPECT_EQ((*doc().itemForId("L7")->series)[1].lineWidth, 2.5);
    EXPECT_EQ(undoDepth(doc()), depth + 2);
    // An undo puts the order back, and the open legend's rows show it.
    const auto firstRowWidth = [&] {
        return legend.findChild<QWidget*>("histLegendRow0")->findChild<QLineEdit*>("seriesLineWidth")->text();
    };
    EXPECT_EQ(firstRowWidth(), "1.6");
    view->undoLayoutStep(false);
    QApplication::processEvents();
    EXPECT_EQ((*doc().itemForId("L7")->series)[0].lineWidth, 2.5);
    EXPECT_EQ(firstRowWidth(), "2.5");

    view->legendForClickedPlot("L8");
    EXPECT_EQ(legend.findChild<QLabel*>("histLegendTitle")->text().toStdString(), kestrilo::Loc("プロット凡例"));
    QWidget* pointsRow = legend.findChild<QWidget*>("histLegendRow0");
    EXPECT_FALSE(pointsRow->findChild<QLineEdit*>("seriesLineWidth"));
    // Every header keeps its whole text, in the user's language too ("色" reads "Colour").
    for (const QLabel* header : legend.findChild<QWidget*>("histLegendColumns")->findChildren<QLabel*>()) {
        SCOPED_TRACE(header->text().toStdString());
        EXPECT_LE(header->fontMetrics().horizontalAdvance(header->text()), header->width());
    }
    EXPECT_TRUE(pointsRow->findChild<QToolButton*>("seriesDelete"));
    view->legendForClickedPlot("L9");  // one series: no legend
    EXPECT_TRUE(legend.isHidden());
}

// What closes the legend and what refreshes it, as the view drives it.
TEST_F(SidePanelsTest, TheLegendFollowsPickerColoursAndClosesOnAnEmptyClickOrADeletion) {
    const std::string fileId = loadSample();
    kestrilo::PlotItem hist = samplePlot("L7", fileId, 100, 100);
    hist.graphType = "hist";
    hist.series = std::vector<kestrilo::SeriesEntry>{{.fileId = fileId}, {.fileId = fileId}};
    addItems({hist});
    view->refreshFromModel();
    settle();
    sorvane::HistLegend& legend = *view->histLegend;
    const auto lineSwatch = [&] {
        QWidget* row = legend.findChild<QWidget*>("histLegendRow0");
        return row ? row->findChild<sorvane::ColorWell*>("seriesLineColor") : nullptr;
    };
    view->legendForClickedPlot("L7");
    ASSERT_FALSE(legend.isHidden());
    // The picker's colour goes through the view, not the swatch: the swatch shows it all the same.
    view->colorPickerDidCommit("#00ff00", "series:L7:0:line");
    ASSERT_TRUE(lineSwatch());
    EXPECT_EQ(lineSwatch()->color(), QColor("#00ff00"));

    // A press on empty paper clears the selection and closes the legend.
    doc().setSel("L7");
    view->sendMouseEventForSelfCheck(1, QPointF(700, 700));
    view->sendMouseEventForSelfCheck(2, QPointF(700, 700));
    EXPECT_TRUE(doc().selSet().empty());
    EXPECT_TRUE(legend.isHidden());

    view->legendForClickedPlot("L7");
    ASSERT_FALSE(legend.isHidden());
    doc().setSel("L7");
    view->deleteSelection();
    EXPECT_TRUE(legend.isHidden());
    EXPECT_FALSE(legend.itemId) << "a closed legend forgets its plot";
}

// A legend swatch opens the editor's own colour window for its series (recent colours and one undo
// step go with it), not the platform's colour dialog.
TEST_F(SidePanelsTest, ALegendSwatchOpensTheColourWindowForItsSeries) {
    const std::string fileId = loadSample();
    kestrilo::PlotItem hist = samplePlot("L7", fileId, 100, 100);
    hist.graphType = "hist";
    hist.series = std::vector<kestrilo::SeriesEntry>{{.fileId = fileId}, {.fileId = fileId}};
    addItems({hist});
    view->refreshFromModel();
    settle();
    view->legendForClickedPlot("L7");
    sorvane::HistLegend& legend = *view->histLegend;
    ASSERT_FALSE(legend.isHidden());
    QWidget* row = legend.findChild<QWidget*>("histLegendRow1");
    ASSERT_TRUE(row);
    auto* fill = row->findChild<sorvane::ColorWell*>("seriesFillColor");
    ASSERT_TRUE(fill);
    const size_t depth = depthKeepingSelection(doc());
    QTest::mouseClick(fill, Qt::LeftButton);
    ASSERT_TRUE(view->colorPicker);
    EXPECT_TRUE(view->colorPicker->isVisible());
    EXPECT_EQ(view->colorPicker->target, "series:L7:1:fill");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == "colorPickerWindow") << "no stand-in dialog";
    view->colorPicker->commit("#123456", true);
    settle();
    EXPECT_EQ((*doc().itemForId("L7")->series)[1].fillColor, std::optional<std::string>("#123456"));
    EXPECT_EQ(depthKeepingSelection(doc()), depth + 1);
    EXPECT_EQ(sorvane::AnnotColorPicker::recentColors().front(), "#123456");
}

// The gate style colour comes from the editor's colour window too, in the panel's one undo step;
// choosing there leaves the panel open. While gates are drawn black, the panel says where the colour shows.
TEST_F(SidePanelsTest, TheGateStyleColourComesFromTheColourWindowAndSaysWhenItShows) {
    kestrilo::Preferences::standard().remove("gateColorMode");
    const std::string fileId = loadSample();
    const std::optional<std::string> gateId =
        session->addRectGate(fileId, 0, 1, 0, 100000, 0, 300000, std::nullopt, std::string("Left"), true, false, {}, {}, false);
    ASSERT_TRUE(gateId);
    addItems({samplePlot("L1", fileId, 100, 100)});
    view->refreshFromModel();
    settle();
    view->openGateStylePanel("L1", *gateId, "#e11111", view->editOverlay->widgetPoint({120, 400}));
    sorvane::GateStylePanel* panel = view->gateStylePanel;
    ASSERT_TRUE(panel);
    QLabel* note = panel->findChild<QLabel*>("gateStyleColorModeNote");
    ASSERT_TRUE(note) << "nothing says the colour waits for the colour mode";
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(panel->rect().contains(note->mapTo(panel, note->rect().bottomRight()))) << "the note fits the panel";
    const size_t depth = depthKeepingSelection(doc());
    QTest::mouseClick(panel->colorWell, Qt::LeftButton);
    ASSERT_TRUE(view->colorPicker && view->colorPicker->isVisible());
    EXPECT_EQ(view->colorPicker->target, sorvane::kGateStyleColorTarget);
    QTest::mouseClick(view->colorPicker, Qt::LeftButton, {}, QPoint(3, view->colorPicker->height() / 2));  // its margin
    ASSERT_EQ(view->gateStylePanel, panel) << "a click in the colour window is no click away";
    view->colorPicker->commit("transparent", false);  // the no-colour cell gives a gate no outline colour
    EXPECT_FALSE(doc().itemForId("L1")->gateStyle);
    view->colorPicker->commit("#00AA00", true);
    EXPECT_EQ(doc().itemForId("L1")->gateStyle->at(*gateId).color, "#00aa00");
    EXPECT_EQ(depthKeepingSelection(doc()), depth + 1);

    kestrilo::Preferences::standard().set("gateColorMode", std::string("colored"));
    view->openGateStylePanel("L1", *gateId, "#00aa00", view->editOverlay->widgetPoint({120, 400}));
    ASSERT_TRUE(view->gateStylePanel);
    EXPECT_FALSE(view->gateStylePanel->findChild<QLabel*>("gateStyleColorModeNote")) << "in colour mode nothing waits";
    kestrilo::Preferences::standard().remove("gateColorMode");
}

// A plot dragged onto a plot of its overlay category joins it as a series, in the drag's one undo
// step, and the legend shows for the plot that took it; with Alt the dragged plot goes back instead
// of going away. A sample row dropped onto a plot does the same.
TEST_F(SidePanelsTest, APlotOrARowDroppedOntoAPlotJoinsItAsASeriesAndTheLegendShows) {
    const std::string fileId = loadSample();
    kestrilo::PlotItem a = samplePlot("L1", fileId, 100, 100), b = samplePlot("L2", fileId, 450, 100);
    a.graphType = b.graphType = "hist";
    b.popId = "P2";
    kestrilo::PlotItem dots = samplePlot("L3", fileId, 100, 450);
    dots.graphType = "pseudo";
    addItems({a, b, dots});
    view->refreshFromModel();
    settle();
    sorvane::HistLegend& legend = *view->histLegend;
    sorvane::LayoutEditOverlay& overlay = *view->editOverlay;
    const auto drag = [&](QPointF from, QPointF to, Qt::KeyboardModifiers mods) {
        view->sendMouseEventForSelfCheck(1, from);
        for (int i = 1; i <= 8; ++i) view->sendMouseEventForSelfCheck(6, from + (to - from) * (i / 8.0));
        const QPointF at = overlay.widgetPoint(to);
        QMouseEvent up(QEvent::MouseButtonRelease, at, overlay.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
        overlay.handleMouseUp(&up);
        QApplication::processEvents();
    };
    const size_t depth = undoDepth(doc());
    drag({560, 215}, {210, 215}, Qt::NoModifier);
    EXPECT_FALSE(doc().itemForId("L2")) << "the dragged plot went into the other";
    const kestrilo::PlotItem merged = doc().itemForId("L1").value();
    ASSERT_TRUE(merged.series);
    ASSERT_EQ(merged.series->size(), 2u);
    EXPECT_EQ((*merged.series)[1].popId, "P2");
    EXPECT_FALSE(legend.isHidden());
    EXPECT_EQ(legend.itemId, "L1");
    EXPECT_TRUE(legend.findChild<QWidget*>("histLegendRow1"));
    EXPECT_EQ(undoDepth(doc()), depth + 1) << "the drag and its merge are one step";
    view->undoLayoutStep(false);
    EXPECT_TRUE(legend.isHidden()) << "after the undo the plot has no series to list";
    EXPECT_TRUE(doc().itemForId("L2"));
    EXPECT_FALSE(doc().itemForId("L1")->series);

    view->refreshFromModel();
    settle();
    legend.close();
    drag({560, 215}, {210, 215}, Qt::AltModifier);
    ASSERT_TRUE(doc().itemForId("L2")) << "with Alt the dragged plot stays";
    EXPECT_EQ(doc().itemForId("L2")->x, 450.0) << "where the drag began";
    EXPECT_EQ(doc().itemForId("L1")->series->size(), 2u);
    EXPECT_FALSE(legend.isHidden());

    // A sample row dropped onto the dot plot adds its series there; no new plot.
    legend.close();
    const size_t plots = doc().activeRef().itemsv().size(), before = undoDepth(doc());
    ASSERT_TRUE(view->dropSampleOrGateRow(fileId, std::nullopt, 210, 565));
    EXPECT_EQ(doc().activeRef().itemsv().size(), plots);
    EXPECT_EQ(doc().itemForId("L3")->series->size(), 2u);
    EXPECT_FALSE(legend.isHidden());
    EXPECT_EQ(legend.itemId, "L3");
    EXPECT_EQ(legend.findChild<QLabel*>("histLegendTitle")->text().toStdString(), kestrilo::Loc("プロット凡例"));
    EXPECT_EQ(undoDepth(doc()), before + 1);
    ASSERT_TRUE(doc().undo());
    EXPECT_FALSE(doc().itemForId("L3")->series);
}

}  // namespace side_panels_test
