// Gate copy and move, edit propagation and commit, attributes on linked copies, and application of a
// gate to a group's scope or its promotion to All Samples.
#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using session_test::CallbackLog;
using session_test::gate;
using session_test::named;
using Access = SorvaneAppTestAccess;

namespace {

using Strings = std::vector<std::string>;

using Session = session_test::GateSession;

// Nothing changed, nothing recorded, nothing announced.
void expectNoStep(const Session& s, const CallbackLog& log, size_t undoCount, const char* what) {
    // The log must be empty and the session clean beforehand. A caller that has already made real
    // edits calls markClean, clears log.calls and takes the undo depth afresh first, otherwise its
    // own earlier steps fail these checks.
    EXPECT_TRUE(log.calls.empty()) << what;
    EXPECT_EQ(s.undoCount(), undoCount) << what;
    EXPECT_FALSE(s->wsDirty()) << what;
}

}  // namespace

// --- Copy and move -------------------------------------------------------------------------------------------

TEST(GateCopy, SubtreeCopiedToAnotherSampleDepthFirstKeepingLinks) {
    // The three endings test how a sample is named in the status line: "Tube_01.FCS" and
    // "Tube_02.lmd" lose their extension, the first in capitals, while "Tube_03.fcs.bak" is shown
    // whole because ".fcs" is not at its end.
    Session s({"Tube_01.FCS", "Tube_02.lmd", "Tube_03.fcs.bak"});
    GateObj p = named("P", "Pop", std::nullopt, "LP", 2);
    p.unique = true;
    p.quadId = "q3";
    p.color = "#123456";
    s.add(0, p);
    s.add(0, named("A", "A", "P", "LA"));
    s.add(0, named("B", "B", "P"));
    s.add(0, named("A1", "A1", "A", "LA1"));
    // A1 is put last, after B, so gateOrder differs from the depth-first order. The copy must
    // follow the tree: P, A, A1, B become g7, g8, g9, g10. Walking gateOrder instead would give g9
    // to B.
    Access::edit(*s.app, s.ids[0]).gateOrder = {"P", "A", "B", "A1"};
    s.add(1, named("t", "Target"));
    // A known counter makes the new ids predictable: four gates copied from 7 use g7 to g10 and
    // leave the counter at 11.
    Access::setNextGid(*s.app, 7);
    CallbackLog log(*s.app);

    s->copyGatingToSample(s.ids[0], "P", s.ids[1], std::string("t"));
    EXPECT_EQ(s.order(1), (Strings{"t", "g7", "g8", "g9", "g10"}));
    EXPECT_EQ(s->nextGid(), 11);
    EXPECT_EQ(s.g(1, "g7").parentId, "t");
    EXPECT_EQ(s.g(1, "g8").parentId, "g7");
    EXPECT_EQ(s.g(1, "g9").parentId, "g8") << "A1 under the copy of A";
    EXPECT_EQ(s.g(1, "g10").parentId, "g7");
    EXPECT_EQ(s.g(1, "g9").name, "A1");
    const GateObj& root = s.g(1, "g7");
    EXPECT_EQ(root.linkId, "LP");
    EXPECT_TRUE(root.unique);
    EXPECT_EQ(root.groupId, 2);
    EXPECT_EQ(root.quadId, "q3");
    EXPECT_EQ(root.color, "#123456");
    EXPECT_FALSE(s.g(1, "g10").linkId) << "an unlinked source gives an unlinked copy";
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout", "status"}));
    EXPECT_EQ(log.statuses, (Strings{"ゲートを Tube_02 に適用しました"}));

    // A and A1 take g11 and g12. The copy of g7's subtree back into the first sample then takes
    // g13 to g16, which is why the counter reads 17 further down.
    s->copyGatingToSample(s.ids[0], "A", s.ids[2], std::nullopt);
    EXPECT_EQ(log.statuses.back(), "ゲートを Tube_03.fcs.bak に適用しました");
    s->copyGatingToSample(s.ids[1], "g7", s.ids[0], std::nullopt);
    EXPECT_EQ(log.statuses.back(), "ゲートを Tube_01 に適用しました");

    // Three copies were made, each one step, so three undos return to the state before the first.
    // The gate "t" stays because adding it through the fixture recorded no step.
    ASSERT_TRUE(s->undoWorkspace());
    ASSERT_TRUE(s->undoWorkspace());
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_EQ(s.order(1), (Strings{"t"}));
    EXPECT_EQ(s.order(0).size(), 4u);
    EXPECT_EQ(s->nextGid(), 17) << "undo does not take ids back";

    Access::markClean(*s.app);
    log.calls.clear();
    const size_t depth = s.undoCount();
    // Four separate refusals: source and target are the same sample, the target is unknown, the
    // source is unknown, and the gate is unknown.
    s->copyGatingToSample(s.ids[0], "P", s.ids[0], std::nullopt);
    s->copyGatingToSample(s.ids[0], "P", "f-none", std::nullopt);
    s->copyGatingToSample("f-none", "P", s.ids[1], std::nullopt);
    s->copyGatingToSample(s.ids[0], "missing", s.ids[1], std::nullopt);
    expectNoStep(s, log, depth, "refused copies");
}

