// Picking: tolerances in screen pixels, stacking order, rotation, the grid search radius, in-place
// replacement, oversized and non-finite boxes, and the hit shapes built from draw records.
#include "annotations/AnnotHitModel.h"
#include "annotations/AnnotStore.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using Shape = AnnotHitModel::HitShape;
using Kind = AnnotHitModel::HitShape::Kind;

namespace {

// The default hitBase of 14 is the full width of the border band in screen pixels, so half of it,
// 7, counts on each side at zoom 1. The rotation centre is the middle of the box, which a test
// that sets rotationDeg afterwards relies on.
Shape rect(const std::string& id, double x, double y, double w, double h, bool filled, double hitBase = 14) {
    Shape s;
    s.id = id, s.kind = Kind::rect;
    s.x = x, s.y = y, s.w = w, s.h = h;
    s.filled = filled;
    s.hitBase = hitBase;
    s.rotationCenter = {x + w / 2, y + h / 2};
    return s;
}

// Leaves hitBase at the default of the shape type, which the line test shows to be a reach of 7
// pixels to each side, and sets no rotation centre, so a segment built here should stay unturned.
Shape segment(const std::string& id, double ax, double ay, double bx, double by) {
    Shape s;
    s.id = id, s.kind = Kind::line;
    s.ax = ax, s.ay = ay, s.bx = bx, s.by = by;
    return s;
}

// Reduces a hit to its id, so that a miss compares as nullopt and a hit compares directly with a
// string.
std::optional<std::string> hitId(const AnnotHitModel& m, double x, double y, double zoom = 1) {
    const auto r = m.hitTest(x, y, zoom);
    if (!r) return std::nullopt;
    return r->id;
}

}  // namespace

TEST(HitModel, EmptyModel) {
    AnnotHitModel m;
    EXPECT_FALSE(m.hitTest(0, 0, 1));
    EXPECT_EQ(m.count(), 0);
    EXPECT_FALSE(m.bbox("a"));
}

TEST(HitModel, BorderToleranceIsInScreenPixels) {
    AnnotHitModel m;
    m.setShapes({rect("r", 0, 0, 400, 400, false)});
    // Half of 14 is 7: 6 units outside the left edge still hits and 8 does not.
    EXPECT_EQ(hitId(m, -6, 200), "r");
    EXPECT_FALSE(hitId(m, -8, 200));
    // The middle of an unfilled box is 200 units from every edge, so neither the border band nor a
    // fill reaches it.
    EXPECT_FALSE(hitId(m, 200, 200));
    // At zoom 2 the band is 3.5 units.
    EXPECT_EQ(hitId(m, -3.4, 200, 2), "r");
    EXPECT_FALSE(hitId(m, -3.6, 200, 2));
    // Zoom 0, negative or NaN behaves as 1.
    for (double z : {0.0, -3.0, double(NAN)}) {
        EXPECT_EQ(hitId(m, -6, 200, z), "r");
        EXPECT_FALSE(hitId(m, -8, 200, z));
    }
}

TEST(HitModel, LineAtLowZoomAndSearchRadius) {
    AnnotHitModel m;
    m.setShapes({segment("l", 0, 0, 1000, 0)});
    // The tolerance is 7 / 0.5 = 14 units here, and a distance equal to the tolerance still counts
    // as a hit.
    EXPECT_EQ(hitId(m, 500, 14, 0.5), "l");
    EXPECT_FALSE(hitId(m, 500, 14.5, 0.5));
    // At zoom 0.05 the tolerance is 140 units: found through the 2-cell search radius.
    EXPECT_EQ(hitId(m, 500, 139, 0.05), "l");
    EXPECT_FALSE(hitId(m, 500, 141, 0.05));
    // The radius never exceeds 8 cells: at zoom 0.001 the tolerance (7000) reaches farther than the search.
    EXPECT_EQ(hitId(m, 500, 600, 0.001), "l");
    EXPECT_FALSE(hitId(m, 500, 800, 0.001));
}

