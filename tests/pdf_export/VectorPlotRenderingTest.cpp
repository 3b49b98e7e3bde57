/*
 * Checks the drawing of plot items through recorded calls, from single parts such as ticks, gate
 * outlines and histogram series up to drawPlotItem as a whole. The parts get an explicit area and
 * page height; the whole-item tests take workspace, gates and item from PlotFixture, and some ask
 * plotItemArea for the rectangle that the drawing has to use. A y down the page is recorded as the
 * page height minus y. Several checks rest on call order: the cloud comes before the frame, and a
 * gate's path directly before its stroke.
 */
#include "pdf_export/VectorPageRenderer.h"

#include "RecordingSink.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "pdf_export/TickLabelText.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"
#include "plots/PlotLabels.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FCSChannel.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using testing::RecordingSink;
using Calls = std::vector<std::string>;
using VectorPageRenderer::Area;

// toDisp returns a fraction of the plot area, so values read as percentages: 50 is the middle, and
// 1000 lies ten areas along, far outside.
PlotAxis percentAxis(std::vector<double> ticks, bool exp = false) {
    PlotAxis axis;
    axis.toDisp = [](double v) { return v / 100; };
    axis.ticks = std::move(ticks);
    axis.expTicks = exp;
    return axis;
}

// The list is static, so the returned reference stays valid. Items refer to these channels by
// index, which makes 2 the first index out of range.
const std::vector<FCSChannel>& twoChannels() {
    static const std::vector<FCSChannel> chans{FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "SSC-A", "", 32, 262144)};
    return chans;
}

TEST(VectorPlotItems, PlotAreaFromTheMarginsSquareUnlessFree) {
    struct Case {
        std::optional<double> x, y, w, h;
        bool free;
        Area area;
    };
    // The margins are 60 left, 8 top, 10 right and 52 bottom, so 400 by 300 leaves 330 by 240.
    // Unless free, the side is the smaller, 240, centred: 100 + 60 + (330 - 240) / 2 = 205. Sides
    // do not go below 10, but centring uses the space before that limit: a width of 50 leaves -20,
    // so x = 60 + (-20 - 10) / 2 = 45. An unset width or height counts as 0.
    const Case cases[] = {{100, 50, 400, 300, false, {205, 58, 240, 240}},
                          {100, 50, 400, 300, true, {160, 58, 330, 240}},
                          {0, 0, 50, 50, false, {45, -2, 10, 10}},
                          {0, 0, std::nullopt, std::nullopt, false, {20, -27, 10, 10}},
                          {0, 0, std::nullopt, std::nullopt, true, {60, 8, 10, 10}}};
    for (const Case& c : cases) {
        PlotItem item;
        item.x = c.x, item.y = c.y, item.w = c.w, item.h = c.h;
        if (c.free) item.freeAspect = true;
        EXPECT_EQ(VectorPageRenderer::plotItemArea(item, 0, 0), c.area);
    }
    PlotItem moved;
    moved.x = 110, moved.y = 70, moved.w = 400, moved.h = 300;
    // The offset is taken off first: (110 - 10, 70 - 20) is the (100, 50) of the first case, so
    // the area is the same.
    EXPECT_EQ(VectorPageRenderer::plotItemArea(moved, 10, 20), (Area{205, 58, 240, 240}));
}

