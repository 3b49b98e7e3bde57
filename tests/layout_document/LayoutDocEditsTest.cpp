// Drags, central updates, guides, z-order, alignment, the clipboard and the paint order.
#include "LayoutDocFixtures.h"

#include "foundation/Json.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;

TEST(LayoutDocDrag, MovesFromTheSnapshotAndSkipsStaleSlots) {
    LayoutDoc doc = docOf(page({item("L1", 10, 20), item("L2")}, {rect("a1", 5, 40), rect("a2", 0, 0)}, {"L1", "a1", "L2"}));
    // The snapshot records where the selected objects stand at the start of the drag; each later
    // move is worked out from it, so it has to be taken first.
    doc.snapshotSelForDrag();
    EXPECT_EQ(doc.dragSnapshotOrigin(), (std::pair<double, double>{0, 0})) << "L2 without a frame sits at the origin";
    doc.moveSelectedFromSnapshot(5, 0);
    // a1 started at 5 and lands on 5 + 8 = 13. Adding to the earlier move would have given 18. L2
    // has no position, counts as 0, 0 and ends at 8, 4.
    doc.moveSelectedFromSnapshot(8, 4);
    EXPECT_EQ(doc.activeRef().annots[0].x, 13) << "offsets are from the start, not added up";
    EXPECT_EQ(doc.activeRef().items[0].x, 18);
    EXPECT_EQ(doc.activeRef().items[1].x, 8);
    EXPECT_EQ(doc.activeRef().items[1].y, 4);
    EXPECT_EQ(doc.activeRef().annots[1].x, 0) << "not selected";

    // Takes a1 out during the drag, so that a2 slides into slot 0. The snapshot still holds a1 for
    // that slot, and moving by slot alone would shift the wrong object.
    doc.modifyLayouts([](std::vector<Layout>& pages) { pages[0].annots.erase(0); });
    doc.moveSelectedFromSnapshot(100, 0);
    EXPECT_EQ(doc.activeRef().annots[0].id, "a2");
    EXPECT_EQ(doc.activeRef().annots[0].x, 0) << "a shifted slot is skipped";

    LayoutDoc two = docOf(page({item("L1", 10, 20)}, {rect("a1", 5, 40)}, {"L1", "a1"}));
    two.snapshotSelForDrag();
    // The two coordinates are smallest values taken separately: x 5 comes from a1 and y 20 from
    // L1, so the origin need not be the corner of any one object.
    EXPECT_EQ(two.dragSnapshotOrigin(), (std::pair<double, double>{5, 20}));
    LayoutDoc none = docOf(page({}, {}));
    none.snapshotSelForDrag();
    EXPECT_EQ(none.dragSnapshotOrigin(), std::nullopt);
}

