/*
 * Checks two decisions made for a gate on a plot: whether it is shown, and in which colour and
 * line width. gateMatches judges one gate against one item by population, group, kind and
 * channels, while gatesForItem returns the shown gates of a file in gate order. The style tests
 * put overrides on the item and compare the plot width with the layout width from
 * GateDefaultLineWidth, which falls back to a different default.
 */
#include "plots/PlotGateStyles.h"

#include "plots/GateDefaultLineWidth.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::PlotPayloadBuilder;

namespace plot_gate_styles_test {

// Passing {} for parent gives nullopt, a root gate, and not an empty id. The geometry stays
// default because no expectation here depends on coordinates.
GateObj gate(std::string id, std::string type, int64_t xChan, std::optional<int64_t> yChan,
             std::optional<std::string> parent = std::nullopt, std::optional<int64_t> groupId = std::nullopt) {
    GateObj g(std::move(id), std::move(parent), xChan, yChan, std::move(type), GateGeom{});
    g.groupId = groupId;
    return g;
}

PlotItem item(std::optional<int64_t> xChan, std::optional<int64_t> yChan, std::optional<std::string> popId = {},
              std::optional<std::string> graphType = {}) {
    PlotItem i;
    i.xChan = xChan;
    i.yChan = yChan;
    i.popId = std::move(popId);
    i.graphType = std::move(graphType);
    return i;
}

// The word override is special only after a member function's declarator, so it can name a
// function. A field left as nullopt falls back on its own, independent of the other.
GateStyleOverride override(std::optional<std::string> color, std::optional<double> lineWidth) {
    GateStyleOverride o;
    o.color = std::move(color);
    o.lineWidth = lineWidth;
    return o;
}

// A gate is shown when its parent equals the item's population, its group is allowed, its kind
// suits the plot and its channels agree. Rows that expect false break one of these, so a failure
// points to the rule concerned.
TEST(GateMatching, PopulationGroupKindAndAxes) {
    // all accepts gates of any group, allSamples just those without a group, and group(n) those of
    // group n as well as those without one.
    const GateCtx all = GateCtx::all(), allSamples = GateCtx::allSamples();
    struct Case {
        const char* what;
        GateObj gate;
        PlotItem item;
        bool isHist;
        GateCtx ctx;
        bool shown;
    };
    // A gate's y of -1 counts as no y channel, and an item's missing x as channel 0. On a
    // histogram just the x channel is compared, so an item y of 5 does not hide a range on x 3.
    const Case cases[] = {
        {"root gate, root item", gate("g1", "rect", 0, 1), item(0, 1), false, all, true},
        {"root gate, item of a population", gate("g1", "rect", 0, 1), item(0, 1, "g9"), false, all, false},
        {"child gate, root item", gate("g2", "rect", 0, 1, "g9"), item(0, 1), false, all, false},
        {"child gate, its parent's item", gate("g2", "rect", 0, 1, "g9"), item(0, 1, "g9"), false, all, true},
        {"child gate, another population", gate("g2", "rect", 0, 1, "g9"), item(0, 1, "g8"), false, all, false},
        {"group 2 under all samples", gate("g1", "rect", 0, 1, {}, 2), item(0, 1), false, allSamples, false},
        {"group 2 in group 2", gate("g1", "rect", 0, 1, {}, 2), item(0, 1), false, GateCtx::group(2), true},
        {"group 2 in group 3", gate("g1", "rect", 0, 1, {}, 2), item(0, 1), false, GateCtx::group(3), false},
        {"group 2 under all", gate("g1", "rect", 0, 1, {}, 2), item(0, 1), false, all, true},
        {"no group in group 3", gate("g1", "rect", 0, 1), item(0, 1), false, GateCtx::group(3), true},
        {"no group under all samples", gate("g1", "rect", 0, 1), item(0, 1), false, allSamples, true},
        {"y-less 2D gate, y-less item", gate("g1", "rect", 0, std::nullopt), item(0, std::nullopt), false, all, true},
        {"2D gate with y, y-less item", gate("g1", "rect", 0, 1), item(0, std::nullopt), false, all, false},
        {"y -1 on the gate, y-less item", gate("g1", "poly", 0, -1), item(0, std::nullopt), false, all, true},
        {"item without channels reads x 0", gate("g1", "ellipse", 0, std::nullopt), item({}, {}), false, all, true},
        {"other x channel", gate("g1", "rect", 2, 1), item(0, 1), false, all, false},
        {"other y channel", gate("g1", "rect", 0, 2), item(0, 1), false, all, false},
        {"axes swapped", gate("g1", "rect", 1, 0), item(0, 1), false, all, false},
        {"range on a histogram", gate("g1", "range", 3, std::nullopt), item(3, std::nullopt), true, all, true},
        {"range on a histogram, y ignored", gate("g1", "range", 3, std::nullopt), item(3, 5), true, all, true},
        {"bisector on a histogram", gate("g1", "bisector", 3, std::nullopt), item(3, {}), true, all, true},
        {"range on another channel", gate("g1", "range", 2, std::nullopt), item(3, {}), true, all, false},
        {"range on a dot plot", gate("g1", "range", 3, std::nullopt), item(3, std::nullopt), false, all, false},
        {"rect on a histogram", gate("g1", "rect", 3, std::nullopt), item(3, std::nullopt), true, all, false},
        {"unknown kind on a dot plot", gate("g1", "blob", 0, 1), item(0, 1), false, all, true},
    };
    for (const Case& c : cases) EXPECT_EQ(gateMatches(c.gate, c.item, c.isHist, c.ctx), c.shown) << c.what;
}

TEST(GateMatching, ShownGatesKeepGateOrder) {
    FileWs fileWs;
    for (GateObj g : {gate("g3", "rect", 0, 1), gate("g1", "range", 0, {}), gate("g2", "poly", 0, 1),
                      gate("g4", "bisector", 0, {}), gate("g5", "rect", 0, 1, {}, 1)})
        fileWs.gates.emplace(g.id, g);
    // The id missing has no gate behind it and has to be skipped.
    fileWs.gateOrder = {"g2", "missing", "g4", "g3", "g1", "g5"};

    const auto ids = [](const std::vector<ShownGate>& shown) {
        std::vector<std::string> out;
        for (const ShownGate& s : shown) {
            EXPECT_EQ(s.gate.id, s.gateId);
            out.push_back(s.gateId);
        }
        return out;
    };
    EXPECT_EQ(ids(gatesForItem(item(0, 1), fileWs, GateCtx::allSamples())), (std::vector<std::string>{"g2", "g3"}));
    EXPECT_EQ(ids(gatesForItem(item(0, 1, {}, "dot"), fileWs, GateCtx::group(1))),
              (std::vector<std::string>{"g2", "g3", "g5"}));
    // The result g4, g1 runs against both the insertion order and the sorting of ids, so it can
    // come from gateOrder alone.
    EXPECT_EQ(ids(gatesForItem(item(0, 1, {}, "hist"), fileWs, GateCtx::all())), (std::vector<std::string>{"g4", "g1"}));
    // A gate id in the gate table but not in the order is not shown.
    fileWs.gateOrder = {"g1"};
    // The one id left in the order, g1, is a range, which a dot plot does not show; an empty
    // result therefore means that g2, g3 and g5 were not picked up from the gate table.
    EXPECT_TRUE(gatesForItem(item(0, 1), fileWs, GateCtx::all()).empty());
}

TEST(GateStyles, ColourAndWidthOnPlotsAndLayouts) {
    GateObj coloured = gate("g1", "rect", 0, 1);
    coloured.color = "#00ff00";
    GateObj plain = gate("g2", "rect", 0, 1);
    GateObj linked = gate("g3", "rect", 0, 1);
    linked.linkId = "g100";
    linked.color = "#123456";
    struct Case {
        const char* what;
        const GateObj* gate;
        std::map<std::string, GateStyleOverride> styles;
        // plot is the style from effGateStyle with default width 2, layout the width from
        // GateDefaultLineWidth with default 1; a width set in the override gives both the same
        // number.
        EffectiveGateStyle plot;
        double layout;
    };
    const Case cases[] = {
        {"own colour, no override", &coloured, {}, {"#00ff00", 2.0}, 1.0},
        {"no colour, no override", &plain, {}, {"#e11", 2.0}, 1.0},
        {"width only", &coloured, {{"g1", override({}, 3)}}, {"#00ff00", 3.0}, 3.0},
        {"colour only", &coloured, {{"g1", override("#0000ff", {})}}, {"#0000ff", 2.0}, 1.0},
        {"both", &plain, {{"g2", override("#0000ff", 0.5)}}, {"#0000ff", 0.5}, 0.5},
        {"empty override", &plain, {{"g2", override({}, {})}}, {"#e11", 2.0}, 1.0},
        {"another gate's entry", &coloured, {{"g2", override("#0000ff", 4)}}, {"#00ff00", 2.0}, 1.0},
        {"linked: by link id", &linked, {{"g100", override("#ff00ff", 5)}}, {"#ff00ff", 5.0}, 5.0},
        {"linked: own id unused", &linked, {{"g3", override("#ff00ff", 5)}}, {"#123456", 2.0}, 1.0},
    };
    for (const Case& c : cases) {
        PlotItem i = item(0, 1);
        // With no styles the optional map stays unset, so the first two rows cover an item without
        // gateStyle and not one with an empty map.
        if (!c.styles.empty()) i.gateStyle = c.styles;
        // The two functions take gate and id in opposite order.
        EXPECT_EQ(effGateStyle(i, c.gate->id, *c.gate), c.plot) << c.what;
        EXPECT_EQ(GateDefaultLineWidth::effectiveValue(i, *c.gate, c.gate->id), c.layout) << c.what;
    }
}

TEST(GateStyles, LinkedGatesOfTwoSamplesShareOneEntry) {
    GateObj inA = gate("g1", "rect", 0, 1), inB = gate("g7", "rect", 0, 1);
    // For g1 the own id and the link id coincide; the check for g7 is the one that shows the
    // lookup uses the link id.
    inA.linkId = inB.linkId = "g1";
    inA.color = inB.color = "#e11";
    PlotItem i = item(0, 1);
    i.gateStyle = std::map<std::string, GateStyleOverride>{{"g1", override("#222222", 1.5)}};
    EXPECT_EQ(effGateStyle(i, "g1", inA), (EffectiveGateStyle{"#222222", 1.5}));
    EXPECT_EQ(effGateStyle(i, "g7", inB), (EffectiveGateStyle{"#222222", 1.5}));
}

}  // namespace plot_gate_styles_test
