/*
 * Pins down the plot payload dictionary entry by entry: tile geometry, axis transforms, item
 * defaults and limits, gate outlines, the gate chain, and the frame with its ticks. The early
 * tests call single functions with a small channel list; most later ones fill a PayloadFixture,
 * change its item and call body() again, which reads the fields as they are at that moment.
 * Several tests compare an entry of the body with the result of the function for that part, so the
 * two have to keep agreeing.
 */
#include "plots/PlotPayloadBuilder.h"

#include "gating/FlowWorkspace.h"
#include "gating/GateDesc.h"
#include "gating/MetalGating.h"
#include "plots/PayloadFixture.h"
#include "plots/PlotGateGeometry.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace kestrilo;

namespace {

// The second channel has a stain name, so workspace settings for it are looked up under "CD4 PE";
// the other two have none. Index 3 is the first one outside the list, which the range test relies
// on.
std::vector<FCSChannel> channels() {
    const auto chan = [](int64_t idx, std::string n, std::string s, double range) {
        return FCSChannel(idx, n, s, 32, range, FCSChannel::displayName(n, s), FCSChannel::fullName(n, s));
    };
    return {chan(0, "FSC-A", "", 262144), chan(1, "FL2-A", "CD4 PE", 262144), chan(2, "Time", "", 1024)};
}

// Returns a pointer into the dictionary's own string, so the dictionary must outlive its use.
// Passing a temporary directly inside EXPECT_STREQ is fine, as it lives to the end of that
// expression. A missing dictionary, a missing entry or one that is not a string gives "", which
// matches no real kind.
const char* kindOf(const std::optional<PlotValue::Dict>& dict) {
    const PlotValue* kind = dict ? plotvalue::get(*dict, "kind") : nullptr;
    return kind && kind->asString() ? kind->asString()->c_str() : "";
}

}  // namespace

TEST(PlotMetrics, AreaOfTile) {
    struct Case {
        double w, h;
        bool freeAspect;
        ViewRect area;
    };
    // The rows fit margins of 60 left, 10 right, 8 above and 52 below. A 230 x 240 tile leaves 160
    // x 180; the square plot takes side 160 and is centred, so y = 8 + (180 - 160) / 2 = 18. A 300
    // x 240 tile leaves 230 x 180, so x = 60 + (230 - 180) / 2 = 85. With a free aspect the whole
    // remainder is used and nothing is centred.
    const Case cases[] = {
        {230, 240, false, {60, 18, 160, 160}},
        {230, 240, true, {60, 8, 160, 180}},
        {0, 0, false, {20, -27, 10, 10}},  // 10-pixel minimum centred on the negative space
        {0, 0, true, {60, 8, 10, 10}},
        {300, 240, false, {85, 8, 180, 180}},
        {70, 60, false, {55, 3, 10, 10}},
    };
    for (const Case& c : cases) {
        // The leading :: is needed: kestrilo has a testing namespace as well, and the
        // using-directive above would make a plain testing ambiguous.
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << (c.freeAspect ? " free" : " square"));
        EXPECT_EQ(PlotPayloadBuilder::plotMetrics(c.w, c.h, c.freeAspect), c.area);
    }
}

TEST(ChannelAxes, KindFromWorkspaceElseFromName) {
    FlowWorkspace ws;
    const auto chans = channels();
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(0, chans, ws)), "linear");
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(1, chans, ws)), "log");
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(2, chans, ws)), "linear");
    // Set only now, so that the three checks above see the kinds that follow from the channel
    // names alone. From here on the workspace entry has to beat the "log" that channel 1 got from
    // its name.
    ws.axisTrans["CD4 PE"] = "biex";
    ws.axisTrans["FSC-A"] = "log";  // the display name "FSC" is the key, not the $PnN name
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(1, chans, ws)), "biex");
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(0, chans, ws)), "linear");
}

