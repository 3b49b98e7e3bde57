// Change tracking, ids, the page list and undo of the layout document.
#include "LayoutDocFixtures.h"
#include "layout_document/BoundedSnapshotStack.h"
#include "render_records/LayoutRender.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace kestrilo;
using namespace kestrilo::layout_test;

namespace {

using AnnotationChanges = LayoutDoc::AnnotationChanges;

// The tests compare these counters as differences from a starting reading, since opening a
// document may already have raised some of them while repairing ids. countersOf fills the struct
// by position, so a field added or moved here must be added or moved there too.
struct Counters {
    int64_t revision, annotation, item;
    size_t journal;
};
Counters countersOf(const LayoutDoc& doc) {
    return {doc.revision(), doc.annotationRevision(), doc.itemRevision(), doc.annotationJournal().size()};
}

}  // namespace

// Three writes of growing reach go through one document: selection and name only, then one
// annotation, then the whole page list. Each must raise just the counters its reach calls for,
// because a view decides from them what it has to redraw.
TEST(LayoutDocTracking, ActiveSetterFindsWhatChangedByListIdentity) {
    LayoutDoc doc = docOf(page({item("L1")}, {rect("a1"), rect("a2")}));
    const Counters start = countersOf(doc);

    // The copy shares its annotation and item lists with the document. As neither list is written
    // here, the setter finds the same storage on both sides and leaves their counters and the
    // journal alone, so only the general revision rises.
    Layout l = doc.active();
    l.sel = "a1";
    l.name = "renamed";
    doc.setActive(l);
    Counters now = countersOf(doc);
    EXPECT_EQ(now.revision, start.revision + 1);
    EXPECT_EQ(now.annotation, start.annotation);
    EXPECT_EQ(now.item, start.item);
    EXPECT_EQ(now.journal, start.journal);
    EXPECT_FALSE(doc.annotationChanges(start.annotation).requiresFullScan);
    EXPECT_TRUE(doc.annotationChanges(start.annotation).changedIds.empty());

    l = doc.active();
    // Asking for a writable element gives the copied page a list of its own, so its identity no
    // longer matches the document's. The setter learns only that the list differs, not which id,
    // and so the answer becomes a full scan, while the unwritten items keep their counter.
    l.annots.mut(1).color = "#FF0000";
    doc.setActive(l);
    EXPECT_EQ(doc.annotationRevision(), start.annotation + 1);
    EXPECT_EQ(doc.itemRevision(), start.item) << "the items were not written";
    EXPECT_TRUE(doc.annotationChanges(start.annotation).requiresFullScan);

    const Counters before = countersOf(doc);
    // Handing back the very same pages still counts as a change of annotations and items.
    // Replacing the page list is not compared with what stood there before.
    doc.setLayouts(doc.layoutValues());
    EXPECT_EQ(doc.revision(), before.revision + 1);
    EXPECT_EQ(doc.annotationRevision(), before.annotation + 1);
    EXPECT_EQ(doc.itemRevision(), before.item + 1);
}

TEST(LayoutDocTracking, PrimitivesRecordTheirIdsAndSkipStaleSlots) {
    LayoutDoc doc = docOf(page({item("L1", 1, 2)}, {rect("a3"), rect("a7")}));
    const int64_t since = doc.annotationRevision();
    // The first list holds the ids to record in the journal, the second the slots to write with
    // the id expected in each. The two are given separately, and only the first decides what
    // annotationChanges answers.
    doc.writeAnnotsAtSlots({"a3", "a7"}, {{0, "a3"}, {1, "a7"}}, [](Annotation& a) { a.color = "#000000"; });
    AnnotationChanges changes = doc.annotationChanges(since);
    EXPECT_FALSE(changes.requiresFullScan);
    EXPECT_EQ(changes.changedIds, (std::unordered_set<std::string>{"a3", "a7"}));

    const Counters before = countersOf(doc);
    // This call passes a slot but no id. The general revision rises while the annotation revision
    // stays, so a caller that leaves the ids out gives views following the annotation revision
    // nothing to redraw.
    doc.writeAnnotsAtSlots({}, {{0, "a3"}}, [](Annotation& a) { a.color = "#FFFFFF"; });
    EXPECT_EQ(doc.revision(), before.revision + 1);
    EXPECT_EQ(doc.annotationRevision(), before.annotation) << "an empty id list records nothing";

    const Counters beforeItem = countersOf(doc);
    // Slot 0 holds L1, not L9, so x stays at the 1 it was made with. The item revision rises all
    // the same: it counts the call, not whether the call found its target, and a reader may see a
    // raised counter with equal values.
    doc.writeItemPosition(0, "L9", 50, 60);
    EXPECT_EQ(doc.activeRef().items[0].x, 1) << "a slot holding another id is left alone";
    EXPECT_EQ(doc.revision(), beforeItem.revision + 1);
    EXPECT_EQ(doc.itemRevision(), beforeItem.item + 1);
    EXPECT_EQ(doc.annotationRevision(), beforeItem.annotation);
}

TEST(LayoutDocTracking, TheJournalKeepsTheNewest512) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}));
    // The callback changes nothing, yet each call is journalled. Of 600 entries the first 88 must
    // fall out to leave 512.
    for (int i = 0; i < 600; ++i) doc.writeAnnotAtSlot(std::vector<std::string>{"a1"}, 0, "a1", [](Annotation&) {});
    ASSERT_EQ(doc.annotationJournal().size(), 512u);
    // Counting the first write as 1, the journal keeps 89 to 600. A view that has seen 88 needs 89
    // onwards and gets ids; one that has seen only 87 also needs 88, which is gone, so it must
    // scan the page. That is why the limit lies at oldest - 1 and not at oldest.
    const int64_t oldest = doc.annotationJournal().front().revision;
    EXPECT_TRUE(doc.annotationChanges(oldest - 2).requiresFullScan);
    const AnnotationChanges all = doc.annotationChanges(oldest - 1);
    EXPECT_FALSE(all.requiresFullScan);
    EXPECT_EQ(all.changedIds, (std::unordered_set<std::string>{"a1"}));
    // A revision before the beginning or after the present cannot have come from this document's
    // history, so it asks for a full scan. The present revision itself is valid and answers that
    // nothing changed.
    EXPECT_TRUE(doc.annotationChanges(-1).requiresFullScan);
    EXPECT_TRUE(doc.annotationChanges(doc.annotationRevision() + 1).requiresFullScan);
    EXPECT_FALSE(doc.annotationChanges(doc.annotationRevision()).requiresFullScan);
}

TEST(LayoutDocTracking, LookupsValidateTheirCaches) {
    LayoutDoc doc = docOf(page({item("L1")}, {rect("a5"), rect("a5"), rect("a6")}));
    // Duplicates were renumbered at creation; put two a5 back to see which one a lookup finds.
    doc.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.mut(1).id = "a5"; });
    // With an id standing twice the lookup must answer the lower slot, here 0 and not 1, so that
    // the result does not depend on how a cache was filled.
    EXPECT_EQ(doc.annotIndex("a5"), 0u);
    // Stale entries are harmless: reorder behind the cache's back.
    doc.modifyLayouts([](std::vector<Layout>& pages) {
        pages[0].annots.erase(0);
        pages[0].annots.erase(0);
    });
    // a6 stood at slot 2 when the earlier lookup ran and stands at 0 after two erasures. A
    // remembered slot must therefore be checked against the id really found there, and a5, now
    // gone, must answer nothing instead of its old place.
    EXPECT_EQ(doc.annotIndex("a6"), 0u);
    EXPECT_EQ(doc.annotIndex("a5"), std::nullopt);
    const std::optional<LayoutDoc::Slot> slot = doc.resolveSlot("L1", false);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->kind, LayoutDoc::SlotKind::item);
    const int64_t revision = doc.revision();
    // Page 0 is already active, yet setting it again raises the revision. Lookups must still hold
    // afterwards, since the pages themselves are unchanged.
    doc.setActiveLayout(0);
    EXPECT_EQ(doc.revision(), revision + 1);
    EXPECT_EQ(doc.annotIndex("a6"), 0u);
}

