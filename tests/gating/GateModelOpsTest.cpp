/*
 * Exercises the functions that edit and query a gate tree, which is held as a table keyed by id
 * plus a list giving the gates' order. Children are not stored: a gate names its parent, so a walk
 * down the tree has to look through the order list, and a gate missing from that list is not found
 * as a child. Most tests build a small sample, call one operation on its table and list, and then
 * compare ids, parents, links and groups. A counting id source makes the ids of new gates
 * predictable, which lets the tests check the order in which copies are made.
 */
#include "gating/GateModelOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace kestrilo;
using namespace kestrilo::GateModelOps;

namespace {

// Leaves name, group, link and geometry at their defaults, so a test sets only the fields it is
// about.
GateObj gate(std::string id, std::string type, std::optional<std::string> parent = std::nullopt) {
    GateObj g;
    g.id = std::move(id);
    g.type = std::move(type);
    g.parentId = std::move(parent);
    return g;
}

// Keeps the table and the order list in step for gates put in through add. Tests that need the two
// to disagree write to gates or order directly.
struct Sample {
    GateTable gates;
    GateOrder order;
    GateObj& add(GateObj g) {
        // The id is read for the list and for the table key before g is moved from, because the
        // move may leave g.id empty.
        order.push_back(g.id);
        auto& slot = gates[g.id];
        slot = std::move(g);
        // Hands back the stored gate rather than the argument, so fields set through the result
        // land in the table.
        return slot;
    }
};

// The session's id closure: "g" and a counter, recording the ids handed out.
struct Counter {
    // Aggregate initialisation sets the first number: Counter{5} hands out g5, then g6.
    int64_t next = 1;
    std::vector<std::string> given;
    NextGid fn() {
        // The closure holds a pointer to this counter, so the counter must outlive it and stay
        // where it is. Calling fn() again continues the same numbering.
        return [this] {
            given.push_back("g" + std::to_string(next++));
            return given.back();
        };
    }
};

}  // namespace

// --- Names, colours and in-place edits --------------------------------------------------------------

TEST(GateModelOpsNaming, SuggestedNamesCountOnlyTheirKinds) {
    Sample s;
    s.add(gate("g1", "rect"));
    s.add(gate("g2", "range"));
    s.add(gate("g3", "rect"));
    s.add(gate("g4", "poly"));
    s.add(gate("g5", "freehand"));
    s.order.push_back("ghost");  // listed without a gate: skipped
    // The number is the count of listed gates of that kind plus one: g1 and g3 are rects, so the
    // next is R3. Ranges share the letter R but are counted apart, which gives R2 for the second
    // range.
    EXPECT_EQ(suggestGateName(s.gates, s.order, "rect"), "R3");
    EXPECT_EQ(suggestGateName(s.gates, s.order, "range"), "R2");
    EXPECT_EQ(suggestGateName(s.gates, s.order, "ellipse"), "O1");
    // Polygon and freehand gates share one count: g4 and g5 make two, so either kind gets P3.
    EXPECT_EQ(suggestGateName(s.gates, s.order, "freehand"), "P3");
    EXPECT_EQ(suggestGateName(s.gates, s.order, "poly"), "P3");
    // A quad gets a bare letter without a number, and a kind with no letter of its own falls back
    // to the plain word.
    EXPECT_EQ(suggestGateName(s.gates, s.order, "quad"), "Q");
    EXPECT_EQ(suggestGateName(s.gates, s.order, "bisector"), "Gate");
    EXPECT_EQ(suggestGateName(s.gates, s.order, "Rect"), "Gate");  // kinds are case-sensitive
}

TEST(GateModelOpsNaming, FinalizedNamesAreTrimmedOrFallBackToTheId) {
    // A name that is only whitespace counts as no name, the same as an absent one.
    EXPECT_EQ(finalizeGateName(std::string(" \t\n "), "g4"), "Gate g4");
    EXPECT_EQ(finalizeGateName(std::nullopt, "g12"), "Gate g12");
    EXPECT_EQ(finalizeGateName(std::string("  CD4+ \n"), "g1"), "CD4+");
    EXPECT_EQ(finalizeGateName(std::string("\u3000生細胞\u3000"), "g1"), "生細胞");  // ideographic space
}

