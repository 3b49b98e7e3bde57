// The parametric presets: each kind's exact outline, its parameters parsed back, adjusting and
// fitting to a box, and the conversions to plain shapes.
#include "annotations/BentArrowGeometry.h"
#include "annotations/BlockArrowGeometry.h"
#include "annotations/BracketGeometry.h"
#include "annotations/DoubleArrowGeometry.h"
#include "annotations/ElbowArrowGeometry.h"
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutEditingTestSupport.h"
#include "vector_geometry/UTurnArrowGeometry.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Places each preset on an empty page through LayoutDoc and compares the stored outline with one
// worked out by hand. Block, double and elbow arrows are kept as points, while the rounded shapes
// and curved arrows are kept as path commands. The geometry classes then parse the parameters back
// from that outline, and the adjust and fit setters rebuild it from them. In the expected curves k
// times a radius is the distance from an arc's end to its control point.
constexpr double k = 0.5522847498307936;

// With the default offset of 40 the first shape added gets the id a41.
LayoutDoc emptyDoc(int64_t idOffset = 40) { return docOf(page({}, {}), idOffset); }

// One expected path command. The controls are left empty for moves and lines, which tells
// expectCommands to check that the stored command has none either.
struct Cmd {
    const char* letter;
    double x, y;
    std::optional<std::array<double, 4>> controls;  // x1, y1, x2, y2
};

// Compares a stored path with the expected one, within 1e-9 because the arc controls are products
// with k. The size check comes first since the loop indexes both lists; when it fails only this
// helper returns, and the calling test goes on.
void expectCommands(const std::vector<BezierCmd2>& got, const std::vector<Cmd>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // Adds the command's index to any failure message from this round of the loop.
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].cmd, want[i].letter);
        EXPECT_NEAR(*got[i].x, want[i].x, 1e-9);
        EXPECT_NEAR(*got[i].y, want[i].y, 1e-9);
        if (want[i].controls) {
            EXPECT_NEAR(*got[i].x1, (*want[i].controls)[0], 1e-9);
            EXPECT_NEAR(*got[i].y1, (*want[i].controls)[1], 1e-9);
            EXPECT_NEAR(*got[i].x2, (*want[i].controls)[2], 1e-9);
            EXPECT_NEAR(*got[i].y2, (*want[i].controls)[3], 1e-9);
        } else {
            EXPECT_FALSE(got[i].x1);
            EXPECT_FALSE(got[i].x2);
        }
    }
}

// Point version of expectCommands, for outlines whose lengths are not exact in binary. Each point
// must hold two numbers before it is indexed.
void expectPoints(const PointList& got, const PointList& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].size(), 2u);
        EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << i;
    }
}

}  // namespace