TEST(VectorPlotParts, TicksShowJustOutsideTheFrameAndLabelsCentre) {
    RecordingSink sink;
    AnnotFontResolver& metrics = AnnotFontResolver::shared();
    const Area area{100, 100, 200, 100};
    // The area spans x from 100 to 300. -0.5 and 100.5 land one pixel outside, at 99 and 301, and
    // are kept; -2 and 102 land four pixels outside, at 96 and 304, and are dropped together with
    // their labels. Ticks reach 3 px down from the bottom edge, from 200 to 197.
    VectorPageRenderer::drawXTicks(sink, metrics, 400, area, percentAxis({-2, -0.5, 50, 100.5, 102}), true, 2);
    EXPECT_EQ(sink.only("m "), (Calls{"m 99 200", "m 200 200", "m 301 200"}));
    EXPECT_EQ(sink.only("l "), (Calls{"l 99 197", "l 200 197", "l 301 197"}));
    EXPECT_EQ(sink.only("stroke").front(), "stroke 0.2 0.2 0.2 a1 w2");
    const auto labels = sink.only("text");
    ASSERT_EQ(labels.size(), 3u);
    const double w50 = VectorPageRenderer::tickLabelWidth("50", 8, metrics);
    // The label is centred on its tick at x = 200, with its baseline 11.4 below the frame: 400 -
    // (200 + 11.4) = 188.6.
    EXPECT_EQ(labels[1], "text '50' 8 " + RecordingSink::n(200 - w50 / 2) + " 188.6 r0 0.2 0.2 0.2");

    RecordingSink y;
    VectorPageRenderer::drawYTicks(y, metrics, 400, area, percentAxis({0, 1000}), true, 1);
    ASSERT_EQ(y.only("text").size(), 1u);
    const double w0 = VectorPageRenderer::tickLabelWidth("0", 8, metrics);
    // A y label ends 5 px left of the frame, at 100 - 5 = 95, and its baseline sits 3.4 below the
    // tick: 200 - 3.4 = 196.6. The tick for 1000 is outside and gives no label.
    EXPECT_EQ(y.only("text")[0], "text '0' 8 " + RecordingSink::n(95 - w0) + " 196.6 r0 0.2 0.2 0.2");
    RecordingSink hidden;
    // Switching the labels off leaves the ticks: both are still stroked.
    VectorPageRenderer::drawYTicks(hidden, metrics, 400, area, percentAxis({0, 50}), false, 1);
    EXPECT_TRUE(hidden.only("text").empty());
    EXPECT_EQ(hidden.only("stroke").size(), 2u);
}

TEST(VectorPlotParts, PowersOfTenAsDigitsOnARaisedBaseline) {
    AnnotFontResolver& metrics = AnnotFontResolver::shared();
    PlotAxis log = percentAxis({0, 1000}, true);
    // Four decades fill the axis, so 1000 lies at 3 / 4 of it. Zero has no logarithm and is put at
    // the left edge; its label stays a plain "0" even with power labels switched on.
    log.toDisp = [](double v) { return v <= 0 ? 0.0 : std::log10(v) / 4; };
    EXPECT_EQ(VectorPageRenderer::tickLabelText(log, 1000), "10\u00B3");
    EXPECT_EQ(VectorPageRenderer::tickLabelText(log, 0), "0");
    EXPECT_EQ(VectorPageRenderer::tickSegments("10\u207B\u00B2", 8),
              (std::vector<VectorPageRenderer::TickSeg>{{"10", 8, 0}, {"-2", 5.76, 2.72}}));
    EXPECT_EQ(VectorPageRenderer::tickSegments("\u2075", 8), (std::vector<VectorPageRenderer::TickSeg>{{"5", 5.76, 2.72}}));
    EXPECT_TRUE(VectorPageRenderer::tickSegments("", 8).empty());
    EXPECT_DOUBLE_EQ(VectorPageRenderer::tickLabelWidth("10\u00B3", 8, metrics),
                     metrics.measure("10", 0, false, false, 8) + metrics.measure("3", 0, false, false, 5.76));
    RecordingSink sink;
    VectorPageRenderer::drawXTicks(sink, metrics, 400, {0, 0, 100, 100}, log, true, 1);
    const auto texts = sink.only("text");
    ASSERT_EQ(texts.size(), 3u);  // "0", then "10" and the raised "3"
    EXPECT_EQ(texts[2].substr(0, 13), "text '3' 5.76");
    // The raised "3" keeps the label's baseline, 11.4 below the frame at 100, less its raise of
    // 2.72. Subtracting the raise before the flip moves it up on the page.
    EXPECT_NE(texts[2].find(" " + RecordingSink::n(400 - (100 + 11.4 - 2.72)) + " "), std::string::npos);
}