TEST(ChannelAxes, AxisTransformAndDictAgree) {
    FlowWorkspace ws;
    ws.logParams["CD4 PE"] = {{"min", 10}, {"max", 1e5}};
    const auto chans = channels();
    const auto axis = PlotPayloadBuilder::axis(1, chans, ws);
    const auto trans = PlotPayloadBuilder::xTransform(1, chans, ws);
    const auto dict = PlotPayloadBuilder::axisTransformDict(1, chans, ws);
    ASSERT_TRUE(axis && trans && dict);
    const PlotValue::Dict& d = *dict;
    EXPECT_EQ(d.at("range"), PlotValue(262144.0));
    const auto params = ws.axisParams("CD4 PE", 262144);
    // The expected axis is made straight from the workspace parameters, without the builder. All
    // three routes to a transform must match it, otherwise ticks, events and gates of one plot
    // would be placed by different scales.
    const PlotAxis expected = PlotAxis::make("log", params, 262144);
    ASSERT_TRUE(d.at("params").asDict());
    EXPECT_EQ(d.at("params").asDict()->size(), params.size());
    EXPECT_EQ(d.at("params").asDict()->at("logMin"), PlotValue(10.0));
    // 1.0 lies below the logMin of 10, so the two results must also agree outside the axis range,
    // whatever value they give there.
    for (double v : {1.0, 10.0, 1000.0, 1e5}) {
        SCOPED_TRACE(v);
        EXPECT_DOUBLE_EQ(axis->toDisp(v), expected.toDisp(v));
        EXPECT_DOUBLE_EQ(trans->toDisp(v), expected.toDisp(v));
    }
    EXPECT_DOUBLE_EQ(axis->toDisp(10), 0.0);  // logMin from the workspace
    EXPECT_DOUBLE_EQ(axis->toDisp(1e5), 1.0);
}

