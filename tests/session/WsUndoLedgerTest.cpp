/*
 * Drives an undo ledger that keeps file steps and gate steps on stacks of their own, with one
 * shared order across both kinds. Plain numbers serve as file snapshots and a one-entry map as the
 * gate snapshot, so an assertion can tell exactly which state came back. An undo or redo takes a
 * callable for the present state, and what it returns is kept on the opposite side; the tests pass
 * distinct values there and look for them later. The constructor takes the gate cap first and the
 * file cap second.
 */
#include "session/WsUndoLedger.h"

#include <gtest/gtest.h>

using namespace kestrilo;

namespace {

using Ledger = WsUndoLedger<int>;  // a file snapshot is any value; numbers make the order visible

// The id goes into gateOrder alone, which is enough for gateOf to read it back; no gate record is
// added.
Ledger::GateSnapshot gateSnap(const std::string& fileId, const std::string& gid) {
    FileWs ws;
    ws.gateOrder = {gid};
    Ledger::GateSnapshot snap;
    snap[fileId] = ws;
    return snap;
}

// Needs a snapshot with at least one file and a gate in its order: begin() of an empty map must
// not be dereferenced.
std::string gateOf(const Ledger::GateSnapshot& snap) { return snap.begin()->second.gateOrder.at(0); }

// A `current` callback that gives a fixed value and counts its calls.
template <class T>
struct Current {
    T value;
    // Read by the tests after the call, so the ledger has to use the caller's object; a copy would
    // do the counting unseen.
    int calls = 0;
    T operator()() {
        ++calls;
        return value;
    }
};

Current<int> file(int v) { return {v}; }
Current<Ledger::GateSnapshot> gates(const std::string& gid) { return {gateSnap("f1", gid)}; }

}  // namespace

TEST(WsUndoLedger, UndoAndRedoFollowTheStepsInTheOrderTaken) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f1", "g1"));
    ledger.pushFile(2);
    EXPECT_EQ(ledger.lastKind(), WsStepKind::fileOp);
    auto now = file(20);
    EXPECT_EQ(ledger.undoFile(now), 2);
    EXPECT_EQ(now.calls, 1);
    EXPECT_EQ(ledger.lastKind(), WsStepKind::gate);
    EXPECT_EQ(ledger.lastRedoKind(), WsStepKind::fileOp);
    auto gNow = gates("g-now");
    std::optional<Ledger::GateSnapshot> undone = ledger.undoGate(gNow);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(gateOf(*undone), "g1");
    auto ten = file(10);
    // The file redo side now holds 20 with 10 on top.
    EXPECT_EQ(ledger.undoFile(ten), 1);
    EXPECT_FALSE(ledger.canUndo());

    // Redo walks back the other way and hands out exactly the states `current` gave during undo.
    EXPECT_EQ(ledger.lastRedoKind(), WsStepKind::fileOp);
    auto one = file(1);
    // Last in, first out: 10 was stored after 20, so it returns first, and the 1 given here goes
    // back on the undo side.
    EXPECT_EQ(ledger.redoFile(one), 10);
    auto g1 = gates("g1");
    std::optional<Ledger::GateSnapshot> redone = ledger.redoGate(g1);
    ASSERT_TRUE(redone.has_value());
    EXPECT_EQ(gateOf(*redone), "g-now");
    auto two = file(2);
    EXPECT_EQ(ledger.redoFile(two), 20);
    EXPECT_FALSE(ledger.canRedo());
    EXPECT_EQ(ledger.fileUndoCount(), 2u);
    EXPECT_EQ(ledger.gateUndoCount(), 1u);
    EXPECT_EQ(ledger.lastKind(), WsStepKind::fileOp);
}

TEST(WsUndoLedger, UndoOfAKindTakesItsNewestStepEvenWhenAnotherKindCameAfter) {
    Ledger ledger(30, 10);
    ledger.pushGate(gateSnap("f1", "g1"));
    ledger.pushFile(1);
    auto now = gates("now");
    std::optional<Ledger::GateSnapshot> undone = ledger.undoGate(now);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(gateOf(*undone), "g1");
    EXPECT_EQ(ledger.lastKind(), WsStepKind::fileOp) << "the file step keeps its place";
    EXPECT_EQ(ledger.lastRedoKind(), WsStepKind::gate);
}

TEST(WsUndoLedger, EmptyStacksChangeNothingAndNeverAskForTheState) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    // Shared by two file undos: the first finds a step and calls it, the second finds none, so its
    // count ends at 1.
    auto unused = file(5);
    ASSERT_EQ(ledger.undoFile(unused), 1);
    auto gateNow = gates("x");
    EXPECT_EQ(ledger.undoGate(gateNow), std::nullopt);
    EXPECT_EQ(ledger.undoFile(unused), std::nullopt);
    EXPECT_EQ(ledger.redoGate(gateNow), std::nullopt);
    EXPECT_EQ(gateNow.calls, 0);
    EXPECT_EQ(unused.calls, 1);
    EXPECT_EQ(ledger.fileRedoCount(), 1u) << "the redo side stays as it was";
}