TEST(HitModel, StackingRotationEllipseAndQuad) {
    AnnotHitModel m;
    Shape ellipse = rect("e", 300, 0, 100, 100, true);
    ellipse.kind = Kind::ellipse;
    Shape turned = rect("t", 600, 0, 100, 20, true);
    // Turned about its centre (650, 10), the box spans x 640 to 660 and y -40 to 60. The probes
    // below lie in one of the two footprints only, or at their common middle.
    turned.rotationDeg = 90;
    Shape quad;
    quad.id = "q", quad.kind = Kind::quad, quad.filled = true;
    quad.points = {{900, 0}, {1000, 0}, {1000, 50}, {900, 50}};
    m.setShapes({rect("a", 0, 0, 100, 100, true), rect("b", 50, 50, 100, 100, true), ellipse, turned, quad});
    // The point lies in both a and b, which overlap from 50 to 100 on each axis. The shape given
    // later is on top and wins.
    EXPECT_EQ(hitId(m, 75, 75), "b");
    EXPECT_EQ(hitId(m, 25, 25), "a");
    EXPECT_EQ(hitId(m, 350, 50), "e");
    // The point is 48 units from the centre on both axes, about 68 in all against a radius of 50,
    // so the 7 unit tolerance does not reach it either.
    EXPECT_FALSE(hitId(m, 302, 2));  // outside the ellipse near its box corner
    EXPECT_EQ(hitId(m, 650, 50), "t");
    EXPECT_EQ(hitId(m, 655, -30), "t");  // the rotated footprint is 20 × 100
    EXPECT_FALSE(hitId(m, 605, 10));     // the end of the unrotated one
    EXPECT_EQ(hitId(m, 950, 25), "q");
    EXPECT_FALSE(hitId(m, 950, 52));     // no tolerance band around a quad
}

TEST(HitModel, BezierAndPolygonOutlines) {
    Shape open;
    open.id = "c", open.kind = Kind::bezier;
    // A command lists its end point first, then the two control points. This cubic runs from (0,
    // 0) to (100, 100) with controls (100, 0) and (0, 100), an S shape that leaves the straight
    // chord between its ends.
    open.commands = {{'M', 0, 0, 0, 0, 0, 0, false}, {'C', 100, 100, 100, 0, 0, 100, true}};
    AnnotHitModel m;
    m.setShapes({open});
    // At t = 0.25, x = 42.1875 + 1.5625 = 43.75 and y = 14.0625 + 1.5625 = 15.625.
    EXPECT_EQ(hitId(m, 43.75, 15.625), "c");  // on the curve (t = 0.25)
    EXPECT_FALSE(hitId(m, 20, 20));            // on the chord between the ends
    Shape closed = open;
    closed.closed = true;
    m.setShapes({closed});
    // Closing adds the straight run from (100, 100) back to (0, 0), which passes through this
    // point. The shape is still unfilled, so the outline alone gives the hit.
    EXPECT_EQ(hitId(m, 20, 20), "c");  // on the closing segment

    Shape shortPoly;
    shortPoly.id = "p", shortPoly.kind = Kind::polygon, shortPoly.filled = true;
    shortPoly.points = {{10, 10}};
    m.setShapes({shortPoly});
    // A filled polygon of one point encloses nothing, and even its own point is not a hit.
    EXPECT_FALSE(hitId(m, 10, 10));
}

TEST(HitModel, ReplaceAndDuplicates) {
    AnnotHitModel m;
    m.setShapes({rect("a", 0, 0, 50, 50, true), rect("b", 100, 0, 50, 50, true)});
    // Replacing nothing succeeds. An unknown id, or lists of different lengths, is refused as a
    // whole, and the shapes held before stay in place.
    EXPECT_TRUE(m.replaceShapes({}, {}));
    EXPECT_FALSE(m.replaceShapes({"zzz"}, {rect("zzz", 0, 0, 1, 1, true)}));
    EXPECT_FALSE(m.replaceShapes({"a", "b"}, {rect("a", 0, 0, 1, 1, true)}));
    EXPECT_EQ(hitId(m, 25, 25), "a");  // unchanged
    EXPECT_TRUE(m.replaceShapes({"a"}, {rect("a", 5000, 5000, 50, 50, true)}));
    EXPECT_EQ(hitId(m, 5025, 5025), "a");
    // The old place must stop answering as well as the new one starting to: an entry left behind
    // in the grid would show up here.
    EXPECT_FALSE(hitId(m, 25, 25));
    // The box is that of the shape alone, without the hit tolerance around it.
    EXPECT_EQ(m.bbox("a")->minX, 5000);

    m.setShapes({rect("d", 0, 0, 10, 10, true), rect("d", 100, 100, 10, 10, true)});
    // With a repeated id, the lookup by id answers for the last shape given, while both shapes
    // remain in the model and can be hit.
    EXPECT_EQ(m.bbox("d")->minX, 100);
    EXPECT_EQ(hitId(m, 5, 5), "d");
    EXPECT_EQ(hitId(m, 105, 105), "d");
}

