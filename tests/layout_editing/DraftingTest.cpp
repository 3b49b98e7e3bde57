// Drafting clicks and the draft's life in the document, with its one undo step taken back when the
// draft is dropped, but never someone else's.
#include "layout_document/LayoutDoc.h"
#include "layout_document/LayoutDocFixtures.h"
#include "layout_editing/LayoutDraftClick.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;
using Action = LayoutDraftClick::Action;
using Kind = LayoutDraftClick::Action::Kind;

// While idle, a click begins a draft unless an object blocks it. While drafting, closing on the
// first point and the double click are considered before a plain point is added. Distances are
// compared in screen pixels, so the zoom takes part: 5.5 page units at zoom 2 are 11 pixels.
TEST(DraftClick, DecisionTable) {
    const double now = 1000;
    // The clock is passed in as a number of seconds, so the age of the previous click is fixed:
    // 0.3 s counts as a double click and 0.4 s does not. The record also carries the tool, because
    // a click made with another tool must not finish this draft.
    const DraftClickInfo previous{"polygon", 20, 0, now - 0.3};
    struct Case {
        const char* what;
        bool drafting;
        // Points placed so far. Closing needs three of them. Finishing open works with two but not
        // with one, otherwise the double click that began a draft would end it at once.
        int64_t count;
        double x, y, zoom;
        // True when the click hits an existing object. It is honoured only while no draft is open,
        // so points can be placed on top of other shapes.
        bool blocked;
        std::optional<DraftClickInfo> info;
        Action want;
    } cases[] = {
        {"idle on empty canvas", false, 0, 5, 5, 1, false, std::nullopt, {Kind::begin}},
        {"idle on an object", false, 0, 5, 5, 1, true, std::nullopt, {Kind::ignore}},
        {"11 screen px from the first point, 3 placed", true, 3, 5.5, 0, 2, false, std::nullopt, {Kind::finishClosed}},
        {"the same with 2 placed", true, 2, 5.5, 0, 2, false, std::nullopt, Action::addPoint(5.5, 0)},
        {"second click 0.3 s later, 10 screen px away", true, 2, 30, 0, 1, false, previous, {Kind::finishOpen}},
        {"the same 0.4 s later", true, 2, 30, 0, 1, false, DraftClickInfo{"polygon", 20, 0, now - 0.4},
         Action::addPoint(30, 0)},
        {"double click right after begin", true, 1, 30, 0, 1, false, previous, Action::addPoint(30, 0)},
        {"previous click of another tool", true, 2, 30, 0, 1, false, DraftClickInfo{"bezier", 20, 0, now - 0.3},
         Action::addPoint(30, 0)},
        {"blocked does not matter while drafting", true, 2, 50, 50, 1, true, std::nullopt, Action::addPoint(50, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row shares the first point (0, 0) and the last point (20, 0), with Shift up. A row
        // therefore differs only in its click, zoom, count and history.
        const Action got = LayoutDraftClick::decide("polygon", c.x, c.y, false, c.zoom, c.drafting, c.count,
                                                    std::pair(0.0, 0.0), std::pair(20.0, 0.0), c.blocked, c.info, now);
        EXPECT_TRUE(got == c.want) << int(got.kind) << " at " << got.x << ", " << got.y;
    }
}

// The axis with the larger offset from the last point is kept and the other takes the last point's
// value. A tie such as (5, 5) keeps x. Without Shift, or without a last point to measure from, the
// click passes through unchanged.
TEST(DraftClick, ShiftLocksToTheNearerAxis) {
    const std::pair<double, double> last{0, 0};
    EXPECT_EQ(LayoutDraftClick::axisLocked(10, 4, true, last), std::pair(10.0, 0.0));
    EXPECT_EQ(LayoutDraftClick::axisLocked(4, 10, true, last), std::pair(0.0, 10.0));
    EXPECT_EQ(LayoutDraftClick::axisLocked(5, 5, true, last), std::pair(5.0, 0.0));
    EXPECT_EQ(LayoutDraftClick::axisLocked(4, 10, false, last), std::pair(4.0, 10.0));
    EXPECT_EQ(LayoutDraftClick::axisLocked(4, 10, true, std::nullopt), std::pair(4.0, 10.0));
}

TEST(Drafting, PolygonDraftIsOneUndoStep) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}));
    doc.pushUndo();  // an earlier edit of the user's
    // Counted after the user's own checkpoint, so the later undo + 1 is the draft's single step.
    // Points added on the way and the finish push nothing more.
    const size_t undo = doc.undoStack().size();
    const std::string id = doc.draftBegin("polygon", 0, 0, "#000000", 1);
    EXPECT_TRUE(doc.isDrafting());
    EXPECT_EQ(doc.selSet(), std::vector<std::string>{id});
    doc.draftAddPoint(10, 0);
    doc.draftAddPoint(10, 0.0005);  // placed twice at one spot: kept once
    // The repeated point still counts while the draft is open. It is dropped only by draftFinish,
    // which keeps the earlier of the two, (10, 0).
    EXPECT_EQ(doc.draftPointCount(), 3);
    EXPECT_EQ(doc.draftFirstPoint(), std::pair(0.0, 0.0));
    EXPECT_EQ(doc.draftLastPoint(), std::pair(10.0, 0.0005));
    // The curve preview exists for bezier drafts only, so a polygon draft returns nothing.
    EXPECT_FALSE(doc.draftPreviewBezierCommands(5, 5));
    EXPECT_TRUE(doc.draftFinish(false));
    EXPECT_FALSE(doc.isDrafting());
    const Annotation a = *doc.annotationForId(id);
    EXPECT_EQ(*a.points, (std::vector<std::vector<double>>{{0, 0}, {10, 0}}));
    EXPECT_EQ(a.closed, false);
    // An open polygon gets no fill at all, whereas the closed bezier draft further down ends with
    // "transparent".
    EXPECT_FALSE(a.fillColor);
    EXPECT_EQ(doc.activeRef().sel, id);
    EXPECT_EQ(doc.undoStack().size(), undo + 1);
    doc.undo();  // the whole shape goes in one step
    EXPECT_FALSE(doc.annotationForId(id));
    EXPECT_TRUE(doc.annotationForId("a1"));
}