// The revision is raised after the callback has returned, once per call however much the callback
// wrote. An exception passes on to the caller and leaves the count where it was.
TEST(LayoutDocTracking, ModifyInPlaceRunsTheStepOnceAndNotWhenAbandoned) {
    LayoutDoc doc = docOf(page({}, {}));
    const int64_t revision = doc.revision();
    doc.modifyLayouts([](std::vector<Layout>& pages) { pages[0].name = "one"; });
    EXPECT_EQ(doc.revision(), revision + 1);
    EXPECT_THROW(doc.modifyLayouts([](std::vector<Layout>&) { throw std::runtime_error("abandoned"); }),
                 std::runtime_error);
    EXPECT_EQ(doc.revision(), revision + 1);
}

TEST(LayoutDocTracking, AThrowingWriteLeavesThePagesAndTheTrackingAsBefore) {
    LayoutDoc doc = docOf(page({item("L1", 5, 5)}, {rect("a1"), rect("a2")}));
    // This copy keeps sharing the document's lists until one side writes. The failing writes below
    // must bring back equal values, which is checked by comparing contents and not storage.
    const Layout before = doc.activeRef();
    const int64_t revision = doc.revision();
    const auto failOnSecond = [](Annotation& a) {
        // The write happens before the throw, so when a2 fails, a1 is already finished and a2 is
        // half done. Both have to be taken back, not just the slot that failed.
        a.x = 99;
        if (a.id == "a2") throw std::runtime_error("abandoned");
    };
    EXPECT_THROW(doc.writeAnnotsAtSlots({"a1", "a2"}, {{0, "a1"}, {1, "a2"}}, failOnSecond), std::runtime_error);
    EXPECT_EQ(doc.activeRef().annots, before.annots) << "the first slot's write is undone too";
    EXPECT_EQ(doc.revision(), revision);
    // The same rule for the item writer and, further below, for the in-place change of whole
    // pages: each goes through its own entry point and needs its own way back.
    EXPECT_THROW(doc.writeItemsAtSlots({{0, "L1"}}, [](PlotItem& p) {
        p.x = 1;
        throw std::runtime_error("abandoned");
    }), std::runtime_error);
    EXPECT_EQ(doc.activeRef().items, before.items);
    EXPECT_THROW(doc.modifyLayouts([](std::vector<Layout>& pages) {
        pages[0].name = "half";
        throw std::runtime_error("abandoned");
    }), std::runtime_error);
    EXPECT_EQ(doc.activeRef().name, before.name);
    EXPECT_EQ(doc.revision(), revision);
    // The next write is tracked as itself, not as the abandoned one's effect.
    doc.writeAnnotsAtSlots({"a2"}, {{1, "a2"}}, [](Annotation& a) { a.x = 7; });
    // Exactly one step above the old revision shows that the three failed calls left nothing
    // pending. The x of 0 in slot 0 shows that the 99 written before the first failure did not
    // come back with this write.
    EXPECT_EQ(doc.revision(), revision + 1);
    EXPECT_EQ(doc.activeRef().annotsv()[1].x, 7);
    EXPECT_EQ(doc.activeRef().annotsv()[0].x, 0);
}