TEST(HitModel, HugeAndNonFiniteBoxesStayBounded) {
    AnnotHitModel m;
    // A box of 1e8 units would cover about 10^12 cells; it goes to the list tested on every query.
    m.setShapes({rect("huge", -1e8, -1e8, 2e8, 2e8, true), rect("nan", NAN, 0, 10, 10, true), rect("s", 0, 0, 10, 10, true)});
    // The point is in both the huge box and s. Shapes kept outside the grid still take part in the
    // stacking order, so the later s wins over the earlier huge one.
    EXPECT_EQ(hitId(m, 5, 5), "s");
    EXPECT_EQ(hitId(m, 5e7, -3e7), "huge");
    EXPECT_FALSE(hitId(m, 5e8, 0));
    // A position that is not finite hits nothing, even though the huge box is tested on every
    // query.
    EXPECT_FALSE(hitId(m, NAN, 5));
    EXPECT_FALSE(hitId(m, INFINITY, 5));
    // The replacement is oversized too, so the entry in the separate list has to follow it: the
    // old area goes empty and the new one, 1e9 to 2e9 on both axes, answers.
    EXPECT_TRUE(m.replaceShapes({"huge"}, {rect("huge", 1e9, 1e9, 1e9, 1e9, true)}));
    EXPECT_FALSE(hitId(m, 5e7, -3e7));
    EXPECT_EQ(hitId(m, 1.5e9, 1.5e9), "huge");
}

TEST(HitModel, StaticHelpers) {
    EXPECT_DOUBLE_EQ(AnnotHitModel::distToSegment(5, 5, 0, 0, 10, 0), 5);
    // Past the end of the segment the distance is taken to the end point (10, 0): 3 across and 4
    // up give 5.
    EXPECT_DOUBLE_EQ(AnnotHitModel::distToSegment(13, 4, 0, 0, 10, 0), 5);
    // A segment of zero length is measured as a point, with no division by its length.
    EXPECT_DOUBLE_EQ(AnnotHitModel::distToSegment(3, 4, 0, 0, 0, 0), 5);
    // One unit from the top edge with a tolerance of 1: the limit itself is included.
    EXPECT_TRUE(AnnotHitModel::hitsRectBorder(5, 1, 0, 0, 10, 10, 1));
    EXPECT_FALSE(AnnotHitModel::hitsRectBorder(5, 5, 0, 0, 10, 10, 1));
    EXPECT_FALSE(AnnotHitModel::pointInQuad(0, 0, {}));
    const std::vector<AnnotHitModel::Point> bow = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    EXPECT_FALSE(AnnotHitModel::pointInQuad(5, 2, {{0, 0}, {10, 0}}));
    // At y = 5 the ring's edges lie at x = 0, 5, 5 and 10, so one edge is to the right of x = 8
    // and the point is inside the right-hand lobe.
    EXPECT_TRUE(AnnotHitModel::pointInQuad(8, 5, bow));
    const auto flat = AnnotHitModel::flattenCommands(
        {{'C', 9, 9, 1, 1, 2, 2, true}, {'C', 30, 0, 10, 0, 20, 0, true}, {'Z', 0, 0, 0, 0, 0, 0, false}});
    // The second cubic starts at the first one's end, (9, 9), and adds 16 points. The closing
    // command adds none.
    EXPECT_EQ(flat.size(), 1u + 16u);  // no current point: the first cubic adds its end only
}