TEST(VectorPlotParts, MinorTicksHalfWidthLongerAtFives) {
    PlotAxis axis = percentAxis({});
    // Minor ticks are 1.5 long, half of a major tick's 3, and 2.25 when flagged, as at 50. They
    // are stroked at half the given width, so 2 becomes 1. The one at 103 is three pixels outside
    // and is dropped.
    axis.minorTicks = {{20, false}, {50, true}, {103, false}};
    RecordingSink x, y;
    VectorPageRenderer::drawXMinorTicks(x, 100, {0, 0, 100, 50}, axis, 2);
    VectorPageRenderer::drawYMinorTicks(y, 100, {0, 0, 100, 50}, axis, 2);
    EXPECT_EQ(x.calls, (Calls{"m 20 50", "l 20 48.5", "stroke 0.2 0.2 0.2 a1 w1", "m 50 50", "l 50 47.75",
                              "stroke 0.2 0.2 0.2 a1 w1"}));
    // On the y axis values run up: 20 lies 10 above the bottom edge at 50, recorded as 60, and 50
    // lies halfway, recorded as 75. The ticks point left of the frame.
    EXPECT_EQ(y.only("m "), (Calls{"m -1.5 60", "m -2.25 75"}));
}

TEST(VectorPlotParts, GateOutlinePointListsAndColours) {
    struct Case {
        std::vector<double> pts;
        bool closed;
        Calls calls;
    };
    // The numbers are x, y pairs. Three of them hold one whole point, too few for a line, so
    // nothing is sent, not even a stroke. Of five, the unpaired last one is ignored.
    const Case cases[] = {{{1, 2, 3}, false, {}},
                          {{1, 2, 3, 4, 5}, false, {"m 1 98", "l 3 96", "stroke 0 0 0 a1 w1"}},
                          {{0, 0, 10, 0, 10, 10}, true, {"m 0 100", "l 10 100", "l 10 90", "h", "stroke 0 0 0 a1 w1"}}};
    for (const Case& c : cases) {
        RecordingSink sink;
        VectorPageRenderer::strokeGateOutline(sink, 100, c.pts, c.closed, std::nullopt, 1);
        EXPECT_EQ(sink.calls, c.calls);
    }
}

TEST(VectorPlotParts, HistogramFrameFirstThenEachSeriesFillAndOutline) {
    const PlotTransform linear = *PlotPayloadBuilder::xTransform(0, twoChannels(), FlowWorkspace());
    // The first series has no events and a line width of 0. It is still filled and outlined, and
    // the zero falls back to a width of 1.5, while the second series keeps its 3.
    std::vector<PDFVectorExport::HistSeriesInput> series{{{}, "#ff0000", 0.4, "#0000ff", 0},
                                                         {{1000, 2000}, "#00ff00", 0.2, "#000000", 3}};
    RecordingSink sink;
    VectorPageRenderer::drawHistItem(sink, 300, {10, 20, 200, 100}, linear, series, 0.85, "own-peak", 0, 1);
    // Keeps the paint calls and drops the path calls, so that only the order and style of painting
    // are compared.
    const Calls paints = [&] {
        Calls out;
        for (const std::string& c : sink.calls)
            if (c.rfind("fill", 0) == 0 || c.rfind("stroke", 0) == 0) out.push_back(c);
        return out;
    }();
    EXPECT_EQ(paints, (Calls{"stroke 0.2 0.2 0.2 a1 w1", "fill 1 0 0 a0.4", "stroke 0 0 1 a1 w1.5", "fill 0 1 0 a0.2",
                             "stroke 0 0 0 a1 w3"}));
    // The empty series lies on the frame's bottom edge; its fill ends at 0.995 of the width.
    EXPECT_EQ(sink.calls[6], "m 10 180");
    // The frame takes calls 0 to 5, and the fill starts at 6. Its 200 points are one pixel apart
    // in a width of 200, so the last is at 10 + 199 = 209.
    EXPECT_EQ(sink.calls[6 + 200], "l 209 180");
    // The frame has 3 line calls. Each fill has 201, 200 points and one back to the bottom edge,
    // and each outline has 199, since its first point is the move.
    EXPECT_EQ(sink.only("l ").size(), size_t(3 + 2 * 201 + 2 * 199));
}