TEST(ChannelAxes, IndexOutsideTheChannelsGivesNothing) {
    const FlowWorkspace ws;
    const auto chans = channels();
    // The extreme values catch a range check made after narrowing the index or doing arithmetic on
    // it, where they could wrap round into the valid range.
    for (int64_t index : {int64_t{-1}, int64_t{3}, INT64_MIN, INT64_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(PlotPayloadBuilder::axis(index, chans, ws));
        EXPECT_FALSE(PlotPayloadBuilder::xTransform(index, chans, ws));
        EXPECT_FALSE(PlotPayloadBuilder::axisTransformDict(index, chans, ws));
    }
    EXPECT_FALSE(PlotPayloadBuilder::axis(0, {}, ws));
}

// --- The payload ----------------------------------------------------------------------------------

namespace {

using namespace kestrilo::testing;
namespace ppb = kestrilo::PlotPayloadBuilder;

// Bundles everything body() needs, with public members so that a test can alter one input and
// build again. The literals are the file id, the version and the event total that come back as
// fileId, ver and tot. The default context is GateCtx::all(), so a test sees gates of every group
// unless it passes another one; the export variant takes no context at all.
struct PayloadFixture {
    std::vector<FCSChannel> chans = payloadChannels();
    FlowWorkspace ws = payloadWorkspace();
    FileWs fileWs;
    PlotItem item;

    PlotValue::Dict body(const GateCtx& ctx = GateCtx::all()) const {
        return ppb::body(item, ws, fileWs, chans, "f1000001", 3, 5000, ctx);
    }
    PlotValue::Dict exportBody() const { return ppb::plotBodyForExport(item, ws, fileWs, chans, "f1000001", 3, 5000); }
};

std::set<std::string> keysOf(const PlotValue::Dict& d) {
    std::set<std::string> keys;
    for (const auto& [key, value] : d) keys.insert(key);
    return keys;
}

PlotValue rect(double x, double y, double w, double h) {
    return PlotValue::Dict{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// The result refers into p, so p must be a named dictionary that outlives it, not the temporary of
// a body() call. The fallback is static for the same reason: the reference stays valid after the
// return. ADD_FAILURE is used because the ASSERT macros only work in functions returning void.
const PlotValue::Dict& frameOf(const PlotValue::Dict& p) {
    static const PlotValue::Dict kNone;
    const PlotValue::Dict* frame = plotvalue::dict(p, "frame");
    if (!frame) ADD_FAILURE() << "no frame";
    return frame ? *frame : kNone;
}

// A missing list is reported as a failure and not just counted as 0, so a check for 0 entries also
// proves that the list is there.
size_t listSize(const PlotValue::Dict& d, const char* key) {
    const PlotValue::List* list = plotvalue::list(d, key);
    if (!list) ADD_FAILURE() << key << " is not a list";
    return list ? list->size() : 0;
}

}  // namespace

// An item with nothing set still gives a complete payload. Its tile is 0 x 0, so the plot area is
// the 10-pixel minimum from the metrics test. The key counts make an unexpected extra entry fail
// too, which the loop over the expected ones could not notice. A new payload entry therefore has
// to be added to this table.
TEST(PlotPayload, ItemWithNoFieldsSet) {
    PayloadFixture f;
    const PlotValue::Dict p = f.body();
    // Exact kinds: integers stay integers, Booleans stay Booleans.
    const std::pair<const char*, PlotValue> expected[] = {
        {"plotId", ""},          {"kind", "density"},          {"graphType", "pseudo"},
        {"tileW", 0.0},          {"tileH", 0.0},               {"opaqueBg", false},
        {"plotArea", rect(20, -27, 10, 10)},                   {"fileId", "f1000001"},
        {"ver", 3},              {"tot", 5000},                {"xChan", 0},
        {"yChan", -1},           {"resolution", 128},          {"gamma", 0.42},
        {"colorMode", "mono"},   {"contourShowDots", true},    {"contourLevelCount", 6},
        {"normalizeByCount", 0}, {"histHeightScale", 0.85},    {"histNorm", "group-peak"},
        {"histSmoothRadius", 1}, {"gateChain", PlotValue::List{}},
    };
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(plotvalue::get(p, key));
        EXPECT_EQ(p.at(key), value);
    }
    // Channel 0 exists, channel -1 does not.
    EXPECT_EQ(p.at("xTrans"), PlotValue(*ppb::axisTransformDict(0, f.chans, f.ws)));
    EXPECT_EQ(keysOf(p).size(), std::size(expected) + 2);  // xTrans and frame
    EXPECT_EQ(listSize(frameOf(p), "yTicks"), 0u);

    // Without channels not even channel 0 has an axis, so the transform and the frame drop out
    // while the rest of the payload stays.
    f.chans.clear();
    const PlotValue::Dict bare = f.body();
    EXPECT_EQ(keysOf(bare).size(), std::size(expected));  // no transform, no frame
}

TEST(PlotPayload, ItemFieldsAndTile) {
    PayloadFixture f;
    f.item.id = "L12";
    f.item.graphType = "contour";
    f.item.w = 230;
    f.item.h = 240;
    f.item.plotW = 999;  // w and h win
    f.item.opaqueBg = true;
    f.item.colorGamma = 0.7;
    f.item.colorMode = "color";
    f.item.contourShowDots = false;
    f.item.normalizeByCount = true;
    f.item.histHeightScale = 0.5;
    f.item.histNorm = "area";
    f.item.xChan = kChanX;
    f.item.yChan = kChanY;
    PlotValue::Dict p = f.body();
    EXPECT_EQ(p.at("plotId"), PlotValue("L12"));
    EXPECT_EQ(p.at("kind"), PlotValue("density"));
    EXPECT_EQ(p.at("graphType"), PlotValue("contour"));
    EXPECT_EQ(p.at("tileW"), PlotValue(230.0));
    EXPECT_EQ(p.at("tileH"), PlotValue(240.0));
    EXPECT_EQ(p.at("opaqueBg"), PlotValue(true));
    EXPECT_EQ(p.at("gamma"), PlotValue(0.7));
    EXPECT_EQ(p.at("colorMode"), PlotValue("color"));
    EXPECT_EQ(p.at("contourShowDots"), PlotValue(false));
    EXPECT_EQ(p.at("normalizeByCount"), PlotValue(1));
    EXPECT_EQ(p.at("histHeightScale"), PlotValue(0.5));
    EXPECT_EQ(p.at("histNorm"), PlotValue("area"));
    EXPECT_EQ(p.at("plotArea"), rect(60, 18, 160, 160));
    EXPECT_EQ(p.at("yTrans"), PlotValue(*ppb::axisTransformDict(kChanY, f.chans, f.ws)));
    EXPECT_EQ(frameOf(p).at("border"), rect(60, 18, 160, 160));
    EXPECT_EQ(frameOf(p).at("tickFont"), PlotValue(8.0));

    f.item.freeAspect = true;
    p = f.body();
    EXPECT_EQ(p.at("plotArea"), rect(60, 8, 160, 180));

    // plotW and plotH count only once w and h are unset. Resetting freeAspect brings back the
    // square plot, so 300 x 240 gives side 180 at x = 85, as in the metrics test.
    f.item.w.reset();
    f.item.h.reset();
    f.item.plotW = 300;
    f.item.plotH = 240;
    f.item.freeAspect.reset();
    p = f.body();
    EXPECT_EQ(p.at("tileW"), PlotValue(300.0));
    EXPECT_EQ(p.at("plotArea"), rect(85, 8, 180, 180));
}

// graphType is passed on as it stands, while kind is reduced to hist, dot or density. A type with
// no kind of its own, such as "ridge", becomes density and is not rejected.
TEST(PlotPayload, KindFromGraphType) {
    const std::tuple<std::optional<std::string>, const char*, const char*> cases[] = {
        {std::nullopt, "density", "pseudo"}, {"pseudo", "density", "pseudo"}, {"hist", "hist", "hist"},
        {"dot", "dot", "dot"},               {"contour", "density", "contour"}, {"density", "density", "density"},
        {"ridge", "density", "ridge"},
    };
    for (const auto& [type, kind, graphType] : cases) {
        SCOPED_TRACE(graphType);
        PayloadFixture f;
        f.item.graphType = type;
        const PlotValue::Dict p = f.body();
        EXPECT_EQ(p.at("kind"), PlotValue(kind));
        EXPECT_EQ(p.at("graphType"), PlotValue(graphType));
    }
}

// The fraction is cut off, not rounded, and the result is then held within the bounds: 255.9 gives
// a resolution of 255 but 64 levels, and 0.5 becomes 0 and is raised to 1 and 2. 1e300 must end at
// the upper bound; converting a double that large to an integer directly is undefined behaviour.
TEST(PlotPayload, WholeNumbersFromRealsWithinTheirBounds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::tuple<double, int64_t, int64_t> cases[] = {
        // value, resolution (1 ... 2048), contourLevelCount (2 ... 64); not finite: the defaults
        {255.9, 255, 64}, {6.9, 6, 6}, {-3.7, 1, 2}, {0.5, 1, 2}, {1.9, 1, 2}, {2.5, 2, 2},
        {NAN, 128, 6}, {inf, 128, 6}, {-inf, 128, 6}, {1e300, 2048, 64}, {2048.9, 2048, 64}, {2049, 2048, 64},
        {4096, 2048, 64}, {5000, 2048, 64},
    };
    for (const auto& [value, resolution, levels] : cases) {
        SCOPED_TRACE(value);
        PayloadFixture f;
        f.item.resolution = value;
        f.item.contourLevelCount = value;
        const PlotValue::Dict p = f.body();
        EXPECT_EQ(p.at("resolution"), PlotValue(resolution));
        EXPECT_EQ(p.at("contourLevelCount"), PlotValue(levels));
    }
}

// The switch wins over the amount: off gives 0 even with an amount of 5. Otherwise halves round
// away from zero, so 2.5 gives 3 where rounding to even would give 2. Negative amounts end at 0,
// large ones at 199, and an amount that is not finite counts as unset and gives 1. Each row is
// checked on the function and again through the payload.
TEST(HistSmoothRadius, FromSwitchAndAmount) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::tuple<std::optional<bool>, std::optional<double>, int64_t> cases[] = {
        {std::nullopt, std::nullopt, 1}, {true, std::nullopt, 1}, {false, std::nullopt, 0}, {false, 5.0, 0},
        {std::nullopt, 2.5, 3},          {true, 1.5, 2},          {std::nullopt, -2.5, 0}, {std::nullopt, 0.49, 0},
        {std::nullopt, 0.5, 1},          {std::nullopt, NAN, 1},  {std::nullopt, -inf, 1},
        {std::nullopt, inf, 1},          {std::nullopt, 198.6, 199}, {std::nullopt, 1e9, 199},
    };
    for (const auto& [smooth, amount, radius] : cases) {
        SCOPED_TRACE(::testing::Message() << smooth.value_or(-1) << " " << amount.value_or(-1));
        PlotItem item;
        item.histSmooth = smooth;
        item.histSmoothAmount = amount;
        EXPECT_EQ(ppb::histSmoothRadius(item), radius);
        PayloadFixture f;
        f.item = item;
        EXPECT_EQ(f.body().at("histSmoothRadius"), PlotValue(radius));
    }
}

// The y channel is set on purpose: a histogram still reports its number but gets neither a
// transform nor ticks for it. The x axis is the log channel with minor ticks switched on, so the
// empty y lists cannot come from ticks being off altogether.
TEST(PlotPayload, HistogramHasNoYAxis) {
    PayloadFixture f;
    f.item.graphType = "hist";
    f.item.xChan = kChanLog;
    f.item.yChan = kChanY;
    f.item.minorTicksVisible = true;
    const PlotValue::Dict p = f.body();
    EXPECT_EQ(p.at("yChan"), PlotValue(kChanY));
    EXPECT_FALSE(plotvalue::get(p, "yTrans"));
    const PlotValue::Dict& frame = frameOf(p);
    EXPECT_GT(listSize(frame, "xTicks"), 0u);
    EXPECT_GT(listSize(frame, "xMinorTicks"), 0u);
    EXPECT_EQ(listSize(frame, "yTicks"), 0u);
    EXPECT_EQ(listSize(frame, "yMinorTicks"), 0u);
}

// Without an x axis nothing can be placed, so the frame and the outlines are left out, even though
// a gate exists on exactly these channels. The gate chain does not depend on the plot's axes and
// keeps its one gate, so the population is still restricted.
TEST(PlotPayload, XChannelBeyondTheChannels) {
    PayloadFixture f;
    addGate(f.fileWs, makeGate("g1", "rect", 9, kChanY, {}));
    f.item.xChan = 9;
    f.item.yChan = kChanY;
    f.item.popId = "g1";
    const PlotValue::Dict p = f.body();
    EXPECT_EQ(p.at("xChan"), PlotValue(9));
    for (const char* key : {"xTrans", "frame", "gates"}) EXPECT_FALSE(plotvalue::get(p, key)) << key;
    EXPECT_TRUE(plotvalue::get(p, "yTrans"));
    EXPECT_EQ(listSize(p, "gateChain"), 1u);
}

TEST(PlotPayload, GateOutlinesAndTheirWidths) {
    PayloadFixture f;
    f.item.xChan = kChanX;
    f.item.yChan = kChanY;
    f.item.w = 230;
    f.item.h = 240;
    EXPECT_FALSE(plotvalue::get(f.body(), "gates"));  // no gates: no entry

    GateObj plain = makeGate("g1", "rect", kChanX, kChanY, {});
    plain.geom.x0 = 100;
    plain.geom.x1 = 500;
    plain.geom.y0 = 100;
    plain.geom.y1 = 500;
    // Copied after the geometry is filled in, so the two gates differ only in id, group and the
    // width override. Any difference in the results below comes from one of these.
    GateObj styled = plain;
    styled.id = "g2";
    styled.groupId = 1;
    addGate(f.fileWs, plain);
    addGate(f.fileWs, styled);
    f.item.gateStyle = std::map<std::string, GateStyleOverride>{{"g2", GateStyleOverride{std::nullopt, 3.0}}};

    // Returns the line widths in payload order. No gates entry gives an empty vector, which then
    // fails the comparison instead of dereferencing null.
    const auto widths = [](const PlotValue::Dict& p) {
        std::vector<double> out;
        const PlotValue::List* gates = plotvalue::dictList(p, "gates");
        if (!gates) return out;
        for (const PlotValue& g : *gates) out.push_back(*g.find("lineWidth")->asDouble());
        return out;
    };
    // A gate without an override is drawn 2 wide on screen and 1 wide in an export; the override
    // of 3 holds in both.
    EXPECT_EQ(widths(f.body()), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(widths(f.exportBody()), (std::vector<double>{1.0, 3.0}));
    // The window of the all-samples group hides the group's gate; exports show every group.
    EXPECT_EQ(widths(f.body(GateCtx::allSamples())), (std::vector<double>{2.0}));
    EXPECT_EQ(widths(f.body(GateCtx::group(1))), (std::vector<double>{2.0, 3.0}));

    const PlotValue::Dict p = f.body();
    const PlotValue::List* gates = plotvalue::dictList(p, "gates");
    ASSERT_TRUE(gates);
    // The 230 x 240 tile gives exactly this area, so the outline made by a direct call has to
    // equal the one in the payload.
    EXPECT_EQ(*(*gates)[0].asDict(),
              ppb::gateOutlines(f.item, f.fileWs, f.chans, f.ws, ViewRect{60, 18, 160, 160},
                                *ppb::axis(kChanX, f.chans, f.ws), ppb::axis(kChanY, f.chans, f.ws), false,
                                GateCtx::all())[0]);
}

// A series may come from another sample whose channels are ordered differently, so the plot's
// index is turned into a name and the name is looked up in the series' own list. For example,
// index 0 is FSC-A here and sits at 1 in the other list. Whatever cannot be resolved becomes -1.
TEST(PlotPayload, SeriesChannelsByNameInTheSeriesSample) {
    const std::vector<FCSChannel> plot = channels();  // FSC-A, FL2-A, Time
    const auto chan = [](int64_t idx, std::string n) { return FCSChannel(idx, n, "", 32, 262144); };
    const std::vector<FCSChannel> other{chan(0, "Time"), chan(1, "FSC-A"), chan(2, "SSC-A")};
    const std::vector<FCSChannel> twice{chan(0, "FSC-A"), chan(1, "FSC-A")};
    struct Case {
        std::optional<int64_t> x, y;
        const std::vector<FCSChannel>& series;
        bool same;
        int64_t wantX, wantY;
    };
    // In the last two rows only the flag differs. Within its own sample index 1 stays 1, although
    // looking up the repeated name would find 0. For another sample index 1 means FL2-A, which the
    // list lacks, and index 0 finds the first FSC-A.
    const Case cases[] = {
        {0, 2, other, false, 1, 0},               // FSC-A and Time elsewhere
        {1, std::nullopt, other, false, -1, -1},  // FL2-A missing; no y
        {std::nullopt, 0, other, false, 1, 1},    // x defaults to the first channel
        {7, -1, other, false, -1, -1},            // outside the plot's channels
        {1, 0, twice, true, 1, 0},                // its own sample keeps its positions
        {1, 0, twice, false, -1, 0},    // another sample: the first of a repeated name
    };
    for (const Case& c : cases) {
        PlotItem item;
        item.xChan = c.x, item.yChan = c.y;
        PlotValue::Dict entry;
        PlotPayloadBuilder::setSeriesChannels(entry, item, plot, c.series, c.same);
        EXPECT_EQ(plotvalue::integer(entry, "xChan"), c.wantX);
        EXPECT_EQ(plotvalue::integer(entry, "yChan"), c.wantY);
    }
}

// The chain is found by walking from the population up through its parents but is handed out root
// first. Each gate here lies on a known level (g1, then g2, then g3), so both the order and the
// length can be checked.
TEST(GateChain, RootFirstAndEndsAtMissingGates) {
    PayloadFixture f;
    GateGeom box;
    box.x0 = 100;
    box.x1 = 900;
    box.y0 = 100;
    box.y1 = 900;
    GateGeom tri;
    tri.poly = std::vector<GateVertex>{{0, 0}, {1000, 0}, {0, 1000}};
    GateGeom range;
    range.x0 = 150;
    range.x1 = 1000;
    addGate(f.fileWs, makeGate("g1", "rect", kChanX, kChanY, box));
    addGate(f.fileWs, makeGate("g2", "poly", kChanX, kChanY, tri, "g1"));
    addGate(f.fileWs, makeGate("g3", "range", kChanZ, std::nullopt, range, "g2"));

    const std::vector<PlotValue::Dict> chain = ppb::gateChain(std::string("g3"), f.fileWs, f.chans, f.ws);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], ppb::gateDescDict(f.fileWs.gates.at("g1"), f.chans, f.ws));
    EXPECT_EQ(chain[1], ppb::gateDescDict(f.fileWs.gates.at("g2"), f.chans, f.ws));
    EXPECT_EQ(chain[2], ppb::gateDescDict(f.fileWs.gates.at("g3"), f.chans, f.ws));

    // Applied in this order the chain selects the population: inside the box, below the diagonal, and
    // Z of 150 or more.
    std::vector<GateDesc> descs;
    for (const auto& d : chain) descs.push_back(GateDesc::parse(d));
    // Event 0 fails the box with X = 50. Event 3 lies in the box, but 800 + 800 is beyond the
    // diagonal X + Y = 1000. Events 2 and 5 fail on Z with 100 and 149. Event 4 has Z = 150
    // exactly and is kept, so the lower limit of the range is inclusive. That leaves 1 and 4.
    const std::vector<std::vector<float>> cols{
        {50, 200, 300, 800, 200, 400},   // X
        {500, 200, 300, 800, 200, 400},  // Y
        {500, 500, 100, 500, 150, 149},  // Z
    };
    const auto pop = MetalGating::population(6, descs, [&](int64_t c) -> MetalGating::Column {
        if (c < 0 || c >= int64_t(cols.size())) return nullptr;
        return std::make_shared<const std::vector<float>>(cols[size_t(c)]);
    });
    ASSERT_TRUE(pop);
    EXPECT_EQ(*pop, (std::vector<int32_t>{1, 4}));

    f.item.popId = "g3";
    PlotValue::List asList(chain.begin(), chain.end());
    EXPECT_EQ(f.body().at("gateChain"), PlotValue(asList));

    struct Case {
        std::optional<std::string> popId;
        size_t length;
    };
    // A copy, so the cases below still use the intact tree. An unset or unknown population gives
    // an empty chain, and a gate partway down gives only itself and its ancestors.
    FileWs broken = f.fileWs;
    broken.gates.erase("g2");
    for (const Case& c : {Case{std::nullopt, 0}, Case{"nope", 0}, Case{"g1", 1}, Case{"g2", 2}}) {
        SCOPED_TRACE(c.popId.value_or("(none)"));
        EXPECT_EQ(ppb::gateChain(c.popId, f.fileWs, f.chans, f.ws).size(), c.length);
    }
    const auto cut = ppb::gateChain(std::string("g3"), broken, f.chans, f.ws);
    ASSERT_EQ(cut.size(), 1u);  // the missing parent ends the walk
    EXPECT_EQ(cut[0].at("type"), PlotValue("range"));
    EXPECT_TRUE(ppb::gateChain(std::string("g1"), FileWs{}, f.chans, f.ws).empty());
}