TEST(HitShapes, FromRecordsAndAnnotations) {
    Annotation text;
    text.id = "t", text.type = "text", text.x = 10, text.y = 10, text.rotation = 90;
    AnnotStoreRecord tr = *LayoutRender::record(text);
    const auto q = AnnotHitModel::hitShape("t", tr, AnnotHitModel::TextSize{100, 20});
    ASSERT_TRUE(q);
    ASSERT_EQ(q->points.size(), 4u);
    // Text turns about its own position (10, 10), not about the centre of its box. At 90 degrees
    // an offset (dx, dy) becomes (-dy, dx), so the far corner (100, 20) lands on (-10, 110).
    const std::vector<std::pair<double, double>> corners = {{10, 10}, {10, 110}, {-10, 110}, {-10, 10}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(q->points[i].x, corners[i].first, 1e-4);
        EXPECT_NEAR(q->points[i].y, corners[i].second, 1e-4);
    }
    // Without a size at hand the text is laid out from its record: it is hit where it is drawn.
    text.text = "Sample 0001", text.rotation = 0;
    AnnotStoreRecord laidOut = *LayoutRender::record(text);
    const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(text));
    ASSERT_TRUE(laid);
    const auto own = AnnotHitModel::hitShape("t", laidOut, std::nullopt);
    ASSERT_TRUE(own);
    // The quad's points run top left, top right, bottom right, bottom left, so the first two give
    // the width and the first and last the height.
    EXPECT_NEAR(own->points[1].x - own->points[0].x, laid->w, 1e-4);
    EXPECT_NEAR(own->points[3].y - own->points[0].y, laid->bh, 1e-4);
    AnnotHitModel model;
    model.setShapes({*own});
    EXPECT_EQ(hitId(model, 10 + laid->w / 2, 10 + laid->bh / 2), std::optional<std::string>("t"));

    Annotation r;
    r.id = "r", r.type = "rect", r.w = 10, r.h = 10, r.size = 1.5, r.fillColor = "#ff0000", r.fillOpacity = 0;
    const auto rs = AnnotHitModel::buildHitShape(r);
    ASSERT_TRUE(rs);
    // A fill colour with zero opacity does not count as a fill, so the rectangle can be picked by
    // its border only.
    EXPECT_FALSE(rs->filled);
    EXPECT_DOUBLE_EQ(rs->hitBase, 14);
    r.size = 7.5;  // 10 px
    // The size is in points: 7.5 becomes 10 pixels and widens the band to 18, whereas 1.5, or 2
    // pixels, leaves it at 14.
    EXPECT_DOUBLE_EQ(AnnotHitModel::buildHitShape(r)->hitBase, 18);

    Annotation arrow;
    arrow.id = "a", arrow.type = "arrow", arrow.x = 1, arrow.y = 2, arrow.x2 = 30, arrow.y2 = 40;
    const auto as = AnnotHitModel::buildHitShape(arrow);
    EXPECT_EQ(as->kind, Kind::line);
    EXPECT_EQ(as->bx, 30);

    Annotation im;
    im.id = "i", im.type = "image", im.x = 0, im.y = 0, im.w = 40, im.h = 20, im.rotation = 30;
    const auto is = AnnotHitModel::buildHitShape(im);
    EXPECT_EQ(is->w, 40);
    EXPECT_EQ(is->rotationDeg, 30);
    EXPECT_EQ(is->rotationCenter, (AnnotHitModel::Point{20, 10}));
    AnnotStoreRecord raster{"ra", AnnotRasterBody{0, 0, 5, 5}, std::nullopt, std::nullopt};
    EXPECT_EQ(AnnotHitModel::hitShape("ra", raster, std::nullopt)->rotationDeg, 0);

    AnnotGradientBody lineGrad;
    lineGrad.kind = AnnotTessellate::ShapeKind::line;
    // A gradient along a line yields no hit shape at all, while one over a rectangle counts as
    // filled.
    EXPECT_FALSE(AnnotHitModel::hitShape("g", {"g", lineGrad, std::nullopt, std::nullopt}, std::nullopt));
    AnnotGradientBody rectGrad;
    rectGrad.w = rectGrad.h = 10;
    EXPECT_TRUE(AnnotHitModel::hitShape("g", {"g", rectGrad, std::nullopt, std::nullopt}, std::nullopt)->filled);
}

TEST(HitShapes, FromStoreSkipTextWithoutLayout) {
    AnnotStore store;
    Annotation a, b;
    a.id = "a", a.type = "rect", a.w = a.h = 10;
    b.id = "b", b.type = "text", b.text = "Hi";
    store.update({*LayoutRender::record(a), *LayoutRender::record(b)}, {});
    // Unknown ids are skipped without leaving a gap, and the result follows the order of the ids,
    // not that of the store. That order matters because the model stacks shapes in the order it is
    // given them.
    const auto shapes = AnnotHitModel::buildHitShapes({"missing", "b", "a"}, store);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].id, "b");
    EXPECT_EQ(shapes[0].kind, Kind::quad);
    EXPECT_NEAR(shapes[0].points[1].x - shapes[0].points[0].x, store.textBox("b")->w, 1e-9);
    EXPECT_EQ(shapes[1].id, "a");
    EXPECT_FALSE(AnnotHitModel::buildHitShape("missing", store));
    EXPECT_TRUE(AnnotHitModel::buildHitShape("b", store));
}

