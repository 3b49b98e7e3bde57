// Selection handles and group boxes, and group resize with its per-kind rules, recomputed from the
// snapshots of the drag's start.
#include "annotations/BlockArrowGeometry.h"
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutEditingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Both ends are included, so ids(1, 200) gives 200 names, and the list is empty when from is
// greater than to. The names match those that rects() hands out.
std::vector<std::string> ids(int from, int to, const char* prefix = "a") {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Makes a1, a2 and so on, each 2 wide and 3 apart so that none overlap. Without a group argument
// they stay ungrouped.
std::vector<Annotation> rects(int count, const std::optional<std::string>& group = std::nullopt) {
    std::vector<Annotation> out;
    for (int i = 1; i <= count; ++i) {
        Annotation a = rect("a" + std::to_string(i), i * 3.0, 0, 2, 2);
        a.groupId = group;
        out.push_back(std::move(a));
    }
    return out;
}

// A group "G1" whose bounds are (100, 100, 200, 150): one 100 x 50 rectangle without stroke.
LayoutDoc groupDoc(std::vector<Annotation> more = {}, std::vector<PlotItem> items = {}) {
    // The rectangle a1 comes first, so annots[0] is known to callers. Extra annotations are put
    // into G1 here, but plot items are passed on as they are and must be grouped by the caller.
    std::vector<Annotation> annots{grouped(rect("a1", 100, 100, 100, 50), "G1")};
    for (Annotation& a : more) annots.push_back(grouped(std::move(a), "G1"));
    return docOf(page(std::move(items), std::move(annots)));
}

}  // namespace

