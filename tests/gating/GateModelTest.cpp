/*
 * Pins down when two gate geometries, gates or file workspaces count as equal, and what clearing
 * the FlowJo rule leaves behind. Equality goes field by field, and an absent optional differs from
 * one that holds zero or an empty list. Most tests copy a value, change one field and expect the
 * copy to differ.
 */
#include "gating/GateModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrilo {
namespace {

// Sets the split itself, c and side, along with the resolution, channel and ellipse fields that
// clearFlowJoRule has to reset.
GateGeom flowJoBisectorGeom() {
    GateGeom geom;
    geom.c = 1000;
    geom.side = "hi";
    geom.gateRes = 256;
    geom.gateChX = FjChanDef("biex", 0, 262144);
    geom.gateChY = FjChanDef("log", 0, 262144);
    geom.chCx = 1;
    geom.chCy = 2;
    geom.chRx = 3;
    geom.chRy = 4;
    geom.chAngle = 0.5;
    return geom;
}

TEST(GateGeom, ClearFlowJoRuleKeepsTheShape) {
    GateGeom geom = flowJoBisectorGeom();
    geom.x0 = -4;
    geom.poly = std::vector<GateVertex>{{1, 2}};
    geom.clearFlowJoRule();
    // Built from a new geometry, so a rule field left set would make the comparison fail.
    GateGeom expected;
    expected.c = 1000;
    expected.side = "hi";
    expected.x0 = -4;
    expected.poly = std::vector<GateVertex>{{1, 2}};
    EXPECT_EQ(geom, expected);
}

TEST(GateGeom, EqualityByField) {
    GateGeom zero;
    zero.x0 = 0;
    EXPECT_NE(GateGeom(), zero);  // absent never equals present
    GateGeom negativeZero;
    negativeZero.x0 = -0.0;
    // Numbers compare as doubles, so the two zeros are equal while NaN differs even from itself. A
    // geometry holding NaN therefore never equals its own copy.
    EXPECT_EQ(zero, negativeZero);
    GateGeom nan;
    nan.rx = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(nan, nan);

    GateGeom a, b;
    a.poly = std::vector<GateVertex>{{1, 2}, {3, 4}};
    b.poly = std::vector<GateVertex>{{3, 4}, {1, 2}};
    EXPECT_NE(a, b);  // vertex order matters
    b.poly = std::vector<GateVertex>{};
    EXPECT_NE(GateGeom(), b);  // an empty polygon is present

    // Text by canonical equivalence.
    a = GateGeom();
    b = GateGeom();
    a.space = "caf\xC3\xA9";   // precomposed é
    b.space = "cafe\xCC\x81";  // e + combining acute
    EXPECT_EQ(a, b);

    a = flowJoBisectorGeom();
    b = flowJoBisectorGeom();
    EXPECT_EQ(a, b);
    // The channel definitions are compared by content, down to a single nested field.
    b.gateChY->decades = 4;
    EXPECT_NE(a, b);
}

TEST(GateObj, ConstructorAndEquality) {
    const GateObj gate("g1", std::string("g0"), 2, 3, "rect", GateGeom(), "#ff0000", "CD4", "g1", std::nullopt,
                       1, true, GateObj::LastAxes{2, 3, "pseudo"}, 1.5, -2.5);
    // These two members are not constructor arguments and must start out false and empty.
    EXPECT_FALSE(gate.quadIdSynthesized);
    EXPECT_TRUE(gate.extra.empty());
    EXPECT_EQ(gate.parentId, "g0");
    EXPECT_EQ(gate.lastAxes->type, "pseudo");

    GateObj other = gate;
    EXPECT_EQ(gate, other);
    other.quadIdSynthesized = true;
    EXPECT_NE(gate, other);
    // Restoring the copy before each change keeps a difference down to one field.
    other = gate;
    other.unique = false;
    EXPECT_NE(gate, other);
    other = gate;
    other.lastAxes->y.reset();
    EXPECT_NE(gate, other);
    other = gate;
    other.geom.x0 = 1;
    EXPECT_NE(gate, other);
    other = gate;
    other.annoOffsetY.reset();
    EXPECT_NE(gate, other);
}

TEST(GateObj, ExtraComparesAsADictionary) {
    GateObj a("g1", std::nullopt, 0, std::nullopt, "range", GateGeom());
    GateObj b = a;
    // The two gates get the same entries in opposite order, which must not matter.
    a.extra.emplace("note", JSONValue(1));
    a.extra.emplace("flag", JSONValue(true));
    b.extra.emplace("flag", JSONValue(true));
    b.extra.emplace("note", JSONValue(1));
    EXPECT_EQ(a, b);
    // The number 1 and the text "1" are different values.
    b.extra["note"] = JSONValue("1");
    EXPECT_NE(a, b);
    b.extra.erase("note");
    EXPECT_NE(a, b);
}

TEST(FileWs, EqualityOfGatesAndOrder) {
    FileWs a;
    const GateObj g1("g1", std::nullopt, 0, 1, "rect", GateGeom());
    const GateObj g2("g2", std::string("g1"), 0, 1, "poly", GateGeom());
    a.gates.emplace("g1", g1);
    a.gates.emplace("g2", g2);
    a.gateOrder = {"g1", "g2"};
    FileWs b;
    // Filled in the opposite order to a. The table ignores that, but gateOrder is a list, so
    // swapping its ids makes the workspaces differ.
    b.gates.emplace("g2", g2);
    b.gates.emplace("g1", g1);
    b.gateOrder = {"g1", "g2"};
    EXPECT_EQ(a, b);

    b.gateOrder = {"g2", "g1"};
    EXPECT_NE(a, b);
    b.gateOrder = a.gateOrder;
    b.gates["g2"].name = "x";
    EXPECT_NE(a, b);
    b.gates.erase("g2");
    EXPECT_NE(a, b);

    FileWs c = a;
    c.forceKeepChannels = std::vector<std::string>{};
    EXPECT_NE(a, c);  // empty list is present
    c = a;
    c.spilloverMat = std::vector<std::vector<double>>{{1}};
    EXPECT_NE(a, c);
    c = a;
    c.compHiddenChans = std::vector<int64_t>{};
    EXPECT_NE(a, c);
    EXPECT_EQ(FileWs(), FileWs());
}

}  // namespace
}  // namespace kestrilo