TEST(GateCopy, WithinASampleAndItsRefusals) {
    Session s;
    s.add(0, named("P", "Pop"));
    s.add(0, named("C", "Kid", "P"));
    s.add(0, gate("U"));  // unnamed
    CallbackLog log(*s.app);
    Access::setNextGid(*s.app, 30);
    // The return value is the id of the source gate, not of the copy: "C" comes back although the
    // new gate is g30.
    EXPECT_EQ(s->copyGateWithinFile(s.ids[0], "C", std::string("P")), "C") << "a sibling under its own parent";
    EXPECT_EQ(s.g(0, "g30").parentId, "P");
    EXPECT_EQ(s.g(0, "g30").name, "Kid");
    EXPECT_EQ(log.statuses.back(), "ゲート「Kid」を「Pop」の子としてコピーしました");
    // P now has two children, C and g30, so this copy makes three gates, g31 to g33. The set to
    // copy has to be fixed before the new gates join the sample.
    EXPECT_EQ(s->copyGateWithinFile(s.ids[0], "P", std::nullopt), "P");
    EXPECT_EQ(s.order(0), (Strings{"P", "C", "U", "g30", "g31", "g32", "g33"})) << "the copy never copies itself";
    EXPECT_EQ(log.statuses.back(), "ゲート「Pop」をトップレベルへコピーしました");
    EXPECT_EQ(s->copyGateWithinFile(s.ids[0], "C", std::string("U")), "C");
    EXPECT_EQ(log.statuses.back(), "ゲート「Kid」をトップレベルへコピーしました") << "an unnamed parent: top-level wording";

    Access::markClean(*s.app);
    log.calls.clear();
    const size_t depth = s.undoCount();
    // The target is the gate itself here and its child on the next line. Either would place a copy
    // inside the subtree being copied. The result is empty on refusal, so callers can tell it from
    // a returned id.
    EXPECT_FALSE(s->copyGateWithinFile(s.ids[0], "P", std::string("P")));
    EXPECT_FALSE(s->copyGateWithinFile(s.ids[0], "P", std::string("C"))) << "into its own subtree";
    EXPECT_FALSE(s->copyGateWithinFile(s.ids[0], "P", std::string("missing")));
    EXPECT_FALSE(s->copyGateWithinFile(s.ids[0], "missing", std::nullopt));
    EXPECT_FALSE(s->copyGateWithinFile("f-none", "P", std::nullopt));
    expectNoStep(s, log, depth, "refused copies within a sample");
}

TEST(GateMove, RefusalsAndTheMovedGateGoesLast) {
    Session s;
    s.add(0, named("P", "Pop"));
    s.add(0, named("C", "Kid", "P"));
    s.add(0, named("D", "Deep", "C"));
    s.add(0, named("T", "Top"));
    CallbackLog log(*s.app);
    const size_t depth = s.undoCount();
    const struct {
        const char* what;
        std::string gateId;
        std::optional<std::string> parent;
    } refused[] = {{"top level to top level", "P", std::nullopt}, {"under its current parent", "C", "P"},
                   {"under itself", "P", "P"},                    {"under a descendant", "P", "D"},
                   {"unknown parent", "C", "missing"},            {"unknown gate", "missing", "P"}};
    // The table covers moves that would change nothing (already at the top level, already under
    // that parent), moves that would make a cycle (under itself or a descendant), and unknown ids.
    for (const auto& r : refused) EXPECT_FALSE(s->moveGateInTree(s.ids[0], r.gateId, r.parent)) << r.what;
    EXPECT_FALSE(s->moveGateInTree("f-none", "C", std::nullopt));
    expectNoStep(s, log, depth, "refused moves");

    ASSERT_TRUE(s->moveGateInTree(s.ids[0], "C", std::string("T")));
    // The moved gate's id goes to the end of gateOrder while its child D keeps its place, so D now
    // comes before its parent C. Code that walks gateOrder must not assume that parents come
    // first.
    EXPECT_EQ(s.order(0), (Strings{"P", "D", "T", "C"}));
    EXPECT_EQ(s.g(0, "C").parentId, "T");
    EXPECT_EQ(s.g(0, "D").parentId, "C") << "descendants go along and keep their places";
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout", "status"}));
    EXPECT_EQ(log.statuses.back(), "ゲート「Kid」を「Top」の子に移動しました");
    ASSERT_TRUE(s->moveGateInTree(s.ids[0], "C", std::nullopt));
    EXPECT_EQ(log.statuses.back(), "ゲート「Kid」をトップレベルに移動しました");
    // Two moves succeeded and seven were refused, so exactly two steps were added.
    EXPECT_EQ(s.undoCount(), depth + 2);
}

