#include "session/WsUndoLedger.h"

#include <gtest/gtest.h>

using namespace kestrilo;

namespace {

using Ledger = WsUndoLedger<int>;  // a file snapshot is any value; numbers make the order visible

Ledger::GateSnapshot gateSnap(const std::string& fileId, const std::string& gid) {
    FileWs ws;
    ws.gateOrder = {gid};
    Ledger::GateSnapshot snap;
    snap[fileId] = ws;
    return snap;
}

std::string gateOf(const Ledger::GateSnapshot& snap) { return snap.begin()->second.gateOrder.at(0); }

}  // namespace

TEST(WsUndoLedger, UndoFollowsTheStepsInTheOrderTaken) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f1", "g1"));
    ledger.pushFile(2);
    EXPECT_EQ(ledger.nextUndoKind(), WsStepKind::file);
    EXPECT_EQ(ledger.undoGate(gateSnap("f1", "now")), std::nullopt) << "the last step is a file step";
    EXPECT_EQ(ledger.undoFile(20), 2);
    EXPECT_EQ(ledger.nextUndoKind(), WsStepKind::gate);
    std::optional<Ledger::GateSnapshot> gates = ledger.undoGate(gateSnap("f1", "g-now"));
    ASSERT_TRUE(gates.has_value());
    EXPECT_EQ(gateOf(*gates), "g1");
    EXPECT_EQ(ledger.undoFile(10), 1);
    EXPECT_EQ(ledger.nextUndoKind(), std::nullopt);
    EXPECT_EQ(ledger.undoFile(0), std::nullopt);

    // Redo walks back the other way and hands out the states kept by undo.
    EXPECT_EQ(ledger.nextRedoKind(), WsStepKind::file);
    EXPECT_EQ(ledger.redoFile(1), 10);
    std::optional<Ledger::GateSnapshot> redone = ledger.redoGate(gateSnap("f1", "g1"));
    ASSERT_TRUE(redone.has_value());
    EXPECT_EQ(gateOf(*redone), "g-now");
    EXPECT_EQ(ledger.redoFile(2), 20);
    EXPECT_EQ(ledger.nextRedoKind(), std::nullopt);
    EXPECT_EQ(ledger.undoFileCount(), 2u);
    EXPECT_EQ(ledger.undoGateCount(), 1u);
}

TEST(WsUndoLedger, NewStepClearsRedo) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f1", "g1"));
    ASSERT_TRUE(ledger.undoGate(gateSnap("f1", "g2")));
    ASSERT_TRUE(ledger.undoFile(5));
    EXPECT_EQ(ledger.redoFileCount(), 1u);
    EXPECT_EQ(ledger.redoGateCount(), 1u);
    ledger.pushFile(3);
    EXPECT_EQ(ledger.redoFileCount(), 0u);
    EXPECT_EQ(ledger.redoGateCount(), 0u);
    EXPECT_EQ(ledger.nextRedoKind(), std::nullopt);
}

TEST(WsUndoLedger, CapDropsTheOldestOfItsKindAndItsPlaceInTheOrder) {
    Ledger ledger(2, 3);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f", "g1"));
    ledger.pushFile(2);
    ledger.pushFile(3);
    ledger.pushFile(4);  // file 1 goes; the gate step stays where it was
    EXPECT_EQ(ledger.undoFileCount(), 3u);
    EXPECT_EQ(ledger.undoFile(0), 4);
    EXPECT_EQ(ledger.undoFile(0), 3);
    EXPECT_EQ(ledger.undoFile(0), 2);
    EXPECT_EQ(ledger.nextUndoKind(), WsStepKind::gate);
    std::optional<Ledger::GateSnapshot> g = ledger.undoGate(gateSnap("f", "x"));
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(gateOf(*g), "g1");
    EXPECT_EQ(ledger.nextUndoKind(), std::nullopt) << "the dropped file step left no entry behind";

    Ledger gates(2, 3);
    gates.pushGate(gateSnap("f", "a"));
    gates.pushFile(7);
    gates.pushGate(gateSnap("f", "b"));
    gates.pushGate(gateSnap("f", "c"));  // "a" goes
    EXPECT_EQ(gates.undoGateCount(), 2u);
    EXPECT_EQ(gateOf(*gates.undoGate(gateSnap("f", "x"))), "c");
    EXPECT_EQ(gateOf(*gates.undoGate(gateSnap("f", "x"))), "b");
    EXPECT_EQ(gates.undoFile(0), 7);
    EXPECT_EQ(gates.nextUndoKind(), std::nullopt);
}

TEST(WsUndoLedger, ClearEmptiesBothSidesAndKeepsTheCaps) {
    Ledger ledger(30, 10);
    ledger.pushFile(1);
    ledger.pushGate(gateSnap("f", "g"));
    ASSERT_TRUE(ledger.undoGate(gateSnap("f", "h")));
    ledger.clear();
    EXPECT_EQ(ledger.undoFileCount() + ledger.undoGateCount() + ledger.redoFileCount() + ledger.redoGateCount(), 0u);
    EXPECT_EQ(ledger.nextUndoKind(), std::nullopt);
    EXPECT_EQ(ledger.nextRedoKind(), std::nullopt);
    EXPECT_EQ(ledger.gateCap(), 30u);
    EXPECT_EQ(ledger.fileCap(), 10u);
}
