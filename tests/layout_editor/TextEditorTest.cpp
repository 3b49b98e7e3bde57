// The in-place text editor on a real layout view: input method composition, the caret through the
// box's rotation and the zoom, caret and selection geometry on the system's own lines, styles,
// clipboard, the write-back with its undo rules, and the axis-title field.
#include "LayoutViewFixture.h"

#include "annotations/AnnotTextEdit.h"
#include "foundation/NumberText.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "text_editing/AxisLabelEditor.h"
#include "panels/ColorPicker.h"
#include "controls/ColorPickerControls.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "panels/LineSpacingPanel.h"
#include "controls/ValueDropdownField.h"
#include "plots/PlotLabelGeometry.h"
#include "render_records/ShapeText.h"
#include "support/ComposedScreen.h"
#include "text/AnnotFontResolver.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

using namespace layout_view_fixture;
using kestrilo::TextLayout::FlatRun;
using sorvane::AnnotTextEditor;

namespace {

// Builds the annotation only; nothing reaches a document until open() or addAnnots() takes it. The
// width of 2 is a mere start, because autoWidth lets the layout set the real one: the empty text
// further down ends up 6 wide. Size 18 and colour #000000 are the values that later checks compare
// runs with.
kestrilo::Annotation textBox(const std::string& id, double x, double y, const std::string& text, double rotation = 0,
                             const std::string& align = "left") {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "text";
    a.x = x, a.y = y, a.w = 2;
    a.text = text;
    a.color = "#000000";
    a.size = 18;
    a.textAlign = align;
    a.autoWidth = true;
    a.rotation = rotation;
    return a;
}

// Joins the runs with nothing between them, so a line break shows up only where a run's own text
// holds it. That lets a test compare the whole text without caring where the runs are split.
std::string plain(const std::vector<FlatRun>& runs) {
    std::string out;
    for (const FlatRun& r : runs) out += r.text;
    return out;
}

// Sends the composition as an input method would, with its cursor placed after the last composed
// character. The event carries no commit string, so nothing becomes text yet. sendEvent delivers
// it at once, and the caller can check the editor on its next line.
void preedit(AnnotTextEditor& editor, const QString& text) {
    QInputMethodEvent e(text, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1, QVariant())});
    QCoreApplication::sendEvent(&editor, &e);
}

// The default event has an empty composition, so this one event both ends a running composition
// and inserts the committed text.
void commit(AnnotTextEditor& editor, const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QCoreApplication::sendEvent(&editor, &e);
}

// Adds the text-editor steps to the layout view fixture. The editor that open() returns is the one
// held in view->annotTextEditor; ending the edit clears that member, so a test takes what it needs
// from the editor before finish() or Escape.
class TextEditorTest : public LayoutViewTest {
protected:
    // Opens the editor on a text of the page; null (with the failure recorded) when none opens.
    AnnotTextEditor* open(const kestrilo::Annotation& a) {
        // The view has to know the new annotation before an edit can start on it, hence the
        // refresh and the settling in between. Adding it this way leaves no undo step, which the
        // tests that count steps from zero rely on.
        addAnnots({a});
        view->refreshFromModel();
        settle();
        // The id is dereferenced unchecked, so the annotation passed in must have one.
        view->beginTextEditingAt(*a.id, std::nullopt, false);
        if (!view->annotTextEditor) ADD_FAILURE() << "no editor opened on " << *a.id;
        return view->annotTextEditor;
    }
    // The x of the caret standing at an index (the selection is put back afterwards).
    double caretXAt(AnnotTextEditor& e, int64_t index) {
        // Only start and length are remembered, not the direction. A selection set as (8, 3) has
        // its caret at 3 but comes back as (3, 8) with its caret at 8, so a test that needs a
        // backward selection's caret reads it before calling this.
        const int64_t loc = e.selectionLocation(), len = e.selectionLength();
        e.setSelection(index, index);
        // The caret rectangle is optional and is read here without a check, so the editor must
        // already have a layout. The x is local to the editor's unturned frame and starts at its
        // left edge.
        const double x = e.caretRect()->x();
        e.setSelection(loc, loc + len);
        return x;
    }
    // An expected width that does not come from the editor, taken with the shared font resolver.
    // Sizes are in points and the measurement wants pixels at 96 to the inch, so 18 pt is measured
    // as 18 * 4 / 3 = 24.
    double measured(const std::string& text, double sizePt, bool bold = false) {
        kestrilo::TextLayout::Model model;
        return kestrilo::TextLayout::measureText(model, text, sizePt * 4.0 / 3.0, bold, false,
                                                 kestrilo::AnnotFontResolver::shared());
    }
};

}  // namespace

TEST_F(TextEditorTest, ACompositionIsLaidOutOncePerChangeAndTheCommitLeavesItsText) {
    view->addTextBox(120, 120);
    AnnotTextEditor* editor = view->annotTextEditor;
    ASSERT_TRUE(editor);
    // Copied now because it is needed after Escape, when the view no longer holds the editor.
    const std::string id = editor->annotId;
    // Opening the editor may already have laid the text out, so the checks count from here: one
    // more for each of the two compositions and one for the commit, start + 3 in the end.
    const int64_t start = editor->relayouts;

    preedit(*editor, QStringLiteral("に"));
    EXPECT_EQ(editor->relayouts, start + 1);
    preedit(*editor, QStringLiteral("にほ"));
    EXPECT_EQ(editor->relayouts, start + 2);
    // The composition is shown in place, underlined, and is not yet text.
    const std::vector<FlatRun> shown = editor->displayRuns();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "にほ");
    EXPECT_EQ(shown[0].underline, std::optional<std::string>("single"));
    // The composition lives beside the text: displayRuns() includes it and collectRuns() does not,
    // while the annotation handed out for drawing does carry it, so the page can show it before it
    // is committed.
    EXPECT_TRUE(editor->collectRuns().empty());
    ASSERT_TRUE(view->editedTextAnnotation);
    EXPECT_EQ(view->editedTextAnnotation()->text, std::optional<std::string>("にほ"));

    // Ending the composition and inserting the text must share one layout. Laying out for each of
    // the two would give start + 4 here.
    commit(*editor, QStringLiteral("日本"));
    EXPECT_EQ(editor->relayouts, start + 3);
    EXPECT_TRUE(editor->preeditText().isEmpty());
    const std::vector<FlatRun> runs = editor->collectRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "日本");
    EXPECT_FALSE(runs[0].underline);
    // Indices count characters and not UTF-8 bytes: the two characters take six bytes, yet the
    // caret stands at 2.
    EXPECT_EQ(editor->caretIndex(), 2);

    // Escape ends the edit and keeps what was typed; it does not cancel.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(view->annotTextEditor);
    EXPECT_EQ(doc().annotationForId(id)->text, std::optional<std::string>("日本"));
    EXPECT_EQ(undoDepth(doc()), 1u) << "the new text is the one step its creation pushed";
}

