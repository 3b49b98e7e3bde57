// Merging shapes that a PDF import placed in pieces.
#include "ShapeFixtures.h"
#include "vector_geometry/PdfShapeRepair.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace PS = kestrilo::PdfShapeRepair;

namespace {

// Returns a pointer into the given list, so that list must outlive it. The first match wins, and
// an unknown id gives null, which the tests also use to check that a shape is gone.
const Annotation* byId(const std::vector<Annotation>& list, const std::string& id) {
    for (const Annotation& a : list)
        if (a.id == id) return &a;
    return nullptr;
}

}  // namespace

TEST(PdfShapeRepairRules, NoneAndWhiteColours) {
    for (const char* none : {"", "  NONE \n", "Transparent", "rgba(0, 0, 0, 0)", "rgba(0,0,0,0)"})
        EXPECT_TRUE(PS::isNoneColor(std::string(none))) << none;
    EXPECT_TRUE(PS::isNoneColor(std::nullopt));
    // The match is on text, not on the alpha's value: 0.0 is numerically zero but is not one of
    // the recognised spellings.
    EXPECT_FALSE(PS::isNoneColor(std::string("rgba(0,0,0,0.0)")));
    EXPECT_FALSE(PS::isNoneColor(std::string("#000000")));
    // The limit for these greys lies between #f4f4f4 and #f5f5f5: 245 per channel still counts as
    // white, 244 does not.
    for (const char* white : {"#FFF", " white ", "#fafafa", "#f5f5f5"}) EXPECT_TRUE(PS::isWhiteColor(std::string(white))) << white;
    for (const char* other : {"#f4f4f4", "#ffffffff", "fff", "#gggggg"}) EXPECT_FALSE(PS::isWhiteColor(std::string(other))) << other;
    EXPECT_FALSE(PS::isWhiteColor(std::nullopt));
}

TEST(PdfShapeRepairRules, FitFrameAndMerge) {
    Annotation b = bezierPolygon({{0, 0}, {0, 10}, {0, 20}});  // zero width: divided by 1
    b.nodes = std::vector<BezierNode>(1);
    (*b.nodes)[0].x = 0;
    (*b.nodes)[0].y = 10;
    (*b.nodes)[0].inCtrl = std::vector<double>{0, 20};
    // The source spans y 0 to 20 and the target 0 to 40, so y doubles: the last point goes from 20
    // to 40, the node from 10 to 20 and its handle from 20 to 40. In x, 5 + (0 - 0) / 1 * 0 gives
    // 5. Commands, nodes and handles must all move together or the outline and its editing nodes
    // drift apart.
    PS::fitFrame(b, {5, 0, 5, 40});
    EXPECT_EQ((*b.commands)[2].y, 40);
    EXPECT_EQ((*b.commands)[1].x, 5);
    EXPECT_EQ((*b.nodes)[0].y, 20);
    EXPECT_EQ((*(*b.nodes)[0].inCtrl)[1], 40);
    Annotation poly = polygonShape({{0, 0}, {1, 0}, {1, 1}});
    const Annotation before = poly;
    // A polygon made of plain points is not rescaled, whatever frame is asked for.
    PS::fitFrame(poly, {0, 0, 50, 50});
    EXPECT_EQ(poly, before);
    // A rectangle target keeps its real colours and takes the outer bounds and the width rule.
    Annotation target = filledRect(0, 0, 10, 10, "r", "#0000ff", "#ff0000");
    const Annotation outer = filledRect(-2, -2, 14, 14, "o", "#00ff00");
    // The target is also passed as one of the two sources, so the merge has to give the right
    // result when its output aliases an input.
    PS::mergeShapes(target, target, outer);
    EXPECT_EQ(target.fillColor, "#0000ff");
    EXPECT_EQ(target.color, "#ff0000");
    EXPECT_EQ(target.x, -2);
    EXPECT_FALSE(target.size);  // no width anywhere: stays absent
    // Widths: 0.3 and nothing give 0.5 on a rectangle, 1.2 on an ellipse.
    Annotation r = filledRect(0, 0, 10, 10, "r", std::nullopt);
    Annotation thin = filledRect(0, 0, 10, 10, "t", std::nullopt);
    thin.size = 0.3;
    PS::mergeShapes(r, thin, filledRect(0, 0, 10, 10, "x", std::nullopt));
    EXPECT_EQ(r.size, 0.5);
    // Neither source has a colour, and the merge does not invent one.
    EXPECT_FALSE(r.color || r.fillColor);
    Annotation e = ellipseShape(0, 0, 10, 10);
    // With the ellipse's own width cleared, the 0.3 of the thin rectangle is the sole width, and
    // the ellipse minimum overrides it.
    e.size.reset();
    PS::mergeShapes(e, thin, e);
    EXPECT_EQ(e.size, 1.2);
    // A polygon target still takes colours and widths.
    Annotation p = polygonShape({{0, 0}, {10, 0}, {10, 10}});
    // The rectangle carries #123456 as its fill, yet it arrives as the polygon's stroke colour.
    PS::mergeShapes(p, filledRect(0, 0, 20, 20, "big", "#123456"), p);
    EXPECT_EQ(p.color, "#123456");
}

