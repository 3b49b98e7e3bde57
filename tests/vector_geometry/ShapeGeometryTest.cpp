// The geometric reading of shapes for the boolean operations.
#include "ShapeFixtures.h"
#include "vector_geometry/VectorBoolean.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace VB = kestrilo::VectorBoolean;

// Checks how annotations are read as geometry before a boolean operation, and how results are
// written back as beziers. The early tests cover rotated rectangle corners and the inside test
// with its tolerances. The middle ones follow a bezier through rotatedCommands and segments, and
// an ellipse through arcCommands. The last ones check ensureBezierOutput, which merges a shape
// with a given style and a caller-supplied id source, and the merging of close values in
// sortedUnique.
TEST(ShapeGeometry, RectangleCornersTurnAboutTheCentre) {
    const auto plain = VB::rectShapeData(rectShape(0, 0, 10, 4));
    EXPECT_EQ(plain.corners[2], (GeoPoint{10, 4}));
    const auto turned = VB::rectShapeData(rectShape(0, 0, 10, 4, 180));
    EXPECT_NEAR(turned.corners[0].x, 10, 1e-12);
    EXPECT_NEAR(turned.corners[0].y, 4, 1e-12);
    EXPECT_NEAR(turned.corners[2].x, 0, 1e-12);
    // Positive angles turn clockwise on screen (y down): (dx, 0) goes to (0, dx) after 90 degrees.
    const auto quarter = VB::rectShapeData(rectShape(0, 0, 10, 4, 90));
    // Corner 1 at (10, 0) is (5, -2) from the centre (5, 2). A quarter turn maps (dx, dy) to (-dy,
    // dx), here (2, 5), so the corner lands on (7, 7).
    EXPECT_NEAR(quarter.corners[1].x, 5 + 2, 1e-12);
    EXPECT_NEAR(quarter.corners[1].y, 2 + 5, 1e-12);
}

