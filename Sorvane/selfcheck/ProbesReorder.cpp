// The reorder and edge probes: which views take the mouse along the front window's edges, and the
// drag reordering of the layout tabs and of the group pills, through the drag hooks of the tab strip
// and the group bar and through synthetic mouse events handed straight to the dragged widget.
#include "selfcheck/Probes.h"

#include "layout_document/LayoutDoc.h"
#include "controls/AnnotLayoutTabs.h"
#include "layout_editor/LayoutView.h"
#include "selfcheck/CollectViews.h"
#include "selfcheck/FcsFixtures.h"
#include "selfcheck/ProbesReorderSupport.h"
#include "selfcheck/SelfCheck.h"
#include "session/SorvaneApp.h"
#include "shell/GroupBar.h"
#include "shell/ShellViewController.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace sorvane::selfcheck {

namespace {

// The session windows in creation order, then any other top-level window.
std::vector<QWidget*> applicationWindows() {
    // The session windows come first, so searches that stop at the first match prefer them. The
    // search in the list keeps a window from appearing twice, and menus are left out although Qt
    // counts them as top-level.
    std::vector<QWidget*> windows = windowsInOrder();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && !qobject_cast<QMenu*>(widget) &&
            std::find(windows.begin(), windows.end(), widget) == windows.end())
            windows.push_back(widget);
    return windows;
}

// Every layout in the widget tree that is due, parents before children, at once.
void layoutSubtree(QWidget* root) {
    if (!root) return;
    // A parent's layout sets the sizes of its children, so it has to be activated before theirs;
    // the other way round the children would be laid out for old sizes.
    if (QLayout* layout = root->layout()) layout->activate();
    // Child windows, such as dialogs, are passed over because their layout is independent of this
    // tree.
    for (QObject* child : root->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) layoutSubtree(widget);
}

// A left-button event at a point of the widget's window, as the window would hand it to the widget.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF windowPoint) {
    // Converted anew for each event: the dragged widget moves between steps, so the same window
    // point has a different local position each time.
    const QPointF local = widget->mapFrom(widget->window(), windowPoint);
    // Follows Qt's convention. A move names no button as its cause but reports the left one as
    // held; a release names the left button and reports none as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, windowPoint, widget->mapToGlobal(local), button, held, Qt::NoModifier);
    event.setTimestamp(0);
    // sendEvent returns after the widget has handled the event, so callers can read its new
    // position at once. The event goes to the given widget even when another one lies under the
    // point.
    QCoreApplication::sendEvent(widget, &event);
}

// The three checks after the first drag step of a (B) scenario: the dragged widget follows the
// pointer, horizontally only, and a layout pass leaves it there. Each prints its line; the first that
// fails prints its FAIL line (naming the widget as `what`) and answers false.
bool followsAtStepOne(const std::string& head, const QWidget& dragged, double origX, double origY,
                      const std::string& what, const std::function<void()>& layoutPass) {
    const double nowX = dragged.geometry().x();
    // Widget positions are whole pixels, so the limit of 0.5 accepts a move of one pixel and
    // rejects none at all. Going from x 300 to 270 gives 30 and passes.
    const bool follows = std::abs(nowX - origX) > 0.5;
    line(head + "(B)method followsMouseAtStep1 origX=" + num(origX) + " nowX=" + num(nowX) + " followsMouse=" +
         flag(follows) + " (expect true)");
    if (!follows) {
        line(head + "FAIL: (B)method ドラッグ中に" + what + "がカーソルへ追従していない");
        return false;
    }
    const double nowY = dragged.geometry().y();
    // The reverse test with the same limit: the y position must not have changed by even one
    // pixel.
    const bool yFixed = std::abs(nowY - origY) < 0.5;
    line(head + "(B)method horizontalOnly origY=" + num(origY) + " nowY=" + num(nowY) + " yFixed=" + flag(yFixed) +
         " (expect true)");
    if (!yFixed) {
        line(head + "FAIL: (B)method ドラッグで" + what + "が上下にも動いている");
        return false;
    }
    const double beforeLayoutX = dragged.geometry().x();
    // A layout pass puts widgets back into their slots unless the drag position is kept. A tab at
    // x 270 that returns to 300 differs by 30 and is reported, since a user would not see it
    // follow the pointer.
    layoutPass();
    const double afterLayoutX = dragged.geometry().x();
    const bool survives = std::abs(afterLayoutX - beforeLayoutX) < 0.5;
    line(head + "(B)method followSurvivesLayoutPass beforeLayoutX=" + num(beforeLayoutX) + " afterLayoutX=" +
         num(afterLayoutX) + " survives=" + flag(survives) + " (expect true)");
    if (!survives) {
        line(head + "FAIL: (B)method レイアウトパスで追従位置が巻き戻る(実アプリでは視覚効果が見えない)");
        return false;
    }
    return true;
}

