// Box, text-width and frame-pad drags of single objects, and the shared vector-point geometry.
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutEditingTestSupport.h"
#include "layout_editing/VectorPoints.h"
#include "vector_geometry/BezierPaths.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Shorthand for a polygon that has only an id and its points. The stroke, box and closed fields
// keep their defaults, so a test that depends on one of them has to set it itself.
Annotation polygon(std::string id, std::vector<std::vector<double>> points) {
    Annotation a;
    a.id = std::move(id);
    a.type = "polygon";
    a.points = std::move(points);
    return a;
}

}  // namespace

// The four calls belong to one drag. The points are mapped from the snapshot taken when the drag
// opened, not from the previous result, so squeezing 20 wide down to 4 and back loses nothing. A
// non-live call ends the drag.
TEST(BoxEdits, PolygonBoxDragMapsFromTheStartOfTheDrag) {
    const std::vector<std::vector<double>> start{{10, 10}, {30, 10}, {20, 40}};
    LayoutDoc doc = docOf(page({}, {polygon("a1", start)}));
    doc.setBBox("a1", 10, 10, 1, 30);  // width 1 is built 4 wide
    const std::optional<PointsBounds> b = vectorPointsBounds(annot(doc, "a1"));
    EXPECT_NEAR(b->r - b->l, 4, 1e-9);
    EXPECT_EQ(b->l, 10);
    const LayoutDoc::ResizeResult live = doc.applyResizeResult("a1", true, 10, 10, 20, 30, true, false);
    EXPECT_EQ(live, LayoutDoc::ResizeResult{});
    EXPECT_EQ(*annot(doc, "a1").points, start);  // back to the start, no rounding carried over
    // The non-live call still maps from the starting box (10, 10, 20 x 30). The factors are 40/20
    // = 2 and 60/30 = 2, so the third point (20, 40) lands at 50 + 10 * 2 = 70 and 60 + 30 * 2 =
    // 120.
    EXPECT_EQ(doc.applyResizeResult("a1", true, 50, 60, 40, 60, false, false), (LayoutDoc::ResizeResult{true, false}));
    EXPECT_FALSE(doc.bboxDrag);
    EXPECT_EQ((*annot(doc, "a1").points)[2], (std::vector<double>{70, 120}));
}

// A box of zero width has no usable horizontal factor, since 80 / 0 is undefined. The points are
// moved to x = 100 and stay in line, while the height still goes from 20 to 40.
TEST(BoxEdits, FlatPolygonKeepsItsZeroWidthAtTheRequestedOrigin) {
    LayoutDoc doc = docOf(page({}, {polygon("a1", {{5, 0}, {5, 10}, {5, 20}})}));
    doc.setBBox("a1", 100, 50, 80, 40);
    for (const std::vector<double>& p : *annot(doc, "a1").points) EXPECT_EQ(p[0], 100);
    EXPECT_EQ((*annot(doc, "a1").points)[0][1], 50);
}

// The returned pair reports what the finished resize touched: a polygon sets the first flag, an
// image the second, and a plain rectangle neither. Live calls report nothing, even for an image.
TEST(BoxEdits, ResizeResultsByKind) {
    Annotation image = rect("a2", 0, 0, 10, 10);
    image.type = "image";
    PlotItem plot = item("L1", 0, 0);
    plot.freeAspect = true;
    LayoutDoc doc = docOf(page({plot}, {rect("a1"), image}));
    EXPECT_EQ(doc.applyResizeResult("a2", true, 1, 2, 30, 40, true, false), LayoutDoc::ResizeResult{});
    EXPECT_EQ(doc.applyResizeResult("a2", true, 1, 2, 30, 40, false, false), (LayoutDoc::ResizeResult{false, true}));
    EXPECT_EQ(annot(doc, "a2").w, 30);
    // The rectangle takes a width of 1 as given, unlike the polygon above, which is built 4 wide.
    EXPECT_EQ(doc.applyResizeResult("a1", true, 1, 2, 1, 1, false, false), LayoutDoc::ResizeResult{});
    EXPECT_EQ(annot(doc, "a1").w, 1);  // no minimum here
    doc.applyResizeResult("L1", false, 5, 6, 200, 100, false, false);
    EXPECT_EQ(doc.itemForId("L1")->freeAspect, true);  // never cleared
    EXPECT_EQ(doc.itemForId("L1")->w, 200);
    // An id that is not on the page gives the empty result instead of failing.
    EXPECT_EQ(doc.applyResizeResult("a9", true, 1, 2, 3, 4, false, false), LayoutDoc::ResizeResult{});
}

