// Node editing of polygons and bezier paths: drags, point types, delete, open, split, insert, and
// rectangles and ellipses made editable paths.
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutEditingTestSupport.h"
#include "vector_geometry/BezierPaths.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Checks the editing of polygon vertices and bezier points through LayoutDoc. A path is stored
// either as nodes with commands built from them or as commands alone, and both forms are covered.
// In a command list the handle leaving a point is x1, y1 of the next command, and the one arriving
// is x2, y2 of the point's own command, so one edit often touches two commands. Many tests also
// compare the undo depth before and after: drags and refused edits must leave it alone, while a
// completed edit such as adding handles or closing a path adds one step.
BezierNode node(double x, double y, const char* mode = "free") {
    BezierNode n;
    n.x = x, n.y = y, n.mode = mode;
    return n;
}

Annotation nodePath(std::string id, std::vector<BezierNode> nodes, bool closed = false) {
    Annotation a;
    a.id = std::move(id);
    a.type = "bezier";
    a.closed = closed;
    // The commands have to be built before the nodes are moved into the annotation, since the move
    // gives up the contents of the parameter.
    a.commands = bezierCommandsFromNodes(nodes, closed);
    a.nodes = std::move(nodes);
    return a;
}

// Leaves nodes unset, so that the edits have to work on the commands alone.
Annotation commandPath(std::string id, std::vector<BezierCmd2> commands, bool closed = false) {
    Annotation a;
    a.id = std::move(id);
    a.type = "bezier";
    a.closed = closed;
    a.commands = std::move(commands);
    return a;
}

BezierCmd2 M(double x, double y) { return pointCommand("M", x, y); }
BezierCmd2 L(double x, double y) { return pointCommand("L", x, y); }
BezierCmd2 C(double x1, double y1, double x2, double y2, double x, double y) {
    return cubicCommand(x1, y1, x2, y2, x, y);
}

}  // namespace

TEST(NodeEditing, ControlHandlesMirrorOnSmoothNodesOnly) {
    for (const char* mode : {"smooth", "free"}) {
        SCOPED_TRACE(mode);
        std::vector<BezierNode> nodes{node(0, 0), node(10, 10, mode), node(20, 0)};
        LayoutDoc doc = docOf(page({}, {nodePath("a1", nodes)}));
        // Read by value before the edit, so the free case can show that the arriving handle did
        // not move.
        const double inX = *(*annot(doc, "a1").commands)[1].x2;
        doc.moveBezierControlPoint("a1", 1, "next", 20, 10);
        const Annotation& a = annot(doc, "a1");
        EXPECT_EQ(*(*a.commands)[2].x1, 20);
        EXPECT_EQ(*(*a.nodes)[1].outCtrl, (std::vector<double>{20, 10}));
        if (std::string(mode) == "smooth") {
            // The mirror of (20, 10) through the node (10, 10) is (0, 10). It has to be written to
            // the command and to the node alike, or the two descriptions of the path would drift
            // apart.
            EXPECT_EQ(*(*a.commands)[1].x2, 0);
            EXPECT_EQ(*(*a.nodes)[1].inCtrl, (std::vector<double>{0, 10}));
        } else {
            EXPECT_EQ(*(*a.commands)[1].x2, inX);
            // A free node that had no arriving handle does not gain one when the other handle is
            // dragged.
            EXPECT_FALSE((*a.nodes)[1].inCtrl);
        }
    }
}

TEST(NodeEditing, PrevHandleOfTheFirstNodeOfAClosedPathIsTheLastCommand) {
    LayoutDoc doc = docOf(page({}, {nodePath("a1", {node(0, 0), node(10, 0), node(10, 10), node(0, 10)}, true)}));
    // Four nodes give one "M" and four segments, the last of which runs back to the start. That
    // closing segment holds the handle arriving at node 0.
    ASSERT_EQ(annot(doc, "a1").commands->size(), 5u);
    doc.moveBezierControlPoint("a1", 0, "prev", -3, 4);
    EXPECT_EQ(*annot(doc, "a1").commands->back().x2, -3);
    EXPECT_EQ(*annot(doc, "a1").commands->back().y2, 4);
}

