#include "plots/PlotPayloadBuilder.h"

#include "gating/FlowWorkspace.h"
#include "sample_data/FCSChannel.h"

#include <gtest/gtest.h>

using namespace kestrilo;

namespace {

std::vector<FCSChannel> channels() {
    const auto chan = [](int64_t idx, std::string n, std::string s, double range) {
        return FCSChannel(idx, n, s, 32, range, FCSChannel::displayName(n, s), FCSChannel::fullName(n, s));
    };
    return {chan(0, "FSC-A", "", 262144), chan(1, "FL2-A", "CD4 PE", 262144), chan(2, "Time", "", 1024)};
}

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
    const Case cases[] = {
        {230, 240, false, {60, 18, 160, 160}},
        {230, 240, true, {60, 8, 160, 180}},
        {0, 0, false, {20, -27, 10, 10}},  // 10-pixel minimum centred on the negative space
        {0, 0, true, {60, 8, 10, 10}},
        {300, 240, false, {85, 8, 180, 180}},
        {70, 60, false, {55, 3, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.freeAspect ? " free" : " square"));
        EXPECT_EQ(PlotPayloadBuilder::plotMetrics(c.w, c.h, c.freeAspect), c.area);
    }
}

TEST(ChannelAxes, KindFromWorkspaceElseFromName) {
    FlowWorkspace ws;
    const auto chans = channels();
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(0, chans, ws)), "linear");
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(1, chans, ws)), "log");
    EXPECT_STREQ(kindOf(PlotPayloadBuilder::axisTransformDict(2, chans, ws)), "linear");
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
    const PlotAxis expected = PlotAxis::make("log", params, 262144);
    ASSERT_TRUE(d.at("params").asDict());
    EXPECT_EQ(d.at("params").asDict()->size(), params.size());
    EXPECT_EQ(d.at("params").asDict()->at("logMin"), PlotValue(10.0));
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
    for (int64_t index : {int64_t{-1}, int64_t{3}, INT64_MIN, INT64_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(PlotPayloadBuilder::axis(index, chans, ws));
        EXPECT_FALSE(PlotPayloadBuilder::xTransform(index, chans, ws));
        EXPECT_FALSE(PlotPayloadBuilder::axisTransformDict(index, chans, ws));
    }
    EXPECT_FALSE(PlotPayloadBuilder::axis(0, {}, ws));
}
