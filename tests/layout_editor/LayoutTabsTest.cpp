// The layout tabs (switch, rename in place, menu, reorder by dragging, wrapping rows, zoom and print
// scale fields) and the rulers with the editor's preferences.
#include "LayoutViewFixture.h"

#include "foundation/Preferences.h"
#include "controls/LayoutRulerView.h"
#include "sample_data/Localization.h"
#include "shell/AppDelegate.h"
#include "shell/Prompter.h"

#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

using namespace layout_view_fixture;

namespace layout_tabs_test {

void mouseAt(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapTo(w->window(), at), w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Press on a tab, move by dx (tab coordinates, in steps), release.
// The pointer moves in the window; the dragged tab, which follows it, gets it in its own coordinates.
void dragTab(sorvane::TabButton* tab, QPointF from, double dx) {
    const QPointF start = tab->mapTo(tab->window(), from);
    mouseAt(tab, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int steps = 8;
    QPointF local = from;
    for (int i = 1; i <= steps; ++i) {
        local = tab->mapFrom(tab->window(), start + QPointF(dx * i / steps, 0));
        mouseAt(tab, QEvent::MouseMove, local, Qt::LeftButton);
    }
    mouseAt(tab, QEvent::MouseButtonRelease, local, Qt::NoButton);
}

std::vector<std::string> names(sorvane::LayoutView& view) { return view.layoutNamesOfCurrentApp(); }


class LayoutTabsTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        sorvane::setPrompter(std::make_shared<sorvane::ScriptedPrompter>());
        kestrilo::Layout first = doc().active();
        first.name = "A";
        doc().setActive(first);
        for (const char* name : {"B", "C"}) doc().newLayout(std::string(name));
        doc().switchLayout(0);
        view->refreshFromModel();
        tabs = view->tabs;
        tabs->rebuild();
        QTest::qWait(20);
    }
    sorvane::TabButton* tab(int i) { return tabs->tabButtonsByOriginalIndex[size_t(i)]; }
    sorvane::AnnotLayoutTabs* tabs = nullptr;
};

TEST_F(LayoutTabsTest, AClickSwitchesOnReleaseAndThreePointsIsStillAClick) {
    mouseAt(tab(2), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    mouseAt(tab(2), QEvent::MouseMove, {13, 13}, Qt::LeftButton);
    EXPECT_EQ(doc().activeLayout(), 0);
    mouseAt(tab(2), QEvent::MouseButtonRelease, {13, 13}, Qt::NoButton);
    EXPECT_EQ(doc().activeLayout(), 2);
    QTest::qWait(10);
    EXPECT_TRUE(tab(2)->isActive);
}

// The tabs show the pages as they are after each change (a tab stays from one change to the next):
// their names in order, one of them marked, whatever was deleted, moved or switched to.
TEST_F(LayoutTabsTest, TheTabsShowThePagesAfterEachChange) {
    const auto shown = [&] {
        std::string out;
        for (sorvane::TabButton* t : tabs->tabButtonsByOriginalIndex) out += t->name + (t->isActive ? "* " : " ");
        return out;
    };
    const auto pages = [&] {
        std::string out;
        const std::vector<std::string> list = names(*view);
        for (size_t i = 0; i < list.size(); ++i) out += list[i] + (int64_t(i) == doc().activeLayout() ? "* " : " ");
        return out;
    };
    EXPECT_EQ(shown(), "A* B C ");
    mouseAt(tab(2), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    mouseAt(tab(2), QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    QTest::qWait(10);
    EXPECT_EQ(shown(), "A B C* ");
    const double past = (tab(2)->x() + tab(2)->width() * 0.75) - tab(0)->x();
    dragTab(tab(0), {5, 10}, past);
    QTest::qWait(30);
    ASSERT_EQ(names(*view), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(shown(), pages()) << "after a tab was moved";
    auto scripted = std::make_shared<sorvane::ScriptedPrompter>();
    scripted->pressButton(0);
    sorvane::setPrompter(scripted);
    tabs->confirmDelete(0);
    ASSERT_EQ(names(*view), (std::vector<std::string>{"C", "A"}));
    QTest::qWait(10);
    EXPECT_EQ(shown(), pages()) << "after a page was deleted";
    EXPECT_EQ(tabs->stack->arrangedViews().size(), 3u) << "two tabs and the new-layout tab";
}

TEST_F(LayoutTabsTest, RenameCommitsOnceAndBlankOrEscapeKeepsTheName) {
    const size_t steps = undoDepth(doc());
    QTest::mouseDClick(tab(1), Qt::LeftButton, {}, {10, 10});
    ASSERT_TRUE(tab(1)->editField);
    QLineEdit* field = tab(1)->editField;
    field->setText("  Figure 2 \n");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(names(*view)[1], "Figure 2");
    EXPECT_EQ(undoDepth(doc()), steps + 1);
    // Blank text and Escape both keep the name and add no step.
    tabs->renameTab(tab(1), 1);
    tab(1)->editField->setText("   ");
    QTest::keyClick(tab(1)->editField, Qt::Key_Return);
    QTest::qWait(20);
    tabs->renameTab(tab(1), 1);
    tab(1)->editField->setText("Other");
    QTest::keyClick(tab(1)->editField, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_EQ(names(*view)[1], "Figure 2");
    EXPECT_EQ(undoDepth(doc()), steps + 1);
}

TEST_F(LayoutTabsTest, TheMenuOffersDeleteOnlyWithTwoLayouts) {
    std::unique_ptr<QMenu> menu(tabs->makeTabMenu(tab(0), 0));
    EXPECT_EQ(menu->actions().size(), 2);
    view->deleteLayout(2);
    view->deleteLayout(1);
    tabs->rebuild();
    std::unique_ptr<QMenu> single(tabs->makeTabMenu(tab(0), 0));
    ASSERT_EQ(single->actions().size(), 1);
    EXPECT_EQ(single->actions()[0]->text().toStdString(), kestrilo::Loc("名前を変更"));
}

TEST_F(LayoutTabsTest, DeletingAsksFirst) {
    auto scripted = std::make_shared<sorvane::ScriptedPrompter>();
    scripted->pressButton(1).pressButton(0);
    sorvane::setPrompter(scripted);
    tabs->confirmDelete(1);
    EXPECT_EQ(names(*view).size(), 3u);
    tabs->confirmDelete(1);
    EXPECT_EQ(names(*view), (std::vector<std::string>{"A", "C"}));
    ASSERT_EQ(scripted->asked.size(), 2u);
    EXPECT_EQ(scripted->asked[0].alert.message, kestrilo::LocF("「%@」を削除？", {std::string("B")}));
}

// A page deleted from its tab comes back whole with the window's Undo, and Redo deletes it again.
TEST_F(LayoutTabsTest, TheWindowsUndoBringsADeletedPageBack) {
    view.reset();
    const LayoutWindow shown = showLayoutWindow(session, QSize(1200, 900));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    sorvane::sessionUnderConstruction() = session;
    layout.doc().switchLayout(1);
    {
        kestrilo::Layout page = layout.doc().active();
        page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{rect("kept", 50, 60)}));
        layout.doc().setActive(std::move(page));
    }
    layout.refreshFromModel();
    layout.tabs->rebuild();
    auto scripted = std::make_shared<sorvane::ScriptedPrompter>();
    scripted->pressButton(0);
    sorvane::setPrompter(scripted);
    layout.tabs->confirmDelete(1);
    ASSERT_EQ(layout.layoutNamesOfCurrentApp(), (std::vector<std::string>{"A", "C"}));

    sorvane::AppDelegate::routeUndo(false);
    EXPECT_EQ(layout.layoutNamesOfCurrentApp(), (std::vector<std::string>{"A", "B", "C"}));
    const auto& pages = layout.doc().layoutValues();
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[1].annotsv().size(), 1u);
    EXPECT_EQ(pages[1].annotsv()[0].id, std::optional<std::string>("kept"));
    EXPECT_TRUE(waitFor([&] { return layout.tabs->tabButtonsByOriginalIndex.size() == 3; }));
    EXPECT_EQ(session->undoWorkspace(), false) << "the workspace's own history took a step it never had";

    sorvane::AppDelegate::routeUndo(true);
    EXPECT_EQ(layout.layoutNamesOfCurrentApp(), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(waitFor([&] { return layout.tabs->tabButtonsByOriginalIndex.size() == 2; }));
    sorvane::sessionUnderConstruction() = nullptr;
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

TEST_F(LayoutTabsTest, DraggingATabPastItsNeighboursMiddleReordersWithOneStep) {
    const size_t steps = undoDepth(doc());
    // Within its own width: nothing moves and no step is taken.
    dragTab(tab(1), {5, 10}, tab(1)->width() - 8);
    QTest::qWait(20);
    EXPECT_EQ(names(*view), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(undoDepth(doc()), steps);
    // Past the middle of the third tab: B lands after C.
    const double past = (tab(2)->x() + tab(2)->width() * 0.75) - tab(1)->x();
    dragTab(tab(1), {5, 10}, past);
    QTest::qWait(30);
    EXPECT_EQ(names(*view), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(undoDepth(doc()), steps + 1);
}

// The diagnostic mode's drags go through the same steps as a dragged tab and end committed; the rows
// it reads are those the tabs are laid out in.
TEST_F(LayoutTabsTest, TheDiagnosticDragsAndTheRowsOfEachTab) {
    EXPECT_TRUE(tabs->simulateDrag(-1, 1, 2).empty());
    EXPECT_TRUE(tabs->simulateDrag(0, 3, 2).empty());
    EXPECT_TRUE(tabs->simulateDrag(0, 1, 0).empty());
    EXPECT_FALSE(tabs->simulateDragWithinOwnTab(3).has_value());
    const size_t steps = undoDepth(doc());
    EXPECT_EQ(tabs->simulateDragWithinOwnTab(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(undoDepth(doc()), steps);
    const std::vector<std::vector<int>> orders = tabs->simulateDrag(0, 2, 4);
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders.front(), (std::vector<int>{0, 1, 2}));  // still within its own tab
    EXPECT_EQ(orders.back(), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(names(*view), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(undoDepth(doc()), steps + 1);
    EXPECT_FALSE(tabs->dragVisualOrder.has_value());

    for (int i = 0; i < 30; ++i) doc().newLayout("Layout with a long name " + std::to_string(i));
    tabs->rebuild();
    QTest::qWait(20);
    const std::vector<int> rows = tabs->rowIndexPerTab();
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_EQ(rows.front(), 0);
    EXPECT_GE(rows.back(), 1);
    for (size_t i = 1; i < rows.size(); ++i) {
        const bool sameTop = tabs->tabButtonsByOriginalIndex[i]->y() == tabs->tabButtonsByOriginalIndex[i - 1]->y();
        EXPECT_EQ(rows[i], sameTop ? rows[i - 1] : rows[i - 1] + 1) << "tab " << i;
    }
}

TEST_F(LayoutTabsTest, TabsWrapAndTheBarGrowsWithTheRows) {
    EXPECT_EQ(tabs->height(), 30);
    for (int i = 0; i < 30; ++i) doc().newLayout("Layout with a long name " + std::to_string(i));
    tabs->rebuild();
    QTest::qWait(20);
    std::set<int> rows;
    for (sorvane::TabButton* t : tabs->tabButtonsByOriginalIndex) rows.insert(t->y());
    EXPECT_GE(rows.size(), 2u);
    EXPECT_EQ(tabs->height(), int(4 + 22 * rows.size() + 4 * (rows.size() - 1) + 4));
}

// The zoom and print-scale row lies whole inside the bar, right of the tabs, at every width the editor
// meets and whatever the tabs are called; the bar keeps one height for one width.
TEST_F(LayoutTabsTest, TheZoomRowIsWholeAndReachableAtEveryWidth) {
    view.reset();  // the editor as the workspace window shows it
    // A desktop whose controls are taller than this display's default ones.
    const QFont savedFont = QApplication::font();
    QFont large = savedFont;
    large.setPointSizeF(savedFont.pointSizeF() * 1.5);
    QApplication::setFont(large);
    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1380, 920));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    sorvane::AnnotLayoutTabs* bar = layout.tabs;
    QWidget* window = shown.controller->window();
    const std::vector<QWidget*> controls = {bar->zoomField, bar->zoomMinusButton, bar->zoomSlider, bar->zoomPlusButton,
                                            bar->printScaleField};
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        QTest::qWait(50);
        const int height = bar->height();
        for (int pass = 0; pass < 3; ++pass) {
            bar->stack->layoutNow();
            QApplication::processEvents();
        }
        EXPECT_EQ(bar->height(), height) << "the bar changed height without a change of width";
        for (QWidget* control : controls) {
            const QRect inBar(control->mapTo(bar, QPoint(0, 0)), control->size());
            EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
            EXPECT_TRUE(bar->rect().contains(inBar)) << control->objectName().toStdString() << " at " << inBar.y() << "+"
                                                     << inBar.height() << " in a bar " << bar->height() << " high";
            // The point at its centre reaches it, not a tab or a ruler over it.
            QWidget* hit = window->childAt(control->mapTo(window, control->rect().center()));
            EXPECT_TRUE(hit == control || (hit && control->isAncestorOf(hit))) << control->objectName().toStdString();
        }
        for (sorvane::TabButton* t : bar->tabButtonsByOriginalIndex)
            EXPECT_LE(t->mapTo(bar, QPoint(t->width(), 0)).x(), bar->zoomField->mapTo(bar, QPoint(0, 0)).x());
    };
    for (int width : {1380, 1200, 1600}) {
        window->resize(width, 920);
        check("window width " + std::to_string(width));
    }
    window->resize(1380, 920);
    layout.doc().pushUndo();
    layout.doc().renameLayout(1, "Figure 1 – CD4 gating");
    bar->rebuild();
    layout.switchLayout(1);
    bar->rebuild();
    check("a long tab name, switched to");
    bar->zoomField->setText("250");
    emit bar->zoomField->editingFinished();
    EXPECT_NEAR(layout.scroll->magnification(), 2.5, 1e-12) << "a value typed into the field does nothing";
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QApplication::setFont(savedFont);
    QTest::qWait(20);
}

TEST_F(LayoutTabsTest, PrintScaleFieldTakesOneWholeNumber) {
    struct Row {
        const char* text;
        const char* shown;
        double stored;
    };
    const Row rows[] = {{"abc", "100", 100}, {"80%", "100", 100}, {"1000", "500", 500}, {"7", "10", 10},
                        {"150.7", "150", 150.7}, {"nan", "100", 100}, {"1e400", "100", 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        tabs->printScaleField->setText(row.text);
        tabs->printScaleChanged();
        EXPECT_EQ(tabs->printScaleField->text().toStdString(), row.shown);
        EXPECT_DOUBLE_EQ(doc().activeRef().printScale.value_or(100), row.stored);
    }
}

TEST_F(LayoutTabsTest, ZoomButtonsReachFurtherThanTheSlider) {
    tabs->setZoomPercent(12);
    tabs->zoomMinus();
    EXPECT_NEAR(view->scroll->magnification(), 0.05, 1e-12);
    tabs->setZoomPercent(2915);
    tabs->zoomPlus();
    EXPECT_NEAR(view->scroll->magnification(), 29.2, 1e-12);
    EXPECT_EQ(tabs->zoomField->text().toStdString(), "2920");
    tabs->zoomField->setText("800");
    emit tabs->zoomField->editingFinished();
    EXPECT_NEAR(view->scroll->magnification(), 5.0, 1e-12);
}

// A zoom set elsewhere (an import fitting its page) is what a typed value is compared with: typing
// the percentage the field held before that zoom still zooms.
TEST_F(LayoutTabsTest, ATypedZoomAfterAZoomFromElsewhereMovesTheView) {
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (const char* typed : {"100", "100"}) {
        view->editOverlay->setFocus();  // the field is not being edited while the view zooms
        view->scroll->setMagnification(1.71);
        ASSERT_TRUE(waitFor([&] { return tabs->zoomField->text() == "171"; })) << tabs->zoomField->text().toStdString();
        tabs->zoomField->setFocus();
        tabs->zoomField->selectAll();
        QTest::keyClicks(tabs->zoomField, typed);
        QTest::keyClick(tabs->zoomField, Qt::Key_Return);
        EXPECT_NEAR(view->scroll->magnification(), 1.0, 1e-12);
        EXPECT_EQ(tabs->zoomField->text().toStdString(), "100");
    }
}

// --- Rulers -------------------------------------------------------------------------------------------------

TEST_F(LayoutViewTest, RulersCountThePrintedPaper) {
    kestrilo::Preferences::standard().remove(std::string(sorvane::kBundleIdentifier) + ".rulerUnit");
    view->scroll->setMagnification(1);
    view->scroll->scrollClipTo({0, 0});
    // Screen units per centimetre of the printed paper, from the labels "0" and the next one.
    const auto unitsPerCm = [&]() -> std::optional<double> {
        // grab() paints even while the window waits for an expose, where repaint() may paint nothing.
        (void)view->topRuler->grab();
        const auto& labels = view->topRuler->drawnLabels;
        for (size_t i = 0; i + 1 < labels.size(); ++i)
            if (labels[i].text == "0") return (labels[i + 1].at - labels[i].at) / labels[i + 1].text.toDouble();
        return std::nullopt;
    };
    const std::optional<double> full = unitsPerCm();
    ASSERT_TRUE(full);
    EXPECT_NEAR(*full, 37.795275590551185, 0.5);  // 1 cm of paper at 100 %
    view->setPrintScale(50);
    const std::optional<double> half = unitsPerCm();
    ASSERT_TRUE(half);
    EXPECT_NEAR(*half, 2 * 37.795275590551185, 0.5);  // at 50 % a centimetre spans twice the units
    // Inches on the preference "inch"; "mm" or nothing is centimetres.
    kestrilo::Preferences::standard().set(std::string(sorvane::kBundleIdentifier) + ".rulerUnit", "inch");
    EXPECT_TRUE(sorvane::LayoutRulerView::unitIsInch());
    kestrilo::Preferences::standard().set(std::string(sorvane::kBundleIdentifier) + ".rulerUnit", "mm");
    EXPECT_FALSE(sorvane::LayoutRulerView::unitIsInch());
    // Without a host only the background and the border are drawn.
    sorvane::LayoutRulerView lone(sorvane::LayoutRulerView::Orientation::horizontal);
    lone.resize(300, 20);
    lone.repaint();
    EXPECT_TRUE(lone.drawnTicks.empty());
}

TEST(LayoutEditorPreferences, GridSnapAndGateColourReaders) {
    const std::string key = std::string(sorvane::kBundleIdentifier) + ".gridSnapMM";
    for (auto [stored, expected] : std::vector<std::pair<double, int>>{{3, 0}, {20, 0}, {5, 5}, {10, 10}, {0, 0}}) {
        kestrilo::Preferences::standard().set(key, stored);
        EXPECT_EQ(sorvane::currentGridSnapMM(), expected) << stored;
    }
    kestrilo::Preferences::standard().remove("gateColorMode");
    EXPECT_FALSE(sorvane::gateColorModeIsColored());
    kestrilo::Preferences::standard().set("gateColorMode", "black");
    EXPECT_FALSE(sorvane::gateColorModeIsColored());
    kestrilo::Preferences::standard().set("gateColorMode", "colored");
    EXPECT_TRUE(sorvane::gateColorModeIsColored());
    kestrilo::Preferences::standard().remove("gateColorMode");
}

}  // namespace layout_tabs_test
