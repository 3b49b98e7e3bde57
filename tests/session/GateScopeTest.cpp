// Gate scopes and lookups, gate creation, live geometry edits and deletion in scope.
#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"

#include <gtest/gtest.h>

#include <set>

using namespace kestrilo;
using session_test::CallbackLog;
using session_test::gate;
using session_test::named;
using Access = SorvaneAppTestAccess;

namespace {

using Strings = std::vector<std::string>;

using Session = session_test::GateSession;

// Builds the 360 colours that whole-degree hues 0 to 359 give at 70 % saturation and 42 %
// lightness. It serves as a membership table, so hues that round to the same hex string may
// collapse into one entry without harm.
std::set<std::string> allHueColours() {
    std::set<std::string> colours;
    for (int h = 0; h < 360; ++h) colours.insert(GateModelOps::hslToHex(h, 70, 42));
    return colours;
}

}  // namespace

// --- Scopes and lookups ------------------------------------------------------------------------------------

TEST(GateScope, ScopeAndContextFollowTheActiveGroup) {
    Session s;
    s->addGroup("G", {s.ids[2], s.ids[0]});
    s->addGroup("Gone", {s.ids[1]});
    // addGroup leaves the new group active, so All Samples, which is index 0, has to be chosen
    // again before its scope can be read. Added groups count from 1: "G" is 1 and "Gone" is 2.
    s->setActiveGroup(0);
    EXPECT_EQ(s->gateScopeIds(), s.ids) << "All Samples: every loaded sample in load order";
    EXPECT_EQ(s->currentGroupCtx(), GateCtx::allSamples());

    s->setActiveGroup(1);
    EXPECT_EQ(s->gateScopeIds(), (Strings{s.ids[2], s.ids[0]})) << "the group's own order";
    EXPECT_EQ(s->currentGroupCtx(), GateCtx::group(1));

    Access::removeSample(*s.app, s.ids[0]);
    EXPECT_EQ(s->gateScopeIds(), (Strings{s.ids[2]})) << "a member no longer loaded is left out";

    // An index outside the groups (never stored by the session, but possible) acts as All Samples.
    for (const int64_t bad : {int64_t{-1}, int64_t{3}, int64_t{99}}) {
        // With groups 0, 1 and 2 present, -1 lies just below the range, 3 just past it and 99 far
        // outside. The scope is held against order() rather than ids, because ids[0] was removed
        // above and ids still lists it.
        Access::setActiveGroupIndex(*s.app, bad);
        EXPECT_EQ(s->currentGroupCtx(), GateCtx::allSamples()) << bad;
        EXPECT_EQ(s->gateScopeIds(), s->order()) << bad;
    }
}

TEST(GateScope, ASampleListedTwiceInAGroupIsReachedOnce) {
    Session s;
    // The new group is active at once, and the gate below is drawn on ids[0], which is not a
    // member. Sample 1 is therefore changed through the scope alone, and its gate count shows how
    // often the scope reached it: a scope that kept the duplicate would add two gates in each
    // step.
    s->addGroup("Twice", {s.ids[1], s.ids[1], s.ids[2]});
    EXPECT_EQ(s->gateScopeIds(), (Strings{s.ids[1], s.ids[2]}));
    const auto drawn = s->addRectGate(s.ids[0], 0, 1, 0, 1, 0, 1, std::nullopt, std::string("D"));
    EXPECT_EQ(s.order(1).size(), 1u) << "one copy from one drawing";
    s->copyGateToGroupScope(s.ids[0], *drawn, 1);
    EXPECT_EQ(s.order(1).size(), 2u) << "one group copy";
    s.add(0, named("all", "All"));
    // The geometry argument is the shape before the edit, here an empty one. The gate belongs to
    // All Samples and the edit is committed for group 1, so the result is a new group gate in the
    // members, which takes sample 1 from two gates to three.
    s->commitGateEdit(s.ids[0], "all", GateGeom{}, GateCtx::group(1));
    EXPECT_EQ(s.order(1).size(), 3u) << "one new group gate";
    // Deletion takes one linked gate from each sample in scope, so sample 1 goes from three gates
    // to two although the group lists it twice.
    s->performDeleteGateInScope(s.ids[0], *drawn, true);
    EXPECT_EQ(s.order(1).size(), 2u);
}

