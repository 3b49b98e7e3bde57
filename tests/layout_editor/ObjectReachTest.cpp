// Every object of the page within reach of the mouse: texts clicked and double-clicked where they
// are drawn, the topmost object under the pointer taking the press, pages whose annotations and
// plots interleave, and the text inside shapes.
#include "EditOverlayFixture.h"

#include "panels/AnnotInspector.h"
#include "panels/ColorPicker.h"
#include "controls/ColorPickerControls.h"
#include "controls/ColorWell.h"
#include "controls/ToolbarButtons.h"
#include "controls/AnnotLayoutTabs.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "render_records/LayoutRender.h"
#include "layout_editing/LayoutHandleGeom.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "shell/AppDelegate.h"

#include <QPushButton>

using namespace edit_overlay_test;

namespace {

// The helpers replay mouse input in page units through the fixture's press, release and send, then
// settle the view, so a test can read the selection, the open editor and the stored annotations
// straight after a call. Tests that need the application's menu bar don't use this class: they
// open a real window through openMenuWindow and wait for its events instead.
class ObjectReachTest : public EditOverlayTest {
protected:
    // The events of a double click as the window system delivers them.
    void doubleClick(QPointF page) {
        press(page);
        release(page);
        // In Qt the second press of a double click arrives as MouseButtonDblClick in place of a
        // press. The overlay has therefore already handled one full click, which can select an
        // object or end an open edit, before this event reaches it.
        send(QEvent::MouseButtonDblClick, page, Qt::LeftButton, {});
        release(page);
        settle();
    }
    void click(QPointF page, Qt::KeyboardModifiers mods = {}) {
        press(page, mods);
        release(page, mods);
        settle();
    }
    // Counts the annotations of the active page only. Plots are held apart from them, so a page
    // with one rectangle and one plot gives 1.
    size_t annotCount() { return doc().active().annotsv().size(); }
    // Finds a child by object name and clicks its middle. A failed ASSERT leaves only this helper
    // and not the test that called it, so callers check the effect of the click themselves.
    void clickWidget(const char* name) {
        QWidget* w = view->findChild<QWidget*>(name);
        ASSERT_TRUE(w) << "no " << name;
        ASSERT_TRUE(w->isVisible()) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Top left corners of the text annotations in the page's list order, so back() is the text
    // listed last. Shapes are skipped even when they hold text, and a missing coordinate reads as
    // 0.
    std::vector<std::pair<double, double>> textOrigins() {
        std::vector<std::pair<double, double>> out;
        for (const kestrilo::Annotation& a : doc().activeRef().annotsv())
            if (a.type == "text") out.emplace_back(a.x.value_or(0), a.y.value_or(0));
        return out;
    }
    // The box the store laid the text out in, in page units.
    QRectF textBox(const std::string& id) {
        // Joins the origin kept in the annotation with the size kept in the store. When the store
        // has no size the result is an empty rectangle centred on (0, 0), which is why tests check
        // the width before they click at a point taken from it.
        const kestrilo::Annotation a = annot(id);
        const auto size = view->annotStore->textBox(id);
        if (!size) return {};
        return QRectF(a.x.value_or(0), a.y.value_or(0), size->w, size->bh);
    }
};

TEST_F(ObjectReachTest, ATypedTextIsSelectedByAClickAndEditedByADoubleClick) {
    doubleClick({300, 300});
    ASSERT_TRUE(view->annotTextEditor) << "a double click on empty paper opens a new text";
    const std::string id = view->annotTextEditor->annotId;
    QTest::keyClicks(view->annotTextEditor, "Sample 0001: FCS 2 %");
    // The text is made italic before the edit ends, so the box clicked later is that of a styled
    // text and not of plain typing.
    QTest::keyClick(view->annotTextEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->annotTextEditor, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(view->annotTextEditor);
    ASSERT_EQ(annotCount(), 1u);
    // Bare paper is clicked to drop the selection. A click on a text that is already selected
    // opens its editor, so the next click would otherwise not count as a first one.
    click({50, 50});
    ASSERT_TRUE(selection().empty());

    const QRectF box = textBox(id);
    ASSERT_GT(box.width(), 50);
    const QPointF onText = box.center();
    click(onText);
    EXPECT_EQ(selection(), std::vector<std::string>{id});
    EXPECT_FALSE(view->annotTextEditor) << "the first click selects, it does not edit";
    // The same point again, as a separate click: what differs from the click before is only that
    // the text is now selected.
    click(onText);
    ASSERT_TRUE(view->annotTextEditor) << "a click inside the selected text edits it";
    EXPECT_EQ(view->annotTextEditor->annotId, id);
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();

    // Deselected again, so that the double click has to select the text with its first press and
    // open it with its second.
    click({50, 50});
    doubleClick(onText);
    ASSERT_TRUE(view->annotTextEditor) << "a double click on a text edits it";
    EXPECT_EQ(view->annotTextEditor->annotId, id);
    EXPECT_EQ(annotCount(), 1u) << "no new box on top of the text";
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
}

// The same on a page drawn in bands (an annotation below a plot), seen at a fitted zoom: the typed
// and styled text, and a text in front of a filled rectangle, are hit where they are drawn.
TEST_F(ObjectReachTest, TextsOfAPageDrawnInBandsAreClickedWhereTheyAreDrawn) {
    // At a zoom other than 1, page and screen distances differ, so a hit test that mixed the two
    // would miss the objects below.
    zoom(0.6);
    kestrilo::Annotation label = textAnnot("label", 330, 520, 2, "In front of the box");
    label.autoWidth = true;
    label.z = 4;
    // The last number of each shape and of the plot is its place in the paint order: "under" 1,
    // plot 2, "box" 3, and the label has 4. An annotation on either side of the plot is what makes
    // the page need bands, which the next line confirms.
    page({rect("under", 60, 60, 80, 80, 1), rect("box", 300, 500, 300, 120, 3), label}, {plot("P", 100, 100, 200, 200, 2)});
    ASSERT_TRUE(view->annotationBandsForZOrder());
    // The box ends at y = 500 + 120 = 620, so y = 760 is empty paper and the double click makes a
    // new text.
    doubleClick({320, 760});
    ASSERT_TRUE(view->annotTextEditor);
    const std::string id = view->annotTextEditor->annotId;
    QTest::keyClicks(view->annotTextEditor, "Sample 0001: FCS 2 %");
    QTest::keyClick(view->annotTextEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->annotTextEditor, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(view->annotTextEditor);
    const QRectF typed = textBox(id), front = textBox("label");
    ASSERT_GT(typed.width(), 50);
    ASSERT_GT(front.width(), 50);
    // The second point lies 4 units inside the right end of the typed text, where a box measured
    // too narrow would be missed. (450, 600) is in the box but below the label's line. (130, 130)
    // lies in both "under" (60 to 140) and the plot (100 to 300), and the plot wins as the later
    // painted.
    const struct {
        QPointF at;
        std::string picked;
    } cases[] = {{typed.center(), id}, {{typed.right() - 4, typed.center().y()}, id}, {front.center(), "label"},
                 {{450, 600}, "box"}, {{130, 130}, "P"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        // Each case starts with nothing selected. The first two cases hit the same text, and
        // without this the second would be a click on a selected text and would open the editor.
        click({700, 50});
        click(c.at);
        EXPECT_EQ(selection(), std::vector<std::string>{c.picked});
    }
    click({700, 50});
    // Counted after the typed text was added, so the comparison below shows only whether the
    // double click made another one.
    const size_t count = annotCount();
    doubleClick(typed.center());
    ASSERT_TRUE(view->annotTextEditor) << "a double click on the text edits it";
    EXPECT_EQ(view->annotTextEditor->annotId, id);
    EXPECT_EQ(annotCount(), count) << "no new box on top of the text";
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
}

// The toolbar's selection summary follows every step that changes the selection, on a page drawn in
// bands as on any other: grouping (the count is of the selected entries, a group's members), a paste,
// a duplicate and a click.
TEST_F(ObjectReachTest, TheSelectionSummaryFollowsGroupingPastingAndDuplicating) {
    page({rect("r1", 100, 100, 40, 30, 1), rect("r2", 200, 100, 40, 30, 3), rect("r3", 300, 300, 40, 30, 4)},
         {plot("P", 400, 400, 100, 100, 2)});
    ASSERT_TRUE(view->annotationBandsForZOrder());
    const auto summary = [&] { return view->toolbar->selInfoMain->text().toStdString(); };
    // The expected strings are built with the same localisation calls and keys as the program's,
    // so the comparison doesn't depend on the language the test runs in.
    const std::string two = kestrilo::LocF("%@ オブジェクト選択中", {int64_t(2)});
    const std::string rectangle = kestrilo::LocF("%@ | 線 %@ pt", {L("長方形"), "1.0"});
    // The steps build on each other and must run in this order: both pastes use what the third
    // step copied, and each step starts from the selection the one before it left.
    const struct {
        const char* step;
        std::function<void()> act;
        std::string shown;
        size_t selected;
    } steps[] = {
        {"marquee", [&] { drag({90, 90}, {260, 140}); }, two, 2},
        {"Ctrl+G", [&] { key(Qt::Key_G, Qt::ControlModifier); }, two, 2},
        {"copy, then a click on one", [&] { key(Qt::Key_C, Qt::ControlModifier), click({310, 310}); }, rectangle, 1},
        {"Ctrl+V", [&] { key(Qt::Key_V, Qt::ControlModifier); }, two, 2},
        {"a click on empty paper", [&] { click({700, 50}); }, "", 0},
        {"Ctrl+V again", [&] { key(Qt::Key_V, Qt::ControlModifier); }, two, 2},
        {"a click on one", [&] { click({700, 50}), click({304, 304}); }, rectangle, 1},
        {"Ctrl+D", [&] { key(Qt::Key_D, Qt::ControlModifier); }, rectangle, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        settle();
        ASSERT_EQ(doc().selSet().size(), s.selected);
        // The label is checked against the fixed text and then against what the document reports
        // now, so a label left over from the previous step fails.
        EXPECT_EQ(summary(), s.shown);
        EXPECT_EQ(summary(), doc().selectionInfoLines().main);
    }
}

// While a text is edited in place, the toolbar's colour bar and the inspector's stroke well are both
// the colour of the edited selection: a colour picked in either reaches the edited text, shows in the
// other, and stays when the edit ends.
TEST_F(ObjectReachTest, WhileATextIsEditedBothStrokeSwatchesShowItsColour) {
    page({rect("under", 60, 60, 80, 80, 1)}, {plot("P", 100, 100, 150, 150, 2)});
    doubleClick({300, 400});
    ASSERT_TRUE(view->annotTextEditor);
    const std::string id = view->annotTextEditor->annotId;
    QTest::keyClicks(view->annotTextEditor, "Sample 0001: FCS 2 %");
    // With all characters selected, a picked colour applies to the whole text. The loop over the
    // runs further down relies on that.
    QTest::keyClick(view->annotTextEditor, Qt::Key_A, Qt::ControlModifier);
    settle();
    // The bar keeps its colour as a string. Turning it into a QColor compares the colours
    // themselves and not the way they are spelled.
    const auto bar = [&] { return QColor(QString::fromStdString(view->toolbar->strokeColorBtn->barColor)); };
    const auto well = [&] { return view->inspector->strokeWell->color(); };
    ASSERT_TRUE(view->inspector->isVisible());
    EXPECT_EQ(well(), QColor(Qt::black));

    QTest::mouseClick(view->toolbar->strokeColorBtn, Qt::LeftButton);
    ASSERT_TRUE(view->colorPicker && view->colorPicker->isVisible());
    sorvane::AnnotColorPicker& picker = *view->colorPicker;
    // The mode is set first because the fields depend on it: rgb has three, red, green and blue in
    // that order, so committing 255, 0, 0 gives pure red.
    picker.setMode("rgb");
    ASSERT_EQ(picker.fields().size(), 3u);
    for (size_t c = 0; c < 3; ++c) picker.fields()[c]->onCommit(c == 0 ? "255" : "0");
    QTest::mouseClick(picker.findChild<QPushButton*>("pickerOK"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view->annotTextEditor) << "the edit stays open";
    EXPECT_EQ(bar(), QColor(Qt::red));
    EXPECT_EQ(well(), QColor(Qt::red)) << "the inspector shows the edited text's colour too";

    // A second colour, different from the red picked before, so a swatch that stopped following
    // the edit would still show red and fail.
    view->inspector->strokeWell->choose(QColor("#00aa00"));
    settle();
    ASSERT_TRUE(view->annotTextEditor) << "the edit stays open";
    EXPECT_EQ(bar(), QColor("#00aa00")) << "the well's colour went to the edited text";
    for (const auto& run : view->annotTextEditor->collectRuns()) EXPECT_EQ(QColor(QString::fromStdString(run.color)), QColor("#00aa00")) << run.text;

    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(view->annotTextEditor);
    // A text stored without a colour would give an invalid QColor here, which doesn't equal the
    // green, so a missing value fails as well as a wrong one.
    EXPECT_EQ(QColor(QString::fromStdString(annot(id).color.value_or(""))), QColor("#00aa00")) << "the edit keeps the colour";
    EXPECT_EQ(well(), QColor("#00aa00"));
    EXPECT_EQ(bar(), QColor("#00aa00"));
}

namespace {

// The application's menu and a session's layout window as a user has them, settled.
struct MenuWindow {
    // Set only when openMenuWindow had to create the delegate. If the process already has one,
    // this stays empty and the delegate is merely borrowed, so the end of a test doesn't destroy
    // it.
    std::unique_ptr<sorvane::AppDelegate> own;
    sorvane::AppDelegate* delegate = nullptr;
    std::shared_ptr<kestrilo::SorvaneApp> session;
    // A plain pointer that this struct doesn't delete.
    sorvane::LayoutView* view = nullptr;
};
// Fills an object passed in because gtest's ASSERT macros need a function that returns void. A
// failure in here ends only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop before they use a null view.
void openMenuWindow(MenuWindow& w) {
    w.delegate = sorvane::AppDelegate::instance();
    if (!w.delegate) w.own = std::make_unique<sorvane::AppDelegate>(), w.delegate = w.own.get();
    w.delegate->buildMainMenu();
    w.session = kestrilo::SorvaneApp::create();
    w.view = showLayoutWindow(w.session, QSize(1600, 1000)).view;
    ASSERT_TRUE(w.view);
    // The tests turn page points into widget pixels right after this, and that mapping depends on
    // the zoom, so they wait until one has settled.
    ASSERT_TRUE(waitFor([&] { return w.view->lastSettledMagnification > 0; }));
}
// Swaps the annotations of a copy of the active page, which leaves the page's other settings as
// they were, then stores the copy and refreshes the view. It doesn't go through the mouse, so a
// test that counts undo steps takes its baseline after this call.
void setPage(sorvane::LayoutView& view, const std::vector<kestrilo::Annotation>& annots) {
    kestrilo::Layout page = view.doc().active();
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
    view.doc().setActive(std::move(page));
    view.refreshFromModel();
}

}  // namespace

// The same in a window with its menu bar, whose shortcuts see the keys first.
TEST(ObjectReachWindow, ATextStyledWithTheMenuKeysWhileTypedIsClickedAfterwards) {
    MenuWindow shown;
    ASSERT_NO_FATAL_FAILURE(openMenuWindow(shown));
    sorvane::LayoutView& view = *shown.view;
    sorvane::LayoutEditOverlay& overlay = *view.editOverlay;
    // Mouse events of QTest take whole pixels, so a page point is rounded here and may land a
    // fraction of a pixel off.
    const auto at = [&](QPointF page) { return overlay.widgetPoint(page).toPoint(); };
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, at({300, 300}));
    // Waits up to two seconds for the editor, since this is a real window whose reaction needn't
    // be finished when the event call returns.
    ASSERT_TRUE(waitFor([&] { return view.annotTextEditor != nullptr; }, 2000));
    const std::string id = view.annotTextEditor->annotId;
    // Valid only while the edit is open. After Escape the view's own pointer is the one to ask, as
    // the wait below does.
    QWidget* editor = view.annotTextEditor;
    QTest::keyClicks(editor, "Sample 0001: FCS 2 %");
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !view.annotTextEditor; }, 2000));
    ASSERT_TRUE(view.doc().annotationForId(id));
    EXPECT_EQ(view.doc().annotationForId(id)->text, std::optional<std::string>("Sample 0001: FCS 2 %"));
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, at({60, 900}));
    QTest::qWait(20);
    const auto size = view.annotStore->textBox(id);
    ASSERT_TRUE(size);
    // The new text has its corner where the paper was double clicked, at (300, 300), so the middle
    // is half the stored size further on: a box 120 wide would be clicked at x = 360.
    const QPointF centre(300 + size->w / 2, 300 + size->bh / 2);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, at(centre));
    QTest::qWait(20);
    EXPECT_EQ(view.doc().selSet(), std::vector<std::string>{id});
    // Clears the selection first, so the double click meets an unselected text.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, at({60, 900}));
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, at(centre));
    ASSERT_TRUE(waitFor([&] { return view.annotTextEditor != nullptr; }, 2000));
    EXPECT_EQ(view.annotTextEditor->annotId, id);
    EXPECT_EQ(view.doc().activeRef().annotsv().size(), 1u);
    // The edit is still open at this point and is ended before the windows are closed, not while
    // they are being torn down.
    view.annotTextEditor->finish();
    sorvane::CombinedWindowController::closeAllWithoutAsking();
}

