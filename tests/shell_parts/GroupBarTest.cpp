// The group bar over a session written by the test: pills from the groups, click against drag,
// rename in place, delete after the question, dropped rows, reordering, and the pills' geometry.
#include "PartsFixture.h"

#include "shell/GroupBar.h"

#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace sorvane::test {
namespace {

using kestrilo::SorvaneApp;
using kestrilo::SorvaneAppTestAccess;

class GroupBarTest : public PartsTest {
protected:
    void SetUp() override {
        PartsTest::SetUp();
        for (const char* name : {"a.fcs", "b.fcs", "c.fcs"})
            ids.push_back(SorvaneAppTestAccess::addSample(*app, name, std::string("/nowhere/") + name));
    }

    // The bar in a window of the given width, rebuilt after every groups change as the window's
    // controller does it: on a later turn of the main queue.
    void show(int width = 360) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new GroupBar(app, {}, &window);
        layout->addWidget(bar->groupScroll());
        layout->addStretch();
        app->onGroupsChanged = [this] {
            ++groupsChanged;
            kestrilo::DispatchQueue::main().async([b = QPointer<GroupBar>(bar)] {
                if (b) b->rebuildGroupBar();
            });
        };
        bar->checkedSampleIds = [this] { return checked; };
        bar->updateDeleteButton = [this] { ++deleteButtonUpdates; };
        bar->promptNewGroup = [this] { ++newGroupPrompts; };
        bar->rebuildGroupBar();
        window.resize(width, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    // Groups "A", "B", "C" (indices 1 to 3) holding a, b and c, with All Samples active.
    void threeGroups() {
        for (const char* name : {"A", "B", "C"}) app->addGroup(name, {ids[size_t(app->groups().size() - 1)]});
        app->setActiveGroup(0);
        settle();
        groupsChanged = 0;
    }

    std::vector<GroupPill*> pills() const {
        std::vector<GroupPill*> out;
        for (const QPointer<GroupPill>& p : bar->groupBar()->pills) out.push_back(p);
        return out;
    }
    std::vector<std::string> groupNames() const {
        std::vector<std::string> names;
        for (const SorvaneApp::Group& g : app->groups()) names.push_back(g.name);
        return names;
    }
    QPointF centreInWindow(const GroupPill* pill) const {
        return pill->mapTo(pill->window(), QRectF(pill->rect()).center());
    }

    QWidget window;
    GroupBar* bar = nullptr;
    std::vector<std::string> ids;
    std::unordered_set<std::string> checked;
    int groupsChanged = 0;
    int deleteButtonUpdates = 0;
    int newGroupPrompts = 0;
};

TEST_F(GroupBarTest, PillsFollowTheSessionsGroups) {
    app->addGroup("Group 1", {ids[0], ids[1], ids[2]});
    app->addGroup("Empty", {});
    app->setActiveGroup(1);
    show();
    const std::vector<GroupPill*> p = pills();
    ASSERT_EQ(p.size(), 4u);
    const std::vector<QString> labels{p[0]->attr(), p[1]->attr(), p[2]->attr(), p[3]->attr()};
    EXPECT_EQ(labels, (std::vector<QString>{"All Samples", "Group 1 (3)", "Empty (0)", "＋"}));
    EXPECT_TRUE(p[0]->isAll());
    EXPECT_FALSE(p[1]->isAll());
    EXPECT_TRUE(p[3]->isAll()) << "the add pill acts as a built-in one";
    EXPECT_TRUE(p[3]->isDashed());
    EXPECT_FALSE(p[0]->isDashed() || p[1]->isDashed() || p[2]->isDashed());
    EXPECT_TRUE(p[1]->active());
    EXPECT_EQ(bar->activePill(), p[1]);
    EXPECT_EQ(p[1]->backgroundColor(), QColor::fromRgbF(0.184f, 0.435f, 0.929f));
    EXPECT_EQ(p[2]->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(bar->pillForGroup(2), p[2]);
    EXPECT_EQ(p[0]->toolTip(), QString::fromStdString(kestrilo::Loc("全サンプル（チェックで選択→グループ作成で追加）")));
    EXPECT_EQ(p[1]->toolTip(), QString::fromStdString(kestrilo::Loc("ダブルクリックで名前変更 / 右クリックで削除")));
    EXPECT_GE(deleteButtonUpdates, 1);
    // Pills sit in a row from x = 8, 4 apart, 5 below the bar's top, all of one height.
    EXPECT_EQ(p[0]->geometry().x(), 8);
    for (size_t i = 1; i < p.size(); ++i) {
        EXPECT_EQ(p[i]->geometry().x(), p[i - 1]->geometry().right() + 1 + 4);
        EXPECT_EQ(p[i]->geometry().y(), 5);
        EXPECT_EQ(p[i]->height(), p[0]->height());
    }
    EXPECT_EQ(p[0]->height(), 24);
    EXPECT_EQ(bar->groupScroll()->height(), 34);

    // The add pill asks the owner for the new-group dialog.
    click(p[3], centreInWindow(p[3]));
    EXPECT_EQ(newGroupPrompts, 1);
}

// The replaced pills leave the bar at once, not only when the event loop next deletes them: until
// then the bar would hold two sets of pills.
TEST_F(GroupBarTest, ARebuildTakesTheOldPillsOutOfTheBarAtOnce) {
    threeGroups();
    show();
    const std::vector<GroupPill*> old = pills();
    bar->rebuildGroupBar();
    const QList<GroupPill*> children = bar->groupBar()->findChildren<GroupPill*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.size(), 5);
    for (GroupPill* pill : old) EXPECT_FALSE(children.contains(pill));
    for (GroupPill* pill : pills()) EXPECT_TRUE(children.contains(pill));
}

// A press that moves at most 3 points on each axis is a click reported at release; one more point
// on either axis starts a reorder drag that begins at the press point and selects nothing.
TEST_F(GroupBarTest, ClickAgainstDrag) {
    threeGroups();
    show();
    const struct {
        double dx, dy;
        bool drags;
    } cases[] = {{0, 0, false}, {3, 0, false}, {0, -3, false}, {3, 3, false}, {-3, 3, false},
                 {4, 0, true}, {0, 4, true}, {-4, 0, true}, {3.5, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "moved " << c.dx << ", " << c.dy);
        app->setActiveGroup(0);
        settle();
        GroupPill* pill = bar->pillForGroup(2);
        const QPointF down = centreInWindow(pill);
        const QPointF downInPill = pill->mapFrom(pill->window(), down);
        mouse(pill, QEvent::MouseButtonPress, down);
        EXPECT_EQ(app->activeGroup(), 0) << "an ordinary pill selects at release";
        mouse(pill, QEvent::MouseMove, down + QPointF(c.dx, c.dy));
        EXPECT_EQ(pill->isDraggingForReorder(), c.drags);
        EXPECT_EQ(bar->groupDragFromIndex().has_value(), c.drags);
        if (c.drags) {
            EXPECT_DOUBLE_EQ(*bar->groupDragGrabOffsetX(), downInPill.x()) << "the drag begins at the press point";
        }
        mouse(pill, QEvent::MouseButtonRelease, down + QPointF(c.dx, c.dy));
        settle();
        EXPECT_EQ(app->activeGroup(), c.drags ? 0 : 2);
        EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "B", "C"}));
        EXPECT_FALSE(bar->groupDragFromIndex());
    }
}