TEST(LayoutDocTracking, SlotWritersReplaceOnlyWhereTheIdMatches) {
    // An annotation without an id is not the same as one whose id is the empty string. The row
    // that asks for an empty id at slot 1 must therefore leave this one alone.
    Annotation unnamed = rect("", 1, 1);
    unnamed.id.reset();
    CowList<Annotation> annots(std::vector<Annotation>{rect("a1"), unnamed});
    const CowList<Annotation> before = annots;
    const struct {
        size_t index;
        std::string id;
        // The list has two elements, so index 2 is the first one past the end. SIZE_MAX is there
        // because a bounds test written as index + 1 would wrap round to 0 and let it through.
        bool replaced;
    } cases[] = {{0, "a1", true}, {0, "a2", false}, {1, "", false}, {2, "a1", false}, {SIZE_MAX, "a1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " at " + std::to_string(c.index));
        CowList<Annotation> list = before;
        LayoutDoc::replaceAnnotationIfIdMatches(list, c.index, c.id, rect("new", 50, 50));
        // A refused replacement must leave the storage shared as well as the values equal. If it
        // detached the list first and compared ids afterwards, the setter that goes by list
        // identity would report a change that never took place.
        EXPECT_EQ(list.sameStorage(before), !c.replaced);
        if (c.replaced) EXPECT_EQ(list[0].x, 50);
    }
    CowList<PlotItem> items(std::vector<PlotItem>{item("L1", 1, 1)});
    LayoutDoc::replaceItemIfIdMatches(items, 0, "L2", item("L2", 9, 9));
    EXPECT_EQ(items[0].id, "L1");
    LayoutDoc::replaceItemIfIdMatches(items, 0, "L1", item("L1", 9, 9));
    EXPECT_EQ(items[0].x, 9);
}

TEST(LayoutDocTracking, ReplacingThePagesKeepsOnePageAndAnActiveIndexInRange) {
    // The constructor takes the pages, the active index and the offset for new ids. Going from
    // three pages to two pulls the active index from 2 to 1, the last page that exists.
    LayoutDoc doc(std::vector<Layout>(3), 2, 0);
    doc.setLayouts(std::vector<Layout>(2));
    EXPECT_EQ(doc.activeLayout(), 1);
    // An empty list is replaced by one blank page. Code that reads the active page can thus rely
    // on there being one, with the active index at 0.
    doc.setLayouts(std::vector<Layout>{});
    ASSERT_EQ(doc.layoutValues().size(), 1u);
    EXPECT_EQ(doc.activeLayout(), 0);
    EXPECT_TRUE(doc.activeRef().annotsv().empty());
}

TEST(LayoutDocIds, CreationNamesPagesAndClampsTheActiveIndex) {
    EXPECT_EQ(LayoutDoc({}, 0, 0).layoutValues().at(0).name, "Layout 1");
    std::vector<Layout> three(3);
    three[0].name = "";
    // Only a page lacking a name is given one, and its number is its position plus one: the third
    // page becomes "Layout 3" although "Layout 2" is not in use. newLayout numbers differently and
    // takes the lowest free number.
    three[1].name = "Intro";
    // An active index past the end falls to the last page, here 5 to 2, and a negative one rises
    // to 0.
    LayoutDoc named(three, 5, 0);
    EXPECT_EQ(named.layoutValues()[0].name, "Layout 1");
    EXPECT_EQ(named.layoutValues()[1].name, "Intro");
    EXPECT_EQ(named.layoutValues()[2].name, "Layout 3");
    EXPECT_EQ(named.activeLayout(), 2);
    EXPECT_EQ(LayoutDoc(three, -3, 0).activeLayout(), 0);
}

TEST(LayoutDocIds, ItemsGoToTheActiveLayoutWithIdsFromTheOffset) {
    LayoutDoc doc(std::vector<Layout>(2), 1, 3000000);
    PlotItem named;
    // This id is kept as given, and its prefix is not the items' own, so it does not push the
    // counter on: the first generated id is still L3000001, the offset plus one.
    named.id = "np3000001";
    EXPECT_EQ(doc.addPlotItemNoUndo(named), "np3000001");
    EXPECT_EQ(doc.addPlotItemNoUndo(PlotItem{}), "L3000001");
    EXPECT_EQ(doc.addPlotItemNoUndo(PlotItem{}), "L3000002");
    // The active index is 1, so all three items must land on the second page and leave the first
    // one empty.
    EXPECT_TRUE(doc.layouts()[0]->itemsv().empty());
    ASSERT_EQ(doc.layouts()[1]->itemsv().size(), 3u);
    EXPECT_EQ(doc.layouts()[1]->itemsv()[2].id, std::optional<std::string>("L3000002"));
    EXPECT_FALSE(doc.canUndo()) << "adding records no checkpoint";
}

TEST(LayoutDocIds, CountersRiseAboveEveryIdAndRepairDuplicates) {
    // The higher of the offset and the ids present wins: 2000005 lies above the offset of 2000000,
    // so the next number is 2000006, and a17 has no influence.
    LayoutDoc fromOffset = docOf(page({}, {rect("a2000005"), rect("a17")}), 2000000);
    EXPECT_EQ(fromOffset.nextAnnotId(), "a2000006");

    // Two collisions are set up on one page: a3 stands twice among the annotations, and x1 is both
    // an item and an annotation. The first a3 keeps its id and the second becomes a4; for x1 it is
    // the item that gives way.
    Layout withLayoutId = page({item("L9"), item("x1")}, {rect("a3"), rect("a3"), rect("x1")});
    withLayoutId.id = "lay7";
    LayoutDoc doc = docOf(withLayoutId);
    const Layout& p = doc.activeRef();
    EXPECT_EQ(idsOf(p.annots), (std::vector<std::string>{"a3", "a4", "x1"}));
    EXPECT_EQ(idsOf(p.items), (std::vector<std::string>{"L9", "L10"})) << "an item taking an annotation's id is renumbered";
    // Pages and items draw from one counter. The highest number among L9 and lay7 is 9, the
    // repaired item takes 10, this page id takes 11 and the next item id takes 12.
    EXPECT_EQ(doc.nextLayoutId(), "lay11");
    EXPECT_EQ(doc.nextItemId(), "L12");

    // Ids have to differ within one page only. Renumbering across pages would change ids for no
    // need, so both pages keep their a3.
    std::vector<Layout> two{page({}, {rect("a3")}), page({}, {rect("a3")})};
    LayoutDoc apart(two, 0, 0);
    EXPECT_EQ(apart.layoutValues()[1].annots[0].id, "a3") << "the same id on two pages stays";
}

// Numbers from files near the 64-bit limit neither overflow a counter nor take it past 2^53.
TEST(LayoutDocIds, HugeNumbersInIdsAreIgnored) {
    struct Case {
        const char* id;
        const char* next;
    };
    // The row with 9007199254740991, which is 2^53 - 1, is the largest number still counted, and
    // its successor 2^53 is still given out. An id already at 2^53 or above is passed over as if
    // it had no number. A plus sign is read as part of the number, while letters or nothing after
    // the prefix count as no number.
    const Case cases[] = {{"a9223372036854775807", "a1"},
                          {"a9223372036854775806", "a1"},
                          {"a9007199254740992", "a1"},
                          {"a9007199254740991", "a9007199254740992"},
                          {"a99999999999999999999999", "a1"},
                          {"a+41", "a42"},
                          {"ax3", "a1"},
                          {"a", "a1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        LayoutDoc doc = docOf(page({}, {rect(c.id)}));
        EXPECT_EQ(doc.nextAnnotId(), c.next);
    }
    // Duplicates are repaired even when their number is ignored by the counter: the first keeps
    // its huge id, and the second gets L1 because no counted item number exists.
    LayoutDoc items = docOf(page({item("L9223372036854775806"), item("L9223372036854775806")}, {}));
    EXPECT_EQ(idsOf(items.activeRef().items), (std::vector<std::string>{"L9223372036854775806", "L1"}));
    LayoutDoc top = docOf(page({}, {rect("a9007199254740991")}));
    EXPECT_EQ(top.nextAnnotId(), "a9007199254740992");
    // Once 2^53 itself is on the page, the counter cannot go higher, so the search turns to gaps
    // from 1 upwards. With a1 added as well, a2 is the first free one, and after a2 is added it is
    // a3.
    top.addAnnot(rect("a9007199254740992"), false);
    top.addAnnot(rect("a1"), false);
    // At the bound no number lies above: the lowest free one serves, never an id already given.
    EXPECT_EQ(top.nextAnnotId(), "a2");
    top.addAnnot(rect("a2"), false);
    EXPECT_EQ(top.nextAnnotId(), "a3");
}

TEST(LayoutDocIds, DuplicateLayoutIdsAreRepaired) {
    // Page ids, unlike annotation ids, must differ across the whole document. The first page keeps
    // lay1 and the later one takes the next number, lay2.
    std::vector<Layout> pages(2);
    pages[0].id = "lay1";
    pages[1].id = "lay1";
    LayoutDoc doc(pages, 0, 0);
    EXPECT_EQ(doc.layoutValues()[0].id, "lay1");
    EXPECT_EQ(doc.layoutValues()[1].id, "lay2");
}

// A workspace of many pages is checked page by page, but only a page with a duplicate is written,
// and all such pages in one change: the pages are not copied, nor views told of a change, per page.
TEST(LayoutDocIds, OpeningManyPagesWritesOnlyThePagesWithDuplicates) {
    std::vector<Layout> pages(3000);
    pages[7] = page({}, {rect("a5"), rect("a5")});
    // An item and an annotation share L4 here, so the item moves to L5. With the duplicates on
    // page 7 this makes two pages to repair, far apart in the list, which must still count as a
    // single change.
    pages[2900] = page({item("L4")}, {rect("L4")});
    LayoutDoc doc(pages, 0, 0);
    EXPECT_EQ(idsOf(doc.layoutValues()[7].annots), (std::vector<std::string>{"a5", "a6"}));
    EXPECT_EQ(idsOf(doc.layoutValues()[2900].items), (std::vector<std::string>{"L5"}));
    EXPECT_LE(doc.revision(), 1) << "one change for every repaired page together";

    const int64_t before = doc.revision();
    // Running the check again finds ids that are already distinct. It must then leave the revision
    // alone, or opening and resyncing would make views redraw for nothing.
    doc.resyncIdCounters();
    EXPECT_EQ(doc.revision(), before) << "nothing to repair: nothing written";
}

TEST(LayoutDocPages, ANewPageTakesTheLowestFreeNumber) {
    struct Case {
        std::vector<std::string> names;
        std::string next;
    };
    // Only the exact form "Layout " followed by a plain number takes a number. A leading zero, a
    // sign, a trailing space or a small first letter does not, so the third row still gets "Layout
    // 1". A number too long for an integer is passed over, and a name standing twice takes its
    // number once.
    const Case cases[] = {
        {{"Layout 1", "Layout 3"}, "Layout 2"},
        {{"Layout 2", "Layout 1"}, "Layout 3"},
        {{"Layout 01", "Layout +1", "Layout 1 ", "layout 1"}, "Layout 1"},
        {{"Layout 1", "Layout 99999999999999999999"}, "Layout 2"},
        {{"Intro", "Layout 1", "Layout 1"}, "Layout 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        std::vector<Layout> pages(c.names.size());
        for (size_t i = 0; i < pages.size(); ++i) pages[i].name = c.names[i];
        LayoutDoc doc(pages, 0, 0);
        EXPECT_EQ(doc.newLayout().name, c.next);
    }
    std::vector<Layout> many(5000);
    LayoutDoc doc(many, 0, 0);  // named "Layout 1" to "Layout 5000"
    // The index is zero-based, so page 1234 carries "Layout 1235" and renaming it frees 1235. The
    // next new page fills that gap; the one after finds 1 to 5000 all taken and gets 5001.
    doc.renameLayout(1234, "Spare");
    EXPECT_EQ(doc.newLayout().name, "Layout 1235");
    EXPECT_EQ(doc.newLayout().name, "Layout 5001");
}

TEST(LayoutDocPages, NewSwitchDeleteRenameMove) {
    LayoutDoc doc({}, 0, 0);
    int dirty = 0;
    doc.setOnDirty([&] { ++dirty; });
    // The only page already has this name. The two marks counted below belong to the two new
    // pages, so renaming a page to its present name marks nothing.
    doc.renameLayout(0, "Layout 1");
    doc.newLayout(std::string("Layout 3"));
    const Layout second = doc.newLayout();
    EXPECT_EQ(second.name, "Layout 2");
    EXPECT_EQ(second.paper, "794x1123");
    EXPECT_EQ(doc.activeLayout(), 2);
    EXPECT_EQ(dirty, 2);
    // An empty name passed on purpose is kept, whereas leaving the argument out asks for a
    // generated one. The constructor is stricter and replaces empty names.
    EXPECT_EQ(doc.newLayout(std::string()).name, "");

    // Four pages: 0 "Layout 1", 1 "Layout 3", 2 "Layout 2", 3 "".
    doc.switchLayout(1);
    // Page 1, "Layout 3", is active. Taking page 0 out and putting it in at 2 shifts that page
    // down to index 0, so the index changes although the user still looks at the same page. The
    // second move carries the active page itself from 0 to 2.
    doc.moveLayout(0, 2);
    EXPECT_EQ(doc.activeLayout(), 0) << "the active page follows the move";
    EXPECT_EQ(doc.layoutValues()[0].name, "Layout 3");
    doc.moveLayout(0, 2);
    EXPECT_EQ(doc.activeLayout(), 2);

    doc.switchLayout(3);
    Layout l = doc.active();
    // The selection sits on the page about to be deleted. Page 2 becomes active in its place and
    // must not take over an id that belonged to the removed page.
    l.selSet = std::vector<std::string>{"x"};
    doc.setActive(l);
    doc.deleteLayout(3);
    EXPECT_EQ(doc.activeLayout(), 2);
    EXPECT_TRUE(doc.activeRef().selSetv().empty());
    // Index 9 names no page and is ignored. The two deletions that follow take the three remaining
    // pages down to one, and the last call is refused.
    doc.deleteLayout(9);
    doc.deleteLayout(0);
    doc.deleteLayout(0);
    EXPECT_EQ(doc.layoutValues().size(), 1u);
    doc.deleteLayout(0);
    EXPECT_EQ(doc.layoutValues().size(), 1u) << "the last page stays";
}

TEST(LayoutDocUndo, CheckpointsAreCappedAndRestoreWithoutSelection) {
    LayoutDoc doc({}, 0, 0);
    int dirty = 0;
    doc.setOnDirty([&] { ++dirty; });
    // Checkpoint i holds a page with i items, because the push comes before the add. 31 pushes
    // against a cap of 30 drop the checkpoint with no items, so undoing everything ends at one
    // item, not at an empty page.
    for (int i = 0; i < 31; ++i) {
        doc.pushUndo();
        doc.addPlotItemNoUndo(PlotItem{});
    }
    // Each round marks the document once although it both pushes and adds. The two together count
    // as a single edit.
    EXPECT_EQ(dirty, 31);
    EXPECT_EQ(doc.undoStack().size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(doc.undo());
    EXPECT_EQ(doc.activeRef().items.size(), 1u) << "back to the state after the first push";
    EXPECT_FALSE(doc.undo());
    EXPECT_TRUE(doc.canRedo());
    EXPECT_TRUE(doc.redo());
    EXPECT_EQ(doc.activeRef().items.size(), 2u);
    // A new checkpoint starts a new line of history, so the steps that could still be redone are
    // dropped with it.
    doc.pushUndo();
    EXPECT_FALSE(doc.canRedo());

    Layout l = doc.active();
    l.selSet = std::vector<std::string>{"L1"};
    l.sel = "L1";
    doc.setActive(l);
    doc.pushUndo();
    doc.newLayout();
    EXPECT_TRUE(doc.undo());
    EXPECT_EQ(doc.activeLayout(), 0);
    EXPECT_TRUE(doc.activeRef().selSetv().empty());
    // The restored page gets a list that is present but empty, while the single selection is
    // unset. Code reading the page must not take an absent list and an empty one for the same
    // thing.
    EXPECT_TRUE(doc.activeRef().selSet.has_value()) << "cleared to an empty list";
    EXPECT_EQ(doc.activeRef().sel, std::nullopt);
}

TEST(LayoutDocUndo, RollbackAndEpoch) {
    LayoutDoc doc({}, 0, 0);
    int dirty = 0;
    doc.setOnDirty([&] { ++dirty; });
    // With nothing to go back to, undo reports false and must not mark the document as changed.
    EXPECT_FALSE(doc.undo());
    EXPECT_EQ(dirty, 0);
    doc.pushUndo();
    doc.addPlotItemNoUndo(PlotItem{});
    doc.undo();
    ASSERT_TRUE(doc.canRedo());
    // The epoch is read while a redo step exists. The next push drops that step, and together with
    // the rollback this raises the epoch by two. The later push, with no redo step left to drop,
    // and the clearing raise it by only one between them.
    const int64_t epoch = doc.undoEpoch();
    doc.pushUndo();
    doc.addPlotItemNoUndo(PlotItem{});
    // The rollback both puts the page back and removes the checkpoint, so the added item is gone.
    // It is not an undo: nothing goes to the redo side and no mark is made, which leaves the count
    // at 3 for two pushes and one undo.
    EXPECT_TRUE(doc.rollbackLastPush());
    EXPECT_EQ(doc.undoEpoch(), epoch + 2);
    EXPECT_TRUE(doc.activeRef().items.empty());
    EXPECT_FALSE(doc.canRedo()) << "the push emptied the redo history and the rollback leaves it so";
    EXPECT_EQ(dirty, 3) << "the rollback marks nothing";
    doc.pushUndo();
    doc.clearUndoHistory();
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.undoEpoch(), epoch + 3);
}

// A checkpoint shares every list it did not write: 30 steps over a page of large images hold the
// images once.
TEST(LayoutDocUndo, SnapshotsShareUnwrittenAnnotations) {
    std::vector<Annotation> annots;
    for (int i = 0; i < 20; ++i) {
        Annotation image = rect("a" + std::to_string(i + 1));
        image.type = "image";
        // Twenty images of 1 MiB each make the cost visible: held once they take about 20 MiB, but
        // copied into each of 30 checkpoints they would take about 600 MiB more.
        image.dataUrl = std::string(1u << 20, 'x');
        annots.push_back(image);
    }
    LayoutDoc doc = docOf(page({}, annots));
    for (int step = 0; step < 30; ++step) {
        doc.pushUndo();
        doc.writeAnnotAtSlot(std::vector<std::string>{"a1"}, 0, "a1", [&](Annotation& a) { a.x = step; });
    }
    const CowList<Annotation>& now = doc.activeRef().annots;
    for (const LayoutDoc::Snapshot& snapshot : doc.undoStack()) {
        const CowList<Annotation>& then = snapshot.layouts[0].annots;
        // The loop begins at 1 because element 0 is written in each step and so has to be an
        // element of its own in each checkpoint. The other nineteen must be the very same objects
        // as on the live page.
        for (size_t i = 1; i < 20; ++i) ASSERT_TRUE(then.sharesElement(i, now, i));
        EXPECT_TRUE(then[0].dataUrl->sharesStorageWith(*now[0].dataUrl)) << "even the written one shares its image";
    }
}

TEST(BoundedSnapshotStack, CapUndoRedoAndCancel) {
    BoundedSnapshotStack<int> stack(30);
    // The values 0 to 30 are one more than fit, and the oldest goes first, so 1 is at the front
    // and 30 is on top.
    for (int i = 0; i < 31; ++i) stack.push(i);
    EXPECT_EQ(stack.undoStack().size(), 30u);
    EXPECT_EQ(stack.undoStack().front(), 1);
    // The argument is the present state, which the stack keeps for the way back: undo(100) answers
    // 30 and stores 100, and redo(30) then answers 100 and stores 30 again.
    EXPECT_EQ(stack.undo(100), 30);
    EXPECT_EQ(stack.redo(30), 100);
    stack.undo(100);
    stack.push(7);
    EXPECT_TRUE(stack.redoStack().empty());
    BoundedSnapshotStack<int> empty(3);
    EXPECT_EQ(empty.undo(1), std::nullopt);
    // Cancelling with nothing pushed must be a harmless no-op. A cap of 0, tried next, accepts a
    // push and keeps nothing.
    empty.cancelPush();
    BoundedSnapshotStack<int> none(0);
    none.push(1);
    EXPECT_TRUE(none.undoStack().empty());
}

namespace {

// Every selection query the document keeps between changes, as one comparable value.
struct SelectionAnswers {
    LayoutDoc::SelectionHandleClassification handles;
    std::optional<LayoutDoc::Bounds> bulkBox;
    std::optional<LayoutDoc::Rect> geomBox;
    bool canGroup = false;
    std::optional<std::string> contextGroup;
    std::vector<std::string> textIds;
    LayoutDoc::TextStyleState textStyle;
    std::optional<std::string> primaryItem;
};
// The braces fill SelectionAnswers by position, so the order of calls has to match the order of
// fields. Asking also makes the document keep its answers, which is why some tests call this and
// drop the result: it sets up the state a later change has to refresh.
SelectionAnswers answersOf(LayoutDoc& doc) {
    return {doc.classifySelectionForHandles(), doc.bulkSelectionBBox(), doc.selectionGeomBox(), doc.canGroupSelected(),
            doc.selectionContextGroupId(), doc.selectedTextIds(), doc.textStyleState(), doc.primarySelectedItemId()};
}
// The comparison is exact and field by field, so a failure names the answer that went wrong. Tests
// that nudge by fractions use expectNearBoxes for the boxes instead.
void expectSameAnswers(const SelectionAnswers& kept, const SelectionAnswers& fresh) {
    EXPECT_EQ(kept.handles, fresh.handles);
    EXPECT_EQ(kept.bulkBox, fresh.bulkBox);
    EXPECT_EQ(kept.geomBox, fresh.geomBox);
    EXPECT_EQ(kept.canGroup, fresh.canGroup);
    EXPECT_EQ(kept.contextGroup, fresh.contextGroup);
    EXPECT_EQ(kept.textIds, fresh.textIds);
    EXPECT_EQ(kept.textStyle, fresh.textStyle);
    EXPECT_EQ(kept.primaryItem, fresh.primaryItem);
}

// The short label and fixed size give a known small box, so that a test which later writes a
// longer label can expect the measured lines to change.
Annotation text(std::string id, double x, double y) {
    Annotation a = rect(std::move(id), x, y, 60, 20);
    a.type = "text", a.text = "CD4", a.size = 12;
    return a;
}

}  // namespace

// The selection's answers are kept between changes: after every kind of change they are what a
// document opened on the same pages answers.
TEST(LayoutDocTracking, KeptSelectionAnswersFollowEveryChange) {
    // Two grouped shapes are selected at the start, next to a loose text, a loose shape and two
    // plot items. Later steps can therefore move between selections of one kind, mixed kinds,
    // whole groups and single members.
    const Layout start = page({item("L1", 300, 10), item("L2", 600, 10)},
                              {grouped(rect("a1", 10, 10), "G1"), grouped(rect("a2", 40, 10), "G1"), text("t1", 10, 100),
                               rect("a3", 200, 200)},
                              {"a1", "a2"});
    // The steps run one after another on the same document, so each starts from the page and
    // selection the one before it left. Undo and redo act on the history built up so far, and
    // moving a row changes what the following rows test.
    const std::vector<std::pair<const char*, std::function<void(LayoutDoc&)>>> changes = {
        {"nudge", [](LayoutDoc& d) { d.moveSelectedBy(5, 3); }},
        {"select more", [](LayoutDoc& d) { d.setSelMulti({"t1", "L2"}, true); }},
        {"nudge with a text and a plot", [](LayoutDoc& d) { d.moveSelectedBy(-2, 7); }},
        {"nudge, then bold", [](LayoutDoc& d) { d.moveSelectedBy(1, 1), d.toggleTextBold(); }},
        {"select all", [](LayoutDoc& d) { d.selectAll(); }},
        {"clear", [](LayoutDoc& d) { d.clearSel(); }},
        {"group", [](LayoutDoc& d) { d.setSelMulti({"a3", "t1"}, false), d.groupSelected(); }},
        {"focus", [](LayoutDoc& d) { d.focusGroupMember("a1"); }},
        {"text style", [](LayoutDoc& d) { d.setSelMulti({"t1"}, false), d.toggleTextBold(); }},
        {"a selected text's size", [](LayoutDoc& d) { d.setSelMulti({"t1", "a3"}, false), d.setTextSize(30); }},
        {"a selected text rewritten and turned in place", [](LayoutDoc& d) {
             // The slot is looked up before the change because the callback receives only the
             // pages. It stays valid inside the callback, which writes the text in place and moves
             // no element.
             const size_t at = *d.annotIndex("t1");
             d.modifyLayouts([&](std::vector<Layout>& pages) {
                 pages[0].annots.mut(at).text = "a label far longer than CD4";
                 pages[0].annots.mut(at).rotation = 30;
             });
         }},
        {"a selected text nudged, then its words", [](LayoutDoc& d) {
             d.moveSelectedBy(4, 4);
             (void)answersOf(d);
             // The answers were asked again just before, so the text's measured lines are kept for
             // its nudged state. Writing new words without touching its position must still have
             // it measured anew.
             const size_t at = *d.annotIndex("t1");
             d.modifyLayouts([&](std::vector<Layout>& pages) { pages[0].annots.mut(at).text = "CD8"; });
         }},
        {"select three", [](LayoutDoc& d) { d.setSelMulti({"a3", "a1", "t1"}, false); }},
        {"the selection sent back", [](LayoutDoc& d) { d.sendToBack(); }},
        {"an annotation put before the selected ones", [](LayoutDoc& d) {
             // The insertion moves the selected annotations one slot up while neither their ids
             // nor the selection change. Remembered slots would now point at the neighbours, so
             // they have to be noticed as out of date.
             d.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.insert(0, rect("a9", 500, 500)); });
         }},
        {"delete", [](LayoutDoc& d) { d.setSelMulti({"a2", "L1"}, false), d.deleteSelected(), d.setSelMulti({"a1", "L2"}, false); }},
        {"undo", [](LayoutDoc& d) { d.undo(); }},
        {"redo", [](LayoutDoc& d) { d.redo(); }},
        {"pages replaced", [](LayoutDoc& d) {
             d.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.mut(0).x = 400; });
         }},
        {"new layout and back", [](LayoutDoc& d) { d.newLayout(), d.switchLayout(0); }},
    };
    LayoutDoc doc = docOf(start);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        (void)answersOf(doc);  // kept now
        change(doc);
        const SelectionAnswers kept = answersOf(doc);
        // A document just opened on the same pages has no earlier answers to reuse, so it serves
        // as the reference. The selection travels with the pages, which is why nothing has to be
        // selected again here.
        LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
        expectSameAnswers(kept, answersOf(fresh));
    }
}