// --- The window edge probe -----------------------------------------------------------------------

// What the view under a point of its superview's coordinates is: the deepest visible child there,
// the view itself inside its bounds, none outside.
QWidget* hitTest(QWidget* view, QPointF superPoint) {
    // A view without a parent has no superview coordinates, so its point is taken as already
    // local.
    const QPointF local = view->parentWidget() ? view->mapFromParent(superPoint) : superPoint;
    // Rounded down and not towards zero: -0.5 becomes -1 and lies outside, whereas truncation
    // would give 0 and report a hit just past the left or top edge.
    const QPoint pixel(int(std::floor(local.x())), int(std::floor(local.y())));
    if (!view->rect().contains(pixel)) return nullptr;
    QWidget* child = view->childAt(pixel);
    return child ? child : view;
}

void printEdgeHits(std::string_view edge, QWidget* content) {
    const QRect bounds = content->rect();
    std::string entries;
    for (const double d : kEdgeOffsets) {
        // Dereferenced without a check, so `edge` must be a name that edgeProbePoint knows;
        // probeWindowEdge passes those of kEdgeNames.
        const EdgePoint at = *edgeProbePoint(edge, bounds.x(), bounds.y(), bounds.width(), bounds.height(), d);
        // hitTest expects the parent's coordinates, so the point is mapped up here and back down
        // there. A top-level content keeps its own.
        const QPointF inSuper = content->parentWidget() ? content->mapToParent(QPointF(at.x, at.y)) : QPointF(at.x, at.y);
        const QWidget* hit = hitTest(content, inSuper);
        if (!entries.empty()) entries += ' ';
        entries += truncated(d) + "pt=" + typeName(hit);
    }
    line("edge " + std::string(edge) + ": " + entries);
}

// --- The layout tab reorder probe ----------------------------------------------------------------

NameList layoutNames(const kestrilo::LayoutDoc& doc) {
    // Names are copied in layout order, so a list taken before a drag still shows the old order
    // afterwards.
    NameList names;
    for (const kestrilo::Layout& layout : doc.layoutValues()) names.push_back(layout.name);
    return names;
}

// Gives plain expected names the type that layoutNames returns, so that the two can be compared
// directly.
NameList presentNames(const std::vector<std::string>& names) { return NameList(names.begin(), names.end()); }

// The tab strip reports int positions while the list printers take int64_t.
std::vector<int64_t> wide(const std::vector<int>& values) { return {values.begin(), values.end()}; }

// Lays out from the window's content and not from the tabs, because the width of the strip depends
// on the widgets around it.
void layoutWindowContent(LayoutView& view) { layoutSubtree(contentView(view.window())); }

void installTabLayouts(kestrilo::LayoutDoc& doc, std::vector<kestrilo::Layout> layouts, int64_t active,
                       LayoutView& view) {
    // The count is taken before the layouts are moved away. The clamp turns an index of 7 among
    // three layouts into 2 and -1 into 0. An empty list is handled apart, as std::clamp must not
    // be given an upper bound of -1.
    const int64_t count = int64_t(layouts.size());
    doc.setLayouts(std::move(layouts));
    doc.setActiveLayout(count == 0 ? 0 : std::clamp<int64_t>(active, 0, count - 1));
    view.tabs->rebuild();
    layoutWindowContent(view);
}

// "first" alone and active, then the others appended with the document's own new-layout step.
void buildNamedTabs(kestrilo::LayoutDoc& doc, LayoutView& view, const std::string& first,
                    const std::vector<std::string>& others) {
    kestrilo::Layout layout;
    layout.name = first;
    doc.setLayouts({layout});
    doc.setActiveLayout(0);
    for (const std::string& name : others) doc.newLayout(name);
    // The order matters: the document is complete first, then the strip builds its buttons from
    // it, then the layout pass gives them the positions that a drag is worked out from.
    view.tabs->rebuild();
    layoutWindowContent(view);
}

