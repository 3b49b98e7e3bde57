/*
 * Checks how gradient stops become a 256-entry RGBA ramp and how a fill becomes the payload that
 * carries this ramp with its geometry. Stops are sorted by position and gain extra stops where a
 * mid-point is off centre, and the ramp is then read from them. gradientPayload adds to the ramp
 * an axis or a centre and radius measured on the shape's box, so it needs both stops and bounds.
 * Neighbouring tests cover the export form of the stops, colour blending, the box by shape type,
 * and payload copies that share a ramp.
 */
#include "render_records/LayoutRender.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kestrilo;
using namespace kestrilo::LayoutRender;

namespace {

// An opacity or mid-point left out stays unset in the stop, so the defaults under test are those
// of the code that reads it.
GradientStop stop(double pos, const char* color, std::optional<double> opacity = {}, std::optional<double> mid = {}) {
    GradientStop s;
    s.pos = pos;
    s.color = color;
    s.opacity = opacity;
    s.mid = mid;
    return s;
}

// Entry i takes four bytes from i * 4: red, green, blue, alpha. They are widened to int so that a
// failure prints numbers and not characters.
std::array<int, 4> entry(const std::array<uint8_t, 1024>& ramp, int i) {
    return {ramp[i * 4], ramp[i * 4 + 1], ramp[i * 4 + 2], ramp[i * 4 + 3]};
}

Annotation rect(double x, double y, double w, double h) {
    Annotation a;
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

}  // namespace

TEST(GradientRamp, UniformRampsFromNoStopOrOneStop) {
    const auto empty = rampFromStops({});
    // A single stop colours the whole ramp, on both sides of its position 0.3.
    const auto red = rampFromStops({stop(0.3, "#ff0000")});
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(entry(empty, i), (std::array<int, 4>{0, 0, 0, 255})) << i;
        ASSERT_EQ(entry(red, i), (std::array<int, 4>{255, 0, 0, 255})) << i;
    }
}

TEST(GradientRamp, BlackToWhiteIsLinearAtTheDefaultMidpoint) {
    // An unset mid-point, 0.5, the nearby 0.51 and the extreme 0.01 must all leave the ramp
    // straight.
    for (const std::optional<double> mid : {std::optional<double>(), std::optional<double>(0.5), std::optional<double>(0.51),
                                            std::optional<double>(0.01)}) {
        // -1 stands for the unset mid-point in the trace, as it cannot be confused with the real
        // values.
        SCOPED_TRACE(mid.value_or(-1));
        const auto ramp = rampFromStops({stop(0, "#000000", {}, mid), stop(1, "#ffffff")});
        EXPECT_EQ(entry(ramp, 0), (std::array<int, 4>{0, 0, 0, 255}));
        EXPECT_EQ(entry(ramp, 128), (std::array<int, 4>{128, 128, 128, 255}));
        EXPECT_EQ(entry(ramp, 255), (std::array<int, 4>{255, 255, 255, 255}));
        // Entry i lies at i / 255, so a straight ramp from 0 to 255 gives exactly i.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp[i * 4], i) << i;
    }
}

TEST(GradientRamp, MidpointBiasMovesHalfGreyToTheMidpoint) {
    const std::vector<RampStop> prepared = rampStops({{0, "#000000", 1, 0.25}, {1, "#ffffff", 1, 0.5}});
    // The two given stops plus seven placed between them to follow the curve.
    ASSERT_EQ(prepared.size(), 9u);
    EXPECT_DOUBLE_EQ(prepared[2].position, 0.25);
    // Half of 255 is 127.5, so the prepared channel is already rounded to a whole number.
    EXPECT_EQ(prepared[2].r, 128.0f);  // u = 0.25 gives a weight of one half
    // The added stops may not share a position, since two stops at one place mean a hard edge.
    for (size_t i = 1; i < prepared.size(); ++i) EXPECT_LT(prepared[i - 1].position, prepared[i].position);

    const auto ramp = rampFromStops({stop(0, "#000000", {}, 0.25), stop(1, "#ffffff")});
    // Entry 64 lies at 64 / 255 ≈ 0.251, just past the mid-point, hence the tolerance of 1.
    EXPECT_NEAR(ramp[64 * 4], 128, 1);
    EXPECT_GT(ramp[32 * 4], 32 + 20);  // well above the straight line before the mid-point
}