// Gates a and b name each other as parent, so without a cap the walk would never end. Their
// different x0 values keep the two descriptions apart. The walk alternates a, b, a, b from the
// population upwards, so the front of the reversed chain is b only because the cap is even; an odd
// cap would put a there and fail the last check.
TEST(GateChain, ParentLoopStopsAtTheCap) {
    PayloadFixture f;
    GateGeom a, b;
    a.x0 = 1;
    b.x0 = 2;
    addGate(f.fileWs, makeGate("a", "rect", kChanX, kChanY, a, "b"));
    addGate(f.fileWs, makeGate("b", "rect", kChanX, kChanY, b, "a"));
    const auto chain = ppb::gateChain(std::string("a"), f.fileWs, f.chans, f.ws);
    ASSERT_EQ(chain.size(), ppb::kMaxGateChain);
    const PlotValue::Dict own = ppb::gateDescDict(f.fileWs.gates.at("a"), f.chans, f.ws);
    EXPECT_EQ(chain.back(), own);  // the population's own gate is applied last
    EXPECT_NE(chain.front(), own);
}

namespace {

// An axis over 0...1000 by hand, so ticks can sit exactly where a test wants them.
PlotAxis handAxis(std::vector<double> ticks, std::vector<PlotAxis::MinorTick> minor = {}) {
    PlotAxis a;
    a.toDisp = [](double v) { return v / 1000; };
    a.toData = [](double d) { return d * 1000; };
    a.ticks = std::move(ticks);
    a.minorTicks = std::move(minor);
    return a;
}

// Turns a tick list into pairs that can be compared, and checks that each tick holds nothing
// besides pos and label.
std::vector<std::pair<double, std::string>> ticksOf(const PlotValue::Dict& frame, const char* key) {
    std::vector<std::pair<double, std::string>> out;
    const PlotValue::List* list = plotvalue::dictList(frame, key);
    if (!list) {
        ADD_FAILURE() << key;
        return out;
    }
    for (const PlotValue& t : *list) {
        const PlotValue::Dict& d = *t.asDict();
        EXPECT_EQ(d.size(), 2u);
        out.emplace_back(*d.at("pos").asDouble(), *d.at("label").asString());
    }
    return out;
}

}  // namespace