void buildTabReorderFixture(kestrilo::LayoutDoc& doc, LayoutView& view) {
    buildNamedTabs(doc, view, "L0", {"L1", "L2", "L3", "L4"});
}

std::vector<TabButton*> collectTabButtons(QWidget* root) { return collectViews<TabButton>(root); }

// Moving index 3 to 2 exchanges L2 and L3 and leaves the rest. Landing one place too far would
// give L0, L3, L1, L2, L4, which differs from this list.
const std::vector<std::string> kExpectedFourthToThird = {"L0", "L1", "L3", "L2", "L4"};
const std::vector<std::string> kExpectedFifthToFourth = {"L0", "L1", "L2", "L4", "L3"};

// A drag of tab `from` onto tab `to` in five steps over a new five-tab fixture; its line, and its
// FAIL line when the names do not come out as expected (then false). `before` gets the names it began with.
bool stepwiseTabDrag(kestrilo::LayoutDoc& doc, LayoutView& view, const std::string& label, int from, int to,
                     const std::vector<std::string>& expected, NameList& before, const std::string& failure) {
    // The fixture is built anew for each drag, so an earlier reorder cannot influence the result.
    buildTabReorderFixture(doc, view);
    before = layoutNames(doc);
    std::vector<std::vector<int64_t>> steps;
    // The order after each step is kept for the printed line, to show where a drag went astray;
    // the verdict rests on the final names alone.
    for (const std::vector<int>& order : view.tabs->simulateDrag(from, to, 5)) steps.push_back(wide(order));
    const NameList after = layoutNames(doc);
    const bool match = after == presentNames(expected);
    line("layouttabreorder " + label + " before=" + printedNameList(before) + " after=" + printedNameList(after) +
         " expect=" + printedNames(expected) + " match=" + flag(match) + " (expect true) steps=" +
         printedIntegerLists(steps));
    if (!match) line("layouttabreorder FAIL: " + failure);
    return match;
}