TEST(GradientRamp, SharedPositionsGiveAHardEdge) {
    const auto both = rampFromStops({stop(0.5, "#ff0000"), stop(0.5, "#0000ff")});
    // With both stops at one position there is no span to blend, and the first one given colours
    // the ramp, even past 0.5.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(both, i), (std::array<int, 4>{255, 0, 0, 255})) << i;

    const auto edge = rampFromStops({stop(0, "#000000"), stop(0.5, "#ff0000"), stop(0.5, "#0000ff"), stop(1, "#ffffff")});
    // Entry 127 lies at about 0.498, which is 0.996 of the way to the edge: 0.996 × 255 ≈ 254.
    // Entry 128 is 0.004 of the way past it, so about 1 of white is mixed in.
    EXPECT_EQ(entry(edge, 127), (std::array<int, 4>{254, 0, 0, 255}));  // black to red below the edge
    EXPECT_EQ(entry(edge, 128), (std::array<int, 4>{1, 1, 255, 255}));  // blue to white above it
    EXPECT_EQ(entry(edge, 255), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(GradientRamp, OpacityIsClampedIntoTheAlphaByte) {
    // Index 3 is the alpha byte of the first entry.
    EXPECT_EQ(rampFromStops({stop(0, "#000000", 1.5)})[3], 255);
    EXPECT_EQ(rampFromStops({stop(0, "#000000", -0.2)})[3], 0);
    EXPECT_EQ(rampFromStops({stop(0, "#000000", 0.5)})[3], 128);
}

TEST(GradientRamp, StopsAreSortedStably) {
    const auto ramp = rampFromStops({stop(1, "#ffffff"), stop(0, "#000000")});
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[255 * 4], 255);
    // Red and green share 0.5 and must keep the order they were given in, because that order
    // decides which colour lies on which side of the edge. Blue at 0 moves to the front.
    const std::vector<RampStop> equal = rampStops({{0.5, "#ff0000", 1, 0.5}, {0.5, "#00ff00", 1, 0.5}, {0, "#0000ff", 1, 0.5}});
    ASSERT_EQ(equal.size(), 3u);
    EXPECT_EQ(equal[0].b, 255.0f);
    EXPECT_EQ(equal[1].r, 255.0f);
    EXPECT_EQ(equal[2].g, 255.0f);
}

TEST(GradientStopsForExport, MidpointsBecomeUpperCaseStops) {
    EXPECT_TRUE(expandGradientMidpoints({}).empty());
    const auto single = expandGradientMidpoints({{0.4, "red", 0.7, 0.25}});
    ASSERT_EQ(single.size(), 1u);
    // With no second stop there is nothing to expand: the name "red" stays as written and the
    // mid-point of 0.25 has no effect.
    EXPECT_EQ(single[0], (ExpandedStop{0.4, "red", 0.7}));

    // Given in reverse order. After sorting, the mid-point that counts is that of the stop opening
    // the span, here 0.25 from black.
    const auto out = expandGradientMidpoints({{1, "#ffffff", 0, 0.5}, {0, "black", 1, 0.25}});
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out.front(), (ExpandedStop{0, "black", 1}));  // the input's own text, untouched
    EXPECT_EQ(out.back(), (ExpandedStop{1, "#ffffff", 0}));
    EXPECT_DOUBLE_EQ(out[2].position, 0.25);
    EXPECT_EQ(out[2].color, "#808080");
    // Opacity follows the same bias as the colour: halfway from 1 to 0 at position 0.25.
    EXPECT_DOUBLE_EQ(out[2].opacity, 0.5);
    EXPECT_EQ(expandGradientMidpoints({{0, "#000", 1, 0.5}, {1, "#fff", 1, 0.5}}).size(), 2u);
}