// Selecting every object of a heavy page and asking all that the toolbar, the inspector and the
// overlay ask reads each object a few times, not once per group or per question; asked again with
// nothing changed, nothing is read. The answers are a fresh document's, an id standing twice too.
TEST(LayoutDocTracking, SelectingAllReadsEachObjectAFewTimes) {
    std::vector<Annotation> annots;
    // 40 groups of 30 members, half of them texts, plus 300 loose texts make 1500 objects. There
    // are enough groups for a walk of the page per group to stand out clearly in the count.
    for (int g = 0; g < 40; ++g)
        for (int m = 0; m < 30; ++m) {
            const std::string id = "g" + std::to_string(g) + "m" + std::to_string(m);
            annots.push_back(grouped(m % 2 ? text(id, m * 10.0, g * 10.0) : rect(id, m * 10.0, g * 10.0), "G" + std::to_string(g)));
        }
    for (int i = 0; i < 300; ++i) annots.push_back(text("t" + std::to_string(i), i, 500));
    struct Row {
        const char* what;
        std::function<void(std::vector<PlotItem>&, std::vector<Annotation>&)> shape;
    };
    const std::vector<Row> rows = {
        {"every id once", [](auto&, auto&) {}},
        {"an id twice", [](auto&, std::vector<Annotation>& a) { a.back().id = "g3m4"; }},
        {"plot items among them", [](std::vector<PlotItem>& items, auto&) {
             // The plot item joins a group that otherwise holds only annotations, so the group's
             // answers must be gathered from both lists.
             items.push_back(grouped(item("L1", 0, 0), "G7"));
             items.push_back(item("L2", 50, 50));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<PlotItem> items;
        std::vector<Annotation> objects = annots;
        row.shape(items, objects);
        const Layout heavy = page(items, objects);
        LayoutDoc doc = docOf(heavy);
        const int64_t count = int64_t(heavy.items.size() + heavy.annots.size());
        const int64_t before = doc.selectionObjectReads();
        doc.selectAll();
        const std::vector<std::string> chosen = doc.selSet();
        EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()).size(), chosen.size()) << "an id selected twice";
        const SelectionAnswers kept = answersOf(doc);
        (void)doc.canUngroupSelected();
        const int64_t reads = doc.selectionObjectReads() - before;
        // The lower bound guards the test itself: a counter that had stopped counting would pass
        // the upper bound without proving anything.
        EXPECT_GE(reads, count) << "the reads are not counted";
        // For 1500 objects the limit is 18000 reads. One walk of the page for each of the 40
        // groups would alone take 60000.
        EXPECT_LE(reads, 12 * count) << "a walk of the page per group or per question";  // about one a question
        const int64_t settled = doc.selectionObjectReads();
        (void)answersOf(doc);
        EXPECT_EQ(doc.selectionObjectReads(), settled) << "answers asked again were worked out again";
        // Selected again, its texts as they were: their lines are found where they stand, not by id.
        const int64_t byId = doc.measuredTextsFoundById();
        doc.clearSel();
        doc.selectAll();
        (void)answersOf(doc);
        EXPECT_EQ(doc.measuredTextsFoundById(), byId) << "the texts' lines were looked for by id";
        LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
        expectSameAnswers(kept, answersOf(fresh));
    }
}