TEST(PresetArrows, AddStoresTheExactPolygonAndNothingElse) {
    LayoutDoc doc = emptyDoc();
    // Kept for the end of the test, where the adds must have left the undo stack as it was.
    const size_t undo = doc.undoStack().size();
    const std::string block = doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.4, "#112233", 2, std::nullopt);
    EXPECT_EQ(block, "a41");
    const Annotation& b = annot(doc, block);
    // Shaft ratio 0.5 of height 40 gives a shaft 20 high, from y 10 to 30. Head ratio 0.4 of width
    // 100 gives a head 40 long, so its base is at x 60.
    EXPECT_EQ(*b.points, (PointList{{0, 10}, {60, 10}, {60, 0}, {100, 20}, {60, 40}, {60, 30}, {0, 30}}));
    EXPECT_EQ(b.type, "polygon");
    EXPECT_EQ(b.shapeKind, "blockarrow");
    EXPECT_EQ(b.closed, true);
    EXPECT_EQ(b.z, 2);
    EXPECT_EQ(b.size, 2);
    EXPECT_FALSE(b.fillColor);
    // A polygon is placed by its points alone, so it has no x of its own.
    EXPECT_FALSE(b.x);
    const auto bp = BlockArrowGeometry::blockArrowParams(b);
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->shaftRatio, 0.5);
    EXPECT_EQ(bp->headRatio, 0.4);

    const std::string dbl = doc.addDoubleArrow(0, 0, 100, 40, 0.5, 0.25, "#000000", 1, "#FF0000");
    EXPECT_EQ(dbl, "a42");
    // Each head is 0.25 x 100 = 25 long, which leaves the shaft between x 25 and 75.
    EXPECT_EQ(*annot(doc, dbl).points, (PointList{{25, 10}, {75, 10}, {75, 0}, {100, 20}, {75, 40}, {75, 30}, {25, 30},
                                                 {25, 40}, {0, 20}, {25, 0}}));
    EXPECT_EQ(annot(doc, dbl).fillColor, "#FF0000");
    const auto dp = DoubleArrowGeometry::doubleArrowParams(annot(doc, dbl));
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->headRatio, 0.25);

    const std::string elbow = doc.addElbowArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    // The head base is at 200 - 64 = 136 and the tip at y 30, which is headW. The arm lies 14 on
    // either side of that, from 16 to 44, and the upright leg is 28 wide.
    expectPoints(*annot(doc, elbow).points, {{0, 100}, {0, 16}, {136, 16}, {136, 0}, {200, 30}, {136, 60},
                                             {136, 44}, {28, 44}, {28, 100}});
    const auto ep = ElbowArrowGeometry::elbowArrowParams(annot(doc, elbow));
    ASSERT_TRUE(ep);
    EXPECT_NEAR(ep->t, 28, 1e-9);
    EXPECT_NEAR(ep->headW, 30, 1e-9);
    EXPECT_NEAR(ep->headL, 64, 1e-9);

    // The add methods neither record an undo step nor select the new shape; a caller that wants
    // either has to do it itself.
    EXPECT_EQ(doc.undoStack().size(), undo);
    EXPECT_TRUE(doc.selSet().empty());
}

// The upper limit of the head ratio depends on the kind. A block arrow may keep 0.9, but a double
// arrow stops at 0.5, where its two heads meet in the middle. Both stop at 0.02 from below, so a
// head never vanishes.
TEST(PresetArrows, RatiosAreClampedPerKind) {
    LayoutDoc doc = emptyDoc();
    // Parses the stored points directly, so it reads the ratio that was really written and not the
    // one passed in.
    const auto headOf = [&](const std::string& id) { return BlockArrowGeometry::parse(annot(doc, id).points)->headRatio; };
    EXPECT_NEAR(headOf(doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.9, "#000000", 1, std::nullopt)), 0.9, 1e-12);
    EXPECT_NEAR(headOf(doc.addBlockArrow(0, 0, 100, 40, 0.5, 0, "#000000", 1, std::nullopt)), 0.02, 1e-12);
    const std::string d = doc.addDoubleArrow(0, 0, 100, 40, 0.5, 0.9, "#000000", 1, std::nullopt);
    EXPECT_NEAR(DoubleArrowGeometry::parse(annot(doc, d).points)->headRatio, 0.5, 1e-12);
    const std::string d0 = doc.addDoubleArrow(0, 0, 100, 40, 0.5, 0, "#000000", 1, std::nullopt);
    EXPECT_NEAR(DoubleArrowGeometry::parse(annot(doc, d0).points)->headRatio, 0.02, 1e-12);
    // a 3 x 3 elbow is built in a 4 x 4 box with T 2, HW 1, HL 2
    const std::string e = doc.addElbowArrow(0, 0, 3, 3, "#000000", 1, std::nullopt);
    // The head base is at 4 - 2 = 2 and the arm spans y 0 to 2, just like the head, so several
    // corners fall together. The repeated points are kept and the outline still has nine of them.
    EXPECT_EQ(*annot(doc, e).points,
              (PointList{{0, 4}, {0, 0}, {2, 0}, {2, 0}, {4, 1}, {2, 2}, {2, 2}, {2, 2}, {2, 4}}));
}

