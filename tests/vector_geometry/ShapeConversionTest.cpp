// Shapes as bezier commands and nodes, and the path helpers they share.
#include "ShapeFixtures.h"
#include "vector_geometry/BezierFit.h"
#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/ShapeConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace SC = kestrilo::ShapeConversion;

namespace {

// Checks how shapes turn into bezier commands and nodes, and the path helpers underneath. The
// conversion tests build an annotation or a point list, convert it, and compare commands, node
// modes and carried-over fields. The BezierPaths tests pin the control point formula and the
// centres taken from raw coordinates. The BezierFit tests compare rdp with recursiveRdp, a plain
// reference written here, and demand exactly equal points, so both must also settle ties in the
// same way.
std::vector<std::string> modes(const std::vector<BezierNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.mode.value_or("?"));
    return out;
}

// The recursive definition, as the reference for the stack-based simplification.
std::vector<GeoPoint> recursiveRdp(const std::vector<GeoPoint>& pts, double eps) {
    // Lists of up to three points come back unchanged, even when they are collinear. This also
    // ends the recursion.
    if (pts.size() < 4) return pts;
    const GeoPoint a = pts.front(), b = pts.back();
    const double dx = b.x - a.x, dy = b.y - a.y;
    // When the ends coincide, as in a closed outline, the chord has no direction and its length
    // would be a zero divisor, so distances are measured from the start point instead.
    const bool degenerate = std::fabs(dx) + std::fabs(dy) < 1e-9;
    size_t split = 0;
    double best = -1;
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        // The cross product divided by the chord length is the distance from the line. For the
        // chord (0,0) to (10,0) and the point (5,3) it is |-30| / 10 = 3.
        const double d = degenerate ? distance(pts[i], a) : std::fabs(dy * pts[i].x - dx * pts[i].y + b.x * a.y - b.y * a.x) / std::hypot(dx, dy);
        // The strict comparison keeps the first of several equally distant points; using >= would
        // choose another split and could change the result.
        if (d > best) {
            best = d;
            split = i;
        }
    }
    if (best <= eps) return {a, b};
    auto left = recursiveRdp({pts.begin(), pts.begin() + split + 1}, eps);
    const auto right = recursiveRdp({pts.begin() + split, pts.end()}, eps);
    // The split point ends the left half and starts the right one, so the right half's first point
    // is skipped to avoid a duplicate.
    left.insert(left.end(), right.begin() + 1, right.end());
    return left;
}

}  // namespace

TEST(ShapeConversion, RoundedRectangle) {
    const auto g = SC::roundedRectBezier(0, 0, 100, 40, 30);  // r = 20
    // One "M", then a line and a cubic for each of the four corners. The vertical lines stay in
    // the list although their length is 40 - 2 * 20 = 0.
    ASSERT_EQ(g.commands.size(), 9u);
    EXPECT_EQ(g.commands[0].x, 20);
    EXPECT_EQ(g.commands[1].x, 80);
    EXPECT_DOUBLE_EQ(*g.commands[2].x1, 80 + 20 * SC::kArcFactor);
    // Nine commands give eight nodes because the last cubic ends on the start point and is merged
    // into the first node.
    ASSERT_EQ(g.nodes.size(), 8u);
    for (const auto& n : g.nodes) {
        EXPECT_EQ(n.mode, "smooth");
        EXPECT_TRUE(n.inCtrl && n.outCtrl);
    }
    // The merged first node takes its in-handle from the last cubic.
    EXPECT_EQ(*g.nodes[0].inCtrl, (std::vector<double>{*g.commands[8].x2, *g.commands[8].y2}));
    const auto square = SC::roundedRectBezier(0, 0, 100, 40, 0.01);
    ASSERT_EQ(square.commands.size(), 4u);
    EXPECT_EQ(modes(square.nodes), (std::vector<std::string>(4, "corner")));
    EXPECT_FALSE(square.nodes[0].inCtrl);
}