TEST_F(TextEditorTest, TheInputMethodCaretFollowsTheTurnedBoxAndTheZoom) {
    for (const double zoom : {1.0, 2.0}) {
        for (const double rotation : {0.0, 90.0}) {
            SCOPED_TRACE("zoom " + std::to_string(zoom) + " rotation " + std::to_string(rotation));
            // The zoom has to settle before the editor opens, since the expected positions below
            // are worked out with the overlay's current page-to-widget mapping.
            view->scroll->setMagnification(zoom);
            settle();
            // The texts of earlier passes stay on the page, so each pass needs an id of its own:
            // t1_0, t1_90, t2_0 and t2_90.
            const std::string id = "t" + std::to_string(int(zoom)) + "_" + std::to_string(int(rotation));
            AnnotTextEditor* editor = open(textBox(id, 150, 150, "Hello", rotation));
            ASSERT_TRUE(editor);
            const QRectF caret = *editor->caretRect();
            // A caret at x = 0 would hide a mistake in the turn or the zoom, because every term
            // with caret.x() would vanish from the sums below.
            ASSERT_GT(caret.x(), 10) << "the caret stands after the text";
            const QRectF ime = editor->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
            // The frame's origin on screen, in the editor widget's coordinates.
            const QPointF origin = editor->mapFrom(view->editOverlay,
                                                   view->editOverlay->widgetPoint(editor->frame.topLeft()));
            // The caret is in page units inside the unturned frame, while the input method's
            // rectangle is in widget pixels. Unturned, only the zoom and the frame's origin come
            // in: a caret at x 50 that is 1 wide and 24 high stands at zoom 2 at origin + 100, 2
            // wide and 48 high.
            if (rotation == 0) {
                EXPECT_NEAR(ime.width(), 1 * zoom, 0.01);
                EXPECT_NEAR(ime.height(), caret.height() * zoom, 0.01);
                EXPECT_NEAR(ime.left(), origin.x() + caret.x() * zoom, 0.01);
                EXPECT_NEAR(ime.top(), origin.y() + caret.y() * zoom, 0.01);
            } else {
                // Turned clockwise by 90 degrees: the text runs down the screen, lines stack leftwards.
                EXPECT_NEAR(ime.width(), caret.height() * zoom, 0.01);
                // The turn swaps the caret's sides, so its width of 1 becomes the height on
                // screen.
                EXPECT_NEAR(ime.height(), 1 * zoom, 0.01);
                // A local point (x, y) lands at (-y, x) from the origin. A caret at (50, 0), 24
                // high, at zoom 2 has its top at origin + 100 and its right edge on the origin,
                // and reaches 48 to the left.
                EXPECT_NEAR(ime.top(), origin.y() + caret.x() * zoom, 0.01);
                EXPECT_NEAR(ime.right(), origin.x() - caret.y() * zoom, 0.01);
            }
            // Typing moves it along the text's direction.
            QTest::keyClicks(editor, "W");
            // Asked for again after the key press, since the first rectangle is a copy from before
            // it. The advance of a W at 18 pt is well over 5 page units, and the margin grows with
            // the zoom as the advance does.
            const QRectF after = editor->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
            if (rotation == 0)
                EXPECT_GT(after.left(), ime.left() + 5 * zoom);
            else
                EXPECT_GT(after.top(), ime.top() + 5 * zoom);
            // Ends this pass's edit so that the next zoom and turn start with no editor open.
            editor->finish();
        }
    }
}

TEST_F(TextEditorTest, CaretAndSelectionStandOnTheDrawnLines) {
    AnnotTextEditor* e = open(textBox("a", 100, 100, "abc\n"));
    ASSERT_TRUE(e);
    // The closing break opens a second, empty line, which counts as a line of the layout. "abc\n"
    // therefore has caret positions 0 to 4, with 3 still on the first line and 4 alone on the
    // second.
    ASSERT_EQ(e->layoutLineAdvances.size(), 2u);
    // After the last character of a line: right of its glyphs; at the end of the empty second line:
    // at its start, one line down.
    EXPECT_NEAR(caretXAt(*e, 3), measured("abc", 18), 0.01);
    EXPECT_EQ(caretXAt(*e, 0), 0);
    e->setSelection(4, 4);
    EXPECT_EQ(e->caretRect()->x(), 0);
    // A line starts where the advances of the lines above it add up to, so the second line's top
    // is exactly the first advance.
    EXPECT_NEAR(e->caretRect()->y(), e->layoutLineAdvances[0], 1e-9);
    e->finish();

    AnnotTextEditor* centred = open(textBox("c", 100, 300, "abcdef\n", 0, "center"));
    ASSERT_TRUE(centred);
    // Index 7 is behind the break that follows the six letters, on the empty line.
    centred->setSelection(7, 7);
    EXPECT_NEAR(centred->caretRect()->x(), centred->frame.width() / 2, 1e-9) << "an empty centred line";
    centred->finish();

    // An empty auto-width text still gets a box of 6 by at least 2.
    AnnotTextEditor* empty = open(textBox("e", 100, 500, ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frame.width(), 6);
    EXPECT_GE(empty->frame.height(), 2);
    empty->finish();
}

TEST_F(TextEditorTest, SelectionsKeepTheirAnchorAndAreClamped) {
    AnnotTextEditor* e = open(textBox("s", 100, 100, "abcdefghij"));
    ASSERT_TRUE(e);
    // The first argument is the anchor and the second the caret, in either order.
    e->setSelection(8, 3);  // dragged from 8 back to 3
    EXPECT_EQ(e->caretIndex(), 3);
    // Measured first: measuring moves the selection (and compilers order arguments differently).
    const double caretX = e->caretRect()->x();
    EXPECT_NEAR(caretX, caretXAt(*e, 3), 1e-9);
    // Set anew, and forwards this time: the anchor is 3 and the caret 8.
    e->setSelection(3, 8);
    EXPECT_EQ(e->caretIndex(), 8);
    // The pair in brackets is start and length, so (3,5) covers the characters from 3 up to 8.
    EXPECT_EQ(e->selectionDescription(), "sel=(3,5) anchor=3 caret=8");

    // One rectangle from the third character to the eighth.
    const std::vector<QRectF> rects = e->selectionRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].left(), caretXAt(*e, 3), 1e-9);
    EXPECT_NEAR(rects[0].right(), caretXAt(*e, 8), 1e-9);
    e->finish();

    AnnotTextEditor* five = open(textBox("f", 100, 200, "abcde"));
    ASSERT_TRUE(five);
    // Both ends are clamped to the text. The anchor 10 becomes 5, the end of "abcde", and with the
    // caret at 3 that leaves start 3 and length 2.
    five->setSelection(10, 3);
    EXPECT_EQ(five->selectionLocation(), 3);
    EXPECT_EQ(five->selectionLength(), 2);
    five->finish();
}

