/*
 * Checks how pointer positions in a plot area are matched to gates and how a drag changes a gate's
 * geometry. Small builders make one gate of each kind, and the shared axes map the area so that
 * view x equals data x while view y runs downwards, as 1000 minus data y. The tests go from handle
 * positions to handle hits, then to choosing a gate from a list, to the rule for which gates a
 * view shows, and finally to edits. Rectangles, ranges, bisectors and polygons are given in data
 * values, ellipses in display fractions from 0 to 1.
 */
#include "gating/GateHitTest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;

namespace {

// Linear 0..1000 on both axes over a 1000 x 1000 area at the origin: view x = data x, view y = 1000 - data y.
const ViewRect kArea{0, 0, 1000, 1000};
// Built on first use, not during static initialisation.
const PlotAxis& lin() {
    // A function-local static is built once, on the first call, and keeps its address, so tests
    // can pass &lin() as the optional y axis.
    static const PlotAxis axis = PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 1000}}, 1000);
    return axis;
}
// Covers 1 to 100000. Unlike the linear axis it has no finite value for positions far to the left,
// which the edge-drag test relies on.
const PlotAxis& logAxis() {
    static const PlotAxis axis = PlotAxis::make("log", {{"logMin", 1}, {"logMax", 1e5}}, 1e5);
    return axis;
}

// Corners are data values with y1 as the upper edge, so y1 gives the smaller view y.
GateObj rect(std::string id, double x0, double y0, double x1, double y1) {
    GateObj g;
    g.id = std::move(id);
    g.type = "rect";
    g.xChan = 0;
    g.yChan = 1;
    g.geom.x0 = x0, g.geom.y0 = y0, g.geom.x1 = x1, g.geom.y1 = y1;
    return g;
}

// Centre and radii are fractions of the display, marked by space "disp", and the angle is in
// radians, counter-clockwise on screen.
GateObj ellipse(std::string id, double cx, double cy, double rx, double ry, double angle = 0) {
    GateObj g;
    g.id = std::move(id);
    g.type = "ellipse";
    g.yChan = 1;
    g.geom.cx = cx, g.geom.cy = cy, g.geom.rx = rx, g.geom.ry = ry, g.geom.angle = angle;
    g.geom.space = "disp";
    return g;
}

// Only c is set, as a data value on x. There is no y channel because the line spans the full
// height.
GateObj bisector(std::string id, double c) {
    GateObj g;
    g.id = std::move(id);
    g.type = "bisector";
    g.geom.c = c;
    g.geom.side = "hi";
    return g;
}

// Vertices are data values, and a vertex may hold fewer than two numbers, as one of the handle
// tests does.
GateObj poly(std::string id, std::vector<GateVertex> vertices) {
    GateObj g;
    g.id = std::move(id);
    g.type = "poly";
    g.yChan = 1;
    g.geom.poly = std::move(vertices);
    return g;
}

}  // namespace

TEST(GateHitTest, RectangleHandlesSitOnCornersAndEdgeMiddles) {
    const ViewRect area{10, 20, 500, 400};
    const auto hs = GateHitTest::handles(rect("g1", 100, 100, 200, 300), area, lin(), &lin());
    // With an offset area of 500 x 400 this gives L = 60, R = 110, T = 300 and B = 380. The offset
    // and the unequal sides expose a mapping that drops the origin or swaps width and height.
    const double L = 10 + 500 * 0.1, R = 10 + 500 * 0.2, T = 20 + 400 * (1 - 0.3), B = 20 + 400 * (1 - 0.1);
    // The order is part of the check: clockwise from the upper left corner.
    const std::vector<std::pair<std::string, std::pair<double, double>>> expected = {
        {"nw", {L, T}}, {"n", {(L + R) / 2, T}}, {"ne", {R, T}}, {"e", {R, (T + B) / 2}},
        {"se", {R, B}}, {"s", {(L + R) / 2, B}}, {"sw", {L, B}}, {"w", {L, (T + B) / 2}}};
    ASSERT_EQ(hs.size(), expected.size());
    for (size_t i = 0; i < hs.size(); ++i) {
        EXPECT_EQ(hs[i].name, expected[i].first);
        EXPECT_NEAR(hs[i].x, expected[i].second.first, 1e-9) << hs[i].name;
        EXPECT_NEAR(hs[i].y, expected[i].second.second, 1e-9) << hs[i].name;
    }
    GateObj partial = rect("g2", 1, 1, 2, 2);
    // A single missing edge empties the whole list, rather than leaving the handles that could
    // still be placed.
    partial.geom.y1.reset();
    EXPECT_TRUE(GateHitTest::handles(partial, area, lin(), &lin()).empty());
    partial.type = "hexagon";
    EXPECT_TRUE(GateHitTest::handles(partial, area, lin(), &lin()).empty());
}

