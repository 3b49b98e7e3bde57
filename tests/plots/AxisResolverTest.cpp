/*
 * Checks which channels and plot kind a population's plot opens with, and how a drag is held to
 * one direction, using small hand-built channel lists and gate tables. The resolver tests start
 * with the pair chosen from channel names alone, go on to axes taken from gates and from
 * remembered views, and then to the walk up the parent chain. Axes of open windows come in through
 * a callback, which lets a test supply them and also record who was asked. Dropped rows follow a
 * separate rule that does not walk up. The last tests cover the axis lock, which needs neither
 * gates nor channels.
 */
#include "plots/AxisLock.h"
#include "plots/AxisResolver.h"

#include "gating/GateModel.h"
#include "sample_data/FCSChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrilo;

namespace {

// Channels with the given $PnN names; display names equal to them unless given.
std::vector<FCSChannel> chans(std::vector<std::string> names, std::vector<std::string> display = {}) {
    std::vector<FCSChannel> out;
    // A channel's index is its place in the list, so the axis numbers expected below are positions
    // in the names given. A display list shorter than the names falls back to the name for the
    // rest.
    for (size_t i = 0; i < names.size(); ++i)
        out.emplace_back(static_cast<int64_t>(i), names[i], "", 32, 262144,
                         i < display.size() ? display[i] : names[i]);
    return out;
}

GateObj gate(std::string id, std::optional<std::string> parent, int64_t x, std::optional<int64_t> y,
             std::optional<GateObj::LastAxes> last = std::nullopt) {
    GateObj g;
    g.id = std::move(id);
    g.parentId = std::move(parent);
    g.xChan = x;
    g.yChan = y;
    // A gate without a y channel is a range on one channel; tests that expect a histogram rely on
    // this.
    g.type = y ? "rect" : "range";
    g.lastAxes = std::move(last);
    return g;
}

FileWs fileWs(std::vector<GateObj> gates) {
    FileWs ws;
    for (GateObj& g : gates) {
        // The id is copied into the order list first, because the next line moves the gate away.
        ws.gateOrder.push_back(g.id);
        ws.gates.emplace(g.id, std::move(g));
    }
    return ws;
}

}  // namespace