// Decides between group frames, handles on single objects and one bulk frame. Wholly selected
// groups are set aside first, and what remains is held against a limit of 200 objects. The order
// of the steps matters: a whole group of 250 keeps its own frame, while 250 out of 251 fall into
// the bulk case.
TEST(SelectionHandles, ClassificationCases) {
    using C = LayoutDoc::SelectionHandleClassification;
    {
        LayoutDoc doc = docOf(page({}, rects(3)));
        EXPECT_EQ(doc.classifySelectionForHandles(), C{});
    }
    {  // 200 ungrouped: normal; 201: one bulk frame
        // Selects 200 of the 201 rectangles, the largest selection that still gets its own
        // handles. One more collapses everything into the bulk frame, with all other fields left
        // at their defaults.
        LayoutDoc doc = docOf(page({}, rects(201), ids(1, 200)));
        const C c = doc.classifySelectionForHandles();
        EXPECT_FALSE(c.bulkFrameOnly);
        EXPECT_EQ(c.individualHandleIds.size(), 200u);
        EXPECT_TRUE(c.multiFocusedSelection);
        LayoutDoc all = docOf(page({}, rects(201), ids(1, 201)));
        C bulk;
        bulk.bulkFrameOnly = true;
        EXPECT_EQ(all.classifySelectionForHandles(), bulk);
    }
    {  // 250 members of one whole group keep the group frame, unless a member has the focus
        Layout l = page({}, rects(250, "G1"), ids(1, 250));
        LayoutDoc doc = docOf(l);
        const C c = doc.classifySelectionForHandles();
        EXPECT_EQ(c.fullySelectedGroupIds, std::vector<std::string>{"G1"});
        EXPECT_TRUE(c.individualHandleIds.empty());
        EXPECT_FALSE(c.multiFocusedSelection);
        EXPECT_FALSE(c.focusedGroupId);
        // With a member in focus the group no longer counts as one unit. Its 250 members are then
        // weighed as single objects and exceed the limit.
        l.groupFocusId = "a3";
        LayoutDoc focused = docOf(l);
        EXPECT_TRUE(focused.classifySelectionForHandles().bulkFrameOnly);
    }
    {  // a whole group of three and one loose shape; then two of the three
        std::vector<Annotation> annots = rects(3, "G1");
        annots.push_back(rect("a4", 50, 50));
        LayoutDoc whole = docOf(page({}, annots, {"a1", "a2", "a3", "a4"}));
        const C c = whole.classifySelectionForHandles();
        EXPECT_EQ(c.fullySelectedGroupIds, std::vector<std::string>{"G1"});
        EXPECT_EQ(c.individualHandleIds, std::vector<std::string>{"a4"});
        EXPECT_FALSE(c.multiFocusedSelection);
        LayoutDoc part = docOf(page({}, annots, {"a1", "a2"}));
        const C p = part.classifySelectionForHandles();
        EXPECT_TRUE(p.fullySelectedGroupIds.empty());
        EXPECT_EQ(p.individualHandleIds, (std::vector<std::string>{"a1", "a2"}));
        EXPECT_TRUE(p.multiFocusedSelection);
        // Both selected shapes belong to G1 but do not complete it, so they count as work inside
        // that group, which is reported as the focused one.
        EXPECT_EQ(p.focusedGroupId, "G1");
    }
    {  // 250 of a group of 251: not whole, so one bulk frame
        LayoutDoc doc = docOf(page({}, rects(251, "G1"), ids(1, 250)));
        EXPECT_TRUE(doc.classifySelectionForHandles().bulkFrameOnly);
    }
    {  // groups interleaved on the page are each counted over all their runs
        const std::vector<Annotation> annots = {grouped(rect("a1"), "G1"), grouped(rect("a2"), "G2"),
                                                grouped(rect("a3"), "G1"), grouped(rect("a4"), "G2")};
        // G1 is complete through a1 and a3 even though a2 lies between them. G2 lacks a4, so a2 is
        // handled on its own.
        const C c = docOf(page({}, annots, {"a1", "a2", "a3"})).classifySelectionForHandles();
        EXPECT_EQ(c.fullySelectedGroupIds, std::vector<std::string>{"G1"});
        EXPECT_EQ(c.individualHandleIds, std::vector<std::string>{"a2"});
        // The selection starts with a member of G2, yet G1 is reported first: the order follows
        // the page, not the selection.
        const C both = docOf(page({}, annots, {"a4", "a1", "a2", "a3"})).classifySelectionForHandles();
        EXPECT_EQ(both.fullySelectedGroupIds, (std::vector<std::string>{"G1", "G2"}));
        EXPECT_TRUE(both.individualHandleIds.empty());
    }
    {  // groups come in layout order: those met among plot items first
        // The helper needs its namespace because the variable being declared is also called item
        // and already hides it inside its own initialiser.
        PlotItem item = grouped(layout_test::item("L1", 0, 0), "G2");
        item.w = 200, item.h = 200;
        LayoutDoc doc = docOf(page({item}, {grouped(rect("a1"), "G1")}, {"a1", "L1"}));
        EXPECT_EQ(doc.classifySelectionForHandles().fullySelectedGroupIds, (std::vector<std::string>{"G2", "G1"}));
    }
}

TEST(SelectionHandles, IndividualHandlesInsideAFocusedGroup) {
    Layout l = page({}, {grouped(rect("a1"), "G1"), grouped(rect("a2"), "G1"), rect("a3")}, {"a1"});
    l.groupFocusId = "a1";
    LayoutDoc doc = docOf(l);
    const LayoutDoc::SelectionHandleClassification c = doc.classifySelectionForHandles();
    EXPECT_FALSE(c.multiFocusedSelection);
    // a3 is not selected and still gets true. The answer covers the group rules only, so it is no
    // proof that the object is selected.
    EXPECT_TRUE(doc.shouldShowIndividualHandles("a3", c));  // ungrouped
    EXPECT_TRUE(doc.shouldShowIndividualHandles("a1", c));  // the member in focus
    // a2 shares the group with the focused a1 but is not itself in focus, so it shows no handles.
    EXPECT_FALSE(doc.shouldShowIndividualHandles("a2", c));
}

