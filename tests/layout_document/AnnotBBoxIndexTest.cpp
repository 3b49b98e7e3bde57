// The bounding-box grid index: builds, journal-driven updates through the overlay, rebuild rules,
// and queries whose cost stays within what the index holds.
#include "CommandFixtures.h"

#include "layout_document/AnnotBBoxIndex.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

// Each annotation's box is its frame; a missing frame has none.
std::optional<AnnotBBoxIndex::Box> frameOf(const Annotation& a) {
    if (!a.x || !a.y || !a.w || !a.h) return std::nullopt;
    // Coordinates are narrowed from double to float here, and an infinite side stays infinite, so
    // the index itself has to deal with it.
    return AnnotBBoxIndex::Box{float(*a.x), float(*a.y), float(*a.w), float(*a.h)};
}

// Pairs a document with the index under test. The document is held by shared_ptr and can be
// replaced between queries, which is how a test shows the same index another document.
struct Probe {
    std::shared_ptr<LayoutDoc> doc;
    AnnotBBoxIndex index;
    int bboxCalls = 0;

    explicit Probe(Layout page) : doc(sharedDocOf(std::move(page))) {}

    std::vector<int64_t> query(float x, float y, float padding = 0) {
        std::vector<int64_t> out;
        // Taken afresh for each query, so the list handed over matches the page after whatever
        // edits the test has just made.
        const std::vector<Annotation> annots = doc->activeRef().annots.toVector();
        index.forEachCandidate(
            x, y, doc, annots,
            [&](const Annotation& a) {
                // Counts the boxes the index asks for, which lets a test tell an incremental
                // update (one call per changed annotation) from a full pass.
                ++bboxCalls;
                return frameOf(a);
            },
            padding, [&](int64_t i) { out.push_back(i); });
        return out;
    }
};

// Lays boxes out 100 a row, the row coming from integer division: with a step of 100, "a1999" is
// in column 99 of row 19, at (9900, 1900).
std::vector<Annotation> grid(int n, double step = 100, double size = 10) {
    std::vector<Annotation> out;
    for (int i = 0; i < n; ++i) out.push_back(rect("a" + std::to_string(i), (i % 100) * step, (i / 100) * step, size, size));
    return out;
}

bool has(const std::vector<int64_t>& list, int64_t i) { return std::find(list.begin(), list.end(), i) != list.end(); }

}  // namespace

