// Polygon conversions, the boolean and repair commands on the document, and the shared point
// geometry of polygons and beziers.
#include "CommandFixtures.h"

#include "layout_document/VectorPointGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// A frame from 0,0-100,50 with its inner edge 4 inside, joined by a seam.
Annotation ringPolygon(std::string id) {
    // Both rings repeat their first point, so the seam runs from 0,0 to 4,4. The inner ring is
    // wound the other way round from the outer one, which leaves the middle empty under the
    // nonzero fill rule as well as under even-odd.
    Annotation a = polygon(std::move(id), {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}, {4, 4}, {4, 46}, {96, 46}, {96, 4}, {4, 4}});
    a.fillColor = "#336699";
    return a;
}

BezierNode node(double x, double y, std::optional<std::string> mode = std::nullopt) {
    BezierNode n;
    n.x = x, n.y = y, n.mode = std::move(mode);
    return n;
}

// The control fields stay unset, which is how a command without handles differs from a cubic.
BezierCmd2 cmd(const char* letter, double x, double y) {
    BezierCmd2 c;
    c.cmd = letter, c.x = x, c.y = y;
    return c;
}

BezierCmd2 cubic(double x1, double y1, double x2, double y2, double x, double y) {
    BezierCmd2 c = cmd("C", x, y);
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    return c;
}

// Meant for cubics only, since all six values are dereferenced. The handles are compared to 1e-3
// because the expected numbers are rounded to three decimals; the end point is passed through
// unchanged, so it gets the tighter 1e-9.
void expectNear(const BezierCmd2& c, double x1, double y1, double x2, double y2, double x, double y) {
    EXPECT_NEAR(*c.x1, x1, 1e-3);
    EXPECT_NEAR(*c.y1, y1, 1e-3);
    EXPECT_NEAR(*c.x2, x2, 1e-3);
    EXPECT_NEAR(*c.y2, y2, 1e-3);
    EXPECT_NEAR(*c.x, x, 1e-9);
    EXPECT_NEAR(*c.y, y, 1e-9);
}

}  // namespace

TEST(LayoutDocPolygonConversions, RingsBecomeRectanglesAndTwoPointPolygonsLines) {
    // No selection is given, so the ring on the page is not looked at.
    LayoutDoc empty = docOf(page({}, {ringPolygon("p1")}));
    EXPECT_EQ(empty.convertSelectedPolygonRects().kind, LayoutDoc::ConvertPolygonRectsOutcome::Kind::noPolygonsSelected);
    EXPECT_FALSE(empty.canUndo());

    // Two triangles: polygons are selected, but neither has the shape of a frame, which is a
    // different outcome from having no polygon selected.
    LayoutDoc none = docOf(page({}, {polygon("p1", {{0, 0}, {10, 0}, {5, 8}}), polygon("p2", {{0, 0}, {3, 3}, {0, 6}})},
                                {"p1", "p2"}));
    const std::string before = pageJson(none);
    EXPECT_EQ(none.convertSelectedPolygonRects().kind, LayoutDoc::ConvertPolygonRectsOutcome::Kind::noneMatched);
    EXPECT_FALSE(none.canUndo()) << "no empty step when nothing matched";
    EXPECT_EQ(pageJson(none), before);

    LayoutDoc doc = docOf(page({}, {ringPolygon("p1"), polygon("p2", {{10, 20}, {30, 40}}), rect("r1")}, {"p1", "p2", "r1"}));
    // Only the ring counts. The two-point polygon and the rect are selected too, and are left as
    // they are.
    EXPECT_EQ(doc.convertSelectedPolygonRects(), (LayoutDoc::ConvertPolygonRectsOutcome{
                                                     LayoutDoc::ConvertPolygonRectsOutcome::Kind::converted, 1}));
    // The 4 between the two rings becomes the line width, and the old fill becomes the line
    // colour. The fill has to turn transparent, or the new rect would cover the middle that the
    // ring left open.
    const Annotation& framed = doc.activeRef().annots[0];
    EXPECT_EQ(framed.type, "rect");
    EXPECT_FALSE(framed.points);
    EXPECT_EQ(framed.size, 4);
    EXPECT_EQ(framed.color, "#336699");
    EXPECT_EQ(framed.fillColor, "transparent");
    EXPECT_EQ(doc.undoStack().size(), 1u);

    // The first point becomes x, y and the second x2, y2. The ring is a rect by now, so p2 is the
    // only match.
    EXPECT_EQ(doc.convertSelectedTwoPointPolygonsToLines(), 1);
    const Annotation& ln = doc.activeRef().annots[1];
    EXPECT_EQ(ln.type, "line");
    EXPECT_EQ(ln.x, 10);
    EXPECT_EQ(ln.y, 20);
    EXPECT_EQ(ln.x2, 30);
    EXPECT_EQ(ln.y2, 40);
    EXPECT_FALSE(ln.points);
    EXPECT_FALSE(ln.closed);
    // A second run finds nothing to convert and takes no step, which leaves the stack at one step
    // for each of the two conversions.
    EXPECT_EQ(doc.convertSelectedTwoPointPolygonsToLines(), 0);
    EXPECT_EQ(doc.undoStack().size(), 2u);
}