TEST(ColourTexts, BlendsPositionsAndHexForms) {
    EXPECT_EQ(blendHex("#000000", "#FFFFFF", 0.5), "#808080");
    // Even at weight 0 the colour is written anew in upper case, so the result need not equal the
    // input as text.
    EXPECT_EQ(blendHex("#ff0000", "#0000ff", 0), "#FF0000");
    EXPECT_EQ(hexAndOpacity({1, 0.5f, 0, 2}), (HexAndOpacity{"#ff8000", 1}));
    // Negative and NaN channels become 0, and 0.2 × 255 = 51 is hex 33.
    EXPECT_EQ(hexAndOpacity({-1, NAN, 0.2f, -0.5f}), (HexAndOpacity{"#000033", 0}));
    EXPECT_EQ(lerpChannel(0, 1, 0.5f), 128);
    // The blend reaches 2, beyond full intensity, and is clamped to 255.
    EXPECT_EQ(lerpChannel(0, 2, 1), 255);

    // Without stops there is still a colour to show: opaque mid-grey.
    EXPECT_EQ(colorAtGradientPos({}, 0.3), (ColorAndOpacity{"#808080", 1}));
    const std::vector<EditorStop> stops = {{1, "#ffffff", 0}, {0.2, "red", 1}};
    EXPECT_EQ(colorAtGradientPos(stops, 0.1), (ColorAndOpacity{"red", 1}));  // unchanged text below the first
    EXPECT_EQ(colorAtGradientPos(stops, 1.5), (ColorAndOpacity{"#ffffff", 0}));
    const ColorAndOpacity mid = colorAtGradientPos(stops, 0.6);
    // 0.6 is halfway from 0.2 to 1, so green and blue rise from 0 to 128 while red stays full.
    EXPECT_EQ(mid.color, "#FF8080");
    EXPECT_NEAR(mid.opacity, 0.5, 1e-6);
}

TEST(GradientPayload, LinearAxisCrossesTheBox) {
    Annotation a = rect(0, 0, 100, 50);
    a.fillGradient = Gradient{};
    a.fillGradient->stops = std::vector<GradientStop>{stop(0, "#000000"), stop(1, "#ffffff")};
    a.fillOpacity = 0.5, a.opacity = 0.5;
    std::optional<GradPayload> p = gradientPayload(a);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->radial);
    // No angle is set, and the axis runs from the middle of the top edge to the middle of the
    // bottom edge.
    EXPECT_NEAR(p->ax, 50, 1e-3); EXPECT_NEAR(p->ay, 0, 1e-3);
    EXPECT_NEAR(p->bx, 50, 1e-3); EXPECT_NEAR(p->by, 50, 1e-3);
    EXPECT_EQ(p->radius, 1.0f);
    // The fill's opacity and the annotation's multiply: 0.5 × 0.5.
    EXPECT_FLOAT_EQ(p->alpha, 0.25f);
    EXPECT_EQ(p->ramp[255 * 4], 255);

    a.fillGradient->angle = 0;
    p = gradientPayload(a);
    EXPECT_NEAR(p->ax, 0, 1e-3); EXPECT_NEAR(p->ay, 25, 1e-3);
    EXPECT_NEAR(p->bx, 100, 1e-3); EXPECT_NEAR(p->by, 25, 1e-3);

    a.rotation = 90;  // the horizontal axis turns to vertical about the centre
    p = gradientPayload(a);
    // About the centre (50, 25) the ends (0, 25) and (100, 25) go to (50, -25) and (50, 75). The
    // axis keeps its length of 100 and so leaves the unturned box.
    EXPECT_NEAR(p->ax, 50, 1e-3); EXPECT_NEAR(p->ay, -25, 1e-3);
    EXPECT_NEAR(p->bx, 50, 1e-3); EXPECT_NEAR(p->by, 75, 1e-3);
}

TEST(GradientPayload, RadialFractionsAreOfTheBox) {
    Annotation a = rect(0, 0, 100, 50);
    a.fillGradient = Gradient{};
    a.fillGradient->type = "radial";
    a.fillGradient->stops = std::vector<GradientStop>{stop(0, "#000000")};
    std::optional<GradPayload> p = gradientPayload(a);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->radial);
    EXPECT_EQ(p->cx, 50.0f); EXPECT_EQ(p->cy, 25.0f);
    EXPECT_EQ(p->fx, 50.0f); EXPECT_EQ(p->fy, 25.0f);
    // Three quarters of the 50 that a radius of 1 gives below.
    EXPECT_EQ(p->radius, 37.5f);
    EXPECT_EQ(p->aspect, 1.0f);

    a.fillGradient->cx = 0.25, a.fillGradient->fy = 1, a.fillGradient->radius = 1, a.fillGradient->aspect = 2;
    p = gradientPayload(a);
    // cx is a fraction of the width, 0.25 × 100. The focus x was not set and follows the centre to
    // 25, while fy = 1 puts the focus on the bottom edge at 50.
    EXPECT_EQ(p->cx, 25.0f); EXPECT_EQ(p->fx, 25.0f); EXPECT_EQ(p->fy, 50.0f);
    EXPECT_EQ(p->radius, 50.0f); EXPECT_EQ(p->aspect, 2.0f);
}

