// Node editing through the overlay: "頂点を編集" enters the mode, nodes, command points and control
// handles are pressed and dragged (one undo step a gesture, the 3-point threshold for nodes, none
// for polygon vertices), and the node menu's rows follow the node's place in its path.
#include "EditOverlayFixture.h"

#include "support/ComposedScreen.h"
#include "vector_geometry/BezierPaths.h"

namespace edit_overlay_test {

namespace {

// Builds a path that carries both a node list and the commands derived from it, with the same
// closed flag, so the two agree. `modes` may be shorter than `points`: nodes without an entry are
// corners, and an empty list makes them all corners.
kestrilo::Annotation nodePath(const std::string& id, const std::vector<QPointF>& points, bool closed,
                              const std::vector<std::string>& modes) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "bezier";
    std::vector<kestrilo::BezierNode> nodes;
    for (size_t i = 0; i < points.size(); ++i) {
        kestrilo::BezierNode n;
        n.x = points[i].x(), n.y = points[i].y();
        n.mode = i < modes.size() ? modes[i] : "corner";
        nodes.push_back(n);
    }
    a.commands = kestrilo::bezierCommandsFromNodes(nodes, closed);
    a.nodes = nodes;
    a.closed = closed;
    a.color = "#000000";
    a.fillColor = "#88aaff";
    a.size = 2;
    return a;
}

// The control coordinates are left unset, which suits "M" and "L"; curve() adds them for "C".
kestrilo::BezierCmd2 command(const char* letter, double x, double y) {
    kestrilo::BezierCmd2 c;
    c.cmd = letter;
    c.x = x, c.y = y;
    return c;
}

// Arguments follow the order of a cubic segment: the control near its start, the control near its
// end, then the end point. The start is the end of the command before it.
kestrilo::BezierCmd2 curve(double x1, double y1, double x2, double y2, double x, double y) {
    kestrilo::BezierCmd2 c = command("C", x, y);
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    return c;
}

// Leaves the node list unset, so the overlay has to work from the commands alone. There is no fill
// colour either, so tests click on the line itself.
kestrilo::Annotation commandPath(const std::string& id, std::vector<kestrilo::BezierCmd2> commands) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "bezier";
    a.commands = std::move(commands);
    a.color = "#000000";
    a.size = 3;
    return a;
}

}  // namespace

// Adds gestures and readers for node editing. Points are given in page units, and the readers
// fetch the annotation anew on each call, so they show its state after the last gesture.
class OverlayNodeEditingTest : public EditOverlayTest {
protected:
    // The menu lives only for this call, so its titles and enabled states are returned as values
    // rather than as actions.
    std::vector<std::pair<std::string, bool>> nodeMenu(const std::string& id, int64_t index) {
        QMenu menu;
        overlay().buildNodeMenu(menu, id, index);
        return rows(menu);
    }
    // Looks at the top level only, not into submenus. Its failures are recorded against the test,
    // but an ASSERT here leaves just this helper, so the test itself goes on.
    void trigger(QMenu& menu, const char* key) {
        for (QAction* a : menu.actions())
            if (a->text().toStdString() == L(key)) {
                // Triggering a disabled action does nothing in Qt; without this check a disabled
                // row would show up only later, as a change that did not happen.
                ASSERT_TRUE(a->isEnabled()) << key;
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no row " << key;
    }
    void rightClickAndChoose(QPointF at, const char* key) {
        std::unique_ptr<QMenu> menu = overlay().prepareContextMenu(at);
        ASSERT_TRUE(menu);
        trigger(*menu, key);
    }
    void click(QPointF at) { drag(at, at); }
    // Sends the sequence Qt gives for a double click: the second press arrives as
    // MouseButtonDblClick. The first press and release therefore act as an ordinary click before
    // the double click is handled.
    void doubleClick(QPointF at) {
        press(at);
        release(at);
        send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, {});
        release(at);
    }
    std::vector<double> vertex(const std::string& id, size_t i) { return (*annot(id).points)[i]; }
    // For paths with a node list only; a path made by commandPath() has to be read through its
    // commands. An unset coordinate reads as 0, and an index past the end throws.
    QPointF node(const std::string& id, size_t i) {
        const kestrilo::BezierNode n = annot(id).nodes->at(i);
        return {n.x.value_or(0), n.y.value_or(0)};
    }
};