TEST(GateHitTest, HandlesOfOtherKinds) {
    // The bounds of ±1e12 mark the open sides. The centre comes from the other two, x = 400 and y
    // = 600, and y = 600 lies at view y 1000 - 600 = 400.
    GateObj quad = rect("q", -1e12, 1e12, 400, 600);  // centre at (400, 600)
    quad.type = "quad";
    EXPECT_EQ(GateHitTest::handles(quad, kArea, lin(), &lin()), (std::vector<GateHitTest::Handle>{{"center", 400, 400}}));

    const auto e = GateHitTest::handles(ellipse("e", 0.5, 0.5, 0.2, 0.1, M_PI / 2), kArea, lin(), &lin());
    ASSERT_EQ(e.size(), 6u);
    const char* names[] = {"e", "w", "n", "s", "center", "rot"};
    // After the quarter turn "e" points up: 0.2 of the height above the centre is view y 500 - 200
    // = 300. "n" moves to the left at x = 400. The "rot" handle continues the line of "e" 20 units
    // further out, at 280.
    const double xs[] = {500, 500, 400, 600, 500, 500}, ys[] = {300, 700, 500, 500, 500, 280};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(e[i].name, names[i]);
        EXPECT_NEAR(e[i].x, xs[i], 1e-9) << names[i];
        EXPECT_NEAR(e[i].y, ys[i], 1e-9) << names[i];
    }

    // The last vertex has only an x value. With no y axis it still gets a handle, and vertex names
    // count from 0.
    const auto p = GateHitTest::handles(poly("p", {{100, 200}, {300, 400}, {500}}), kArea, lin(), nullptr);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].name, "v2");
    EXPECT_DOUBLE_EQ(p[1].y, 500);  // no y axis: the middle of the area
    EXPECT_DOUBLE_EQ(p[2].x, 500);

    EXPECT_EQ(GateHitTest::handles(bisector("b", 250), kArea, lin(), nullptr),
              (std::vector<GateHitTest::Handle>{{"c", 250, 500}}));
}

// A handle is hit when the pointer is less than 7 units away on both axes. 6.9 hits; exactly 7
// misses, to the right as well as above.
TEST(GateHitTest, HitSquareHasStrictBounds) {
    const GateObj r = rect("g1", 100, 100, 200, 300);  // "nw" at (100, 700)
    EXPECT_EQ(GateHitTest::hitHandle(r, 106.9, 706.9, kArea, lin(), &lin()), "nw");
    EXPECT_EQ(GateHitTest::hitHandle(r, 107.0, 700, kArea, lin(), &lin()), std::nullopt);
    EXPECT_EQ(GateHitTest::hitHandle(r, 100, 693.0, kArea, lin(), &lin()), std::nullopt);
}

TEST(GateHitTest, BisectorIsHitAlongTheWholeHeight) {
    const GateObj b = bisector("b", 300);
    for (const double y : {0.0, 3.0, 999.0, 1000.0}) {
        // The handle is drawn at mid-height, but the vertical distance to it does not matter here.
        // Only x has to be within 7 of the line, and y within the area, both ends included.
        EXPECT_EQ(GateHitTest::hitHandle(b, 306.5, y, kArea, lin(), nullptr), "c") << y;
        EXPECT_EQ(GateHitTest::pick({b}, std::nullopt, 294, y, kArea, lin(), nullptr),
                  (std::pair<std::string, std::string>{"b", "c"}));
    }
    EXPECT_EQ(GateHitTest::hitHandle(b, 300, 1000.5, kArea, lin(), nullptr), std::nullopt);
    EXPECT_EQ(GateHitTest::hitHandle(b, 307, 500, kArea, lin(), nullptr), std::nullopt);
    // Even on the line itself there is no body, so a bisector can only be picked through its
    // handle "c".
    EXPECT_FALSE(GateHitTest::bodyContains(b, 300, 500, kArea, lin(), nullptr));
}