// The second argument picks the edge, 0 for left and 1 for right. The next two are a pointer
// position, and the last flag opens the drag. Later calls measure from the position and width
// recorded at that opening.
TEST(BoxEdits, TextWidthAlongTheTextsOwnAxis) {
    // An auto-width text's stored width is stale (50 here): a drag starts from the width it is drawn at.
    Annotation text;
    text.id = "a1", text.type = "text", text.text = "Sample 0001: FCS 2 %", text.size = 12;
    text.x = 100, text.y = 100, text.w = 50, text.autoWidth = true;
    Annotation turned = text;
    turned.id = "a2", turned.rotation = 90;
    LayoutDoc doc = docOf(page({}, {text, turned}));
    doc.setTextWidth("a1", 0, 0, 0, true);  // pressed, not yet moved: the width as drawn
    const double shown = *annot(doc, "a1").w;
    // More than 60 proves that the stale 50 was replaced by the drawn width before anything moved.
    EXPECT_GT(shown, 60);
    // The right edge holds still: x becomes 110 and the width shown - 10, which again end at 100 +
    // shown. A real move also turns auto-width off.
    doc.setTextWidth("a1", 0, 10, 0, false);  // left edge 10 to the right
    EXPECT_NEAR(*annot(doc, "a1").w, shown - 10, 1e-9);
    EXPECT_EQ(annot(doc, "a1").x, 110);
    EXPECT_EQ(annot(doc, "a1").y, 100);
    EXPECT_EQ(annot(doc, "a1").autoWidth, false);
    // Pulling the left edge far past the right one stops at the minimum width of 2, so the width
    // never reaches zero or turns negative here.
    doc.setTextWidth("a1", 0, 500, 0, false);
    EXPECT_EQ(annot(doc, "a1").w, 2);
    doc.endTextWDrag();
    doc.setTextWidth("a1", 1, 30, 0, false);  // no drag open: nothing
    EXPECT_EQ(annot(doc, "a1").w, 2);

    doc.setTextWidth("a2", 0, 0, 0, true);
    doc.setTextWidth("a2", 0, 0, 10, false);  // turned 90: the left edge moves along y
    EXPECT_NEAR(*annot(doc, "a2").x, 100, 1e-9);
    EXPECT_NEAR(*annot(doc, "a2").y, 110, 1e-9);
    EXPECT_NEAR(*annot(doc, "a2").w, shown - 10, 1e-9);
    doc.setTextWidth("a2", 1, 0, 30, true);  // no longer auto-width: from its stored width
    // Only the distance from the press counts: 50 - 30 = 20 along y. Added to the stored shown -
    // 10, this gives shown + 10.
    doc.setTextWidth("a2", 1, 0, 50, false);
    EXPECT_NEAR(*annot(doc, "a2").w, shown + 10, 1e-9);
}