TEST(ShapeConversion, NodeClassification) {
    EXPECT_EQ(modes(SC::classifyBezierNodes({{0, 0}, {10, 0}, {10, 10}, {0, 10}})), (std::vector<std::string>(4, "corner")));
    // Seen from (10,0) both neighbours lie to the left, about 5.7 degrees apart, and this narrow
    // angle counts as smooth. The other two angles, 90 and about 84 degrees, are corners.
    EXPECT_EQ(modes(SC::classifyBezierNodes({{0, 0}, {10, 0}, {0, 1}})), (std::vector<std::string>{"corner", "smooth", "corner"}));
    EXPECT_EQ(modes(SC::classifyBezierNodes({{0, 0}, {5, 5}, {5, 5}, {0, 10}})).at(1), "corner");
    EXPECT_TRUE(SC::classifyBezierNodes({}).empty());
    // The ring rule is the other way round: a straight run is smooth, a right angle a corner.
    EXPECT_EQ(modes(SC::nodesForRing({{0, 0}, {5, 0}, {10, 0}, {10, 10}})), (std::vector<std::string>{"corner", "smooth", "corner", "corner"}));
}

TEST(ShapeConversion, RectFromCommandsAndEllipseGeometry) {
    // A single point has no extent, so width and height are raised to 1.
    EXPECT_EQ(SC::rectFromCommands({cmd("M", 3, 4)}), (GeoRect{3, 4, 1, 1}));
    BezierCmd2 partial;
    partial.cmd = "L";
    partial.x = 5;
    EXPECT_FALSE(SC::rectFromCommands({partial}));
    // Control points count towards the box even where the curve does not reach them: x runs from
    // -5 to 10 and y from 0 to 9.
    EXPECT_EQ(SC::rectFromCommands({cmd("M", 0, 0), curve(-5, 2, 3, 9, 10, 4)}), (GeoRect{-5, 0, 15, 9}));
    const auto e = SC::ellipseBezierGeometry(0, 0, 20, 10);
    ASSERT_EQ(e.commands.size(), 5u);
    // The outline starts at the rightmost point (20, 5), and its first cubic ends at the bottom
    // (10, 10), since y points down.
    EXPECT_EQ(e.commands[0].x, 20);
    EXPECT_EQ(e.commands[1].y, 10);
    EXPECT_DOUBLE_EQ(*e.commands[1].y1, 5 + 5 * SC::kArcFactor);
    EXPECT_EQ(modes(e.nodes), (std::vector<std::string>(4, "smooth")));
}

TEST(ShapeConversion, ConvertingAnnotations) {
    Annotation r = rectShape(10, 20, 0, 30, 15, "a7");
    r._roundRect = RoundRectMeta(1, 2, 3, 4, 5);
    const auto b = SC::convertRectOrEllipseAnnotToBezier(r);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, "bezier");
    EXPECT_EQ(b->id, "a7");
    EXPECT_EQ(b->rotation, 15);
    EXPECT_EQ(b->_roundRect, r._roundRect);
    // The size now lives in the commands, so the rectangle's own width and height must not survive
    // beside them.
    EXPECT_FALSE(b->w || b->h);
    EXPECT_EQ((*b->commands)[1].x, 11);  // width 0 became 1
    Annotation text;
    text.type = "text";
    EXPECT_FALSE(SC::convertRectOrEllipseAnnotToBezier(text));
    EXPECT_FALSE(SC::convertRectOrEllipseAnnotToBezier(Annotation()));
    EXPECT_TRUE(SC::isRoundCornerTarget(r));
    EXPECT_TRUE(SC::isRoundCornerTarget(*b));
    EXPECT_FALSE(SC::isRoundCornerTarget(text));
}

TEST(ShapeConversion, StyleFromASelection) {
    Annotation none = rectShape(0, 0, 1, 1);
    none.color = "none";
    Annotation red = rectShape(0, 0, 1, 1);
    red.color = "#ff0000";
    red.size = 0.5;
    EXPECT_EQ(SC::styleFrom({none, red}), (SC::Style{"#ff0000", 1.0, "transparent"}));
    EXPECT_EQ(SC::styleFrom({}), (SC::Style{"#000000", 2.0, "transparent"}));
    none.size.reset();
    // An explicit "none" remains when no other colour is on offer, whereas an annotation with no
    // colour at all falls back to black, as checked below.
    EXPECT_EQ(SC::styleFrom({none}), (SC::Style{"none", 2.0, "transparent"}));
    Annotation bare;
    EXPECT_EQ(SC::styleFrom({bare}).color, "#000000");
}