TEST(NodeEditing, DragsWriteWithoutUndo) {
    Annotation poly;
    poly.id = "a2", poly.type = "polygon", poly.points = std::vector<std::vector<double>>{{0, 0, 9}, {5, 5}};
    BezierNode withHandles = node(10, 10);
    withHandles.inCtrl = std::vector<double>{8, 10};
    withHandles.outCtrl = std::vector<double>{12, 10};
    LayoutDoc doc = docOf(page({}, {nodePath("a1", {node(0, 0), withHandles, node(20, 0)}), poly}));
    const size_t undo = doc.undoStack().size();
    // The point is replaced as a whole, so the third number, 9, disappears.
    doc.setPolyVertex("a2", 0, 1, 2);
    EXPECT_EQ((*annot(doc, "a2").points)[0], (std::vector<double>{1, 2}));
    doc.setPolyVertex("a2", 5, 1, 2);  // outside the list
    doc.setPolyVertex("a1", 0, 1, 2);  // not a polygon
    // The node moves by (5, 3) and takes both handles along: (8, 10) becomes (13, 13) and (12, 10)
    // becomes (17, 13).
    doc.moveBezierNode("a1", 1, 15, 13);
    const BezierNode& n = (*annot(doc, "a1").nodes)[1];
    EXPECT_EQ(*n.inCtrl, (std::vector<double>{13, 13}));
    EXPECT_EQ(*n.outCtrl, (std::vector<double>{17, 13}));
    EXPECT_EQ(*(*annot(doc, "a1").commands)[1].x, 15);
    // None of the calls above may add a step, including the two that are ignored.
    EXPECT_EQ(doc.undoStack().size(), undo);
}

TEST(NodeEditing, CommandOnlyPathMovesBothEndsOfAReturningPath) {
    LayoutDoc doc =
        docOf(page({}, {commandPath("a1", {M(0, 0), C(1, 1, 2, 2, 10, 0), C(12, 5, 3, -2, 0, 0)}, true)}));
    // Without nodes, the start and the returning end are two separate points in the list. Moving
    // just one of them would tear the closed outline apart, so both shift by (5, 5), each with its
    // neighbouring handle.
    doc.setBezierCommandPoint("a1", 0, 5, 5);
    const std::vector<BezierCmd2>& c = *annot(doc, "a1").commands;
    EXPECT_EQ(*c[0].x, 5);
    EXPECT_EQ(*c[2].x, 5);  // the end that returned to the start
    EXPECT_EQ(*c[2].y, 5);
    EXPECT_EQ(*c[2].x2, 8);  // moved with it
    EXPECT_EQ(*c[1].x1, 6);  // the next segment's first control moved too
    doc.setBezierCommandControlPoint("a1", 1, "x1y1", 7, 7);
    EXPECT_EQ(*(*annot(doc, "a1").commands)[1].y1, 7);
    // A name other than "x1y1" selects the second control.
    doc.setBezierCommandControlPoint("a1", 1, "other", 8, 8);
    EXPECT_EQ(*(*annot(doc, "a1").commands)[1].x2, 8);
}

TEST(NodeEditing, AddHandlesGoesAThirdOfTheWayToEachNeighbour) {
    LayoutDoc doc = docOf(page({}, {nodePath("a1", {node(0, 0), node(10, 0, "corner"), node(40, 0)}),
                                    nodePath("a2", {node(0, 0)})}));
    const size_t undo = doc.undoStack().size();
    // The previous neighbour is 10 away and the next 30, so the handles sit at 10 - 10/3 = 20/3
    // and 10 + 30/3 = 20. Each one follows the distance on its own side, which is why the corner
    // becomes free and not smooth.
    EXPECT_TRUE(doc.addHandlesToBezierNode("a1", 1));
    const BezierNode& n = (*annot(doc, "a1").nodes)[1];
    EXPECT_NEAR((*n.inCtrl)[0], 20.0 / 3, 1e-12);
    EXPECT_EQ((*n.inCtrl)[1], 0);
    EXPECT_EQ(*n.outCtrl, (std::vector<double>{20, 0}));
    EXPECT_EQ(n.mode, "free");
    EXPECT_EQ(doc.bezierPointEditIndex, 1);
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
    EXPECT_FALSE(doc.addHandlesToBezierNode("a2", 0));  // a lone node has no neighbour
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
}

