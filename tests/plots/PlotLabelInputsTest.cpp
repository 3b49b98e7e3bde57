/*
 * Checks how the inputs of plot labels are gathered: axes, gate names, and statistic lines for
 * each shown gate or for the whole population. resolveInputs follows the item's population through
 * its chain of parent gates, reads columns through a ChannelReader, counts events and formats the
 * lines. resolveInputsGeometryOnly applies the same switches and gate choice without event data
 * and fills in placeholder lines. The tests use three linear channels and, where events count, ten
 * fixed ones, so expected numbers can be worked out by hand.
 */
#include "plots/PlotLabelInputs.h"

#include "gating/FlowWorkspace.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plot_label_inputs_test {

using namespace kestrilo;
using PlotLabels::ResolvedLabelInputs;
using Lines = std::vector<std::string>;
using Strings = std::vector<std::string>;
constexpr auto none = std::nullopt;

// The last constructor argument is the name that statistic lines print: FSCA for channel 0, CD4x
// for channel 2.
std::vector<FCSChannel> channels() {
    return {FCSChannel(0, "FSC-A", "", 32, 1000, "FSCA"), FCSChannel(1, "SSC-A", "", 32, 1000, "SSCA"),
            FCSChannel(2, "B530-A", "CD4", 32, 1000, "CD4x")};
}

// Every channel linear from 0 to 1000.
FlowWorkspace linearWorkspace() {
    FlowWorkspace ws;
    for (const FCSChannel& c : channels()) {
        ws.axisTrans[c.name] = "linear";
        ws.linParams[c.name] = {{"min", 0}, {"max", 1000}};
    }
    return ws;
}

// Ten events: x = 0, 100, ..., 900; y = 900 down to 0; channel 2 = 10 × event index.
struct Events {
    std::vector<std::shared_ptr<const std::vector<float>>> cols;
    std::set<int64_t> missing;  // channels whose column cannot be supplied
    // Mutable because the const reader writes to it; it records each requested channel in order,
    // also the ones answered with nullptr.
    mutable std::vector<int64_t> asked;

    Events() {
        std::vector<float> x, y, c;
        for (int i = 0; i < 10; ++i) {
            x.push_back(100.0f * i);
            y.push_back(900.0f - 100.0f * i);
            c.push_back(10.0f * i);
        }
        cols = {std::make_shared<const std::vector<float>>(x), std::make_shared<const std::vector<float>>(y),
                std::make_shared<const std::vector<float>>(c)};
    }
    MetalGating::ChannelReader reader() const {
        // The lambda keeps a pointer to this object, so the Events must outlive the reader.
        return [this](int64_t chan) -> MetalGating::Column {
            asked.push_back(chan);
            if (chan < 0 || chan >= int64_t(cols.size()) || missing.count(chan)) return nullptr;
            return cols[size_t(chan)];
        };
    }
};

// The default y range covers every event, so a test that gives x limits alone selects by x.
GateObj rect(const std::string& id, std::optional<std::string> parent, int64_t x, std::optional<int64_t> y,
             double x0, double x1, double y0 = 0, double y1 = 1000) {
    GateGeom g;
    g.x0 = x0;
    g.x1 = x1;
    g.y0 = y0;
    g.y1 = y1;
    return GateObj(id, std::move(parent), x, y, "rect", g);
}

GateObj range(const std::string& id, std::optional<std::string> parent, int64_t x, double x0, double x1) {
    GateGeom g;
    g.x0 = x0;
    g.x1 = x1;
    return GateObj(id, std::move(parent), x, none, "range", g);
}

// Covers x from x0 up and y from y1 down; the bounds of 1e12 stand for open sides, far outside the
// event values.
GateObj quad(const std::string& id, double x0, double y1) {
    GateGeom g;
    g.x0 = x0;
    g.x1 = 1e12;
    g.y0 = -1e12;
    g.y1 = y1;
    return GateObj(id, none, 0, 1, "quad", g);
}

// Without an order the gates keep the sequence given. A given order is taken as it stands, so it
// can name ids that have no gate, such as ghost.
FileWs fileWs(std::vector<GateObj> gates, std::vector<std::string> order = {}) {
    FileWs f;
    const bool ordered = !order.empty();
    for (GateObj& g : gates) {
        // The id is copied here before the gate is moved on the next line.
        if (!ordered) f.gateOrder.push_back(g.id);
        f.gates.emplace(g.id, std::move(g));
    }
    if (ordered) f.gateOrder = std::move(order);
    return f;
}

PlotItem dotItem() {
    PlotItem item;
    item.graphType = "dot";
    item.xChan = 0;
    item.yChan = 1;
    // Cleared so that lines carry their names unless a test asks for numbers, whatever default
    // PlotItem has.
    item.statNumOnly.reset();
    return item;
}

