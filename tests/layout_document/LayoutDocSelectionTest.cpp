// Selection, group-aware clicks and grouping.
#include "LayoutDocFixtures.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::layout_test;
using Outcome = LayoutDoc::GroupClickOutcome;

namespace {

std::vector<std::string> sel(const LayoutDoc& doc) { return doc.selSet(); }

}  // namespace

TEST(LayoutDocSelection, ClickModes) {
    LayoutDoc doc = docOf(page({}, {rect("a1"), rect("a2"), rect("a3")}, {"a1", "a2", "a3"}));
    const int64_t annotRevision = doc.annotationRevision();
    // The click changes neither the set nor sel, which stays on a3 instead of moving to a2. That
    // way a drag can begin on any member.
    doc.setSel("a2");
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a1", "a2", "a3"})) << "a plain click on a member keeps the selection";
    EXPECT_EQ(doc.activeRef().sel, "a3");
    // A plain click outside the selection replaces it. The id is not checked against the page: a9
    // names no object.
    doc.setSel("a9");
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a9"}));
    doc.setSel("a9", "toggle");
    EXPECT_TRUE(sel(doc).empty());
    EXPECT_EQ(doc.activeRef().sel, std::nullopt);
    doc.setSel("a1", "add");
    doc.setSel("a1", "add");
    // An unknown mode acts as a plain click, and since a2 is not selected it replaces a1.
    doc.setSel("a2", "ADD");
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a2"})) << "modes are case-sensitive";
    EXPECT_EQ(doc.annotationRevision(), annotRevision) << "selecting records no annotation change";

    doc.focusGroupMember("a1");
    doc.setSelMulti({}, false);
    EXPECT_TRUE(sel(doc).empty());
    EXPECT_EQ(doc.activeRef().groupFocusId, "a1") << "an empty result keeps the focus";
    // Duplicates are dropped, the first position is kept, and the last id becomes sel. Unlike the
    // empty selection above, this one ends the focus.
    doc.setSelMulti({"a1", "a1", "a2"}, false);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(doc.activeRef().sel, "a2");
    EXPECT_EQ(doc.activeRef().groupFocusId, std::nullopt);
}

TEST(LayoutDocSelection, SelectAllKeepsGroupsTogether) {
    LayoutDoc doc = docOf(page({grouped(item("L1"), "G1")},
                               {rect("a1"), grouped(rect("a2"), "G1"), grouped(rect("a3"), "G1")}));
    // Plots come before annotations. L1 is met first and brings in the rest of its group, so a2
    // and a3 stand ahead of a1.
    doc.selectAll();
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"L1", "a2", "a3", "a1"}));
    EXPECT_EQ(doc.activeRef().sel, "a1");
    // Even without any page there is an active layout to read, and selecting all leaves an empty
    // set, not an unset one.
    LayoutDoc empty({}, 0, 0);
    empty.selectAll();
    EXPECT_TRUE(empty.activeRef().selSet.has_value());
    EXPECT_TRUE(sel(empty).empty());
}

TEST(LayoutDocSelection, MarqueeAndTargets) {
    PlotItem exact = item("L1", 10, 10);
    exact.w = 80, exact.h = 80;
    PlotItem point = item("L2");  // no frame: a point at the origin
    LayoutDoc doc = docOf(page({exact, point},
                               {rect("a1", 20, 20, 10, 10), grouped(rect("a2", 30, 30, 5, 5), "G1"),
                                grouped(rect("a3", 500, 500, 5, 5), "G1"), rect("a4", 200, 200)}));
    // The box runs from 10 to 90, exactly the frame of L1. a3 lies far outside at 500 and comes in
    // only through its group with a2.
    doc.marqueeSelect(10, 10, 80, 80, false);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"L1", "a1", "a2", "a3"})) << "edges count; a group comes whole";
    doc.marqueeSelect(25, 25, 20, 20, true);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"L1", "a1", "a2", "a3"}));
    doc.clearSel();
    // The box runs from 28 to 38. It overlaps L1 and a1, but only a2 lies wholly inside, so
    // overlap alone does not select.
    doc.marqueeSelect(28, 28, 10, 10, true);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a2"})) << "an additive marquee never expands groups";
    doc.marqueeSelect(-1, -1, 2, 2, false);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"L2"}));
    doc.focusGroupMember("a2");
    // A marquee that hits nothing clears the selection but leaves the focus.
    doc.marqueeSelect(1000, 1000, 1, 1, false);
    EXPECT_TRUE(sel(doc).empty());
    EXPECT_EQ(doc.activeRef().groupFocusId, "a2");

    doc.setSelMulti({"L1", "a1", "L2"}, false);
    // For a selected plot the targets are all selected plots, without the annotation. An object
    // outside the selection, like a4 below, is its own only target.
    EXPECT_EQ(doc.resolveTargets("L2"), (std::vector<std::string>{"L1", "L2"}));
    EXPECT_EQ(doc.resolveTargets("a4"), (std::vector<std::string>{"a4"}));
}

