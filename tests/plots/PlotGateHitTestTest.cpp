/*
 * Checks which gate outline lies nearest to a pixel position and which colour and line width come
 * back with it. The gate-based tests place gates in data units in a Plot and call hitTestGate, so
 * gate matching, axis mapping, style lookup and distance run together. Two further tests hand
 * dictionary entries straight to nearestGateOutline, where points are already pixels, to cover
 * single segments and entries of the wrong shape.
 */
#include "plots/PlotGateHitTest.h"

#include "PayloadFixture.h"
#include "plots/PlotPayloadBuilder.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::testing;
using PlotPayloadBuilder::GateHitResult;

namespace {

// Linear 0..1000 axes on a 1000-pixel area at the origin: a data value v lies at x = v, y = 1000 - v.
struct Plot {
    // Members initialise in declaration order: both axes are computed from chans and ws, so these
    // two have to stay above tx and ty.
    std::vector<FCSChannel> chans = payloadChannels();
    FlowWorkspace ws = payloadWorkspace();
    ViewRect area{0, 0, 1000, 1000};
    // The dereference relies on kChanX having an axis in the payload workspace; ty stays optional
    // because hitTestGate also takes a plot without a y axis.
    PlotAxis tx = *PlotPayloadBuilder::axis(kChanX, chans, ws);
    std::optional<PlotAxis> ty = PlotPayloadBuilder::axis(kChanY, chans, ws);
    PlotItem item;
    FileWs fileWs;

    Plot() {
        item.xChan = kChanX;
        item.yChan = kChanY;
    }
    // Takes data units, so y turns over on the way to pixels: y0 100 and y1 500 become pixel rows
    // 900 and 500. The order of calls is the gate order, which decides ties.
    void rect(std::string id, double x0, double x1, double y0, double y1) {
        GateGeom g;
        g.x0 = x0, g.x1 = x1, g.y0 = y0, g.y1 = y1;
        addGate(fileWs, makeGate(std::move(id), "rect", kChanX, kChanY, g));
    }
    std::optional<std::string> hit(double px, double py, double tolerance) const {
        const auto result =
            PlotPayloadBuilder::hitTestGate(item, fileWs, chans, ws, area, tx, ty, false, px, py, tolerance);
        return result ? std::optional(result->gateId) : std::nullopt;
    }
};

// Builds a complete entry, with points as a flat x, y, x, y list. Width and points have to be
// doubles, since an entry holding integers there is passed over.
PlotValue::Dict outline(PlotValue::List pts, bool closed, std::string id = "g1") {
    return {{"id", std::move(id)}, {"color", "#e11"}, {"lineWidth", 2.0}, {"closed", closed}, {"pts", std::move(pts)}};
}

}  // namespace

TEST(GateHitTest, ToleranceIsExclusive) {
    Plot plot;
    plot.rect("g1", 100, 500, 100, 500);  // left edge at x 100, from y 500 to 900
    struct Case {
        double px, py, tolerance;
        bool hit;
    };
    // Each expected result follows from distance < tolerance. The point (300, 502) lies inside the
    // rectangle and still hits, because the top edge at pixel row 500 is 2 away.
    const Case cases[] = {
        {97, 700, 5, true},   // 3 pixels left of the edge
        {97, 700, 3, false},  // exactly at the tolerance
        {97, 700, 3.0001, true},
        {300, 700, 5, false},  // deep inside: far from every edge
        {300, 502, 5, true},   // near the top edge
        {96, 496, 5, false},   // beyond the corner: measured to it, |(4, 4)| = 5.66
        {97, 497, 5, true},    // |(3, 3)| = 4.24
    };
    for (const Case& c : cases)
        EXPECT_EQ(plot.hit(c.px, c.py, c.tolerance).has_value(), c.hit) << c.px << "," << c.py << " t " << c.tolerance;
}

TEST(GateHitTest, ResultCarriesTheDrawnStyle) {
    Plot plot;
    plot.rect("g1", 100, 500, 100, 500);
    GateObj& gate = plot.fileWs.gates.at("g1");
    gate.color = "#00ff00";
    gate.linkId = "L5";
    GateStyleOverride wide;
    // Just the width is set, so the colour in the result still comes from the gate; the override
    // is found under the link id L5, not under g1.
    wide.lineWidth = 4;
    plot.item.gateStyle = std::map<std::string, GateStyleOverride>{{"L5", wide}};
    const auto result = PlotPayloadBuilder::hitTestGate(plot.item, plot.fileWs, plot.chans, plot.ws, plot.area,
                                                        plot.tx, plot.ty, false, 101, 700, 5);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, GateHitResult("g1", "#00ff00", 4));
}

TEST(GateHitTest, EveryGroupTakesPartButOnlyShownGates) {
    Plot plot;
    plot.rect("g1", 100, 500, 100, 500);
    plot.fileWs.gates.at("g1").groupId = 3;
    EXPECT_EQ(plot.hit(100, 700, 5), "g1");
    plot.fileWs.gates.at("g1").parentId = "g0";  // drawn on another population: not on this plot
    // The item has no popId and so shows root gates; with a parent the gate drops out although its
    // outline still passes through x 100.
    EXPECT_FALSE(plot.hit(100, 700, 5));
}