TEST(WsUndoLedger, AnyPushClearsTheRedoOfBothKinds) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f1", "g1"));
    auto g = gates("g2");
    ASSERT_TRUE(ledger.undoGate(g));
    auto f = file(5);
    ASSERT_TRUE(ledger.undoFile(f));
    EXPECT_EQ(ledger.fileRedoCount(), 1u);
    EXPECT_EQ(ledger.gateRedoCount(), 1u);
    // A gate push must drop the file redo too, because 5 belongs to a line of history that this
    // new step replaces.
    ledger.pushGate(gateSnap("f1", "g3"));
    EXPECT_EQ(ledger.fileRedoCount(), 0u);
    EXPECT_EQ(ledger.gateRedoCount(), 0u);
    EXPECT_FALSE(ledger.canRedo());
}

TEST(WsUndoLedger, CapDropsTheOldestOfItsKindAndOnlyItsPlaceInTheOrder) {
    Ledger ledger(2, 3);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f", "g1"));
    ledger.pushFile(2);
    ledger.pushFile(3);
    ledger.pushFile(4);  // file 1 goes; the gate step stays where it was
    EXPECT_EQ(ledger.fileUndoCount(), 3u);
    auto f = file(0);
    EXPECT_EQ(ledger.undoFile(f), 4);
    EXPECT_EQ(ledger.undoFile(f), 3);
    EXPECT_EQ(ledger.undoFile(f), 2);
    EXPECT_EQ(ledger.lastKind(), WsStepKind::gate);
    auto g = gates("x");
    std::optional<Ledger::GateSnapshot> last = ledger.undoGate(g);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(gateOf(*last), "g1");
    EXPECT_FALSE(ledger.canUndo()) << "the dropped file step left no entry behind";

    Ledger gateSide(2, 3);
    gateSide.pushGate(gateSnap("f", "a"));
    gateSide.pushFile(7);
    gateSide.pushGate(gateSnap("f", "b"));
    gateSide.pushGate(gateSnap("f", "c"));  // "a" goes, the older file step stays
    EXPECT_EQ(gateSide.gateUndoCount(), 2u);
    EXPECT_EQ(gateOf(*gateSide.undoGate(g)), "c");
    EXPECT_EQ(gateOf(*gateSide.undoGate(g)), "b");
    EXPECT_EQ(gateSide.lastKind(), WsStepKind::fileOp);
    EXPECT_EQ(gateSide.undoFile(f), 7);
    EXPECT_FALSE(gateSide.canUndo());

    // A cap of 0 keeps nothing of that kind, and the push still clears redo.
    Ledger none(0, 3);
    none.pushFile(1);
    ASSERT_TRUE(none.undoFile(f));
    none.pushGate(gateSnap("f", "a"));
    EXPECT_EQ(none.gateUndoCount(), 0u);
    EXPECT_FALSE(none.canUndo());
    EXPECT_FALSE(none.canRedo());
}

TEST(WsUndoLedger, NewSessionFollowsTheKeyAndTheFileStackDepth) {
    Ledger ledger(30, 2);
    // Both depths are 0 here, so the missing previous key alone makes this a new run.
    EXPECT_TRUE(ledger.isNewSession("biex:A", std::nullopt, 0));
    ledger.pushFile(1);
    EXPECT_FALSE(ledger.isNewSession("biex:A", "biex:A", 1));
    EXPECT_TRUE(ledger.isNewSession("biex:B", "biex:A", 1));
    ledger.pushGate(gateSnap("f", "g"));
    EXPECT_FALSE(ledger.isNewSession("biex:A", "biex:A", 1)) << "gate steps do not end a run";
    auto f = file(0);
    ASSERT_TRUE(ledger.undoFile(f));
    // The undo took the file depth from 1 to 0, so the noted 1 no longer matches and even the same
    // key starts afresh.
    EXPECT_TRUE(ledger.isNewSession("biex:A", "biex:A", 1));
    // At the cap the depth stays, so the run continues across another push: the depth is the length.
    ledger.pushFile(2);
    ledger.pushFile(3);
    ASSERT_EQ(ledger.fileUndoDepth(), 2);
    ledger.pushFile(4);
    EXPECT_FALSE(ledger.isNewSession("log:C", "log:C", 2));
}

TEST(WsUndoLedger, ClearEmptiesBothSidesAndKeepsTheCaps) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f", "g"));
    auto g = gates("h");
    // Leaves the file step on the undo side and a gate step on the redo side, so clear has
    // something to empty on each.
    ASSERT_TRUE(ledger.undoGate(g));
    ledger.clear();
    // No count can be negative, so a sum of zero proves that all four are zero.
    EXPECT_EQ(ledger.fileUndoCount() + ledger.gateUndoCount() + ledger.fileRedoCount() + ledger.gateRedoCount(), 0u);
    EXPECT_FALSE(ledger.canUndo());
    EXPECT_FALSE(ledger.canRedo());
    EXPECT_EQ(ledger.gateCap(), 30u);
    EXPECT_EQ(ledger.fileCap(), 10u);
}