TEST(LayoutDocSelection, GroupAwareClicks) {
    LayoutDoc doc = docOf(page({}, {grouped(rect("a1"), "G1"), grouped(rect("a2"), "G1"), rect("a3"),
                                    grouped(rect("a4"), "G2")},
                               {"a3"}));
    // An ungrouped object, an unknown id and a toggle are all left to ordinary click handling, and
    // the call itself changes no selection.
    EXPECT_EQ(doc.groupAwareClick("a3", std::nullopt), Outcome::normal);
    EXPECT_EQ(doc.groupAwareClick("zz", std::nullopt), Outcome::normal);
    EXPECT_EQ(doc.groupAwareClick("a1", "toggle"), Outcome::normal);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a3"}));

    // The members are listed in page order, while sel is the one clicked.
    EXPECT_EQ(doc.groupAwareClick("a2", std::nullopt), Outcome::selectedWholeGroup);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(doc.activeRef().sel, "a2");
    // Clicking a group that is already wholly selected only announces the focus; the test has to
    // set it with focusGroupMember. After that the same click counts as normal.
    EXPECT_EQ(doc.groupAwareClick("a1", std::nullopt), Outcome::focusPending);
    doc.focusGroupMember("a1");
    EXPECT_EQ(doc.groupAwareClick("a1", std::nullopt), Outcome::normal);
    EXPECT_EQ(doc.groupAwareClick("a4", "add"), Outcome::additiveFocusPending);
    // While a1 has the focus, a click on another member goes back to the whole group.
    EXPECT_EQ(doc.groupAwareClick("a2", std::nullopt), Outcome::selectedWholeGroup);

    doc.setSelMulti({"a3"}, false);
    // Adding one member brings in its whole group behind what was already selected.
    EXPECT_EQ(doc.groupAwareClick("a1", "add"), Outcome::expandedSelection);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a3", "a1", "a2"}));
    EXPECT_EQ(doc.groupAwareClick("a1", "add"), Outcome::normal) << "all members already in, among others";

    // A single-member group: whole group first, then the focus.
    doc.clearSel();
    EXPECT_EQ(doc.groupAwareClick("a4", std::nullopt), Outcome::selectedWholeGroup);
    EXPECT_EQ(doc.groupAwareClick("a4", std::nullopt), Outcome::focusPending);
    // A group without members changes nothing and reports false.
    EXPECT_FALSE(doc.selectWholeGroupReturningFromFocus("G9"));
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a4"}));
}