TEST(GateModelOpsColour, HslToHex) {
    EXPECT_EQ(hslToHex(0, 100, 50), "#ff0000");
    EXPECT_EQ(hslToHex(120, 100, 50), "#00ff00");
    EXPECT_EQ(hslToHex(240, 100, 50), "#0000ff");
    EXPECT_EQ(hslToHex(0, 0, 100), "#ffffff");
    EXPECT_EQ(hslToHex(0, 0, 0), "#000000");
    const std::string fromNaN = hslToHex(std::nan(""), 100, 50);  // no out-of-range conversion
    // Seven characters are the hash sign and six hex digits. The colour itself is left open for
    // NaN; only the form of the text is fixed.
    EXPECT_EQ(fromNaN.size(), 7u);
    EXPECT_EQ(fromNaN.find_first_not_of("#0123456789abcdef"), std::string::npos);
    EXPECT_EQ(hslToHex(0, 100, 150), "#ffffff");  // over-bright values clamp to 255
}

TEST(GateModelOpsColour, RandomColoursAreOnTheHueCircleAtFixedSaturation) {
    std::set<std::string> all;
    std::set<std::string> expected;
    // The hue takes whole degrees, so 360 inputs cover the full set of colours the generator may
    // return.
    for (int h = 0; h < 360; ++h) expected.insert(hslToHex(h, 70, 42));
    for (int i = 0; i < 400; ++i) {
        const std::string c = randGateColor();
        EXPECT_TRUE(expected.count(c)) << c;
        all.insert(c);
    }
    // Uniform draws would give about 240 different colours in 400 tries, so 100 leaves wide room
    // for chance while a generator stuck on a few hues still fails.
    EXPECT_GT(all.size(), 100u);
}

TEST(GateModelOpsEdit, QuadCentreMovesTheInnerCornerOfEveryGateOfTheSet) {
    Sample s;
    // Each gate of q9 holds the shared corner (500, 300) in one x bound and one y bound. Its other
    // two bounds lie far out at plus or minus 1e12 and must not move with the corner.
    auto quad = [&](std::string id, double x0, double x1, double y0, double y1, std::string set) {
        GateObj& g = s.add(gate(std::move(id), "quad"));
        g.geom.x0 = x0, g.geom.x1 = x1, g.geom.y0 = y0, g.geom.y1 = y1;
        g.quadId = std::move(set);
    };
    quad("g1", -1e12, 500, -1e12, 300, "q9");
    quad("g2", 500, 1e12, -1e12, 300, "q9");
    quad("g3", 500, 1e12, 300, 1e12, "q9");
    quad("g4", -1e12, 500, 300, 1e12, "q9");
    // Has the same bounds as g1 but another set id, so it shows that gates are picked by quadId
    // and not by matching coordinates.
    quad("g5", -1e12, 500, -1e12, 300, "q10");
    s.gates["g6"] = s.gates["g1"];  // of the set but not listed in the order: untouched
    // The copied gate still carries the id g1, so it is set to match its key.
    s.gates["g6"].id = "g6";
    moveQuadCenter(s.gates, s.order, "q9", 700, 400);
    // For g1 the corner is its upper bound on both axes, so x1 and y1 move and x0 stays. For g3 it
    // is the lower bound, so y0 moves instead.
    EXPECT_EQ(s.gates["g1"].geom.x1, 700);
    EXPECT_EQ(s.gates["g1"].geom.x0, -1e12);
    EXPECT_EQ(s.gates["g1"].geom.y1, 400);
    EXPECT_EQ(s.gates["g2"].geom.x0, 700);
    EXPECT_EQ(s.gates["g2"].geom.x1, 1e12);
    EXPECT_EQ(s.gates["g3"].geom.y0, 400);
    EXPECT_EQ(s.gates["g4"].geom.x1, 700);
    EXPECT_EQ(s.gates["g4"].geom.y0, 400);
    EXPECT_EQ(s.gates["g5"].geom.x1, 500);
    EXPECT_EQ(s.gates["g6"].geom.x1, 500);
    // An absent x0 takes the centre.
    GateObj& bare = s.add(gate("g7", "quad"));
    bare.quadId = "q11";
    moveQuadCenter(s.gates, s.order, "q11", 1, 2);
    EXPECT_EQ(s.gates["g7"].geom.x0, 1);
    EXPECT_EQ(s.gates["g7"].geom.y0, 2);
    // Only the lower bounds are filled in; an absent upper bound stays absent.
    EXPECT_FALSE(s.gates["g7"].geom.x1);
}

