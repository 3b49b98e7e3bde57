#include "gating/GateLabelLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using GateLabelLayout::Anchor;

namespace {

const ViewRect kArea{10, 20, 400, 300};
// Built on first use, not during static initialisation.
const PlotAxis& lin() {
    static const PlotAxis axis = PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 1000}}, 1000);
    return axis;
}

GateObj gateOf(const std::string& type) {
    GateObj g;
    g.id = "g1";
    g.type = type;
    return g;
}

}  // namespace

TEST(GateLabelLayout, PercentText) {
    EXPECT_EQ(GateLabelLayout::percentText("CD4", 1, 200), "CD4 0.50%");
    EXPECT_EQ(GateLabelLayout::percentText("CD4", 1, 3), "CD4 33.3%");
    EXPECT_EQ(GateLabelLayout::percentText("CD4", 5, 0), "CD4 500.0%");  // parent count taken as 1
    EXPECT_EQ(GateLabelLayout::percentText("生細胞", 0, 10), "生細胞 0.00%");
    EXPECT_EQ(GateLabelLayout::percentText("B", 999, 100000), "B 1.00%");  // 0.999 is below 1: two decimals
    EXPECT_EQ(GateLabelLayout::percentText("B", 1, 100), "B 1.0%");
}

TEST(GateLabelLayout, AnchorsByKind) {
    GateObj rect = gateOf("rect");
    rect.geom.x0 = 100, rect.geom.y1 = 500;
    EXPECT_EQ(GateLabelLayout::anchor(rect, lin(), &lin(), kArea), (Anchor{10 + 40 + 2, 20 + 150 - 1, true}));
    EXPECT_EQ(GateLabelLayout::anchor(rect, lin(), nullptr, kArea), (Anchor{52, 19, true}));  // histogram: y = ay
    rect.geom.y1.reset();
    EXPECT_EQ(GateLabelLayout::anchor(rect, lin(), &lin(), kArea), std::nullopt);

    GateObj range = gateOf("range");
    range.geom.x0 = 500;
    EXPECT_EQ(GateLabelLayout::anchor(range, lin(), nullptr, kArea), (Anchor{212, 22, false}));

    GateObj bis = gateOf("bisector");
    bis.geom.c = 250;
    bis.geom.side = "hi";
    EXPECT_EQ(GateLabelLayout::anchor(bis, lin(), nullptr, kArea), (Anchor{112, 22, false}));
    bis.geom.side = "lo";
    EXPECT_EQ(GateLabelLayout::anchor(bis, lin(), nullptr, kArea), (Anchor{112, 42, false}));

    GateObj poly = gateOf("freehand");
    poly.geom.poly = {{0, 1000}, {500, 500}};
    EXPECT_EQ(GateLabelLayout::anchor(poly, lin(), &lin(), kArea), (Anchor{12, 19, true}));
    poly.geom.poly = std::vector<GateVertex>{};
    EXPECT_EQ(GateLabelLayout::anchor(poly, lin(), &lin(), kArea), std::nullopt);
    EXPECT_EQ(GateLabelLayout::anchor(gateOf("hexagon"), lin(), &lin(), kArea), std::nullopt);
}

TEST(GateLabelLayout, EllipseAnchorIsItsTopSample) {
    GateObj e = gateOf("ellipse");
    e.geom.cx = 0.5, e.geom.cy = 0.5, e.geom.rx = 0.2, e.geom.ry = 0.1, e.geom.angle = 0;
    // Unrotated: the top is the sample at t = π/2 (i = 12), straight above the centre, with no x offset.
    const auto a = GateLabelLayout::anchor(e, lin(), &lin(), kArea);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->x, 10 + 400 * (0.5 + 0.2 * std::cos(M_PI / 2)), 1e-9);
    EXPECT_NEAR(a->y, 20 + 300 * (0.5 - 0.1) - 1, 1e-9);
    EXPECT_TRUE(a->bottom);
    // Rotated a quarter turn, the long radius points up: the top is at t = 0 (the first sample).
    e.geom.angle = M_PI / 2;
    const auto r = GateLabelLayout::anchor(e, lin(), &lin(), kArea);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->y, 20 + 300 * (0.5 - 0.2) - 1, 1e-9);
    EXPECT_NEAR(r->x, 10 + 400 * 0.5, 1e-9);
}

TEST(GateLabelLayout, ClampedOrigin) {
    using P = std::pair<double, double>;
    EXPECT_EQ(GateLabelLayout::clampedOrigin({30, 25, true}, 50, 12, kArea), (P{30, 20}));    // pushed down to ay
    EXPECT_EQ(GateLabelLayout::clampedOrigin({30, 100, true}, 50, 12, kArea), (P{30, 88}));
    EXPECT_EQ(GateLabelLayout::clampedOrigin({30, 900, false}, 50, 12, kArea), (P{30, 900}));  // no clamp
    EXPECT_EQ(GateLabelLayout::clampedOrigin({400, 50, false}, 50, 12, kArea), (P{360, 50}));  // right edge
    EXPECT_EQ(GateLabelLayout::clampedOrigin({0, 50, false}, 50, 12, kArea), (P{10, 50}));
    EXPECT_EQ(GateLabelLayout::clampedOrigin({200, 50, false}, 900, 12, kArea), (P{10, 50}));  // wider than area
}
