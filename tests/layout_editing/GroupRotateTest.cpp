// Group rotation about one common centre and multi rotation about each object's own centre.
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutEditingTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Checks the two rotation gestures of LayoutDoc and the centre helpers for raw points and path
// commands. A gesture runs as begin, one or more applies, then end: begin collects the members,
// apply takes the total angle since begin, and after end a further apply writes nothing. Group
// rotation carries a member's centre around a shared pivot and records the turn in its rotation,
// while multi rotation leaves positions alone and changes the angle. Results are read back by id
// from the active layout. The local helper builds a path command without control points.
BezierCmd2 cmd(const char* letter, double x, double y) {
    BezierCmd2 c;
    c.cmd = letter, c.x = x, c.y = y;
    return c;
}

}  // namespace

TEST(GroupRotate, EachKindTurnsAboutTheCommonCentre) {
    Annotation line;
    line.id = "a2", line.type = "line", line.x = 0, line.y = 0, line.x2 = 10, line.y2 = 0;
    Annotation text;
    text.id = "a3", text.type = "text", text.x = 10, text.y = 0;
    Annotation poly;
    poly.id = "a4", poly.type = "polygon", poly.points = std::vector<std::vector<double>>{{0, 0}, {4}, {4, 2}};
    Annotation path;
    path.id = "a5", path.type = "bezier";
    path.commands = std::vector<BezierCmd2>{cmd("M", 0, 0), cmd("L", 10, 10)};
    BezierNode node;
    node.x = 10, node.y = 10, node.outCtrl = std::vector<double>{1, 2, 3};
    path.nodes = std::vector<BezierNode>{node};
    PlotItem plot = item("L1", 5, 5);
    LayoutDoc doc = docOf(page({plot}, {rect("a1", 0, 0, 20, 10), line, text, poly, path}));
    doc.beginGroupRotate({"a1", "a2", "a3", "a4", "a5", "L1"}, {0, 0});
    EXPECT_EQ(doc.groupRotateMembers.size(), 5u);  // plot items never rotate
    doc.applyGroupRotate(90);
    const Annotation& r = annot(doc, "a1");
    // The box centre (10, 5) turns to (-5, 10); taking off half the size, 10 and 5, gives the
    // stored corner (-15, 5). Width and height stay as they were because the angle is held in
    // rotation.
    EXPECT_NEAR(*r.x, -15, 1e-9);
    EXPECT_NEAR(*r.y, 5, 1e-9);
    EXPECT_EQ(*r.w, 20);
    EXPECT_EQ(*r.h, 10);
    EXPECT_EQ(*r.rotation, 90);
    const Annotation& l = annot(doc, "a2");
    // The midpoint (5, 0) goes to (0, 5), so both ends shift by (-5, 5). The stored ends stay
    // level and rotation alone holds the slope.
    EXPECT_NEAR(*l.x, -5, 1e-9);
    EXPECT_NEAR(*l.y, 5, 1e-9);
    EXPECT_NEAR(*l.x2, 5, 1e-9);
    EXPECT_NEAR(*l.y2, 5, 1e-9);
    EXPECT_EQ(*l.rotation, 90);
    // the polygon's box centre (2, 1) goes to (-1, 2); the short point stays
    const auto& pts = *annot(doc, "a4").points;
    EXPECT_NEAR(pts[0][0], -3, 1e-9);
    EXPECT_NEAR(pts[0][1], 1, 1e-9);
    EXPECT_EQ(pts[1], std::vector<double>{4});
    // the path's centre (5, 5) goes to (-5, 5): a shift of (-10, 0); a long handle keeps its tail
    const Annotation& b = annot(doc, "a5");
    EXPECT_NEAR(*(*b.commands)[1].x, 0, 1e-9);
    EXPECT_NEAR(*(*b.nodes)[0].x, 0, 1e-9);
    EXPECT_NEAR((*(*b.nodes)[0].outCtrl)[0], -9, 1e-9);
    EXPECT_EQ((*(*b.nodes)[0].outCtrl)[2], 3);
    EXPECT_EQ(*doc.activeRef().items[0].x, 5);

    doc.applyGroupRotate(180);  // from the snapshots, not from the last call
    // This text has no size, so its anchor (10, 0) itself turns to (-10, 0). Adding to the earlier
    // 90 would have given 270.
    EXPECT_NEAR(*annot(doc, "a3").x, -10, 1e-9);
    EXPECT_NEAR(*annot(doc, "a3").y, 0, 1e-9);
    EXPECT_EQ(*annot(doc, "a3").rotation, 180);

    doc.applyGroupRotate(15);
    // A copy, not a reference, so it still holds the 15 degree state for the comparison after the
    // next call. Zero leaves that state in place instead of going back to the snapshots.
    const Annotation after15 = annot(doc, "a1");
    const int64_t rev = doc.revision();
    doc.applyGroupRotate(0);  // exactly 0 writes nothing
    EXPECT_EQ(doc.revision(), rev);
    EXPECT_EQ(annot(doc, "a1"), after15);

    doc.endGroupRotate();
    doc.applyGroupRotate(30);
    EXPECT_EQ(doc.revision(), rev);
}