TEST(GateMove, CarriedToOneLinkedCopyPerSampleWhereTheNameChainExists) {
    Session s({"a.fcs", "b.fcs", "c.fcs", "d.fcs"});
    for (size_t i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        // The Lymph gates carry no link id, so the new parent in another sample can be found by
        // its name alone. The CD4 gates share "link" and are the family that moves.
        s.add(i, named("L" + n, "Lymph"));
        s.add(i, named("G" + n, "CD4", std::nullopt, "link"));
    }
    // b: the first copy is detached, so the later linked one moves.
    Access::edit(*s.app, s.ids[1]).gates.at("G1").unique = true;
    // G1 comes first in b but is unique, so the search for b's linked copy has to pass over it and
    // go on to G1b.
    s.add(1, named("G1b", "CD4", std::nullopt, "link"));
    // c: no Lymph counterpart, so its copy stays.
    Access::edit(*s.app, s.ids[2]).gates.at("L2").name = "Other";
    // The new parent's chain of names is just "Lymph". Samples b and d have such a gate at the top
    // level and their copies follow; c has "Other" there and its copy is left where it is.
    ASSERT_TRUE(s->moveGateInTree(s.ids[0], "G0", std::string("L0")));
    EXPECT_FALSE(s.g(1, "G1").parentId);
    EXPECT_EQ(s.g(1, "G1b").parentId, "L1");
    EXPECT_EQ(s.order(1).back(), "G1b");
    EXPECT_FALSE(s.g(2, "G2").parentId);
    EXPECT_EQ(s.g(3, "G3").parentId, "L3");
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_FALSE(s.g(3, "G3").parentId) << "one undo takes back the copies moved along";
    EXPECT_FALSE(s.g(1, "G1b").parentId);
}

// --- Edit propagation and commit ---------------------------------------------------------------------------