// The sub-checks in their order; false once one printed its FAIL line.
bool tabReorderChecks(kestrilo::LayoutDoc& doc, LayoutView& view) {
    AnnotLayoutTabs& tabs = *view.tabs;
    const std::string head = "layouttabreorder ";

    // the fourth tab to the third place, (A-2) the fifth to the fourth, each in five steps.
    NameList before;
    if (!stepwiseTabDrag(doc, view, "(A-1)4to3", 3, 2, kExpectedFourthToThird, before,
                         "(A-1) 4番目→3番目が正確な隣接位置に着地しなかった"))
        return false;
    // The move should come back with one undo. Its result is printed beside `before`, which
    // stepwiseTabDrag filled in, and does not end the checks.
    bool undoOk = doc.undo();
    line(head + "(A-1)undoOk=" + flag(undoOk) + " (expect true) afterUndo=" + printedNameList(layoutNames(doc)) +
         " (expect ==" + printedNameList(before) + ")");
    if (!stepwiseTabDrag(doc, view, "(A-2)5to4", 4, 3, kExpectedFifthToFourth, before,
                         "(A-2) 5番目→4番目が正確な隣接位置に着地しなかった"))
        return false;
    doc.undo();
    NameList after;
    bool match = false;

    // no move while the pointer is still over the dragged tab itself.
    buildTabReorderFixture(doc, view);
    // The pointer moves within the first tab, so the order must stay 0 to 4. No answer from the
    // strip counts as a failure too, not as an unchanged order.
    const std::optional<std::vector<int>> within = tabs.simulateDragWithinOwnTab(0);
    const std::vector<int> unchanged = {0, 1, 2, 3, 4};
    line(head + "(A-3)prematureFire stillWithinOwn=" +
         optional(within ? std::optional<std::string>(printedIntegers(wide(*within))) : std::nullopt) +
         " expect=" + printedIntegers(wide(unchanged)) + " (expect ==)");
    if (!within || *within != unchanged) {
        line(head + "FAIL: (A-3) 自分自身の中点を跨いだだけで隣へ移動してしまった(まだ隣のタブに触れていないのに発火)");
        return false;
    }

    // a drop on the second row of a wrapped strip lands at the absolute position.
    std::vector<std::string> wrapped;
    // With the first name this makes 14 tabs. The long names fill the row so that the strip wraps,
    // and the zero before 1 to 9 keeps them equally long.
    for (int i = 1; i <= 13; ++i) wrapped.push_back("WrappedLayoutName" + std::string(i < 10 ? "0" : "") + integer(i));
    buildNamedTabs(doc, view, "WrappedLayoutName00", wrapped);
    const std::vector<int> rows = tabs.rowIndexPerTab();
    const size_t distinctRows = std::set<int>(rows.begin(), rows.end()).size();
    const size_t layoutCount = doc.layoutValues().size();
    // Whether the strip wraps depends on the width of the window, so a single row is a skip and
    // not a failure. The row list must also match the layouts one to one, because a position in it
    // is used as a layout index below.
    if (distinctRows < 2 || rows.size() != layoutCount) {
        line(head + "(A-5)multirow SKIPPED (折返し行数=" + integer(int64_t(distinctRows)) + " tabs=" +
             integer(int64_t(rows.size())) + " layouts=" + integer(int64_t(layoutCount)) + ")");
    } else if (const auto second = std::find(rows.begin(), rows.end(), 1); second != rows.end()) {
        // k is the position of the first tab in the second row, counted over all tabs. Counted
        // within its row it would be 0, and dropping the first tab at 0 would change nothing, so
        // the comparison with the expected list tells the two apart.
        const int k = int(second - rows.begin());
        before = layoutNames(doc);
        tabs.simulateDrag(0, k, 1);
        after = layoutNames(doc);
        const NameList expected = movedEntry(before, 0, size_t(k));
        match = after == expected;
        line(head + "(A-5)multirow rows=" + integer(int64_t(distinctRows)) + " 2行目先頭=" + integer(k) +
             " after=" + printedNameList(after) + " expect=" + printedNameList(expected) + " match=" + flag(match) +
             " (expect true)");
        if (!match) {
            line(head + "FAIL: (A-5) 折返し2行目へのドロップが行内相対位置へ着地した");
            return false;
        }
        doc.undo();
    }

    // one move from the centre of the first tab to the centre of the third.
    buildNamedTabs(doc, view, "L0", {"L1", "L2"});
    before = layoutNames(doc);
    tabs.simulateDirectDrag(0, 2);
    after = layoutNames(doc);
    // This scenario prints whether the order changed and whether the same entries are still there,
    // without asking for one exact order.
    const bool reordered = after != before;
    line(head + "(A-4)direct before=" + printedNameList(before) + " after=" + printedNameList(after) +
         " reordered=" + flag(reordered) + " (expect true) noDataLost=" + flag(sameLengthAndEntries(after, before)) +
         " (expect true)");
    // Undo is called only after a change; with nothing moved there would be no reorder for it to
    // take back.
    if (reordered) {
        undoOk = doc.undo();
        line(head + "(A-4)direct undoOk=" + flag(undoOk) + " (expect true) afterUndo=" +
             printedNameList(layoutNames(doc)) + " (expect ==before=" + printedNameList(before) + ")");
    }

    // (B) mouse down, dragged and up events handed to the tab itself.
    buildTabReorderFixture(doc, view);
    std::vector<TabButton*> buttons;
    // Buttons with a negative index are left out and the rest sorted by index, so that buttons[3]
    // is the fourth tab whatever the order in the widget tree.
    for (TabButton* button : collectTabButtons(&tabs))
        if (button->index >= 0) buttons.push_back(button);
    std::stable_sort(buttons.begin(), buttons.end(), [](const TabButton* a, const TabButton* b) { return a->index < b->index; });
    QWidget* window = tabs.window();
    // QWidget::window() returns the widget itself when it has no window above it, so a strip that
    // stands alone does not count as being in a window.
    const bool hasWindow = window && window != &tabs && window->isVisible();
    if (buttons.size() != 5 || !hasWindow) {
        line(head + "(B)method SKIPPED (buttons=" + integer(int64_t(buttons.size())) + " window=" + flag(hasWindow) + ")");
        return true;
    }
    TabButton* source = buttons[3];
    TabButton* target = buttons[2];
    // Both points are fixed in window coordinates before the press, since the tabs shift during
    // the drag. The aim lies one pixel inside the left edge of the third tab, so a pointer coming
    // from the right has crossed that tab's middle.
    const QPointF down = source->mapTo(window, QRectF(source->rect()).center());
    const QPointF aim = target->mapTo(window, QPointF(1.0, target->height() / 2.0));
    before = layoutNames(doc);
    sendMouse(source, QEvent::MouseButtonPress, down);
    // The later events go to this same button, so the press must not make the strip replace its
    // buttons. The tabs are collected again and searched for the pointer to find out.
    const std::vector<TabButton*> again = collectTabButtons(&tabs);
    const bool attached = std::find(again.begin(), again.end(), source) != again.end();
    line(head + "(B)method l3StillAttachedAfterMouseDown=" + flag(attached) + " (expect true)");
    // Read after the press and before the first move, so that a shift caused by the press itself
    // is not taken for following the pointer.
    const double origX = source->geometry().x(), origY = source->geometry().y();
    for (int i = 1; i <= 5; ++i) {
        // Step i covers i fifths of the way. From x 350 to 201 the first move goes to 320.2 and
        // the fifth reaches the aim exactly.
        sendMouse(source, QEvent::MouseMove, down + (aim - down) * (i / 5.0));
        if (i != 1) continue;
        const bool followed = followsAtStepOne(head, *source, origX, origY, "タブ", [&] {
            // Runs the layout at each level that could put the tab back: the strip's own widgets,
            // its stack, then the whole window.
            tabs.updateGeometry();
            layoutSubtree(&tabs);
            tabs.stack->layoutNow();
            layoutWindowContent(view);
        });
        if (!followed) return false;
    }
    sendMouse(source, QEvent::MouseButtonRelease, aim);
    after = layoutNames(doc);
    // The same expected order as in (A-1), now reached by mouse events, so both ways of dragging
    // are held to one result.
    match = after == presentNames(kExpectedFourthToThird);
    line(head + "(B)method before=" + printedNameList(before) + " after=" + printedNameList(after) +
         " expect=" + printedNames(kExpectedFourthToThird) + " match=" + flag(match) + " (expect true)");
    if (!attached || !match)
        line(head + "FAIL: (B)method 実際のmouseDown/mouseDragged/mouseUp経路で正確な位置に並べ替わらなかった");
    return true;
}