TEST(NodeEditing, PointTypes) {
    LayoutDoc doc = docOf(page({}, {nodePath("a1", {node(0, 0), node(10, 10), node(20, 0)}),
                                    commandPath("a2", {M(0, 0), C(1, 2, 3, 8, 5, 5), C(9, 9, 9, 9, 10, 0)})}));
    // The last argument decides whether the point is opened for editing: with false the edit id
    // stays unset, with true it names the path.
    doc.toggleBezierNodeCorner("a1", 1, false);
    EXPECT_EQ((*annot(doc, "a1").nodes)[1].mode, "corner");
    EXPECT_EQ(*(*annot(doc, "a1").commands)[1].x2, 10);  // straight end at the corner
    EXPECT_FALSE(doc.bezierPointEditId);
    doc.toggleBezierNodeCorner("a1", 1, true);
    EXPECT_EQ((*annot(doc, "a1").nodes)[1].mode, "free");
    EXPECT_EQ(doc.bezierPointEditId, "a1");
    doc.smoothBezierNode("a1", 0);
    EXPECT_EQ((*annot(doc, "a1").nodes)[0].mode, "smooth");

    doc.smoothBezierCommandPoint("a2", 1);  // mirror of (3, 8) through (5, 5)
    EXPECT_EQ(*(*annot(doc, "a2").commands)[2].x1, 7);
    EXPECT_EQ(*(*annot(doc, "a2").commands)[2].y1, 2);
    const size_t undo = doc.undoStack().size();
    // The refusal has to come before the undo step is taken, or undo would gain an entry that
    // changes nothing.
    doc.smoothBezierCommandPoint("a2", 2);  // the last point has no outgoing segment
    EXPECT_EQ(doc.undoStack().size(), undo);
    doc.cornerBezierCommandPoint("a2", 1);  // both handles collapse onto the point
    EXPECT_EQ(*(*annot(doc, "a2").commands)[1].x2, 5);
    EXPECT_EQ(*(*annot(doc, "a2").commands)[2].x1, 5);
}

TEST(NodeEditing, DeleteAPointOrTheWholePath) {
    LayoutDoc doc = docOf(page({}, {nodePath("a1", {node(0, 0), node(10, 0)}),
                                    commandPath("a2", {M(0, 0), L(5, 0), L(5, 5)})},
                               {"a1"}));
    // A path needs at least two points. Removing the whole annotation must also drop its id from
    // the selection, which would otherwise name an object that no longer exists.
    doc.deleteBezierPoint("a1", 1);  // one node left: the path goes
    EXPECT_FALSE(doc.annotationForId("a1"));
    EXPECT_TRUE(doc.selSet().empty());
    doc.undo();
    EXPECT_TRUE(doc.annotationForId("a1"));
    const size_t undo = doc.undoStack().size();
    doc.deleteBezierPoint("a2", 0);  // the "M" stays
    EXPECT_EQ(doc.undoStack().size(), undo);
    doc.deleteBezierPoint("a2", 1);
    EXPECT_EQ(annot(doc, "a2").commands->size(), 2u);
    // The remaining line now runs straight from (0, 0) to (5, 5).
    EXPECT_EQ(*(*annot(doc, "a2").commands)[1].y, 5);
}