TEST(GateCommit, OrdinaryEditReachesLinkedCopiesIncludingQuadrantMembers) {
    Session s;
    s->addQuadGate(s.ids[0], 0, 1, 100, 200, std::nullopt);  // q1: g2..g5 in a, copies in b and c
    // Added after the quadrants so that entries 0 to 3 of b's order remain the four quadrant
    // copies, in the same order as g2 to g5 in a. The index lookups here and in the loop below
    // rely on that.
    s.add(1, named("x", "Lone"));
    const std::string q2InB = s.order(1)[1];
    GateObj unlinked = gate("u");
    s.add(0, unlinked);
    // An edit replaces a sample's record instead of changing it in place, so this reference goes
    // on showing the gates as they were before the drag and can be compared after the undo.
    const SorvaneApp::FileRef before = s->files().at(s.ids[2]);

    // Neither the drag nor the commit records a step of its own here. The state must be saved
    // before the first movement, or the undo below would have no state from before the drag to
    // return to.
    s->pushWsUndo();  // as the plot window does at the first movement
    s->moveQuadCenter(s.ids[0], "q1", 150, 50);
    EXPECT_NE(s.g(1, q2InB).geom.x0, 150) << "copies wait for the commit";
    CallbackLog log(*s.app);
    // One member, g3, is committed, yet the drag moved the centre shared by four gates. The commit
    // therefore has to carry the geometry of the whole quadrant set to b and c, not just that of
    // g3.
    EXPECT_EQ(s->commitGateEdit(s.ids[0], "g3", GateGeom{}, GateCtx::allSamples()), "g3");
    EXPECT_EQ(log.calls, (Strings{"files", "layout"}));
    for (size_t i = 1; i < 3; ++i)
        for (size_t q = 0; q < 4; ++q)
            EXPECT_EQ(s.file(i).gates.at(s.order(i)[q]).geom, s.g(0, "g" + std::to_string(2 + q)).geom)
                << "sample " << i << " quadrant " << q;
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_EQ(s->files().at(s.ids[2])->gates, before->gates) << "one undo takes back drag and propagation";

    // A gate without a link id, or a unique one, changes no other gate.
    GateObj detached = gate("v", std::nullopt, std::nullopt, std::string("VL"), true);
    s.add(0, detached);
    s.add(1, gate("v2", std::nullopt, std::nullopt, std::string("VL")));
    // Gates are matched across samples by link id, not by gate id. This second "u" would be
    // changed by mistake if ids were compared.
    s.add(1, gate("u"));  // the same id as a's unlinked gate
    const SorvaneApp::FileRef b = s->files().at(s.ids[1]);
    GateGeom moved;
    // The range is reversed on purpose, 9 to 3. After the commit x0 must read 3, the smaller end.
    moved.x0 = 9;
    moved.x1 = 3;
    s->setGateGeom(s.ids[0], "u", moved);
    s->commitGateEdit(s.ids[0], "u", GateGeom{}, GateCtx::allSamples());
    EXPECT_EQ(s.g(0, "u").geom.x0, 3) << "normalised first";
    s->setGateGeom(s.ids[0], "v", moved);
    s->commitGateEdit(s.ids[0], "v", GateGeom{}, GateCtx::all());
    // This compares the references, not the gates: b must still hold the very same record. A
    // commit that rewrote b with equal values would fail here.
    EXPECT_EQ(s->files().at(s.ids[1]), b) << "b's record was not even copied";
    // For an unknown sample the id passed in is handed back unchanged, so a caller can go on using
    // the result as its selected gate.
    EXPECT_EQ(s->commitGateEdit("f-none", "g2", GateGeom{}, GateCtx::all()), "g2");
}