// A 300 by 300 item over both channels, with four gates chosen so that a histogram on channel 0
// shows just two, g1 and g3: g2 starts beyond the range of 262144, and g4 belongs under g1.
struct PlotFixture {
    FlowWorkspace ws;
    FileWs fileWs;
    PlotItem item;
    PlotFixture() {
        item.id = "L1", item.x = 0, item.y = 0, item.w = 300, item.h = 300, item.xChan = 0, item.yChan = 1;
        // Adds the gate to the map and to the drawing order, then returns a pointer to the stored
        // copy, so that the caller's geometry changes reach the workspace and not the local.
        const auto gate = [&](std::string id, std::string type, std::optional<std::string> colour) {
            GateObj g;
            g.id = id, g.type = std::move(type), g.xChan = 0, g.color = std::move(colour);
            fileWs.gates[id] = g;
            fileWs.gateOrder.push_back(id);
            return &fileWs.gates[id];
        };
        gate("g1", "range", "#ff0000")->geom.x0 = 100000, fileWs.gates["g1"].geom.x1 = 400000;  // straddles the right edge
        gate("g2", "range", std::nullopt)->geom.x0 = 300000, fileWs.gates["g2"].geom.x1 = 400000;  // wholly outside
        gate("g3", "bisector", std::nullopt)->geom.c = 131072;
        GateObj* child = gate("g4", "range", "#00ff00");
        child->geom.x0 = 0, child->geom.x1 = 1000, child->parentId = "g1";  // another population
    }
};

TEST(VectorPlotItems, HistogramGatesClippedToTheAreaInTheGateColour) {
    PlotFixture f;
    f.item.graphType = "hist";
    int clouds = 0;
    RecordingSink sink;
    VectorPageRenderer::drawPlotItem(
        sink, 400, f.item, 0, 0, f.ws, f.fileWs, twoChannels(), {}, false, {},
        [&](const PlotItem&, const Area&) { ++clouds; return std::optional<VectorPageRenderer::Pixels>(); }, {});
    // A histogram has no event cloud, so the callback must not run.
    EXPECT_EQ(clouds, 0);
    const Area a = VectorPageRenderer::plotItemArea(f.item, 0, 0);
    const PlotAxis tx = *PlotPayloadBuilder::axis(0, twoChannels(), f.ws);
    const double left = a.x + a.w * tx.toDisp(100000), mid = a.x + a.w * tx.toDisp(131072);
    const auto strokes = sink.only("stroke 1 0 0");
    ASSERT_EQ(strokes.size(), 1u);
    const auto it = std::find(sink.calls.begin(), sink.calls.end(), strokes[0]);
    // The five calls before the stroke are the gate's closed path: a move, three lines and the
    // close. The gate runs to 400000, so its right side must lie on the area's edge instead.
    const Calls range(it - 5, it);
    EXPECT_EQ(range[0], "m " + RecordingSink::n(left) + " " + RecordingSink::n(400 - a.y));
    EXPECT_NE(std::find(range.begin(), range.end(), "l " + RecordingSink::n(a.x + a.w) + " " + RecordingSink::n(400 - a.y)),
              range.end());
    EXPECT_EQ(sink.only("stroke 0 1 0").size(), 0u);  // a gate of another population
    // The bisector, of no colour of its own: one open full-height line in the default gate colour
    // (#e11), as the page draws it; no y ticks on a histogram.
    const auto plain = std::find(sink.calls.begin(), sink.calls.end(), "stroke 0.9333 0.0667 0.0667 a1 w1");
    ASSERT_NE(plain, sink.calls.end());
    EXPECT_EQ(*(plain - 2), "m " + RecordingSink::n(mid) + " " + RecordingSink::n(400 - a.y));
    // Only a move and one line come before the stroke, from the top of the area down to its
    // bottom.
    EXPECT_EQ(*(plain - 1), "l " + RecordingSink::n(mid) + " " + RecordingSink::n(400 - a.y - a.h));

    RecordingSink forced;
    VectorPageRenderer::drawPlotItem(forced, 400, f.item, 0, 0, f.ws, f.fileWs, twoChannels(), {}, true, {}, {}, {});
    EXPECT_TRUE(forced.only("stroke 1 0 0").empty());
    // Forced black replaces the colours of g1 and g3, which gives two strokes; g2 and g4 still
    // draw nothing.
    EXPECT_EQ(forced.only("stroke 0 0 0 a1 w1").size(), 2u);
}