TEST(HitShapes, CurvesReadTheStoreRecordsPathNotACopy) {
    // A scatter of thousands of markers would otherwise hold each marker's outline once more for picking.
    AnnotStore store;
    Annotation m;
    m.id = "m", m.type = "bezier", m.closed = true, m.fillColor = "#000000";
    // The end point comes first here too. Control points are set for cubics only, so a move keeps
    // the defaults of its command type.
    const auto command = [](const char* op, double x, double y, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0) {
        BezierCmd2 c;
        c.cmd = op, c.x = x, c.y = y;
        if (op[0] == 'C') c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
        return c;
    };
    // A leaf of 40 × 40 about the point (20, 0).
    m.commands = std::vector<BezierCmd2>{command("M", 0, 0), command("C", 40, 0, 10, -20, 30, -20),
                                         command("C", 0, 0, 30, 20, 10, 20)};
    store.update({*LayoutRender::record(m)}, {});
    const AnnotStoreRecord* record = store.findRecord("m");
    ASSERT_TRUE(record);
    const std::vector<AnnotTessellate::BezierCmd>& held = std::get<AnnotStoreShape>(record->body).commands;
    ASSERT_EQ(held.size(), 3u);
    const std::vector<Shape> built = AnnotHitModel::buildHitShapes({"m"}, store);
    const std::optional<Shape> one = AnnotHitModel::buildHitShape("m", store);
    ASSERT_EQ(built.size(), 1u);
    ASSERT_TRUE(one);
    for (const Shape* shape : {&built[0], &*one}) {
        const std::vector<AnnotTessellate::BezierCmd>& picked = shape->commands;
        EXPECT_EQ(picked, held);
        // Equal contents would also hold for a copy. The same data pointer shows that the shape
        // reads the record's own buffer.
        EXPECT_EQ(picked.data(), held.data());
    }
    AnnotHitModel model;
    model.setShapes(built);
    // Each curve is 15 units away at its middle, y = -15 and y = 15, so the point is well inside
    // the closed, filled leaf.
    EXPECT_EQ(hitId(model, 20, 0), std::optional<std::string>("m"));
    EXPECT_FALSE(hitId(model, 200, 200));
}

namespace {

// Every kind, some turned, at places spread over many cells: the model's answers are held against a
// scan of the shapes as given.
Shape mixedShape(int i) {
    // Positions follow from the index alone, so a failing index can be built again. The
    // multipliers scatter neighbouring indices over the page, and the index in each id keeps ids
    // unique.
    const double x = (i * 37) % 1900, y = (i * 53) % 1400;
    Shape s;
    switch (i % 6) {
    case 0:
        s = rect("r" + std::to_string(i), x, y, 30, 18, i % 4 == 0);
        break;
    case 1:
        s = rect("e" + std::to_string(i), x, y, 24, 40, true);
        s.kind = Kind::ellipse;
        break;
    case 2:
        s = segment("l" + std::to_string(i), x, y, x + 45, y + 12);
        break;
    case 3:
        s.id = "p" + std::to_string(i), s.kind = Kind::polygon, s.filled = true, s.closed = true;
        s.points = {{x, y}, {x + 40, y + 5}, {x + 20, y + 35}};
        s.rotationCenter = {x + 20, y + 13};
        break;
    case 4:
        s.id = "q" + std::to_string(i), s.kind = Kind::quad, s.filled = true;
        s.points = {{x, y}, {x + 50, y}, {x + 50, y + 14}, {x, y + 14}};
        break;
    default:
        // Indices reaching this case are odd, and the remainder by 4 alternates between them: 5
        // gives a closed curve, 11 an open one, 17 a closed one.
        s.id = "b" + std::to_string(i), s.kind = Kind::bezier, s.closed = i % 4 == 1, s.filled = i % 3 == 0;
        s.commands = {{'M', float(x), float(y), 0, 0, 0, 0, false},
                      {'C', float(x + 30), float(y), float(x + 5), float(y - 20), float(x + 25), float(y - 20), true}};
        s.rotationCenter = {x + 15, y - 8};
        break;
    }
    // Lines and quads are left out because their cases set no rotation centre. The others turn by
    // multiples of 15 degrees up to 90: index 12 gives 15 * 5 = 75.
    if (i % 5 == 2 && s.kind != Kind::line && s.kind != Kind::quad) s.rotationDeg = 15.0 * (i % 7);
    // The base is 14, 18 or 22, so the tolerance differs between shapes: 7, 9 or 11 units at zoom
    // 1.
    s.hitBase = 14 + (i % 3) * 4;
    return s;
}

// The plain reference answer: it walks from the last shape to the first and returns the first hit,
// which is the topmost one. The boxes must be parallel to the shapes, index by index.
std::optional<std::string> scanned(const std::vector<Shape>& shapes, const std::vector<AnnotHitModel::Rect>& boxes,
                                   double x, double y, double zoom) {
    for (size_t i = shapes.size(); i-- > 0;)
        if (AnnotHitModel::hits(shapes[i], boxes[i], x, y, zoom)) return shapes[i].id;
    return std::nullopt;
}

// Checks the count, each box and then every probe against the scan. Ids must be unique, since a
// box lookup by a repeated id answers for one shape only. A failed ASSERT leaves this function but
// not the test that called it.
void expectSameAsScan(const AnnotHitModel& model, const std::vector<Shape>& shapes) {
    ASSERT_EQ(model.count(), int64_t(shapes.size()));
    std::vector<AnnotHitModel::Rect> boxes;
    for (const Shape& s : shapes) {
        boxes.push_back(AnnotHitModel::shapeBBox(s));
        const std::optional<AnnotHitModel::Rect> box = model.bbox(s.id);
        ASSERT_TRUE(box) << s.id;
        ASSERT_EQ(*box, boxes.back()) << s.id;
    }
    int hitsFound = 0;
    // The fractional steps keep most probes off the whole-number coordinates of the shapes. The
    // grid has 94 rows and 114 columns, each probed at two zooms, 21432 queries in all.
    for (double y = -10; y < 1460; y += 15.7)
        for (double x = -10; x < 1960; x += 17.3)
            for (double zoom : {1.0, 3.0}) {
                const std::optional<std::string> want = scanned(shapes, boxes, x, y, zoom);
                hitsFound += want.has_value();
                ASSERT_EQ(hitId(model, x, y, zoom), want) << x << ", " << y << " at " << zoom;
            }
    EXPECT_GT(hitsFound, 300);  // the probe grid does cross the shapes
}

}  // namespace