TEST(GateHitTest, TopmostGateWinsUnlessASelectedHandleIsHit) {
    const GateObj low = rect("low", 100, 100, 500, 500);
    const GateObj top = rect("top", 300, 300, 700, 700);
    using Hit = std::pair<std::string, std::string>;
    // View (400, 600) is data (400, 400), inside both rectangles. The list runs from bottom to
    // top, so the last match wins.
    EXPECT_EQ(GateHitTest::pick({low, top}, std::nullopt, 400, 600, kArea, lin(), &lin()), (Hit{"top", "body"}));
    EXPECT_EQ(GateHitTest::gateAt({low, top}, 400, 600, kArea, lin(), &lin(), 1), "top");
    EXPECT_EQ(GateHitTest::gateAt({top, low}, 400, 600, kArea, lin(), &lin(), 1), "low");
    // "ne" of the lower gate at (500, 500) lies inside the upper one.
    EXPECT_EQ(GateHitTest::pick({low, top}, std::string("low"), 502, 498, kArea, lin(), &lin()), (Hit{"low", "ne"}));
    // The same point without a selection: the upper gate is tried completely, body included,
    // before the handles of the lower one get a turn.
    EXPECT_EQ(GateHitTest::pick({low, top}, std::nullopt, 502, 498, kArea, lin(), &lin()), (Hit{"top", "body"}));
    // A handle of a gate beats its own body; nothing under the pointer gives nothing.
    EXPECT_EQ(GateHitTest::pick({low, top}, std::nullopt, 701, 299, kArea, lin(), &lin()), (Hit{"top", "ne"}));
    // View (900, 50) is data (900, 950), outside both rectangles and far from their handles.
    EXPECT_EQ(GateHitTest::pick({low, top}, std::nullopt, 900, 50, kArea, lin(), &lin()), std::nullopt);
    EXPECT_EQ(GateHitTest::gateAt({low, top}, 900, 50, kArea, lin(), &lin(), 1), std::nullopt);
    EXPECT_EQ(GateHitTest::gateAt({low, top}, 400, 600, kArea, lin(), &lin(), 2), std::nullopt);  // other y channel
}

TEST(GateHitTest, BodiesOfEachKind) {
    const GateObj e = ellipse("e", 0.5, 0.5, 0.3, 0.1, M_PI / 2);  // long axis vertical after rotation
    // The point is 0.25 above the centre, within the long radius of 0.3 that now stands upright.
    EXPECT_TRUE(GateHitTest::bodyContains(e, 500, 250, kArea, lin(), &lin()));
    // Here the point is 0.25 to the right, beyond the short radius of 0.1 that now lies across.
    EXPECT_FALSE(GateHitTest::bodyContains(e, 750, 500, kArea, lin(), &lin()));
    // gateAt ignores the rotation: the unrotated ellipse is long horizontally.
    EXPECT_EQ(GateHitTest::gateAt({e}, 750, 500, kArea, lin(), &lin(), 1), "e");
    // The two points swap their results compared with bodyContains, so the two functions cannot
    // replace each other for rotated ellipses.
    EXPECT_EQ(GateHitTest::gateAt({e}, 500, 250, kArea, lin(), &lin(), 1), std::nullopt);

    const GateObj tri = poly("p", {{100, 100}, {900, 100}, {500, 900}});
    EXPECT_TRUE(GateHitTest::bodyContains(tri, 500, 500, kArea, lin(), &lin()));
    // View (150, 150) is data (150, 850), to the left of the triangle's slanted side. Taking view
    // y for data y would test (150, 150) instead.
    EXPECT_FALSE(GateHitTest::bodyContains(tri, 150, 150, kArea, lin(), &lin()));
    // A polygon needs both axes, so without a y axis its body is not hit.
    EXPECT_FALSE(GateHitTest::bodyContains(tri, 500, 500, kArea, lin(), nullptr));
    EXPECT_EQ(GateHitTest::gateAt({tri}, 500, 500, kArea, lin(), &lin(), 1), "p");

    GateObj range;
    range.id = "r";
    range.type = "range";
    // The bounds are given in reverse on purpose: a range must accept x0 above x1.
    range.geom.x0 = 600, range.geom.x1 = 200;
    EXPECT_TRUE(GateHitTest::bodyContains(range, 200, 3, kArea, lin(), nullptr));  // bounds inclusive
    EXPECT_FALSE(GateHitTest::bodyContains(range, 601, 3, kArea, lin(), nullptr));
    EXPECT_EQ(GateHitTest::gateAt({range}, 400, 1000, kArea, lin(), nullptr, 0), "r");
    // A range has no vertical bounds of its own; the lower edge of the area at 1000 ends it.
    EXPECT_EQ(GateHitTest::gateAt({range}, 400, 1001, kArea, lin(), nullptr, 0), std::nullopt);
}