TEST(VectorPlotItems, DotPlotLayersAndWhatMakesAnItemVanish) {
    PlotFixture f;
    f.item.graphType = "dot";
    std::vector<PlotLabels::Label> labels{PlotLabels::Label("xlab", "", 0, 0, 0, 10, "#000000", false, true),
                                          PlotLabels::Label("xlab", "FSC-A", 100, 280, 0, 10, "#000000", false, false)};
    int clouds = 0, rasters = 0;
    Area seen;
    const VectorPageRenderer::RasterizeCloud cloud = [&](const PlotItem&, const Area& area) {
        ++clouds;
        // Keeps the area handed to the callback, to show that the cloud is made for the very
        // rectangle in which it is placed.
        seen = area;
        return std::optional(VectorPageRenderer::Pixels{std::vector<uint8_t>(16, 255), 2, 2});
    };
    const VectorPageRenderer::RasterizeAnnot raster = [&](const Annotation&) {
        ++rasters;
        return std::optional<VectorPageRenderer::PlacedPixels>();
    };
    RecordingSink sink;
    VectorPageRenderer::drawPlotItem(sink, 400, f.item, 0, 0, f.ws, f.fileWs, twoChannels(), labels, false, {}, cloud, raster);
    EXPECT_EQ(clouds, 1);
    EXPECT_EQ(rasters, 0);
    const Area a = VectorPageRenderer::plotItemArea(f.item, 0, 0);
    EXPECT_EQ(seen, a);
    // The image is placed by its bottom-left corner, hence the height taken off as well. It has to
    // be the first call, or it would cover the frame and the gates.
    EXPECT_EQ(sink.calls[0], "image 2x2 " + RecordingSink::n(a.x) + " " + RecordingSink::n(400 - a.y - a.h) + " " +
                                 RecordingSink::n(a.w) + " " + RecordingSink::n(a.h));
    EXPECT_EQ(sink.calls[6], "stroke 0.2 0.2 0.2 a1 w1");  // the frame right after the cloud
    EXPECT_EQ(sink.only("text 'FSC-A'").size(), 1u);

    RecordingSink nothing;
    // A dot plot without a y channel, or with an x channel past the end of the list, as below,
    // draws nothing at all: no frame and no labels. The cloud count stays at 1, so the callback is
    // not run for them either.
    PlotItem noY = f.item;
    noY.yChan.reset();
    VectorPageRenderer::drawPlotItem(nothing, 400, noY, 0, 0, f.ws, f.fileWs, twoChannels(), labels, false, {}, cloud, raster);
    PlotItem badX = f.item;
    badX.xChan = 2;
    VectorPageRenderer::drawPlotItem(nothing, 400, badX, 0, 0, f.ws, f.fileWs, twoChannels(), labels, false, {}, cloud, raster);
    EXPECT_TRUE(nothing.calls.empty());
    EXPECT_EQ(clouds, 1);
}