// --- The group pill reorder probe ------------------------------------------------------------------

// The workspace content of the key window, else of the first window that has one.
ShellViewController* findWorkspaceController() {
    // The key window counts only while it shows its workspace. The search after it takes the first
    // window with a controller, whatever that window shows. The pointer returned belongs to the
    // controller.
    if (CombinedWindowController* key = CombinedWindowController::find(keyWindow()))
        if (key->showing() == CombinedWindowController::Content::workspace) return &key->shell();
    for (QWidget* window : applicationWindows())
        if (CombinedWindowController* controller = CombinedWindowController::find(window))
            return &controller->shell();
    return nullptr;
}

std::vector<std::string> groupNames(const kestrilo::SorvaneApp& app) {
    std::vector<std::string> names;
    // Copied in group order, so that a list taken before a move can be compared with the one after
    // it.
    for (const kestrilo::SorvaneApp::Group& group : app.groups()) names.push_back(group.name);
    return names;
}

std::vector<GroupPill*> collectGroupPills(QWidget* root) { return collectViews<GroupPill>(root); }

// A view that is its own window does not count, as it has not been placed in one.
bool inWindow(QWidget* view) { return view->window() != view && view->window()->isVisible(); }

// The pills of the rebuilt bar, laid out.
std::vector<GroupPill*> rebuiltPills(ShellViewController& shell) {
    // The bar is rebuilt, laid out and then searched, in that order, so the pills returned are
    // current and have positions. Pills collected earlier may be gone after a rebuild, so callers
    // replace their list with this one.
    shell.groupBarComponent()->rebuildGroupBar();
    layoutSubtree(shell.view());
    return collectGroupPills(shell.view());
}

std::string optionalOrder(const std::optional<std::vector<int64_t>>& order) {
    return optional(order ? std::optional<std::string>(printedIntegers(*order)) : std::nullopt);
}

// What the scenarios need to know about the fixture: the file and its gate, to look up the gate's
// group after a move, and the ids of the first and third added groups, between which the drag
// runs.
struct PillFixture {
    std::string fileId;
    std::string gateId;
    int64_t g1 = 0, g3 = 0;
};