TEST_F(GroupBarTest, TheBuiltInPillSelectsOnPressAndNeverRenames) {
    threeGroups();
    app->setActiveGroup(2);
    show();
    GroupPill* all = bar->pillForGroup(0);
    const QPointF at = centreInWindow(all);
    mouse(all, QEvent::MouseButtonPress, at);
    EXPECT_EQ(app->activeGroup(), 0) << "selected on the first press";
    mouse(all, QEvent::MouseButtonRelease, at);
    settle();
    all = bar->pillForGroup(0);
    doubleClick(all, centreInWindow(all));
    settle();
    EXPECT_EQ(window.findChild<QLineEdit*>("groupRenameField"), nullptr);
    // It cannot be dragged either.
    all = bar->pillForGroup(0);
    mouse(all, QEvent::MouseButtonPress, centreInWindow(all));
    mouse(all, QEvent::MouseMove, centreInWindow(all) + QPointF(40, 0));
    EXPECT_FALSE(bar->groupDragFromIndex());
    mouse(all, QEvent::MouseButtonRelease, centreInWindow(all) + QPointF(40, 0));
}

TEST_F(GroupBarTest, DoubleClickRenamesInPlace) {
    threeGroups();
    show();
    GroupPill* pill = bar->pillForGroup(1);
    doubleClick(pill, centreInWindow(pill));
    EXPECT_EQ(app->activeGroup(), 1) << "the first release selects";
    // The selection rebuilds the bar on a later turn; the field lives in the pill that was clicked.
    QLineEdit* field = pill->renameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "A");
    EXPECT_EQ(field->selectedText(), "A");
    EXPECT_EQ(field->geometry(), QRect(4, (pill->height() - 20) / 2, std::max(pill->width() - 8, 60), 20));

    // Presses on the pill beside the field are ignored while it is open.
    mouse(pill, QEvent::MouseButtonPress, pill->mapTo(&window, QPointF(1, 1)));
    EXPECT_FALSE(pill->dragMouseDownPoint());

    QTest::keyClicks(field, "  Treated  ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pill->renameField(), nullptr);
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "Treated", "B", "C"})) << "trimmed";
    EXPECT_EQ(bar->pillForGroup(1)->attr(), "Treated (1)");

    // Delivered as press, release, press, double click, release, the second press selects nothing.
    GroupPill* b = bar->pillForGroup(2);
    click(b, centreInWindow(b));
    settle();
    b = bar->pillForGroup(2);
    const int before = groupsChanged;
    mouse(b, QEvent::MouseButtonPress, centreInWindow(b));
    mouse(b, QEvent::MouseButtonDblClick, centreInWindow(b));
    mouse(b, QEvent::MouseButtonRelease, centreInWindow(b));
    EXPECT_NE(b->renameField(), nullptr);
    EXPECT_EQ(groupsChanged, before);
}