TEST(AnnotBBoxIndex, EmptyAndBoxlessPagesReportNothing) {
    Probe empty(page({}, {}));
    EXPECT_TRUE(empty.query(0, 0, 100).empty());
    EXPECT_EQ(empty.index.lastCandidateCount(), 0);
    Annotation noFrame = shape("a1", "rect");
    // A box that is already infinite when the index is built is left out altogether, even for a
    // margin of 1e6.
    Annotation infinite = rect("a2", std::numeric_limits<double>::infinity(), 0);
    Probe boxless(page({}, {noFrame, infinite}));
    EXPECT_TRUE(boxless.query(0, 0, 1e6).empty());
    // Boxes of zero size still have a place: both are found at their shared point, in page order.
    Probe point(page({}, {rect("a1", 5, 5, 0, 0), rect("a2", 5, 5, 0, 0)}));
    EXPECT_EQ(point.query(5, 5), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(point.index.cellSize(), 16) << "boxes without extent";
}

TEST(AnnotBBoxIndex, OversizedBoxesAreReportedEverywhere) {
    std::vector<Annotation> annots = grid(16, 64, 1);
    // Position 16 is 511 a side and stays tied to its place, while "huge" at position 17 is too
    // wide for the grid and is reported for any point.
    annots.push_back(rect("big", 0, 0, 64 * 8.0 - 1, 64 * 8.0 - 1));
    annots.push_back(rect("huge", 0, 0, 1e7, 1));
    Probe probe(page({}, annots));
    const std::vector<int64_t> far = probe.query(1e6, -1e6);
    EXPECT_EQ(far, (std::vector<int64_t>{17})) << "only the oversized box, from anywhere";
    // A NaN coordinate matches no grid box even with a margin of 100, so just the oversized one
    // remains.
    const std::vector<int64_t> nan = probe.query(std::nan(""), 0, 100);
    EXPECT_EQ(nan, (std::vector<int64_t>{17}));
}

TEST(AnnotBBoxIndex, MarginsBelowZeroVisitOnlyThePointsCell) {
    Probe probe(page({}, grid(2000)));
    const std::vector<int64_t> own = probe.query(5, 5, 0);
    ASSERT_TRUE(has(own, 0));
    EXPECT_FALSE(has(own, 1999));
    // A negative or NaN margin must act as 0, neither shrinking the search to nothing nor widening
    // it.
    for (float margin : {-5.0f, std::nanf("")}) EXPECT_EQ(probe.query(5, 5, margin), own);
    EXPECT_GT(probe.query(5, 5, 300).size(), own.size());
    // The margin covers the whole 9900 by 1900 spread, so the exact count also catches a box
    // reported twice for lying in several cells.
    EXPECT_EQ(probe.query(5, 5, 1e7f).size(), 2000u) << "each once";
}

TEST(AnnotBBoxIndex, FollowsTheJournalThroughTheOverlay) {
    Probe probe(page({}, grid(200)));
    probe.query(5, 5);
    EXPECT_TRUE(probe.index.lastSyncWasFullRebuild());
    // Read after the building query, so later differences count just the work of updates.
    const int calls = probe.bboxCalls;
    EXPECT_TRUE(has(probe.query(5, 5), 0));
    EXPECT_FALSE(probe.index.lastSyncWasFullRebuild());
    EXPECT_EQ(probe.bboxCalls, calls) << "no change, no work";

    probe.doc->setRect("a0", 5000, 5000, 10, 10);
    EXPECT_FALSE(has(probe.query(5, 5), 0)) << "no longer at its old place, though its old placement stays stored";
    EXPECT_FALSE(probe.index.lastSyncWasFullRebuild());
    EXPECT_EQ(probe.bboxCalls, calls + 1) << "only the changed annotation";
    EXPECT_EQ(probe.query(5005, 5005), (std::vector<int64_t>{0}));

    // Unlike a box that is infinite at build time, which is dropped, one that turns infinite
    // through the journal is kept as oversized and shows up even at (-1e6, -1e6).
    probe.doc->setRect("a1", std::numeric_limits<double>::infinity(), 0, 10, 10);
    EXPECT_EQ(probe.query(-1e6, -1e6), (std::vector<int64_t>{1})) << "a box made infinite is oversized until a rebuild";
    EXPECT_FALSE(probe.index.lastSyncWasFullRebuild());
}

TEST(AnnotBBoxIndex, RebuildsOnAnotherPageDocumentOrCount) {
    Probe probe(page({}, grid(10)));
    probe.query(0, 0);
    // The first query built the index for 10 annotations; an eleventh changes the count, which the
    // overlay does not absorb.
    probe.doc->addAnnot(rect("new", 0, 0), false);
    probe.query(0, 0);
    EXPECT_TRUE(probe.index.lastSyncWasFullRebuild()) << "one more annotation";
    probe.doc->newLayout();
    probe.doc->switchLayout(1);
    probe.query(0, 0);
    EXPECT_TRUE(probe.index.lastSyncWasFullRebuild()) << "another page";

    Probe other(page({}, grid(10)));
    other.query(0, 0);
    // Page number and annotation count are the same as before, so the index has to notice the
    // document's identity to avoid answering from the old one.
    other.doc = sharedDocOf(page({}, grid(10)));
    other.query(0, 0);
    EXPECT_TRUE(other.index.lastSyncWasFullRebuild()) << "another document of the same shape";
    // Nothing in the document has changed since the last query, so the rebuild that follows comes
    // from this call alone.
    other.index.invalidate();
    other.query(0, 0);
    EXPECT_TRUE(other.index.lastSyncWasFullRebuild());
}

TEST(AnnotBBoxIndex, AnOverfullOverlayRebuilds) {
    // 1000 boxes each covering 2 x 2 cells of the built grid: 257 moves put 1028 placements in the overlay.
    Probe probe(page({}, grid(1000, 100, 10)));
    // The cell size is settled by the build, so a query has to come before it is read.
    probe.query(0, 0);
    const double cell = probe.index.cellSize();
    // The first box runs from 0.5 to 1.5 cells on both axes, touching cells 0 and 1 each way: four
    // placements.
    for (int i = 0; i < 257; ++i)
        probe.doc->setRect("a" + std::to_string(i), cell * 0.5 + i * 1000.0, cell * 0.5, cell, cell);
    probe.query(0, 0);
    // One sync may carry the overlay past its budget, here to 1028; it is the next change that
    // finds it overfull and rebuilds.
    EXPECT_FALSE(probe.index.lastSyncWasFullRebuild());
    probe.doc->setRect("a999", 0, 0, 1, 1);
    probe.query(0, 0);
    EXPECT_TRUE(probe.index.lastSyncWasFullRebuild()) << "over the budget of 1024 placements";
}

TEST(AnnotBBoxIndex, DuplicateIdsKeepTheLaterPosition) {
    Probe probe(page({}, grid(2000)));
    // Loading repairs duplicates, so one is made afterwards: at (0, 1500), while "a0" sits at (0, 0).
    probe.doc->modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.mut(1500).id = "a0"; });
    // Builds the index with the duplicate already in place, so the id now leads to position 1500
    // and no longer to 0.
    probe.query(0, 0);
    // A journal change of the id moves only the later position.
    probe.doc->writeAnnotAtSlot(std::vector<std::string>{"a0"}, 1500, "a0", [](Annotation& a) { a.x = 5000; });
    probe.query(0, 0);
    EXPECT_FALSE(probe.index.lastSyncWasFullRebuild());
    // The edit set x alone, so the box is now at (5000, 1500). Position 0 shares the id but was
    // not touched, and must still be found at its own place below.
    EXPECT_TRUE(has(probe.query(5005, 1505), 1500));
    EXPECT_FALSE(has(probe.query(5, 1505), 1500));
    EXPECT_TRUE(has(probe.query(5, 5), 0));
}