TEST_F(TextEditorTest, TwoParagraphsGiveTwoSelectionLinesAndTheirParagraphIndices) {
    AnnotTextEditor* e = open(textBox("p", 100, 100, "ab\ncd"));
    ASSERT_TRUE(e);
    // In "ab\ncd" the break is character 2, so c starts at 3 and index 4 lies between c and d, in
    // paragraph 1. The result is the first and last paragraph touched, equal for a bare caret and
    // (0, 1) for the selection from 1 to 4.
    e->setSelection(4, 4);
    EXPECT_EQ(e->caretLineInfo(), std::make_pair(int64_t(1), int64_t(1)));
    e->setSelection(1, 4);
    EXPECT_EQ(e->caretLineInfo(), std::make_pair(int64_t(0), int64_t(1)));
    e->setSelection(0, 5);
    const std::vector<QRectF> rects = e->selectionRects();
    // One rectangle for each line, not one box around both; the second begins one line advance
    // below the first.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].top(), 0);
    EXPECT_NEAR(rects[1].top(), e->layoutLineAdvances[0], 1e-9);
    // The caret at the start of the second line stands at its left, a line down.
    e->setSelection(3, 3);
    EXPECT_EQ(e->caretRect()->x(), 0);
    EXPECT_GT(e->caretRect()->y(), 10);
    e->finish();
}

// A right click in the edited text opens the editor's menu, whose line-spacing row acts on the lines
// of the editor's selection only; what it sets outlives the end of the edit.
TEST_F(TextEditorTest, TheEditorsMenuSpacesTheLinesOfTheSelection) {
    AnnotTextEditor* e = open(textBox("ls", 100, 100, "ab\ncd\nef"));
    ASSERT_TRUE(e);
    e->setSelection(4, 4);  // the caret in "cd"
    bool picked = false;
    // The press further down returns only once the menu has closed, so the row must be picked from
    // a timer started beforehand. The function starts itself again every 10 ms until a popup is
    // open.
    std::function<void()> pick = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return QTimer::singleShot(10, pick);
        for (QAction* row : menu->actions())
            if (row->objectName() == "editorLineSpacing") {
                picked = true;
                // Clicks the row in the menu's own coordinates as a user would, which also closes
                // the menu.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(row).center());
                return;
            }
        // Without the row the menu still has to close, or the press below would never return and
        // the test would hang instead of failing.
        menu->close();
    };
    QTimer::singleShot(10, pick);
    // A page point just inside the box, whose top left corner is at (100, 100), so that the press
    // lands on the edited text and not on the page.
    const QPointF at = view->editOverlay->widgetPoint({106, 110});
    QMouseEvent press(QEvent::MouseButtonPress, at, view->editOverlay->mapToGlobal(at), Qt::RightButton, Qt::RightButton, {});
    QApplication::sendEvent(view->editOverlay, &press);
    ASSERT_TRUE(picked) << "the editor's menu has no line-spacing row";
    sorvane::LineSpacingPanel* panel = nullptr;
    // The panel is a window of its own and not a child of the view, so it is looked for among the
    // visible top-level widgets.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<sorvane::LineSpacingPanel*>(w); p && p->isVisible()) panel = p;
        return panel != nullptr;
    }, 3000));
    // The ending of the title says "this line only", which shows that the panel took its target
    // from the editor's caret and not from the whole text.
    EXPECT_TRUE(panel->windowTitle().endsWith(QString::fromStdString(kestrilo::Loc("（この行のみ）"))))
        << panel->windowTitle().toStdString();
    // setText() does not emit editingFinished, the signal a user's Return or loss of focus would
    // give, so it is sent by hand.
    panel->multField->setText("2");
    emit panel->multField->editingFinished();
    ASSERT_TRUE(view->annotTextEditor) << "the panel does not end the edit";
    // The end of the edit writes the text back to the document and must not overwrite the spacing
    // the panel has just set.
    view->annotTextEditor->finish();
    panel->close();
    const std::optional<kestrilo::Annotation> a = doc().annotationForId("ls");
    ASSERT_TRUE(a && a->spacing().paraLineSpacing);
    const std::vector<kestrilo::ParaSpacing>& paras = *a->spacing().paraLineSpacing;
    ASSERT_GE(paras.size(), 2u);
    // The entries go by paragraph: "ab" is 0 and "cd", where the caret stood, is 1.
    EXPECT_EQ(paras[1].mode, std::optional<std::string>("mult"));
    EXPECT_EQ(paras[1].value, std::optional<double>(2));
    EXPECT_NE(paras[0].value, std::optional<double>(2)) << "the first line keeps its spacing";
}