// A user's double click through the window system, on a pill that is not active: the first click
// selects and the bar is rebuilt before the second press, which lands on the new pill. Qt delivers
// that press and then the double click; the release after them must not select again, or the
// rebuild it causes would close the field at once.
TEST_F(GroupBarTest, ARealDoubleClickOpensTheFieldOfTheRebuiltPill) {
    threeGroups();
    show();
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPointF at = centreInWindow(bar->pillForGroup(3));
    const QPointF global = handle->mapToGlobal(at);
    int time = QTest::lastMouseTimestamp + 10000;
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        qt_handleMouseEvent(handle, at, global, held, Qt::LeftButton, type, Qt::NoModifier, time += 40);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    settle();
    EXPECT_EQ(app->activeGroup(), 3);
    int before = groupsChanged;
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    QTest::lastMouseTimestamp = time + 1000;
    settle();
    EXPECT_EQ(groupsChanged, before) << "the second click selects nothing";
    GroupPill* pill = bar->pillForGroup(3);
    ASSERT_NE(pill, nullptr);
    ASSERT_NE(pill->renameField(), nullptr);
    QTest::keyClicks(pill->renameField(), "X");
    QTest::keyClick(pill->renameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "B", "X"}));
}

TEST_F(GroupBarTest, RenamesThatChangeNothingAreDropped) {
    threeGroups();
    show();
    const struct {
        const char* name;
        std::function<void(QLineEdit*)> edit;
    } cases[] = {
        {"Escape after typing", [](QLineEdit* f) { QTest::keyClicks(f, "Other"); QTest::keyClick(f, Qt::Key_Escape); }},
        {"only blanks", [](QLineEdit* f) { f->clear(); QTest::keyClicks(f, "   "); QTest::keyClick(f, Qt::Key_Return); }},
        {"the same name", [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Return); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroupPill* pill = bar->pillForGroup(2);
        pill->beginRename();
        ASSERT_NE(pill->renameField(), nullptr);
        const int before = groupsChanged;
        c.edit(pill->renameField());
        settle();
        EXPECT_EQ(pill->renameField(), nullptr);
        EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "B", "C"}));
        EXPECT_EQ(groupsChanged, before);
    }
    // Losing focus ends editing as Return does.
    GroupPill* pill = bar->pillForGroup(3);
    pill->beginRename();
    QLineEdit* field = pill->renameField();
    ASSERT_NE(field, nullptr);
    field->setText("Late");
    QLineEdit elsewhere(&window);
    elsewhere.show();
    elsewhere.setFocus();
    settle();  // the rename rebuilt the bar: the pill is gone, and so is its field
    EXPECT_EQ(window.findChild<QLineEdit*>("groupRenameField"), nullptr);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "B", "Late"}));
}