TEST(AnnotBBoxIndex, AHugeMarginOrExtremePointCostsOnlyWhatTheIndexHolds) {
    Annotation wide = rect("w", 0, 0, 10, 10);
    wide.size = 1e9;  // a damaged file: the hit base, and so the margin, becomes enormous
    Probe probe(page({}, {wide, rect("a1", 100, 100), rect("a2", -3e9, 3e9)}));
    // The margin depends on the annotation sizes the index has read, so it is synced before
    // hitPadding is asked.
    probe.query(0, 0);
    const float padding = probe.index.hitPadding(0.001f);
    EXPECT_GT(padding, 1e11f);
    // The margin reaches even the box at (-3e9, 3e9). Stepping through every cell under it would
    // take practically forever, so the walk must be bounded by what is stored.
    EXPECT_EQ(probe.query(0, 0, padding).size(), 3u) << "returns at once with every box";
    const float most = std::numeric_limits<float>::max();
    EXPECT_EQ(probe.query(most, most, 0), (std::vector<int64_t>{2})) << "the last cell, without wrapping round";
    // A margin of 1e30 is tiny beside a coordinate of about 3.4e38, so the two boxes near the
    // origin stay out of reach.
    EXPECT_EQ(probe.query(-most, most, 1e30f), (std::vector<int64_t>{2}));
    // Converting an out-of-range double to an integer is undefined in C++, so cellIndex has to
    // clamp to the int32 limits first, and NaN needs a fixed answer of its own.
    EXPECT_EQ(AnnotBBoxIndex::cellIndex(1e300, 16), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(AnnotBBoxIndex::cellIndex(-1e300, 16), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(AnnotBBoxIndex::cellIndex(std::nan(""), 16), 0);
}