TEST(GateModelOpsEdit, BisectorSplitAndNormalisation) {
    Sample s;
    s.add(gate("g1", "bisector")).quadId = "q2";
    s.add(gate("g3", "bisector")).quadId = "q2";
    s.add(gate("g4", "bisector")).quadId = "q5";
    // Both halves of q2 must receive the same split, or they would overlap or leave a gap. The
    // gate of q5 keeps an absent c, not a zero.
    moveBisectorSplit(s.gates, s.order, "q2", 1234.5);
    EXPECT_EQ(s.gates["g1"].geom.c, 1234.5);
    EXPECT_EQ(s.gates["g3"].geom.c, 1234.5);
    EXPECT_FALSE(s.gates["g4"].geom.c);

    GateObj& r = s.add(gate("g6", "rect"));
    // The x pair is reversed and must be swapped to 2 and 10, while the equal y pair stays as it
    // is.
    r.geom.x0 = 10, r.geom.x1 = 2, r.geom.y0 = 5, r.geom.y1 = 5;
    GateObj& half = s.add(gate("g7", "rect"));
    // Without x0 there is no pair to order on x, so x1 keeps -3. The y pair is complete and is
    // swapped on its own, from 9 and 1 to 1 and 9.
    half.geom.x1 = -3, half.geom.y0 = 9, half.geom.y1 = 1;
    normalizeGateGeom(s.gates, "g6");
    normalizeGateGeom(s.gates, "g7");
    // An id without a gate is accepted, and the call simply returns.
    normalizeGateGeom(s.gates, "nope");
    EXPECT_EQ(s.gates["g6"].geom.x0, 2);
    EXPECT_EQ(s.gates["g6"].geom.x1, 10);
    EXPECT_EQ(s.gates["g6"].geom.y0, 5);
    EXPECT_FALSE(s.gates["g7"].geom.x0);
    EXPECT_EQ(s.gates["g7"].geom.x1, -3);
    EXPECT_EQ(s.gates["g7"].geom.y0, 1);
    EXPECT_EQ(s.gates["g7"].geom.y1, 9);
}