// The setters return whether the outline changed, and a call that changes nothing must leave the
// revision alone.
TEST(PresetArrows, AdjustWritesOnlyWhenSomethingChanges) {
    LayoutDoc doc = emptyDoc();
    const std::string id = doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.4, "#000000", 1, std::nullopt);
    const int64_t rev = doc.revision();
    // An empty argument means that the value is kept, so a call with only empty ones has nothing
    // to do.
    EXPECT_FALSE(doc.setBlockArrowAdjust(id, std::nullopt, std::nullopt));
    // Passing the values the shape already has also counts as no change.
    EXPECT_FALSE(doc.setBlockArrowAdjust(id, 0.5, 0.4));
    EXPECT_FALSE(doc.setBlockArrowAdjust("a999", 0.3, std::nullopt));
    EXPECT_FALSE(doc.setDoubleArrowAdjust(id, 0.3, std::nullopt));  // another kind
    EXPECT_EQ(doc.revision(), rev);
    const int64_t annotRev = doc.annotationRevision();
    EXPECT_TRUE(doc.setBlockArrowAdjust(id, 0.25, std::nullopt));
    // The change record since annotRev must name this shape and no other.
    EXPECT_EQ(doc.annotationChanges(annotRev).changedIds, std::unordered_set<std::string>{id});
    const auto p = BlockArrowGeometry::blockArrowParams(annot(doc, id));
    // Only the shaft was passed; the head ratio is read back from the old outline and written
    // again.
    EXPECT_NEAR(p->shaftRatio, 0.25, 1e-12);
    EXPECT_NEAR(p->headRatio, 0.4, 1e-12);

    const std::string elbow = doc.addElbowArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    EXPECT_FALSE(doc.setElbowArrowAdjust(elbow, std::nullopt, std::nullopt, std::nullopt));
    // Only the thickness is passed; the head's width and length are left as they are.
    EXPECT_TRUE(doc.setElbowArrowAdjust(elbow, 20, std::nullopt, std::nullopt));
    EXPECT_EQ(ElbowArrowGeometry::elbowArrowParams(annot(doc, elbow))->t, 20);
}

TEST(PresetArrows, FittingToABoxKeepsProportions) {
    LayoutDoc doc = emptyDoc();
    // The ratios 0.3 and 0.2 differ from the defaults 0.5 and 0.4, so falling back to the defaults
    // would fail the checks below.
    const std::string block = doc.addBlockArrow(0, 0, 100, 40, 0.3, 0.2, "#000000", 1, std::nullopt);
    doc.setBlockArrowRect(block, 10, 20, 300, 80);
    const auto bp = BlockArrowGeometry::blockArrowParams(annot(doc, block));
    ASSERT_TRUE(bp);
    EXPECT_NEAR(bp->x, 10, 1e-9);
    EXPECT_NEAR(bp->w, 300, 1e-9);
    EXPECT_NEAR(bp->shaftRatio, 0.3, 1e-9);
    EXPECT_NEAR(bp->headRatio, 0.2, 1e-9);
    // an unparsable outline takes the defaults
    Layout l = doc.active();
    // The block arrow is the first annotation on the page, hence index 0. Two points cannot be
    // read as an arrow, so the fit has no old ratios to use.
    l.annots.mut(0).points = PointList{{0, 0}, {1, 1}};
    // The edit was made on a copy of the layout, so it has to be put back to take effect.
    doc.setActive(l);
    doc.setBlockArrowRect(block, 0, 0, 100, 40);
    EXPECT_EQ(*annot(doc, block).points, BlockArrowGeometry::points(0, 0, 100, 40, 0.5, 0.4));

    const std::string elbow = doc.addElbowArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    doc.setElbowArrowRect(elbow, 0, 0, 400, 200);
    const auto ep = ElbowArrowGeometry::elbowArrowParams(annot(doc, elbow));
    // Both sides of the box double, so the thickness goes from 28 to 56, and the head's width and
    // length double with it.
    EXPECT_NEAR(ep->t, 56, 1e-9);
    EXPECT_NEAR(ep->headW, 60, 1e-9);
    EXPECT_NEAR(ep->headL, 128, 1e-9);
    // an old box narrower than 24 takes the default proportions, not its own
    const std::string narrow = doc.addElbowArrow(0, 0, 20, 100, "#000000", 1, std::nullopt);
    // A thickness of its own, which must not survive the next fit.
    doc.setElbowArrowAdjust(narrow, 6, std::nullopt, std::nullopt);
    doc.setElbowArrowRect(narrow, 0, 0, 200, 100);
    const std::string fresh = doc.addElbowArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    // Compared with a new arrow in the same box, so the check needs no numbers of its own for the
    // defaults.
    EXPECT_EQ(*annot(doc, narrow).points, *annot(doc, fresh).points);
}