TEST(LayoutDocShapeCommands, BooleanUnionReplacesTheShapesWithFreshIds) {
    // With 1000 passed to docOf, the next new id is a1001.
    LayoutDoc doc = docOf(page({}, {rect("r1", 0, 0, 100, 100), rect("r2", 50, 50, 100, 100)}, {"r1"}), 1000);
    EXPECT_EQ(doc.vectorBooleanSelected("union").kind, VectorBoolean::VectorBooleanResult::Kind::ineligible);
    doc.setSelMulti({"r1", "r2"}, false);
    // The squares 0 to 100 and 50 to 150 overlap, so their union is one outline and the count is
    // 1. The selection has to move to the new id because the old shapes are gone.
    const VectorBoolean::VectorBooleanResult result = doc.vectorBooleanSelected("union");
    ASSERT_EQ(result.kind, VectorBoolean::VectorBooleanResult::Kind::committed);
    ASSERT_EQ(result.count, 1);
    const CowList<Annotation>& annots = doc.activeRef().annots;
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(annots[0].id, "a1001");
    EXPECT_EQ(doc.activeRef().selSetv(), std::vector<std::string>{"a1001"});
    EXPECT_EQ(doc.activeRef().sel, "a1001");
    doc.undo();
    EXPECT_EQ(idsOf(doc.activeRef().annots), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_TRUE(doc.activeRef().selSetv().empty());

    // A plain rect offers nothing to repair. The exact outcome is left open; what matters is that
    // it is not "repaired" and takes no step.
    LayoutDoc repair = docOf(page({}, {rect("r1")}, {"r1"}));
    const auto outcome = repair.repairSelectedPdfShapes();
    EXPECT_NE(outcome.kind, PdfShapeRepair::PdfRepairOutcome::Kind::repaired);
    EXPECT_FALSE(repair.canUndo());
}

// A cubic's first control belongs to the node before it and its second to its own node. So the
// handles 3,3 and 7,7 of the third command end up as nodes[1].outCtrl and nodes[2].inCtrl. With no
// previous nodes to take a mode from, each node gets the fallback "free".
TEST(VectorPointGeometry, NodesFromCommandsPairHandlesByPosition) {
    const std::vector<BezierCmd2> commands = {cmd("M", 0, 0), cmd("L", 10, 0), cubic(3, 3, 7, 7, 20, 0)};
    const std::vector<BezierNode> nodes = bezierNodesFromCommands(commands, {}, false, std::nullopt, "free");
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_FALSE(nodes[1].inCtrl) << "an L has no controls";
    EXPECT_EQ(nodes[1].outCtrl, (std::vector<double>{3, 3}));
    EXPECT_EQ(nodes[2].inCtrl, (std::vector<double>{7, 7}));
    for (const BezierNode& n : nodes) EXPECT_EQ(n.mode, "free");

    BezierCmd2 blind;
    blind.cmd = "L";
    const std::vector<BezierNode> skipping = bezierNodesFromCommands({cmd("M", 0, 0), blind, cmd("L", 5, 5)}, {}, false,
                                                                     std::nullopt, "free");
    EXPECT_EQ(skipping.size(), 2u) << "a command without a point makes no node";

    const std::vector<BezierNode> previous = {node(0, 0, "corner"), node(10, 0, "smooth")};
    // The inserted index 1 shifts the pairing from there on: new node 0 takes old node 0, node 1
    // the fallback and node 2 old node 1. Without the shift, "smooth" would land on the inserted
    // node.
    const std::vector<BezierNode> inserted = bezierNodesFromCommands(
        {cmd("M", 0, 0), cmd("L", 5, 0), cmd("L", 10, 0)}, previous, true, size_t{1}, "free");
    EXPECT_EQ(inserted[0].mode, "corner");
    EXPECT_EQ(inserted[1].mode, "free") << "the inserted node";
    EXPECT_EQ(inserted[2].mode, "smooth") << "later nodes keep their pairing";
}

// A handle lies a sixth of the distance between the neighbours away from its node. At the middle
// node that is (20 - 0) / 6 = 3.333 and 10 / 6 = 1.667, so it gets 6.667, -1.667 on one side and
// 13.333, 1.667 on the other. At an open end the node itself replaces the neighbour it lacks.
TEST(VectorPointGeometry, CommandsFromNodesUseCatmullRomHandles) {
    const std::vector<BezierNode> nodes = {node(0, 0), node(10, 0), node(20, 10)};
    const std::vector<BezierCmd2> open = bezierCommandsFromNodes(nodes, false);
    ASSERT_EQ(open.size(), 3u);
    expectNear(open[1], 1.667, 0, 6.667, -1.667, 10, 0);
    expectNear(open[2], 13.333, 1.667, 18.333, 8.333, 20, 10);
    // Closing makes the last node the neighbour of the first, so the first handle now points along
    // (10 - 20) / 6, and a fourth command leads back to the start.
    const std::vector<BezierCmd2> closed = bezierCommandsFromNodes(nodes, true);
    ASSERT_EQ(closed.size(), 4u);
    expectNear(closed[1], (10 - 20) / 6.0, -10 / 6.0, 6.667, -1.667, 10, 0);
    EXPECT_EQ(bezierCommandsFromNodes({node(0, 0), node(5, 5)}, true).size(), 2u) << "no closing segment for two";
    // Corner nodes pull their handles in onto the end points, which makes the segment straight.
    const std::vector<BezierCmd2> corner = bezierCommandsFromNodes({node(0, 0, "corner"), node(10, 0, "corner")}, false);
    expectNear(corner[1], 0, 0, 10, 0, 10, 0);
}

TEST(VectorPointGeometry, BoundsRescaleTranslateAndTidy) {
    // One point with a single coordinate is enough to leave the polygon without bounds.
    Annotation shortFirst = polygon("p", {{5}, {1, 2}, {3, 4}});
    EXPECT_EQ(vectorPointsBounds(shortFirst), std::nullopt);
    Annotation flat = polygon("p", {{0, 10}, {50, 10}, {100, 10, 7}});
    const auto bounds = vectorPointsBounds(flat);
    ASSERT_TRUE(bounds);
    Annotation scaled = flat;
    // In x, 100 * 200 / 100 gives 200. In y the offset from the top is 0, so the point stays at 10
    // whatever the factor. The extra third value, 7, is dropped.
    rescaleVectorPoints(scaled, flat, *bounds, 200, 5);
    EXPECT_EQ((*scaled.points)[2], (std::vector<double>{200, 10})) << "a flat polygon divides by 0.01, not 0";
    translateVectorPoints(scaled, 1, 2);
    EXPECT_EQ((*scaled.points)[0], (std::vector<double>{1, 12}));

    // Points 0.0005 apart are merged as one repeated click, while points 0.002 apart are both
    // kept.
    Annotation draft = polygon("p", {{10, 10}, {10.0005, 10}});
    finishDraftBezier(draft);
    EXPECT_EQ(draft.points->size(), 1u);
    Annotation kept = polygon("p", {{10, 10}, {10.002, 10}});
    finishDraftBezier(kept);
    EXPECT_EQ(kept.points->size(), 2u);

    // Splits the curve at its middle: x = (0 + 3*0 + 3*10 + 10) / 8 = 5 and y = (0 + 3*10 + 3*10 +
    // 0) / 8 = 7.5. The second half keeps the old end point.
    const auto [first, second] = insertBezierCommandPoint(cubic(0, 10, 10, 10, 10, 0), 0, 0, 0.5);
    EXPECT_EQ(*first.x, 5);
    EXPECT_EQ(*first.y, 7.5);
    EXPECT_EQ(*second.x, 10);
    EXPECT_EQ(*second.y, 0);
}

TEST(VectorPointGeometry, BlockArrowPoints) {
    Annotation arrow = shape("b", "polygon");
    // The shaft is 0.5 * 40 = 20 thick and centred, so it spans y 10 to 30. The head is 0.4 * 100
    // = 40 long and starts at x 60, with its tip at half height.
    blockArrowPointsWithRatios(arrow, 0, 0, 100, 40, 0.5, 0.4);
    EXPECT_EQ(*arrow.points, (std::vector<std::vector<double>>{{0, 10}, {60, 10}, {60, 0}, {100, 20}, {60, 40}, {60, 30}, {0, 30}}));
    Annotation wide = arrow;
    blockArrowPoints(wide, 0, 0, 200, 40);
    EXPECT_EQ((*wide.points)[1], (std::vector<double>{120, 10})) << "the ratios come from the old points";
    // The NaN falls back to 0.5, and the head ratio 3 is held to 1, so the head starts at 1 - 1 =
    // 0.
    blockArrowPointsWithRatios(arrow, 0, 0, 0.5, 40, std::nan(""), 3);
    EXPECT_EQ((*arrow.points)[1], (std::vector<double>{0, 10})) << "width 1, head filling it, shaft 0.5";
}
