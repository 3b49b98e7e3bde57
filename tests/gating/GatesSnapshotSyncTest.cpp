/*
 * Checks both directions of a per-sample gate snapshot: current builds it from a lookup asked once
 * per listed id, and apply hands stored gate tables and orders to a setter, with lambdas in place
 * of the real samples.
 */
#include "gating/GatesSnapshotSync.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrilo;

namespace {

std::pair<GatesSnapshotSync::GateTable, std::vector<std::string>> state(const std::string& gid) {
    GateObj g;
    g.id = gid;
    g.type = "rect";
    return {{{gid, g}}, {gid}};
}

}  // namespace

TEST(GatesSnapshotSync, CurrentKeepsSamplesThatAnswer) {
    int calls = 0;
    const auto snapshot = GatesSnapshotSync::current({"f1", "f2", "f1"}, [&](const std::string& id) {
        ++calls;
        if (id == "f2") return std::optional<std::pair<GatesSnapshotSync::GateTable, std::vector<std::string>>>{};
        // Call 1 answers f1 with g1 and call 3 answers it with g2, so the gate order shows which
        // answer was kept.
        return std::optional(state(calls == 1 ? "g1" : "g2"));
    });
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(snapshot.size(), 1u);
    const FileWs& f1 = snapshot.at("f1");
    EXPECT_EQ(f1.gateOrder, std::vector<std::string>{"g2"});  // the repeated id keeps the later value
    EXPECT_FALSE(f1.spilloverNames || f1.spilloverMat || f1.compHiddenChans || f1.forceKeepChannels);
}

TEST(GatesSnapshotSync, ApplySkipsRemovedSamples) {
    GatesSnapshotSync::Snapshot snapshot;
    for (const char* id : {"f1", "f2"}) {
        auto [gates, order] = state(std::string("g_") + id);
        snapshot[id].gates = gates;
        snapshot[id].gateOrder = order;
    }
    std::map<std::string, std::vector<std::string>> set;
    GatesSnapshotSync::apply(
        snapshot, [](const std::string& id) { return id != "f2"; },
        [&](const std::string& id, const GatesSnapshotSync::GateTable& gates, const std::vector<std::string>& order) {
            EXPECT_EQ(gates.size(), 1u);
            // The predicate refuses f2, so a setter call for it would add a second key and fail
            // the comparison below.
            set[id] = order;
        });
    EXPECT_EQ(set, (std::map<std::string, std::vector<std::string>>{{"f1", {"g_f1"}}}));
}