TEST(RoundedPresets, OutlinesAndRadii) {
    LayoutDoc doc = emptyDoc();
    const std::string rr = doc.addRoundRect(0, 0, 100, 60, "#000000", 1, "#FFFFFF");
    const Annotation& r = annot(doc, rr);
    EXPECT_EQ(r.type, "bezier");
    EXPECT_EQ(r.closed, true);
    // The default radius is 0.15 of the short side: 0.15 x 60 = 9.
    const double q = 9 * k;
    // The path starts after the top left corner and runs clockwise, one line and one curve per
    // corner. The top right arc goes from (91, 0) to (100, 9), so its controls are q past 91 on
    // the top edge and q above 9 on the right edge. The last curve ends at the starting point.
    expectCommands(*r.commands, {{"M", 9, 0},
                                 {"L", 91, 0},
                                 {"C", 100, 9, {{91 + q, 0, 100, 9 - q}}},
                                 {"L", 100, 51},
                                 {"C", 91, 60, {{100, 51 + q, 91 + q, 60}}},
                                 {"L", 9, 60},
                                 {"C", 0, 51, {{9 - q, 60, 0, 51 + q}}},
                                 {"L", 0, 9},
                                 {"C", 9, 0, {{0, 9 - q, 9 - q, 0}}}});
    EXPECT_EQ(BracketGeometry::roundRectParams(r)->radius, 9);
    // The radius is already 9, so nothing is written.
    EXPECT_FALSE(doc.setBracketAdjust(rr, 9, std::nullopt));
    EXPECT_TRUE(doc.setBracketAdjust(rr, 0, std::nullopt));
    // A radius of 0 drops the curves altogether, not just to zero length, and the path shrinks
    // from nine commands to four. The left edge has no line of its own; the closed flag supplies
    // it.
    expectCommands(*annot(doc, rr).commands, {{"M", 0, 0}, {"L", 100, 0}, {"L", 100, 60}, {"L", 0, 60}});
    for (const BezierNode& n : *annot(doc, rr).nodes) EXPECT_EQ(n.mode, "corner");

    const std::string br = doc.addBracket(0, 0, 20, 100, "#000000", 1);
    const Annotation& b = annot(doc, br);
    EXPECT_EQ(b.closed, false);
    EXPECT_FALSE(b.fillColor);
    // The default radius here is 0.4 of the width: 0.4 x 20 = 8.
    const double q8 = 8 * k;
    // An open path that begins and ends on the right side at x 20, with its spine along x 0.
    expectCommands(*b.commands, {{"M", 20, 0},
                                 {"L", 8, 0},
                                 {"C", 0, 8, {{8 - q8, 0, 0, 8 - q8}}},
                                 {"L", 0, 92},
                                 {"C", 8, 100, {{0, 92 + q8, 8 - q8, 100}}},
                                 {"L", 20, 100}});
    std::vector<std::string> modes;
    for (const BezierNode& n : *b.nodes) modes.push_back(n.mode.value_or(""));
    // The two free ends are corners; the four points where an arc meets a line are smooth.
    EXPECT_EQ(modes, (std::vector<std::string>{"corner", "smooth", "smooth", "smooth", "smooth", "corner"}));
    // The radius cannot exceed the width, so 80 comes back as 20.
    EXPECT_TRUE(doc.setBracketAdjust(br, 80, std::nullopt));
    EXPECT_EQ(BracketGeometry::bracketParams(annot(doc, br))->radius, 20);  // the width

    const std::string brace = doc.addBrace(0, 0, 20, 100, "#000000", 1);
    // The 25 is half the distance from the middle at y 50 to the nearer end, and the 10 is half
    // the width; the smaller one limits the radius, so it is 0.4 x 10 = 4.
    const double q10 = 10 * k, q4 = 4 * k;  // radius 0.4 x min(25, 10), middle 0.5
    // The spine is at x 10 and the point at (0, 50). Each curve spans 10 across but only 4 down,
    // so q10 is used for the x offsets and q4 for the y offsets.
    expectCommands(*annot(doc, brace).commands, {{"M", 20, 0},
                                                 {"C", 10, 4, {{20 - q10, 0, 10, 4 - q4}}},
                                                 {"L", 10, 46},
                                                 {"C", 0, 50, {{10, 46 + q4, q10, 50}}},
                                                 {"C", 10, 54, {{q10, 50, 10, 54 - q4}}},
                                                 {"L", 10, 96},
                                                 {"C", 20, 100, {{10, 96 + q4, 20 - q10, 100}}}});
    EXPECT_EQ(annot(doc, brace).closed, false);
    EXPECT_NEAR(BracketGeometry::braceParams(annot(doc, brace))->radius, 4, 1e-6);
    // The middle stops at 0.95, which leaves 5 of the 100 below it. Half of that is 2.5, now less
    // than half the width, so the radius of 100 is cut to 2.5.
    EXPECT_TRUE(doc.setBracketAdjust(brace, 100, 0.99));
    const auto p = BracketGeometry::braceParams(annot(doc, brace));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->middle, 0.95, 1e-6);
    EXPECT_NEAR(p->radius, 2.5, 1e-6);
    // With the middle back at 0.5 the limit from the height is 25 again, and the width decides.
    EXPECT_TRUE(doc.setBracketAdjust(brace, 100, 0.5));
    EXPECT_NEAR(BracketGeometry::braceParams(annot(doc, brace))->radius, 10, 1e-9);  // half the width

    // A block arrow has neither a radius nor a middle, so this setter refuses it.
    EXPECT_FALSE(doc.setBracketAdjust(doc.addBlockArrow(0, 0, 10, 10, 0.5, 0.4, "#000000", 1, std::nullopt), 3, 0.5));
}