TEST(GateCommit, AllSamplesGateEditedInAGroupBecomesANumberedGroupGate) {
    Session s({"a.fcs", "b.fcs", "c.fcs", "d.fcs"});
    // Group 1 holds b and c; group 2 holds d. The edit is made on a (outside group 1).
    s->addGroup("G1", {s.ids[1], s.ids[2]});
    s->addGroup("G2", {s.ids[3]});
    for (size_t i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        s.add(i, named("L" + n, "Lymph", std::nullopt, "LL"));
        s.add(i, named("C" + n, "CD4", "L" + n, "LC"));
        s.add(i, named("K" + n, "Kid", "C" + n, "LK"));
    }
    s.add(1, named("n1", "CD4-1", std::nullopt, std::nullopt, 1));
    s.add(2, named("n3", "CD4-3", std::nullopt, std::nullopt, 1));
    s.add(2, named("n5", "CD4-2-5", std::nullopt, std::nullopt, 1));
    // None of these counts as a numbered CD4: "x" and "1a" are not whole numbers, "CD45" is
    // another base name, and the twenty nines do not fit in 64 bits. Taking any part of that last
    // one as a number would spoil the next name.
    for (const char* other : {"CD4-x", "CD4-1a", "CD45-2", "CD4-99999999999999999999"})
        s.add(1, named(std::string("o") + other, other, std::nullopt, std::nullopt, 1));
    s.add(3, named("n9", "CD4-9", std::nullopt, std::nullopt, 2));
    s.add(0, named("n8", "CD4-8"));  // no group
    Access::edit(*s.app, s.ids[2]).gates.at("L2").name = "Other";  // c lacks the Lymph chain

    // The geometry is read before the drag because the commit needs it to restore the All Samples
    // gate once the dragged shape has gone to the new group gate.
    GateGeom pre = s.g(0, "C0").geom;
    GateGeom dragged = pre;
    dragged.x0 = 50;
    dragged.x1 = 60;
    s->pushWsUndo();
    s->setGateGeom(s.ids[0], "C0", dragged);
    Access::setNextGid(*s.app, 100);
    CallbackLog log(*s.app);
    // C0 belongs to no group and the context is group 1, so the edit is split off: the dragged
    // shape becomes a new gate and C0 is reset. The returned id, g100, differs from the one passed
    // in, and a caller must switch to it.
    const std::string result = s->commitGateEdit(s.ids[0], "C0", pre, GateCtx::group(1));
    EXPECT_EQ(result, "g100");
    const GateObj& made = s.g(0, "g100");
    // The highest number among group 1's matching names is 5, from "CD4-2-5", so the new one is 6.
    // CD4-9 belongs to group 2 and CD4-8 to no group, so neither raises it.
    EXPECT_EQ(made.name, "CD4-6") << "CD4-1, CD4-3 and CD4-2-5 of group 1 count; the rest do not";
    EXPECT_EQ(made.groupId, 1);
    // The new family is named after its first gate: g100 is its own link id, and the copies in b
    // and c carry the same value. The link LC of C0 is not taken over, or later edits would reach
    // the All Samples gates again.
    EXPECT_EQ(made.linkId, "g100");
    EXPECT_EQ(made.parentId, "L0");
    EXPECT_EQ(made.geom.x0, 50);
    ASSERT_TRUE(made.color) << "a colour of its own";
    EXPECT_EQ(s.g(0, "g101").parentId, "g100") << "the subtree comes along";
    EXPECT_EQ(s.g(0, "g101").linkId, "g101");
    EXPECT_EQ(s.g(0, "C0").geom, pre) << "the All Samples gate gets its pre-drag geometry back";
    EXPECT_EQ(s.g(1, "C1").geom, pre) << "and its linked copies are untouched";

    const GateObj* inB = s.byName(1, "CD4-6");
    ASSERT_TRUE(inB);
    EXPECT_EQ(inB->parentId, "L1");
    EXPECT_EQ(inB->linkId, "g100");
    EXPECT_EQ(inB->groupId, 1);
    const GateObj* inC = s.byName(2, "CD4-6");
    ASSERT_TRUE(inC);
    EXPECT_FALSE(inC->parentId) << "no Lymph chain in c: the top level";
    EXPECT_FALSE(s.byName(3, "CD4-6")) << "group 2 is not reached";
    // Two gates, CD4-6 and Kid, are made in each of a, b and c: six ids from 100 to 105. Sample a
    // gets its pair although it is not a member of group 1.
    EXPECT_EQ(s->nextGid(), 106);
    EXPECT_EQ(log.calls, (Strings{"files", "layout", "status"}));
    EXPECT_EQ(log.statuses.back(),
              "「CD4」を編集し、グループ「G1」の新しいゲート「CD4-6」として全サンプルへ登録しました（元の All Samples ゲートは変更されていません）");

    // One undo removes the new gates in each sample, since the step was recorded before the drag.
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_FALSE(s.byName(0, "CD4-6"));
    EXPECT_FALSE(s.byName(1, "CD4-6"));

    // The ordinary path: a gate already of a group, the context of all samples, or a bad index.
    for (const GateCtx ctx : {GateCtx::group(0), GateCtx::group(7), GateCtx::group(-1), GateCtx::allSamples()}) {
        // Index 0 stands for All Samples, and with groups 0 to 2 present, 7 and -1 are out of
        // range. No new gate is made in these cases, so the same id comes back.
        EXPECT_EQ(s->commitGateEdit(s.ids[0], "C0", pre, ctx), "C0");
    }
    EXPECT_EQ(s->commitGateEdit(s.ids[1], "n1", pre, GateCtx::group(1)), "n1");
    EXPECT_FALSE(s.byName(0, "CD4-6"));

    // An unnamed gate is numbered after its id.
    s.add(0, gate("g12"));
    const std::string unnamed = s->commitGateEdit(s.ids[0], "g12", GateGeom{}, GateCtx::group(2));
    EXPECT_EQ(s.g(0, unnamed).name, "g12-1");
}

// --- Attributes on linked copies ---------------------------------------------------------------------------