TEST(AxisResolver, DefaultAxes) {
    struct Case {
        const char* what;
        std::vector<FCSChannel> chans;
        std::pair<int64_t, int64_t> axes;
    };
    // Scatter names decide when there are any: in the first row FSC-A is at 1 and SSC-A at 3.
    // Without them the expected x is 1 and y is the smaller of 2 and the channel count less one,
    // so five channels give 1 and 2, two give 1 and 1, and an empty list gives 1 and -1. The pair
    // is thus not always a valid pair of indexes.
    const Case cases[] = {
        {"area channels", chans({"Time", "FSC-A", "FSC-H", "SSC-A", "FL1-A"}), {1, 3}},
        {"height channels only", chans({"SSC-H", "Time", "FSC-H"}), {2, 0}},
        {"lower-case display names", chans({"P1", "P2", "P3"}, {"ssc-a", "x", "fsc-a"}), {2, 0}},
        {"$PnN before display name", chans({"FL1", "FSC-A"}, {"FSC-A", "other"}), {0, 1}},
        {"five without scatter", chans({"A", "B", "C", "D", "E"}), {1, 2}},
        {"two without scatter", chans({"A", "B"}), {1, 1}},
        {"one without scatter", chans({"A"}), {1, 0}},
        {"none", {}, {1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AxisResolver::defaultAxes(c.chans), c.axes);
    }
}

TEST(AxisResolver, AxesForViewingPop) {
    // These differ from the 1 and 2 that g6 is drawn on, so the result shows which of the two was
    // used.
    const GateObj::LastAxes histAxes{2, std::nullopt, "hist"};
    const std::vector<GateObj> gates = {
        gate("g1", std::nullopt, 0, 1),
        gate("g2", "g1", 3, 5),
        gate("g3", "g1", 4, std::nullopt),
        gate("g4", "g2", 4, std::nullopt),
        gate("g5", "g2", 6, 7),
        gate("g6", "g1", 1, 2, histAxes),
    };
    using R = std::optional<AxesForViewingPop>;
    // The sub-gates of g1 are g2, g3 and g6; g2 comes first in the list, so its 3 and 5 are
    // expected, not g1's own 0 and 1.
    EXPECT_EQ(AxisResolver::axesForViewingPop(gates, "g1"), (R{{3, 5, false}}));  // first sub-gate
    // The first sub-gate, g4, has no y channel, which gives an empty y and sets the histogram
    // flag.
    EXPECT_EQ(AxisResolver::axesForViewingPop(gates, "g2"), (R{{4, std::nullopt, true}}));
    EXPECT_EQ(AxisResolver::axesForViewingPop(gates, std::nullopt), (R{{0, 1, false}}));  // root gates
    EXPECT_EQ(AxisResolver::axesForViewingPop(gates, "g5"), (R{{6, 7, false}}));  // leaf: its own axes
    EXPECT_EQ(AxisResolver::axesForViewingPop(gates, "g6"), (R{{2, std::nullopt, true}}));  // remembered
    // An unknown population and an empty gate list both give no answer, leaving the fallback to
    // the caller.
    EXPECT_EQ(AxisResolver::axesForViewingPop(gates, "missing"), R{});
    EXPECT_EQ(AxisResolver::axesForViewingPop({}, std::nullopt), R{});
}

TEST(AxisResolver, ResolveWalksUpToTheSampleDefault) {
    const auto channels = chans({"Time", "FSC-A", "FSC-H", "SSC-A", "FL1-A"});
    const FileWs ws = fileWs({
        gate("g1", std::nullopt, 1, 3, GateObj::LastAxes{4, 1, "contour"}),
        gate("g2", "g1", 4, 1),
        gate("g3", "g2", 2, std::nullopt, GateObj::LastAxes{2, std::nullopt, "hist"}),
    });
    // No window is consulted here, so remembered axes and the sample default alone decide.
    const AxisResolver::LiveAxes none;
    using R = AxisResolution;
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f1", "g3", ws, channels, none), (R{2, std::nullopt, "hist"}));
    // g2 remembers nothing and takes the axes of its parent g1. Its own channels are also 4 and 1,
    // so it is the contour kind that shows where the answer came from.
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f1", "g2", ws, channels, none), (R{4, 1, "contour"}));
    // An unknown id has no chain to climb and ends at the default pair, as the whole sample does.
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f1", "nope", ws, channels, none), (R{1, 3, "pseudo"}));
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f1", std::nullopt, ws, channels, none), (R{1, 3, "pseudo"}));
}

TEST(AxisResolver, LiveAxesComeBeforeRememberedOnesAtEachLevel) {
    const auto channels = chans({"FSC-A", "SSC-A", "FL1-A"});
    const FileWs ws = fileWs({
        gate("g1", std::nullopt, 0, 1, GateObj::LastAxes{0, 1, "dot"}),
        gate("g2", "g1", 2, std::nullopt),
    });
    std::vector<std::string> asked;
    const AxisResolver::LiveAxes live = [&](const std::string& fileId, const std::optional<std::string>& popId) {
        EXPECT_EQ(fileId, "f7");
        asked.push_back(popId.value_or("<root>"));
        // g1 has both live axes and remembered ones (0, 1, dot), so the density answer proves that
        // the live ones win.
        return popId == "g1" ? std::optional<AxisResolution>({2, 0, "density"}) : std::nullopt;
    };
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f7", "g2", ws, channels, live), (AxisResolution{2, 0, "density"}));
    // The order matters: the population itself is asked before its parent, and the walk stops at
    // the first answer.
    EXPECT_EQ(asked, (std::vector<std::string>{"g2", "g1"}));
    // Cleared so that the next check sees only the second call's questions.
    asked.clear();
    AxisResolver::resolveAxesForPop("f7", std::nullopt, ws, channels, live);
    EXPECT_TRUE(asked.empty());  // the whole sample takes the default without asking
}

// A damaged gate table may hold a parent chain that loops; it must end at the sample's default.
TEST(AxisResolver, ParentLoopEndsAtTheDefault) {
    const auto channels = chans({"FSC-A", "SSC-A"});
    // g1 and g2 are each other's parent and g3 is its own. None remembers axes, so nothing but the
    // loop check can end the walk.
    const FileWs ws = fileWs({gate("g1", "g2", 0, 1), gate("g2", "g1", 0, 1), gate("g3", "g3", 1, 0)});
    int calls = 0;
    const AxisResolver::LiveAxes live = [&](const std::string&, const std::optional<std::string>&) {
        ++calls;
        return std::optional<AxisResolution>{};
    };
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f", "g1", ws, channels, live), (AxisResolution{0, 1, "pseudo"}));
    // One question each for g1 and g2; a third would mean the walk had gone round again.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(AxisResolver::resolveAxesForPop("f", "g3", ws, channels, live), (AxisResolution{0, 1, "pseudo"}));
}

// A dropped row: its own window, its own remembered axes, its gates' axes, the default pair; an
// ancestor's window or memory plays no part, and the default never puts one channel on both axes.
TEST(AxisResolver, DroppedRowsTakeTheirOwnAxesOrTheirGates) {
    const auto two = chans({"channel_A", "channel_B"});
    const auto five = chans({"Time", "FSC-A", "FSC-H", "SSC-A", "FL1-A"});
    // Each source holds different values, so an answer shows where it came from: root remembers 3
    // and 4 while its window shows 1 and 0, and seen is drawn on 1 and 2 but remembers a histogram
    // of 4.
    const FileWs ws = fileWs({
        gate("root", std::nullopt, 0, 1, GateObj::LastAxes{3, 4, "contour"}),
        gate("child", "root", 2, 3),
        gate("leaf", "child", 4, std::nullopt),
        gate("seen", "root", 1, 2, GateObj::LastAxes{4, std::nullopt, "hist"}),
    });
    // Only root has an open window. The same callback serves every case, so child would get 1, 0
    // and dot if its parent's window were used.
    const AxisResolver::LiveAxes rootOpen = [](const std::string&, const std::optional<std::string>& popId) {
        return popId == "root" ? std::optional<AxisResolution>({1, 0, "dot"}) : std::nullopt;
    };
    using R = AxisResolution;
    struct Case {
        const char* what;
        std::optional<std::string> pop;
        // The cases point at the tables above instead of copying them, so those must be declared
        // first and outlive the array.
        const FileWs* ws;
        const std::vector<FCSChannel>* chans;
        R axes;
    };
    const FileWs none;
    // With two unnamed channels the plain default pair would be 1 and 1; here y becomes 0, so that
    // the axes differ.
    const Case cases[] = {
        {"its window", "root", &ws, &five, {1, 0, "dot"}},
        {"its sub-gate's axes, not the parent's window", "child", &ws, &five, {4, std::nullopt, "hist"}},
        {"a leaf: its own gate", "leaf", &ws, &five, {4, std::nullopt, "hist"}},
        {"its own memory", "seen", &ws, &five, {4, std::nullopt, "hist"}},
        {"the whole sample: its root gates", std::nullopt, &ws, &five, {0, 1, "pseudo"}},
        {"no gates, scatter channels", std::nullopt, &none, &five, {1, 3, "pseudo"}},
        {"no gates, two channels", std::nullopt, &none, &two, {1, 0, "pseudo"}},
        {"an unknown population", "nope", &none, &two, {1, 0, "pseudo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AxisResolver::axesForDroppedPop("f", c.pop, *c.ws, *c.chans, rootOpen), c.axes);
    }
    // The plain default for one channel is 1 and 0, which does not fit a single channel; a dropped
    // row gets channel 0 with no y instead.
    const R single = AxisResolver::axesForDroppedPop("f", std::nullopt, none, chans({"A"}), rootOpen);
    EXPECT_EQ(single, (R{0, std::nullopt, "hist"})) << "one channel: a histogram of it";
}

TEST(AxisLock, ConstrainPoint) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, ox, oy;
        bool shift;
        std::pair<double, double> result;
    };
    // With shift held, the larger move from the origin is kept and the other coordinate goes back
    // to the origin's. From 10, 10 to 3, -8 the moves are 7 and 18, so x returns to 10. If a
    // coordinate of the point or the origin is infinite, the point comes back unchanged.
    const Case cases[] = {
        {15, 15, 10, 10, true, {15, 10}},  // tie: horizontal
        {12, 20, 10, 10, true, {10, 20}},
        {20, 12, 10, 10, true, {20, 10}},
        {3, -8, 10, 10, true, {10, -8}},
        {12, 20, 10, 10, false, {12, 20}},
        {inf, 20, 10, 10, true, {inf, 20}},
        {12, 20, 10, -inf, true, {12, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " from " << c.ox << "," << c.oy);
        EXPECT_EQ(AxisLock::constrain(c.x, c.y, c.ox, c.oy, c.shift), c.result);
    }
}

// The same rule applied to a move instead of a point: the smaller part becomes 0, and equal parts
// keep the horizontal one.
TEST(AxisLock, ConstrainDelta) {
    EXPECT_EQ(AxisLock::constrain(5.0, 5.0, true), (std::pair<double, double>{5, 0}));
    EXPECT_EQ(AxisLock::constrain(-2.0, 7.0, true), (std::pair<double, double>{0, 7}));
    EXPECT_EQ(AxisLock::constrain(-2.0, 7.0, false), (std::pair<double, double>{-2, 7}));
    const auto nanCase = AxisLock::constrain(std::nan(""), 7.0, true);
    // NaN never compares equal, even to itself, so it needs its own check; the 7 beside it shows
    // that the move was left as it was.
    EXPECT_TRUE(std::isnan(nanCase.first));
    EXPECT_EQ(nanCase.second, 7);
}