TEST(SelectionHandles, Boxes) {
    PlotItem item = layout_test::item("L1", 10, 20);
    item.w = 100;  // no height: its frame is flat
    Annotation empty;
    // A type with no known geometry, so the member exists but has no bounds. G3 must then give no
    // box, just like G2, which has no members at all.
    empty.id = "a9", empty.type = "group-less-kind", empty.groupId = "G3";
    LayoutDoc doc = docOf(page({item}, {grouped(rect("a1", 0, 0, 10, 10), "G1"), empty}, {"L1"}));
    // Bounds are left, top, right, bottom. The missing height counts as 0, so top and bottom are
    // both 20.
    EXPECT_EQ(doc.bulkSelectionBBox(), (LayoutDoc::Bounds{10, 20, 110, 20}));
    EXPECT_FALSE(doc.groupAggregateBBox("G2"));
    EXPECT_FALSE(doc.groupAggregateBBox("G3"));  // members without bounds
    EXPECT_EQ(doc.groupAggregateBBox("G1"), (LayoutDoc::Bounds{0, 0, 10, 10}));
    // A plot item counts with its frame pads: 220 x 230 gives a 150 square at (70, 33) of (10, 0).
    PlotItem plot = grouped(layout_test::item("L2", 10, 0), "G4");
    plot.w = 220, plot.h = 230;
    LayoutDoc withPlot = docOf(page({plot}, {}));
    // The left side is pushed out by 29 and the bottom by 45. The right edge is 70 + 150 = 220
    // because there is no pad on that side, and none is added at the top.
    EXPECT_EQ(withPlot.groupAggregateBBox("G4"), (LayoutDoc::Bounds{70 - 29, 18, 220, 18 + 150 + 45}));
}

TEST(GroupResize, SideHandleScalesFromTheAnchor) {
    LayoutDoc doc = groupDoc();
    doc.beginGroupResize("G1");
    ASSERT_TRUE(doc.groupResizeBox);
    // The drag works on a frame 6 px outside the group's bounds: 100 - 6 = 94, 100 + 12 = 112 and
    // 50 + 12 = 62. Scale factors are ratios of this frame, not of the bounds.
    EXPECT_EQ(doc.groupResizeBox->bx, 94);
    EXPECT_EQ(doc.groupResizeBox->bw, 112);
    EXPECT_EQ(doc.groupResizeBox->bh, 62);
    doc.applyGroupResize(1, 0.5, 250, 300, 206, 125, false);
    const Annotation& a = annot(doc, "a1");
    // The left edge stays at 100 because the map is anchored at the bounds, 6 inside the frame.
    // Anchored at 94 it would drift to 94 + 6 * 162 / 112 = 102.7.
    EXPECT_DOUBLE_EQ(*a.x, 100);
    EXPECT_DOUBLE_EQ(*a.y, 100);
    EXPECT_DOUBLE_EQ(*a.w, 100 * 162.0 / 112);
    // The right-hand handle changes the width only; the pointer's y of 300 has no effect.
    EXPECT_DOUBLE_EQ(*a.h, 50);
}