TEST(FramePayload, TicksNearTheEdgesAndTheirLabels) {
    const ViewRect area{60, 18, 160, 160};
    // Ticks slightly outside the axis are kept: -10 is at display -0.01 and stays, -11 is dropped,
    // and at the upper end 1005 stays while 1020 goes. NaN has no position and is dropped as well.
    const PlotAxis axis = handAxis({0, 500, 1005, 1020, -10, -11, NAN});
    PlotItem item;
    PlotValue::Dict frame = ppb::framePayload(item, axis, axis, area);
    const auto label = [&](double v) { return axis.fmtTick(v); };
    const std::vector<std::pair<double, std::string>> x{
        {60, label(0)}, {140, label(500)}, {60 + 160 * 1.005, label(1005)}, {60 - 1.6, label(-10)}};
    // Screen y grows downwards, so value 0 sits at the bottom edge, 18 + 160 = 178, and 500 at 98.
    // Ticks past the ends fall just outside the plot area.
    const std::vector<std::pair<double, std::string>> y{
        {178, label(0)}, {98, label(500)}, {18 - 160 * 0.005, label(1005)}, {178 + 1.6, label(-10)}};
    const auto near = [](const auto& actual, const auto& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].first, expected[i].first, 1e-9) << i;
            EXPECT_EQ(actual[i].second, expected[i].second) << i;
            EXPECT_FALSE(actual[i].second.empty()) << i;
        }
    };
    near(ticksOf(frame, "xTicks"), x);
    near(ticksOf(frame, "yTicks"), y);

    // Hiding the labels must not remove the ticks: the same four remain, with empty text. Without
    // a y axis the y list is still present but empty.
    item.tickLabelsVisible = false;
    frame = ppb::framePayload(item, axis, std::nullopt, area);
    const auto hidden = ticksOf(frame, "xTicks");
    ASSERT_EQ(hidden.size(), 4u);
    for (const auto& [pos, text] : hidden) EXPECT_EQ(text, "");
    EXPECT_EQ(listSize(frame, "yTicks"), 0u);
}