TEST(GateModelOpsEdit, GroupRenumbering) {
    // Gate gN gets the Nth group of the list, so a result can be compared with a list by position.
    // An absent entry makes a gate that belongs to no group.
    auto table = [](std::vector<std::optional<int64_t>> groups) {
        GateTable t;
        for (size_t i = 0; i < groups.size(); ++i) {
            GateObj g = gate("g" + std::to_string(i), "rect");
            g.groupId = groups[i];
            t[g.id] = g;
        }
        return t;
    };
    // Reads by position rather than by iterating the table, so the result does not depend on the
    // table's own order.
    auto groups = [](const GateTable& t, size_t n) {
        std::vector<std::optional<int64_t>> out;
        for (size_t i = 0; i < n; ++i) out.push_back(t.at("g" + std::to_string(i)).groupId);
        return out;
    };
    using V = std::vector<std::optional<int64_t>>;
    struct MoveCase {
        int64_t from, to;
        V expected;
    };
    // Moving group 1 to place 3 turns 1 into 3, while 2 and 3 step down to 1 and 2. Moving 3 to 1
    // shifts the groups between them up instead. Group 4 lies outside the moved span and keeps its
    // number, and the ungrouped gate stays ungrouped.
    for (const MoveCase& c : {MoveCase{1, 3, {3, 1, 2, 4, std::nullopt}}, MoveCase{3, 1, {2, 3, 1, 4, std::nullopt}},
                              MoveCase{2, 2, {1, 2, 3, 4, std::nullopt}}}) {
        // Renumbering edits the table in place, so each case starts from a new one.
        GateTable t = table({1, 2, 3, 4, std::nullopt});
        renumberGroupIdsAfterGroupMove(t, c.from, c.to);
        EXPECT_EQ(groups(t, 5), c.expected) << c.from << "->" << c.to;
    }
    GateTable t = table({1, 2, 3, std::nullopt});
    renumberGroupIdsAfterGroupDeletion(t, 2);
    // Gates of the deleted group 2 lose their group, and group 3 closes the gap by becoming 2.
    EXPECT_EQ(groups(t, 4), (V{1, std::nullopt, 2, std::nullopt}));
}

TEST(GateModelOpsEdit, LiveRecountCoversTheLinkedSetOnly) {
    std::vector<GateObj> gates{gate("g1", "ellipse")};
    for (const char* id : {"g2", "g3", "g4", "g5"}) {
        gates.push_back(gate(id, "quad"));
        gates.back().quadId = "q6";
    }
    gates.push_back(gate("g7", "rect", "g2"));  // a descendant is not included
    using Set = std::unordered_set<std::string>;
    EXPECT_EQ(gatesNeedingLiveRecount(gates, std::string("g1")), Set{"g1"});
    // Naming one member of a quad set brings in all four, since moving the shared corner changes
    // each of them. A gate with no quadId yields only itself.
    EXPECT_EQ(gatesNeedingLiveRecount(gates, std::string("g3")), (Set{"g2", "g3", "g4", "g5"}));
    EXPECT_TRUE(gatesNeedingLiveRecount(gates, std::nullopt).empty());
    // An unknown id gives an empty set, not a set holding that id.
    EXPECT_TRUE(gatesNeedingLiveRecount(gates, std::string("g99")).empty());
}

// --- Subtree operations -----------------------------------------------------------------------------

TEST(GateModelOpsTree, AncestryAndChains) {
    Sample s;
    s.add(gate("a", "rect"));
    s.add(gate("b", "rect", "a"));
    s.add(gate("c", "rect", "b"));
    // A gate does not count as its own ancestor.
    EXPECT_FALSE(isGateAncestor("a", "a", s.gates));
    EXPECT_TRUE(isGateAncestor("a", "c", s.gates));
    EXPECT_FALSE(isGateAncestor("c", "a", s.gates));
    EXPECT_FALSE(isGateAncestor("a", "zz", s.gates));
    std::vector<std::string> ids;
    for (const GateObj& g : ancestorChain(s.gates, std::string("c"))) ids.push_back(g.id);
    // The chain runs from the root down and includes the gate asked for as its last entry.
    // Functions that rebuild a chain depend on parents coming first.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(ancestorChain(s.gates, std::nullopt).empty());
    EXPECT_TRUE(ancestorChain(s.gates, std::string("zz")).empty());
}