TEST(GroupRotate, RoundedRectangleBaseBoxTravelsWithTheOutline) {
    Annotation rounded = rect("a1", 0, 0, 20, 10);
    rounded._roundRect = RoundRectMeta(0, 0, 20, 10, 30);
    LayoutDoc doc = docOf(page({}, {rounded}));
    doc.beginGroupRotate({"a1"}, {0, 0});
    doc.applyGroupRotate(90);
    const RoundRectMeta& meta = *annot(doc, "a1")._roundRect;
    EXPECT_NEAR(*meta.x, -15, 1e-9);  // moved with the box, so Round Corners reopens in place
    EXPECT_NEAR(*meta.y, 5, 1e-9);
    EXPECT_EQ(*meta.w, 20);
}

TEST(GroupRotate, MembersMovedInTheArrayAreFoundById) {
    LayoutDoc doc = docOf(page({}, {rect("a1", 0, 0, 20, 10), rect("a2", 100, 0, 10, 10)}));
    // The pivot is a2's own centre, so x must stay 100 and the angle alone shows that the member
    // was written. Its old index 1 no longer exists once the first annotation is erased.
    doc.beginGroupRotate({"a2"}, {105, 5});
    Layout moved = doc.active();
    moved.annots.erase(0);  // a2 is now at index 0
    doc.setActive(moved);
    doc.applyGroupRotate(45);
    EXPECT_EQ(*annot(doc, "a2").rotation, 45);
    EXPECT_NEAR(*annot(doc, "a2").x, 100, 1e-9);
}

TEST(MultiRotate, EachObjectTurnsAboutItsOwnCentre) {
    Annotation turned = rect("a2", 50, 50, 10, 10);
    turned.rotation = 10;
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {rect("a1"), turned}));
    doc.beginMultiRotate({"a1", "a2", "L1"});
    EXPECT_EQ(doc.multiRotateMembers.size(), 2u);
    const int64_t annotRev = doc.annotationRevision();
    // The angle is added to the rotation held at begin: a1 has none and counts from 0, a2 goes
    // from 10 to 40.
    doc.applyMultiRotate(30);
    EXPECT_EQ(*annot(doc, "a1").rotation, 30);
    EXPECT_EQ(*annot(doc, "a2").rotation, 40);
    EXPECT_EQ(*annot(doc, "a2").x, 50);
    EXPECT_EQ(doc.annotationChanges(annotRev).changedIds, (std::unordered_set<std::string>{"a1", "a2"}));
    // Unlike group rotation, zero is written here and brings both back to their starting angles.
    doc.applyMultiRotate(0);
    EXPECT_EQ(*annot(doc, "a1").rotation, 0);
    EXPECT_EQ(*annot(doc, "a2").rotation, 10);
    doc.endMultiRotate();
    const int64_t rev = doc.revision();
    doc.applyMultiRotate(5);
    EXPECT_EQ(doc.revision(), rev);
}

TEST(GroupRotate, RawCentres) {
    // A first point with a single coordinate means no centre at all, while a short point further
    // on is skipped.
    EXPECT_FALSE(LayoutDoc::rawPointsCenter({{1}, {0, 0}, {4, 2}}));
    EXPECT_EQ(LayoutDoc::rawPointsCenter({{0, 0}, {7}, {4, 2}}), std::pair(2.0, 1.0));
    BezierCmd2 line = cmd("L", 10, 10);
    line.x1 = 100, line.y1 = 100;  // controls count for "C" only
    EXPECT_EQ(LayoutDoc::rawBezierCenter({cmd("M", 0, 0), line}), std::pair(5.0, 5.0));
    BezierCmd2 curve = line;
    curve.cmd = "c", curve.x2 = 0, curve.y2 = 0;
    // Lower-case "c" counts as a curve too: its control at (100, 100) stretches the box to 0..100
    // on both axes.
    EXPECT_EQ(LayoutDoc::rawBezierCenter({cmd("M", 0, 0), curve}), std::pair(50.0, 50.0));
    EXPECT_FALSE(LayoutDoc::rawBezierCenter({}));
}