TEST_F(GroupBarTest, RightClickDeletesAfterTheQuestion) {
    threeGroups();
    show();
    // On the built-in pill and the add pill nothing is asked.
    rightClick(bar->pillForGroup(0));
    rightClick(pills().back());
    EXPECT_TRUE(script->asked.empty());

    script->pressButton(1);  // キャンセル
    rightClick(bar->pillForGroup(2));
    ASSERT_EQ(script->alerts().size(), 1u);
    const AlertRequest asked = script->alerts().front();
    EXPECT_EQ(asked.message, kestrilo::LocF("グループ「%@」を削除？", {"B"}));
    EXPECT_EQ(asked.informative, kestrilo::Loc("（サンプル自体は残ります）"));
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{kestrilo::Loc("削除"), kestrilo::Loc("キャンセル")}));
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "B", "C"}));

    script->pressButton(0);  // 削除
    rightClick(bar->pillForGroup(2));
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "C"}));
    EXPECT_EQ(app->order().size(), 3u) << "the samples stay";
    EXPECT_EQ(pills().size(), 4u);
}

TEST_F(GroupBarTest, DroppedSampleRows) {
    app->addGroup("Target", {});
    app->setActiveGroup(0);
    show();
    const auto memberIds = [&] { return app->groups()[1].fileIds; };

    // The built-in pill refuses sample rows.
    EXPECT_FALSE(dragEnter(bar->pillForGroup(0), RowPasteboard::kFileRowType, {ids[2]}));

    // An unchecked row: exactly the dragged rows join.
    checked = {ids[0], ids[1]};
    EXPECT_TRUE(drop(bar->pillForGroup(1), RowPasteboard::kFileRowType, {ids[2]}));
    settle();
    EXPECT_EQ(memberIds(), (std::vector<std::string>{ids[2]}));

    // A checked row first: every checked sample joins, in the session's order.
    checked = {ids[1], ids[0]};
    EXPECT_TRUE(drop(bar->pillForGroup(1), RowPasteboard::kFileRowType, {ids[1]}));
    settle();
    EXPECT_EQ(memberIds(), (std::vector<std::string>{ids[2], ids[0], ids[1]}));
    EXPECT_EQ(bar->pillForGroup(1)->attr(), "Target (3)");
}