TEST(ShapeGeometry, InsideTestsAndTheirTolerances) {
    struct Case {
        Annotation shape;
        double x, y;
        bool inside;
    };
    Annotation nothing;
    // The 10 by 2 rectangle turned by 90 degrees about (5, 1) covers x from 4 to 6 and y from -4
    // to 6. The tolerance differs by shape: a rectangle allows 1e-6 in length, an ellipse 1e-6 on
    // the sum of squared, radius-scaled offsets, so 1.0000009 still passes while x = 20.01 gives
    // about 1.002 and fails.
    const std::vector<Case> cases = {
        {rectShape(0, 0, 10, 10), 10, 5, true},            // on the edge
        {rectShape(0, 0, 10, 10), 10 + 0.9e-6, 5, true},   // within 1e-6
        {rectShape(0, 0, 10, 10), 10 + 2e-6, 5, false},
        {rectShape(0, 0, 10, 2, 90), 5, 5.5, true},        // turned: tall
        {rectShape(0, 0, 10, 2, 90), 9, 1, false},
        {ellipseShape(0, 0, 20, 10), 20, 5, true},
        {ellipseShape(0, 0, 20, 10), 10 + 10 * std::sqrt(1.0000009), 5, true},
        {ellipseShape(0, 0, 20, 10), 20.01, 5, false},
        {bezierPolygon({{0, 0}, {10, 0}, {10, 10}}), 8, 2, true},
        {bezierPolygon({{0, 0}, {10, 0}, {10, 10}}), 2, 8, false},
        {polygonShape({{0, 0}, {10, 0}, {10, 10}}), 8, 2, false},  // polygons are never inside
        {nothing, 0, 0, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(VB::pointInShape(cases[i].shape, cases[i].x, cases[i].y), cases[i].inside) << "case " << i;
}

TEST(ShapeGeometry, SegmentsOfBeziers) {
    Annotation onlyMoves;
    onlyMoves.type = "bezier";
    onlyMoves.closed = true;
    onlyMoves.commands = std::vector<BezierCmd2>{cmd("M", 0, 0), cmd("Z", 0, 0)};
    EXPECT_TRUE(VB::segments(onlyMoves, 'a').empty());
    EXPECT_TRUE(VB::bezierOutlinePoints(onlyMoves).size() < 3);
    EXPECT_FALSE(VB::pointInShape(onlyMoves, 0, 0));
    // Closed: a closing line, unless the last point is within 0.001 of the start.
    Annotation open = bezierPolygon({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(VB::segments(open, 'a').size(), 3u);
    open.commands->push_back(cmd("L", 0.0005, 0));
    // Still three: the added line ends 0.0005 from the start, inside the 0.001 limit, so it takes
    // the place of the closing line.
    EXPECT_EQ(VB::segments(open, 'a').size(), 3u);
    open.closed = false;
    EXPECT_EQ(VB::segments(open, 'a').size(), 3u);
    // Lower-case letters count; "L" before the first "M" is skipped; "Q" becomes a cubic at 2/3.
    Annotation q;
    q.type = "bezier";
    BezierCmd2 quad = cmd("q", 6, 0);
    quad.x1 = 3;
    quad.y1 = 3;
    q.commands = std::vector<BezierCmd2>{cmd("L", 5, 5), cmd("m", 0, 0), quad};
    const auto segs = VB::segments(q, 'b');
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_TRUE(segs[0].isCubic());
    // Each cubic control lies two thirds of the way from an end point to the quadratic control: 0
    // + 2/3 * 3 = 2 for the first, and 6 + 2/3 * (3 - 6) = 4 for the second.
    EXPECT_DOUBLE_EQ(segs[0].c1.x, 2);
    EXPECT_DOUBLE_EQ(segs[0].c1.y, 2);
    EXPECT_DOUBLE_EQ(segs[0].c2.x, 4);
    EXPECT_EQ(segs[0].owner, 'b');
    // A rotation turns every point about the raw centre.
    Annotation turned = bezierPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    turned.rotation = 90;
    const auto rc = VB::rotatedCommands(turned);
    // The raw centre is (5, 5), so (0, 0) has the offset (-5, -5), which turns to (5, -5) and
    // lands on (10, 0).
    EXPECT_NEAR(*rc[0].x, 10, 1e-12);
    EXPECT_NEAR(*rc[0].y, 0, 1e-12);
}

TEST(ShapeGeometry, ArcCommandsTakeAtMostAQuarterTurnEach) {
    VB::EllipseShapeData e;
    e.rx = 10;
    e.ry = 10;
    // A sweep of 100 degrees is over one quarter turn and needs two cubics; exactly 90 degrees
    // still fits in one.
    EXPECT_EQ(VB::arcCommands(e, 0, 100 * M_PI / 180).size(), 2u);
    EXPECT_EQ(VB::arcCommands(e, 0, M_PI / 2).size(), 1u);
    const auto back = VB::arcCommands(e, M_PI / 2, 0);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(*back[0].x, 10, 1e-12);  // ends at angle 0
    const auto quarter = VB::arcCommands(e, 0, M_PI / 2);
    EXPECT_NEAR(*quarter[0].y1, 10 * 0.5522847498307936, 1e-9);  // the quarter-circle factor
    // A NaN sweep has no meaningful number of pieces, so the output must stay bounded at one
    // command or none.
    EXPECT_TRUE(VB::arcCommands(e, 0, std::nan("")).size() <= 1);
}

TEST(ShapeGeometry, EnsureBezierOutput) {
    const VB::Style style{"#00ff00", 3, "transparent"};
    int counter = 0;
    // A counting id source makes the ids predictable; the lambda captures the counter by
    // reference, so it has to outlive the calls.
    const auto next = [&] { return "id" + std::to_string(++counter); };
    const auto r = VB::ensureBezierOutput(rectShape(0, 0, 10, 5, 30), style, next);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, "bezier");
    EXPECT_EQ(r->rotation, 30);  // kept as a field
    EXPECT_EQ(r->id, "id1");
    EXPECT_EQ(r->color, "#00ff00");
    EXPECT_EQ(r->commands->size(), 4u);
    const auto e = VB::ensureBezierOutput(ellipseShape(0, 0, 20, 10, 90), style, next);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->rotation);  // in the points instead
    // The ellipse starts at (20, 5), which is 10 to the right of its centre (10, 5). The quarter
    // turn moves that point to 10 below the centre, (10, 15).
    EXPECT_NEAR(*(*e->commands)[0].x, 10, 1e-9);
    EXPECT_NEAR(*(*e->commands)[0].y, 15, 1e-9);
    EXPECT_EQ(e->nodes->size(), 4u);
    Annotation b = bezierPolygon({{0, 0}, {1, 0}, {1, 1}});
    b.z = 7;
    b.fillColor = "#ff0000";
    const auto kept = VB::ensureBezierOutput(b, style, next);
    // A bezier keeps its commands and stacking value, but its red fill gives way to the fill of
    // the style.
    EXPECT_EQ(kept->z, 7);
    EXPECT_EQ(kept->fillColor, "transparent");
    EXPECT_EQ(kept->commands, b.commands);
    Annotation text;
    text.type = "text";
    EXPECT_FALSE(VB::ensureBezierOutput(text, style, next));
    Annotation emptyPolygon;
    emptyPolygon.type = "polygon";
    EXPECT_FALSE(VB::ensureBezierOutput(emptyPolygon, style, next));
    EXPECT_NE(VB::randomUuid(), VB::randomUuid());
}

TEST(ShapeGeometry, SortedUnique) {
    // 0.1 and 0.1000005 differ by 5e-7, less than the tolerance, and the smaller one is kept.
    EXPECT_EQ(VB::sortedUnique({0.5, 0.1, 0.1000005, 0.3}, 1e-6), (std::vector<double>{0.1, 0.3, 0.5}));
    EXPECT_TRUE(VB::sortedUnique({}, 1).empty());
}