TEST(NodeEditing, OpenAClosedPath) {
    LayoutDoc doc = docOf(page({}, {commandPath("a1", {M(0, 0), L(10, 0), L(10, 10)}, true)}));
    // The list is rotated to begin at the chosen point, which then appears twice, as start and as
    // end. Three commands therefore become four: (10, 0), (10, 10), (0, 0), (10, 0).
    ASSERT_TRUE(doc.openClosedBezierAtPoint("a1", 1));
    const Annotation& a = annot(doc, "a1");
    EXPECT_EQ(a.closed, false);
    const std::vector<BezierCmd2>& c = *a.commands;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].cmd, "M");
    EXPECT_EQ(*c[0].x, 10);
    EXPECT_EQ(*c[0].y, 0);
    EXPECT_EQ(*c[1].y, 10);  // the rest of the path
    EXPECT_EQ(c[2].cmd, "L");
    EXPECT_EQ(*c[2].x, 0);  // the closing line made explicit
    EXPECT_EQ(*c[3].x, 10);  // then the first segment
    // The path came with commands alone; opening it also gives it a node for each command.
    EXPECT_EQ(a.nodes->size(), 4u);
    EXPECT_EQ(doc.bezierEditId, "a1");
    EXPECT_FALSE(doc.openClosedBezierAtPoint("a1", 1));  // open already
}

TEST(NodeEditing, SplitAnOpenPathIntoTwo) {
    // The trailing 8 is the last id number in use, so the two halves become a9 and a10.
    LayoutDoc doc = docOf(page({}, {rect("a7"), commandPath("a8", {M(0, 0), L(1, 0), L(2, 0), L(3, 0), L(4, 0)})}, {}),
                          8);
    // A split at either end would leave a half with a single point, so the first and last index
    // are refused.
    EXPECT_FALSE(doc.splitBezierAtPoint("a8", 0));
    EXPECT_FALSE(doc.splitBezierAtPoint("a8", 4));
    ASSERT_TRUE(doc.splitBezierAtPoint("a8", 2));
    // The halves take the place of a8 in the array, behind a7, and both get new ids.
    EXPECT_EQ(idsOf(doc.activeRef().annots), (std::vector<std::string>{"a7", "a9", "a10"}));
    const Annotation& first = annot(doc, "a9");
    const Annotation& second = annot(doc, "a10");
    // The split point belongs to both halves, so five commands turn into three and three; the
    // second half opens with its own "M" there.
    EXPECT_EQ(first.commands->size(), 3u);
    ASSERT_EQ(second.commands->size(), 3u);
    EXPECT_EQ(second.commands->front().cmd, "M");
    EXPECT_EQ(*second.commands->front().x, 2);
    EXPECT_EQ(*second.commands->back().x, 4);
    EXPECT_EQ(doc.selSet(), (std::vector<std::string>{"a9", "a10"}));
    EXPECT_EQ(doc.activeRef().sel, "a9");
    EXPECT_EQ(doc.bezierEditId, "a9");
}