// The count of 10 has to match the columns in Events. Workspace and channels are temporaries that
// end with this call, while tests read the result later, so it must own what it carries.
std::optional<ResolvedLabelInputs> resolve(const PlotItem& item, const FileWs& f, const Events& events = Events()) {
    return PlotLabels::resolveInputs(item, linearWorkspace(), f, channels(), events.reader(), 10);
}

Strings nameIds(const ResolvedLabelInputs& r) {
    Strings out;
    for (const auto& n : r.gnameInputs) out.push_back(n.gid);
    return out;
}

Strings statIds(const ResolvedLabelInputs& r) {
    Strings out;
    for (const auto& s : r.gstatInputs) out.push_back(s.gid);
    return out;
}

TEST(PlotLabelInputs, SwitchesAndTheXChannelDecidePresence) {
    struct Case {
        const char* what;
        std::optional<int64_t> xChan;
        std::optional<bool> names, pct, mode, numOnly;
        bool present;
    };
    // A result needs at least one switch for names or a statistic, and an x channel from 0 to 2.
    // Number-only changes how lines look and does not count as a switch.
    const std::vector<Case> cases = {
        {"all unset", 0, none, none, none, none, false},
        {"all false", 0, false, false, false, none, false},
        {"number-only alone is no statistic", 0, none, none, none, true, false},
        {"names alone", 0, true, none, none, none, true},
        {"one statistic alone", 0, none, none, true, none, true},
        {"x channel unset counts as 0", none, none, true, none, none, true},
        {"x channel -1", -1, true, true, none, none, false},
        {"x channel equal to the count", 3, true, true, none, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item = dotItem();
        item.xChan = c.xChan;
        item.showGateNames = c.names;
        item.showPct = c.pct;
        item.showMode = c.mode;
        item.statNumOnly = c.numOnly;
        const FileWs f = fileWs({rect("g1", none, 0, 1, 0, 450)});
        EXPECT_EQ(resolve(item, f).has_value(), c.present);
        EXPECT_EQ(PlotLabels::resolveInputsGeometryOnly(item, linearWorkspace(), f, channels()).has_value(),
                  c.present);
    }
}

TEST(PlotLabelInputs, ShownGatesFollowPopulationKindAndAxes) {
    // r01 is the match for a root dot plot of channels 0 and 1; the other gates miss it by kind,
    // channel or parent.
    const FileWs f = fileWs({rect("r01", none, 0, 1, 0, 450), range("rng0", none, 0, 100, 500),
                             rect("r0n", none, 0, none, 0, 450), range("rng1", none, 1, 0, 500),
                             rect("child", std::string("r01"), 0, 1, 0, 200), rect("r02", none, 0, 2, 0, 450)},
                            {"r01", "ghost", "rng0", "r0n", "rng1", "child", "r02"});
    struct Case {
        const char* what;
        std::optional<std::string> graphType, popId;
        std::optional<int64_t> yChan;
        Strings shown;
        bool hasY;
    };
    // A plot without shown gates still gives a result, with empty lists. A y channel of 5 gives no
    // y axis and, as no gate is on it, no names.
    const std::vector<Case> cases = {
        {"dot plot of x 0, y 1", "dot", none, 1, {"r01"}, true},
        {"dot plot without y channel", "dot", none, none, {"r0n"}, false},
        {"histogram: ranges on its x channel only", "hist", none, 1, {"rng0"}, false},
        {"the child population", "dot", std::string("r01"), 1, {"child"}, true},
        {"a population without gates", "dot", std::string("child"), 1, {}, true},
        {"y channel beyond the count", "dot", none, 5, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item = dotItem();
        item.graphType = c.graphType;
        item.popId = c.popId;
        item.yChan = c.yChan;
        item.showGateNames = true;
        const auto r = resolve(item, f);
        ASSERT_TRUE(r);
        EXPECT_EQ(nameIds(*r), c.shown);
        EXPECT_EQ(r->ty.has_value(), c.hasY);
        EXPECT_NEAR(r->tx.toDisp(250), 0.25, 1e-12);
        EXPECT_TRUE(r->gstatInputs.empty());
        EXPECT_FALSE(r->allStatLines);
    }
}

TEST(PlotLabelInputs, GeometryIsTheGatesDictionary) {
    PlotItem item = dotItem();
    item.showGateNames = true;
    const auto r = resolve(item, fileWs({rect("g1", none, 0, 1, 100, 450, 20, 600)}));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->gnameInputs.size(), 1u);
    // The geometry is read by key; one value from each axis and each end would reveal mixed-up
    // fields.
    const PlotValue::Dict& geom = r->gnameInputs[0].geom;
    EXPECT_EQ(plotvalue::number(geom, "x0"), 100);
    EXPECT_EQ(plotvalue::number(geom, "y1"), 600);
    EXPECT_EQ(r->gnameInputs[0].gate.id, "g1");
}

TEST(PlotLabelInputs, GateStatisticsAgainstThePlotPopulation) {
    // The plot shows the population of p (x 0 to 750: events 0 to 7); c keeps x 0 to 350 (events 0 to
    // 3, half of them); its CD4 values are 0, 10, 20, 30.
    const FileWs f = fileWs({rect("p", none, 0, 1, 0, 750), rect("c", std::string("p"), 0, 1, 0, 350),
                             rect("c2", std::string("p"), 0, 1, 650, 1000)});
    PlotItem item = dotItem();
    item.popId = "p";
    item.showPct = true;
    item.showMFI = true;
    item.showMode = true;
    const auto r = resolve(item, f);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->gnameInputs.empty());  // names not asked for
    // For c, 4 of 8 events give 50.0%, and (0 + 100 + 200 + 300) / 4 = 150. The four values lie in
    // different bins with one event each, so the first bin wins; its centre, 300 / 256 / 2 = 0.59,
    // prints as 1.
    ASSERT_EQ(statIds(*r), (Strings{"c", "c2"}));
    // The statistic channel is x: FSCA.
    // Mode: the centre of the first of 256 bins over 0 to 300.
    EXPECT_EQ(r->gstatInputs[0].lines, (Lines{"50.0%", "MFI FSCA  150", "Mode FSCA  1"}));
    // c2 by itself would hold events 7 to 9, but p removes 8 and 9, which leaves 1 of 8 = 12.5%.
    EXPECT_EQ(r->gstatInputs[1].lines, (Lines{"12.5%", "MFI FSCA  700", "Mode FSCA  700"}));  // event 7 alone
    EXPECT_FALSE(r->allStatLines);

    // Statistics now read y, and the numbers-only switch drops the name in front; the share has no
    // name in either form.
    item.mfiAxis = "y";
    item.showMFI.reset();
    item.showMode.reset();
    item.showMedianStat = true;
    item.statNumOnly = true;
    const auto ry = resolve(item, f);
    ASSERT_TRUE(ry);
    // An even count takes the middle pair: (800 + 700) / 2 = 750.
    EXPECT_EQ(ry->gstatInputs[0].lines, (Lines{"50.0%", "750"}));  // y of events 0 to 3: 900 ... 600
}