TEST(RoundedPresets, FittingKeepsTheRatioUnlessTheOldBoxWasSmall) {
    LayoutDoc doc = emptyDoc();
    const std::string rr = doc.addRoundRect(0, 0, 100, 60, "#000000", 1, std::nullopt);
    doc.setParametricShapeRect(rr, "roundrect", 0, 0, 200, 120);
    // The old ratio 9 / 60 = 0.15 on the new short side of 120 gives 18.
    EXPECT_NEAR(BracketGeometry::roundRectParams(annot(doc, rr))->radius, 18, 1e-9);
    const std::string br = doc.addBracket(0, 0, 10, 100, "#000000", 1);
    // A ratio of 2 / 10 = 0.2, half the default. Kept, it would give 8 in the new box; the default
    // gives the 16 checked below.
    doc.setBracketAdjust(br, 2, std::nullopt);
    doc.setParametricShapeRect(br, "bracket", 0, 0, 40, 100);
    EXPECT_NEAR(BracketGeometry::bracketParams(annot(doc, br))->radius, 0.4 * 40, 1e-9);  // not its old radius
    // Taken as a copy, so it still holds the old state after the call.
    const Annotation before = annot(doc, br);
    // A kind that is not parametric is ignored, and the whole annotation must stay equal.
    doc.setParametricShapeRect(br, "ellipse", 0, 0, 10, 10);
    EXPECT_EQ(annot(doc, br), before);
}