TEST(GateScope, LookupsOfUnknownSamplesAreEmptyAndGatesSkipDanglingIds) {
    Session s;
    EXPECT_EQ(s->fileWs("f-none"), FileWs());
    EXPECT_TRUE(s->gates("f-none").empty());
    EXPECT_TRUE(s->gatesDescById("f-none").empty());
    EXPECT_FALSE(s->matchPopByName("f-none", "g1", s.ids[0]));
    EXPECT_FALSE(s->populationCount("f-none", std::nullopt));

    s.add(0, named("g1", "A"));
    s.add(0, named("g2", "B", "g1"));
    // The order list is written directly, reversed and with an id that has no record. gates() must
    // follow this list rather than the order of insertion, and pass over "missing" instead of
    // failing on it.
    Access::edit(*s.app, s.ids[0]).gateOrder = {"g2", "missing", "g1"};
    const std::vector<GateObj> listed = s->gates(s.ids[0]);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "g2");
    EXPECT_EQ(listed[1].id, "g1");

    FileWs ws = s->fileWs(s.ids[0]);
    EXPECT_FALSE(ws.spilloverNames);
    EXPECT_FALSE(ws.spilloverMat);
    EXPECT_EQ(ws.gates.size(), 2u);
    // The off-diagonal values differ, 0.1 and 0.2, so a transposed matrix would show. The snapshot
    // has to be fetched again afterwards, since ws is a separate object filled before the
    // spillover existed.
    Access::edit(*s.app, s.ids[0]).spill = Spillover{{"FL1-A", "FL2-A"}, {{1, 0.1}, {0.2, 1}}};
    ws = s->fileWs(s.ids[0]);
    EXPECT_EQ(ws.spilloverNames, (Strings{"FL1-A", "FL2-A"}));
    EXPECT_EQ(ws.spilloverMat, (std::vector<std::vector<double>>{{1, 0.1}, {0.2, 1}}));
    EXPECT_FALSE(ws.compHiddenChans);

    const auto descs = s->gatesDescById(s.ids[0]);
    EXPECT_EQ(descs.size(), 2u);
    EXPECT_TRUE(descs.count("g1") && descs.count("g2"));

    // The session's match reads the two samples' tables: B under A, not a top-level B.
    s.add(1, named("h1", "B"));
    // g2 is B under A, while sample 1 so far has only a top-level B. The match compares the whole
    // chain of names from the top, so an equal last name is not enough. Once h2, h3 and h4 exist,
    // two gates fit and the earlier one wins.
    EXPECT_FALSE(s->matchPopByName(s.ids[0], "g2", s.ids[1]));
    s.add(1, named("h2", "A"));
    s.add(1, named("h3", "B", "h2"));
    s.add(1, named("h4", "B", "h2"));
    EXPECT_EQ(s->matchPopByName(s.ids[0], "g2", s.ids[1]), "h3") << "the first sibling in gate order";
    EXPECT_FALSE(s->matchPopByName(s.ids[0], std::nullopt, s.ids[1]));
}

// --- Creation ----------------------------------------------------------------------------------------------

