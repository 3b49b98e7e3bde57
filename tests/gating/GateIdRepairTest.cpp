/*
 * Checks the two steps that keep gate ids unique across files. Resyncing raises a counter above
 * the numbers found in gate ids, links and quad ids, and repairing then draws fresh link ids from
 * that counter wherever gates of different kinds share a link. The order of the steps matters: a
 * repair with a stale counter could hand out an id that is already in use. The tests build small
 * sets of files in memory, and both functions work on these and on the counter directly.
 */
#include "gating/GateIdRepair.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;

namespace {

using Files = std::unordered_map<std::string, FileWs>;

// Registers the gate in the table as well as in the order list, since the repair visits only
// listed gates. Adding the same id twice to one file would replace the gate but list it twice.
GateObj& addGate(FileWs& file, const std::string& id, const std::string& type,
                 std::optional<std::string> link = std::nullopt, std::optional<std::string> quad = std::nullopt) {
    GateObj g;
    g.id = id;
    g.type = type;
    g.linkId = std::move(link);
    g.quadId = std::move(quad);
    file.gateOrder.push_back(id);
    // The reference returned is to the copy in the table, not to the local g, so it outlives the
    // call.
    return file.gates[id] = g;
}

}  // namespace

TEST(GateIdRepair, CounterRisesAboveEveryCountedId) {
    Files files;
    addGate(files["f1"], "g3", "rect");
    addGate(files["f1"], "g10", "rect", "g12");
    addGate(files["f2"], "g4", "quad", std::nullopt, "q15");
    int64_t next = 1;
    GateIdRepair::resyncCounter(files, next);
    // The largest number is in the quad id "q15", above the link "g12" and the gate ids, so the
    // next free number is 16.
    EXPECT_EQ(next, 16);
    next = 40;
    GateIdRepair::resyncCounter(files, next);
    EXPECT_EQ(next, 40);  // never lowered
}

TEST(GateIdRepair, UncountedIdsChangeNothing) {
    // Only a lower-case prefix followed by nothing but digits counts. "g1.5" and "g 7" break off
    // after the prefix, and the twenty digits of the last entry do not fit in 64 bits.
    for (const char* id : {"gate", "g", "x5", "bisector:g3/2/100.0", "g1.5", "q", "G9", "g 7", "g99999999999999999999"}) {
        SCOPED_TRACE(id);
        Files files;
        // The same text is used as gate id, link and quad id, so each of the three places has to
        // reject it.
        addGate(files["f"], id, "bisector", std::string(id), std::string(id));
        int64_t next = 3;
        GateIdRepair::resyncCounter(files, next);
        EXPECT_EQ(next, 3);
    }
    // Gates not listed in the order still count: the table is what is read.
    Files files;
    files["f"].gates["g20"].id = "g20";
    int64_t next = 3;
    GateIdRepair::resyncCounter(files, next);
    EXPECT_EQ(next, 21);
}

// The limit is 2^53, up to which a double holds every integer exactly. An id above it is ignored
// rather than cut down to the limit.
TEST(GateIdRepair, NumbersAbove2To53AreNotCounted) {
    const struct {
        const char* id;
        int64_t next;
    } cases[] = {
        {"g9007199254740992", 9007199254740993},  // 2^53 still counts
        {"g9007199254740993", 1},
        {"q9223372036854775807", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Files files;
        addGate(files["f"], c.id, "rect");
        int64_t next = 1;
        GateIdRepair::resyncCounter(files, next);
        EXPECT_EQ(next, c.next);
    }
    // Without gates there is no maximum to apply, so even the lowest possible counter stays as it
    // is.
    int64_t lowest = std::numeric_limits<int64_t>::min();
    GateIdRepair::resyncCounter(Files{}, lowest);
    EXPECT_EQ(lowest, std::numeric_limits<int64_t>::min());
}

TEST(GateIdRepair, CollidedLinksAcrossFilesSplitByKind) {
    Files files;
    addGate(files["f1"], "g1", "rect", "g5");
    addGate(files["f2"], "g2", "rect", "g5");
    addGate(files["f2"], "g3", "ellipse", "g5");
    addGate(files["f3"], "g4", "poly", "g6");  // one kind only: untouched
    addGate(files["f3"], "g7", "poly", "g6");
    int64_t next = 20;
    // The result counts the gates given a new link, not the links handed out: two gates changed,
    // but the counter rose by one.
    EXPECT_EQ(GateIdRepair::repairCollidedLinks(files, next), 2);
    EXPECT_EQ(next, 21);
    EXPECT_EQ(files["f2"].gates["g3"].linkId, "g5");  // "ellipse" sorts first and keeps it
    EXPECT_EQ(files["f1"].gates["g1"].linkId, "g20");
    // Both rectangles get the same fresh id, so they stay linked to each other across the two
    // files.
    EXPECT_EQ(files["f2"].gates["g2"].linkId, "g20");
    EXPECT_EQ(files["f3"].gates["g4"].linkId, "g6");
    EXPECT_EQ(files["f3"].gates["g7"].linkId, "g6");
}

TEST(GateIdRepair, ThreeKindsTakeTwoLinksInKindOrderAndLinksInStringOrder) {
    Files files;
    // Link "g10" sorts before "g9" as text, so it takes the first fresh id.
    addGate(files["a"], "g1", "rect", "g9");
    addGate(files["a"], "g2", "range", "g9");
    addGate(files["b"], "g3", "rect", "g10");
    addGate(files["b"], "g4", "quad", "g10");
    addGate(files["b"], "g5", "ellipse", "g10");
    // A gate missing from the order takes no part, and a dangling order entry is skipped.
    GateObj hidden;
    hidden.id = "g6";
    hidden.type = "poly";
    hidden.linkId = "g9";
    // Had this gate taken part, "poly" would sort first and keep "g9". The range and the rectangle
    // would then both need fresh ids, and the count would be 4 instead of 3.
    files["a"].gates["g6"] = hidden;
    files["a"].gateOrder.push_back("ghost");
    int64_t next = 30;
    EXPECT_EQ(GateIdRepair::repairCollidedLinks(files, next), 3);
    EXPECT_EQ(next, 33);
    EXPECT_EQ(files["b"].gates["g5"].linkId, "g10");  // ellipse < quad < rect
    EXPECT_EQ(files["b"].gates["g4"].linkId, "g30");
    EXPECT_EQ(files["b"].gates["g3"].linkId, "g31");
    EXPECT_EQ(files["a"].gates["g2"].linkId, "g9");  // range < rect
    EXPECT_EQ(files["a"].gates["g1"].linkId, "g32");
    EXPECT_EQ(files["a"].gates["g6"].linkId, "g9");
}

TEST(GateIdRepair, RepairAfterResyncNeverReusesAnId) {
    Files files;
    addGate(files["f1"], "g1", "rect", "g1");
    // The same gate id occurs in two files, so a gate is identified by its file and id together.
    addGate(files["f2"], "g1", "ellipse", "g1");
    addGate(files["f2"], "g8", "range", "g8");
    int64_t next = 1;
    GateIdRepair::resyncCounter(files, next);
    // The largest number in use is 8. Repairing with the counter still at 1 would hand out "g1",
    // the very link that is being split.
    EXPECT_EQ(next, 9);
    EXPECT_EQ(GateIdRepair::repairCollidedLinks(files, next), 1);
    // "ellipse" sorts before "rect" and keeps "g1", although the rectangle was added first.
    EXPECT_EQ(files["f1"].gates["g1"].linkId, "g9");
    EXPECT_EQ(files["f2"].gates["g1"].linkId, "g1");
    EXPECT_EQ(next, 10);
}