TEST(HitModel, PiecesOfMixedShapesAnswerAsAScanOfThemDoes) {
    // Given in pieces, as an idle build of a heavy page gives them, then some replaced by another
    // kind, turned or no longer turned: every answer and box is the one the shapes themselves give.
    std::vector<Shape> shapes;
    for (int i = 0; i < 1500; ++i) shapes.push_back(mixedShape(i));
    AnnotHitModel model;
    model.reserve(shapes.size());
    // Pieces of 400 give 400, 400, 400 and 300 shapes. Stacking must run on across them, so a
    // shape in a later piece covers those of earlier ones.
    for (size_t at = 0; at < shapes.size(); at += 400)
        model.appendShapes(std::vector<Shape>(shapes.begin() + at, shapes.begin() + std::min(shapes.size(), at + 400)));
    expectSameAsScan(model, shapes);
    // Index 1 makes an ellipse named e1. Rectangles get only multiples of 6, so r1 is close to
    // many ids but equal to none.
    EXPECT_FALSE(model.bbox("r1"));  // an id never given, in a table full of near ones
    EXPECT_FALSE(model.bbox(""));

    std::vector<std::string> ids;
    std::vector<Shape> replacements;
    for (int i = 0; i < 1500; i += 11) {
        // The index moves on by 1 to 4, less than the cycle of 6 kinds, so the kind always
        // changes: index 11, a curve, takes the shape of index 15, a polygon.
        Shape other = mixedShape(i + 1 + i % 4);  // another kind at another place
        other.id = shapes[size_t(i)].id;
        if (i % 2 == 0) other.rotationDeg = other.kind == Kind::line || other.kind == Kind::quad ? 0 : 40;
        else other.rotationDeg = 0;
        ids.push_back(other.id);
        replacements.push_back(other);
        // The expected list changes at the same index, so the comparison also requires a replaced
        // shape to keep its place in the stack.
        shapes[size_t(i)] = other;
    }
    ASSERT_TRUE(model.replaceShapes(ids, replacements));
    expectSameAsScan(model, shapes);

    // Made anew after a clear: nothing of the shapes before is found.
    model.setShapes({rect("only", 0, 0, 10, 10, true)});
    EXPECT_EQ(model.count(), 1);
    // The id table has to be emptied along with the grid, or this old id would still give a box.
    EXPECT_FALSE(model.bbox(shapes[5].id));
    EXPECT_EQ(hitId(model, 5, 5), std::optional<std::string>("only"));
}