TEST(NodeEditing, InsertAPointOnTheNearestSegment) {
    LayoutDoc doc = docOf(page({}, {commandPath("a1", {M(0, 0), L(10, 0), C(10, 10, 20, 10, 20, 0)})}));
    // The new point is the projection onto the line, (4, 0), not the clicked position. The old end
    // (10, 0) moves one place on and the curve behind it is untouched.
    doc.insertBezierPointAt("a1", 4, 3);  // nearest to the line
    const std::vector<BezierCmd2>& c = *annot(doc, "a1").commands;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[1].cmd, "L");
    EXPECT_EQ(*c[1].x, 4);
    EXPECT_EQ(*c[1].y, 0);
    EXPECT_EQ(*c[2].x, 10);

    // On a curve the outline keeps its shape; the new point lies at one of the 40 sampled parameters.
    LayoutDoc curve = docOf(page({}, {commandPath("a1", {M(0, 0), C(0, 10, 10, 10, 10, 0)})}));
    curve.insertBezierPointAt("a1", 5, 9);
    const std::vector<BezierCmd2>& halves = *annot(curve, "a1").commands;
    ASSERT_EQ(halves.size(), 3u);
    // At the middle the weights are 1, 3, 3, 1 over 8: x = (30 + 10) / 8 = 5 and y = (30 + 30) / 8
    // = 7.5.
    EXPECT_NEAR(*halves[1].x, 5, 1e-9);  // t = 0.5
    EXPECT_NEAR(*halves[1].y, 7.5, 1e-9);
    EXPECT_EQ(*halves[2].x, 10);

    // A closed path gains one node, not a second copy of its first.
    LayoutDoc closed = docOf(page({}, {nodePath("a1", {node(0, 0), node(10, 0), node(10, 10), node(0, 10)}, true)}));
    const size_t commandsBefore = annot(closed, "a1").commands->size();
    closed.insertBezierPointAt("a1", 5, 0.5);
    // A closed path has one command more than it has nodes, here 5 and 4 before the insert. The
    // closing command ends on the first node and must not be turned into a node when the list is
    // rebuilt.
    ASSERT_EQ(annot(closed, "a1").nodes->size(), 5u);
    EXPECT_EQ(annot(closed, "a1").commands->size(), commandsBefore + 1);
    EXPECT_EQ(*annot(closed, "a1").nodes->at(1).x, 5);
    EXPECT_EQ(*annot(closed, "a1").nodes->back().x, 0) << "the last node is the path's own, not the first again";
    EXPECT_EQ(*annot(closed, "a1").nodes->back().y, 10);

    LayoutDoc lone = docOf(page({}, {nodePath("a1", {node(0, 0)})}));
    // A single node has no segment to split, so the point is added after it and the path gets its
    // first segment.
    lone.insertBezierPointAt("a1", 5, 5);
    EXPECT_EQ(annot(lone, "a1").nodes->size(), 2u);
    EXPECT_EQ(annot(lone, "a1").commands->size(), 2u);
}

TEST(NodeEditing, CloseTakesAStepOnlyWhenItCloses) {
    LayoutDoc doc = docOf(page({}, {nodePath("a1", {node(0, 0), node(10, 0), node(10, 10)})}));
    const size_t undo = doc.undoStack().size();
    doc.closeBezierCurve("a1");
    EXPECT_EQ(annot(doc, "a1").closed, true);
    EXPECT_EQ(annot(doc, "a1").commands->size(), 4u);  // the closing "C"
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
    // Both calls meet a path that is already closed and must return without taking an undo step.
    doc.closeBezierCurve("a1");
    doc.closeBezierCommandsOnly("a1");
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
}

TEST(NodeEditing, RectanglesAndEllipsesBecomePaths) {
    Annotation r = rect("a1", 5, 6, 0, 20);
    r.color = "#123456";
    Annotation e = rect("a2", 0, 0, 40, 20);
    e.type = "ellipse";
    LayoutDoc doc = docOf(page({}, {r, e, rect("a3")}, {"a1", "a2"}));
    // Two of the three qualify: a3 is a rectangle as well, but it is not selected.
    EXPECT_EQ(doc.convertSelectedRectEllipseToBezier(), 2);
    const Annotation& b = annot(doc, "a1");
    EXPECT_EQ(b.type, "bezier");
    EXPECT_EQ(b.closed, true);
    // The width is cleared because the outline now lives in the commands, while the colour and x
    // carry over.
    EXPECT_FALSE(b.w);
    EXPECT_EQ(b.color, "#123456");
    EXPECT_EQ(b.x, 5);
    double maxX = 0;
    // Each command the conversion writes has to carry an x, since the loop reads it unchecked.
    // Starting from 0 works because the rectangle lies at x = 5.
    for (const BezierCmd2& c : *b.commands) maxX = std::max(maxX, *c.x);
    EXPECT_EQ(maxX, 6);  // a width of 0 is built 1 pixel wide
    EXPECT_EQ(annot(doc, "a2").type, "bezier");
    EXPECT_EQ(annot(doc, "a3").type, "rect");
    doc.clearSel();
    const size_t undo = doc.undoStack().size();
    EXPECT_EQ(doc.convertSelectedRectEllipseToBezier(), 0);
    EXPECT_EQ(doc.undoStack().size(), undo);
}