TEST(GateAttributes, ColourNameAndAxesReachTheFamily) {
    Session s;
    s.add(0, named("A", "CD4", std::nullopt, "L"));
    // B is in group 1 while A has no group. The shared link id alone must be enough for colour and
    // name to pass between them.
    s.add(1, named("B", "CD4", std::nullopt, "L", 1));
    GateObj detached = named("C", "CD4-1", std::nullopt, "L");
    detached.unique = true;
    s.add(2, detached);
    s.add(2, named("D", "CD4", std::nullopt, "L"));
    s.add(0, gate("free"));
    CallbackLog log(*s.app);

    s->setGateColor(s.ids[0], "A", "#abcdef");
    EXPECT_EQ(s.g(1, "B").color, "#abcdef") << "whatever its group";
    EXPECT_EQ(s.g(2, "D").color, "#abcdef");
    EXPECT_NE(s.g(2, "C").color, "#abcdef") << "a unique copy keeps its own";
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    s->setGateColor(s.ids[2], "C", "#000001");
    EXPECT_EQ(s.g(0, "A").color, "#abcdef") << "a unique gate's edit stays with it";
    EXPECT_EQ(s.g(2, "C").color, "#000001");

    // The rename starts from B this time, so the spread works from any linked member and not just
    // from the first one.
    s->setGateName(s.ids[1], "B", "Helper");
    EXPECT_EQ(s.g(0, "A").name, "Helper");
    EXPECT_EQ(s.g(2, "C").name, "CD4-1");
    s->setGateName(s.ids[0], "free", " raw ");
    EXPECT_EQ(s.g(0, "free").name, " raw ") << "no trimming here";
    EXPECT_FALSE(s->wsDirty()) << "the callers record the step";

    log.calls.clear();
    // Remembering the axes last viewed is no edit of the gate: it reaches unique copies too, calls
    // no listener and leaves the session clean.
    s->updateLastAxes(s.ids[0], "A", 2, std::nullopt, "hist");
    const GateObj::LastAxes want{2, std::nullopt, "hist"};
    for (const auto& [i, id] : {std::pair{size_t(0), "A"}, std::pair{size_t(1), "B"}, std::pair{size_t(2), "C"},
                                std::pair{size_t(2), "D"}})
        EXPECT_EQ(s.g(i, id).lastAxes, want) << id << ": unique copies too";
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(s->wsDirty());
    // "free" has no link id. Gates without one must not be treated as a family with each other or
    // with linked gates.
    s->updateLastAxes(s.ids[0], "free", 1, 2, "dot");
    EXPECT_EQ(s.g(0, "free").lastAxes, (GateObj::LastAxes{1, 2, "dot"}));
    EXPECT_FALSE(s.g(0, "A").lastAxes == (GateObj::LastAxes{1, 2, "dot"}));

    // The log was cleared before the axes update, so its being empty here shows that an unknown
    // sample or gate announces nothing.
    s->setGateColor("f-none", "A", "#111111");
    s->setGateName(s.ids[0], "missing", "x");
    EXPECT_TRUE(log.calls.empty());
}

TEST(GateAttributes, DetachNumbersAndReLinkRejoins) {
    Session s;
    s.add(0, named("A", "CD4", std::nullopt, "L"));
    s.add(1, named("B", "CD4", std::nullopt, "L"));
    for (const auto& [id, name] : {std::pair{"U1", "CD4-1"}, std::pair{"U3", "CD4-3"}, std::pair{"U7", "Lymph-7"}}) {
        GateObj u = named(id, name, std::nullopt, "L");
        u.unique = true;
        s.add(2, u);
    }
    s->seedGateColors(3);
    CallbackLog log(*s.app);
    s->setGateUnique(s.ids[0], "A", true);
    // The numbers in use are 1, 3 and 7, the last from "Lymph-7" whose base name differs, so A
    // becomes 7 + 1 = 8.
    EXPECT_EQ(s.g(0, "A").name, "CD4-8") << "the largest number of any unique family member, whatever its base";
    EXPECT_TRUE(s.g(0, "A").unique);
    EXPECT_EQ(s.g(0, "A").linkId, "L");
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    // Unlike the colour and name setters, this call records its own undo step, so a caller should
    // not push one as well.
    EXPECT_EQ(s.undoCount(), 1u);
    EXPECT_TRUE(s->wsDirty());
    // The old suffix is dropped before a new one is added, and A's own 8 is left out of the
    // maximum. Otherwise the name would become "CD4-8-8" or "CD4-9".
    s->setGateUnique(s.ids[0], "A", true);
    EXPECT_EQ(s.g(0, "A").name, "CD4-8") << "numbered again, not counting itself";

    // Re-linking copies the first linked member's geometry, colour and name.
    GateGeom far;
    far.x0 = 70;
    far.x1 = 80;
    // B is changed directly while A is detached, so the range 70 to 80 can reach A by re-linking
    // and in no other way.
    Access::edit(*s.app, s.ids[1]).gates.at("B").geom = far;
    s->setGateUnique(s.ids[0], "A", false);
    EXPECT_FALSE(s.g(0, "A").unique);
    EXPECT_EQ(s.g(0, "A").name, "CD4");
    EXPECT_EQ(s.g(0, "A").geom, far);
    EXPECT_EQ(s.g(0, "A").color, s.g(1, "B").color);

    // Unnamed, with no numbered unique member.
    s.add(0, gate("g12", std::nullopt, std::nullopt, std::string("solo")));
    s->setGateUnique(s.ids[0], "g12", true);
    // No other gate has the link "solo", so numbering starts at 1, and the id serves as the base
    // where there is no name.
    EXPECT_EQ(s.g(0, "g12").name, "g12-1");
    const size_t depth = s.undoCount();
    s->setGateUnique(s.ids[0], "missing", true);
    EXPECT_EQ(s.undoCount(), depth);
}

