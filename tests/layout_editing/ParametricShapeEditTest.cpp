// Creating parametric shapes at the pointer, fitting them to the dragged box and dragging their
// adjust handles.
#include "annotations/BentArrowGeometry.h"
#include "annotations/BlockArrowGeometry.h"
#include "annotations/BracketGeometry.h"
#include "annotations/ElbowArrowGeometry.h"
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutEditingTestSupport.h"
#include "layout_document/ParametricShapeEdit.h"
#include "vector_geometry/UTurnArrowGeometry.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

// Runs the editor's create, fit, drag and convert calls on a small LayoutDoc and reads the result
// back from the stored annotation. Shapes start as a 1 x 1 box at the pointer, take their real
// size from updateRect, and then change one parameter per applyDrag. The geometry helpers parse
// those parameters out of the stored outline, so a check passes only if the written outline still
// parses. Comparing doc.revision() shows which calls wrote nothing.
TEST(ParametricShapeEdit, CreateEveryKindInAUnitBox) {
    LayoutDoc doc = docOf(page({}, {}), 10);
    // A kind that is not parametric is refused before an id is taken, so aid stays at 10 and the
    // first real shape becomes a11.
    EXPECT_FALSE(ParametricShapeEdit::create(doc, "ellipse", 5, 5, "#000000", 1, std::nullopt));
    EXPECT_EQ(doc.aid(), 10);
    std::vector<std::string> ids;
    for (const std::string& kind : ParametricShape::all()) {
        SCOPED_TRACE(kind);
        const std::optional<std::string> id = ParametricShapeEdit::create(doc, kind, 5, 7, "#000000", 1, "#FF0000");
        ASSERT_TRUE(id);
        ids.push_back(*id);
        const Annotation& a = annot(doc, *id);
        EXPECT_EQ(a.shapeKind, kind);
        EXPECT_EQ(a.z, 2);
        // Both of these kinds stay open paths, and an open path drops the fill colour even though
        // one is passed here.
        const bool open = kind == "brace" || kind == "bracket";
        EXPECT_EQ(a.closed, !open);
        EXPECT_EQ(a.fillColor.has_value(), !open);
        EXPECT_TRUE(ParametricShape::isParametricShape(a)) << "its parameters parse back";
    }
    EXPECT_EQ(ids.front(), "a11");
    EXPECT_EQ(ids[1], "a12");
    EXPECT_EQ(*annot(doc, ids[0]).points, BlockArrowGeometry::points(5, 7, 1, 1, 0.5, 0.4));
    // In the unit box at (5, 7) a head ratio of 0.25 puts the head bases at x 5.25 and 5.75, and a
    // shaft ratio of 0.5 puts the shaft between y 7.25 and 7.75. These fractions are exact in
    // binary, so plain equality works.
    EXPECT_EQ(*annot(doc, ids[1]).points,
              (PointList{{5.25, 7.25}, {5.75, 7.25}, {5.75, 7}, {6, 7.5}, {5.75, 8}, {5.75, 7.75}, {5.25, 7.75},
                         {5.25, 8}, {5, 7.5}, {5.25, 7}}));
    // The index follows the order of ParametricShape::all(); inserting a kind before this one
    // shifts it.
    const std::string roundRect = ids[5];
    EXPECT_EQ(annot(doc, roundRect).commands->size(), 9u);  // 0.15 is above the 0.01 limit
}

TEST(ParametricShapeEdit, UpdateRectFitsAndUsesProportionsOnlyFromBigBoxes) {
    LayoutDoc doc = docOf(page({}, {}));
    EXPECT_FALSE(ParametricShapeEdit::updateRect(doc, "a1", "rect", 0, 0, 10, 10));
    const int64_t rev = doc.revision();
    // The result tells whether the kind is known, not whether a shape was found: an unknown id
    // returns true and leaves the revision alone.
    EXPECT_TRUE(ParametricShapeEdit::updateRect(doc, "a99", "bentarrow", 0, 0, 10, 10));
    EXPECT_EQ(doc.revision(), rev);

    const std::string elbow = *ParametricShapeEdit::create(doc, "elbowarrow", 0, 0, "#000000", 1, std::nullopt);
    ParametricShapeEdit::updateRect(doc, elbow, "elbowarrow", 0, 0, 200, 100);  // from 1 x 1: the defaults
    const auto p = ElbowArrowGeometry::elbowArrowParams(annot(doc, elbow));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->t, 28, 1e-9);
    EXPECT_NEAR(p->headW, 30, 1e-9);
    EXPECT_NEAR(p->headL, 64, 1e-9);
    // Both sides double, so each length doubles too, for example the thickness from 28 to 56.
    ParametricShapeEdit::updateRect(doc, elbow, "elbowarrow", 0, 0, 400, 200);  // proportions kept
    const auto q = ElbowArrowGeometry::elbowArrowParams(annot(doc, elbow));
    EXPECT_NEAR(q->t, 56, 1e-9);
    EXPECT_NEAR(q->headW, 60, 1e-9);
    EXPECT_NEAR(q->headL, 128, 1e-9);

    const std::string uturn = *ParametricShapeEdit::create(doc, "uturnarrow", 0, 0, "#000000", 1, std::nullopt);
    // Also fitted from the 1 x 1 box, so the defaults apply: 36 is 0.18 of 200 and the tip at 170
    // is 0.85 of 200.
    ParametricShapeEdit::updateRect(doc, uturn, "uturnarrow", 0, 0, 200, 200);
    const auto u = UTurnArrowGeometry::uTurnArrowParams(annot(doc, uturn));
    ASSERT_TRUE(u);
    EXPECT_NEAR(u->t, 36, 1e-9);
    EXPECT_NEAR(u->tipY, 170, 1e-9);
}