// The pads are ordered left, top, right, bottom. An item without pads of its own starts from (29,
// 0, 0, 45), so pulling the top edge up by 10 gives (29, 10, 0, 45).
TEST(BoxEdits, FramePads) {
    PlotItem plot = item("L1", 100, 100);
    plot.w = 200, plot.h = 150;
    LayoutDoc doc = docOf(page({plot}, {}));
    doc.setItemFramePad("L1", "n", 0, -10, true);
    EXPECT_EQ(doc.itemForId("L1")->framePad, FramePad(29, 10, 0, 45));
    doc.setItemFramePad("L1", "w", 40, 0, false);  // from the pad at the start of the drag
    // Left is 29 - 40 = -11 and is held at 0. The top pad is 0 again because the earlier pull of
    // 10 was not part of the drag's starting pads.
    EXPECT_EQ(doc.itemForId("L1")->framePad, FramePad(0, 0, 0, 45));
    doc.endItemFramePadDrag();
    doc.setItemFramePad("L1", "e", 5, 0, false);
    EXPECT_EQ(doc.itemForId("L1")->framePad, FramePad(0, 0, 0, 45));
    doc.setItemFramePadToFrame("L1", {100, 100, 200, 150});
    EXPECT_EQ(doc.itemForId("L1")->framePad, FramePad(0, 0, 0, 0));
    // Each pad is how far the frame reaches past the item's box: left 100 - 90 = 10, right 320 -
    // 300 = 20. The top and bottom edges lie inside the box, so their pads stop at 0.
    doc.setItemFramePadToFrame("L1", {90, 120, 230, 100});
    EXPECT_EQ(doc.itemForId("L1")->framePad, FramePad(10, 0, 20, 0));
}

TEST(VectorPoints, NodesFromCommandsAndSplitting) {
    const std::vector<BezierCmd2> cmds{pointCommand("M", 0, 0), pointCommand("L", 10, 0),
                                       cubicCommand(3, 3, 7, 7, 20, 0)};
    const std::vector<BezierNode> nodes = bezierNodesFromCommands(cmds, {}, false);
    ASSERT_EQ(nodes.size(), 3u);
    // A cubic's first control point belongs to the node it leaves and its second to the node it
    // reaches. Node 1 is reached by a straight line, so it has an outgoing control only.
    EXPECT_FALSE(nodes[1].inCtrl);
    EXPECT_EQ(*nodes[1].outCtrl, (std::vector<double>{3, 3}));
    EXPECT_EQ(*nodes[2].inCtrl, (std::vector<double>{7, 7}));
    for (const BezierNode& n : nodes) EXPECT_EQ(n.mode, "free");
    // with previous nodes kept and one inserted at 1, later ones keep their pairing
    BezierNode corner;
    corner.mode = "corner";
    // There are two previous nodes for three commands. Index 1 is the inserted node and takes
    // "free", and index 2 reads previous node 1, hence "corner".
    const std::vector<BezierNode> kept = bezierNodesFromCommands(cmds, {corner, corner}, true, 1, "free");
    EXPECT_EQ(kept[0].mode, "corner");
    EXPECT_EQ(kept[1].mode, "free");
    EXPECT_EQ(kept[2].mode, "corner");

    // Halving the control polygon gives (0, 5), (5, 10), (10, 5), then (2.5, 7.5), (7.5, 7.5), and
    // finally the split point (5, 7.5). The right half keeps the old end point.
    const auto [left, right] = insertBezierCommandPoint(cubicCommand(0, 10, 10, 10, 10, 0), 0, 0, 0.5);
    EXPECT_EQ(*left.x, 5);
    EXPECT_EQ(*left.y, 7.5);
    EXPECT_EQ(*right.x, 10);
}

TEST(VectorPoints, FinishDraftDropsARepeatedLastPoint) {
    Annotation a = polygon("a1", {{0, 0}, {10, 10}, {10.0005, 10}});
    finishDraftBezier(a);
    EXPECT_EQ(a.points->size(), 2u);
    Annotation b = polygon("a1", {{0, 0}, {10, 10}, {10.002, 10}});
    finishDraftBezier(b);
    EXPECT_EQ(b.points->size(), 3u);
    // A point with a single coordinate makes the bounds unavailable, so callers must test the
    // optional before using it.
    EXPECT_FALSE(vectorPointsBounds(polygon("a1", {{5}, {1, 2}})));
}