// The menu's editing shortcuts, pressed while a text is edited in place, act on the edited text:
// Select All takes its characters, not the page's objects; Italic, Copy, Paste and Undo act on its
// runs; the page's other objects stay as they were and the edit ends as one page step.
TEST(ObjectReachWindow, TheMenuEditingKeysActOnTheTextBeingEdited) {
    MenuWindow shown;
    ASSERT_NO_FATAL_FAILURE(openMenuWindow(shown));
    sorvane::AppDelegate* delegate = shown.delegate;
    sorvane::LayoutView& view = *shown.view;
    const std::vector<kestrilo::Annotation> others{rect("r1", 100, 100, 60, 40), rect("r2", 420, 700, 80, 40)};
    setPage(view, others);
    // Taken after the page was set up, so only steps made by the edit are counted against it.
    const size_t stepsBefore = view.doc().undoStack().size();
    sorvane::LayoutEditOverlay& overlay = *view.editOverlay;
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, overlay.widgetPoint({300, 300}).toPoint());
    ASSERT_TRUE(waitFor([&] { return view.annotTextEditor != nullptr; }, 2000));
    sorvane::AnnotTextEditor* editor = view.annotTextEditor;
    const std::string id = editor->annotId;
    const QString typed = QStringLiteral("Sample 0001: FCS 2 %");
    // The keys go where the window system sends them: to the focused widget, through the menu's shortcuts.
    const auto keys = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : view.window(), key, mods);
        QTest::qWait(10);
    };
    QTest::keyClicks(editor, typed);
    ASSERT_EQ(editor->text(), typed);
    // Taken with the edit open and the text typed. An Undo inside the editor must leave this
    // number unchanged.
    const size_t stepsEditing = view.doc().undoStack().size();

    keys(Qt::Key_A);
    // The sample text has 20 characters, so Select All must give location 0 and length 20.
    EXPECT_EQ(editor->selectionLocation(), 0);
    EXPECT_EQ(editor->selectionLength(), typed.size()) << "Select All takes the edited text";
    // The page's selection may be empty or hold just the edited text. Either r1 or r2 in it would
    // mean that the command reached the page.
    EXPECT_TRUE(view.doc().selSet().empty() || view.doc().selSet() == std::vector<std::string>{id})
        << "the page's objects are not selected";

    keys(Qt::Key_I);
    const auto runs = editor->collectRuns();
    ASSERT_FALSE(runs.empty());
    for (const auto& run : runs) EXPECT_TRUE(run.italic) << "every run italic: " << run.text;

    keys(Qt::Key_C);
    // End drops the selection and puts the caret after the last character. Without it the paste
    // would replace the selected text, and the result would be 20 characters again instead of 40.
    keys(Qt::Key_End, {});
    keys(Qt::Key_V);
    EXPECT_EQ(editor->text(), typed + typed) << "the selected text was copied and pasted in the text";
    keys(Qt::Key_Z);
    EXPECT_EQ(editor->text(), typed) << "Undo takes back the paste inside the text";
    // The same editor object as at the start, which shows that the undo didn't close the edit and
    // open another.
    ASSERT_EQ(view.annotTextEditor, editor) << "the edit is still open";
    ASSERT_TRUE(view.doc().annotationForId("r1") && view.doc().annotationForId("r2"));

    // The same commands chosen as rows of the Edit menu.
    const auto row = [&](const char* name) {
        // The enabled state is worked out by this call, so it has to run before the action is
        // examined. Triggering the action then runs the command without a key press, a different
        // way in from the shortcuts above.
        delegate->validateMenuItems();
        QAction* action = delegate->action(name);
        ASSERT_TRUE(action && action->isEnabled()) << name;
        action->trigger();
        QTest::qWait(10);
    };
    // Collapses the selection so that the row has something to do; otherwise a selection left from
    // before could pass for its result.
    keys(Qt::Key_End, {});
    row("menuSelectAll");
    EXPECT_EQ(editor->selectionLength(), typed.size()) << "the Select All row takes the edited text";
    for (const std::string& other : view.doc().selSet()) EXPECT_EQ(other, id) << "no page object selected";
    // Again drops the selection, since typing "x" over 20 selected characters would leave only
    // "x".
    keys(Qt::Key_End, {});
    // Typed into whatever has the focus and not into the editor directly, so this also shows that
    // choosing a menu row left the focus in the text.
    QTest::keyClicks(QApplication::focusWidget(), "x");
    ASSERT_EQ(editor->text(), typed + "x");
    row("menuUndo");
    ASSERT_EQ(view.annotTextEditor, editor) << "the edit is still open";
    EXPECT_EQ(editor->text(), typed) << "the Undo row takes back the typing";
    EXPECT_EQ(view.doc().undoStack().size(), stepsEditing) << "and leaves the page's steps alone";
    ASSERT_TRUE(view.doc().annotationForId("r1") && view.doc().annotationForId("r2"));

    keys(Qt::Key_Escape, {});
    ASSERT_TRUE(waitFor([&] { return !view.annotTextEditor; }, 2000));
    const std::optional<kestrilo::Annotation> text = view.doc().annotationForId(id);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, std::optional<std::string>(typed.toStdString()));
    // textStyleState reports on the selection, so the stored text must be selected before its
    // style is read.
    view.doc().setSel(id);
    EXPECT_TRUE(view.doc().textStyleState().italic) << "the stored text is italic";
    // Typing, italic, paste and the undos inside the editor all fold into a single page step once
    // the edit ends.
    EXPECT_EQ(view.doc().undoStack().size(), stepsBefore + 1) << "the edit is one page step";
    for (const kestrilo::Annotation& before : others) {
        const std::string name = before.id.value_or("");
        const std::optional<kestrilo::Annotation> after = view.doc().annotationForId(name);
        ASSERT_TRUE(after) << name;
        EXPECT_EQ(after->x, before.x) << name;
        EXPECT_EQ(after->y, before.y) << name;
        EXPECT_EQ(after->italic, before.italic) << name;
        EXPECT_EQ(after->text, before.text) << name;
    }
    EXPECT_EQ(view.doc().activeRef().annotsv().size(), others.size() + 1);
    sorvane::CombinedWindowController::closeAllWithoutAsking();
}