// Texts measured ahead, a few a slice, are laid out no more: neither by the selection's boxes after
// Select All nor by the frame of a whole group. A text rewritten since is measured afresh, and every
// answer is a fresh document's.
TEST(LayoutDocTracking, TextsMeasuredAheadAreNotLaidOutAgain) {
    std::vector<Annotation> annots;
    for (int i = 0; i < 40; ++i) {
        annots.push_back(grouped(text("gt" + std::to_string(i), i * 10.0, 10), "G1"));
        annots.push_back(grouped(rect("gr" + std::to_string(i), i * 10.0, 40), "G1"));
    }
    for (int i = 0; i < 20; ++i) annots.push_back(text("t" + std::to_string(i), i * 10.0, 300));
    // The 40 grouped texts and 20 loose ones give the 60 that can be measured ahead. This one has
    // no id to keep a measure under, so the walk has to pass it without measuring it and still
    // reach the end.
    Annotation anonymous = text("x", 5, 500);
    anonymous.id.reset();  // neither selected nor measured ahead
    annots.push_back(anonymous);
    LayoutDoc doc = docOf(page({}, annots));
    const size_t texts = 60;

    // One text a slice: each call goes on where the last stopped.
    const int64_t start = LayoutRender::textsMeasured();
    // The callback answers whether to go on: with false the call stops after one text and returns
    // the index to continue from. The bound on the number of slices ends the loop should that
    // index stop advancing, so the test fails instead of hanging.
    size_t next = 0, slices = 0;
    while (next < annots.size() && slices <= annots.size()) next = doc.measureTextsAhead(next, [] { return false; }), ++slices;
    EXPECT_EQ(next, annots.size());
    EXPECT_EQ(slices, texts + 1);  // the last finds the text without an id alone
    EXPECT_EQ(LayoutRender::textsMeasured() - start, int64_t(texts));
    // Allowed to go on, the call walks the whole page from 0 and returns its size. All 60 texts
    // have a measure by now, so the count must not move.
    EXPECT_EQ(doc.measureTextsAhead(0, [] { return true; }), annots.size());
    EXPECT_EQ(LayoutRender::textsMeasured() - start, int64_t(texts)) << "a text measured ahead was laid out again";

    const auto expectFresh = [&] {
        LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
        fresh.selectAll();
        expectSameAnswers(answersOf(doc), answersOf(fresh));
        EXPECT_EQ(doc.groupAggregateBBox("G1"), fresh.groupAggregateBBox("G1"));
    };
    {
        SCOPED_TRACE("select all, then the group's frame");
        // The count belongs to LayoutRender and not to one document, so texts laid out by the
        // fresh document would be added to it. It has to be read and compared before expectFresh
        // opens that document.
        const int64_t before = LayoutRender::textsMeasured();
        doc.selectAll();
        (void)answersOf(doc);
        (void)doc.groupAggregateBBox("G1");
        EXPECT_EQ(LayoutRender::textsMeasured() - before, 0);
        expectFresh();
    }
    {
        SCOPED_TRACE("a text of the group rewritten");
        const size_t at = *doc.annotIndex("gt7");
        // Of the 60 kept measures only the one for gt7 is out of date. Dropping them all would
        // give the same answers but show up below as more than one text measured.
        doc.modifyLayouts([&](std::vector<Layout>& pages) { pages[0].annots.mut(at).text = "a label far longer than CD4"; });
        doc.selectAll();
        const int64_t before = LayoutRender::textsMeasured();
        (void)answersOf(doc);
        (void)doc.groupAggregateBBox("G1");
        EXPECT_EQ(LayoutRender::textsMeasured() - before, 1) << "the rewritten text alone";
        expectFresh();
    }
}