TEST(GateHitTest, ClosestWinsEarlierOnATie) {
    Plot plot;
    plot.rect("right", 100, 500, 100, 500);  // left edge at 100
    plot.rect("left", 0, 94, 100, 500);      // right edge at 94
    EXPECT_EQ(plot.hit(97, 700, 5), "right");  // both 3 away: first in gate order
    std::swap(plot.fileWs.gateOrder[0], plot.fileWs.gateOrder[1]);
    EXPECT_EQ(plot.hit(97, 700, 5), "left");
    // At 98 the distances are 2 to right and 4 to left, and right wins from second place in the
    // order just swapped.
    EXPECT_EQ(plot.hit(98, 700, 5), "right");  // strictly closer beats order
    EXPECT_EQ(plot.hit(96, 700, 5), "left");
}

TEST(GateHitTest, SegmentsOfOutlines) {
    // A right triangle (0,0) (100,0) (100,100): its closing edge is the diagonal.
    const PlotValue::List triangle{0.0, 0.0, 100.0, 0.0, 100.0, 100.0};
    struct Case {
        const char* what;
        PlotValue::Dict entry;
        double px, py;
        bool hit;
    };
    // For (48, 52) the diagonal is |48 - 52| / √2 = 2.83 away and the two drawn edges 52, so the
    // closed flag alone decides. The zero-length entries measure √5 = 2.24 and √32 = 5.66 against
    // the tolerance of 5.
    const Case cases[] = {
        {"closing edge of a closed outline", outline(triangle, true), 48, 52, true},
        {"no closing edge when open", outline(triangle, false), 48, 52, false},
        {"zero-length segment: distance to the point", outline({10.0, 10.0, 10.0, 10.0}, false), 12, 11, true},
        {"zero-length segment, far", outline({10.0, 10.0, 10.0, 10.0}, false), 14, 14, false},
        {"beyond a segment's end: to the end point", outline({0.0, 0.0, 100.0, 0.0}, false), 103, 0, true},
        {"beyond a segment's end, far", outline({0.0, 0.0, 100.0, 0.0}, false), 106, 0, false},
        {"odd count: the last number is no point", outline({0.0, 0.0, 100.0, 0.0, 50.0}, true), 50, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotPayloadBuilder::nearestGateOutline({c.entry}, c.px, c.py, 5).has_value(), c.hit) << c.what;
}

TEST(GateHitTest, EntriesOfTheWrongShapeTakeNoPart) {
    const PlotValue::List line{0.0, 0.0, 100.0, 0.0};
    const auto without = [&](const char* key) {
        PlotValue::Dict entry = outline(line, false);
        entry.erase(entry.find(key));
        return entry;
    };
    const auto with = [&](const char* key, PlotValue value) {
        PlotValue::Dict entry = outline(line, false);
        entry.insert_or_assign(key, std::move(value));
        return entry;
    };
    const std::pair<const char*, PlotValue::Dict> cases[] = {
        {"no id", without("id")},
        {"id not text", with("id", int64_t{1})},
        {"no colour", without("color")},
        {"width an integer", with("lineWidth", int64_t{2})},
        {"closed not a Boolean", with("closed", int64_t{1})},
        {"one point", with("pts", PlotValue::List{50.0, 0.0})},
        {"an integer among the points", with("pts", PlotValue::List{0.0, 0.0, int64_t{100}, 0.0})},
        {"points not a list", with("pts", 0.0)},
    };
    const PlotValue::Dict good = outline({0.0, 3.0, 100.0, 3.0}, false, "g2");  // 3 away, behind the bad one
    // Where its points are intact, the bad line runs through (50, 0) at distance 0 and would beat
    // g2 if it were accepted. Alone it must give no hit; paired, it must not stop the search
    // either.
    for (const auto& [what, bad] : cases) {
        EXPECT_FALSE(PlotPayloadBuilder::nearestGateOutline({bad}, 50, 0, 5)) << what;
        const auto result = PlotPayloadBuilder::nearestGateOutline({bad, good}, 50, 0, 5);
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->gateId, "g2") << what;
    }
}

TEST(GateHitTest, HistogramsOfferTheirOneParameterGates) {
    Plot plot;
    plot.item.yChan.reset();
    plot.item.graphType = "hist";
    GateGeom band;
    band.x0 = 200, band.x1 = 400;
    addGate(plot.fileWs, makeGate("r1", "range", kChanX, std::nullopt, band));
    plot.rect("g1", 100, 500, 100, 500);
    // graphType stays hist in all three calls, so the isHist argument is what turns the range on
    // and off.
    const auto hit = [&](bool isHist, double px) {
        const auto result = PlotPayloadBuilder::hitTestGate(plot.item, plot.fileWs, plot.chans, plot.ws, plot.area,
                                                            plot.tx, std::nullopt, isHist, px, 500, 5);
        return result ? result->gateId : std::string();
    };
    EXPECT_EQ(hit(true, 402), "r1");  // the band's right edge runs the full plot height
    EXPECT_EQ(hit(true, 101), "");    // the rectangle is not drawn on a histogram
    EXPECT_EQ(hit(false, 402), "");   // nor the range on a dot plot
}