// The View menu's guide and distance rows on the layout shown: a guide switched on, dragged out,
// marked active and used by Align; the distance of a drag shown beside it.
TEST(ObjectReachWindow, GuidesAreSwitchedOnDraggedMarkedAndAlignedTo) {
    MenuWindow shown;
    ASSERT_NO_FATAL_FAILURE(openMenuWindow(shown));
    sorvane::AppDelegate* delegate = shown.delegate;
    sorvane::LayoutView& view = *shown.view;
    setPage(view, {rect("r1", 100, 100, 60, 40), rect("r2", 420, 900, 80, 40)});
    sorvane::LayoutEditOverlay& overlay = *view.editOverlay;
    const auto at = [&](QPointF page) { return overlay.widgetPoint(page).toPoint(); };
    // Presses, moves in four equal parts and releases: a drag from x = 100 to 200 passes 125, 150,
    // 175 and 200. The optional midway callback runs after the last move with the button still
    // down, for things that show only during a drag.
    const auto drag = [&](QPointF from, QPointF to, const std::function<void()>& midway = {}) {
        QTest::mousePress(&overlay, Qt::LeftButton, {}, at(from));
        for (int i = 1; i <= 4; ++i) {
            const QPointF w = overlay.widgetPoint(from + (to - from) * (i / 4.0));
            // A move has no button that changed, hence NoButton, but must name the left one as
            // held. Without that it would be mere hovering and not a drag.
            QMouseEvent move(QEvent::MouseMove, w, overlay.mapToGlobal(w), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(&overlay, &move);
        }
        if (midway) midway();
        QTest::mouseRelease(&overlay, Qt::LeftButton, {}, at(to));
        QTest::qWait(20);
    };
    QAction* guides = delegate->action("menuToggleGuides");
    QAction* distance = delegate->action("menuToggleMoveDist");
    delegate->validateMenuItems();
    ASSERT_TRUE(guides->isEnabled());
    ASSERT_TRUE(distance->isEnabled());
    EXPECT_FALSE(guides->isChecked());

    guides->trigger();
    // The check marks are brought up to date by validateMenuItems, so it is called after each
    // trigger and before isChecked is read.
    delegate->validateMenuItems();
    EXPECT_TRUE(guides->isChecked());
    std::optional<kestrilo::LayoutGuides> g = view.doc().guides();
    ASSERT_TRUE(g && g->on.value_or(false) && g->x);
    EXPECT_DOUBLE_EQ(*g->x, view.paperW / 2) << "switched on at the sheet's centre";

    // The guide is taken hold of at y = 300, between r1, which ends at 140, and r2, which begins
    // at 900, so no object lies under the press.
    drag({*g->x, 300}, {300, 300});
    // The variable holds a copy of the guides, so it has to be read again after each action.
    g = view.doc().guides();
    EXPECT_DOUBLE_EQ(g->x.value_or(0), 300);
    QTest::mouseDClick(&overlay, Qt::LeftButton, {}, at({300, 320}));
    QTest::qWait(20);
    g = view.doc().guides();
    EXPECT_TRUE(g->vActive.value_or(false)) << "a double click marks the guide active";

    view.menuSelectAll();
    QWidget* alignLeft = view.findChild<QWidget*>("align:left");
    ASSERT_TRUE(alignLeft);
    QTest::mouseClick(alignLeft, Qt::LeftButton, {}, alignLeft->rect().center());
    const double x1 = view.doc().annotationForId("r1")->x.value_or(0), x2 = view.doc().annotationForId("r2")->x.value_or(0);
    // The distance to the guide has a small tolerance, but the two edges must agree exactly.
    // Starting at 100 and 420, they meet near 300 only if the active guide is the reference;
    // aligned to the first object they would meet at 100.
    EXPECT_NEAR(x1, 300, 1.5);
    EXPECT_DOUBLE_EQ(x1, x2) << "both to the guide, not to the first";

    distance->trigger();
    delegate->validateMenuItems();
    EXPECT_TRUE(distance->isChecked());
    bool readout = false;
    // Both rectangles are still selected from the alignment. Clearing that lets the drag act on r2
    // alone, which now spans x2 to x2 + 80 and is pressed 20 units inside its left edge.
    view.doc().clearSel();
    // The visibility is recorded before the release, while the drag is in progress. The field may
    // not exist yet, so the pointer is tested first.
    drag({x2 + 20, 920}, {x2 + 80, 940}, [&] { readout = overlay.moveDistField && overlay.moveDistField->isVisible(); });
    EXPECT_TRUE(readout) << "the distance moved shows beside the drag";
    guides->trigger();
    delegate->validateMenuItems();
    EXPECT_FALSE(guides->isChecked());
    sorvane::CombinedWindowController::closeAllWithoutAsking();
}

TEST_F(ObjectReachTest, TheTopmostObjectUnderThePointerTakesThePress) {
    // No paint order is given for these three, so the later in the list lies on top. "back" spans
    // x 100 to 400 and "over" 360 to 460, and the point (380, 180) is in both.
    kestrilo::Annotation back = rect("back", 100, 100, 300, 120);
    kestrilo::Annotation front = textAnnot("label", 130, 130, 2, "In front of the box");
    front.autoWidth = true;
    kestrilo::Annotation over = rect("over", 360, 150, 100, 100);
    page({back, front, over});
    const QRectF box = textBox("label");
    ASSERT_GT(box.width(), 50);

    const struct {
        QPointF at;
        const char* picked;
    } cases[] = {
        {box.center(), "label"},            // a text in front of a filled rectangle
        {{box.left() + 2, box.top() + 3}, "label"},
        {{380, 180}, "over"},               // the later rectangle where the two overlap
        {{200, 200}, "back"},               // the rectangle alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        // Deselects between cases, because a click inside a text that is already selected would
        // open its editor, and the label is clicked twice.
        click({50, 50});
        click(c.at);
        EXPECT_EQ(selection(), std::vector<std::string>{c.picked});
    }
}

TEST_F(ObjectReachTest, AnnotationsOfAPageWhosePlotsInterleaveAreClickedAndDragged) {
    // Paint order: "under", the plot, "over" and a text: the page is drawn in bands.
    page({rect("under", 60, 60, 80, 80, 1), rect("over", 250, 250, 120, 60, 3),
          textAnnot("note", 420, 420, 2, "A note on top", 0)},
         {plot("P", 100, 100, 200, 200, 2)});
    ASSERT_TRUE(view->annotationBandsForZOrder());
    const QRectF note = textBox("note");
    ASSERT_GT(note.width(), 20);

    const struct {
        QPointF at;
        const char* picked;
    } cases[] = {
        {{70, 70}, "under"},     // beside the plot
        {{130, 130}, "P"},       // where the plot covers it
        {{280, 280}, "over"},    // over the plot
        {note.center(), "note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        click({700, 50});
        click(c.at);
        EXPECT_EQ(selection(), std::vector<std::string>{c.picked});
    }
    click({700, 50});
    // Starts inside "over" but to the right of the plot, which ends at x = 300. The move of 30
    // each way takes the corner from (250, 250) to (280, 280).
    drag({330, 270}, {360, 300});
    EXPECT_DOUBLE_EQ(annot("over").x.value_or(0), 280);
    EXPECT_DOUBLE_EQ(annot("over").y.value_or(0), 280);
    // The whole drag counts as one step, and the clicks that only selected something add none.
    EXPECT_EQ(undoDepth(doc()), 1u);
}

// On a page drawn in bands (an annotation below a plot) the knob turns an object as a user sees it at
// a fitted zoom, and the toolbar's Angle and the inspector's Rotation follow it.
TEST_F(ObjectReachTest, TheAngleFieldsFollowTheKnobOnAPageDrawnInBands) {
    zoom(0.6);
    page({rect("under", 60, 60, 80, 80, 1), rect("over", 300, 300, 120, 60, 3)}, {plot("P", 100, 100, 200, 200, 2)});
    ASSERT_TRUE(view->annotationBandsForZOrder());
    click({700, 50});
    click({360, 330});
    ASSERT_EQ(selection(), std::vector<std::string>{"over"});
    ASSERT_EQ(view->toolbar->angleField->text().toStdString(), "0");
    // The knob stands at a fixed distance on screen, so 32 is turned into page units at the
    // current zoom. With a plain 32 the press would miss the knob at a zoom of 0.6.
    const auto knob = kestrilo::LayoutHandleGeom::rotateGeom(annot("over"), overlay().screenToPage(32)).value();
    const QPointF centre(knob.center.x, knob.center.y);
    // A point 150 page units from the object's centre at the given angle. Page y grows downwards,
    // so 0 is to the right and 90 is below.
    const auto toward = [&](double deg) {
        const double r = deg * M_PI / 180;
        return centre + QPointF(std::cos(r), std::sin(r)) * 150;
    };
    press({knob.handle.x, knob.handle.y});
    move(toward(40));
    // The pointer stops at 61 degrees while the rotation expected is exactly 60, so the test also
    // covers the snapping of the turn.
    move(toward(61));
    release(toward(61));
    settle();
    ASSERT_EQ(annot("over").rotation.value_or(0), 60);
    EXPECT_EQ(view->toolbar->angleField->text().toStdString(), "60") << "the toolbar's angle follows the knob";
    EXPECT_EQ(view->inspector->rotField->text().toStdString(), "60") << "and so does the inspector's rotation";

    // Every other change of the page's objects shows there as well: a step back, a nudge.
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_EQ(annot("over").rotation.value_or(0), 0);
    ASSERT_TRUE(selection().empty()) << "the step back takes the selection with it";
    EXPECT_FALSE(view->inspector->isVisible()) << "an inspector of nothing, showing " << view->inspector->rotField->text().toStdString();
    // The step back emptied the selection, so the object is selected anew before the fields can
    // show it.
    click({360, 330});
    ASSERT_EQ(selection(), std::vector<std::string>{"over"});
    EXPECT_EQ(view->toolbar->angleField->text().toStdString(), "0");
    // Remembered as text and later compared only for a change, since the shown value depends on
    // unit and number format. The amount is checked on the annotation: Shift with the arrow moves
    // it by 10, from 300 to 310.
    const QString x = view->inspector->xField->text(), xCm = view->toolbar->objXCm->text();
    key(Qt::Key_Right, Qt::ShiftModifier);
    settle();
    ASSERT_DOUBLE_EQ(annot("over").x.value_or(0), 310);
    EXPECT_NE(view->inspector->xField->text().toStdString(), x.toStdString()) << "nudged";
    EXPECT_NE(view->toolbar->objXCm->text().toStdString(), xCm.toStdString()) << "nudged";
}

TEST_F(ObjectReachTest, ADoubleClickEditsTheTextInsideEveryShapeThatHoldsOne) {
    kestrilo::Annotation ellipse = rect("ellipse", 300, 100, 120, 80);
    ellipse.type = "ellipse";
    kestrilo::Annotation polygon;
    polygon.id = "polygon", polygon.type = "polygon", polygon.color = "#000000", polygon.fillColor = "#00ff00", polygon.size = 1;
    polygon.points = kestrilo::PolygonPoints{{100, 300}, {220, 300}, {220, 400}, {100, 400}};
    polygon.closed = true;
    kestrilo::Annotation bezier;
    bezier.id = "bezier", bezier.type = "bezier", bezier.color = "#000000", bezier.fillColor = "#0000ff", bezier.size = 1;
    // Sets only the letter and the end point, which is all that a move or a straight line needs.
    // Curves would need control points too.
    const auto command = [](const char* letter, double x, double y) {
        kestrilo::BezierCmd2 c;
        c.cmd = letter;
        c.x = x, c.y = y;
        return c;
    };
    // Four corners from (300, 300) to (420, 400). The closed flag joins the last one to the first,
    // giving an area with an inside to click.
    bezier.commands = std::vector<kestrilo::BezierCmd2>{command("M", 300, 300), command("L", 420, 300), command("L", 420, 400),
                                                         command("L", 300, 400)};
    bezier.closed = true;
    page({rect("rect", 100, 100, 120, 80), ellipse, polygon, bezier});
    // Each point is the middle of its shape, well away from the outline: the rectangle runs from
    // (100, 100) to (220, 180), so its middle is (160, 140).
    const struct {
        const char* id;
        QPointF inside;
    } cases[] = {{"rect", {160, 140}}, {"ellipse", {360, 140}}, {"polygon", {160, 350}}, {"bezier", {360, 350}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        click({700, 50});
        doubleClick(c.inside);
        ASSERT_TRUE(view->annotTextEditor);
        // The editor carries the shape's own id, so the typed text is stored in the shape itself.
        // A new text annotation would have another id and raise the count above 4.
        EXPECT_EQ(view->annotTextEditor->annotId, c.id);
        EXPECT_TRUE(view->editingShapeText());
        QTest::keyClicks(view->annotTextEditor, "in");
        QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
        settle();
        EXPECT_EQ(annot(c.id).text, std::optional<std::string>("in"));
        EXPECT_EQ(annotCount(), 4u) << "no text box of its own";
    }
}

TEST_F(ObjectReachTest, AClickOnASelectedTextsBorderBandSelectsWithoutEditing) {
    page({textAnnot("t", 200, 200, 2, "Border band here")});
    const QRectF box = textBox("t");
    ASSERT_GT(box.width(), 40);
    click(box.center());
    ASSERT_EQ(selection(), std::vector<std::string>{"t"});
    ASSERT_FALSE(view->annotTextEditor);
    // Points 2 or 3 units inside the left, top and lower right edges. The text is already
    // selected, so a click at its centre would now edit it; these must not.
    for (const QPointF at : {QPointF(box.left() + 2, box.center().y()), QPointF(box.center().x(), box.top() + 2),
                             QPointF(box.right() - 3, box.bottom() - 2)}) {
        click(at);
        EXPECT_FALSE(view->annotTextEditor) << at.x() << "," << at.y();
        EXPECT_EQ(selection(), std::vector<std::string>{"t"});
    }
    // The band is for moving the text.
    drag({box.left() + 2, box.center().y()}, {box.left() + 32, box.center().y()});
    EXPECT_FALSE(view->annotTextEditor);
    EXPECT_DOUBLE_EQ(annot("t").x.value_or(0), 230);
}

TEST_F(ObjectReachTest, TheTextButtonAndMenuRowAddBoxesDownTheDiagonal) {
    for (const char* typed : {"one", "two"}) {
        // On the second pass the editor of "one" is still open. The button has to end that edit,
        // keep its text and open a new box.
        clickWidget("addTextButton");
        ASSERT_TRUE(view->annotTextEditor);
        QTest::keyClicks(view->annotTextEditor, typed);
    }
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();
    // Each box is set 24 units further right and down than the one before: 40, then 64, and 88 for
    // the third one below.
    EXPECT_EQ(textOrigins(), (std::vector<std::pair<double, double>>{{40, 40}, {64, 64}}));
    EXPECT_EQ(view->tools().mode(), "select") << "the tool stays";

    std::unique_ptr<sorvane::AppDelegate> own;
    sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
    if (!delegate) own = std::make_unique<sorvane::AppDelegate>(), delegate = own.get();
    delegate->buildMainMenu();
    QAction* row = delegate->action("menuAddText");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text().toStdString(), L("テキストを追加"));
    // Two boxes have been added so far, which places the next at 40 + 2 * 24 = 88.
    EXPECT_EQ(view->annotTextN, 2);
    // Called by name, as a menu command is. invokeMethod returns false if the view has no
    // invokable method of that name, so renaming it fails here.
    ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "menuAddText")) << "what the row sends to the layout shown";
    ASSERT_TRUE(view->annotTextEditor);
    QTest::keyClicks(view->annotTextEditor, "three");
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();
    EXPECT_EQ(textOrigins().back(), (std::pair<double, double>{88, 88}));
}