// Scenarios (A) and (B); false once a SKIPPED or FAIL line ended them.
bool groupPillChecks(ShellViewController& shell, kestrilo::SorvaneApp& app, const PillFixture& fixture) {
    const std::string head = "grouppillreorder ";
    GroupBar& bar = *shell.groupBarComponent();
    QWidget* root = shell.view();
    std::vector<GroupPill*> pills = rebuiltPills(shell);
    // The (B) scenario picks its pills by position, which fits five pills. Another number is
    // reported as a skip, because the drag would then start or end at the wrong group.
    if (pills.size() != 5) {
        line(head + "SKIPPED (pills=" + integer(int64_t(pills.size())) + " window=" + flag(inWindow(root)) + ")");
        return false;
    }

    // (A) through the shell's drag hooks.
    std::vector<std::string> before = groupNames(app);
    // Group 0 is the one that must keep its place at the front, so dragging it onto G3 has to
    // leave the names as they were.
    shell.simulatePillDrag(0, fixture.g3);
    std::vector<std::string> after = groupNames(app);
    line(head + "(A)direct (4)allSamplesUndraggable before=" + printedNames(before) + " after=" + printedNames(after) +
         " (expect unchanged)");
    if (after != before) {
        line(head + "FAIL: All Samplesが移動できてしまった");
        return false;
    }
    // G1 is moved past its own middle without reaching its neighbour. The order must remain 1, 2,
    // 3, and a missing answer counts as a failure as well.
    const std::optional<std::vector<int64_t>> within = shell.simulatePillDragToEnd(fixture.g1);
    const std::vector<int64_t> unchanged = {1, 2, 3};
    line(head + "(A)direct prematureFire stillWithinOwn=" + optionalOrder(within) + " expect=" +
         printedIntegers(unchanged) + " (expect ==)");
    if (!within || *within != unchanged) {
        line(head + "FAIL: G1が自分自身の中点を跨いだだけで隣へ移動してしまった(まだ隣のピルに触れていないのに発火)");
        return false;
    }
    before = groupNames(app);
    shell.simulatePillDrag(fixture.g1, fixture.g3);
    after = groupNames(app);
    const bool reordered = after != before;
    // G1 dropped on G3 lands behind it, while the first group keeps its place. If there are no
    // groups, an empty name stands in, as front() must not be called on an empty list.
    const std::vector<std::string> expected = {before.empty() ? std::string() : before.front(), "G2", "G3", "G1"};
    const bool allFirst = !app.groups().empty() && app.groups().front().all;
    std::optional<int64_t> g1Index;
    if (const auto at = std::find(after.begin(), after.end(), "G1"); at != after.end()) g1Index = int64_t(at - after.begin());
    std::optional<int64_t> gateGroupId;
    // Found step by step, so a missing file or gate leaves the id empty, and gateFollowsMove is
    // then printed as false.
    if (const auto file = app.files().find(fixture.fileId); file != app.files().end() && file->second)
        if (const auto gate = file->second->gates.find(fixture.gateId); gate != file->second->gates.end())
            gateGroupId = gate->second.groupId;
    const auto printedIndex = [](std::optional<int64_t> v) {
        return optional(v ? std::optional<std::string>(integer(*v)) : std::nullopt);
    };
    // Group ids are positions, so a move has to renumber the gates. When G1 goes from place 1 to
    // 3, its gate's groupId must read 3 as well; a gate still at 1 would now belong to G2.
    line(head + "(A)direct (1)before=" + printedNames(before) + " after=" + printedNames(after) + " reordered=" +
         flag(reordered) + " (expect true) expect=" + printedNames(expected) + " exactMatch=" + flag(after == expected) +
         " (expect true) (3)allSamplesStillFirst=" + flag(allFirst) + " (expect true) (2)g1NewIndex=" +
         printedIndex(g1Index) + " gateGroupId=" + printedIndex(gateGroupId) +
         " gateFollowsMove=" + flag(g1Index && gateGroupId && *g1Index == *gateGroupId) + " (expect true)");
    if (reordered) {
        // Besides testing the undo, this brings back the order that the mouse scenario starts
        // from.
        const bool undoOk = app.undoFileOp();
        line(head + "(A)direct (5)undoOk=" + flag(undoOk) + " (expect true) afterUndo=" + printedNames(groupNames(app)) +
             " (expect ==before=" + printedNames(before) + ")");
    }

    // (B) mouse events handed to the pill itself.
    pills = rebuiltPills(shell);
    if (pills.size() != 5 || !inWindow(root)) {
        line(head + "(B)method SKIPPED (pills=" + integer(int64_t(pills.size())) + ")");
        return false;
    }
    // Names and frames are printed before the drag, so that the points of the steps below can be
    // related to the pills' places.
    std::vector<std::string> pillNames, frames;
    for (const GroupPill* pill : pills) {
        pillNames.push_back(pill->nameStr().toStdString());
        const QRect f = pill->geometry();
        frames.push_back(rect(f.x(), f.y(), f.width(), f.height()));
    }
    line(head + "(B)method pills2 names=" + printedNames(pillNames) + " frames=" + list(frames));
    GroupPill* source = pills[1];
    GroupPill* target = pills[3];
    QWidget* window = source->window();
    const QPointF start = source->mapTo(window, QRectF(source->rect()).center());
    // One pixel inside the right edge of the target: G1 comes from the left, so the pointer has
    // crossed the middle of the last group's pill when it is released.
    const QPointF end = target->mapTo(window, QPointF(target->width() - 1.0, target->height() / 2.0));
    before = groupNames(app);
    sendMouse(source, QEvent::MouseButtonPress, start);
    const std::vector<GroupPill*> again = collectGroupPills(root);
    // As with the tabs, the pressed pill has to survive the press, because the moves and the
    // release are sent to it.
    const bool attached = std::find(again.begin(), again.end(), source) != again.end();
    line(head + "(B)method g1StillAttachedAfterMouseDown=" + flag(attached) + " (expect true)");
    const double origX = source->geometry().x(), origY = source->geometry().y();
    for (int i = 1; i <= 5; ++i) {
        const QPointF p = start + (end - start) * (i / 5.0);
        sendMouse(source, QEvent::MouseMove, p);
        // The bar's drag state is printed for all five steps, ahead of the check at the first, so
        // the line is there even if that check ends the scenario.
        const std::optional<int64_t> pos = bar.groupDragCurrentPos();
        line(head + "(B)method step=" + integer(i) + " p=" + point(p.x(), p.y()) + " state=(" +
             optionalOrder(bar.groupDragVisualOrder()) + ", " + printedIndex(pos) + ") g1FrameOriginX=" +
             num(double(source->geometry().x())));
        if (i != 1) continue;
        const bool followed = followsAtStepOne(head, *source, origX, origY, "ピル", [&] {
            // After the general layout the bar places its pills with its own pass, which is the
            // one most likely to put the dragged pill back.
            root->updateGeometry();
            layoutSubtree(root);
            bar.layoutGroupBar();
        });
        if (!followed) return false;
    }
    sendMouse(source, QEvent::MouseButtonRelease, end);
    after = groupNames(app);
    // `before` was read again after the undo, so the expectation starts from the restored order,
    // as in (A).
    const std::vector<std::string> expectedB = {before.empty() ? std::string() : before.front(), "G2", "G3", "G1"};
    line(head + "(B)method before=" + printedNames(before) + " after=" + printedNames(after) + " expect=" +
         printedNames(expectedB) + " match=" + flag(after == expectedB) + " (expect true)");
    if (!attached || after != expectedB)
        line(head + "FAIL: (B)method 実際のmouseDown/mouseDragged/mouseUp経路で正確な位置に並べ替わらなかった");
    return true;
}

}  // namespace