TEST(FramePayload, MinorTicksOnlyWhenAskedFor) {
    const ViewRect area{60, 18, 160, 160};
    const PlotAxis axis = handAxis({}, {{100, false}, {500, true}, {1100, false}});
    PlotItem item;
    EXPECT_EQ(listSize(ppb::framePayload(item, axis, axis, area), "xMinorTicks"), 0u);
    item.minorTicksVisible = false;
    EXPECT_EQ(listSize(ppb::framePayload(item, axis, axis, area), "yMinorTicks"), 0u);
    item.minorTicksVisible = true;
    const PlotValue::Dict frame = ppb::framePayload(item, axis, axis, area);
    // 100 is a tenth of the axis, so 16 pixels: 60 + 16 = 76 across and 178 - 16 = 162 down. The
    // tick at 1100 lies too far outside and is dropped, as major ticks are.
    const PlotValue::List expectedX{PlotValue::Dict{{"pos", 76.0}, {"isFive", false}},
                                    PlotValue::Dict{{"pos", 140.0}, {"isFive", true}}};
    const PlotValue::List expectedY{PlotValue::Dict{{"pos", 162.0}, {"isFive", false}},
                                    PlotValue::Dict{{"pos", 98.0}, {"isFive", true}}};
    EXPECT_EQ(frame.at("xMinorTicks"), PlotValue(expectedX));
    EXPECT_EQ(frame.at("yMinorTicks"), PlotValue(expectedY));
}