// A box added and left empty is taken back whole: nothing on the page, no undo step and no unsaved
// mark, whether the text button or a double click added it; a box that keeps its text marks it.
TEST_F(ObjectReachTest, AnEmptyBoxTakenBackLeavesTheWorkspaceUnmodified) {
    ASSERT_FALSE(session->wsDirty());
    // Measured once, before either way is tried, so the undo depth must come back to the same
    // value after each.
    const size_t depth = undoDepth(doc());
    const struct {
        const char* how;
        std::function<void()> add;
    } ways[] = {{"text button", [&] { clickWidget("addTextButton"); }}, {"double click", [&] { doubleClick({400, 400}); }}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.add();
        ASSERT_TRUE(view->annotTextEditor);
        EXPECT_TRUE(session->wsDirty()) << "the open box is a change";
        // A click on bare paper ends the edit. As nothing was typed, the box has to vanish
        // together with its undo step and the unsaved mark.
        click({600, 600});
        ASSERT_FALSE(view->annotTextEditor);
        EXPECT_EQ(annotCount(), 0u);
        EXPECT_EQ(undoDepth(doc()), depth);
        EXPECT_FALSE(session->wsDirty()) << "nothing is left to save";
    }
    // The counterpart: the same button and the same closing click, but with text typed, so the box
    // and the mark stay.
    clickWidget("addTextButton");
    ASSERT_TRUE(view->annotTextEditor);
    QTest::keyClicks(view->annotTextEditor, "kept");
    click({600, 600});
    EXPECT_EQ(annotCount(), 1u);
    EXPECT_TRUE(session->wsDirty());
}