TEST(LayoutDocDrag, CentralUpdatesWriteEachObjectOnceOrNotAtAll) {
    LayoutDoc doc = docOf(page({item("L1")}, {rect("a1"), rect("a2")}));
    int64_t revision = doc.revision();
    int calls = 0;
    // The id given twice is written once, and L1 names an item, which an annotation update passes
    // over. One call makes one revision, however many ids it gets.
    doc.updateAnnots({"a1", "a1", "L1"}, [&](Annotation& a) { ++calls, a.color = "#123456"; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doc.revision(), revision + 1);
    revision = doc.revision();
    doc.updateAnnots({"L1", "zz"}, [](Annotation&) {});
    // The first function decides from a const view whether the object needs the write; with false
    // for all of them, the page and its revision stay untouched.
    doc.updateAnnots({"a1"}, [](const Annotation&) { return false; }, [](Annotation&) {});
    // The reverse case: a1 is an annotation, so the item update finds nothing.
    doc.updateItems({"a1"}, [](PlotItem&) {});
    EXPECT_EQ(doc.revision(), revision) << "nothing to write, no write";
    const int64_t items = doc.itemRevision();
    doc.updateItems({"L1"}, [](PlotItem& p) { p.w = 3; });
    EXPECT_EQ(doc.itemRevision(), items + 1);
}

TEST(LayoutDocGuides, EnablePlaceAndToggle) {
    LayoutDoc doc = docOf(page({}, {}));
    int dirty = 0;
    doc.setOnDirty([&] { ++dirty; });
    // The first switch-on has no position to go by and places both guides in the middle of the
    // sheet: 794 / 2 = 397 and 1123 / 2 = 561.5.
    doc.setGuidesEnabled(true, 794, 1123);
    LayoutGuides g = *doc.guides();
    EXPECT_EQ(g.on, true);
    EXPECT_EQ(g.x, 397);
    EXPECT_EQ(g.y, 561.5);
    EXPECT_EQ(g.vActive, false);
    // Once placed, the guides keep their position. The 10 by 10 sheet passed here would otherwise
    // move them to 5, 5.
    doc.setGuidesEnabled(false, 10, 10);
    EXPECT_EQ(doc.guides()->on, false);
    EXPECT_EQ(doc.guides()->x, 397);
    EXPECT_EQ(dirty, 2);
    struct Case {
        double x;
        std::optional<double> sheet;
        double expect;
    };
    // A position is limited to 0 at the low end and to the sheet at the high end; without a sheet
    // size, 900 passes unchanged. The y passed as nullopt leaves the other guide where it was.
    for (const Case& c : {Case{-20, 794, 0}, Case{900, 794, 794}, Case{900, std::nullopt, 900}}) {
        doc.setGuidePos(c.x, std::nullopt, c.sheet, std::nullopt);
        EXPECT_EQ(doc.guides()->x, c.expect);
        EXPECT_EQ(doc.guides()->y, 561.5);
    }
    LayoutDoc fresh = docOf(page({}, {}));
    // Toggling on a page without guides creates them, but leaves the on flag unset: active and
    // shown are separate states.
    fresh.toggleGuideActive("v");
    EXPECT_EQ(fresh.guides()->vActive, true);
    EXPECT_EQ(fresh.guides()->on, std::nullopt);
    fresh.toggleGuideActive("v");
    EXPECT_EQ(fresh.guides()->vActive, false);
    // Every name other than v is taken as the horizontal guide, so x switches hActive.
    fresh.toggleGuideActive("x");
    EXPECT_EQ(fresh.guides()->hActive, true);
}

TEST(LayoutDocZOrder, FrontBackAndQueries) {
    LayoutDoc doc = docOf(page({item("L1")}, {rect("a1"), rect("a2"), rect("a3")}, {"a1"}));
    // Moving to the front changes two things that have to agree: the place in the list, where a1
    // goes last, and the z value, here 3.
    doc.bringToFront();
    EXPECT_EQ(doc.activeRef().annots.back().id, "a1");
    EXPECT_EQ(doc.activeRef().annots.back().z, 3);
    doc.setSelMulti({"a2", "a3"}, false);
    // The two go below 0 as a block: a2 gets -2 and a3 gets -1, so their order among themselves is
    // kept.
    doc.sendToBack();
    EXPECT_EQ(idsOf(doc.activeRef().annots), (std::vector<std::string>{"a2", "a3", "a1"}));
    EXPECT_EQ(doc.activeRef().annots[0].z, -2);
    EXPECT_EQ(doc.activeRef().annots[1].z, -1);

    Annotation high = rect("a9");
    high.z = 7;
    LayoutDoc mixed = docOf(page({item("L1")}, {high, rect("a2")}, {"a2", "L1"}));
    // The highest z is 7, so the two take 8 and 9. The selection names a2 first, yet L1 gets the
    // lower value: the stacking order decides, not the order of selecting.
    mixed.bringToFront();
    EXPECT_EQ(mixed.activeRef().items[0].z, 8);
    EXPECT_EQ(mixed.activeRef().annots.back().z, 9);

    Annotation negative = rect("a1");
    negative.z = -3;
    Annotation lessNegative = rect("a2");
    lessNegative.z = -1;
    LayoutDoc low = docOf(page({}, {negative, lessNegative}, {"a1"}));
    // The query reports the true maximum, -1, whereas bringToFront counts from at least 0 and
    // therefore gives 1. On a page without annotations the query answers 2.
    EXPECT_EQ(low.maxAnnotationZ(), -1);
    low.bringToFront();
    EXPECT_EQ(low.activeRef().annots.back().z, 1) << "the top value starts from 0";
    EXPECT_EQ(docOf(page({}, {})).maxAnnotationZ(), 2);

    LayoutDoc nothing = docOf(page({}, {rect("a1")}, {"zz"}));
    nothing.bringToFront();
    EXPECT_TRUE(nothing.canUndo()) << "a selection naming nothing still takes a step";
    // Without any selection the command returns before it takes an undo step.
    LayoutDoc empty = docOf(page({}, {rect("a1")}));
    empty.sendToBack();
    EXPECT_FALSE(empty.canUndo());

    Annotation z1 = rect("a1");
    z1.z = 1;
    LayoutDoc front = docOf(page({item("L1")}, {z1}));
    EXPECT_TRUE(front.annotationIsFrontmost("a1", "L1"));
    // An unknown item cannot cover anything, so the annotation counts as in front of it. The first
    // argument has to name an annotation, which is why L1 fails in the next check.
    EXPECT_TRUE(front.annotationIsFrontmost("a1", "nothing"));
    EXPECT_FALSE(front.annotationIsFrontmost("L1", "L1"));
    EXPECT_EQ(front.unifiedZOrder(), (std::vector<LayoutZOrder::Ref>{LayoutZOrder::Ref::item("L1"), LayoutZOrder::Ref::annot("a1")}));
}

TEST(LayoutDocAlign, AnchorGuideGroupsAndDistribute) {
    // The object selected first is the anchor and stays put. Here a2 moves to 100; with the
    // selection reversed below, a1 moves to 250.
    LayoutDoc doc = docOf(page({}, {rect("a1", 100, 0), rect("a2", 250, 50)}, {"a1", "a2"}));
    doc.alignSelected("left");
    EXPECT_EQ(doc.activeRef().annots[1].x, 100);
    EXPECT_EQ(doc.activeRef().annots[0].x, 100);
    EXPECT_TRUE(doc.canUndo());

    LayoutDoc reversed = docOf(page({}, {rect("a1", 100, 0), rect("a2", 250, 50)}, {"a2", "a1"}));
    reversed.alignSelected("left");
    EXPECT_EQ(reversed.activeRef().annots[0].x, 250);
    reversed.alignSelected("hcenter");  // already lined up
    // An unknown mode moves nothing, so like the alignment before it, it adds no undo step. The
    // single step is that of the left alignment.
    reversed.alignSelected("diagonal");
    EXPECT_EQ(reversed.undoStack().size(), 1u) << "no move, no step";

    LayoutGuides guides;
    // Only the horizontal guide is active, so it replaces the anchor for top, and even one object
    // can be aligned. For left there is neither a guide nor a second object to line up with.
    guides.on = true, guides.y = 300, guides.hActive = true;
    Layout withGuide = page({}, {rect("a1", 0, 120)}, {"a1"});
    withGuide.guides = guides;
    LayoutDoc guided = docOf(withGuide);
    guided.alignSelected("top");
    EXPECT_EQ(guided.activeRef().annots[0].y, 300);
    guided.alignSelected("left");
    EXPECT_EQ(guided.activeRef().annots[0].x, 0) << "no vertical guide and a single object";

    LayoutDoc groups = docOf(page({item("L1", 40, 0)}, {grouped(rect("a1", 10, 0), "G1"), grouped(rect("a2", 30, 0), "G1"),
                                                          rect("a3", 0, 0)},
                                  {"a3", "a2"}));
    groups.alignSelected("right");  // a3's right edge is the anchor; the group moves whole
    // The group's right edge is that of a2, 30 + 10 = 40, and a3's is 0 + 10 = 10. Both members
    // move by -30, a1 too although the selection does not name it, so the distance inside the
    // group stays 20.
    const float dx = 10.0f - 40.0f;
    EXPECT_EQ(groups.activeRef().annots[0].x, 10 + dx);
    EXPECT_EQ(groups.activeRef().annots[1].x, 30 + dx);

    PlotItem noX = item("L1", std::nullopt, 0);
    LayoutDoc spread = docOf(page({noX}, {rect("a1", -5, 0), rect("a2", 95, 0)}, {"L1", "a1", "a2"}));
    // L1 and a1 tie at centre 0. Keeping their order makes L1 the outer object, which stays fixed;
    // were it sorted second, it would be the one moved and would get an x.
    spread.distributeSelected("h");  // centres 0, 0 and 100: L1 is a zero box at its unset x
    EXPECT_EQ(spread.activeRef().items[0].x, std::nullopt) << "the first two tie and keep their order";
    LayoutDoc three = docOf(page({}, {rect("a1", -5, 0), rect("a2", 5, 0), rect("a3", 95, 0)}, {"a1", "a2", "a3"}));
    // The centres are 0, 10 and 100. The outer two stay, the middle one goes to 50, and half its
    // width of 10 taken off gives x 45.
    three.distributeSelected("h");
    EXPECT_EQ(three.activeRef().annots[1].x, 45);
    const size_t steps = three.undoStack().size();
    // Unlike the alignment above, distributing takes its undo step before it knows whether
    // anything moves.
    three.distributeSelected("h");
    EXPECT_EQ(three.undoStack().size(), steps + 1) << "evenly spaced already: a step, no move";
    three.distributeSelected("v");
    EXPECT_EQ(three.activeRef().annots[1].y, 0);

    PlotItem unset = item("L7");
    LayoutDoc offsets = docOf(page({unset}, {}));
    // An unset x counts as 0 for an offset, so the item gets a real position of 15.
    offsets.moveItemsByOffsets({"L7"}, {{"L7", {15, 0}}});
    EXPECT_EQ(offsets.activeRef().items[0].x, 15);
}

TEST(LayoutDocClipboard, PasteRemapsIdsAndGroupsFreshEachTime) {
    LayoutDoc doc = docOf(page({grouped(item("L1", std::nullopt, std::nullopt), "G2")},
                               {grouped(rect("a1"), "G1"), grouped(rect("a2"), "G1"), rect("a3")}, {"a1", "a2", "L1"}));
    // The blob holds the selected objects only: a1, a2 and L1, but not a3.
    const ClipboardBlob blob = doc.buildSelectionClipboard();
    EXPECT_EQ(blob.annots.size(), 2u);
    EXPECT_EQ(blob.items.size(), 1u);
    doc.writeAnnotAtSlot(std::nullopt, 0, "a1", [](Annotation& a) { a.color = "#FF0000"; });
    EXPECT_EQ(blob.annots[0].color, std::nullopt) << "a blob keeps what was copied";

    // The same blob is pasted twice to show that ids and groups are made afresh per paste and not
    // once per blob. The first paste fills annotation slots 3 and 4, the second 5 and 6.
    const std::vector<std::string> first = doc.paste(blob, 20, 20);
    const std::vector<std::string> second = doc.paste(blob, 20, 20);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(doc.selSet(), second);
    EXPECT_EQ(doc.activeRef().sel, second.back());
    const CowList<Annotation>& annots = doc.activeRef().annots;
    const CowList<PlotItem>& items = doc.activeRef().items;
    EXPECT_EQ(annots[3].groupId, annots[4].groupId);
    EXPECT_NE(annots[3].groupId, items[1].groupId);
    EXPECT_NE(annots[3].groupId, annots[5].groupId) << "two pastes never share a group";
    // L1 was copied without a position; a pasted item counts that as 0 and lands on 20.
    // Annotations behave differently, as the sibling further down shows.
    EXPECT_EQ(items[1].x, 20);
    EXPECT_EQ(annots[3].x, 20);
    // The returned ids list the annotations first and the items after them; the last one becomes
    // the page's sel.
    EXPECT_EQ(first, (std::vector<std::string>{*annots[3].id, *annots[4].id, *items[1].id}));

    Annotation nested = grouped(rect("a1"), "G1");
    nested.groupStack = std::vector<std::string>{"G3", "G7"};
    Annotation sibling = grouped(rect("a2"), "G1");
    sibling.x.reset();
    LayoutDoc target = docOf(page({}, {}), 0);
    // Uses up G1 to G10, so the new names can be told from those in the blob and the numbering
    // below can be foreseen.
    for (int i = 0; i < 10; ++i) target.nextGroupId();
    ClipboardBlob nestedBlob;
    nestedBlob.annots = {nested, sibling};
    target.paste(nestedBlob, 5, 5);
    // New names are given in the order met: G3 becomes G11, G7 becomes G12 and then G1 becomes
    // G13. The sibling meets G1 again and gets the same G13, which keeps the two in one group.
    EXPECT_EQ(target.activeRef().annots[0].groupStack, (std::vector<std::string>{"G11", "G12"}));
    EXPECT_EQ(target.activeRef().annots[0].groupId, "G13");
    EXPECT_EQ(target.activeRef().annots[1].groupId, "G13");
    EXPECT_EQ(target.activeRef().annots[1].x, std::nullopt) << "an unset position stays unset";

    LayoutDoc empty = docOf(page({}, {rect("a1")}, {"a1"}));
    // An empty blob still counts as a paste: it takes an undo step and replaces the selection by
    // nothing.
    EXPECT_TRUE(empty.paste(ClipboardBlob{}, 0, 0).empty());
    EXPECT_TRUE(empty.canUndo());
    EXPECT_TRUE(empty.selSet().empty());
    EXPECT_EQ(empty.activeRef().sel, std::nullopt);
}

TEST(LayoutDocClipboard, BlobCoding) {
    const ClipboardBlob minimal = ClipboardBlob::decode(Json::parse(R"({"kind":"selection","items":[],"annots":[],"selSet":[]})"));
    EXPECT_EQ(minimal.sel, std::nullopt);
    EXPECT_EQ(minimal.sourceLayoutId, std::nullopt);
    // The selection list is required, while sel and sourceLayoutId may be missing. A null for
    // items is refused as well and not read as an empty list.
    EXPECT_THROW(ClipboardBlob::decode(Json::parse(R"({"kind":"selection","items":[],"annots":[]})")), DecodingError);
    EXPECT_THROW(ClipboardBlob::decode(Json::parse(R"({"kind":"selection","items":null,"annots":[],"selSet":[]})")),
                 DecodingError);
    LayoutDoc doc = docOf(page({item("L1", 1, 2)}, {rect("a1")}, {"a1", "L1"}));
    const ClipboardBlob blob = doc.buildSelectionClipboard();
    const std::string text = Json::write(blob.encode());
    // Position 1 is right behind the opening brace, so kind has to be the first key written.
    EXPECT_EQ(text.find("\"kind\""), 1u);
    EXPECT_EQ(ClipboardBlob::decode(Json::parse(text)), blob);
}

TEST(LayoutDocClipboard, IngestMoveDeleteAdd) {
    LayoutDoc doc = docOf(page({item("L1", 0, 0)}, {rect("a1")}, {"a1"}));
    // With these flags the three arrive in one common group, but nothing is selected and no ids
    // come back.
    std::vector<std::string> ids = doc.ingestAnnots({rect("x"), rect("y"), rect("z")}, true, false, true);
    EXPECT_TRUE(ids.empty());
    const CowList<Annotation>& annots = doc.activeRef().annots;
    ASSERT_EQ(annots.size(), 4u);
    EXPECT_TRUE(annots[1].groupId && annots[1].groupId == annots[3].groupId);
    EXPECT_TRUE(doc.selSet().empty());
    EXPECT_EQ(doc.activeRef().groupFocusId, std::nullopt);
    doc.ingestAnnots({rect("solo")}, true, true, false);
    EXPECT_EQ(doc.activeRef().annots.back().groupId, std::nullopt) << "one annotation takes no group";
    EXPECT_EQ(doc.selSet().size(), 1u);

    // An id that names nothing on the page may stand in the selection; the move passes over it and
    // shifts the other two.
    doc.setSelMulti({"a1", "gone", "L1"}, false);
    doc.moveSelectedBy(3, 4);
    EXPECT_EQ(doc.activeRef().annots[0].x, 3);
    EXPECT_EQ(doc.activeRef().items[0].y, 4);

    // Slot 1 belongs to the group of three taken in above. Only the member named is deleted, so of
    // five annotations three remain.
    doc.setSelMulti({"a1", *doc.activeRef().annots[1].id, "L1"}, false);
    const std::vector<std::string> deleted = doc.deleteSelected();
    // The result lists the deleted items alone; the ids of the two deleted annotations are not in
    // it.
    EXPECT_EQ(deleted, (std::vector<std::string>{"L1"}));
    EXPECT_TRUE(doc.selSet().empty());
    EXPECT_EQ(doc.activeRef().annots.size(), 3u);
    // One undo brings back both annotations and the item, so the deletion is a single step.
    doc.undo();
    EXPECT_EQ(doc.activeRef().annots.size(), 5u);
    EXPECT_EQ(doc.activeRef().items.size(), 1u);

    // An annotation without an id is given one, and the caller learns it from the result. An id
    // already set, as with keep below, is left as it is.
    const std::string added = doc.addAnnot(Annotation{}, true);
    EXPECT_EQ(doc.selSet(), std::vector<std::string>{added});
    EXPECT_EQ(doc.addAnnot(rect("keep"), false), "keep");
}

// A copy of a translucent group keeps the group's opacity, and its paste lays the new group at it; an
// opaque group and the page's other groups add nothing, and the paste is undone whole.
TEST(LayoutDocClipboard, APastedTranslucentGroupKeepsItsOpacity) {
    Layout source = page({}, {grouped(rect("a1"), "G1"), grouped(rect("a2"), "G1"), grouped(rect("a3"), "G2"), rect("a4")},
                         {"a1", "a2", "a3"});
    // Three different cases: G1 is translucent and selected, G2 is selected but opaque, and G9 has
    // an entry without being part of the selection.
    source.groupOpacity = std::map<std::string, double>{{"G1", 0.4}, {"G2", 1.0}, {"G9", 0.5}};
    LayoutDoc doc = docOf(source);
    const ClipboardBlob blob = doc.buildSelectionClipboard();
    const std::vector<std::string> pasted = doc.paste(blob, 10, 10);
    ASSERT_EQ(pasted.size(), 3u);
    const Layout& now = doc.activeRef();
    // The page had four annotations, so the pasted ones take slots 4 to 6: the copies of a1 and
    // a2, then that of a3.
    const Annotation &first = now.annots[4], &third = now.annots[6];
    ASSERT_TRUE(first.groupId && third.groupId);
    EXPECT_NE(first.groupId, "G1");
    ASSERT_TRUE(now.groupOpacity);
    // The map gains one entry, the new name of G1 at 0.4. The copy of G2 gets a new group too, but
    // 1.0 needs no entry.
    EXPECT_EQ(*now.groupOpacity, (std::map<std::string, double>{{"G1", 0.4}, {"G2", 1.0}, {"G9", 0.5}, {*first.groupId, 0.4}}));
    doc.undo();
    EXPECT_EQ(*doc.activeRef().groupOpacity, (std::map<std::string, double>{{"G1", 0.4}, {"G2", 1.0}, {"G9", 0.5}}));
}

// A file's own layers come in as groups of their own inside the import's group, with fresh ids and
// the opacities the file gave them; the ids of the file never reach the page, nor do opaque layers.
TEST(LayoutDocClipboard, IngestKeepsAFilesLayersAndTheirOpacity) {
    LayoutDoc doc = docOf(page({}, {rect("a1")}, {}));
    Annotation inner = rect("m1"), nested = rect("m2"), outside = rect("m3"), opaque = rect("m4");
    inner.groupId = "pdflayer2";
    nested.groupId = "pdflayer2";
    // m2 lies in pdflayer1, which in turn lies in pdflayer2: groupStack holds the inner groups and
    // groupId the outermost one.
    nested.groupStack = std::vector<std::string>{"pdflayer1"};
    opaque.groupId = "pdflayer3";
    doc.ingestAnnots({inner, nested, outside, opaque}, true, false, true,
                     {{"pdflayer1", 0.25}, {"pdflayer2", 0.5}, {"pdflayer3", 1.0}});
    const Layout& page = doc.activeRef();
    ASSERT_EQ(page.annots.size(), 5u);
    const Annotation &a = page.annots[1], &b = page.annots[2], &c = page.annots[3];
    ASSERT_TRUE(a.groupId && b.groupId && c.groupId);
    // The import's group takes over groupId, so the layer that stood there moves to the end of
    // groupStack. The stack runs from the innermost group outwards: for b it is the new name of
    // pdflayer1, then that of pdflayer2.
    EXPECT_EQ(a.groupId, c.groupId);  // the import's group, outermost
    EXPECT_EQ(b.groupId, c.groupId);
    ASSERT_TRUE(a.groupStack && a.groupStack->size() == 1);
    ASSERT_TRUE(b.groupStack && b.groupStack->size() == 2);
    const std::string layer = a.groupStack->at(0), innermost = b.groupStack->at(0);
    // Both annotations came from pdflayer2 and have to share its new name, or the layer would fall
    // apart into two groups.
    EXPECT_EQ(b.groupStack->at(1), layer);
    EXPECT_EQ(layer.substr(0, 1), "G");
    EXPECT_NE(layer, innermost);
    ASSERT_TRUE(page.groupOpacity);
    // The opacities follow the renamed layers, 0.5 for the outer and 0.25 for the inner. pdflayer3
    // is opaque and leaves no entry.
    EXPECT_EQ(*page.groupOpacity, (std::map<std::string, double>{{layer, 0.5}, {innermost, 0.25}}));
    EXPECT_EQ(c.groupStack, std::nullopt);
    doc.undo();
    // Undo takes the map away altogether and does not leave an empty one behind, so the page is as
    // it was before the import.
    EXPECT_FALSE(doc.activeRef().groupOpacity);
}

TEST(LayoutDocClipboard, ShiftMovesEveryKindOfGeometry) {
    Annotation line;
    // The last point has a single coordinate. It is no full pair and stays 7, as does the outCtrl
    // of the node below.
    line.points = std::vector<std::vector<double>>{{0, 0}, {10, 5}, {7}};
    BezierCmd2 c;
    c.cmd = "C", c.x = 1, c.y = 1, c.x1 = 2, c.y1 = 2;
    line.commands = std::vector<BezierCmd2>{c};
    BezierNode n;
    n.x = 1, n.y = 1, n.inCtrl = std::vector<double>{0, 0}, n.outCtrl = std::vector<double>{3};
    line.nodes = std::vector<BezierNode>{n};
    line.w = 9;
    // Every x grows by 1 and every y by 2, control points included: y1 goes from 2 to 4. Fields
    // that are unset stay unset, and w is a size, so 9 remains.
    LayoutDoc::shift(line, 1, 2);
    EXPECT_EQ(*line.points, (std::vector<std::vector<double>>{{1, 2}, {11, 7}, {7}}));
    EXPECT_EQ((*line.commands)[0].x, 2);
    EXPECT_EQ((*line.commands)[0].y1, 4);
    EXPECT_EQ((*line.commands)[0].x2, std::nullopt);
    EXPECT_EQ((*line.nodes)[0].inCtrl, (std::vector<double>{1, 2}));
    EXPECT_EQ((*line.nodes)[0].outCtrl, (std::vector<double>{3}));
    EXPECT_EQ(line.x, std::nullopt);
    EXPECT_EQ(line.w, 9);
}

TEST(LayoutZOrder, OrderRunsAndBands) {
    using Ref = LayoutZOrder::Ref;
    // Takes the record by value and works for items and annotations alike, so the table can set z
    // inside an initialiser.
    const auto withZ = [](auto record, std::optional<double> z) {
        record.z = z;
        return record;
    };
    struct Case {
        const char* name;
        std::vector<PlotItem> items;
        std::vector<Annotation> annots;
        std::vector<Ref> order;
        std::vector<int64_t> bands;  // beforeItemIndex of each band
        // False means only that a single band is not certain. The case named between has one band,
        // at 1, and still expects false, so callers may use true as a shortcut but must not read
        // false as several bands.
        bool single;
    };
    // A band's number is the index of the item it is painted before. In defaults both annotations
    // come after the two items, hence 2; in two bands c lies under A at 0 and d over it at 1. An
    // item without an id is left out of the order.
    const Case cases[] = {
        {"empty", {}, {}, {}, {}, true},
        {"defaults", {item("A"), item("B")}, {rect("c"), rect("d")},
         {Ref::item("A"), Ref::item("B"), Ref::annot("c"), Ref::annot("d")}, {2}, true},
        {"annotation below", {item("A")}, {withZ(rect("c"), 0.5)}, {Ref::annot("c"), Ref::item("A")}, {0}, true},
        {"tie: items first", {withZ(item("A"), 2.0)}, {rect("c")}, {Ref::item("A"), Ref::annot("c")}, {1}, true},
        {"between", {withZ(item("A"), 1.0), withZ(item("B"), 3.0)}, {rect("c")},
         {Ref::item("A"), Ref::annot("c"), Ref::item("B")}, {1}, false},
        {"two bands", {item("A")}, {withZ(rect("c"), 0.0), withZ(rect("d"), 5.0)},
         {Ref::annot("c"), Ref::item("A"), Ref::annot("d")}, {0, 1}, false},
        {"no id, negative", {PlotItem{}, item("A")}, {withZ(rect("c"), -1.0), withZ(rect("d"), 0.5)},
         {Ref::annot("c"), Ref::annot("d"), Ref::item("A")}, {0}, true},
        {"not finite counts 0", {item("A")}, {withZ(rect("c"), std::numeric_limits<double>::quiet_NaN()), withZ(rect("d"), -0.5)},
         {Ref::annot("d"), Ref::annot("c"), Ref::item("A")}, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CowList<PlotItem> items(c.items);
        const CowList<Annotation> annots(c.annots);
        // The same lists go through the order, the bands, the shortcut and the entries, which have
        // to agree with one another.
        EXPECT_EQ(LayoutZOrder::compute(items, annots), c.order);
        std::vector<int64_t> bands;
        for (const auto& band : LayoutZOrder::annotationBandGroups(items, annots)) bands.push_back(band.beforeItemIndex);
        EXPECT_EQ(bands, c.bands);
        EXPECT_EQ(LayoutZOrder::certainlySingleAnnotBand(items, annots), c.single);
        const std::vector<LayoutZOrder::ValueRef> entries = LayoutZOrder::entries(items, annots);
        ASSERT_EQ(entries.size(), c.order.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // An entry is a copy of either an item or an annotation, and the visit reads the id
            // from whichever it holds. The dereference relies on entries having an id.
            const std::string id = std::visit([](const auto& r) { return *r.id; }, entries[i]);
            EXPECT_EQ(id, c.order[i].id) << "the copies are the right objects";
        }
    }
    const CowList<PlotItem> items{item("A"), item("B")};
    const CowList<Annotation> annots{rect("c")};
    // Neighbours of one kind in the paint order are joined into a run: A and B form the first, c
    // alone the second.
    const std::vector<LayoutZOrder::Run> runs = LayoutZOrder::runs(items, annots);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].ids, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(runs[1].kind, Ref::Kind::annot);
}