// A single point is not a shape, so finishing with one point returns false and cleans up just as a
// cancel does.
TEST(Drafting, DroppedOrCancelledDraftLeavesNothingBehind) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "finish with one point");
        LayoutDoc doc = docOf(page({}, {rect("a1")}));
        // A copy, not a reference, so the draft cannot change what the page is compared with at
        // the end.
        const Layout before = doc.active();
        const size_t undo = doc.undoStack().size();
        const std::string id = doc.draftBegin("polygon", 0, 0, "#000000", 1);
        if (cancel) {
            doc.draftAddPoint(5, 5);
            doc.draftAddPoint(9, 9);
            doc.draftCancel();
        } else {
            EXPECT_FALSE(doc.draftFinish(false));
        }
        EXPECT_FALSE(doc.isDrafting());
        EXPECT_FALSE(doc.annotationForId(id));
        // The checkpoint pushed by draftBegin is taken off again. The redo stack must stay empty
        // too, or a redo could bring the abandoned draft back.
        EXPECT_EQ(doc.undoStack().size(), undo);
        EXPECT_TRUE(doc.redoStack().empty());
        EXPECT_EQ(doc.activeRef().annots, before.annots);
    }
}

// An undo while a draft is open must not be followed by restoring a checkpoint that is not the draft's.
TEST(Drafting, CancelAfterAnUndoKeepsEarlierEdits) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}));
    doc.pushUndo();
    doc.updateAnnots({"a1"}, [](Annotation& a) { a.x = 50; });  // the user's edit, undoable
    const std::string id = doc.draftBegin("polygon", 0, 0, "#000000", 1);
    doc.draftAddPoint(10, 10);
    ASSERT_TRUE(doc.undo());  // takes the draft's own step off: the draft is gone
    // This puts a foreign checkpoint on top of the stack, where the draft's own used to be. A
    // cancel that blindly took the top one back would undo the change to y.
    doc.pushUndo();           // and a new edit is made
    doc.updateAnnots({"a1"}, [](Annotation& a) { a.y = 70; });
    // The depth after the new edit. The cancel finds its shape already gone, so it must only close
    // the draft and leave both the stack and the edits x = 50 and y = 70 alone.
    const size_t undo = doc.undoStack().size();
    doc.draftCancel();
    EXPECT_FALSE(doc.isDrafting());
    EXPECT_EQ(doc.annotationForId("a1")->x, 50);
    EXPECT_EQ(doc.annotationForId("a1")->y, 70);
    EXPECT_EQ(doc.undoStack().size(), undo);
    EXPECT_FALSE(doc.annotationForId(id));
}