TEST_F(OverlayNodeEditingTest, TheNodeMenuEnablesItsRowsFromTheNodesPlaceInItsPath) {
    const std::vector<QPointF> four = {{100, 100}, {200, 80}, {300, 100}, {400, 120}};
    kestrilo::Annotation closedRing = nodePath("ring", {{100, 300}, {200, 300}, {150, 380}}, true, {});
    // The first node of a closed path is reached by the last command: its control lies far from the
    // node, while the next command leaves the node straight.
    kestrilo::Annotation closedFirst = nodePath("loop", {{500, 300}, {600, 300}, {550, 380}}, true, {});
    // The last curve's second control (480, 340) is about 45 units from the node at (500, 300),
    // while the first curve's first control lies exactly on it. Only the command that comes back
    // to the node gives it a handle.
    closedFirst.commands = std::vector<kestrilo::BezierCmd2>{command("M", 500, 300), curve(500, 300, 600, 300, 600, 300),
                                                             curve(600, 300, 550, 380, 550, 380),
                                                             curve(550, 380, 480, 340, 500, 300)};
    // Same nodes and commands, only the flag differs. The returning command no longer counts for
    // the first node, so "open" offers the add-handle row that "loop" lacks.
    kestrilo::Annotation openFirst = closedFirst;
    openFirst.id = "open";
    openFirst.closed = false;
    page({nodePath("open4", four, false, {"corner", "free", "free", "corner"}), closedRing,
          nodePath("two", {{100, 500}, {200, 500}}, false, {}), closedFirst, openFirst,
          commandPath("cmds", {command("M", 100, 600), command("L", 200, 600), curve(260, 640, 300, 620, 300, 600),
                               command("L", 400, 600)})});

    // `corner` is the row a corner node shows, to turn it into a curve; `sharpen` takes its place
    // on a free node and on the points of a path without nodes.
    const std::string corner = L("曲線にする"), sharpen = L("尖らす"), smooth = L("スムージング"), handle = L("ハンドルを追加"),
                      close = L("曲線を閉じる"), open = L("開く"), remove = L("ポイント削除");
    using Rows = std::vector<std::pair<std::string, bool>>;
    // A row missing from a list is absent from the menu, while `false` means present but disabled.
    // The ends of an open path can be closed but not opened, its inner nodes the reverse, and a
    // closed path can be opened at the nodes tried here. With two nodes neither is possible, nor
    // is deleting. For "cmds" the handle is judged by the point's own command: point 2 has a
    // control 20 units away at (300, 620), while point 1 ends a line and still gets the row,
    // though the next curve's control (260, 640) is far from it.
    const struct {
        const char* id;
        int64_t index;
        Rows expected;
    } cases[] = {
        {"open4", 0, {{corner, true}, {smooth, true}, {handle, true}, {close, true}, {open, false}, {remove, true}}},
        {"open4", 1, {{sharpen, true}, {smooth, true}, {close, false}, {open, true}, {remove, true}}},
        {"open4", 3, {{corner, true}, {smooth, true}, {handle, true}, {close, true}, {open, false}, {remove, true}}},
        {"ring", 0, {{corner, true}, {smooth, true}, {handle, true}, {close, false}, {open, true}, {remove, true}}},
        {"ring", 2, {{corner, true}, {smooth, true}, {handle, true}, {close, false}, {open, true}, {remove, true}}},
        {"two", 0, {{corner, true}, {smooth, true}, {handle, true}, {close, false}, {open, false}, {remove, false}}},
        {"two", 1, {{corner, true}, {smooth, true}, {handle, true}, {close, false}, {open, false}, {remove, false}}},
        {"loop", 0, {{corner, true}, {smooth, true}, {close, false}, {open, true}, {remove, true}}},
        {"open", 0, {{corner, true}, {smooth, true}, {handle, true}, {close, true}, {open, false}, {remove, true}}},
        // Commands only: the first point cannot be deleted nor take handles, ends are not smoothed,
        // and a point whose curve has a control 0.5 or more away already has a handle.
        {"cmds", 0, {{sharpen, true}, {smooth, false}, {close, true}, {open, false}, {remove, false}}},
        {"cmds", 1, {{sharpen, true}, {smooth, true}, {handle, true}, {close, false}, {open, true}, {remove, true}}},
        {"cmds", 2, {{sharpen, true}, {smooth, true}, {close, false}, {open, true}, {remove, true}}},
        {"cmds", 3, {{sharpen, true}, {smooth, false}, {handle, true}, {close, true}, {open, false}, {remove, true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(nodeMenu(c.id, c.index), c.expected) << c.id << " node " << c.index;
    // The path has nodes 0 to 3, so 4 is the first index out of range.
    EXPECT_TRUE(nodeMenu("open4", 4).empty()) << "a node past the end gets no rows";
    EXPECT_TRUE(nodeMenu("missing", 0).empty());
    // Relies on the "missing" call being the last one made.
    EXPECT_EQ(overlay().nodeMenuId, "missing") << "the menu remembers its node even when it has no rows";
}

// The steps build on each other: node 1 goes from (300, 100) to (340, 60) and node 2 from (300,
// 300) to (350, 300), and later steps press at the places left by the earlier ones.
TEST_F(OverlayNodeEditingTest, EditPointsThenPickDragAndChangeNodesEachWithOneUndoStep) {
    page({nodePath("b1", {{100, 100}, {300, 100}, {300, 300}, {100, 300}}, true, {}), rect("r1", 500, 500, 80, 60)});
    click({200, 200});
    ASSERT_EQ(selection(), std::vector<std::string>{"b1"});
    rightClickAndChoose({200, 200}, "頂点を編集");
    ASSERT_EQ(doc().bezierEditId, "b1");
    EXPECT_FALSE(doc().polyEditId);

    using C = sorvane::LayoutEditOverlay::HoverCursor;
    // 3 across and 4 down, so 5 units from the node at (300, 100): the node is caught without
    // being hit exactly.
    EXPECT_EQ(overlay().cursorAt({303, 104}), C{C::Kind::crosshair}) << "over a node";
    EXPECT_EQ(overlay().cursorAt({200, 200}), C{C::Kind::move}) << "inside the path, away from its nodes";

    // The corner nodes are drawn on the screen, in their orange.
    const auto orangeNear = [&](const QImage& image, QPointF p) {
        // Ranges rather than one exact colour. The path's fill #88aaff has red 136 and blue 255
        // and its outline is black, so neither can pass for a handle.
        return pixelNear(image, p, [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 120 && qGreen(c) < 190 && qBlue(c) < 80; });
    };
    QImage screen;
    // The screen is grabbed again on each try until the handle shows; `screen` keeps the last
    // grab, which is the one saved below.
    EXPECT_TRUE(waitFor([&] {
        screen = sorvane::testing::composedWidget(*view->canvas());
        return !screen.isNull() && orangeNear(screen, at(300, 100));
    }, 5000)) << "no node handle on the screen";
    saveScreenshot(screen, "overlay_bezier_nodes.png");

    // Undo steps counted by the document's epoch: counting by undoing would leave node editing.
    const int64_t depth = doc().undoEpoch();
    click({301, 99});
    EXPECT_EQ(doc().bezierPointEditIndex, 1) << "a node clicked without moving becomes the picked point";
    EXPECT_EQ(doc().undoEpoch(), depth);

    drag({300, 100}, {302, 100});  // 2 screen points: below the nodes' threshold
    EXPECT_EQ(node("b1", 1), QPointF(300, 100));
    EXPECT_EQ(doc().undoEpoch(), depth);
    drag({300, 100}, {340, 60});
    EXPECT_EQ(node("b1", 1), QPointF(340, 60));
    EXPECT_EQ(doc().undoEpoch(), depth + 1) << "a node drag is one undo step";
    EXPECT_EQ(doc().bezierPointEditIndex, 1) << "a moved node does not change the picked point";

    // The drag goes 50 across and 20 down. The larger, horizontal part is kept and the vertical
    // one dropped, so y stays at 300.
    drag({300, 300}, {350, 320}, {}, Qt::ShiftModifier);
    EXPECT_EQ(node("b1", 2), QPointF(350, 300)) << "Shift keeps the node on its row";

    // A smoothed node has control handles; dragging one moves that control only.
    std::unique_ptr<QMenu> menu = overlay().prepareContextMenu({340, 60});
    // Over a node the node menu opens instead of the ordinary one, and it remembers which node it
    // was opened on.
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "nodeMenu");
    EXPECT_EQ(overlay().nodeMenuIndex, 1);
    trigger(*menu, "スムージング");
    EXPECT_EQ(annot("b1").nodes->at(1).mode.value_or(""), "smooth");
    // Three steps so far: the free drag, the drag with Shift and the smoothing. The click and the
    // drag below the threshold added none.
    EXPECT_EQ(doc().undoEpoch(), depth + 3);
    const std::vector<sorvane::LayoutEditOverlay::ControlPoint> controls = overlay().bezierNodeControls("b1");
    ASSERT_EQ(controls.size(), 2u);
    // Copied before the drag, as the place its result is measured from.
    const sorvane::LayoutEditOverlay::ControlPoint next = controls[1];
    EXPECT_EQ(next.role, "next");
    EXPECT_EQ(overlay().cursorAt(next.handle), C{C::Kind::crosshair});
    drag(next.handle, next.handle + QPointF(0, 30));
    ASSERT_EQ(overlay().bezierNodeControls("b1").size(), 2u);
    EXPECT_NEAR(overlay().bezierNodeControls("b1")[1].handle.y(), next.handle.y() + 30, 1e-9);
    EXPECT_EQ(node("b1", 1), QPointF(340, 60)) << "the node stays where it is";
    EXPECT_EQ(doc().undoEpoch(), depth + 4);

    // Node 0 has not been touched until now, so it is still the corner it was built as.
    doubleClick({100, 100});
    EXPECT_EQ(annot("b1").nodes->at(0).mode.value_or(""), "free") << "a double click toggles the corner";
    const size_t nodesBefore = annot("b1").nodes->size();
    const int64_t beforeInsert = doc().undoEpoch();
    // The middle of the closing segment, which runs from node 3 at (100, 300) back to node 0 at
    // (100, 100).
    doubleClick({100, 200});  // on the path's left edge, between two nodes
    const std::vector<sorvane::LayoutEditOverlay::NodePoint> added = overlay().bezierNodes("b1");
    EXPECT_GT(added.size(), nodesBefore);
    // The node lands on the curve where it passes nearest the click (the free corner bows it out).
    const auto fresh = std::find_if(added.begin(), added.end(), [](const auto& n) { return std::hypot(n.x - 100, n.y - 200) < 20; });
    ASSERT_NE(fresh, added.end()) << "a double click on the path adds a node there";
    EXPECT_EQ(doc().undoEpoch(), beforeInsert + 1);
    EXPECT_EQ(doc().bezierEditId, "b1");

    // The press goes to where the node really landed, not to where the click was. `fresh` points
    // into `added`, a copy, so it stays valid when the path changes.
    rightClickAndChoose({fresh->x, fresh->y}, "ポイント削除");
    EXPECT_EQ(annot("b1").nodes->size(), added.size() - 1);

    // Elsewhere the ordinary menu opens and the mode stays; on the shape away from its nodes one
    // row leaves it.
    menu = overlay().prepareContextMenu({540, 530});
    EXPECT_EQ(menu->objectName(), "layoutContextMenu");
    EXPECT_EQ(doc().bezierEditId, "b1");
    menu = overlay().prepareContextMenu({450, 420});
    EXPECT_EQ(menu->objectName(), "layoutContextMenu");
    EXPECT_EQ(doc().bezierEditId, "b1") << "on empty paper too";
    menu = overlay().prepareContextMenu({250, 150});
    ASSERT_TRUE(menu);
    EXPECT_EQ(rows(*menu), (std::vector<std::pair<std::string, bool>>{{L("編集モード終了"), true}}));
    // Leaving the mode has to clear the picked point along with the path's id, or an index would
    // remain with no path to belong to.
    menu->actions()[0]->trigger();
    EXPECT_FALSE(doc().bezierEditId);
    EXPECT_FALSE(doc().bezierPointEditIndex);
    // Node 1 is here; in the mode the cursor over a node was a crosshair.
    EXPECT_EQ(overlay().cursorAt({340, 60}), C{C::Kind::move}) << "out of the mode a node is no target";
}

// A polygon keeps plain points instead of nodes and has an edit mode of its own, polyEditId, while
// bezierEditId stays unset.
TEST_F(OverlayNodeEditingTest, PolygonVerticesMoveOnTheFirstDragEvent) {
    kestrilo::Annotation polygon;
    polygon.id = "p1";
    polygon.type = "polygon";
    polygon.points = kestrilo::PolygonPoints{{100, 100}, {300, 100}, {200, 250}};
    polygon.color = "#000000";
    polygon.fillColor = "#00aa00";
    polygon.size = 2;
    page({polygon});
    click({200, 150});
    rightClickAndChoose({200, 150}, "頂点を編集");
    ASSERT_EQ(doc().polyEditId, "p1");
    EXPECT_FALSE(doc().bezierEditId);

    const int64_t depth = doc().undoEpoch();
    // Press, moves and release are sent one by one so that the vertex can be read in the middle of
    // the gesture.
    press({300, 100});
    move({301, 100});
    EXPECT_EQ(vertex("p1", 1), (std::vector<double>{301, 100})) << "no threshold for vertices";
    move({320, 140});
    release({320, 140});
    EXPECT_EQ(vertex("p1", 1), (std::vector<double>{320, 140}));
    // Two move events between one press and one release still make a single step.
    EXPECT_EQ(doc().undoEpoch(), depth + 1);
    // (320, 100) is the top right corner of the bounds after the drag: x from the moved vertex 1,
    // y from vertex 0. No vertex lies there, so only a resize handle could answer.
    EXPECT_FALSE(overlay().hitSelectionHandles("p1", true, false, false, {320, 100}))
        << "a polygon in vertex editing has no resize handles";
    doc().polyEditId.reset();
    EXPECT_TRUE(overlay().hitSelectionHandles("p1", true, false, false, {320, 100})) << "its ne handle out of the mode";
}

// The path has no node list, so points are addressed by command index: 0 is the "M", 1 the curve's
// end and 2 the line's end.
TEST_F(OverlayNodeEditingTest, CommandPointsAndTheirControlsAreDraggedWithoutANodeList) {
    page({commandPath("c1", {command("M", 100, 400), curve(150, 350, 250, 350, 300, 400), command("L", 400, 400)})});
    click({400, 400});
    ASSERT_EQ(selection(), std::vector<std::string>{"c1"});
    // Called directly instead of through the menu row; it acts on the path selected by the click
    // above.
    overlay().ctxEditNodes();
    ASSERT_EQ(doc().bezierEditId, "c1");
    // The point has to be picked first: the controls read next are those of the curve that ends
    // here.
    click({300, 400});
    ASSERT_EQ(doc().bezierPointEditIndex, 1);
    const std::vector<sorvane::LayoutEditOverlay::ControlPoint> controls = overlay().bezierCmdControls("c1");
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].role, "x1y1");
    EXPECT_EQ(controls[0].handle, QPointF(150, 350));

    const int64_t depth = doc().undoEpoch();
    // Starts exactly on the first control's handle and moves it by (10, -20).
    drag({150, 350}, {160, 330});
    const kestrilo::BezierCmd2 c = annot("c1").commands->at(1);
    EXPECT_EQ(QPointF(c.x1.value_or(0), c.y1.value_or(0)), QPointF(160, 330));
    EXPECT_EQ(QPointF(c.x2.value_or(0), c.y2.value_or(0)), QPointF(250, 350)) << "the other control stays";
    // The end of the line, a point other than the picked one; it can be dragged without being
    // picked first.
    drag({400, 400}, {420, 450});
    EXPECT_EQ(annot("c1").commands->at(2).x.value_or(0), 420);
    EXPECT_EQ(annot("c1").commands->at(2).y.value_or(0), 450);
    // One step for the control and one for the point; picking the point before them added none.
    EXPECT_EQ(doc().undoEpoch(), depth + 2);
}

}  // namespace edit_overlay_test