TEST(GroupResize, BoxNeverFlipsAndShiftLocksCornersOnly) {
    {
        LayoutDoc doc = groupDoc();
        doc.beginGroupResize("G1");
        doc.applyGroupResize(0, 0.5, 400, 0, 100, 125, false);  // left handle far past the right edge
        const Annotation& a = annot(doc, "a1");
        // nw = 8, nx = 94 + 112 - 8: the member ends 8/112 of its width, anchored at nx + 6
        EXPECT_DOUBLE_EQ(*a.w, 100 * 8.0 / 112);
        // The frame is held at a minimum width of 8 and its right edge stays at 206, so its left
        // edge stops at 198. The member starts 6 further in, at 204.
        EXPECT_DOUBLE_EQ(*a.x, 94 + 112 - 8 + 6);
    }
    {
        LayoutDoc doc = groupDoc();
        doc.beginGroupResize("G1");
        // Shift makes a corner uniform. The width factor 168 / 112 = 1.5 is applied to the height
        // as well, 62 * 1.5 = 93, so the member becomes 150 x 75.
        doc.applyGroupResize(1, 1, 256, 150, 200, 150, true);  // 56 right, 0 down: 168 x 93
        const Annotation& a = annot(doc, "a1");
        EXPECT_DOUBLE_EQ(*a.w, 150);
        EXPECT_DOUBLE_EQ(*a.h, 75);
        EXPECT_DOUBLE_EQ(*a.x, 100);
    }
    {
        LayoutDoc doc = groupDoc();
        doc.beginGroupResize("G1");
        doc.applyGroupResize(1, 0.5, 256, 200, 200, 125, true);  // a side handle ignores Shift
        EXPECT_DOUBLE_EQ(*annot(doc, "a1").h, 50);
    }
}

// A move recomputes the members from the snapshots taken by beginGroupResize. It raises the
// annotation revision once and the item revision once, however many members there are.
TEST(GroupResize, EveryMoveStartsFromTheSnapshotsAndWritesTwice) {
    PlotItem item = grouped(layout_test::item("L1", 120, 110), "G1");
    item.w = 70, item.h = 60;
    Annotation line;
    line.id = "a2", line.type = "line", line.x = 110, line.y = 110, line.x2 = 150, line.y2 = 140, line.size = 1;
    LayoutDoc doc = groupDoc({line}, {item});
    const Layout before = doc.active();
    doc.beginGroupResize("G1");
    const LayoutDoc::Bounds box = *doc.groupAggregateBBox("G1");
    const int64_t annotRev = doc.annotationRevision(), itemRev = doc.itemRevision();
    doc.applyGroupResize(1, 1, box.r + 40, box.b + 30, box.r, box.b, false);
    EXPECT_EQ(doc.annotationRevision(), annotRev + 1);
    EXPECT_EQ(doc.itemRevision(), itemRev + 1);
    const LayoutDoc::AnnotationChanges changes = doc.annotationChanges(annotRev);
    // The change log must name the two annotations that moved. A request for a full scan would
    // also be correct but would lose the short list.
    EXPECT_FALSE(changes.requiresFullScan);
    EXPECT_EQ(changes.changedIds, (std::unordered_set<std::string>{"a1", "a2"}));
    // Shows that the move really changed the plot item; without this the equality after moving
    // back would prove nothing.
    EXPECT_NE(doc.activeRef().items[0], before.items[0]);
    // Exact equality, not nearness: applying factors one after another would leave rounding
    // errors, while starting from the snapshots returns the original values.
    doc.applyGroupResize(1, 1, box.r, box.b, box.r, box.b, false);  // back to the start
    EXPECT_EQ(doc.activeRef().annots[0], before.annots[0]);
    EXPECT_EQ(doc.activeRef().annots[1], before.annots[1]);
    EXPECT_EQ(doc.activeRef().items[0], before.items[0]);
    EXPECT_TRUE(doc.endGroupResize().empty());
    EXPECT_FALSE(doc.groupResizeGid);
    const int64_t rev = doc.revision();
    // Without an open drag the call must not even raise the revision.
    doc.applyGroupResize(1, 1, 500, 500, 0, 0, false);  // idle: nothing
    EXPECT_EQ(doc.revision(), rev);
}