// A style set on every selected object of a heavy page (the toolbar's answers asked first, as a
// click on it comes after them) writes each object it applies to once, at the place the selection
// found it, looking no id up again; the undo gives the page back as it was.
TEST(LayoutDocTracking, AStyleOfEverySelectedObjectLooksNoIdUpAgain) {
    std::vector<Annotation> annots;
    for (int i = 0; i < 3000; ++i) {
        // Every third object is a text: 1000 texts and 2000 shapes, and with the grouped shape
        // added after the loop 3001 objects in all.
        const std::string id = std::to_string(i);
        annots.push_back(i % 3 ? rect("r" + id, i, 0) : text("t" + id, i, 50));
    }
    annots.push_back(grouped(rect("g1", 5, 5), "G"));
    struct Row {
        const char* what;
        std::function<void(LayoutDoc&)> style;
        std::function<bool(const Annotation&)> styled;  // what the style reads as applied to
    };
    const std::vector<Row> rows = {
        // As the toolbar sets it: the objects' lines, then the frames of the plots among them (none).
        {"line width",
         [](LayoutDoc& d) {
             // The toolbar's one action takes two calls here. The second finds no plot item and
             // answers an empty list; it must not add a history step either, since a single undo
             // below has to restore the page.
             EXPECT_TRUE(d.setSelectedLineWidth(4));
             EXPECT_TRUE(d.setSelectedPlotFrameLineWidth(4).empty());
         },
         [](const Annotation& a) { return a.size == 4.0; }},
        {"fill", [](LayoutDoc& d) { d.setSelectedFillColor("#00ff00"); },
         [](const Annotation& a) { return a.fillColor == "#00ff00"; }},
        {"dash", [](LayoutDoc& d) { d.setLineDash("dash"); }, [](const Annotation& a) { return a.lineDash == "dash"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LayoutDoc doc = docOf(page({}, annots));
        doc.selectAll();
        (void)answersOf(doc);
        const CowList<Annotation> before = doc.activeRef().annots;
        const int64_t lookups = doc.slotLookups();
        row.style(doc);
        // The limit of 2 does not grow with the page. Looking each object up by id would come to
        // thousands for these 3001 objects.
        EXPECT_LE(doc.slotLookups() - lookups, 2) << "each object was looked up by its id";
        const auto& after = doc.activeRef().annotsv();
        ASSERT_EQ(after.size(), before.size());
        int64_t styled = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            // Counting the objects that differ tells whether too many or too few were written,
            // while the row's own test tells whether they were given the right value.
            if (after[i] == before[i]) continue;
            ++styled;
            EXPECT_TRUE(row.styled(after[i])) << *after[i].id;
        }
        // Texts take a fill, not a line width or a dash.
        EXPECT_EQ(styled, std::string(row.what) == "fill" ? 3001 : 2001);
        ASSERT_TRUE(doc.undo());
        EXPECT_TRUE(doc.activeRef().annots == before) << "the undo left the page otherwise";
    }
}

namespace {

// Presence is compared first, and the assertion leaves this helper on a mismatch, so the values
// below are read only when both sides have a box. Answers other than the two boxes are not
// compared here.
void expectNearBoxes(const SelectionAnswers& kept, const SelectionAnswers& fresh) {
    // The kept boxes are moved by the step, the fresh ones worked out again in single precision.
    ASSERT_EQ(kept.bulkBox.has_value(), fresh.bulkBox.has_value());
    ASSERT_EQ(kept.geomBox.has_value(), fresh.geomBox.has_value());
    if (kept.bulkBox) {
        EXPECT_NEAR(kept.bulkBox->l, fresh.bulkBox->l, 1e-3);
        EXPECT_NEAR(kept.bulkBox->t, fresh.bulkBox->t, 1e-3);
        EXPECT_NEAR(kept.bulkBox->r, fresh.bulkBox->r, 1e-3);
        EXPECT_NEAR(kept.bulkBox->b, fresh.bulkBox->b, 1e-3);
    }
    if (kept.geomBox) {
        EXPECT_NEAR(kept.geomBox->x, fresh.geomBox->x, 1e-3);
        EXPECT_NEAR(kept.geomBox->y, fresh.geomBox->y, 1e-3);
        EXPECT_NEAR(kept.geomBox->w, fresh.geomBox->w, 1e-3);
        EXPECT_NEAR(kept.geomBox->h, fresh.geomBox->h, 1e-3);
    }
}

}  // namespace

// A nudge of a selection whose boxes are known moves the boxes with it: asking them again reads no
// object. A shape whose moved box is not its box moved (a coordinate left unset stays at its
// default; a curve) has them worked out again. Either way they are a fresh document's.
TEST(LayoutDocTracking, NudgingMovesTheKnownBoxes) {
    std::vector<Annotation> many;
    // Fractions such as 3.3 and 7.7 have no exact binary form, so moving a box and working it out
    // again can differ in the last digits. Whole numbers would hide that difference.
    for (int i = 0; i < 200; ++i) many.push_back(i % 2 ? text("t" + std::to_string(i), i * 3.3, 7.7) : rect("r" + std::to_string(i), i * 3.3, 40.1, 5.5, 2.25));
    Annotation unplaced = rect("u1", 0, 0, 30, 30);
    unplaced.x.reset();  // stands at 0 however far it is nudged
    Annotation curve;
    curve.id = "b1", curve.type = "bezier";
    BezierCmd2 from, to;
    from.cmd = "M", from.x = 300, from.y = 300;
    to.cmd = "L", to.x = 340, to.y = 330;
    curve.commands = std::vector<BezierCmd2>{from, to};
    struct Row {
        const char* what;
        std::vector<PlotItem> items;
        std::vector<Annotation> extra;
        // True where adding the step to the old box gives the new one for everything selected. One
        // shape for which that fails is enough to make the kept boxes unusable for the whole
        // selection.
        bool moved;
    };
    const std::vector<Row> rows = {
        {"rectangles and texts", {}, {}, true},
        {"with plot items", {item("L1", 500, 20), item("L2", 520.5, 90)}, {}, true},
        {"with a shape without its x", {}, {unplaced}, false},
        {"with a curve", {}, {curve}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Annotation> annots = many;
        annots.insert(annots.end(), row.extra.begin(), row.extra.end());
        LayoutDoc doc = docOf(page(row.items, annots));
        doc.selectAll();
        (void)answersOf(doc);
        // The steps add up on one document, to 1.37 across and -7.5 down. A box moved wrongly once
        // would stay wrong in the rounds after it.
        for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, {0.0, -10.0}, {0.37, 2.5}}) {
            (void)doc.moveSelectedBy(dx, dy);
            // The reads are counted around the two box questions alone. Asking the full set of
            // answers first would already have settled the boxes and hidden whether the nudge had
            // moved them.
            const int64_t before = doc.selectionObjectReads();
            (void)doc.bulkSelectionBBox(), (void)doc.selectionGeomBox();
            const int64_t reads = doc.selectionObjectReads() - before;
            if (row.moved) EXPECT_EQ(reads, 0) << "the boxes were worked out again";
            else EXPECT_GT(reads, 0) << "boxes moved that do not move with the shapes";
            const SelectionAnswers kept = answersOf(doc);
            LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
            expectNearBoxes(kept, answersOf(fresh));
        }
        doc.pushUndo();  // as the view does before a nudge
        // The result names plot items only, so a selection of shapes and texts answers an empty
        // list although all of them moved.
        EXPECT_EQ(doc.moveSelectedBy(1, 1).size(), row.items.size()) << "the plot items moved are answered";
        // The texts' lines stand for the nudged elements and for those an undo puts back.
        (void)answersOf(doc);
        const int64_t byId = doc.measuredTextsFoundById();
        // Undo has to come first, as it creates the step that redo then takes. Both leave the
        // selection empty, so everything is selected again before the answers are compared.
        for (const bool undoing : {true, false}) {
            SCOPED_TRACE(undoing ? "undo" : "redo");
            ASSERT_TRUE(undoing ? doc.undo() : doc.redo());
            doc.selectAll();
            const SelectionAnswers kept = answersOf(doc);
            EXPECT_EQ(doc.measuredTextsFoundById(), byId) << "the texts' lines were looked for by id";
            LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
            expectNearBoxes(kept, answersOf(fresh));
        }
    }
}