TEST_F(ObjectReachTest, ATextAddedWhileAnEmptyOneIsOpenIsTheSelectedOne) {
    const size_t depth = undoDepth(doc());
    doubleClick({400, 400});
    ASSERT_TRUE(view->annotTextEditor);
    // The id is copied out because this editor is gone once the next box is opened.
    const std::string empty = view->annotTextEditor->annotId;
    clickWidget("addTextButton");
    ASSERT_TRUE(view->annotTextEditor);
    const std::string added = view->annotTextEditor->annotId;
    EXPECT_NE(added, empty);
    EXPECT_FALSE(doc().annotationForId(empty)) << "the empty box goes";
    // Removing the empty box happens while the new one is being opened and must not disturb the
    // new one's selection.
    EXPECT_EQ(selection(), std::vector<std::string>{added});
    QTest::keyClicks(view->annotTextEditor, "kept");
    QTest::keyClick(view->annotTextEditor, Qt::Key_Escape);
    settle();
    EXPECT_EQ(selection(), std::vector<std::string>{added});
    // The discarded box leaves no step behind, so two boxes opened and one kept add exactly one.
    EXPECT_EQ(undoDepth(doc()), depth + 1) << "one step for the one box that stays";
}

TEST_F(ObjectReachTest, AnAutoWidthTextFollowsTheCornerItIsWidenedBy) {
    kestrilo::Annotation a = textAnnot("w", 100, 100, 2, "Widen me");
    a.autoWidth = true;
    page({a});
    const auto geom = kestrilo::LayoutRender::handleLocalGeom(annot("w"));
    ASSERT_TRUE(geom);
    // The width as the handles see it, kept as the base for the widening: the drag below adds 40
    // to it.
    const double shown = geom->bbox.r - geom->bbox.l;
    ASSERT_GT(shown, 40);
    click(textBox("w").center());
    ASSERT_EQ(selection(), std::vector<std::string>{"w"});
    const QPointF corner(geom->bbox.r, geom->bbox.t);
    drag(corner, corner + QPointF(40, 0));
    const kestrilo::Annotation widened = annot("w");
    // The fallback is true, so a value that is missing fails just like one that is still on. The
    // check after the undo uses false for the same reason.
    EXPECT_FALSE(widened.autoWidth.value_or(true));
    const auto after = kestrilo::LayoutRender::handleLocalGeom(widened);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->bbox.r, corner.x() + 40, 1.0) << "the box's edge follows the corner";
    EXPECT_NEAR(after->bbox.r - after->bbox.l, shown + 40, 1.0);
    // Only the right edge moves. A box that grew about its centre would have shifted x away from
    // 100.
    EXPECT_DOUBLE_EQ(widened.x.value_or(0), 100);
    ASSERT_TRUE(doc().undo());
    EXPECT_TRUE(annot("w").autoWidth.value_or(false)) << "one step takes the widening back";
}