TEST(PlotLabelInputs, WithoutGatesTheWholePopulationIsItsOwnReference) {
    PlotItem item = dotItem();
    item.xChan = 2;
    item.yChan = 0;
    item.showPct = true;
    item.showGeoMean = true;
    // The only gate is on other axes, so none is shown.
    const auto r = resolve(item, fileWs({rect("g1", none, 0, 1, 0, 450)}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->gstatInputs.empty());
    // These lines are filled when no gate is shown; the population is compared with itself, hence
    // 100.0%.
    ASSERT_TRUE(r->allStatLines);
    // Geometric mean of 10 ... 90 (0 left out): (9!)^(1/9) × 10 = 41.47.
    EXPECT_EQ(*r->allStatLines, (Lines{"100.0%", "GeoMean CD4x  41"}));
}

TEST(PlotLabelInputs, StatisticChannelOnHistogramsIsX) {
    PlotItem item = dotItem();
    item.graphType = "hist";
    item.xChan = 2;
    // If y were used, channel 1 would give a mean of 450 under SSCA. A histogram has no y axis, so
    // x is read: (0 + 10 + ... + 90) / 10 = 45.
    item.mfiAxis = "y";
    item.showMFI = true;
    const auto r = resolve(item, fileWs({}));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->allStatLines, (Lines{"MFI CD4x  45"}));
}