TEST(FramePayload, FixedEntriesAndTickFont) {
    const PlotAxis axis = handAxis({});
    // The rows fit 8 * shorter side / 126, rounded to a tenth and held within 5 ... 8: 100 gives
    // 6.349 and so 6.3, and 60 gives 3.8 and is raised to 5. The 300 x 100 row shows that the
    // shorter side decides. A size set on the item is taken as it is, even above 8.
    const std::tuple<ViewRect, std::optional<double>, double> fonts[] = {
        {{0, 0, 126, 126}, std::nullopt, 8.0}, {{0, 0, 400, 300}, std::nullopt, 8.0},
        {{0, 0, 100, 100}, std::nullopt, 6.3}, {{0, 0, 300, 100}, std::nullopt, 6.3},
        {{0, 0, 80, 80}, std::nullopt, 5.1},   {{0, 0, 60, 60}, std::nullopt, 5.0},   {{0, 0, 10, 10}, std::nullopt, 5.0},
        {{0, 0, 10, 10}, 11.5, 11.5},
    };
    for (const auto& [area, tickFont, size] : fonts) {
        SCOPED_TRACE(::testing::Message() << area.w << " x " << area.h);
        PlotItem item;
        item.tickFont = tickFont;
        const PlotValue::Dict frame = ppb::framePayload(item, axis, std::nullopt, area);
        ASSERT_TRUE(frame.at("tickFont").asDouble());
        EXPECT_NEAR(*frame.at("tickFont").asDouble(), size, 1e-12);
    }
    PlotItem item;
    PlotValue::Dict frame = ppb::framePayload(item, axis, std::nullopt, {60, 18, 160, 160});
    // The four tick lists are among these ten keys even when they are empty, so a reader of the
    // frame need not test for them.
    EXPECT_EQ(keysOf(frame).size(), 10u);
    EXPECT_EQ(frame.at("border"), rect(60, 18, 160, 160));
    EXPECT_EQ(frame.at("tickLen"), PlotValue(3));
    EXPECT_EQ(frame.at("tickGap"), PlotValue(4));
    EXPECT_EQ(frame.at("yTickGap"), PlotValue(5));
    EXPECT_EQ(frame.at("frameLineWidth"), PlotValue(1.0));
    item.frameLineWidth = 2.5;
    EXPECT_EQ(ppb::framePayload(item, axis, std::nullopt, {}).at("frameLineWidth"), PlotValue(2.5));
}