// The measures kept to find a selected text's lines at its slot are the texts' own: a page of
// thousands of shapes and a few texts keeps a few, through a nudge too.
TEST(LayoutDocTracking, TextMeasuresAreKeptForTextsOnly) {
    std::vector<Annotation> annots;
    // The shapes stand in a grid of 100 to a row, 5 apart, with the row taken by whole-number
    // division. The three texts lie below them at 600.
    for (int i = 0; i < 2000; ++i) annots.push_back(rect("r" + std::to_string(i), i % 100 * 5.0, i / 100 * 5.0));
    for (int i = 0; i < 3; ++i) annots.push_back(text("t" + std::to_string(i), 10.0 * i, 600));
    LayoutDoc doc = docOf(page({}, annots));
    doc.selectAll();
    const SelectionAnswers before = answersOf(doc);
    ASSERT_TRUE(before.geomBox);
    // Three for a selection of 2003 objects. Keeping a slot for each selected object would give
    // right answers too, but its memory would grow with the shapes, which have no lines to
    // measure.
    EXPECT_EQ(doc.measuredSlotsKept(), 3u);
    doc.pushUndo();
    (void)doc.moveSelectedBy(4, 4);
    const int64_t byId = doc.measuredTextsFoundById();
    const SelectionAnswers moved = answersOf(doc);
    EXPECT_EQ(doc.measuredSlotsKept(), 3u);
    EXPECT_EQ(doc.measuredTextsFoundById(), byId) << "the nudged texts' lines were looked for by id";
    LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
    expectNearBoxes(moved, answersOf(fresh));
}

// On a page without plot items the selection's slots are one list whichever kind a question looks
// for first, not two alike; with a plot item on the page the two orders are kept apart.
TEST(LayoutDocTracking, SlotsAreOneListWithoutPlotItems) {
    std::vector<Annotation> annots;
    for (int i = 0; i < 500; ++i) annots.push_back(rect("r" + std::to_string(i), i, 0));
    for (const bool withItem : {false, true}) {
        SCOPED_TRACE(withItem ? "a plot item too" : "shapes only");
        LayoutDoc doc = docOf(page(withItem ? std::vector<PlotItem>{item("L1", 0, 0)} : std::vector<PlotItem>{}, annots));
        doc.selectAll();
        (void)answersOf(doc);
        // The count is checked again after the nudge, because moving the selection replaces its
        // objects and could otherwise bring back a second, identical list.
        EXPECT_EQ(doc.selectionSlotListsKept(), withItem ? 2u : 1u);
        (void)doc.moveSelectedBy(2, 0);
        (void)answersOf(doc);
        EXPECT_EQ(doc.selectionSlotListsKept(), withItem ? 2u : 1u);
        LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
        expectNearBoxes(answersOf(doc), answersOf(fresh));
    }
}