TEST(PdfShapeRepairMatching, SubstantialKindAndAxisRectangle) {
    // One narrow side is enough to fail: the height of 10 does not make up for a width of 2.4.
    EXPECT_FALSE(PS::isSubstantialShape(filledRect(0, 0, 2.4, 10, "a", "#ff0000")));
    EXPECT_FALSE(PS::isSubstantialShape(bezierPolygon({{0, 0}, {10, 0}, {10, 10}})));  // no "C"
    EXPECT_TRUE(PS::isSubstantialShape(polygonShape({{0, 0}, {10, 0}, {10, 10}})));
    EXPECT_FALSE(PS::isSubstantialShape(polygonShape({{0, 0}, {10, 10}})));
    Annotation line;
    line.type = "line";
    EXPECT_FALSE(PS::isSubstantialShape(line));
    EXPECT_EQ(PS::shapeKind(polygonShape({{0, 0}, {100, 0}, {95, 100}, {0, 100}})), "rect");    // 5 inside, tol 6
    // Four of the points are exact corners, but (93, 50) is 7 from the nearest side of the 100 by
    // 100 bounds, beyond the tolerance of 6. A single such point rules out a rectangle.
    EXPECT_EQ(PS::shapeKind(polygonShape({{0, 0}, {100, 0}, {93, 50}, {0, 100}, {100, 100}})), "polygon");
    EXPECT_EQ(PS::shapeKind(polygonShape({{0, 0}, {100, 0}, {93, 50}, {0, 100}})), "polygon");  // 7 inside
    EXPECT_EQ(PS::shapeKind(polygonShape({{0, 0}, {1, 0}, {1, 1}})), "triangle");
    // An extra point in the middle of a side is allowed, since (50, 100) still lies on the bounds.
    EXPECT_TRUE(PS::axisRectOfPolygon(polygonShape({{0, 0}, {100, 0}, {100, 100}, {50, 100}, {0, 100}})));
    std::vector<GeoPoint> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({double(i), 0});
    EXPECT_FALSE(PS::axisRectOfPolygon(polygonShape(nine)));
    Annotation open = polygonShape({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    open.closed = false;
    EXPECT_FALSE(PS::axisRectOfPolygon(open));
    // The third point is about to lose its y. A point with fewer than two coordinates must reject
    // the polygon and not be read past its end.
    Annotation shortPoint = polygonShape({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    (*shortPoint.points)[2] = {10};
    EXPECT_FALSE(PS::axisRectOfPolygon(shortPoint));
    // The last point is off its corner by 1 in x and by 1 in y, exactly the tolerance, so the
    // limit is inclusive.
    EXPECT_TRUE(PS::axisRectOfPolygon(polygonShape({{0, 0}, {10, 0}, {10, 10}, {1, 9}})));  // tol 1.0
}

TEST(PdfShapeRepairMatching, OverlapEdgesAndBestPartner) {
    // Boxes that merely share the edge x = 10 have no common area.
    EXPECT_EQ(PS::overlapOfSmaller({0, 0, 10, 10}, {10, 0, 20, 10}), 0);
    // The shared area is divided by the smaller box: 10 x 10 over 10 x 10 is 1, where dividing by
    // the larger one would give 0.01.
    EXPECT_EQ(PS::overlapOfSmaller({0, 0, 100, 100}, {10, 10, 20, 20}), 1);
    EXPECT_TRUE(PS::edgesNearlyEqual({0, 0, 100, 100}, {3, 3, 97, 97}));
    PS::Index index;
    index["p"] = polygonShape({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "p");
    index["same"] = filledRect(0, 0, 100, 100, "same", "#ff0000");
    index["quad"] = filledRect(-50, -50, 200, 200, "quad", "#ff0000");  // 4 x the area, far edges: skipped
    EXPECT_EQ(PS::bestPartner("p", {"quad", "same"}, index, {}), "same");
    EXPECT_FALSE(PS::bestPartner("p", {"quad"}, index, {}));
    // The last argument holds ids that may not be chosen, so a perfect match is passed over when
    // it is listed there.
    EXPECT_FALSE(PS::bestPartner("p", {"same"}, index, {"same"}));
    EXPECT_FALSE(PS::bestPartner("missing", {"same"}, index, {}));
    // Overlap 0.9 with twice the area and far edges: 0.9 - 0.08 = 0.82, rejected.
    index["q"] = polygonShape({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "q");
    // This covers x 10 to 110 and y 0 to 200. The common part is 90 x 100 = 9000, against the
    // smaller area of 10000, which gives the 0.9.
    index["twice"] = filledRect(10, 0, 100, 200, "twice", "#ff0000");
    EXPECT_FALSE(PS::bestPartner("q", {"twice"}, index, {}));
    // Ties: the earlier candidate.
    index["same2"] = index["same"];
    index["same2"].id = "same2";
    // The two rectangles are equal apart from their ids, so the order of the candidate list
    // decides.
    EXPECT_EQ(PS::bestPartner("p", {"same2", "same"}, index, {}), "same2");
}

TEST(PdfShapeRepairMatching, NestedPairs) {
    Annotation outer = ellipseShape(-12, -12, 24, 24, 0, "o");
    Annotation inner = ellipseShape(-10, -10, 20, 20, 0, "i");
    outer.size.reset();
    inner.size.reset();
    // The larger ellipse is passed second and still comes out as the outer one: size decides, not
    // argument order. Its bounds exceed the inner ones by 2 on each side, which is where the least
    // line width below comes from.
    const auto pair = PS::nestedPair(inner, outer);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->outerId, "o");
    EXPECT_EQ(pair->innerId, "i");
    EXPECT_GE(pair->lineWidth, 2);
    // Equal bounds do not make a pair when one shape is an ellipse and the other a rectangle.
    EXPECT_FALSE(PS::nestedPair(ellipseShape(0, 0, 10, 10, 0, "e"), filledRect(0, 0, 10, 10, "r", "#ff0000")));
    // A cross: both bars are centred on (50, 50), but they share 10 x 10 = 100 of an area of 1000
    // each, so a common centre alone is not enough.
    EXPECT_FALSE(PS::nestedPair(filledRect(0, 45, 100, 10, "w", "#f00"), filledRect(45, 0, 10, 100, "t", "#f00")));
    // Equal squares shifted by 3 share 2 x 5 = 10 of 25, too little for nesting.
    EXPECT_FALSE(PS::nestedPair(filledRect(0, 0, 5, 5, "a", "#f00"), filledRect(3, 0, 5, 5, "b", "#f00")));
    // A smaller bezier with a larger polygon: the bezier survives, with the polygon's bounds and stroke.
    Annotation curveShape = bezierPolygon({{2, 2}, {48, 2}, {48, 48}}, "bz");
    curveShape.commands->push_back(curve(30, 48, 10, 48, 2, 2));
    curveShape.fillColor = "#00ff00";
    Annotation hexagon = polygonShape({{0, 0}, {25, -1}, {50, 0}, {51, 25}, {50, 50}, {0, 50}}, "hex");
    hexagon.fillColor = "#112233";
    // Without a stroke of its own, the polygon supplies its fill colour as the stroke of the
    // merged shape.
    hexagon.color = std::nullopt;
    const auto bp = PS::nestedPair(hexagon, curveShape);
    ASSERT_TRUE(bp);
    // outerId names the shape that survives, which here is the smaller of the two.
    EXPECT_EQ(bp->outerId, "bz");
    EXPECT_EQ(bp->bounds, (PS::Bounds{0, -1, 51, 50}));
    EXPECT_EQ(bp->stroke, "#112233");
    EXPECT_EQ(bp->fill, "#00ff00");
}

TEST(PdfShapeRepair, SelectionWithoutPolygonsIsLeftAlone) {
    const std::vector<Annotation> annots{filledRect(0, 0, 10, 10, "r", "#ff0000")};
    EXPECT_FALSE(PS::hasRepairableSelection(annots, {"r"}));
    const auto result = PS::repair(annots, {"r"});
    EXPECT_EQ(result.annots, annots);
    EXPECT_TRUE(result.removedIds.empty());
    EXPECT_EQ(result.changed, 0);
    Annotation noPoints = polygonShape({}, "p");
    // Absent points and an empty list differ: an absent list makes the polygon unrepairable, an
    // empty one still counts.
    noPoints.points.reset();
    EXPECT_FALSE(PS::isRepairablePolygon(noPoints));
    Annotation empty = polygonShape({}, "p");
    EXPECT_TRUE(PS::isRepairablePolygon(empty));
    EXPECT_TRUE(PS::hasRepairableSelection({empty}, {"p"}));
    EXPECT_FALSE(PS::hasRepairableSelection({empty}, {}));
}

TEST(PdfShapeRepair, PolygonPassAbsorbsAndConverts) {
    Annotation stroke = polygonShape({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, "p");
    stroke.color = "#ff0000";
    const Annotation outside = filledRect(0, 0, 100, 50, "out", "#00ff00");  // not selected: untouched
    const std::vector<Annotation> annots{outside, filledRect(0, 0, 100, 50, "r", "#0000ff"), stroke, lonePolygon()};
    const auto result = PS::repair(annots, {"r", "p", "lone"});
    // The rectangle stays and takes in the polygon with the same bounds, so four annotations
    // become three.
    EXPECT_EQ(result.removedIds, (std::set<std::string>{"p"}));
    ASSERT_EQ(result.annots.size(), 3u);
    // This rectangle has the same bounds as the two that merged, so it is the selection alone that
    // keeps it out.
    EXPECT_EQ(result.annots[0], outside);
    EXPECT_EQ(byId(result.annots, "r")->fillColor, "#0000ff");
    EXPECT_GE(result.changed, 1);
    // A rectangle-like polygon alone: red fill converts, white fill does not.
    Annotation red = polygonShape({{10, 10}, {60, 10}, {60, 40}, {10, 40}}, "red");
    red.fillColor = "#ff0000";
    Annotation white = polygonShape({{210, 10}, {260, 10}, {260, 40}, {210, 40}}, "white");
    white.fillColor = "#ffffff";
    const auto converted = PS::repair({red, white, lonePolygon()}, {"red", "white", "lone"});
    const Annotation* r = byId(converted.annots, "red");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, "rect");
    EXPECT_EQ(r->x, 10);
    EXPECT_EQ(r->w, 50);
    // Conversion must clear the polygon's own fields as well as set the rectangle's, or the
    // annotation would describe two shapes at once.
    EXPECT_FALSE(r->points || r->closed);
    EXPECT_EQ(byId(converted.annots, "white")->type, "polygon");
    EXPECT_EQ(converted.changed, 1);
}

// A lone polygon joins these selections because repair leaves a selection without any polygon
// untouched, and the rectangles and ellipses would then never be compared.
TEST(PdfShapeRepair, PairwiseAndOutlinePasses) {
    // Same bounds, the first black-filled, the second red-filled: a nested pair.
    const auto pair = PS::repair({filledRect(0, 0, 50, 50, "k", "#000000"), filledRect(0, 0, 50, 50, "f", "#ff0000"), lonePolygon()},
                                 {"k", "f", "lone"});
    const Annotation* k = byId(pair.annots, "k");
    ASSERT_TRUE(k);
    EXPECT_FALSE(byId(pair.annots, "f"));
    // The black fill of the first shape turns into the stroke, and the second shape's red becomes
    // the fill. The first id is the one that remains.
    EXPECT_EQ(k->color, "#000000");
    EXPECT_EQ(k->fillColor, "#ff0000");
    // The bounds are equal, so there is no gap to derive a width from, and the minimum applies.
    EXPECT_GE(*k->size, 1.2);
    // A red rectangle and a white ellipse without stroke: the ellipse is blank and absorbed.
    Annotation blank = ellipseShape(0, 0, 50, 50, 0, "e");
    blank.fillColor = "#ffffff";
    blank.color.reset();
    const auto absorbed = PS::repair({filledRect(0, 0, 50, 50, "r", "#ff0000"), blank, lonePolygon()}, {"r", "e", "lone"});
    EXPECT_EQ(absorbed.removedIds.count("e"), 1u);
    // Differs from the absorbed ellipse in its fill alone, which shows that being blank, not
    // having equal bounds, is what let it be absorbed.
    Annotation redEllipse = blank;
    redEllipse.fillColor = "#ff0000";
    const auto both = PS::repair({filledRect(0, 0, 50, 50, "r", "#ff0000"), redEllipse, lonePolygon()}, {"r", "e", "lone"});
    EXPECT_TRUE(both.removedIds.empty());
    // Black-filled ellipse: an outline with its fill string as stored.
    Annotation black = ellipseShape(0, 0, 50, 50, 0, "b");
    // The spaces must not stop the colour from being recognised as black.
    black.fillColor = " #000000 ";
    black.color.reset();
    black.size.reset();
    const auto outlined = PS::repair({black, lonePolygon()}, {"b", "lone"});
    const Annotation* b = byId(outlined.annots, "b");
    EXPECT_EQ(b->color, " #000000 ");
    EXPECT_EQ(b->fillColor, "#ffffff");
    EXPECT_EQ(b->size, 1.2);
    // A black rectangle, and a black shape with a red stroke, stay.
    Annotation stroked = black;
    stroked.color = "#ff0000";
    const auto kept = PS::repair({filledRect(0, 0, 50, 50, "k", "#000000"), stroked, lonePolygon()}, {"k", "b", "lone"});
    EXPECT_EQ(kept.changed, 0);
}

TEST(PdfShapeRepair, ChangedCountsOperations) {
    // A polygon absorbed into an ellipse, which the outline pass then strokes: two.
    Annotation ellipse = ellipseShape(0, 0, 60, 60, 0, "e");
    ellipse.fillColor = "#000000";
    ellipse.color.reset();
    // The first four points touch the sides of the 60 by 60 bounds, which equal the ellipse's. The
    // fifth, (8, 52), is 8 from its nearest side, so the points do not all lie along the edges as
    // a rectangle's would.
    Annotation ringPoly = polygonShape({{0, 30}, {30, 0}, {60, 30}, {30, 60}, {8, 52}}, "p");
    ringPoly.fillColor = "#000000";
    const auto result = PS::repair({ellipse, ringPoly, lonePolygon()}, {"e", "p", "lone"});
    EXPECT_EQ(result.removedIds.count("p"), 1u);
    // Both operations end on the same surviving ellipse, so the count is of operations, not of
    // annotations altered.
    EXPECT_EQ(result.changed, 2);
    EXPECT_EQ(byId(result.annots, "e")->fillColor, "#ffffff");
}

TEST(PdfShapeRepair, TheLayoutCommandAndItsOutcomes) {
    using Kind = PS::PdfRepairOutcome::Kind;
    Layout page;
    page.setAnnotsv({filledRect(0, 0, 50, 50, "k", "#000000"), filledRect(0, 0, 50, 50, "f", "#ff0000"), lonePolygon()});
    EXPECT_EQ(PS::repairSelected(page).kind, Kind::noSelection);
    page.setSelSetv({"k", "f"});
    const Layout before = page;
    // These two would merge, as the last step of this test shows, but no polygon is selected with
    // them, so the command stops before trying.
    EXPECT_EQ(PS::repairSelected(page).kind, Kind::noRepairablePolygons);
    page.setSelSetv({"lone"});
    // A polygon is selected this time, so the repair runs and finds nothing to do, which is
    // reported as a separate outcome.
    EXPECT_EQ(PS::repairSelected(page).kind, Kind::nothingChanged);
    page.setSelSetv({"k", "f", "lone"});
    const auto outcome = PS::repairSelected(page);
    EXPECT_EQ(outcome, (PS::PdfRepairOutcome{Kind::repaired, 1}));
    // The absorbed id must leave the selection too, or it would point at an annotation that no
    // longer exists.
    EXPECT_EQ(page.selSetv(), (std::vector<std::string>{"k", "lone"}));
    EXPECT_EQ(page.sel, "lone");
    EXPECT_EQ(page.annotsv().size(), 2u);
    // The outcomes that change nothing left the page as it was.
    Layout unchanged = before;
    unchanged.setSelSetv({"lone"});
    // Taken after the selection is set, so the comparison covers the whole page, selection
    // included.
    const Layout copy = unchanged;
    PS::repairSelected(unchanged);
    EXPECT_EQ(unchanged, copy);
}
