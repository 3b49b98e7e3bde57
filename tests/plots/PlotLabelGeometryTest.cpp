// Plot labels as text: their model, their turned boxes, and the cheap side-of-origin test; the
// labels of the hit prefilter against the fully counted ones.
#include "plots/PlotLabelGeometry.h"

#include "gating/FlowWorkspace.h"
#include "plots/PlotLabelInputs.h"
#include "plots/PlotLabelList.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrilo {
namespace {

using PlotLabels::Label;
using PlotLabels::QuadPoint;

// The last two constructor arguments are bold and box. Without a box the text must not wrap and
// has no fill; with one it gets the fill colour and may wrap, while alignment and automatic width
// stay the same.
TEST(PlotLabelGeometry, TextModelWithAndWithoutBox) {
    const Label plain("xlab", "FSC-A", 10, 20, 0, 11, "#333333", true, false);
    const TextLayout::Model m = PlotLabels::textModel(plain);
    EXPECT_EQ(m.text, "FSC-A");
    EXPECT_FALSE(m.html);
    EXPECT_EQ(m.sizePt, 11);
    EXPECT_EQ(m.color, "#333333");
    EXPECT_TRUE(m.bold);
    EXPECT_FALSE(m.italic || m.mono || m.fitWidth || m.fitWidthExact);
    EXPECT_EQ(m.align, "left");
    EXPECT_TRUE(m.autoWidth);
    EXPECT_EQ(m.w, 0);
    EXPECT_TRUE(m.noWrap);
    EXPECT_EQ(m.opacity, 1);
    EXPECT_FALSE(m.fillColor || m.underline || m.script || m.lineSpacingMode || m.gloss || m.embeddedFontId);

    const Label boxed("gstat_all", "12.5%\n1,024", 0, 0, 0, 9, "#000000", false, true);
    const TextLayout::Model b = PlotLabels::textModel(boxed);
    EXPECT_EQ(b.fillColor, "rgba(255,255,255,0.82)");
    EXPECT_FALSE(b.noWrap);
    EXPECT_TRUE(b.autoWidth);
    EXPECT_EQ(b.align, "left");
    // The box colour reads as translucent white and the model lays out with it.
    const TextLayout::Result r = *TextLayout::layout(b);
    // A fatal check, since the next line dereferences the optional; the alpha is compared with a
    // small margin for rounding.
    ASSERT_TRUE(r.boxFill);
    EXPECT_NEAR(r.boxFill->a, 0.82, 1e-6);
    EXPECT_EQ(r.lineTops.size(), 2u);
}

// Compares corner by corner with a margin, because the sine and cosine of a turned box leave tiny
// remainders where the exact value is 0.
void expectQuad(const std::array<QuadPoint, 4>& got, const std::array<QuadPoint, 4>& want) {
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << "corner " << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << "corner " << i;
    }
}

// Corners run from the origin along the width, across the height and back. With y growing
// downward, a turn by d sends the width along (cos d, sin d) and the height along (-sin d, cos d).
TEST(PlotLabelGeometry, RotatedQuad) {
    const auto flat = PlotLabels::rotatedQuad(10, 20, 30, 5, 0);
    EXPECT_EQ(flat, (std::array<QuadPoint, 4>{{{10, 20}, {40, 20}, {40, 25}, {10, 25}}}));
    // The y axis title: the box runs upward from its origin and extends to its right.
    expectQuad(PlotLabels::rotatedQuad(10, 20, 30, 5, -90), {{{10, 20}, {10, -10}, {15, -10}, {15, 20}}});
    // At 90 degrees the width 2 points down and the height 1 points left, hence (0, 2) and (-1,
    // 0).
    expectQuad(PlotLabels::rotatedQuad(0, 0, 2, 1, 90), {{{0, 0}, {0, 2}, {-1, 2}, {-1, 0}}});
}