TEST(PlotLabelInputs, MissingColumnsNarrowTheResult) {
    PlotItem item = dotItem();
    item.showGateNames = true;
    item.showPct = true;

    // The chain's gate on channel 2 cannot be read: no statistics at all, names stay.
    FileWs chained = fileWs({rect("p", none, 2, 1, 0, 1000), rect("c", std::string("p"), 0, 1, 0, 450)});
    item.popId = "p";
    Events noCD4;
    // Channel 2 is read by p, not by c or the plot's axes, so withholding it breaks the chain
    // alone.
    noCD4.missing = {2};
    auto r = resolve(item, chained, noCD4);
    ASSERT_TRUE(r);
    EXPECT_EQ(nameIds(*r), (Strings{"c"}));
    EXPECT_TRUE(r->gstatInputs.empty());
    EXPECT_FALSE(r->allStatLines);

    // A shown gate whose x column is missing loses its box alone; a missing y column leaves x alone.
    item.popId.reset();
    item.xChan = 2;
    // onCD4 keeps channel 2 values 0 to 40, 5 of 10 events. other accepts every x but limits y to
    // 0, which would leave event 9 at most if y were read.
    FileWs gates = fileWs({rect("onCD4", none, 2, 1, 0, 45), rect("other", none, 2, 1, 0, 1000, 0, 0)});
    Events noSSC;
    noSSC.missing = {1};
    r = resolve(item, gates, noSSC);
    ASSERT_TRUE(r);
    EXPECT_EQ(nameIds(*r), (Strings{"onCD4", "other"}));
    ASSERT_EQ(statIds(*r), (Strings{"onCD4", "other"}));
    EXPECT_EQ(r->gstatInputs[0].lines, (Lines{"50.0%"}));
    EXPECT_EQ(r->gstatInputs[1].lines, (Lines{"100.0%"}));  // y 0 to 0 is not tested without a y column

    Events noCD4Again;
    noCD4Again.missing = {2};
    r = resolve(item, gates, noCD4Again);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->gstatInputs.empty());
    EXPECT_EQ(nameIds(*r).size(), 2u);
}

TEST(PlotLabelInputs, AParentLoopEndsAtTheChainLimit) {
    const FileWs f = fileWs({rect("a", std::string("b"), 0, 1, 0, 1000), rect("b", std::string("a"), 0, 1, 0, 1000)});
    PlotItem item = dotItem();
    item.popId = "a";
    item.showPct = true;
    Events events;
    const auto r = resolve(item, f, events);
    ASSERT_TRUE(r);
    EXPECT_EQ(statIds(*r), (Strings{"b"}));  // b's parent is a: shown on a's plot
    // All events lie within both gates, so however often the chain repeats, the share stays
    // 100.0%.
    EXPECT_EQ(r->gstatInputs[0].lines, (Lines{"100.0%"}));
    // 256 chain gates read x and y each, then the shown gate and the statistic channel.
    EXPECT_LE(events.asked.size(), 2u * 256 + 3);
}

TEST(PlotLabelInputs, GeometryOnlyPlaceholders) {
    const FileWs f = fileWs({quad("q", 500, 500), rect("r", none, 0, 1, 0, 450)});
    struct Case {
        const char* what;
        std::optional<bool> pct, mfi, median, geo, mode, numOnly;
        Lines quad;
    };
    // The quad gate gets filler text in the real format, names included; unset and false mean the
    // same for numbers-only.
    const std::vector<Case> cases = {
        {"share and mode", true, none, none, none, true, none, {"100.0%", "Mode FSCA  -99999999"}},
        {"every statistic", true, true, true, true, true, false,
         {"100.0%", "MFI FSCA  -99999999", "Median FSCA  -99999999", "GeoMean FSCA  -99999999",
          "Mode FSCA  -99999999"}},
        {"numbers only", true, true, none, true, none, true, {"100.0%", "-99999999", "-99999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item = dotItem();
        item.showPct = c.pct;
        item.showMFI = c.mfi;
        item.showMedianStat = c.median;
        item.showGeoMean = c.geo;
        item.showMode = c.mode;
        item.statNumOnly = c.numOnly;
        const auto r = PlotLabels::resolveInputsGeometryOnly(item, linearWorkspace(), f, channels());
        ASSERT_TRUE(r);
        ASSERT_EQ(statIds(*r), (Strings{"q", "r"}));
        EXPECT_EQ(r->gstatInputs[0].lines, c.quad);
        // The rectangle gets one blank line per statistic: the line count is kept, the text is
        // not.
        EXPECT_EQ(r->gstatInputs[1].lines, Lines(c.quad.size(), ""));
        EXPECT_EQ(plotvalue::number(r->gstatInputs[0].geom, "y1"), 500);
        EXPECT_FALSE(r->allStatLines);
    }

    PlotItem item = dotItem();
    item.showMFI = true;
    item.showMode = true;
    item.showGateNames = true;
    // With no gate to show, the blank lines go to allStatLines, one for MFI and one for Mode.
    const auto none2 = PlotLabels::resolveInputsGeometryOnly(item, linearWorkspace(), fileWs({}), channels());
    ASSERT_TRUE(none2);
    EXPECT_EQ(none2->allStatLines, (Lines{"", ""}));
    EXPECT_TRUE(none2->gstatInputs.empty());

    item.showMFI.reset();
    item.showMode.reset();
    const auto namesOnly = PlotLabels::resolveInputsGeometryOnly(item, linearWorkspace(), f, channels());
    ASSERT_TRUE(namesOnly);
    EXPECT_EQ(nameIds(*namesOnly), (Strings{"q", "r"}));
    EXPECT_TRUE(namesOnly->gstatInputs.empty());
    EXPECT_FALSE(namesOnly->allStatLines);
}

}  // namespace plot_label_inputs_test