// Checks how each kind answers an uneven scale. The same snapshots serve every call, so each
// result is worked out from the original sizes and not from the call before.
TEST(GroupResize, PerKindRules) {
    Annotation turned = rect("a2", 300, 300, 100, 50);
    turned.rotation = 30;
    Annotation text;
    text.id = "a3", text.type = "text", text.x = 10, text.y = 20, text.w = 40, text.size = 12;
    Annotation stroked = rect("a4", 0, 0, 10, 10);
    stroked.size = 1;
    Annotation arrow;
    arrow.id = "a5", arrow.type = "polygon", arrow.shapeKind = "blockarrow", arrow.closed = true;
    arrow.points = BlockArrowGeometry::points(0, 100, 100, 40, 0.5, 0.4);
    Annotation image;
    image.id = "a6", image.type = "image", image.x = 0, image.y = 0, image.w = 10, image.h = 10, image.dpiLocked = true;
    LayoutDoc doc = docOf(page({}, {rect("a1"), turned, text, stroked, arrow, image}));
    const std::vector<LayoutDoc::GroupResizeMemberSnapshot> snaps =
        doc.snapshotMembers({"a2", "a3", "a4", "a5", "a6"});
    ASSERT_EQ(snaps.size(), 5u);

    // Scales x by 1.2 and y by 1 about the origin, with stroke scaling on.
    doc.applyScaleToMembers(snaps, 0, 0, 0, 0, 1.2, 1, true);
    const Annotation& r = annot(doc, "a2");
    EXPECT_EQ(*r.rotation, 30);
    // The rotation is kept and the sides are solved so that the outer box scales as asked. At 30
    // degrees it is 111.60 x 93.30 and should become 133.92 x 93.30, which needs sides of 138.66
    // and 27.68.
    EXPECT_NEAR(*r.w, 138.66, 0.01);
    EXPECT_NEAR(*r.h, 27.68, 0.01);
    EXPECT_NEAR(*r.x + *r.w / 2, 350 * 1.2, 1e-9);  // the centre moves with the map
    EXPECT_NEAR(*r.y + *r.h / 2, 325, 1e-9);
    EXPECT_EQ(*annot(doc, "a3").size, 12);  // u = 1: the factor that changed least
    EXPECT_EQ(*annot(doc, "a3").w, 40);
    EXPECT_EQ(*annot(doc, "a4").size, 1);  // mean 1.1 snaps to 1
    const auto p = BlockArrowGeometry::blockArrowParams(annot(doc, "a5"));
    ASSERT_TRUE(p) << "the block arrow is rebuilt, not stretched";
    // Only the length follows the scale, 100 * 1.2 = 120. Both ratios stay as they were, so the
    // head keeps its proportions.
    EXPECT_NEAR(p->w, 120, 1e-3);
    EXPECT_NEAR(p->shaftRatio, 0.5, 1e-6);
    EXPECT_NEAR(p->headRatio, 0.4, 1e-6);

    doc.applyScaleToMembers(snaps, 0, 0, 0, 0, 2, 1, true);
    // Doubling x alone would need a negative height at 30 degrees. Both sides then take the
    // geometric mean of the factors, sqrt(2 * 1) = 1.414.
    EXPECT_NEAR(*annot(doc, "a2").w, 141.42, 0.01);  // no positive solution: uniform sqrt 2
    EXPECT_NEAR(*annot(doc, "a2").h, 70.71, 0.01);
    EXPECT_EQ(*annot(doc, "a4").size, 1.5);  // mean 1.5

    doc.applyScaleToMembers(snaps, 0, 0, 0, 0, 1.5, 1.6, true);
    // Of 1.5 and 1.6 the text takes the one nearer to 1, so 12 * 1.5 = 18.
    EXPECT_EQ(*annot(doc, "a3").size, 18);
    const double strokeBefore = *annot(doc, "a4").size;
    doc.applyScaleToMembers(snaps, 0, 0, 0, 0, 0.01, 0.02, false);
    // The nearer factor is 0.02, which would give 0.24; the text size is held at 1.
    EXPECT_EQ(*annot(doc, "a3").size, 1);
    EXPECT_EQ(*annot(doc, "a4").size, strokeBefore);  // stroke scaling off: not written

    // An unknown group opens no usable drag, and ending it returns an empty list.
    doc.beginGroupResize("none");
    EXPECT_TRUE(doc.endGroupResize().empty());
}