TEST(GradientPayload, NoPayloadWithoutStopsOrBounds) {
    Annotation a = rect(0, 0, 10, 10);
    EXPECT_FALSE(gradientPayload(a));
    a.fillGradient = Gradient{};
    // A gradient whose stops were never set counts the same as one with an empty list.
    EXPECT_FALSE(gradientPayload(a));
    a.fillGradient->stops = std::vector<GradientStop>{};
    EXPECT_FALSE(gradientPayload(a));
    a.fillGradient->stops = std::vector<GradientStop>{stop(0, "red")};
    EXPECT_TRUE(gradientPayload(a));
    // The stops are still there, but a polygon without points has no bounds to lay the gradient
    // on.
    a.type = "polygon";
    EXPECT_FALSE(gradientPayload(a));
    a.type = "text";
    EXPECT_FALSE(gradientPayload(a));
}

TEST(ShapeLocalBounds, ByShapeType) {
    Annotation poly;
    poly.type = "polygon";
    poly.points = std::vector<std::vector<double>>{{5, 1}, {2}, {-3, 8}, {4, 4, 99}};
    // Numbers after the second are ignored, so the 99 does not count.
    EXPECT_EQ(shapeLocalBounds(poly), (LocalBounds{-3, 1, 5, 8}));  // the short point is skipped
    // An incomplete point is skipped later in the list, but at the front it leaves the shape
    // without bounds.
    poly.points = std::vector<std::vector<double>>{{2}, {1, 1}};
    EXPECT_FALSE(shapeLocalBounds(poly));

    Annotation bez;
    bez.type = "bezier";
    BezierCmd2 m, c;
    m.cmd = "M", m.x = 0, m.y = 0;
    c.cmd = "c", c.x1 = 10, c.y1 = 10, c.x2 = 20, c.y2 = -10, c.x = 30, c.y = 0;
    bez.commands = std::vector<BezierCmd2>{m, c};
    // The -10 and the upper 10 come from the control points; the curve's own ends lie at y = 0.
    EXPECT_EQ(shapeLocalBounds(bez), (LocalBounds{0, -10, 30, 10}));
    bez.commands = std::vector<BezierCmd2>{};
    EXPECT_FALSE(shapeLocalBounds(bez));

    EXPECT_EQ(shapeLocalBounds(rect(1, 2, 3, 4)), (LocalBounds{1, 2, 4, 6}));
    Annotation none;
    EXPECT_FALSE(shapeLocalBounds(none));
}

// Copies of a payload share its ramp until one is written: each copy still reads as its own value,
// and payloads compare by their colours, not by where the ramp is kept.
TEST(GradientPayload, CopiesReadAsValuesWhateverTheyShare) {
    Annotation a = rect(0, 0, 100, 50);
    a.fillGradient = Gradient{};
    a.fillGradient->stops = std::vector<GradientStop>{stop(0, "#000000"), stop(1, "#ffffff")};
    const std::optional<GradPayload> made = gradientPayload(a);
    ASSERT_TRUE(made);
    GradPayload copy = *made;
    EXPECT_EQ(copy, *made);
    // The first write must give the copy a ramp of its own, or the 77 would also show up in made.
    copy.ramp[0] = 77;
    EXPECT_EQ(copy.ramp[0], 77);
    EXPECT_EQ(made->ramp[0], 0);
    EXPECT_NE(copy, *made);
    copy.ramp[0] = made->ramp[0];
    EXPECT_EQ(copy, *made);  // equal colours, kept apart

    // A payload never given a ramp reads as all zero and equals one whose ramp is zeros written.
    GradPayload none, zeros;
    // Writing a 0 changes no value but gives this payload a ramp, so the comparison below sets one
    // with a ramp against one without.
    zeros.ramp[1023] = 0;
    EXPECT_EQ(std::count(none.ramp.begin(), none.ramp.end(), 0), 1024);
    EXPECT_EQ(none, zeros);
}