TEST(GateCreation, RectangleFieldsNamesAndGroupScope) {
    Session s;
    s->addGroup("G", {s.ids[0]});
    s->setActiveGroup(0);
    // After the two channels come two x values and then two y values. Both pairs are passed
    // backwards, 5 before 1 and 8 before 2, and creation sorts each one, so the stored bounds are
    // x 1 to 5 and y 2 to 8.
    const auto id = s->addRectGate(s.ids[0], 1, 2, 5, 1, 8, 2, std::nullopt, std::nullopt);
    ASSERT_TRUE(id);
    const GateObj& r = s.g(0, *id);
    EXPECT_EQ(r.type, "rect");
    EXPECT_EQ(r.geom.x0, 1);
    EXPECT_EQ(r.geom.x1, 5);
    EXPECT_EQ(r.geom.y0, 2);
    EXPECT_EQ(r.geom.y1, 8);
    EXPECT_EQ(r.xChan, 1);
    EXPECT_EQ(r.yChan, 2);
    EXPECT_EQ(r.name, "Gate " + *id);
    EXPECT_EQ(r.linkId, *id);
    EXPECT_FALSE(r.groupId) << "All Samples is active";
    EXPECT_FALSE(r.unique);
    EXPECT_FALSE(r.quadId);

    // Leaving out the y channel is what turns the gate into a range, and the y values 7 and 9 are
    // then dropped. The name is trimmed at both ends, newline included; a name of blanks alone
    // falls back to "Gate " and the id, as if none had been given.
    const auto range = s->addRectGate(s.ids[0], 1, std::nullopt, 3, 4, 7, 9, std::nullopt, std::string("  CD4 \n"));
    EXPECT_EQ(s.g(0, *range).type, "range");
    EXPECT_FALSE(s.g(0, *range).geom.y0) << "a range has no y bounds, whatever was passed";
    EXPECT_FALSE(s.g(0, *range).geom.y1);
    EXPECT_FALSE(s.g(0, *range).yChan);
    EXPECT_EQ(s.g(0, *range).name, "CD4");
    const auto blank = s->addRectGate(s.ids[0], 1, 2, 0, 1, 0, 1, std::nullopt, std::string("   "));
    EXPECT_EQ(s.g(0, *blank).name, "Gate " + *blank);

    s->setActiveGroup(1);
    const auto scoped = s->addRectGate(s.ids[0], 1, 2, 0, 1, 0, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(s.g(0, *scoped).groupId, 1);
    // With both trailing flags off, the gate carries no group id although group 1 is active.
    const auto unscoped = s->addRectGate(s.ids[0], 1, 2, 0, 1, 0, 1, std::nullopt, std::nullopt, false, false);
    EXPECT_FALSE(s.g(0, *unscoped).groupId);
    // An explicit type and set id win over the type derived from the channels: two channels would
    // otherwise make this a "rect".
    const auto typed = s->addRectGate(s.ids[0], 1, 2, 0, 1, 0, 1, std::nullopt, std::nullopt, true, false,
                                      std::string("q9"), std::string("quad"));
    EXPECT_EQ(s.g(0, *typed).type, "quad");
    EXPECT_EQ(s.g(0, *typed).quadId, "q9");
}

TEST(GateCreation, PropagatesIntoTheScopeWithIdsInTargetOrder) {
    Session s;
    s.add(0, named("p0", "Lymph"));
    s.add(2, named("p2", "Other"));
    // A fixed counter makes the ids predictable. The drawn gate takes g12 first, then the copies
    // are numbered in load order, g13 in sample 0 and g14 in sample 2, which leaves 15 as the next
    // number. The copies link back to g12, the gate that was drawn.
    Access::setNextGid(*s.app, 12);
    CallbackLog log(*s.app);
    const auto id = s->addRectGate(s.ids[1], 0, 1, 0, 1, 0, 1, std::nullopt, std::string("T"));
    EXPECT_EQ(id, "g12");
    EXPECT_EQ(s.order(0).back(), "g13");
    EXPECT_EQ(s.order(2).back(), "g14");
    EXPECT_EQ(s->nextGid(), 15);
    for (const auto& [i, gid] : {std::pair{size_t(0), "g13"}, std::pair{size_t(2), "g14"}}) {
        EXPECT_EQ(s.g(i, gid).linkId, "g12");
        EXPECT_EQ(s.g(i, gid).name, "T");
        EXPECT_EQ(s.g(i, gid).color, s.g(1, "g12").color);
    }
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    EXPECT_EQ(s.undoCount(), 1u);
    EXPECT_TRUE(s->wsDirty());

    // Under a parent: the copy stands under the same chain of names, or at the top level without one.
    s.add(1, named("p1", "Lymph"));
    // The parent is looked up in each target by name, not by id: p1 is "Lymph" in sample 1 and p0
    // is "Lymph" in sample 0, so the copy there hangs under p0. A target without such a parent
    // still gets its copy.
    const auto child = s->addEllipseGate(s.ids[1], 0, 1, 5, 6, 2, 1, 0.5, std::string("p1"), std::nullopt);
    ASSERT_TRUE(child);
    EXPECT_EQ(s.g(1, *child).geom.space, "disp");
    EXPECT_EQ(s.g(1, *child).geom.angle, 0.5);
    const GateObj& under = s.file(0).gates.at(s.order(0).back());
    EXPECT_EQ(under.parentId, "p0");
    const GateObj& top = s.file(2).gates.at(s.order(2).back());
    EXPECT_FALSE(top.parentId) << "sample c has no Lymph";
    EXPECT_EQ(top.linkId, *child);

    // A group scope reaches its members only.
    s->addGroup("G", {s.ids[1], s.ids[2]});
    const size_t before = s.file(0).gateOrder.size();
    const auto inGroup = s->addPolyGate(s.ids[1], 0, 1, {{0, 0}, {1, 0}, {1, 1}}, std::nullopt, std::nullopt, "poly");
    EXPECT_EQ(s.file(0).gateOrder.size(), before);
    EXPECT_EQ(s.file(2).gates.at(s.order(2).back()).groupId, 1);
    EXPECT_EQ(s.g(1, *inGroup).geom.poly->size(), 3u);
}

TEST(GateCreation, WithoutPropagationOrUndoOnlyTheOwnSampleChanges) {
    Session s;
    CallbackLog log(*s.app);
    // The flags here switch off both the copies and the undo step. The workspace then stays clean
    // and the plots are not refreshed; the files callback is the one notification left.
    const auto id = s->addRectGate(s.ids[0], 0, 1, 0, 1, 0, 1, std::nullopt, std::nullopt, true, false,
                                   std::nullopt, std::nullopt, false);
    ASSERT_TRUE(id);
    EXPECT_TRUE(s.order(1).empty());
    EXPECT_EQ(log.calls, (Strings{"files"}));
    EXPECT_EQ(s.undoCount(), 0u);
    EXPECT_FALSE(s->wsDirty());
}

TEST(GateCreation, QuadrantSetAndBisectorPair) {
    Session s;
    Access::edit(*s.app, s.ids[0]).channels[1].name = "CD3";  // the display name; $PnN stays
    // Set ids and gate ids share one counter. The set takes 5 as "q5", so its four members become
    // g6 to g9, and their eight copies in the other two samples follow from 10 to 17.
    Access::setNextGid(*s.app, 5);
    CallbackLog log(*s.app);
    s->addQuadGate(s.ids[0], 0, 1, 100, 200, std::nullopt);
    // The files callback comes once for each of the four quadrants, but refreshAll and layout run
    // once at the end, and the whole set is one undo step. The bisector pair below reports files
    // once for both halves.
    EXPECT_EQ(log.calls, (Strings{"files", "files", "files", "files", "refreshAll", "layout"}));
    struct Want {
        const char* id;
        const char* name;
        double x0, x1, y0, y1;
    };
    // The centre is (100, 200), and 1e12 in either direction stands for an open side. The
    // quadrants run clockwise from the upper left: Q1 is left and above, Q2 right and above, Q3
    // right and below, Q4 left and below.
    const Want want[] = {{"g6", "Q1", -1e12, 100, 200, 1e12},
                         {"g7", "Q2", 100, 1e12, 200, 1e12},
                         {"g8", "Q3", 100, 1e12, -1e12, 200},
                         {"g9", "Q4", -1e12, 100, -1e12, 200}};
    std::set<std::string> colours;
    // w has to stay a reference into the array: &w - want gives the row number, 0 to 3, which
    // picks the copy at the same place in sample 1's gate order. A loop over values would make
    // that subtraction meaningless.
    for (const Want& w : want) {
        const GateObj& q = s.g(0, w.id);
        EXPECT_EQ(q.name, w.name);
        EXPECT_EQ(q.type, "quad");
        EXPECT_EQ(q.quadId, "q5");
        EXPECT_EQ(q.geom.x0, w.x0) << w.name;
        EXPECT_EQ(q.geom.x1, w.x1) << w.name;
        EXPECT_EQ(q.geom.y0, w.y0) << w.name;
        EXPECT_EQ(q.geom.y1, w.y1) << w.name;
        colours.insert(*q.color);
        // Each member is copied to the other two samples, keeping the set id.
        EXPECT_EQ(s.file(1).gates.at(s.order(1)[&w - want]).quadId, "q5");
    }
    EXPECT_EQ(s.order(1).size(), 4u);
    // One colour shared by the set would leave a single entry. Two are enough to show separate
    // draws, and the check does not depend on four draws all being different.
    EXPECT_GE(colours.size(), 2u) << "each quadrant draws its own colour";
    EXPECT_EQ(s.undoCount(), 1u);

    log.calls.clear();
    // 20 lies beyond the ids the quadrant set and its copies have used, so nothing collides. The
    // pair takes q20 for itself, then g21 for the low half and g22 for the high half.
    Access::setNextGid(*s.app, 20);
    s->addBisectorGate(s.ids[0], 1, 42, std::nullopt);
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    EXPECT_EQ(s.g(0, "g21").name, "CD3 -");
    EXPECT_EQ(s.g(0, "g21").geom.side, "lo");
    EXPECT_EQ(s.g(0, "g22").name, "CD3 +");
    EXPECT_EQ(s.g(0, "g22").geom.side, "hi");
    EXPECT_EQ(s.g(0, "g22").geom.c, 42);
    EXPECT_EQ(s.g(0, "g22").quadId, "q20");
    EXPECT_FALSE(s.g(0, "g22").yChan);
    s->addBisectorGate(s.ids[0], 7, 1, std::nullopt);
    EXPECT_EQ(s.file(0).gates.at(s.order(0)[s.order(0).size() - 2]).name, "X -") << "channel index beyond the sample";
    EXPECT_EQ(s.file(0).gates.at(s.order(0).back()).name, "X +");
}

TEST(GateCreation, RefusalsRecordNothingAndOneUndoRemovesGateAndCopies) {
    struct Creator {
        const char* what;
        std::function<void(Session&, const std::string&)> run;
    };
    const Creator creators[] = {
        {"rect", [](Session& s, const std::string& f) { s->addRectGate(f, 0, 1, 0, 1, 0, 1, std::nullopt, std::nullopt); }},
        {"ellipse", [](Session& s, const std::string& f) { s->addEllipseGate(f, 0, 1, 0, 0, 1, 1, 0, std::nullopt, std::nullopt); }},
        {"poly", [](Session& s, const std::string& f) { s->addPolyGate(f, 0, 1, {{0, 0}, {1, 0}, {1, 1}}, std::nullopt, std::nullopt, "poly"); }},
        {"quad", [](Session& s, const std::string& f) { s->addQuadGate(f, 0, 1, 1, 1, std::nullopt); }},
        {"bisector", [](Session& s, const std::string& f) { s->addBisectorGate(f, 0, 1, std::nullopt); }},
    };
    for (const Creator& c : creators) {
        Session s;
        CallbackLog log(*s.app);
        // An unknown sample has to be refused before anything is taken: even the id counter stays
        // at 1, so a refused gate leaves no gap in the numbering.
        c.run(s, "f-none");
        EXPECT_TRUE(log.calls.empty()) << c.what;
        EXPECT_EQ(s.undoCount(), 0u) << c.what;
        EXPECT_FALSE(s->wsDirty()) << c.what;
        EXPECT_EQ(s->nextGid(), 1) << c.what;

        c.run(s, s.ids[1]);
        for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(s.order(i).empty()) << c.what;
        // A single undo must empty all three samples, whatever the creator made. For the quadrant
        // set that is twelve gates, four in each sample.
        ASSERT_TRUE(s->undoWorkspace()) << c.what;
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(s.order(i).empty()) << c.what << " sample " << i;
        ASSERT_TRUE(s->redoWorkspace());
        EXPECT_FALSE(s.order(2).empty()) << c.what;
    }
    Session s;
    // Two points enclose no area, so the polygon is refused without an undo step; three points, as
    // used above, are accepted.
    EXPECT_FALSE(s->addPolyGate(s.ids[0], 0, 1, {{0, 0}, {1, 1}}, std::nullopt, std::nullopt, "poly"));
    EXPECT_EQ(s.undoCount(), 0u);
}

TEST(GateCreation, ColoursComeFromTheSeededSourceAndNamesAreSuggested) {
    // Each call starts a new session and seeds it before the first gate, so the six colours depend
    // on the seed alone. Without the reseeding, equal lists for equal seeds could not be expected.
    const auto colours = [](uint64_t seed) {
        Session s({"a.fcs"});
        s->seedGateColors(seed);
        Strings out;
        for (int i = 0; i < 6; ++i)
            out.push_back(*s.g(0, *s->addRectGate(s.ids[0], 0, 1, 0, 1, 0, 1, std::nullopt, std::nullopt)).color);
        return out;
    };
    const Strings first = colours(7);
    EXPECT_EQ(first, colours(7));
    EXPECT_NE(first, colours(8));
    const std::set<std::string> valid = allHueColours();
    for (const std::string& c : first) EXPECT_TRUE(valid.count(c)) << c << " is not a hue at 70 % and 42 %";

    Session s({"a.fcs"});
    s.add(0, gate("r1"));
    s.add(0, gate("r2"));
    GateObj range = gate("x1");
    range.type = "range";
    s.add(0, range);
    // The number is the count of gates of the same type plus one: two rectangles give R3, one
    // range gives R2. These gates have empty names, so the count cannot come from names, and both
    // types share the letter R.
    EXPECT_EQ(s->suggestGateName(s.ids[0], "rect"), "R3");
    EXPECT_EQ(s->suggestGateName(s.ids[0], "range"), "R2");
    EXPECT_EQ(s->suggestGateName("f-none", "rect"), "Gate");
}

// --- Live geometry edits -------------------------------------------------------------------------------------

TEST(GateGeometryEdit, EditsTouchOnlyTheOwnSample) {
    Session s;
    s->addQuadGate(s.ids[0], 0, 1, 100, 200, std::nullopt);  // q1, g2..g5, copies elsewhere
    s->addBisectorGate(s.ids[0], 0, 10, std::nullopt);       // q14, g15 g16
    // Sample 1 holds linked copies of everything edited below, so an edit that spread would have
    // something to change there. The quadrant set used numbers 1 to 13 (one set id, four gates,
    // eight copies), which is why the pair starts at q14.
    const SorvaneApp::FileRef other = s->files().at(s.ids[1]);
    Access::markClean(*s.app);
    const size_t depth = s.undoCount();
    CallbackLog log(*s.app);

    // The centre moves from (100, 200) to (150, 50). Only the bounds that meet at the centre
    // follow; the open sides keep their 1e12. For g2 this means x1 goes from 100 to 150 and y0
    // from 200 to 50.
    s->moveQuadCenter(s.ids[0], "q1", 150, 50);
    struct Want {
        const char* id;
        double x0, x1, y0, y1;
    };
    for (const Want& w : {Want{"g2", -1e12, 150, 50, 1e12}, Want{"g3", 150, 1e12, 50, 1e12},
                          Want{"g4", 150, 1e12, -1e12, 50}, Want{"g5", -1e12, 150, -1e12, 50}}) {
        const GateGeom& q = s.g(0, w.id).geom;
        EXPECT_EQ(q.x0, w.x0) << w.id;
        EXPECT_EQ(q.x1, w.x1) << w.id;
        EXPECT_EQ(q.y0, w.y0) << w.id;
        EXPECT_EQ(q.y1, w.y1) << w.id;
    }
    Access::edit(*s.app, s.ids[0]).gates.at("g3").geom.x0.reset();
    s->moveQuadCenter(s.ids[0], "q1", 7, 8);
    EXPECT_EQ(s.g(0, "g3").geom.x0, 7) << "an absent bound takes the centre";
    EXPECT_EQ(s.g(0, "g3").geom.x1, 1e12);

    s->moveBisectorSplit(s.ids[0], "q14", 33);
    EXPECT_EQ(s.g(0, "g15").geom.c, 33);
    EXPECT_EQ(s.g(0, "g16").geom.c, 33);
    EXPECT_EQ(s.g(0, "g16").geom.side, "hi");

    GateGeom fj;
    fj.x0 = 5;
    fj.x1 = 1;
    fj.gateRes = 256;
    fj.chCx = 1, fj.chCy = 2, fj.chRx = 3, fj.chRy = 4, fj.chAngle = 0.1;
    fj.gateChX = FjChanDef{};
    // The geometry is stored with x0 5 and x1 1 still reversed, as can happen while an edge is
    // dragged past its opposite. Sorting is left to normalizeGateGeom. The gateRes, gateChX and ch
    // fields are cleared, while the plain bounds are kept.
    s->setGateGeom(s.ids[0], "g2", fj);
    const GateGeom& set = s.g(0, "g2").geom;
    EXPECT_FALSE(set.gateRes || set.chCx || set.chCy || set.chRx || set.chRy || set.chAngle || set.gateChX);
    EXPECT_EQ(set.x0, 5);
    s->normalizeGateGeom(s.ids[0], "g2");
    EXPECT_EQ(s.g(0, "g2").geom.x0, 1);
    EXPECT_EQ(s.g(0, "g2").geom.x1, 5);
    Access::edit(*s.app, s.ids[0]).gates.at("g2").geom.x1.reset();
    s->normalizeGateGeom(s.ids[0], "g2");
    EXPECT_EQ(s.g(0, "g2").geom.x0, 1) << "one bound alone stays";
    // An edit to an unknown gate must not create an entry in the table, which the count below
    // would reveal.
    s->setGateGeom(s.ids[0], "g-none", fj);
    EXPECT_FALSE(s.file(0).gates.count("g-none"));

    EXPECT_EQ(s.app->files().at(s.ids[1]), other) << "the other samples' records are untouched";
    // Live edits notify nobody, record no undo step and leave the workspace clean. A caller that
    // wants the change undoable and carried to the copies has to push the undo step before the
    // first edit and commit the edit after the last.
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(s->wsDirty());
    EXPECT_EQ(s.undoCount(), depth);
}

// --- Deletion in scope ---------------------------------------------------------------------------------------

TEST(GateDeletion, ConfirmationFollowsUniqueFlagAndActiveGroup) {
    Session s;
    s.add(0, named("g1", "CD4", std::nullopt, "L"));
    GateObj u = named("g2", "CD8", std::nullopt, "L");
    u.unique = true;
    s.add(0, u);
    s.add(0, gate("g3"));
    // The three wordings ask about all samples, this sample only, and all samples within the named
    // group. The unique flag selects the second; otherwise the active group decides, even for a
    // gate like g3 that has no link and no name.
    EXPECT_EQ(s->deleteGateConfirmMessage(s.ids[0], "g1"), "ゲート「CD4」を全サンプルから削除？");
    EXPECT_EQ(s->deleteGateConfirmMessage(s.ids[0], "g2"), "ゲート「CD8」をこのサンプルから削除？");
    EXPECT_EQ(s->deleteGateConfirmMessage(s.ids[0], "g3"), "ゲート「」を全サンプルから削除？");
    s->addGroup("Day 1", {s.ids[1]});
    EXPECT_EQ(s->deleteGateConfirmMessage(s.ids[0], "g1"), "ゲート「CD4」をグループ「Day 1」内の全サンプルから削除？")
        << "worded after the active group, not the gate's";
    EXPECT_FALSE(s->deleteGateConfirmMessage(s.ids[0], "g-none"));
    EXPECT_FALSE(s->deleteGateConfirmMessage("f-none", "g1"));
}

TEST(GateDeletion, LinkedCopiesGoInScopeOnly) {
    Session s({"a.fcs", "b.fcs", "c.fcs", "d.fcs"});
    for (size_t i = 0; i < 4; ++i) {
        s.add(i, named("p" + std::to_string(i), "CD4", std::nullopt, "L"));
        s.add(i, named("k" + std::to_string(i), "Kid", "p" + std::to_string(i)));
    }
    // In d the first copy is detached: the later linked one goes instead.
    Access::edit(*s.app, s.ids[3]).gates.at("p3").unique = true;
    s.add(3, named("p3b", "CD4", std::nullopt, "L"));
    // A second copy inside a stays.
    s.add(0, named("p0b", "CD4", std::nullopt, "L"));
    CallbackLog log(*s.app);

    // The clicked gate goes by its id, so p0b stays although it has the same name and link.
    // Elsewhere the first linked gate that is not unique goes: p1, p2 and p3b. Children go with
    // their parent, and closePlots receives both ids, for instance p0 and k0.
    s->performDeleteGateInScope(s.ids[0], "p0", true);
    EXPECT_EQ(s.order(0), (Strings{"p0b"}));
    EXPECT_TRUE(s.order(1).empty());
    EXPECT_TRUE(s.order(2).empty());
    EXPECT_EQ(s.order(3), (Strings{"p3", "k3"})) << "the unique copy and its child stay";
    EXPECT_EQ(log.calls, (Strings{"closePlots", "closePlots", "closePlots", "closePlots", "files", "refreshAll", "layout"}));
    ASSERT_EQ(log.closed.size(), 4u);
    EXPECT_EQ(log.closed[0], (std::pair<std::string, std::unordered_set<std::string>>{s.ids[0], {"p0", "k0"}}));
    EXPECT_EQ(log.closed[3].second, (std::unordered_set<std::string>{"p3b"}));
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_EQ(s.order(1), (Strings{"p1", "k1"}));

    // A group of two of the four: only their copies go, and the plot's own sample (outside) keeps its gate.
    s->addGroup("G", {s.ids[1], s.ids[2]});
    // The undo brought p0 back. It lies outside the group and here only identifies the linked
    // family, so samples a and d keep their three gates each while b and c are emptied.
    s->performDeleteGateInScope(s.ids[0], "p0", true);
    EXPECT_EQ(s.order(0).size(), 3u);
    EXPECT_TRUE(s.order(1).empty());
    EXPECT_TRUE(s.order(2).empty());
    EXPECT_EQ(s.order(3).size(), 3u);
}

TEST(GateDeletion, UniqueGatesUnlinkedGatesAndStepsThatDeleteNothing) {
    Session s;
    GateObj u = named("u", "U", std::nullopt, "L");
    u.unique = true;
    s.add(0, u);
    s.add(1, named("c", "U", std::nullopt, "L"));
    CallbackLog log(*s.app);
    // The gate still carries link L, so the unique flag alone keeps the deletion from reaching c
    // in sample 1.
    s->performDeleteGateInScope(s.ids[0], "u", true);
    EXPECT_TRUE(s.order(0).empty());
    EXPECT_EQ(s.order(1), (Strings{"c"})) << "its former copies stay";
    EXPECT_EQ(log.calls, (Strings{"closePlots", "files", "refreshAll", "layout"}));

    // An unlinked gate of a sample outside the active group deletes nothing: no step at all.
    s.add(2, gate("lone"));
    s->addGroup("G", {s.ids[0]});
    Access::markClean(*s.app);
    const size_t depth = s.undoCount();
    log.calls.clear();
    // Undo is requested here, yet no step appears: one is recorded only when something is really
    // deleted. The state is marked clean and the depth read after addGroup, so that the group's
    // own changes do not count.
    s->performDeleteGateInScope(s.ids[2], "lone", true);
    EXPECT_EQ(s.order(2), (Strings{"lone"}));
    EXPECT_EQ(s.undoCount(), depth);
    EXPECT_FALSE(s->wsDirty());
    EXPECT_TRUE(log.calls.empty());

    // In scope it goes from its own sample only; without pushesUndo nothing is recorded.
    s->setActiveGroup(0);
    Access::markClean(*s.app);
    // Sample 1 gets an unlinked gate with the same id. Ids are looked up within one sample, so an
    // equal id elsewhere is no link and this gate must survive.
    s.add(1, gate("lone"));
    s->performDeleteGateInScope(s.ids[2], "lone", false);
    EXPECT_TRUE(s.order(2).empty());
    EXPECT_EQ(s.order(1).back(), "lone");
    EXPECT_EQ(s.undoCount(), depth);
    EXPECT_FALSE(s->wsDirty());
}