TEST_F(GroupBarTest, DroppedGateRows) {
    SorvaneAppTestAccess::addGate(*app, ids[0], kestrilo::session_test::named("g1", "CD4"));
    app->addGroup("Target", {ids[0], ids[1]});
    app->setActiveGroup(0);
    show();
    std::vector<std::string> statuses;
    app->onStatus = [&](const std::string& s) { statuses.push_back(s); };
    const auto namesIn = [&](const std::string& id) {
        std::vector<std::string> names;
        for (const kestrilo::GateObj& g : app->gates(id)) names.push_back(g.name.value_or(""));
        return names;
    };

    // Strings that do not split into exactly two parts are refused.
    EXPECT_TRUE(dragEnter(bar->pillForGroup(1), RowPasteboard::kGateRowType, {"f1|g1|x"}));
    EXPECT_FALSE(drop(bar->pillForGroup(1), RowPasteboard::kGateRowType, {"f1|g1|x", "|g1", "nobar"}));
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(namesIn(ids[1]).empty());

    // On a user group: the gate is applied to every sample of the group.
    EXPECT_TRUE(drop(bar->pillForGroup(1), RowPasteboard::kGateRowType, {ids[0] + "|g1"}));
    settle();
    EXPECT_EQ(namesIn(ids[1]), (std::vector<std::string>{"CD4"}));
    EXPECT_TRUE(namesIn(ids[2]).empty()) << "c is not in the group";

    // On the built-in pill: the gate goes to group index 0, every sample.
    EXPECT_TRUE(dragEnter(bar->pillForGroup(0), RowPasteboard::kGateRowType, {ids[0] + "|g1"}));
    EXPECT_TRUE(drop(bar->pillForGroup(0), RowPasteboard::kGateRowType, {ids[0] + "|g1"}));
    settle();
    EXPECT_FALSE(namesIn(ids[2]).empty());
    EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(GroupBarTest, AHoveringDropHighlightsUntilItLeaves) {
    app->addGroup("Target", {});
    show();
    GroupPill* pill = bar->pillForGroup(1);
    const QColor before = pill->backgroundColor();
    ASSERT_TRUE(dragEnter(pill, RowPasteboard::kFileRowType, {ids[0]}));
    EXPECT_TRUE(pill->dropHighlighted());
    EXPECT_EQ(pill->backgroundColor(), QColor::fromRgbF(0.843f, 1.0f, 0.906f));
    EXPECT_EQ(pill->borderColor(), QColor::fromRgbF(0.102f, 0.627f, 0.427f));
    QDragLeaveEvent leave;
    QApplication::sendEvent(pill, &leave);
    EXPECT_FALSE(pill->dropHighlighted());
    EXPECT_EQ(pill->backgroundColor(), before);
    // A refused payload changes nothing.
    EXPECT_FALSE(dragEnter(pills().back(), RowPasteboard::kFileRowType, {ids[0]}));
    EXPECT_FALSE(pills().back()->dropHighlighted());
}

// A pill dragged with the mouse: the others make room as it passes their middles, and the session
// moves the group once, at release.
TEST_F(GroupBarTest, ReorderByDragging) {
    threeGroups();
    show(600);
    GroupPill* a = bar->pillForGroup(1);
    const QPointF start = centreInWindow(a);
    const double grab = a->mapFrom(&window, start).x();
    mouse(a, QEvent::MouseButtonPress, start);
    mouse(a, QEvent::MouseMove, start + QPointF(5, 0));
    ASSERT_EQ(bar->groupDragVisualOrder(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(bar->groupBar()->draggingPill, a);

    // Past B's middle: A takes B's place.
    GroupPill* b = bar->pillForGroup(2);
    const QPointF pastB = b->mapTo(&window, QPointF(b->width() / 2.0 + 2, b->height() / 2.0));
    mouse(a, QEvent::MouseMove, pastB);
    EXPECT_EQ(bar->groupDragVisualOrder(), (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(bar->groupDragCurrentPos(), 1);
    EXPECT_EQ(b->geometry().x(), 8 + bar->pillForGroup(0)->width() + 4) << "B moved left to make room";
    EXPECT_NEAR(a->geometry().x(), bar->windowToBar(pastB).x() - grab, 1) << "A follows the pointer";

    // Past C's middle too, then released.
    GroupPill* c = bar->pillForGroup(3);
    const QPointF pastC = c->mapTo(&window, QPointF(c->width() / 2.0 + 2, c->height() / 2.0));
    mouse(a, QEvent::MouseMove, pastC);
    EXPECT_EQ(bar->groupDragVisualOrder(), (std::vector<int64_t>{2, 3, 1}));
    mouse(a, QEvent::MouseButtonRelease, pastC);
    EXPECT_FALSE(bar->groupDragFromIndex());
    EXPECT_FALSE(bar->groupBar()->draggingX);
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "B", "C", "A"}));
    EXPECT_EQ(groupsChanged, 1);
    EXPECT_EQ(app->activeGroup(), 0) << "a drag selects nothing";
    std::vector<QString> labels;
    for (GroupPill* p : pills()) labels.push_back(p->nameStr());
    EXPECT_EQ(labels, (std::vector<QString>{"All Samples", "B", "C", "A", "＋"}));
}

// The same drag through the window system: the pressed pill keeps the mouse while the others move
// under the pointer.
TEST_F(GroupBarTest, ReorderByDraggingThroughTheWindowSystem) {
    threeGroups();
    show(600);
    QWindow* handle = window.windowHandle();
    const QPoint start = centreInWindow(bar->pillForGroup(1)).toPoint();
    GroupPill* c = bar->pillForGroup(3);
    const QPoint end = c->mapTo(&window, QPoint(c->width() / 2 + 2, c->height() / 2));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    for (int x = start.x(); x <= end.x(); x += 7) QTest::mouseMove(handle, QPoint(x, start.y()));
    QTest::mouseMove(handle, end);
    EXPECT_EQ(bar->groupDragVisualOrder(), (std::vector<int64_t>{2, 3, 1}));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, end);
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "B", "C", "A"}));
    EXPECT_EQ(app->activeGroup(), 0);
}