TEST(CurvedArrows, BentArrowOutline) {
    LayoutDoc doc = emptyDoc();
    const std::string id = doc.addBentArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    const Annotation& a = annot(doc, id);
    EXPECT_EQ(a.closed, true);
    // R is the outer radius of the bend. The inner one is smaller by the thickness: 40 - 25 = 15.
    const double R = 40, ri = 15;
    // The head is 2 x 25 = 50 high with its tip at y 25, and the arm lies 12.5 on either side of
    // the tip. The outer arc therefore starts at y 12.5 + 40 = 52.5, and the inner arc starts from
    // the arm's lower edge at 37.5 and ends at the same height, since both share one centre.
    expectCommands(*a.commands, {{"M", 0, 100},
                                 {"L", 0, 52.5},
                                 {"C", 40, 12.5, {{0, 52.5 - R * k, 40 - R * k, 12.5}}},
                                 {"L", 140, 12.5},
                                 {"L", 140, 0},
                                 {"L", 200, 25},
                                 {"L", 140, 50},
                                 {"L", 140, 37.5},
                                 {"L", 40, 37.5},
                                 {"C", 25, 52.5, {{40 - ri * k, 37.5, 25, 52.5 - ri * k}}},
                                 {"L", 25, 100}});
    const auto p = BentArrowGeometry::bentArrowParams(a);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->t, 25);
    EXPECT_EQ(p->radius, 40);
    EXPECT_EQ(p->headW, 25);
    EXPECT_EQ(p->headL, 60);
    // the radius never goes below the thickness
    EXPECT_TRUE(doc.setBentArrowAdjust(id, std::nullopt, 0, std::nullopt, std::nullopt));
    EXPECT_EQ(BentArrowGeometry::bentArrowParams(annot(doc, id))->radius, 25);
    EXPECT_FALSE(doc.setBentArrowAdjust(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Twice the box, so the thickness goes from 25 to 50 and the head length from 60 to 120.
    doc.setBentArrowRect(id, 0, 0, 400, 200);
    const auto fitted = BentArrowGeometry::bentArrowParams(annot(doc, id));
    EXPECT_NEAR(fitted->t, 50, 1e-9);
    EXPECT_NEAR(fitted->headL, 120, 1e-9);
}

TEST(CurvedArrows, UTurnArrowOutline) {
    LayoutDoc doc = emptyDoc();
    const std::string id = doc.addUTurnArrow(0, 0, 200, 200, "#000000", 1, std::nullopt);
    const Annotation& a = annot(doc, id);
    ASSERT_EQ(a.commands->size(), 15u);  // 186 - 2 x 55.8 leaves a straight top
    const auto p = UTurnArrowGeometry::uTurnArrowParams(a);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->t, 36, 1e-9);
    EXPECT_NEAR(p->headW, 32, 1e-9);
    // The arch is 186 wide, from x 0 to the outer edge of the right leg, and the radius is 0.3 of
    // that, not of the box's 200.
    EXPECT_NEAR(p->radius, 55.8, 1e-9);
    EXPECT_NEAR(p->headL, 36, 1e-9);
    EXPECT_NEAR(p->tipY, 170, 1e-9);
    // The inner radius is the outer one less the thickness: 55.8 - 36 = 19.8.
    const double R = 55.8, ri = 19.8;
    // The tip is at x 200 - 32 = 168, and the right leg lies 18 on either side of it, from 150 to
    // 186. The head is 36 long, so its base is at y 170 - 36 = 134. The path goes over the outer
    // arch, round the head and back along the inner arch.
    expectCommands(*a.commands, {{"M", 0, 200},
                                 {"L", 0, R},
                                 {"C", R, 0, {{0, R - R * k, R - R * k, 0}}},
                                 {"L", 186 - R, 0},  // the straight top
                                 {"C", 186, R, {{186 - R + R * k, 0, 186, R - R * k}}},
                                 {"L", 186, 134},
                                 {"L", 200, 134},
                                 {"L", 168, 170},
                                 {"L", 136, 134},
                                 {"L", 150, 134},
                                 {"L", 150, R},
                                 {"C", 186 - R, 36, {{150, R - ri * k, 186 - R + ri * k, 36}}},
                                 {"L", R, 36},
                                 {"C", 36, R, {{R - ri * k, 36, 36, R - ri * k}}},
                                 {"L", 36, 200}});
    // an arch exactly two radii wide has 13 commands
    EXPECT_TRUE(doc.setUTurnArrowAdjust(id, std::nullopt, 93, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(annot(doc, id).commands->size(), 13u);
    // a wider head widens the box beyond the arch by the same amount
    const double w0 = UTurnArrowGeometry::uTurnArrowParams(annot(doc, id))->w;
    EXPECT_TRUE(doc.setUTurnArrowAdjust(id, std::nullopt, std::nullopt, 42, std::nullopt, std::nullopt));
    // headW is half the head's width and the leg does not move, so going from 32 to 42 pushes only
    // the right edge out, by 10.
    EXPECT_NEAR(UTurnArrowGeometry::uTurnArrowParams(annot(doc, id))->w, w0 + 10, 1e-9);
    EXPECT_FALSE(doc.setUTurnArrowAdjust(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    doc.setUTurnArrowRect(id, 0, 0, 100, 100);
    // Checks only that the shape still parses after being fitted with a full arch and a wide head;
    // no sizes are compared.
    EXPECT_TRUE(UTurnArrowGeometry::uTurnArrowParams(annot(doc, id)));
}

// A conversion drops shapeKind and keeps the outline. It returns how many shapes it changed and
// records one undo step for all of them together.
TEST(PresetConversion, SelectionConversionsTakeOneStep) {
    LayoutDoc doc = emptyDoc();
    const std::string block = doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.4, "#000000", 1, std::nullopt);
    const std::string elbow = doc.addElbowArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    const std::string uturn = doc.addUTurnArrow(0, 0, 200, 200, "#000000", 1, std::nullopt);
    const std::string text = doc.addAnnot([] {
        Annotation t;
        t.type = "text", t.text = "x";
        return t;
    }(), false);
    // A copy, to show that the conversion does not move any point.
    const PointList points = *annot(doc, block).points;
    doc.setSelMulti({block, text, elbow}, false);
    const size_t undo = doc.undoStack().size();
    // The text in the selection is passed over, so the count is 2 and not 3.
    EXPECT_EQ(doc.convertSelectedBlockArrowsToPolygon(), 2);
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
    EXPECT_FALSE(annot(doc, block).shapeKind);
    EXPECT_FALSE(annot(doc, elbow).shapeKind);
    EXPECT_EQ(*annot(doc, block).points, points);
    // Neither shape has a kind any more, so the second call finds nothing and must not add an
    // empty undo step.
    EXPECT_EQ(doc.convertSelectedBlockArrowsToPolygon(), 0);
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
    // One undo brings back the kind of both shapes.
    doc.undo();
    EXPECT_EQ(annot(doc, block).shapeKind, "blockarrow");
    EXPECT_EQ(annot(doc, elbow).shapeKind, "elbowarrow");

    doc.setSel(uturn);
    // The call for bent arrows does not take a U-turn arrow; the general one for bezier presets
    // does.
    EXPECT_EQ(doc.convertSelectedBentArrowsToBezier(), 0);
    EXPECT_EQ(doc.convertSelectedParametricBeziersToBezier(), 1);
    EXPECT_FALSE(annot(doc, uturn).shapeKind);
    const std::string dbl = doc.addDoubleArrow(0, 0, 100, 40, 0.5, 0.25, "#000000", 1, std::nullopt);
    // The call for one shape takes the id of a block arrow and refuses a double arrow.
    EXPECT_FALSE(doc.convertBlockArrowToPolygon(dbl));
    // Works because the undo above made this shape a block arrow again.
    EXPECT_TRUE(doc.convertBlockArrowToPolygon(block));
}

TEST(PresetConversion, QueriesAndPlacementSetters) {
    LayoutDoc doc = emptyDoc();
    const std::string block = doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.4, "#000000", 1, std::nullopt);
    const std::string bent = doc.addBentArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    doc.setSel(block);
    EXPECT_EQ(doc.singleSelectedBlockArrowId(), block);
    EXPECT_FALSE(doc.singleSelectedBentArrowId());
    doc.setSel(bent);
    EXPECT_EQ(doc.singleSelectedBentArrowId(), bent);
    doc.setSelMulti({block, bent}, false);
    // With two shapes selected there is no single one, although one of them is a block arrow.
    EXPECT_FALSE(doc.singleSelectedBlockArrowId());
    doc.clearSel();
    Layout l = doc.active();
    // Moves one corner of the head base from x 60 to 65 while the opposite corner stays at 60, so
    // the base is no longer upright. The shape keeps its kind but is no longer reported as a block
    // arrow.
    l.annots.mut(0).points->at(2)[0] += 5;  // edited so that it no longer parses
    doc.setActive(l);
    doc.setSel(block);
    EXPECT_FALSE(doc.singleSelectedBlockArrowId());

    PlotItem plot = item("L1", 0, 0);
    plot.freeAspect = true;
    doc.addPlotItemNoUndo(plot);
    // With no value passed for the last argument, the item keeps its freeAspect.
    doc.setItemRect("L1", 1, 2, 3, 4, std::nullopt);
    EXPECT_EQ(doc.itemForId("L1")->freeAspect, true);
    EXPECT_EQ(doc.itemForId("L1")->w, 3);
    doc.setItemPosition("L1", 7, 8);
    EXPECT_EQ(doc.itemForId("L1")->x, 7);
    doc.setRotation(block, 400);
    // The angle is stored as given and is not wrapped to 40.
    EXPECT_EQ(annot(doc, block).rotation, 400);
    const int64_t rev = doc.revision();
    doc.setRotation("L1", 10);  // plot items never rotate
    EXPECT_EQ(doc.revision(), rev);
}