// A point is accepted when neither its offset along the width nor the one along the height falls
// below a small negative slack, which lies between 1e-7 and 1e-5 in size. For (3, -4) at -90 the
// offsets are 4 and 3; for (2, 3) at 90 they are 3 and -2.
TEST(PlotLabelGeometry, AnchorQuadrant) {
    struct Case {
        double px, py, rotate;
        bool want;
    } cases[] = {
        {-1e-7, 5, 0, true},
        {-1e-5, 5, 0, false},
        {5, -1e-5, 0, false},
        {0, 0, 0, true},
        {3, -4, -90, true},   // above and right of the origin
        {3, 4, -90, false},   // below it
        {-3, -4, -90, false}, // left of its top edge line
        {-2, 3, 90, true},
        {2, 3, 90, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlotLabels::anchorQuadrantAccepts(c.px, c.py, 0, 0, c.rotate), c.want)
            << c.px << "," << c.py << " at " << c.rotate;
    }
    // Every corner of a box turned any way lies in its own anchor quadrant.
    for (double d : {-135.0, -90.0, -30.0, 45.0, 170.0}) {
        // Corners next to the origin have one offset of exactly 0 before rounding, so the slack is
        // what keeps them in. The reverse does not hold: the quadrant has no far limit, so an
        // accepted point may lie outside the box.
        for (const QuadPoint& p : PlotLabels::rotatedQuad(7, 9, 40, 12, d)) {
            EXPECT_TRUE(PlotLabels::anchorQuadrantAccepts(p.first, p.second, 7, 9, d)) << d;
        }
    }
}

TEST(PlotLabelGeometry, HitPrefilterPlacesLabelsWhereTheCountedOnesGo) {
    const std::vector<FCSChannel> chans = {FCSChannel(0, "FSC-A", "", 32, 1000, "FSCA"),
                                           FCSChannel(1, "SSC-A", "", 32, 1000, "SSCA")};
    FlowWorkspace ws;
    for (const FCSChannel& c : chans) {
        ws.axisTrans[c.name] = "linear";
        ws.linParams[c.name] = {{"min", 0}, {"max", 1000}};
    }
    GateGeom g;
    g.x0 = 100;
    g.x1 = 450;
    g.y0 = 200;
    g.y1 = 800;
    FileWs f;
    f.gates.emplace("g1", GateObj("g1", std::nullopt, 0, 1, "rect", g));
    f.gateOrder = {"g1"};
    PlotItem item;
    item.graphType = "dot";
    item.xChan = 0;
    item.yChan = 1;
    item.w = 300;
    item.h = 300;
    item.showGateNames = true;
    item.showPct = true;
    item.showMFI = true;

    std::vector<float> x, y;
    // Events follow a line from (0, 0) to (950, 760) that crosses the gate, so the counted labels
    // carry real statistics.
    for (int i = 0; i < 20; ++i) {
        x.push_back(50.0f * i);
        y.push_back(40.0f * i);
    }
    const std::vector<std::shared_ptr<const std::vector<float>>> cols = {
        std::make_shared<const std::vector<float>>(x), std::make_shared<const std::vector<float>>(y)};
    const MetalGating::ChannelReader reader = [&](int64_t c) -> MetalGating::Column {
        return c >= 0 && c < 2 ? cols[size_t(c)] : nullptr;
    };
    const std::vector<Label> counted =
        PlotLabels::compose(item, chans, "s1.fcs", PlotLabels::resolveInputs(item, ws, f, chans, reader, 20));
    // No reader goes in here, so these labels are made without event data.
    const std::vector<Label> screened = PlotLabels::hitPrefilterLabels(item, ws, f, chans, "s1.fcs");
    ASSERT_EQ(screened.size(), counted.size());
    ASSERT_GE(screened.size(), 4u);  // titles, file name, gate name, statistics
    for (size_t i = 0; i < screened.size(); ++i) {
        SCOPED_TRACE(counted[i].role);
        EXPECT_EQ(screened[i].role, counted[i].role);
        EXPECT_EQ(screened[i].x, counted[i].x);
        EXPECT_EQ(screened[i].y, counted[i].y);
        EXPECT_EQ(screened[i].box, counted[i].box);
        // Placeholders must have as many lines as the real text, since the height of a label box
        // follows from its line count.
        EXPECT_EQ(std::count(screened[i].text.begin(), screened[i].text.end(), '\n'),
                  std::count(counted[i].text.begin(), counted[i].text.end(), '\n'));
        // rfind with position 0 tests for a prefix: roles that start with gstat_ are statistics,
        // and all others must match in text too.
        if (counted[i].role.rfind("gstat_", 0) != 0) {
            EXPECT_EQ(screened[i].text, counted[i].text);
        } else {
            EXPECT_NE(screened[i].text, counted[i].text) << "statistics are placeholders";
        }
    }
}

}  // namespace
}  // namespace kestrilo