// Ctrl+D while a text is edited ends the edit and duplicates the text as typed, both drawn.
TEST_F(TextEditorTest, DuplicatingWhileEditingCopiesTheTypedText) {
    AnnotTextEditor* e = open(textBox("d", 100, 100, "Sample"));
    ASSERT_TRUE(e);
    e->setSelection(6, 6);
    QTest::keyClicks(e, " 0001");
    // The key goes to the editor, which has the focus, and not to the view. The typed text must be
    // written back before the copy is made, or the copy would still read "Sample".
    QTest::keyClick(e, Qt::Key_D, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(view->annotTextEditor) << "the edit has ended";
    const auto annots = doc().activeRef().annotsv();
    ASSERT_EQ(annots.size(), 2u);
    for (const kestrilo::Annotation& a : annots) EXPECT_EQ(a.text, std::optional<std::string>("Sample 0001")) << a.id.value_or("");
    // The copy comes after the original in the list, so it is entry 1.
    EXPECT_EQ(doc().selSet(), std::vector<std::string>{*annots[1].id}) << "the copy is selected";
    EXPECT_FALSE(view->dragActiveAnnotIds) << "no object is left out of the drawn page";
}

TEST_F(TextEditorTest, ADoubleClickPicksTheWordOrTheSpace) {
    AnnotTextEditor* e = open(textBox("w", 100, 100, "ab cd"));
    ASSERT_TRUE(e);
    const double y = e->caretRect()->center().y();
    // The space in "ab cd" is character 2, between the caret positions 2 and 3. Half a unit left
    // of its middle the point is still on the space, so the space alone is picked, start 2 and
    // length 1.
    const double spaceMid = (caretXAt(*e, 2) + caretXAt(*e, 3)) / 2;
    e->selectWordAtPoint(spaceMid - 0.5, y);
    EXPECT_EQ(std::make_pair(e->selectionLocation(), e->selectionLength()), std::make_pair(int64_t(2), int64_t(1)));
    // The middle of c, the first letter of the second word: the whole word is taken, start 3 and
    // length 2.
    e->selectWordAtPoint((caretXAt(*e, 3) + caretXAt(*e, 4)) / 2, y);
    EXPECT_EQ(std::make_pair(e->selectionLocation(), e->selectionLength()), std::make_pair(int64_t(3), int64_t(2)));
    e->finish();
}

TEST_F(TextEditorTest, ClicksOnATurnedTextPlaceTheCaretUnderThePointOnScreen) {
    AnnotTextEditor* e = open(textBox("r", 300, 200, "abcdef", 90));
    ASSERT_TRUE(e);
    // The fourth character of the turned text, found on screen: its local x runs down the page.
    const double local = (caretXAt(*e, 3) + caretXAt(*e, 4)) / 2 - 1;
    // editorPagePoint() applies the box's turn to a local point and placeEditorCaret() has to take
    // it off again, so the two must agree for the caret to land on 3.
    const QPointF page = view->editorPagePoint(QPointF(local, e->caretRect()->center().y()));
    view->placeEditorCaret(page);
    EXPECT_EQ(e->caretIndex(), 3);
    // The unturned point would lie beside the text, not on its fourth character.
    EXPECT_NE(e->characterIndexForInsertion(page - e->frame.topLeft()), 3);
    e->finish();
}

TEST_F(TextEditorTest, TogglesActOnTheSelectionOrOnlyOnWhatIsTypedNext) {
    AnnotTextEditor* e = open(textBox("b", 100, 100, "one two"));
    ASSERT_TRUE(e);
    e->setSelection(0, 3);
    // Only "one" is bold after this, which makes the selection of all seven characters below a
    // mixed one.
    e->fmtBold();
    e->setSelection(0, 7);  // partly bold: all becomes bold, then none
    e->fmtBold();
    for (const FlatRun& r : e->collectRuns()) EXPECT_TRUE(r.bold) << r.text;
    e->fmtBold();
    for (const FlatRun& r : e->collectRuns()) EXPECT_FALSE(r.bold) << r.text;

    // The characters 4 to 7 are "two", the last run, which is why back() is looked at after each
    // change of script.
    e->setSelection(4, 7);
    e->fmtSub();
    e->fmtSup();  // sup on subscript makes it superscript
    EXPECT_EQ(e->collectRuns().back().script, std::optional<std::string>("sup"));
    EXPECT_TRUE(e->selectionTextStyle().superscript);
    e->fmtSup();  // and on superscript removes the script
    EXPECT_FALSE(e->collectRuns().back().script);

    // Nothing selected: bold changes the typing style only; the size restyles everything.
    e->setSelection(7, 7);
    e->fmtBold();
    // Still a single run: the toggle at a bare caret has not split or restyled the text. The style
    // waits for the next key, and the typed "!" then becomes a bold run of its own.
    EXPECT_EQ(e->collectRuns().size(), 1u);
    EXPECT_TRUE(e->selectionTextStyle().bold);
    QTest::keyClicks(e, "!");
    EXPECT_TRUE(e->collectRuns().back().bold);
    EXPECT_EQ(e->collectRuns().back().text, "!");
    e->setSelection(7, 7);
    // Unlike bold, a size set at a bare caret goes to the whole text, so both "one two" and "!"
    // must report 24.
    e->setSizePt(24);
    for (const FlatRun& r : e->collectRuns()) EXPECT_EQ(r.sizePt, 24) << r.text;

    // Sizes 18 and 24 under one selection report no size.
    e->setSelection(0, 3);
    e->setSizePt(18);
    // Covers all eight characters of "one two!", of which the first three are at 18 and the rest
    // at 24.
    e->setSelection(0, 8);
    EXPECT_FALSE(e->selectionTextStyle().sizePt);
    e->finish();
}

TEST_F(TextEditorTest, TheUnderlineMenuShowsTheOneStyleThatCoversTheSelection) {
    AnnotTextEditor* e = open(textBox("u", 100, 100, "abcd"));
    ASSERT_TRUE(e);
    // Builds a new menu on each call, since the check marks are set from the selection at that
    // moment. The styles sit one level down, in a submenu, and are told apart by the action's
    // data, not by its title, which may be translated.
    const auto checkedTitles = [&] {
        QMenu menu;
        e->buildUnderlineMenu(menu);
        std::vector<std::string> on;
        for (QAction* item : menu.actions())
            if (item->menu())
                for (QAction* sub : item->menu()->actions())
                    if (sub->isChecked()) on.push_back(sub->data().toString().toStdString());
        return on;
    };
    e->setSelection(0, 4);
    e->ctxUnderlinePick("dotted");
    EXPECT_EQ(checkedTitles(), std::vector<std::string>{"dotted"});
    // Only the last two characters change, so the whole text is now half dotted and half dashed.
    e->setSelection(2, 4);
    e->ctxUnderlinePick("dashed");
    e->setSelection(0, 4);
    EXPECT_EQ(checkedTitles(), std::vector<std::string>{""}) << "a mix shows only none";
    e->ctxUnderlinePick("");
    for (const FlatRun& r : e->collectRuns()) EXPECT_FALSE(r.underline);
    e->finish();
}

TEST_F(TextEditorTest, PastedHtmlKeepsBoldAndCopiesCarryHtmlAndPlainText) {
    AnnotTextEditor* e = open(textBox("h", 100, 100, ""));
    ASSERT_TRUE(e);
    auto* data = new QMimeData;
    // The HTML and the plain text give the same words, so only the bold run shows which of the two
    // was pasted.
    data->setHtml("<meta charset=\"utf-8\"><b>Bold</b> plain");
    data->setText("Bold plain");
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    std::vector<FlatRun> runs = e->collectRuns();
    ASSERT_EQ(plain(runs), "Bold plain");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_FALSE(runs[1].bold);
    EXPECT_EQ(runs[1].sizePt, 18) << "what the html leaves open comes from the typing style";

    e->setSelection(0, 4);
    QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
    // The object belongs to the clipboard and is good only until its content changes, so it is
    // read before anything else is copied.
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), "Bold");
    EXPECT_TRUE(copied->hasHtml());
    // Puts the caret behind the ten characters and drops the selection; a paste over the selected
    // "Bold" would replace it.
    e->setSelection(10, 10);
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    runs = e->collectRuns();
    EXPECT_EQ(plain(runs), "Bold plainBold");
    EXPECT_TRUE(runs.back().bold);
    EXPECT_EQ(runs.back().text, "Bold");
    e->finish();
}