TEST_F(GroupBarTest, DroppingAPillBackInPlaceMovesNothing) {
    threeGroups();
    show(600);
    const size_t undoBefore = app->undoLedger().fileUndoCount();
    const std::optional<std::vector<int64_t>> during = bar->simulatePillDragToEnd(2);
    EXPECT_EQ(during, (std::vector<int64_t>{1, 2, 3}));
    settle();
    EXPECT_EQ(groupsChanged, 0);
    EXPECT_EQ(app->undoLedger().fileUndoCount(), undoBefore);
    EXPECT_EQ(bar->pillForGroup(2)->geometry().x(), bar->pillForGroup(1)->geometry().right() + 1 + 4)
        << "laid out in place again";

    // The probe's whole drag onto another pill's centre moves the group there.
    // Dropped on A's exact middle, C passes only what lies left of the pointer: it lands after A.
    bar->simulatePillDrag(3, 1);
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "A", "C", "B"}));
    bar->simulatePillDrag(1, 3);  // A onto B's middle, from the left: after B
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"All Samples", "C", "B", "A"}));
    // Missing pills, the built-in group and indices past the end do nothing.
    groupsChanged = 0;
    bar->simulatePillDrag(7, 1);
    bar->simulatePillDrag(0, 2);
    EXPECT_FALSE(bar->simulatePillDragToEnd(9));
    bar->beginGroupDrag(4, QPointF(10, 10));
    EXPECT_FALSE(bar->groupDragFromIndex());
    bar->moveGroupDrag(QPointF(300, 10));
    bar->endGroupDrag();
    settle();
    EXPECT_EQ(groupsChanged, 0);
}

// Window points become bar points through the scroll area: the bar's x grows with the scroll offset.
TEST_F(GroupBarTest, WindowPointsInTheScrolledBar) {
    for (const char* name : {"First group", "Second group", "Third group", "Fourth group", "Fifth group"})
        app->addGroup(name, {});
    app->setActiveGroup(0);
    show(200);
    QScrollBar* h = bar->groupScroll()->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 40);
    const QPoint viewportInWindow = bar->groupScroll()->viewport()->mapTo(&window, QPoint(0, 0));
    const struct {
        int offset;
        QPointF window;
    } cases[] = {{0, {20, 10}}, {25, {20, 10}}, {h->maximum(), {150, 30}}, {h->maximum(), {0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        h->setValue(c.offset);
        QApplication::processEvents();
        const QPointF inBar = bar->windowToBar(c.window);
        EXPECT_DOUBLE_EQ(inBar.x(), c.window.x() - viewportInWindow.x() + c.offset);
        EXPECT_DOUBLE_EQ(inBar.y(), c.window.y() - viewportInWindow.y());
        EXPECT_EQ(bar->barToWindow(inBar), c.window);
    }
    // A drag while scrolled: the grab offset is measured in the bar, not in the window.
    h->setValue(30);
    QApplication::processEvents();
    GroupPill* pill = bar->pillForGroup(2);
    const QPointF at = centreInWindow(pill);
    bar->beginGroupDrag(2, at);
    EXPECT_DOUBLE_EQ(*bar->groupDragGrabOffsetX(), pill->width() / 2.0);
    bar->endGroupDrag();
}

TEST_F(GroupBarTest, AWideBarScrollsSidewaysWithAVerticalWheel) {
    show(360);
    EXPECT_EQ(bar->groupScroll()->height(), 34) << "no scroller while the pills fit";
    EXPECT_EQ(pills().size(), 2u);
    // Unbreakable names: the row cannot shrink enough, the bar grows wider than the visible area.
    for (const char* name : {"Aaaaaaaaaaaaaaaaaaaa", "Bbbbbbbbbbbbbbbbbbbbbbb", "Cccccccccccccccccccc", "Ddddddddddddddddd"})
        app->addGroup(name, {});
    app->setActiveGroup(0);
    settle();
    QScrollArea* scroll = bar->groupScroll();
    QScrollBar* h = scroll->horizontalScrollBar();
    ASSERT_GT(bar->groupBar()->width(), scroll->viewport()->width());
    EXPECT_EQ(scroll->height(), bar->groupBar()->height() + h->sizeHint().height());
    h->setValue(0);
    const QPoint at(10, 10);
    QWheelEvent down(at, bar->groupBar()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar->groupBar(), &down);
    EXPECT_EQ(h->value(), int(GroupBarView::kWheelNotchPixels));
    QWheelEvent far(at, bar->groupBar()->mapToGlobal(at), QPoint(0, -100000), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar->groupBar(), &far);
    EXPECT_EQ(h->value(), bar->groupBar()->width() - scroll->viewport()->width()) << "clamped at the end";
    QWheelEvent up(at, bar->groupBar()->mapToGlobal(at), QPoint(), QPoint(0, 100000), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar->groupBar(), &up);
    EXPECT_EQ(h->value(), 0);

    // Selecting a group scrolls its pill to the middle where the bar can scroll: the last one as far
    // as the bar goes, the second one to its centre.
    app->setActiveGroup(4);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->value() == h->maximum(); }, 2000)) << h->value();
    app->setActiveGroup(2);
    settle();
    const QRect second = bar->pillForGroup(2)->geometry();
    const double visible = scroll->viewport()->width();
    const int centred = int(std::round(second.x() + second.width() / 2.0 - visible / 2));
    ASSERT_GT(centred, 0);
    ASSERT_LT(centred, h->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->value() == centred; }, 2000)) << h->value() << " for " << centred;
}