TEST(GateAttributes, ReLinkWithoutFamilyTakesTheSameNamedSubtreeOfTheScope) {
    Session s;
    // In a: a detached CD4-2 (no linked member left) with a child; in b: an All Samples CD4 with a
    // different child, under the same (empty) parent chain; in c: a CD4 of another group.
    GateObj lone = named("A", "CD4-2", std::nullopt, "gone");
    lone.unique = true;
    s.add(0, lone);
    s.add(0, named("A1", "Only here", "A"));
    s.add(2, named("C", "CD4", std::nullopt, "X", 1));
    s.add(1, named("B", "CD4", std::nullopt, "Y"));
    s.add(1, named("B1", "Kid", "B", "YK"));
    Access::setNextGid(*s.app, 40);
    // No linked member of "gone" is left, so the suffix is stripped and the scope is searched for
    // a "CD4" under the same parent names. B matches, and its subtree replaces A's; A's own child
    // "Only here" is dropped.
    s->setGateUnique(s.ids[0], "A", false);
    EXPECT_EQ(s.order(0), (Strings{"g40", "g41"})) << "the gate and its subtree are replaced by b's";
    EXPECT_EQ(s.g(0, "g40").linkId, "Y");
    EXPECT_EQ(s.g(0, "g41").name, "Kid");
    EXPECT_EQ(s.g(0, "g41").parentId, "g40");
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_EQ(s.order(0), (Strings{"A", "A1"}));

    // Only another group's gate matches: the name is stripped and nothing is copied.
    Access::edit(*s.app, s.ids[1]).gates.at("B").name = "Else";
    // With B renamed, C in group 1 is the one "CD4" left to find. This part shows that a gate of
    // another group is passed over, which the first part could not, as b comes before c.
    s->setGateUnique(s.ids[0], "A", false);
    EXPECT_EQ(s.order(0), (Strings{"A", "A1"}));
    EXPECT_EQ(s.g(0, "A").name, "CD4");
    EXPECT_FALSE(s.g(0, "A").unique);
}

// --- Group scope ---------------------------------------------------------------------------------------------

TEST(GateGroupScope, ApplyToAGroupFindsOrCreatesTheAncestorChain) {
    Session s({"a.fcs", "b.fcs", "c.fcs", "d.fcs"});
    s->addGroup("G1", {s.ids[1], s.ids[2]});
    s->addGroup("G2", {s.ids[3]});
    // The active group is set explicitly so that the outcome depends on the target index passed
    // below and not on the group left active by the setup.
    s->setActiveGroup(0);
    s.add(0, named("L0", "Lymph"));
    s.add(0, named("C0", "CD4", "L0", "LC"));
    s.add(0, named("K0", "Kid", "C0", "LK"));
    s.add(1, named("L1", "Lymph"));                            // All Samples level: reused
    s.add(2, named("L2", "Lymph", std::nullopt, std::nullopt, 2));  // another group's: not reused
    Access::setNextGid(*s.app, 10);
    CallbackLog log(*s.app);
    s->copyGateToGroupScope(s.ids[0], "C0", 1);

    // a (outside the group) gets a copy under its own Lymph, linked anew.
    const GateObj* inA = nullptr;
    // Sample a now holds two gates named CD4, the source C0 and the new copy, so the group id has
    // to tell them apart.
    for (const std::string& id : s.order(0))
        if (s.g(0, id).name == "CD4" && s.g(0, id).groupId == 1) inA = &s.g(0, id);
    ASSERT_TRUE(inA);
    EXPECT_EQ(inA->parentId, "L0");
    EXPECT_EQ(inA->linkId, inA->id);
    EXPECT_EQ(s.g(0, "C0").groupId, std::nullopt) << "the dropped gate stays as it was";
    const GateObj* inB = s.byName(1, "CD4");
    ASSERT_TRUE(inB);
    EXPECT_EQ(inB->parentId, "L1");
    EXPECT_EQ(inB->linkId, inA->linkId) << "one family across the group";
    EXPECT_EQ(inB->groupId, 1);
    EXPECT_TRUE(s.byName(1, "Kid")) << "with its subtree";
    // c: a new Lymph level in the group's scope.
    const GateObj* newLevel = nullptr;
    // L2 has the name Lymph as well but belongs to group 2. The new level is recognised by its
    // group id, 1.
    for (const std::string& id : s.order(2))
        if (s.g(2, id).name == "Lymph" && s.g(2, id).groupId == 1) newLevel = &s.g(2, id);
    ASSERT_TRUE(newLevel);
    EXPECT_FALSE(newLevel->parentId);
    EXPECT_EQ(s.byName(2, "CD4")->parentId, newLevel->id);
    EXPECT_TRUE(s.order(3).empty()) << "group 2 is not reached";
    // Here the status comes before the refresh calls, and the group list is refreshed too; a copy
    // between samples announces its status last.
    EXPECT_EQ(log.calls, (Strings{"status", "files", "groups", "refreshAll", "layout"}));
    EXPECT_EQ(log.statuses.back(), "ゲート「CD4」を「G1」の全サンプルへ適用しました");
    EXPECT_EQ(s.undoCount(), 1u);

    Access::markClean(*s.app);
    log.calls.clear();
    // The session has groups 0, 1 and 2, so 3 is the first index past the end and -1 lies before
    // the start.
    for (const int64_t bad : {int64_t{-1}, int64_t{3}}) s->copyGateToGroupScope(s.ids[0], "C0", bad);
    s->copyGateToGroupScope(s.ids[0], "missing", 1);
    s->copyGateToGroupScope("f-none", "C0", 1);
    expectNoStep(s, log, 1, "refused applications");
}