// Other programs put whole documents on the clipboard: the head, its style sheet and the markers
// around the copied fragment are no text of the box.
TEST_F(TextEditorTest, PastedHtmlDocumentsGiveOnlyTheirBodyText) {
    // Qt's own export gives a whole document with a head and a style sheet. The line break in the
    // inserted text starts a new block, so the export also holds two paragraphs.
    QTextDocument rich;
    QTextCursor cursor(&rich);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setFontPointSize(32);
    format.setForeground(QColor(255, 0, 0));
    cursor.insertText("Ligand: ", format);
    format.setForeground(QColor(0, 0, 0));
    cursor.insertText("1\n2", format);
    struct Case {
        QString html;
        std::string text;
    };
    // The cases cover a full export, text outside the fragment markers (x and y must go), a
    // comment and a script inside the body, and a header element, which must not be taken for the
    // head. The last also has a style element in capitals that is never closed, so everything
    // after it is dropped.
    const Case cases[] = {
        {rich.toHtml(), "Ligand: 1\n2"},
        {"<html><head><title>T</title><style>b { color: red }</style></head><body>x<!--StartFragment--><b>Bold</b> "
         "plain<!--EndFragment-->y</body></html>",
         "Bold plain"},
        {"<html><body><!-- a note --><script>var a = 1;</script><b>B</b><style>p {}</style>c</body></html>", "Bc"},
        {"<header>kept</header><STYLE type=\"text/css\">p {}", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The pointer difference is the case's index, 0 to 3, which gives the ids doc0 to doc3 and
        // boxes 60 apart, from y 100 to 280.
        AnnotTextEditor* e = open(textBox("doc" + std::to_string(&c - cases), 100, 100 + 60 * double(&c - cases), ""));
        ASSERT_TRUE(e);
        auto* data = new QMimeData;
        data->setHtml(c.html);
        data->setText(QString::fromStdString(c.text));
        QGuiApplication::clipboard()->setMimeData(data);
        e->pasteClipboard();
        const std::vector<FlatRun> runs = e->collectRuns();
        EXPECT_EQ(plain(runs), c.text);
        // Only the first case carries a colour and a size of its own, so its format alone is
        // checked.
        if (&c == cases) {
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(runs[0].text, "Ligand: ");
            // Compared as colours, so the way the hex digits are written does not matter.
            EXPECT_EQ(QColor(QString::fromStdString(runs[0].color)), QColor(255, 0, 0));
            EXPECT_TRUE(runs[0].bold);
            EXPECT_EQ(runs[0].sizePt, 32);
            EXPECT_EQ(e->layoutLineAdvances.size(), 2u);
        }
        e->finish();
    }
}

// A copied text that ends with a line break: the caret goes to the new line at the height of the
// pasted text, and typing there goes on in its style; a break is one line, whatever its kind.
TEST_F(TextEditorTest, APasteEndingInALineBreakLeavesTheCaretOnALineOfThePastedSize) {
    // Makes the HTML of a 32 pt bold text with the given ending, exported by Qt as another
    // program's copy would be.
    const auto documentOf = [](const QString& rest) {
        QTextDocument rich;
        QTextCursor cursor(&rich);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setFontPointSize(32);
        cursor.insertText("Ligand " + rest, format);
        return rich.toHtml();
    };
    struct Case {
        QString html;
        std::string text;
    };
    // The first four differ only in the kind of break, line feed, carriage return with line feed,
    // paragraph separator or line separator, and must give the same text. In the last one the
    // paragraph that holds only a br counts as one empty line, not two.
    const Case cases[] = {
        {documentOf("X\n"), "Ligand X\n"},
        {documentOf("X\r\n"), "Ligand X\n"},
        {documentOf(QString("X") + QChar(0x2029)), "Ligand X\n"},
        {documentOf(QString("X") + QChar(0x2028)), "Ligand X\n"},
        {"<body><p><b style=\"font-size:32pt\">a</b></p><p><br></p><p><b style=\"font-size:32pt\">b</b></p></body>",
         "a\n\nb"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        AnnotTextEditor* e = open(textBox("end" + std::to_string(n), 100, 100 + 150 * double(n), ""));
        ++n;
        ASSERT_TRUE(e);
        // Hands the content straight to the editor, so the clipboard plays no part in these cases.
        e->pasteContent(c.html, QString::fromStdString(c.text));
        EXPECT_EQ(plain(e->collectRuns()), c.text);
        // One line more than there are breaks: "Ligand X\n" gives 2 and "a\n\nb" gives 3.
        const size_t lines = size_t(std::count(c.text.begin(), c.text.end(), '\n')) + 1;
        ASSERT_EQ(e->layoutLineAdvances.size(), lines);
        const double lineHeight = e->layoutLineAdvances.front();
        // 32 pt is about 42.7 pixels, whereas a line at the box's own 18 pt would stay well below
        // 40.
        EXPECT_GT(lineHeight, 40) << "a line of 32 pt text";
        ASSERT_TRUE(e->caretRect());
        // In the first four cases the caret is on the empty last line, which has no glyphs to take
        // a height from, so its height must come from the pasted style.
        EXPECT_NEAR(e->caretRect()->height(), lineHeight, 0.01);
        e->insertText("Y");
        EXPECT_EQ(e->collectRuns().back().sizePt, 32);
        EXPECT_TRUE(e->collectRuns().back().bold);
        e->finish();
    }
    // Our own copy of a text that ends with its break keeps the break.
    AnnotTextEditor* from = open(textBox("own", 400, 100, "a\n"));
    ASSERT_TRUE(from);
    // Selects the letter and the break behind it, both characters of the text.
    from->setSelection(0, 2);
    from->copySelection();
    from->finish();
    AnnotTextEditor* to = open(textBox("ownPaste", 400, 300, ""));
    ASSERT_TRUE(to);
    to->pasteClipboard();
    EXPECT_EQ(plain(to->collectRuns()), "a\n");
    to->finish();
}

TEST_F(TextEditorTest, EndingAnEditWritesBackWithTheUndoStepsItShould) {
    // Unchanged: no step.
    AnnotTextEditor* e = open(textBox("x", 100, 100, "same"));
    ASSERT_TRUE(e);
    QTest::keyClick(e, Qt::Key_Escape);
    // Neither adding the box nor an edit without a change may leave a step.
    EXPECT_EQ(undoDepth(doc()), 0u);

    // Typed into and ended with Esc: the text is kept, one step takes it back.
    view->beginTextEditingAt("x", std::nullopt, false);
    // Each edit has its own editor, so the pointer is taken anew after every start.
    e = view->annotTextEditor;
    ASSERT_TRUE(e);
    QTest::keyClicks(e, " more");
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_EQ(doc().annotationForId("x")->text, std::optional<std::string>("same more"));
    EXPECT_EQ(undoDepth(doc()), 1u);

    // Emptied: deleted, one undo brings it back.
    view->beginTextEditingAt("x", std::nullopt, false);
    e = view->annotTextEditor;
    ASSERT_TRUE(e);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    e->finish();
    // An emptied text box is removed from the page altogether rather than kept without text.
    EXPECT_FALSE(doc().annotationForId("x"));
    ASSERT_TRUE(doc().undo());
    // The undo returns "same more" and not "same", so the deletion is a step apart from the typing
    // before it.
    EXPECT_EQ(doc().annotationForId("x")->text, std::optional<std::string>("same more"));

    // A new text left empty leaves the page as before the add, and its step is gone.
    const size_t depth = undoDepth(doc());
    const size_t count = doc().active().annotsv().size();
    view->addTextBox(300, 300);
    ASSERT_TRUE(view->annotTextEditor);
    view->annotTextEditor->finish();
    EXPECT_EQ(doc().active().annotsv().size(), count);
    EXPECT_EQ(undoDepth(doc()), depth);
}

// The colour window's red, as a user clicks it.
void pickRed(sorvane::LayoutView& view, QWidget* anchor) {
    view.presentColorPicker("stroke", anchor);
    // A failed ASSERT leaves only this helper, not the calling test, so callers must check the
    // colour themselves.
    ASSERT_TRUE(view.colorPicker);
    // Hidden cells are passed over, since a click on them would do nothing for a user, and the
    // search stops at the first red one. The cell's colour is in capitals while the runs store it
    // in lower case.
    for (auto* cell : view.colorPicker->findChildren<sorvane::ClosureColorCell*>())
        if (cell->isVisible() && cell->color == std::optional<std::string>("#FF3B30")) {
            QTest::mouseClick(cell, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no red cell in the colour window";
}

// Pixels of the composed canvas inside a page rectangle that are red, and that are dark.
std::pair<int, int> redAndDark(sorvane::LayoutView& view, QRectF page) {
    // The picture is taken anew on each call, so a caller can repeat this while it waits for the
    // drawing to catch up.
    const QImage screen = sorvane::testing::composedWidget(*view.canvas());
    const double dpr = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    // Goes from page units to widget points and then to the picture's device pixels. Two corners
    // are enough because the rectangle is never turned.
    const QPointF a = view.editOverlay->widgetPoint(page.topLeft()) * dpr, b = view.editOverlay->widgetPoint(page.bottomRight()) * dpr;
    int red = 0, dark = 0;
    // Clamped to the picture, so a rectangle that is partly off the canvas counts only what is
    // visible.
    for (int y = std::max(0, int(a.y())); y < std::min(screen.height(), int(b.y())); ++y)
        for (int x = std::max(0, int(a.x())); x < std::min(screen.width(), int(b.x())); ++x) {
            const QRgb c = screen.pixel(x, y);
            // The limits leave room for blended glyph edges. The picked #ff3b30 is (255, 59, 48)
            // and counts as red, black counts as dark, and the white page counts as neither.
            if (qRed(c) > 180 && qGreen(c) < 120 && qBlue(c) < 120) ++red;
            if (qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80) ++dark;
        }
    return {red, dark};
}

// Selected words take the colour window's colour in the open editor (on screen while editing and
// after), as one undo step; a text of several runs coloured whole takes it in every run.
TEST_F(TextEditorTest, TheColourWindowColoursTheSelectedWordsAndAWholeTextOfSeveralRuns) {
    auto* anchor = new QWidget(view.get());
    anchor->setGeometry(300, 600, 30, 20);
    anchor->show();
    AnnotTextEditor* e = open(textBox("t", 100, 100, "the EGF receptor"));
    ASSERT_TRUE(e);
    view->scroll->setMagnification(1);
    settle();
    e->setSelection(4, 7);
    const QRectF box = e->frame;
    // In "the EGF receptor" the three letters run from 4 to 7. The second rectangle starts at 8,
    // behind the space, so that a red edge of the F does not reach it. caretXAt() puts the
    // selection back, so the word is still selected when the colour is picked.
    const QRectF egf(box.x() + caretXAt(*e, 4), box.y(), caretXAt(*e, 7) - caretXAt(*e, 4), box.height());
    const QRectF rest(box.x() + caretXAt(*e, 8), box.y(), caretXAt(*e, 16) - caretXAt(*e, 8), box.height());
    const size_t before = undoDepth(doc());
    pickRed(*view, anchor);
    // The colour window takes the mouse while the text is open, and the very same editor must
    // still be there afterwards.
    ASSERT_EQ(view->annotTextEditor, e) << "picking a colour ended the edit";
    std::vector<std::string> colours;
    for (const FlatRun& r : e->collectRuns()) colours.push_back(r.text + ":" + r.color);
    // The run is cut at the selection's ends, so the space before the word stays with "the" and
    // the one after it goes with "receptor".
    EXPECT_EQ(colours, (std::vector<std::string>{"the :#000000", "EGF:#ff3b30", " receptor:#000000"}));
    EXPECT_TRUE(waitFor([&] { return redAndDark(*view, egf).first > 20; }, 3000)) << "the words are not red on screen";
    e->finish();
    EXPECT_EQ(undoDepth(doc()), before + 1) << "one undo step for the edit, none empty";
    std::vector<std::string> stored;
    // Reads the runs back from the stored annotation, which shows whether the write-back kept the
    // cuts and colours the editor had.
    for (const FlatRun& r : kestrilo::AnnotTextEdit::seedRuns(*doc().annotationForId("t"))) stored.push_back(r.text + ":" + r.color);
    EXPECT_EQ(stored, colours) << "the edit's end wrote other runs back";
    EXPECT_TRUE(waitFor([&] {
        const auto [redEgf, darkEgf] = redAndDark(*view, egf);
        const auto [redRest, darkRest] = redAndDark(*view, rest);
        return redEgf > 20 && darkRest > 20 && redRest == 0;
    }, 3000)) << "the page does not show the coloured words alone in red";
    ASSERT_TRUE(doc().undo());
    for (const FlatRun& r : kestrilo::AnnotTextEdit::seedRuns(*doc().annotationForId("t"))) EXPECT_EQ(r.color, "#000000");

    // Not editing: an italic and a superscript run, the whole text selected.
    kestrilo::Annotation styled = textBox("s", 100, 300, "x");
    // Gives the text three runs, an italic one, a plain one and a superscript one, so that a
    // colour for the whole text has styles it could lose.
    kestrilo::AnnotTextEdit::apply(styled, {FlatRun{"E", "#000000", false, true, std::nullopt, 18, std::nullopt},
                                            FlatRun{"GF", "#000000", false, false, std::nullopt, 18, std::nullopt},
                                            FlatRun{"2", "#000000", false, false, std::nullopt, 18, std::string("sup")}});
    addAnnots({styled});
    doc().setSel("s", std::nullopt);
    view->fullRefresh();
    const size_t depth = undoDepth(doc());
    doc().setSel("s", std::nullopt);
    pickRed(*view, anchor);
    const std::vector<FlatRun> runs = kestrilo::AnnotTextEdit::seedRuns(*doc().annotationForId("s"));
    ASSERT_EQ(runs.size(), 3u);
    for (const FlatRun& r : runs) EXPECT_EQ(r.color, "#ff3b30") << r.text;
    EXPECT_TRUE(runs[0].italic);
    EXPECT_EQ(runs[2].script, std::optional<std::string>("sup"));
    EXPECT_EQ(undoDepth(doc()), depth + 1);
    doc().undo();
    for (const FlatRun& r : kestrilo::AnnotTextEdit::seedRuns(*doc().annotationForId("s"))) EXPECT_EQ(r.color, "#000000");
}

TEST_F(TextEditorTest, ANewTextLeftEmptyAfterAnotherCheckpointKeepsThatHistory) {
    view->addTextBox(300, 300);
    ASSERT_TRUE(view->annotTextEditor);
    const std::string id = view->annotTextEditor->annotId;
    // Now the newest step is no longer the one the new text pushed. Dropping the newest when the
    // text turns out empty would throw away this other step, so the depth must stay as it is.
    doc().pushUndo();  // someone else's step while the new text is open
    const size_t depth = undoDepth(doc());
    view->annotTextEditor->finish();
    EXPECT_FALSE(doc().annotationForId(id));
    EXPECT_EQ(undoDepth(doc()), depth);
}

TEST_F(TextEditorTest, PressesOnTheEditedBoxPlaceTheCaretAndItsBorderEndsTheEdit) {
    AnnotTextEditor* e = open(textBox("o", 200, 200, "abcdefgh"));
    ASSERT_TRUE(e);
    view->scroll->setMagnification(1);
    settle();
    // Takes a page point, turns it into the overlay's whole pixels and clicks there. The short
    // wait runs the event loop, so that work queued by the click is done before the next check.
    const auto press = [&](QPointF page, Qt::KeyboardModifiers mods = {}) {
        const QPoint at = view->editOverlay->widgetPoint(page).toPoint();
        QTest::mousePress(view->editOverlay, Qt::LeftButton, mods, at);
        QTest::mouseRelease(view->editOverlay, Qt::LeftButton, mods, at);
        QTest::qWait(5);
    };
    const QPointF origin = e->frame.topLeft();
    const double mid = e->frame.height() / 2;
    // Half a unit right of the middle of c, so the nearer edge is the one behind it, index 3.
    press(origin + QPointF((caretXAt(*e, 2) + caretXAt(*e, 3)) / 2 + 0.5, mid));
    ASSERT_TRUE(view->annotTextEditor);
    EXPECT_EQ(e->caretIndex(), 3);
    // Shift keeps the anchor at 3 and moves the caret to 6, which gives start 3 and length 3.
    press(origin + QPointF((caretXAt(*e, 5) + caretXAt(*e, 6)) / 2 + 0.5, mid), Qt::ShiftModifier);
    EXPECT_EQ(std::make_pair(e->selectionLocation(), e->selectionLength()), std::make_pair(int64_t(3), int64_t(3)));
    EXPECT_EQ(e->window()->focusWidget(), e) << "the press gives the keys back to the text";
    // A drag from inside selects from where it was pressed.
    const QPoint from = view->editOverlay->widgetPoint(origin + QPointF((caretXAt(*e, 1) + caretXAt(*e, 2)) / 2 + 0.5, mid)).toPoint();
    const QPoint to = view->editOverlay->widgetPoint(origin + QPointF((caretXAt(*e, 6) + caretXAt(*e, 7)) / 2 + 0.5, mid)).toPoint();
    QTest::mousePress(view->editOverlay, Qt::LeftButton, {}, from);
    // The press falls right of the middle of b and so anchors at 2. The drag ends right of the
    // middle of g at 7, which selects five characters from 2. The release clears the anchor, so
    // later moves no longer select.
    EXPECT_EQ(view->editOverlay->editSelAnchor, std::optional<int64_t>(2));
    // Built by hand so that the move surely carries the held left button, without which it would
    // be no drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->editOverlay->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->editOverlay, &move);
    QTest::mouseRelease(view->editOverlay, Qt::LeftButton, {}, to);
    EXPECT_EQ(std::make_pair(e->selectionLocation(), e->selectionLength()), std::make_pair(int64_t(2), int64_t(5)));
    EXPECT_FALSE(view->editOverlay->editSelAnchor);
    // The border band ends the edit and selects the text for a drag.
    press(origin + QPointF(e->frame.width() - 1, 1));
    EXPECT_FALSE(view->annotTextEditor);
    EXPECT_EQ(doc().selSet(), std::vector<std::string>{"o"});
}

TEST_F(TextEditorTest, AClickElsewhereEndsTheEditAndKeepsTheText) {
    AnnotTextEditor* e = open(textBox("k", 200, 200, "kept"));
    ASSERT_TRUE(e);
    QTest::keyClicks(e, "!");
    // This page point is far from the box at (200, 200), on no object.
    QTest::mouseClick(view->editOverlay, Qt::LeftButton, {}, view->editOverlay->widgetPoint(QPointF(600, 700)).toPoint());
    ASSERT_TRUE(waitFor([&] { return !view->annotTextEditor; }, 2000));
    EXPECT_EQ(doc().annotationForId("k")->text, std::optional<std::string>("kept!"));
    EXPECT_FALSE(view->editingAnnotId());
}

TEST_F(TextEditorTest, AJapaneseCompositionInATurnedBoxIsDrawnWhereItIsTyped) {
    view->scroll->setMagnification(2);
    // Scrolls to the page's corner and lets the zoom finish before the editor opens, so that the
    // picture taken later shows the box at its final scale.
    view->scroll->scrollClipTo({0, 0});
    view->settleZoom();
    kestrilo::runMainQueueUntilIdle(5);
    AnnotTextEditor* e = open(textBox("jp", 120, 90, "図1 ", -30));
    ASSERT_TRUE(e);
    // Where the committed text ends. The composition is drawn from here to the new caret, so the
    // middle between the two is sure to lie in it.
    const double committedEnd = e->caretRect()->x();
    preedit(*e, QStringLiteral("にほんご"));
    const QRectF caret = *e->caretRect();
    // Four full-width characters at 18 pt are about 24 units each, 96 together, so the bound of 72
    // holds with room to spare but fails if even two of them are left out.
    EXPECT_GT(caret.x(), committedEnd + 4 * 18) << "the caret stands after the four composed characters";
    settle(150);
    const QImage screen = sorvane::testing::composedWidget(*view->canvas());
    ASSERT_FALSE(screen.isNull());
    saveScreenshot(screen, "text-editor-preedit-turned.png");
    // Ink where the composition is drawn, along the turned line between the text and the caret; none
    // where the unturned line would have put it.
    const QPointF inComposition = view->editorPagePoint(QPointF((committedEnd + caret.x()) / 2, caret.center().y()));
    // The point went through the box's turn first, so the small square lies on the tilted line as
    // it is drawn on the page.
    EXPECT_GT(inkInPage(*view, screen, QRectF(inComposition - QPointF(6, 6), QSizeF(12, 12))), 20);
    const QPointF unturned = e->frame.topLeft() + QPointF((committedEnd + caret.x()) / 2, caret.height() + 30);
    EXPECT_EQ(inkInPage(*view, screen, QRectF(unturned - QPointF(6, 6), QSizeF(12, 12))), 0);
    e->finish();
}

// --- Axis titles ---------------------------------------------------------------------------------------

TEST_F(TextEditorTest, AnAxisTitleIsEditedInPlaceWithOneUndoStep) {
    const std::string sample = loadSample(500);
    addItems({samplePlot("p", sample, 100, 100)});
    view->refreshFromModel();
    // The labels turn up only some time after the refresh, so the test waits for the plot's entry.
    ASSERT_TRUE(waitFor([&] { return view->plotLabelSets.count("p") > 0; }));
    // A reference into the view's own set, as is the iterator below. Both are used only before the
    // edit, which may have the labels built again.
    const std::vector<sorvane::PlotLabelItem>& labels = view->plotLabelSets["p"];
    const auto ylab = std::find_if(labels.begin(), labels.end(), [](const auto& l) { return l.role == "ylab"; });
    ASSERT_NE(ylab, labels.end());
    // The title is found where it is drawn, turned: its quad's middle.
    const auto quad = kestrilo::PlotLabels::rotatedQuad(100 + ylab->x, 100 + ylab->y, ylab->layout.w, ylab->layout.bh, ylab->rotate);
    const QPointF middle((quad[0].first + quad[2].first) / 2, (quad[0].second + quad[2].second) / 2);
    const std::optional<sorvane::LayoutEditOverlay::LabelHit> hit = view->editOverlay->axisLabelAt(middle);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->role, "ylab");

    // Double click: the field opens over it; a new title and Return store it with one step.
    const QPoint at = view->editOverlay->widgetPoint(middle).toPoint();
    QTest::mouseDClick(view->editOverlay, Qt::LeftButton, {}, at);
    ASSERT_TRUE(view->axisLabelEditor);
    const std::string defaultText = view->editingAxisLabel()->defaultText;
    EXPECT_EQ(view->axisLabelEditor->field->text().toStdString(), defaultText);
    // Typing must replace the title the field opened with, not add to it.
    view->axisLabelEditor->field->selectAll();
    QTest::keyClicks(view->axisLabelEditor->field, "Side scatter");
    QTest::keyClick(view->axisLabelEditor->field, Qt::Key_Return);
    EXPECT_FALSE(view->axisLabelEditor);
    EXPECT_EQ(doc().itemForId("p")->axisLabel_y, std::optional<std::string>("Side scatter"));
    EXPECT_EQ(undoDepth(doc()), 1u);

    // The stored title committed unchanged adds no step; cleared, it falls back to the default.
    view->beginAxisLabelEdit("p", "ylab");
    ASSERT_TRUE(view->axisLabelEditor);
    view->axisLabelEditor->finish();
    EXPECT_EQ(undoDepth(doc()), 1u);
    view->beginAxisLabelEdit("p", "ylab");
    ASSERT_TRUE(view->axisLabelEditor);
    // The default of this edit is "Side scatter", the title in force when it began. Clearing the
    // field therefore stores the value that is already there, and no step is added.
    view->axisLabelEditor->field->clear();
    view->axisLabelEditor->finish();
    EXPECT_EQ(doc().itemForId("p")->axisLabel_y, std::optional<std::string>("Side scatter"))
        << "the default of an edit is the title resolved when it began";
    EXPECT_EQ(undoDepth(doc()), 1u);
}

TEST_F(TextEditorTest, AClickOnAPlotLabelFocusesItAndTheFontSizeGoesToIt) {
    const std::string sample = loadSample(500);
    addItems({samplePlot("p", sample, 100, 100)});
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return view->plotLabelSets.count("p") > 0; }));
    // Selects the plot first, so that the click on the label has a selection to take away.
    doc().setSel("p");
    const std::vector<sorvane::PlotLabelItem>& labels = view->plotLabelSets["p"];
    const auto xlab = std::find_if(labels.begin(), labels.end(), [](const auto& l) { return l.role == "xlab"; });
    ASSERT_NE(xlab, labels.end());
    const QPointF middle(100 + xlab->x + xlab->layout.w / 2, 100 + xlab->y + xlab->layout.bh / 2);
    const QPoint at = view->editOverlay->widgetPoint(middle).toPoint();
    view->toolbar->fontSizeField->field->setText("99.0");  // what an earlier selection left there
    QTest::mouseClick(view->editOverlay, Qt::LeftButton, {}, at);
    ASSERT_TRUE(view->selectedLabel());
    EXPECT_EQ(view->selectedLabel()->role, "xlab");
    EXPECT_TRUE(doc().selSet().empty());
    const std::optional<std::array<QPointF, 4>> quad = view->selectedLabelQuad();
    ASSERT_TRUE(quad);
    // This title is not turned, so corner 0 is its top left and corner 2 its bottom right.
    EXPECT_NEAR((*quad)[0].x(), 100 + xlab->x, 1e-9);
    EXPECT_NEAR((*quad)[2].y(), 100 + xlab->y + xlab->layout.bh, 1e-9);
    const std::optional<sorvane::LayoutEditOverlay::LabelHit> hit = view->editOverlay->plotLabelAt(middle);
    ASSERT_TRUE(hit);
    EXPECT_EQ(view->toolbar->fontSizeField->field->text().toStdString(), kestrilo::NumberText::fixed(hit->fontPt, 1))
        << "the toolbar shows the focused label's size";
    // On the screen the focused label is tinted, not only outlined: most of its inside turns light blue.
    settle(50);
    const QImage screen = sorvane::testing::composedWidget(*view);
    // The picture shows the whole view, so overlay points are first moved into the view's
    // coordinates and then scaled to device pixels.
    const QPoint a = view->editOverlay->mapTo(view.get(), view->editOverlay->widgetPoint((*quad)[0]).toPoint());
    const QPoint b = view->editOverlay->mapTo(view.get(), view->editOverlay->widgetPoint((*quad)[2]).toPoint());
    const double dpr = screen.devicePixelRatio();
    int inside = 0, tinted = 0;
    // Leaves out a margin of 3 on each side, so that the outline alone cannot pass for a tint.
    for (int y = int((a.y() + 3) * dpr); y < int((b.y() - 3) * dpr); ++y)
        for (int x = int((a.x() + 3) * dpr); x < int((b.x() - 3) * dpr); ++x) {
            const QColor c = screen.pixelColor(x, y);
            ++inside;
            // White has no surplus of blue over red and black is too dark, so neither counts. A
            // light blue such as (220, 235, 255) does, with a difference of 35.
            if (c.blue() - c.red() > 15 && c.blue() > 200) ++tinted;
        }
    ASSERT_GT(inside, 0);
    EXPECT_GT(tinted, inside / 2) << tinted << " of " << inside;
    // No object is selected any more, so the size can only go to the focused label, and it is
    // stored in the plot's axis font.
    view->setTextSize(14);
    EXPECT_EQ(doc().itemForId("p")->axisFont, std::optional<double>(14));
    // A click away from any label takes the focus away.
    QTest::mouseClick(view->editOverlay, Qt::LeftButton, {}, view->editOverlay->widgetPoint(QPointF(600, 700)).toPoint());
    EXPECT_FALSE(view->selectedLabel());
}