// A gate is shown only when the kind of view, the channels, the parent and the group scope all
// fit. Each check below changes one of these from a matching call.
TEST(GateHitTest, MatchesViewByParentScopeKindAndChannels) {
    GateObj r = rect("g1", 0, 0, 1, 1);
    r.xChan = 2, r.yChan = 3;
    GateObj range;
    range.type = "range";
    range.xChan = 2;
    // An empty parent stands for the top level and matches gates without a parent id.
    const std::optional<std::string> root;
    EXPECT_TRUE(GateHitTest::matchesView(r, 2, 3, false, root, GateCtx::all()));
    EXPECT_FALSE(GateHitTest::matchesView(r, 2, 3, true, root, GateCtx::all()));
    EXPECT_FALSE(GateHitTest::matchesView(r, 3, 2, false, root, GateCtx::all()));
    // A range belongs to views with the flag set and ignores the y channel, so 99 does no harm. A
    // rectangle needs the flag off and both channels in the right order.
    EXPECT_TRUE(GateHitTest::matchesView(range, 2, 99, true, root, GateCtx::all()));
    EXPECT_FALSE(GateHitTest::matchesView(range, 2, 3, false, root, GateCtx::all()));
    EXPECT_FALSE(GateHitTest::matchesView(r, 2, 3, false, std::string("g0"), GateCtx::all()));
    r.parentId = "g0";
    EXPECT_TRUE(GateHitTest::matchesView(r, 2, 3, false, std::string("g0"), GateCtx::all()));
    EXPECT_FALSE(GateHitTest::matchesView(r, 2, 3, false, root, GateCtx::all()));
    // One combination of the gate's group and the view's context, with the expected visibility.
    struct Scope {
        std::optional<int64_t> groupId;
        GateCtx ctx;
        bool shown;
    };
    // allSamples shows only gates without a group, and all shows grouped ones too. group(1) shows
    // its own gates and those without a group, but hides gates of group 2.
    for (const Scope& s : {Scope{std::nullopt, GateCtx::allSamples(), true}, Scope{1, GateCtx::allSamples(), false},
                           Scope{1, GateCtx::all(), true}, Scope{1, GateCtx::group(1), true},
                           Scope{2, GateCtx::group(1), false}, Scope{std::nullopt, GateCtx::group(1), true}}) {
        r.groupId = s.groupId;
        EXPECT_EQ(GateHitTest::matchesView(r, 2, 3, false, std::string("g0"), s.ctx), s.shown)
            << s.groupId.value_or(-1) << " in " << int(s.ctx.kind);
    }
}