TEST(GateModelOpsTree, ParentCyclesEndEveryWalk) {
    Sample s;
    // Gates a and b are each other's parent and c is its own, so a walk that only stops at a
    // missing parent would never end.
    s.add(gate("a", "rect", "b"));
    s.add(gate("b", "rect", "a"));
    s.add(gate("c", "rect", "c"));
    EXPECT_TRUE(isGateAncestor("a", "b", s.gates));
    // This id is nowhere in the cycle, so the walk can end only by noticing a gate it has already
    // passed.
    EXPECT_FALSE(isGateAncestor("x", "b", s.gates));
    EXPECT_EQ(ancestorChain(s.gates, std::string("a")).size(), 2u);
    EXPECT_EQ(matchPopByName(s.gates, std::string("a"), s.gates, s.order), std::nullopt);
    // The walk does reach a and b, but neither has a linkId, so nothing is collected.
    EXPECT_EQ(subtreeLinkIds(s.gates, s.order, "a").size(), 0u);
    Counter counter;
    GateTable dst;
    GateOrder dstOrder;
    cloneSubtree(s.gates, s.order, "a", dst, dstOrder, std::nullopt, GroupOverride::keep(), false, counter.fn());
    EXPECT_EQ(dstOrder.size(), 2u);
    // Getting the source id back is the sign that nothing was copied, so a different id shows that
    // the self-parented gate was cloned.
    EXPECT_NE(cloneSubtreeIndependent(s.gates, s.order, "c", std::nullopt, std::nullopt, counter.fn()), "c");
    EXPECT_EQ(deleteGateSubtree(s.gates, s.order, "a"), (std::unordered_set<std::string>{"a", "b"}));
}

TEST(GateModelOpsTree, MatchPopByNameUsesLabelsAndFirstCandidate) {
    Sample ref;
    // The gate looked up is g7 under P1, so a match in another sample must follow the labels P1,
    // then g7, from the root down.
    ref.add(gate("g1", "rect")).name = "P1";
    ref.add(gate("g7", "rect", "g1"));  // unnamed: its id is its label
    struct Case {
        const char* what;
        std::function<void(Sample&)> build;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"child named like the id", [](Sample& t) {
             t.add(gate("t1", "rect")).name = "P1";
             t.add(gate("t2", "rect", "t1")).name = "g7";
         }, "t2"},
        {"unnamed child with that id", [](Sample& t) {
             t.add(gate("t1", "rect")).name = "P1";
             t.add(gate("g7", "rect", "t1"));
         }, "g7"},
        {"first sibling in order wins", [](Sample& t) {
             t.add(gate("t1", "rect")).name = "P1";
             // Listed before t2 although its id sorts after it, so the order list decides and not
             // the id.
             t.add(gate("t3", "rect", "t1")).name = "g7";
             t.add(gate("t2", "rect", "t1")).name = "g7";
         }, "t3"},
        {"same label under another parent", [](Sample& t) {
             t.add(gate("t1", "rect")).name = "P1";
             t.add(gate("t0", "rect")).name = "X";
             // The label fits, but its parent is X, and a match needs the labels to agree at each
             // level.
             t.add(gate("t2", "rect", "t0")).name = "g7";
         }, std::nullopt},
        {"an empty name is a label of its own", [](Sample& t) {
             t.add(gate("t1", "rect")).name = "P1";
             // An empty name is present, so it is used as the label and the fallback to the id
             // does not apply, even though the id would have matched.
             t.add(gate("g7", "rect", "t1")).name = "";
         }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample t;
        c.build(t);
        EXPECT_EQ(matchPopByName(ref.gates, std::string("g7"), t.gates, t.order), c.expected);
    }
    Sample t;
    t.add(gate("t1", "rect")).name = "P1";
    EXPECT_EQ(matchPopByName(ref.gates, std::nullopt, t.gates, t.order), std::nullopt);
    EXPECT_EQ(matchPopByName(ref.gates, std::string("unknown"), t.gates, t.order), std::nullopt);
    EXPECT_EQ(matchPopByName(ref.gates, std::string("g1"), t.gates, t.order), "t1");
}