TEST_F(TextEditorTest, TheTextOfAShapeIsEditedInItAndAnEmptiedShapeStays) {
    addAnnots({rect("box", 100, 100, 200, 80)});
    view->refreshFromModel();
    view->beginTextEditingAt("box", std::nullopt, false);
    AnnotTextEditor* e = view->annotTextEditor;
    ASSERT_TRUE(e);
    // The same call that opens a text box opens an editor on a shape; the view and the editor both
    // have to know that it is the shape's own text.
    EXPECT_TRUE(view->editingShapeText());
    EXPECT_TRUE(e->shapeMode);
    QTest::keyClicks(e, "Inside");
    // The editor sits inside the shape's box.
    EXPECT_GE(e->frame.left(), 100);
    // The shape starts at x 100 and is 200 wide, so the frame must stay between 100 and 300.
    EXPECT_LE(e->frame.right(), 300);
    e->finish();
    EXPECT_EQ(doc().annotationForId("box")->text, std::optional<std::string>("Inside"));
    EXPECT_EQ(undoDepth(doc()), 1u);

    view->beginTextEditingAt("box", std::nullopt, false);
    ASSERT_TRUE(view->annotTextEditor);
    QTest::keyClick(view->annotTextEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->annotTextEditor, Qt::Key_Delete);
    view->annotTextEditor->finish();
    const std::optional<kestrilo::Annotation> emptied = doc().annotationForId("box");
    // A text box emptied like this would be deleted. A shape is an object without its text too, so
    // only the text goes.
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->type, std::optional<std::string>("rect"));
    EXPECT_FALSE(kestrilo::ShapeText::hasText(*emptied));
}