TEST_F(ObjectReachTest, APasteOnAnotherPageOfANewWorkspaceKeepsThePlace) {
    page({rect("r", 100, 120)});
    click({110, 130});
    ASSERT_EQ(selection(), std::vector<std::string>{"r"});
    key(Qt::Key_C, Qt::ControlModifier);
    clickWidget("newLayoutTab");
    // Layouts are counted from 0, so 1 is the new second page.
    ASSERT_EQ(doc().activeLayout(), 1);
    key(Qt::Key_V, Qt::ControlModifier);
    settle();
    ASSERT_EQ(annotCount(), 1u);
    const kestrilo::Annotation pasted = doc().active().annotsv()[0];
    EXPECT_DOUBLE_EQ(pasted.x.value_or(0), 100);
    EXPECT_DOUBLE_EQ(pasted.y.value_or(0), 120);
    // On its own page a paste still steps aside.
    key(Qt::Key_V, Qt::ControlModifier);
    settle();
    ASSERT_EQ(annotCount(), 2u);
    // The second paste on the new page gives x = 100 again. What counts is the page the copy was
    // taken from, not whether a pasted object already lies at that place.
    EXPECT_DOUBLE_EQ(doc().active().annotsv()[1].x.value_or(0), 100) << "the copy's page is the first one";
}

}  // namespace