TEST(GateGroupScope, PromotionReplacesTheGroupFamilyEverywhere) {
    Session s;
    s->addGroup("G1", {s.ids[0], s.ids[1]});
    s.add(0, named("L0", "Lymph"));
    s.add(1, named("L1", "Lymph"));
    s.add(0, named("C0", "CD4", "L0", "fam", 1));
    s.add(0, named("K0", "Kid", "C0", "famK", 1));
    s.add(1, named("C1", "CD4", "L1", "fam", 1));
    // X1 has a link id of its own, so a removal by link id alone would miss it and leave it
    // pointing at a parent that no longer exists.
    s.add(1, named("X1", "Only in b", "C1", "own", 1));  // a descendant of a family member, in b alone
    CallbackLog log(*s.app);
    // Target 0 means promotion, not another copy: the gates linked to "fam" in group 1 are removed
    // and new ones without a group are put into each of the three samples, including c, which is
    // not in G1.
    s->copyGateToGroupScope(s.ids[0], "C0", 0);

    for (size_t i = 0; i < 3; ++i) {
        int copies = 0;
        for (const std::string& id : s.order(i)) {
            const GateObj& g = s.g(i, id);
            EXPECT_NE(g.linkId, "fam") << "sample " << i;
            EXPECT_NE(g.linkId, "famK") << "sample " << i;
            if (g.name == "CD4") {
                ++copies;
                EXPECT_FALSE(g.groupId);
                EXPECT_FALSE(g.unique);
            }
        }
        // Exactly one is expected: two would mean the group's gate was kept beside the new one,
        // none that the sample was passed over.
        EXPECT_EQ(copies, 1) << "one All Samples copy in sample " << i;
        EXPECT_TRUE(s.byName(i, "Kid")) << i;
    }
    EXPECT_FALSE(s.file(1).gates.count("X1")) << "descendants of the old family go too";
    EXPECT_EQ(s.byName(1, "CD4")->parentId, "L1");
    EXPECT_EQ(s.byName(1, "CD4")->linkId, s.byName(0, "CD4")->linkId);
    // c had no gates, so the Lymph parent had to be created first. Its link id is its own id, as
    // the Lymph gates in a and b have no link to share.
    EXPECT_EQ(s.byName(2, "Lymph")->linkId, s.byName(2, "Lymph")->id) << "c got a Lymph level of its own family";
    EXPECT_EQ(log.statuses.back(), "ゲート「CD4」を「All Samples」へ昇格しました（グループ固有のゲートは削除されました）");
    // The removal and the new gates form one step: a single undo brings X1 back in b and empties c
    // again.
    ASSERT_TRUE(s->undoWorkspace());
    EXPECT_TRUE(s.file(1).gates.count("X1"));
    EXPECT_TRUE(s.order(2).empty());
}