TEST(ParametricShapeEdit, HandleDrags) {
    LayoutDoc doc = docOf(page({}, {}));
    const std::string block = doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.4, "#000000", 1, std::nullopt);
    // A handle name that belongs to another kind is refused.
    EXPECT_FALSE(ParametricShapeEdit::applyDrag(doc, block, "middle", 0, 0));
    // The box is 40 high, so y 20 would leave a shaft of zero thickness; the ratio stops at 0.02.
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, block, "shaft", 0, 20));  // the mid-line: the minimum
    EXPECT_NEAR(BlockArrowGeometry::blockArrowParams(annot(doc, block))->shaftRatio, 0.02, 1e-9);
    // The head runs from the pointer to the tip: (100 - 50) / 100 = 0.5.
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, block, "head", 50, 0));
    EXPECT_NEAR(BlockArrowGeometry::blockArrowParams(annot(doc, block))->headRatio, 0.5, 1e-9);

    const std::string elbow = doc.addElbowArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    // headW is half the head's height and the head's upper edge stays at y 0, so a lower edge at
    // 40 gives 20.
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, elbow, "headWidth", 0, 40));
    EXPECT_NEAR(ElbowArrowGeometry::elbowArrowParams(annot(doc, elbow))->headW, 20, 1e-9);
    EXPECT_FALSE(ParametricShapeEdit::applyDrag(doc, elbow, "radius", 0, 40));
    const std::string bent = doc.addBentArrow(0, 0, 200, 100, "#000000", 1, std::nullopt);
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, bent, "radius", 50, 0));
    EXPECT_NEAR(BentArrowGeometry::bentArrowParams(annot(doc, bent))->radius, 50, 1e-9);
    // Measured back from the tip at x 200, so x 150 gives a head 50 long.
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, bent, "headLength", 150, 0));
    EXPECT_NEAR(BentArrowGeometry::bentArrowParams(annot(doc, bent))->headL, 50, 1e-9);

    const std::string brace = doc.addBrace(0, 0, 20, 100, "#000000", 1);
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, brace, "middle", 0, 30));
    EXPECT_NEAR(BracketGeometry::braceParams(annot(doc, brace))->middle, 0.3, 1e-6);

    const std::string uturn = doc.addUTurnArrow(0, 0, 200, 200, "#000000", 1, std::nullopt);
    const auto u = *UTurnArrowGeometry::uTurnArrowParams(annot(doc, uturn));
    const int64_t rev = doc.revision();
    // Dropping the handle where it already is rebuilds the same path, which counts as no edit.
    EXPECT_FALSE(ParametricShapeEdit::applyDrag(doc, uturn, "headPosition", 0, u.tipY));  // unchanged path
    EXPECT_EQ(doc.revision(), rev);
    EXPECT_TRUE(ParametricShapeEdit::applyDrag(doc, uturn, "headPosition", 0, 150));
    EXPECT_NEAR(UTurnArrowGeometry::uTurnArrowParams(annot(doc, uturn))->tipY, 150, 1e-6);
    EXPECT_FALSE(ParametricShapeEdit::applyDrag(doc, "a999", "shaft", 0, 0));
}

TEST(ParametricShapeEdit, ConvertMenuKindAndEdgeBands) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}));
    EXPECT_FALSE(ParametricShapeEdit::convertMenuKind(doc));
    doc.setSel("a1");
    EXPECT_FALSE(ParametricShapeEdit::convertMenuKind(doc));
    const std::string brace = doc.addBrace(0, 0, 20, 100, "#000000", 1);
    const std::string block = doc.addBlockArrow(0, 0, 100, 40, 0.5, 0.4, "#000000", 1, std::nullopt);
    doc.setSelMulti({brace}, false);
    EXPECT_EQ(ParametricShapeEdit::convertMenuKind(doc), "bezier");
    // In a mixed selection the polygon kind wins over the bezier one.
    doc.setSelMulti({brace, block}, false);
    EXPECT_EQ(ParametricShapeEdit::convertMenuKind(doc), "polygon");
    // The narrow side gives 10 / 4 = 2.5, below the wanted 8; a quarter of 100 is 25, so the long
    // side keeps the full 8.
    EXPECT_EQ(EditEdgeBand::bands(10, 100, 8), std::pair(2.5, 8.0));
    // A negative band width or a negative side gives a band of 0, not a negative one.
    EXPECT_EQ(EditEdgeBand::bands(10, 100, -3), std::pair(0.0, 0.0));
    EXPECT_EQ(EditEdgeBand::bands(-10, 100, 8), std::pair(0.0, 8.0));
}