// Gates are stroked as the page draws them: the item's gate style (by link id, else gate id) over the
// gate's own colour, else the default one, 1 px unless the style sets a width; forcing black keeps the widths.
TEST(VectorPlotItems, DotPlotGatesInTheItemsGateStyleElseTheirOwnColourAtOnePixel) {
    PlotFixture f;
    f.item.graphType = "dot";
    // Drops the fixture's gates, so that each stroke counted below comes from r1 to r4. These lie
    // side by side within the channel range and are not clipped.
    f.fileWs = FileWs();
    GateObj rect;
    rect.id = "r1", rect.type = "rect", rect.xChan = 0, rect.yChan = 1, rect.color = "#ff0000";
    rect.geom.x0 = 50000, rect.geom.x1 = 100000, rect.geom.y0 = 50000, rect.geom.y1 = 100000;
    GateObj plain = rect;
    plain.id = "r2", plain.color.reset(), plain.geom.x0 = 120000, plain.geom.x1 = 150000;
    GateObj linked = rect;
    linked.id = "r3", linked.linkId = "L7", linked.color = "#0000ff", linked.geom.x0 = 160000, linked.geom.x1 = 200000;
    GateObj own = rect;
    own.id = "r4", own.color = "#ffff00", own.geom.x0 = 210000, own.geom.x1 = 230000;
    f.fileWs.gates = {{"r1", rect}, {"r2", plain}, {"r3", linked}, {"r4", own}};
    f.fileWs.gateOrder = {"r1", "r2", "r3", "r4"};
    GateStyleOverride magenta;
    magenta.color = "#ff00ff", magenta.lineWidth = 2;
    GateStyleOverride widthOnly;
    widthOnly.lineWidth = 3;
    GateStyleOverride colourOnly;
    colourOnly.color = "#00ff00";
    // r3 has two entries, under its link id L7 and under its own id. The L7 entry is used alone,
    // without merging: it sets no width, so r3 is green at 1 px and not at magenta's 2.
    f.item.gateStyle = std::map<std::string, GateStyleOverride>{
        {"r1", magenta}, {"r2", widthOnly}, {"L7", colourOnly}, {"r3", magenta}};
    RecordingSink sink;
    VectorPageRenderer::drawPlotItem(sink, 400, f.item, 0, 0, f.ws, f.fileWs, twoChannels(), {}, false, {}, {}, {});
    EXPECT_EQ(sink.only("stroke 1 0 1"), Calls{"stroke 1 0 1 a1 w2"});
    // No colour anywhere: the default gate colour (#e11) the page draws, at the styled width.
    EXPECT_EQ(sink.only("stroke 0.9333 0.0667 0.0667 a1 w3").size(), 1u);
    EXPECT_EQ(sink.only("stroke 0 1 0"), Calls{"stroke 0 1 0 a1 w1"});  // the link id's entry wins
    EXPECT_EQ(sink.only("stroke 1 1 0"), Calls{"stroke 1 1 0 a1 w1"});  // unstyled: its own colour, 1 px
    EXPECT_TRUE(sink.only("stroke 1 0 0").empty());
    EXPECT_TRUE(sink.only("stroke 0 0 1").empty());
    RecordingSink black;
    VectorPageRenderer::drawPlotItem(black, 400, f.item, 0, 0, f.ws, f.fileWs, twoChannels(), {}, true, {}, {}, {});
    EXPECT_EQ(black.only("stroke 0 0 0 a1 w2").size(), 1u);
    EXPECT_EQ(black.only("stroke 0 0 0 a1 w3").size(), 1u);
    // The two at 1 px are r3, whose style sets only a colour, and r4, which has no style.
    EXPECT_EQ(black.only("stroke 0 0 0 a1 w1").size(), 2u);
    EXPECT_EQ(black.only("stroke 0.2 0.2 0.2").size(), sink.only("stroke 0.2 0.2 0.2").size());  // frame and ticks keep theirs
}

TEST(VectorPlotItems, HistogramGatesTakeTheItemsGateStyle) {
    PlotFixture f;
    f.item.graphType = "hist";
    GateStyleOverride style;
    style.color = "#ff00ff", style.lineWidth = 2;
    // Only g3 is styled, so g1 must keep its own red at 1 px beside it.
    f.item.gateStyle = std::map<std::string, GateStyleOverride>{{"g3", style}};
    RecordingSink sink;
    VectorPageRenderer::drawPlotItem(sink, 400, f.item, 0, 0, f.ws, f.fileWs, twoChannels(), {}, false, {}, {}, {});
    EXPECT_EQ(sink.only("stroke 1 0 1"), Calls{"stroke 1 0 1 a1 w2"});
    EXPECT_EQ(sink.only("stroke 1 0 0"), Calls{"stroke 1 0 0 a1 w1"});
}

}  // namespace
}  // namespace kestrilo