TEST(GateHitTest, RectangleEdgesFollowThePointer) {
    const GateGeom orig = rect("g", 100, 100, 200, 300).geom;
    // An edge moves to the pointer itself, not by the distance dragged. Starting at (0, 0) and
    // ending at (50, 100), the left edge becomes 50, where adding the distance would give 150. The
    // upper edge becomes 1000 - 100 = 900.
    const GateGeom nw = GateHitTest::applyEdit("rect", orig, "nw", 0, 0, 50, 100, kArea, lin(), &lin());
    EXPECT_DOUBLE_EQ(*nw.x0, 50);
    EXPECT_DOUBLE_EQ(*nw.y1, 900);
    EXPECT_EQ(nw.x1, orig.x1);
    EXPECT_EQ(nw.y0, orig.y0);
    // Beyond the left edge: a logarithmic axis reaches its sentinel, a linear one extrapolates.
    EXPECT_EQ(*GateHitTest::applyEdit("rect", orig, "w", 0, 0, -20, 500, kArea, logAxis(), &lin()).x0, -1e12);
    EXPECT_DOUBLE_EQ(*GateHitTest::applyEdit("rect", orig, "w", 0, 0, -20, 500, kArea, lin(), &lin()).x0, -20);
    // Without a y axis the vertical edges become 0.
    EXPECT_EQ(*GateHitTest::applyEdit("rect", orig, "s", 0, 0, 5, 5, kArea, lin(), nullptr).y0, 0);

    // The body moves by the distance dragged. The pointer goes 50 to the right and 50 up in the
    // view, so all four edges grow by 50.
    const GateGeom moved = GateHitTest::applyEdit("rect", orig, "body", 10, 10, 60, -40, kArea, lin(), &lin());
    EXPECT_NEAR(*moved.x0, 150, 1e-9);
    EXPECT_NEAR(*moved.x1, 250, 1e-9);
    EXPECT_NEAR(*moved.y0, 150, 1e-9);
    EXPECT_NEAR(*moved.y1, 350, 1e-9);
}

TEST(GateHitTest, EllipseEdits) {
    const GateGeom orig = ellipse("e", 0.5, 0.5, 0.2, 0.1).geom;
    // The pointer is on the centre, which would give a radius of 0. The lower limit of 0.01 keeps
    // the ellipse from collapsing.
    EXPECT_DOUBLE_EQ(*GateHitTest::applyEdit("ellipse", orig, "e", 0, 0, 500, 500, kArea, lin(), &lin()).rx, 0.01);
    // Left of the plot the pointer position becomes -1e12, and the radius is its distance from the
    // centre at 0.5.
    EXPECT_DOUBLE_EQ(*GateHitTest::applyEdit("ellipse", orig, "w", 0, 0, -5, 500, kArea, lin(), &lin()).rx, 1e12 + 0.5);
    // Only the x distance counts for "e": 0.8 - 0.5 = 0.3, whatever the pointer's y.
    EXPECT_NEAR(*GateHitTest::applyEdit("ellipse", orig, "e", 0, 0, 800, 450, kArea, lin(), &lin()).rx, 0.3, 1e-12);
    EXPECT_NEAR(*GateHitTest::applyEdit("ellipse", orig, "n", 0, 0, 500, 100, kArea, lin(), &lin()).ry, 0.4, 1e-12);
    // View y 1000 is the lower edge itself, and it already counts as outside, so the radius takes
    // the huge value.
    EXPECT_DOUBLE_EQ(*GateHitTest::applyEdit("ellipse", orig, "s", 0, 0, 500, 1000, kArea, lin(), &lin()).ry,
                     1e12 + 0.5);
    // The pointer is straight above the centre, which is a quarter turn from the positive x
    // direction.
    EXPECT_NEAR(*GateHitTest::applyEdit("ellipse", orig, "rot", 0, 0, 500, 100, kArea, lin(), &lin()).angle, M_PI / 2,
                1e-12);
    // The centre moves by the distance dragged: 100 to the right adds 0.1, and 200 downwards takes
    // 0.2 off, since view y grows downwards.
    const GateGeom moved = GateHitTest::applyEdit("ellipse", orig, "center", 0, 0, 100, 200, kArea, lin(), &lin());
    EXPECT_NEAR(*moved.cx, 0.6, 1e-12);
    EXPECT_NEAR(*moved.cy, 0.3, 1e-12);
    EXPECT_EQ(moved.rx, orig.rx);
    EXPECT_EQ(moved.space, orig.space);
}