// Ending the drag names the images whose resolution is locked, even when nothing was moved in
// between. The unlocked image and the plot item are members too but are left out.
TEST(GroupResize, EndReturnsOnlyResolutionLockedImages) {
    Annotation locked;
    locked.id = "a2", locked.type = "image", locked.x = 100, locked.y = 100, locked.w = 10, locked.h = 10;
    locked.dpiLocked = true;
    Annotation free = locked;
    free.id = "a3", free.dpiLocked = false;
    PlotItem plot = grouped(layout_test::item("L1", 100, 100), "G1");
    plot.w = 220, plot.h = 230;
    LayoutDoc doc = groupDoc({locked, free}, {plot});
    doc.beginGroupResize("G1");
    EXPECT_EQ(doc.endGroupResize(), std::vector<std::string>{"a2"});
}

TEST(GroupResize, RotationAwareScaleAndStrokeSnap) {
    // At 45 degrees the two equations for the sides become the same one and have no single
    // solution, so both sides are scaled by sqrt(1.5 * 1).
    const auto [w45, h45] = LayoutDoc::rotationAwareScale(100, 50, 45, 1.5, 1);
    EXPECT_NEAR(w45, 100 * std::sqrt(1.5), 1e-9);
    EXPECT_NEAR(h45, 50 * std::sqrt(1.5), 1e-9);
    // A zero side skips the rotated solution: each side takes its own factor, 50 * 0.5 = 25, and
    // the zero side is raised to 0.01 so that it never stays at nothing.
    EXPECT_EQ(LayoutDoc::rotationAwareScale(0, 50, 10, 2, 0.5), std::pair(0.01, 25.0));
    EXPECT_EQ(LayoutDoc::rotationAwareScale(40, 50, 0, 0.5, 2), std::pair(20.0, 100.0));
    // Scaled strokes are drawn to fixed widths. Values half-way between two go to the thicker one,
    // such as 1.25 to 1.5 and 0.75 to 1. Zero, negative and NaN inputs give the thinnest, 0.1.
    struct Case {
        double in, want;
    } cases[] = {{1.3, 1.5}, {2, 2}, {2.5, 3}, {1.75, 2}, {0.2 * 1.5, 0.2}, {1.25, 1.5}, {0.75, 1},
                 {0.14, 0.1}, {0, 0.1},  {-4, 0.1}, {std::numeric_limits<double>::quiet_NaN(), 0.1}};
    for (const Case& c : cases) EXPECT_EQ(LayoutDoc::snapScaledStrokePt(c.in), c.want) << c.in;
}

// A rounded rectangle is a bezier that also stores the box it was built from. That box has to be
// scaled together with the outline, or the two would describe different shapes.
TEST(GroupResize, RoundedRectangleBaseBoxFollowsTheOutline) {
    Annotation rounded;
    rounded.id = "a2", rounded.type = "bezier", rounded.closed = true;
    rounded.commands = std::vector<BezierCmd2>{};
    rounded.commands->push_back({});
    rounded.commands->back().cmd = "M", rounded.commands->back().x = 100, rounded.commands->back().y = 100;
    rounded._roundRect = RoundRectMeta(100, 100, 100, 50, 20);
    LayoutDoc doc = groupDoc({rounded});
    doc.beginGroupResize("G1");
    doc.applyGroupResize(1, 1, 300, 200, 200, 150, false);  // 2 x 2 about (100, 100)
    const RoundRectMeta& meta = *annot(doc, "a2")._roundRect;
    EXPECT_DOUBLE_EQ(*meta.x, 100);
    // The factors come from the padded frame, 212 / 112 and 112 / 62, so they are a little below
    // 2. The last value, 20, does not scale with the box.
    EXPECT_DOUBLE_EQ(*meta.w, 100 * (212.0 / 112));
    EXPECT_DOUBLE_EQ(*meta.h, 50 * (112.0 / 62));
    EXPECT_EQ(*meta.pct, 20);
}