void probeWindowEdge() {
    QWidget* content = nullptr;
    // The assignment within the condition keeps the content of the first visible window that has
    // one. When none does, the pointer is still null and the probe says so.
    for (QWidget* window : applicationWindows())
        if (window->isVisible() && (content = contentView(window))) break;
    if (!content) {
        line("edge: no window");
        return;
    }
    for (const std::string_view edge : kEdgeNames) printEdgeHits(edge, content);
    // Widget coordinates always run from the top left: every content view is flipped.
    line("edge contentView=" + typeName(content) + " bounds=" + integer(content->width()) + "x" +
         integer(content->height()) + " isFlipped=true");
}

void probeGroupPillReorder() {
    ShellViewController* shell = findWorkspaceController();
    if (!shell) {
        line("grouppillreorder SKIPPED (no NativeShellViewController)");
        return;
    }
    // The shared pointer keeps the app alive until the restore at the end, whatever the scenarios
    // do to the windows.
    const std::shared_ptr<kestrilo::SorvaneApp> app = shell->app();
    // State, names and file order are all taken before the fixture adds a file and groups: the
    // first is for restoring, the other two for checking that the restore worked.
    const kestrilo::SorvaneApp::DebugWorkspaceState captured = app->debugCaptureWorkspaceState();
    const std::vector<std::string> initialNames = groupNames(*app);
    const std::vector<std::string> initialOrder = app->order();
    // Every path from here ends in the restore below.
    [&] {
        const std::optional<std::filesystem::path> folder = newFixtureFolder(kGroupPillFolderPrefix);
        if (!folder) {
            line("grouppillreorder SKIPPED (mkdir failed)");
            return;
        }
        const std::optional<std::filesystem::path> file = writeFixtureFile(*folder, "a.fcs", groupPillFcsBytes());
        // A file that could not be written gives no id either, so both failures end in the same
        // SKIPPED line.
        const std::optional<std::string> fileId = file ? app->loadFCS(*file) : std::nullopt;
        if (!fileId) {
            line("grouppillreorder SKIPPED (synthetic fcs load failed)");
            return;
        }
        PillFixture fixture;
        fixture.fileId = *fileId;
        // The ids returned are kept for the first and third group, the two ends of the drag. G2
        // just has to lie between them.
        fixture.g1 = app->addGroup("G1", {*fileId});
        app->addGroup("G2", {*fileId});
        fixture.g3 = app->addGroup("G3", {*fileId});
        // Made active before the gate is added, so that the gate belongs to G1. The check that a
        // gate follows its group depends on it.
        app->setActiveGroup(fixture.g1);
        const std::optional<std::string> gate =
            app->addRectGate(*fileId, 0, std::nullopt, 0.0, 10.0, 0.0, 0.0, std::nullopt, std::nullopt, true, false,
                             std::nullopt, std::nullopt, true);
        if (!gate) {
            line("grouppillreorder SKIPPED (gate creation failed)");
            return;
        }
        fixture.gateId = *gate;
        // The answer is not needed: whether the scenarios ran through or stopped, the restore
        // below comes next.
        groupPillChecks(*shell, *app, fixture);
    }();
    app->debugRestoreWorkspaceState(captured);
    // The bar still shows the fixture's groups after the state has been put back, so it has to be
    // rebuilt.
    shell->groupBarComponent()->rebuildGroupBar();
    const std::vector<std::string> names = groupNames(*app);
    // Both the group names and the file order must match, so that a leftover file is noticed even
    // when the groups are right again.
    const bool restored = names == initialNames && app->order() == initialOrder;
    line("grouppillreorder 復元 groups=" + printedNames(names) + " (expect " + printedNames(initialNames) + ") files=" +
         integer(int64_t(app->order().size())) + "件 (expect " + integer(int64_t(initialOrder.size())) + "件) → " +
         (restored ? "PASS" : "FAIL"));
}

void probeLayoutTabReorder() {
    LayoutView* view = findAnyLayoutView();
    if (!view) {
        line("layouttabreorder SKIPPED (no NativeLayoutView)");
        return;
    }
    // A window that shows its workspace (a plot panel opened on its desktop switches it there) keeps
    // its layout view hidden, its tabs without a row width to be dragged along: its layout comes to
    // the front first, as the run shows it after its first probes.
    if (!view->isVisible())
        if (CombinedWindowController* controller = CombinedWindowController::find(view->window())) {
            CombinedWindowController::showLayoutWindow(controller->app());
            // Bringing the window forward is not enough: the tabs get their row width from a
            // layout pass, and the drags are measured along it.
            layoutWindowContent(*view);
        }
    kestrilo::LayoutDoc& doc = layoutDoc();
    // The layouts and the active index are read before the first fixture replaces them. The checks
    // may stop early, but they return here in each case, and installTabLayouts then puts both back
    // and rebuilds the strip.
    const std::vector<kestrilo::Layout> initialLayouts = doc.layoutValues();
    const int64_t initialActive = doc.activeLayout();
    tabReorderChecks(doc, *view);
    installTabLayouts(doc, initialLayouts, initialActive, *view);
}

}  // namespace sorvane::selfcheck