// Delete takes every object with a selected id and keeps the others, each shared with the page
// before; undo puts the page back as it was and redo takes them again. With no id twice (as Select
// All finds it) the objects are found at their slots; an id standing twice, or given twice after
// Select All, still takes both.
TEST(LayoutDocTracking, DeleteTakesEveryObjectOfTheSelection) {
    struct Row {
        const char* what;
        std::function<void(LayoutDoc&)> select;
        // This holds annotation ids only. Whether L1 stays is worked out from deletedItems further
        // down, so a row does not have to say it twice.
        std::vector<std::string> left;
        std::vector<std::string> deletedItems;
    };
    const std::vector<Row> rows = {
        {"select all", [](LayoutDoc& d) { d.selectAll(); }, {}, {"L1"}},
        {"two of them", [](LayoutDoc& d) { d.setSelMulti({"a3", "L1"}, false); }, {"a1", "a2", "a4"}, {"L1"}},
        {"an id standing twice", [](LayoutDoc& d) {
             // The duplicate has to be written after opening, since the constructor would have
             // renumbered it. The fourth shape now answers to a2 as well, and choosing a2 must
             // take both, leaving a1 and a3.
             d.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.mut(3).id = "a2"; });
             d.setSelMulti({"a2"}, false);
         }, {"a1", "a3"}, {}},
        {"an id made twice after select all", [](LayoutDoc& d) {
             // The selection was made while the ids were distinct and still lists a4, which no
             // object carries any longer. The fourth shape is now reached through a2, so slots
             // remembered from Select All must not hide it.
             d.selectAll();
             d.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.mut(3).id = "a2"; });
         }, {}, {"L1"}},
        {"an id made twice after select all, then two chosen", [](LayoutDoc& d) {
             d.selectAll();
             d.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.mut(3).id = "a2"; });
             d.setSelMulti({"a2", "a1"}, false);
         }, {"a3"}, {}},
        {"select all, then fewer", [](LayoutDoc& d) { d.selectAll(), d.setSelMulti({"a4"}, false); }, {"a1", "a2", "a3"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LayoutDoc doc = docOf(page({item("L1", 300, 10)}, {rect("a1"), rect("a2"), rect("a3"), rect("a4")}));
        row.select(doc);
        const Layout before = doc.activeRef();
        const std::vector<std::string> deletedItems = doc.deleteSelected();
        EXPECT_EQ(deletedItems, row.deletedItems);
        std::vector<std::string> left = idsOf(doc.activeRef().annots);
        for (const std::string& id : idsOf(doc.activeRef().items)) left.push_back(id);
        std::vector<std::string> expectedLeft = row.left;
        // Items follow the annotations in the list compared, so L1 comes last whenever the row
        // does not delete it.
        if (row.deletedItems.empty()) expectedLeft.push_back("L1");
        EXPECT_EQ(left, expectedLeft);
        EXPECT_TRUE(doc.selSet().empty());
        // j only moves forward through the old list, so a match also proves that the kept objects
        // stand in their old order. It stops at the last element, where the check after the loop
        // reports a missing match.
        for (size_t i = 0, j = 0; i < doc.activeRef().annots.size(); ++i) {
            while (!before.annots.sharesElement(j, doc.activeRef().annots, i) && j + 1 < before.annots.size()) ++j;
            EXPECT_TRUE(before.annots.sharesElement(j, doc.activeRef().annots, i)) << "a kept object was copied";
        }
        const Layout after = doc.activeRef();
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(doc.activeRef().annots, before.annots);
        EXPECT_EQ(doc.activeRef().items, before.items);
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(doc.activeRef().annots, after.annots);
        EXPECT_EQ(doc.activeRef().items, after.items);
    }
}

// Select All on a page whose index of ids is out of date (after a delete and its undo) answers the
// toolbar's and the inspector's questions, the primary object's among them, from the selection's
// slots: no index of the page's ids is built in that turn.
TEST(LayoutDocTracking, SelectAllBuildsNoIndexOfIds) {
    std::vector<Annotation> annots;
    for (int i = 0; i < 300; ++i) annots.push_back(i % 3 ? rect("r" + std::to_string(i), i, i) : text("t" + std::to_string(i), i, 0));
    LayoutDoc doc = docOf(page({item("L1", 500, 500)}, annots));
    doc.selectAll();
    (void)doc.deleteSelected();
    (void)doc.annotIndex("r1");  // as the page's redraw asks after the delete
    // The index asked for just before described the page after the deletion. Undo brings the
    // objects back, so that index no longer fits and a lookup by id would have to build a new one.
    ASSERT_TRUE(doc.undo());
    const int64_t builds = doc.idIndexBuilds();
    doc.selectAll();
    const SelectionAnswers kept = answersOf(doc);
    // The primary object is a natural place for a lookup by id, so it is asked before the number
    // of builds is compared. The reference document gets its own Select All because it must choose
    // its primary object by the same path.
    const std::optional<Annotation> primary = doc.primarySelectedAnnot();
    EXPECT_EQ(doc.idIndexBuilds(), builds) << "an index of the page's ids was built";
    LayoutDoc fresh(doc.layoutValues(), doc.activeLayout(), 0);
    fresh.selectAll();
    expectSameAnswers(kept, answersOf(fresh));
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary, fresh.primarySelectedAnnot());
}

// Undo and redo tell the views what they put back: the ids of the annotations replaced in place,
// so a page of thousands redraws only those; a step that adds, removes or reorders annotations, or
// changes the page, still asks for the whole page.
TEST(LayoutDocUndo, AStepNamesTheAnnotationsItPutsBackInPlace) {
    struct Row {
        const char* name;
        std::function<void(LayoutDoc&)> edit;
        // True for edits that change which annotations stand on the page, their order, or the page
        // shown. Moving a plot item is false although it changes no annotation: the step then
        // names no id at all.
        bool wholePage;
    };
    const std::vector<Row> rows = {
        {"nudge two", [](LayoutDoc& d) { d.setSelMulti({"a1", "a3"}, false), d.moveSelectedBy(4, 0); }, false},
        {"fill one", [](LayoutDoc& d) { d.setSelMulti({"a2"}, false), d.setSelectedFillColor("#00ff00"); }, false},
        {"line width of all", [](LayoutDoc& d) { d.selectAll(), d.setSelectedLineWidth(3); }, false},
        {"group", [](LayoutDoc& d) { d.setSelMulti({"a1", "a2"}, false), d.groupSelected(); }, false},
        {"plot moved", [](LayoutDoc& d) { d.setSelMulti({"L1"}, false), d.moveSelectedBy(0, 9); }, false},
        {"delete", [](LayoutDoc& d) { d.setSelMulti({"a2"}, false), d.deleteSelected(); }, true},
        {"to front", [](LayoutDoc& d) { d.setSelMulti({"a1"}, false), d.bringToFront(); }, true},
        {"new page", [](LayoutDoc& d) { d.newLayout(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LayoutDoc doc = docOf(page({item("L1", 300, 10)}, {rect("a1", 10, 10), rect("a2", 40, 10), rect("a3", 70, 10)}));
        // Both this list and the one taken after the edit are copies. The live pages change under
        // undo and redo, so a reference would compare the document with itself.
        const std::vector<Layout> original = doc.layoutValues();
        doc.pushUndo();  // as the view does before an edit; an edit that checkpoints itself adds one more
        row.edit(doc);
        const std::vector<Layout> edited = doc.layoutValues();
        ASSERT_TRUE(doc.canUndo());
        for (const bool undoing : {true, false}) {
            SCOPED_TRACE(undoing ? "undo" : "redo");
            const std::vector<Layout>& from = doc.layoutValues();
            // Taken as a copy before the step, because from refers to the document's own pages and
            // would show the new state afterwards.
            const CowList<Annotation> before = from[size_t(doc.activeLayout())].annots;
            const int64_t since = doc.annotationRevision();
            ASSERT_TRUE(undoing ? doc.undo() : doc.redo());
            const std::vector<Layout>& expected = undoing ? original : edited;  // the selection is not restored
            ASSERT_EQ(doc.layoutValues().size(), expected.size());
            EXPECT_EQ(doc.layoutValues()[0].annots, expected[0].annots);
            EXPECT_EQ(doc.layoutValues()[0].items, expected[0].items);
            const AnnotationChanges changes = doc.annotationChanges(since);
            EXPECT_EQ(changes.requiresFullScan, row.wholePage);
            // For the whole-page rows there are no ids to check, and old and new lists may differ
            // in length, so comparing them slot by slot would make no sense.
            if (changes.requiresFullScan) continue;
            // Every annotation whose value differs is named, and nothing that stayed the same.
            const CowList<Annotation>& now = doc.activeRef().annots;
            ASSERT_EQ(now.size(), before.size());
            // The set is worked out from the values alone, and equality with the reported one
            // checks both ways: an id left out would leave an old picture on screen, and one too
            // many would redraw an object that stayed the same.
            std::unordered_set<std::string> differing;
            for (size_t i = 0; i < now.size(); ++i)
                if (!(now[i] == before[i])) differing.insert(*now[i].id);
            EXPECT_EQ(changes.changedIds, differing);
        }
    }
}