// The draft's checkpoint is now buried under another one. Restoring the top would lose x = 50 and
// would bring back a page that still holds the draft, so the cancel deletes the one shape and
// leaves the stack as it is.
TEST(Drafting, DraftStillOnThePageAfterAnotherCheckpointIsDeletedAlone) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}));
    const std::string id = doc.draftBegin("polygon", 0, 0, "#000000", 1);
    doc.pushUndo();  // someone else's checkpoint while the draft is open
    doc.updateAnnots({"a1"}, [](Annotation& a) { a.x = 50; });
    const size_t undo = doc.undoStack().size();
    doc.draftCancel();
    EXPECT_FALSE(doc.annotationForId(id));
    EXPECT_EQ(doc.annotationForId("a1")->x, 50);
    EXPECT_EQ(doc.undoStack().size(), undo);
}

TEST(Drafting, BezierDraft) {
    LayoutDoc doc = docOf(page({}, {}));
    const std::string id = doc.draftBegin("bezier", 0, 0, "#000000", 1);
    doc.draftAddPoint(10, 0);
    doc.draftAddPoint(20, 10);
    // Three commands are stored, one "M" and two curves. The preview returns them with one more
    // curve to the pointer, as a separate list of four.
    const std::optional<std::vector<BezierCmd2>> preview = doc.draftPreviewBezierCommands(30, 0);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), 4u);
    EXPECT_EQ(doc.annotationForId(id)->commands->size(), 3u);  // the preview changed nothing
    EXPECT_EQ(doc.draftLastPoint(), std::pair(20.0, 10.0));
    // Closing appends a curve that ends at x = 0, the start, so three commands become four.
    EXPECT_TRUE(doc.draftFinish(true));
    const Annotation a = *doc.annotationForId(id);
    EXPECT_EQ(a.closed, true);
    EXPECT_EQ(a.fillColor, "transparent");
    ASSERT_EQ(a.commands->size(), 4u);  // closed: one more "C" back to the start
    EXPECT_EQ(a.commands->front().cmd, "M");
    EXPECT_EQ(a.commands->back().x, 0);
    for (const BezierNode& n : *a.nodes) EXPECT_EQ(n.mode, "free");
}

// Without an open draft the calls are harmless: the count is 0, there is no first point, finishing
// returns false, and adding or cancelling does nothing.
TEST(Drafting, IdleAndVanishedDrafts) {
    LayoutDoc doc = docOf(page({}, {}));
    EXPECT_EQ(doc.draftPointCount(), 0);
    EXPECT_FALSE(doc.draftFinish(true));
    EXPECT_FALSE(doc.draftFirstPoint());
    doc.draftAddPoint(1, 1);
    doc.draftCancel();
    const std::string id = doc.draftBegin("polygon", 0, 0, "#000000", 1);
    // The layout is edited as a copy and put back whole, so the shape disappears without the draft
    // being told.
    Layout l = doc.active();
    l.annots.erase(0);
    doc.setActive(l);  // removed by another operation
    doc.draftAddPoint(5, 5);
    // False here has a different meaning from the one-point case: the shape is missing, and the
    // draft stays open until it is cancelled. Callers cannot take false to mean that drafting has
    // ended.
    EXPECT_FALSE(doc.draftFinish(false));
    EXPECT_TRUE(doc.isDrafting());  // only a cancel ends it now
    doc.draftCancel();
    EXPECT_FALSE(doc.isDrafting());
    EXPECT_FALSE(doc.annotationForId(id));
}