TEST_F(GroupBarTest, LongNamesWrapOnceEveryPillIsAtItsMinimum) {
    app->addGroup("Naive T cells of the spleen", {});
    app->addGroup("Memory B cells from blood", {});
    app->setActiveGroup(0);
    show(180);
    const std::vector<GroupPill*> p = pills();
    ASSERT_EQ(p.size(), 4u);
    for (GroupPill* pill : p) EXPECT_NEAR(pill->width(), pill->minimumWidth(), 1) << pill->attr().toStdString();
    EXPECT_GT(p[1]->height(), 24) << "wrapped onto more lines";
    for (GroupPill* pill : p) EXPECT_EQ(pill->height(), p[1]->height()) << "one height for the row";
    EXPECT_EQ(bar->groupBar()->height(), p[1]->height() + 10);
    QScrollArea* scroll = bar->groupScroll();
    ASSERT_GT(bar->groupBar()->width(), scroll->viewport()->width()) << "the minimum widths overflow";
    EXPECT_EQ(scroll->height(), p[1]->height() + 10 + scroll->horizontalScrollBar()->sizeHint().height());

    // Wider, the row fits again at natural widths on one line.
    window.resize(900, 120);
    settle();
    for (GroupPill* pill : pills()) EXPECT_EQ(pill->width(), pill->naturalWidth()) << pill->attr().toStdString();
    EXPECT_EQ(pills()[1]->height(), 24);
    EXPECT_EQ(scroll->height(), 34);
}

TEST(FlexShrinkTest, ResolveFlexibleLengths) {
    const struct {
        std::vector<double> base, mins;
        double space;
        std::vector<double> lengths;
    } cases[] = {
        {{50, 30}, {20, 20}, 100, {50, 30}},          // fits
        {{50, 30}, {20, 20}, 80, {50, 30}},           // exactly
        {{60, 40}, {10, 10}, 80, {48, 32}},           // shrunk in proportion
        {{60, 40}, {55, 10}, 80, {55, 25}},           // the first reaches its minimum, the rest gives more
        {{60, 40}, {55, 38}, 80, {55, 38}},           // all at their minimum: wider than the space
        {{10, 10, 10}, {0, 0, 0}, 0, {0, 0, 0}},
        {{}, {}, 10, {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> got = FlexShrink::resolveFlexibleLengths(c.base, c.mins, c.space);
        ASSERT_EQ(got.size(), c.lengths.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.lengths[i], 1e-9) << c.space << " item " << i;
    }
}

TEST(FlexShrinkTest, UnbreakableTokens) {
    using T = FlexShrink::TokenRange;
    const struct {
        QString text;
        std::vector<T> tokens;
    } cases[] = {
        {"Group 1 (3)", {{0, 5}, {6, 1}, {8, 3}}},
        {"  ", {}},
        {"", {}},
        {"CD4陽性 T", {{0, 3}, {3, 1}, {4, 1}, {6, 1}}},
        {"ｸﾞﾙｰﾌﾟ", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {QString::fromUtf8("a\xF0\xA0\x80\x80" "b"), {{0, 1}, {1, 2}, {3, 1}}},  // an ideograph beyond the BMP
        {"x\ty", {{0, 1}, {2, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FlexShrink::unbreakableTokens(c.text), c.tokens) << c.text.toStdString();
}

TEST(RowPasteboardTest, ItemsRoundTrip) {
    QMimeData mime;
    RowPasteboard::setItems(mime, RowPasteboard::kFileRowType, {"f1", "f2"});
    EXPECT_EQ(RowPasteboard::items(mime, RowPasteboard::kFileRowType), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_TRUE(RowPasteboard::items(mime, RowPasteboard::kGateRowType).empty());
    EXPECT_TRUE(mime.hasFormat("com.sorvane.filerow"));
}

}  // namespace
}  // namespace sorvane::test
