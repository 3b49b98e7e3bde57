#include "gating/GateLabelLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using GateLabelLayout::Anchor;

namespace gate_label_layout_test {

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
    EXPECT_EQ(GateLabelLayout::anchor(bis, lin(), nullptr, kArea), (Anchor{108, 22, false, true}));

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

// The two halves of a bisector: each label wholly on its own side of the line at x = 110.
TEST(GateLabelLayout, BisectorLabelsStandOnTheirOwnSides) {
    GateObj bis = gateOf("bisector");
    bis.geom.c = 250;
    for (const char* side : {"lo", "hi"}) {
        SCOPED_TRACE(side);
        bis.geom.side = side;
        const auto a = GateLabelLayout::anchor(bis, lin(), nullptr, kArea);
        ASSERT_TRUE(a);
        const auto [x, y] = GateLabelLayout::clampedOrigin(*a, 60, 20, kArea);
        if (std::string(side) == "lo") EXPECT_LE(x + 60, 110);
        else EXPECT_GE(x, 110);
    }
    // Near the left edge the low label is kept inside the area, as every label is.
    bis.geom.c = 10;
    bis.geom.side = "lo";
    EXPECT_EQ(GateLabelLayout::clampedOrigin(*GateLabelLayout::anchor(bis, lin(), nullptr, kArea), 60, 20, kArea).first,
              10);
}

TEST(GateLabelLayout, ArrangedLabelsNeverCoverEachOther) {
    using Box = GateLabelLayout::Box;
    struct Case {
        const char* what;
        std::vector<Box> wanted;
    } cases[] = {
        {"apart stay", {{20, 30, 50, 20}, {200, 30, 50, 20}}},
        {"the same place", {{20, 30, 100, 20}, {20, 30, 100, 20}, {20, 30, 100, 20}}},
        {"overlapping on a row", {{20, 20, 180, 22}, {150, 20, 180, 22}, {100, 150, 180, 22}, {150, 150, 180, 22}}},
        {"at the area's bottom", {{20, 298, 100, 22}, {60, 298, 100, 22}}},
        {"more than the area holds", std::vector<Box>(40, Box{10, 20, 390, 30})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Box> placed = GateLabelLayout::arrange(c.wanted, kArea);
        ASSERT_EQ(placed.size(), c.wanted.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].w, c.wanted[i].w);
            EXPECT_EQ(placed[i].h, c.wanted[i].h);
            for (size_t j = 0; j < i; ++j) EXPECT_FALSE(GateLabelLayout::intersects(placed[i], placed[j])) << i << " " << j;
        }
    }
    // A label in nobody's way keeps its place; one in the way moves to the nearest free place in the area.
    const auto two = GateLabelLayout::arrange({{20, 30, 100, 20}, {40, 35, 100, 20}}, kArea);
    EXPECT_EQ(two[0], (Box{20, 30, 100, 20}));
    EXPECT_EQ(two[1], (Box{40, 50, 100, 20}));
    // Edges that touch do not cover.
    EXPECT_FALSE(GateLabelLayout::intersects({0, 0, 10, 10}, {10, 0, 10, 10}));
    EXPECT_TRUE(GateLabelLayout::intersects({0, 0, 10, 10}, {9, 9, 10, 10}));
}

}  // namespace gate_label_layout_test