TEST(GateModelOpsTree, ResolveOrCreateReusesOnlyGatesOfAFittingScope) {
    // The source gate is marked unique and carries a link, so the checks below can tell what a
    // created copy does not take over.
    const GateObj a = [] { GateObj g = gate("s1", "rect"); g.name = "Lymph"; g.unique = true; g.linkId = "s1"; return g; }();
    const GateObj b = [] { GateObj g = gate("s2", "ellipse", "s1"); g.name = "CD3"; return g; }();
    struct Case {
        const char* what;
        std::optional<int64_t> existingGroup;
        std::optional<int64_t> target;
        bool reused;
    };
    // A gate without a group fits any target, and a grouped gate fits only the same group. A
    // group-2 gate is therefore not reused when no target group is given.
    const Case cases[] = {
        {"all-samples gate into group 2", std::nullopt, 2, true},
        {"group-2 gate into group 2", 2, 2, true},
        {"group-1 gate into group 2", 1, 2, false},
        {"all-samples gate, no target group", std::nullopt, std::nullopt, true},
        {"group-2 gate, no target group", 2, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sample t;
        GateObj& existing = t.add(gate("t1", "rect"));
        existing.name = "Lymph";
        existing.groupId = c.existingGroup;
        Counter counter{50};
        std::unordered_map<std::string, std::string> links;
        const auto last = resolveOrCreateAncestorChain(t.gates, t.order, {a, b}, c.target, links, counter.fn());
        // No gate named CD3 exists, so it is created in each case. Reusing Lymph takes one new id;
        // otherwise Lymph needs one as well, which makes two.
        const size_t created = c.reused ? 1 : 2;
        ASSERT_EQ(counter.given.size(), created);
        EXPECT_EQ(last, counter.given.back());
        const GateObj& leaf = t.gates.at(*last);
        EXPECT_EQ(leaf.name, "CD3");
        EXPECT_EQ(leaf.type, "ellipse");
        EXPECT_EQ(leaf.groupId, c.target);
        // The leaf hangs under the reused t1, or else under the new root, whose id was handed out
        // first.
        EXPECT_EQ(leaf.parentId, c.reused ? "t1" : counter.given.front());
        if (!c.reused) {
            const GateObj& root = t.gates.at(counter.given.front());
            EXPECT_FALSE(root.unique);
            // The link map was empty, so the first copy starts a link set under its own id instead
            // of keeping the source's s1.
            EXPECT_EQ(root.linkId, root.id);
            EXPECT_EQ(root.parentId, std::nullopt);
        }
    }
    Sample t;
    Counter counter;
    std::unordered_map<std::string, std::string> links;
    EXPECT_EQ(resolveOrCreateAncestorChain(t.gates, t.order, {}, std::nullopt, links, counter.fn()), std::nullopt);
}

TEST(GateModelOpsTree, SharedLinkMapLinksTheCopiesMadeInTwoSamples) {
    GateObj a = gate("s1", "rect");
    a.name = "Lymph";
    GateObj b = gate("s2", "rect", "s1");
    b.name = "T";
    Counter counter{10};
    // Maps a source gate's id to the link its copies share. Passing the same map to both calls is
    // what ties the two samples together.
    std::unordered_map<std::string, std::string> links;
    Sample one, two;
    resolveOrCreateAncestorChain(one.gates, one.order, {a, b}, std::nullopt, links, counter.fn());
    resolveOrCreateAncestorChain(two.gates, two.order, {a, b}, std::nullopt, links, counter.fn());
    EXPECT_EQ(counter.given, (std::vector<std::string>{"g10", "g11", "g12", "g13"}));
    // The first call recorded s1 as g10, so the second call links its own copy g12 to g10. With a
    // new map, g12 would link to itself.
    EXPECT_EQ(two.gates.at("g12").linkId, "g10");
    EXPECT_EQ(two.gates.at("g13").linkId, "g11");
    EXPECT_EQ(two.gates.at("g13").parentId, "g12");
    EXPECT_EQ(links.at("s1"), "g10");
}

TEST(GateModelOpsTree, CloneSubtreeIsPreOrderAndKeepsLinks) {
    // The tree is r with children X and Y, and Z below X. Depth first gives r, X, Z, Y, whereas
    // level by level would put Y before Z. The unrelated root sits between them in the list and
    // must be skipped.
    Sample src;
    GateObj& root = src.add(gate("r", "rect"));
    root.linkId = "L0";
    root.groupId = 1;
    root.unique = true;
    src.add(gate("X", "rect", "r")).linkId = "LX";
    src.add(gate("other", "rect"));
    src.add(gate("Z", "poly", "X")).linkId = "LZ";
    src.add(gate("Y", "ellipse", "r")).linkId = "LY";
    src.gates["hidden"] = gate("hidden", "rect", "r");  // not in the order: never found as a child

    // Three choices for the copies' group: the source's, none at all, and group 4. Setting no
    // group has to differ from keeping the source's.
    for (const GroupOverride ov : {GroupOverride::keep(), GroupOverride::set(std::nullopt), GroupOverride::set(4)}) {
        Counter counter{100};
        Sample dst;
        cloneSubtree(src.gates, src.order, "r", dst.gates, dst.order, std::string("P"), ov, true, counter.fn());
        EXPECT_EQ(dst.order, (GateOrder{"g100", "g101", "g102", "g103"}));
        EXPECT_EQ(dst.gates.at("g100").parentId, "P");
        EXPECT_EQ(dst.gates.at("g101").linkId, "LX");
        EXPECT_EQ(dst.gates.at("g102").linkId, "LZ");
        EXPECT_EQ(dst.gates.at("g102").parentId, "g101");
        EXPECT_EQ(dst.gates.at("g103").linkId, "LY");
        EXPECT_EQ(dst.gates.at("g103").parentId, "g100");
        // The mark is dropped from the copy although the source root has it.
        EXPECT_FALSE(dst.gates.at("g100").unique);
        EXPECT_EQ(dst.gates.at("g100").groupId, ov.keepSource ? std::optional<int64_t>(1) : ov.groupId);
    }
    Counter counter;
    Sample dst;
    cloneSubtree(src.gates, src.order, "missing", dst.gates, dst.order, std::nullopt, GroupOverride::keep(), false,
                 counter.fn());
    // An unknown root must not use up an id.
    EXPECT_TRUE(counter.given.empty());
    EXPECT_TRUE(dst.gates.empty());
}

TEST(GateModelOpsTree, CloneWithinOneSampleReadsTheTableAsItWas) {
    Sample s;
    s.add(gate("a", "rect"));
    s.add(gate("b", "rect", "a"));
    Counter counter{5};
    // Copy a under its own child: the copies must not be copied again.
    cloneSubtree(s.gates, s.order, "a", s.gates, s.order, std::string("b"), GroupOverride::keep(), false,
                 counter.fn());
    // Source and destination are the same table here. Once g5 hangs under b, a live look at b's
    // children would find it and go on copying; two new ids show that this did not happen.
    EXPECT_EQ(s.order, (GateOrder{"a", "b", "g5", "g6"}));
    EXPECT_EQ(s.gates.at("g5").parentId, "b");
    EXPECT_EQ(s.gates.at("g6").parentId, "g5");
}

TEST(GateModelOpsTree, IndependentCloneGetsLinksOfItsOwn) {
    Sample s;
    GateObj& a = s.add(gate("a", "rect"));
    a.linkId = "La";
    a.unique = true;
    s.add(gate("b", "rect", "a")).linkId = "Lb";
    Counter counter{7};
    // Returns the id of the new root, which takes the given parent and group 3.
    EXPECT_EQ(cloneSubtreeIndependent(s.gates, s.order, "a", std::string("b"), 3, counter.fn()), "g7");
    EXPECT_EQ(s.order, (GateOrder{"a", "b", "g7", "g8"}));
    // Each copy links to itself instead of to La or Lb, so it is not tied to its source.
    EXPECT_EQ(s.gates.at("g7").linkId, "g7");
    EXPECT_EQ(s.gates.at("g7").parentId, "b");
    EXPECT_EQ(s.gates.at("g7").groupId, 3);
    EXPECT_FALSE(s.gates.at("g7").unique);
    EXPECT_EQ(s.gates.at("g8").linkId, "g8");
    EXPECT_EQ(s.gates.at("g8").parentId, "g7");
    // With no such gate, the id passed in comes back and no new id is drawn, so the count stays at
    // two.
    EXPECT_EQ(cloneSubtreeIndependent(s.gates, s.order, "nope", std::nullopt, std::nullopt, counter.fn()), "nope");
    EXPECT_EQ(counter.given.size(), 2u);
}

TEST(GateModelOpsTree, SubtreeLinksAndDeletion) {
    Sample s;
    s.add(gate("a", "rect")).linkId = "L1";
    s.add(gate("b", "rect", "a")).linkId = "L2";
    s.add(gate("c", "rect", "b"));
    // Repeats the link of a, which the resulting set holds once. Gate c has no link and adds
    // nothing.
    s.add(gate("d", "rect", "a")).linkId = "L1";
    s.add(gate("e", "rect")).linkId = "L9";
    using Set = std::unordered_set<std::string>;
    EXPECT_EQ(subtreeLinkIds(s.gates, s.order, "a"), (Set{"L1", "L2"}));
    EXPECT_TRUE(subtreeLinkIds(s.gates, s.order, "zz").empty());

    // Deletion edits in place, so the leaf case works on a copy and leaves the full tree for the
    // next one.
    Sample leaf = s;
    EXPECT_EQ(deleteGateSubtree(leaf.gates, leaf.order, "c"), Set{"c"});
    EXPECT_EQ(leaf.order, (GateOrder{"a", "b", "d", "e"}));
    EXPECT_FALSE(leaf.gates.count("c"));

    EXPECT_EQ(deleteGateSubtree(s.gates, s.order, "a"), (Set{"a", "b", "c", "d"}));
    EXPECT_EQ(s.order, GateOrder{"e"});
    EXPECT_EQ(s.gates.size(), 1u);
    // The requested id is in the result even when no such gate exists, so a returned id does not
    // prove that something was removed.
    EXPECT_EQ(deleteGateSubtree(s.gates, s.order, "gone"), Set{"gone"});
    EXPECT_EQ(s.gates.size(), 1u);
}

TEST(GateModelOpsTree, DeepChainsAreWalkedWithoutRecursion) {
    // A chain far deeper than any call stack would take if the walks recursed.
    const int depth = 30000;
    Sample s;
    s.add(gate("c0", "rect")).name = "L0";
    // Each gate has one child, and labels differ from ids, so a match in the copy can only come
    // from the names.
    for (int i = 1; i < depth; ++i)
        s.add(gate("c" + std::to_string(i), "rect", "c" + std::to_string(i - 1))).name = "L" + std::to_string(i);
    const std::string leaf = "c" + std::to_string(depth - 1);
    EXPECT_EQ(ancestorChain(s.gates, leaf).size(), size_t(depth));
    EXPECT_TRUE(isGateAncestor("c0", leaf, s.gates));

    Counter counter;
    Sample copy;
    cloneSubtree(s.gates, s.order, "c0", copy.gates, copy.order, std::nullopt, GroupOverride::keep(), false,
                 counter.fn());
    ASSERT_EQ(copy.order.size(), size_t(depth));
    // Copies are made from the root down, so the last id handed out belongs to the leaf. This must
    // be checked before the counter is used again below.
    EXPECT_EQ(matchPopByName(s.gates, leaf, copy.gates, copy.order), counter.given.back());

    Sample rebuilt;
    std::unordered_map<std::string, std::string> links;
    // The target starts empty, so no gate can be reused and the whole chain is created, with the
    // leaf appended last.
    const auto last = resolveOrCreateAncestorChain(rebuilt.gates, rebuilt.order, ancestorChain(s.gates, leaf),
                                                   std::nullopt, links, counter.fn());
    EXPECT_EQ(rebuilt.order.size(), size_t(depth));
    EXPECT_EQ(last, rebuilt.order.back());

    // Removing c1 takes everything below c0, which is 29999 gates.
    EXPECT_EQ(deleteGateSubtree(s.gates, s.order, "c1").size(), size_t(depth - 1));
    EXPECT_EQ(s.order, GateOrder{"c0"});
}