TEST(ShapeConversion, PolygonToBezierIgnoresRotationAndShortPoints) {
    Annotation p = polygonShape({{0, 0}, {10, 0}, {10, 10}});
    p.rotation = 45;
    p.points->push_back({99});
    const auto b = SC::polygonToBezier(p, {"#000000", 1, "transparent"});
    ASSERT_TRUE(b);
    // The one-coordinate point {99} is dropped, which leaves the three real corners.
    EXPECT_EQ(b->nodes->size(), 3u);
    EXPECT_FALSE(b->rotation);
    EXPECT_FALSE(b->id);
    ASSERT_EQ(b->commands->size(), 4u);  // M and three cubics round the closed path
    EXPECT_EQ((*b->commands)[1].x, 10);
    Annotation empty;
    empty.type = "polygon";
    EXPECT_FALSE(SC::polygonToBezier(empty, {}));
}

TEST(BezierPaths, CommandsFromNodes) {
    std::vector<BezierNode> nodes(3);
    nodes[0].x = 0;
    nodes[0].y = 0;
    nodes[0].mode = "corner";
    nodes[1].x = 10;
    nodes[1].y = 0;
    nodes[2].x = 10;
    nodes[2].y = 10;
    nodes[2].outCtrl = std::vector<double>{12, 12};
    const auto closed = bezierCommandsFromNodes(nodes, true);
    // Nodes 1 and 2 have no mode and are treated as smooth. Closing adds a third cubic from node 2
    // back to node 0.
    ASSERT_EQ(closed.size(), 4u);
    EXPECT_EQ(closed[1].x1, 0);  // corner: its own point
    // Smooth node 1: p1 - (p2 - p0)/6 as the second control of the first segment.
    EXPECT_DOUBLE_EQ(*closed[1].x2, 10 - 10.0 / 6);
    EXPECT_DOUBLE_EQ(*closed[1].y2, 0 - 10.0 / 6);
    EXPECT_EQ(closed[3].x1, 12);  // a handle wins
    const auto open = bezierCommandsFromNodes(nodes, false);
    EXPECT_EQ(open.size(), 3u);
    // At an open end the neighbour stops at the end point.
    EXPECT_DOUBLE_EQ(*open[2].y2, 10 - (10.0 - 0) / 6);
    EXPECT_TRUE(bezierCommandsFromNodes({}, true).empty());
}

TEST(BezierPaths, RawCentres) {
    // The centre is that of the bounding box including the controls: x from -10 to 10 and y from 0
    // to 20 give (0, 10).
    EXPECT_EQ(rawBezierCenter({cmd("M", 0, 0), curve(-10, 0, 10, 20, 4, 4)}), (GeoPoint{0, 10}));
    BezierCmd2 q = cmd("Q", 0, 0);
    q.x1 = 100;
    q.y1 = 100;
    EXPECT_EQ(rawBezierCenter({cmd("M", 2, 2), q}), (GeoPoint{1, 1}));  // only "C" controls count
    EXPECT_FALSE(rawBezierCenter({}));
    EXPECT_EQ(rawPointsCenter({{0, 0}, {4}, {10, 6}}), (GeoPoint{5, 3}));
    EXPECT_FALSE(rawPointsCenter({{1}, {2, 2}}));
    EXPECT_FALSE(rawPointsCenter({}));
}

TEST(BezierFit, SimplificationMatchesTheRecursiveDefinition) {
    // The fixed seed repeats the same points on every run with a given standard library, so a
    // reported trial number can be run again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-5, 5);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<GeoPoint> pts;
        for (int i = 0; i < 3 + trial * 3; ++i) pts.push_back({i * 1.0, d(rng)});
        if (trial % 5 == 0) pts.push_back(pts.front());  // closed: distances from the start
        EXPECT_EQ(BezierFit::rdp(pts, 1.0), recursiveRdp(pts, 1.0)) << "trial " << trial;
    }
}

TEST(BezierFit, ALongCurveMatchesTheRecursiveDefinition) {
    std::vector<GeoPoint> pts;
    // The power term climbs to about 22,000 while the sine adds waves of height 40, so the bending
    // is spread very unevenly along the curve.
    for (int i = 0; i < 20000; ++i) pts.push_back({double(i), std::pow(1.0005, i) + std::sin(i * 0.01) * 40});
    const auto out = BezierFit::rdp(pts, 0.05);
    // Guards against an empty agreement in which both versions reduce the curve to a few points.
    EXPECT_GT(out.size(), 50u);
    EXPECT_EQ(out, recursiveRdp(pts, 0.05));
}