TEST(GateHitTest, PolygonVerticesStayJustInsideThePlot) {
    const GateGeom orig = poly("p", {{100, 100}, {900, 100}, {500, 900}}).geom;
    // The pointer lies at fractions 2.0 and 1.3, and both are cut to 0.999999999. Unlike rectangle
    // edges, vertices neither extrapolate nor reach a sentinel.
    const GateGeom v1 = GateHitTest::applyEdit("poly", orig, "v1", 0, 0, 2000, -300, kArea, lin(), &lin());
    EXPECT_DOUBLE_EQ((*v1.poly)[1][0], lin().toData(0.999999999));
    EXPECT_DOUBLE_EQ((*v1.poly)[1][1], lin().toData(0.999999999));
    EXPECT_EQ((*v1.poly)[0], orig.poly->at(0));
    // "freehand" is edited the same way as "poly". Here the lower limit of 1e-9 applies on both
    // axes.
    const GateGeom low = GateHitTest::applyEdit("freehand", orig, "v0", 0, 0, -50, 5000, kArea, lin(), &lin());
    EXPECT_DOUBLE_EQ((*low.poly)[0][0], lin().toData(1e-9));
    EXPECT_DOUBLE_EQ((*low.poly)[0][1], lin().toData(1e-9));
    // "v3" is one past the last vertex, and the others are no vertex index at all. All of them
    // must return the geometry unchanged.
    for (const char* bad : {"v3", "v-1", "vx", "v", "x0"})
        EXPECT_EQ(GateHitTest::applyEdit("poly", orig, bad, 0, 0, 10, 10, kArea, lin(), &lin()), orig) << bad;

    // Each vertex is clamped separately, so a polygon pushed against the border changes shape: the
    // first vertex moves the full 200, the second stops at the edge.
    const GateGeom body = GateHitTest::applyEdit("poly", orig, "body", 0, 0, 200, 0, kArea, lin(), &lin());
    EXPECT_NEAR((*body.poly)[0][0], 300, 1e-9);
    EXPECT_DOUBLE_EQ((*body.poly)[1][0], lin().toData(0.999999999));  // 1100 clamps
    EXPECT_NEAR((*body.poly)[2][1], 900, 1e-9);
}

TEST(GateHitTest, UnlistedKindsAndHandlesKeepTheGeometry) {
    // A quadrant has a "center" handle that can be hit, yet applyEdit leaves its geometry alone,
    // whichever handle is named.
    GateGeom quad = rect("q", -1e12, -1e12, 400, 600).geom;
    for (const char* h : {"center", "body", "nw", "c", "x0"})
        EXPECT_EQ(GateHitTest::applyEdit("quad", quad, h, 0, 0, 30, 30, kArea, lin(), &lin()), quad) << h;
    GateGeom b;
    b.c = 100;
    EXPECT_DOUBLE_EQ(*GateHitTest::applyEdit("bisector", b, "c", 0, 0, 640, 0, kArea, lin(), nullptr).c, 640);
    // A bisector moves only through "c"; a body drag leaves it where it is.
    EXPECT_EQ(GateHitTest::applyEdit("bisector", b, "body", 0, 0, 640, 0, kArea, lin(), nullptr), b);
    GateGeom r;
    r.x0 = 100, r.x1 = 200;
    // A range body moves by the distance dragged and keeps its width, while the "x1" edge below
    // goes straight to the pointer.
    const GateGeom moved = GateHitTest::applyEdit("range", r, "body", 0, 0, 50, 0, kArea, lin(), nullptr);
    EXPECT_NEAR(*moved.x0, 150, 1e-9);
    EXPECT_NEAR(*moved.x1, 250, 1e-9);
    EXPECT_DOUBLE_EQ(*GateHitTest::applyEdit("range", r, "x1", 0, 0, 700, 0, kArea, lin(), nullptr).x1, 700);
}

TEST(GateHitTest, PointInPolygonEvenOdd) {
    const std::vector<GateVertex> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(GateHitTest::pointInPoly(0.5, 0.5, square));
    EXPECT_FALSE(GateHitTest::pointInPoly(1.5, 0.5, square));
    // An empty outline contains nothing and must not be read.
    EXPECT_FALSE(GateHitTest::pointInPoly(0.5, 0.5, {}));
    // A self-overlapping outline: the doubly covered middle is outside by the even-odd rule.
    const std::vector<GateVertex> twice{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // A ray from the middle crosses the doubled outline twice on its way out, and an even count
    // means outside.
    EXPECT_FALSE(GateHitTest::pointInPoly(1, 1, twice));
}