TEST(LayoutDocGroups, GroupNestAndUngroup) {
    LayoutDoc doc = docOf(page({}, {rect("a1"), rect("a2"), rect("a3")}, {"a1"}));
    doc.groupSelected();
    EXPECT_FALSE(doc.canUndo()) << "one selected object is no group";

    doc.setSelMulti({"a1", "a2"}, false);
    const int64_t annotRevision = doc.annotationRevision();
    doc.groupSelected();
    EXPECT_EQ(doc.annotationRevision(), annotRevision) << "grouping journals no annotation ids";
    const std::string g1 = *doc.activeRef().annots[0].groupId;
    EXPECT_EQ(doc.activeRef().annots[1].groupId, g1);
    EXPECT_EQ(doc.activeRef().annots[0].groupStack, std::nullopt);
    EXPECT_FALSE(doc.canGroupSelected()) << "exactly one whole group";
    doc.setSelMulti({"a1", "a2", "a3"}, false);
    EXPECT_TRUE(doc.canGroupSelected());
    // Nesting makes the new group the current one and puts the old id on the stack. a3 had no
    // group before, so its stack stays unset.
    doc.groupSelected();
    const std::string g2 = *doc.activeRef().annots[2].groupId;
    EXPECT_NE(g1, g2);
    EXPECT_EQ(doc.activeRef().annots[0].groupStack, (std::vector<std::string>{g1}));
    EXPECT_EQ(doc.activeRef().annots[2].groupStack, std::nullopt);

    doc.setSelMulti({"a1"}, false);
    // One selected member is enough to dissolve the outer group for all three. a1 and a2 fall back
    // to the inner group from their stacks, a3 ends up without one, and the selection is not
    // widened.
    EXPECT_TRUE(doc.ungroupSelected());
    EXPECT_EQ(doc.activeRef().annots[0].groupId, g1);
    EXPECT_EQ(doc.activeRef().annots[1].groupId, g1);
    EXPECT_EQ(doc.activeRef().annots[0].groupStack, std::nullopt);
    EXPECT_EQ(doc.activeRef().annots[2].groupId, std::nullopt);
    EXPECT_EQ(sel(doc), (std::vector<std::string>{"a1"}));
}

TEST(LayoutDocGroups, EdgeRules) {
    Annotation emptyStack = rect("a2");
    emptyStack.groupStack = std::vector<std::string>{};
    LayoutDoc doc = docOf(page({item("L1")}, {rect("a1"), emptyStack}, {"L1"}));
    EXPECT_TRUE(doc.canUngroupSelected());
    // The plot has no group to dissolve, so the call reports false and pushes no undo step.
    EXPECT_FALSE(doc.ungroupSelected());
    EXPECT_FALSE(doc.canUndo());

    doc.setSelMulti({"a1", "a2"}, false);
    doc.groupSelected();
    // An empty stack and an unset one are different values, and both grouping and ungrouping have
    // to preserve the difference.
    EXPECT_EQ(doc.activeRef().annots[1].groupStack, std::vector<std::string>{}) << "an empty stack stays empty";
    EXPECT_TRUE(doc.ungroupSelected());
    EXPECT_EQ(doc.activeRef().annots[1].groupId, std::nullopt);
    EXPECT_EQ(doc.activeRef().annots[1].groupStack, std::vector<std::string>{});

    // With a member in focus every object counts alone.
    doc.setSelMulti({"a1", "a2"}, false);
    doc.groupSelected();
    EXPECT_FALSE(doc.canGroupSelected());
    // Editing a copy of the page and setting it back changes the focus alone and leaves both
    // members selected.
    Layout l = doc.active();
    l.groupFocusId = "a1";
    doc.setActive(l);
    EXPECT_TRUE(doc.canGroupSelected());
}

// Grouping needs two units: a group counts as one only when every member, plot or annotation, is
// selected; otherwise each selected object counts alone.
TEST(LayoutDocGroups, CanGroupCountsAWholeGroupAsOne) {
    const Layout start = page({grouped(item("L1"), "G1")},
                              {grouped(rect("a1"), "G1"), grouped(rect("a2"), "G1"), grouped(rect("a3"), "G2"),
                               grouped(rect("a4"), "G2"), rect("a5")},
                              {});
    // G1 has three members, a plot and two annotations, so a selection covers it only with all of
    // L1, a1 and a2.
    const std::vector<std::pair<std::vector<std::string>, bool>> rows = {
        {{"a1", "a2", "L1"}, false},  // one whole group, a plot among its members
        {{"a1", "a2"}, true},         // its plot left out: two objects
        {{"a1", "L1"}, true},         // an annotation left out
        {{"a3", "a4"}, false},
        {{"a4", "a3", "a5"}, true},
        {{"a1", "a2", "L1", "a3", "a4"}, true},  // two whole groups
        {{"a5"}, false},
        {{"gone", "a5"}, true},  // an id of no object still counts alone
    };
    LayoutDoc doc = docOf(start);
    for (const auto& [selection, expected] : rows) {
        // One document serves every row because each call replaces the selection. Ids that name no
        // object are kept, which the last row depends on.
        doc.setSelMulti(selection, false);
        EXPECT_EQ(doc.canGroupSelected(), expected) << ::testing::PrintToString(selection);
    }
}
