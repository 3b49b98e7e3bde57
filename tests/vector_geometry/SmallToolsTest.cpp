// Ring rectangles, number formatting and the palette, U-turn arrows and soft-masked images.
#include "ShapeFixtures.h"
#include "vector_geometry/LumMaskedPolygonImage.h"
#include "vector_geometry/NumberFormat.h"
#include "vector_geometry/PolygonRectify.h"
#include "vector_geometry/UTurnArrowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace PR = kestrilo::PolygonRectify;
namespace NF = kestrilo::NumberFormat;
namespace UT = kestrilo::UTurnArrowGeometry;

namespace {

// Checks four independent helpers: recognising a ring polygon as a stroked rectangle, formatting
// and parsing numbers, building and parsing U-turn arrows, and painting a polygon through a
// luminance mask. The ring tests start from framePoints and alter one property at a time to see
// the match fail. The arrow tests send the output of geometry back through parse, so the two must
// agree on command order and count. The image tests read both the returned image and the failed
// flag, because an empty result can mean either fully transparent or unusable input.
Annotation ringPolygon(const std::vector<GeoPoint>& pts) {
    Annotation a = polygonShape(pts);
    a.fillColor = "#336699";
    return a;
}

// Outer 0,0-100,50 and inner 4,4-96,46, joined by a seam at the top-left corners.
std::vector<GeoPoint> framePoints() {
    // The outer loop runs right and then down, the inner one down and then right, so the two wind
    // in opposite directions. Each loop repeats its first point, and the step from (0,0) to (4,4)
    // is the seam.
    return {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}, {4, 4}, {4, 46}, {96, 46}, {96, 4}, {4, 4}};
}

}  // namespace

TEST(PolygonRectify, EdgePairAndCenterlineFrames) {
    const auto edge = PR::ringRectOf(ringPolygon(framePoints()), 0.9);
    ASSERT_TRUE(edge);
    // With a thickness of 4 the centre line sits 2 inside the outer edge, so the size is 100 - 4
    // by 50 - 4. The polygon's fill becomes the stroke colour and the rectangle itself has no
    // fill.
    EXPECT_EQ(*edge, (PR::RingRect{2, 2, 96, 46, 4, "#336699", "transparent"}));
    auto pts = framePoints();
    // The extra points add the centre line values 2 and 98 in x and 2 and 48 in y, so each axis
    // has six distinct values instead of four. The recognised rectangle must stay the same.
    for (GeoPoint p : {GeoPoint{2, 0}, GeoPoint{98, 50}, GeoPoint{0, 2}, GeoPoint{100, 48}}) pts.push_back(p);
    const auto centre = PR::ringRectOf(ringPolygon(pts), 0.9);
    ASSERT_TRUE(centre);
    EXPECT_EQ(*centre, *edge);
    EXPECT_EQ(PR::axisSpec({0, 2, 4, 96, 98, 100}, 0.9)->mode, "centerline");
}

TEST(PolygonRectify, Rejections) {
    // Thickness 4 across and 6 down: 5 on average, each 1 away.
    const auto uneven = ringPolygon({{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}, {4, 6}, {4, 44}, {96, 44}, {96, 6}, {4, 6}});
    // That deviation of 1 is more than the tolerance of 0.9.
    EXPECT_FALSE(PR::ringRectOf(uneven, 0.9));
    Annotation stroked = ringPolygon(framePoints());
    stroked.color = "#000000";
    EXPECT_FALSE(PR::ringRectOf(stroked, 0.9));
    Annotation unfilled = ringPolygon(framePoints());
    unfilled.fillColor = "none";
    EXPECT_FALSE(PR::ringRectOf(unfilled, 0.9));
    Annotation open = ringPolygon(framePoints());
    open.closed = false;
    EXPECT_FALSE(PR::ringRectOf(open, 0.9));
    // A plain rectangle has just two values on each axis and therefore no inner edge to pair with
    // the outer one.
    EXPECT_FALSE(PR::ringRectOf(ringPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), 0.9));
    // After sorting, 0.5 joins the group begun by 0, but 1.0 starts a new one: distance is
    // measured from the group's first value, not from the previous one. The group also keeps that
    // first value rather than an average.
    EXPECT_EQ(PR::clusterCoordinates({1.0, 0, 0.5}, 0.9), (std::vector<double>{0, 1.0}));
    EXPECT_FALSE(PR::axisSpec({0, 1, 2}, 0.9));
}

TEST(NumberFormat, Table) {
    struct SigCase {
        double x;
        int64_t digits;
        const char* text;
    };
    // Digits before the point use up the budget: 12.345 with 3 digits has 3 - 2 = 1 decimal left,
    // and 1234.56 has none but keeps all its whole digits. A leading zero counts as a digit, so
    // 0.5 becomes "0.50" and -0.004567 shrinks to "-0.00", sign included.
    for (const SigCase& c : {SigCase{1234.56, 3, "1235"}, SigCase{12.345, 3, "12.3"}, SigCase{0.5, 3, "0.50"},
                             SigCase{-0.004567, 3, "-0.00"}, SigCase{0, 3, "0"}, SigCase{12.7, 0, "13"},
                             SigCase{std::nan(""), 3, "0"}, SigCase{-2.5, 2, "-2.5"}})
        EXPECT_EQ(NF::significantFigures(c.x, c.digits), c.text) << c.x;
    EXPECT_EQ(NF::compact(3.0), "3");
    EXPECT_EQ(NF::compact(-0.0), "0");
    EXPECT_EQ(NF::compact(2.5), "2.5");
    EXPECT_EQ(NF::compact(1e20), "1e+20");
    EXPECT_EQ(NF::compact(std::nan("")), "nan");
    EXPECT_EQ(NF::compact(-INFINITY), "-inf");
    struct StepCase {
        double step, scale;
        int64_t decimals;
    };
    // The step is multiplied by the scale first: 0.5 at scale 2 is a step of 1 and needs no
    // decimals. A zero step gives one decimal and NaN gives none.
    for (const StepCase& c : {StepCase{0.05, 1, 2}, StepCase{0.5, 2, 0}, StepCase{0.001, 1, 3}, StepCase{0.00001, 1, 1},
                              StepCase{2.5e-05, 1, 5}, StepCase{0, 1, 1}, StepCase{std::nan(""), 1, 0}})
        EXPECT_EQ(NF::decimalsForStep(c.step, c.scale), c.decimals) << c.step;
    // Whole or nothing: no character is dropped to make a number.
    EXPECT_EQ(NF::lenientParse("1,5"), 1.5);
    EXPECT_EQ(NF::lenientParse("1e3"), 1000);
    EXPECT_EQ(NF::lenientParse("+.5"), 0.5);
    EXPECT_EQ(NF::lenientParse("-3."), -3);
    EXPECT_FALSE(NF::lenientParse("12.5 mm"));
    EXPECT_FALSE(NF::lenientParse("1.2.3"));
    EXPECT_FALSE(NF::lenientParse("abc"));
    EXPECT_FALSE(NF::lenientParse("+-1"));
    // The literal is split in two because a hex escape takes in every hex digit that follows, so
    // the 7 would otherwise become part of the last escape.
    EXPECT_FALSE(NF::lenientParse("\xEF\xBC\x91" "7"));  // a full-width 1
    EXPECT_DOUBLE_EQ(SorPalette::bg.r, 0.9137254901960784);
    EXPECT_EQ(SorPalette::sliderHandle, (RGB01{0.65, 0.8, 0.96}));
}

TEST(UTurnArrow, ClampingAndOutline) {
    const auto small = UT::clamp(4, 4, 1, 0, 0, 0, 0);
    EXPECT_EQ(small.t, 2);  // thickness 1 becomes 2; the 4 x 4 frame counts as 8 x 8
    EXPECT_LE(small.tipY, 8);
    EXPECT_EQ(UT::clamp(100, 100, 80, 30, 16, 18, 85).t, 32);  // at most 2 head half-widths
    const auto nan = UT::clamp(100, 100, std::nan(""), std::nan(""), 16, 18, 85);
    // NaN must not pass through the limits; thickness and radius both fall back to 2.
    EXPECT_EQ(nan.t, 2);
    EXPECT_EQ(nan.radius, 2);
    // The tip below the head base: pushed down to headL + t.
    EXPECT_EQ(UT::clamp(100, 100, 10, 10, 16, 18, 5).tipY, 28);
    const auto g = UT::geometry(10, 20, 100, 120, 18, 20, 16, 20, 100);
    EXPECT_EQ(g.commands.size(), 15u);
    EXPECT_EQ(g.nodes.size(), 15u);
    EXPECT_EQ(g.nodes[0].mode, "corner");
    EXPECT_EQ(g.nodes[1].mode, "smooth");
    EXPECT_EQ(g.nodes[14].mode, "corner");
    const double span = UT::span(100, 18, 16);
    // The right leg's outer edge is at 10 + span, and half the thickness, 18 / 2 = 9, leads back
    // to its centre line. Command 7 is the tip.
    EXPECT_EQ(*g.commands[7].x, 10 + span - 9);  // the tip on the right leg's centre line
    const auto handles = UT::adjustHandles(10, 20, 100, 120, 18, 20, 16, 20, 100);
    ASSERT_EQ(handles.size(), 5u);
    EXPECT_EQ(handles[4].role, "headPosition");
    EXPECT_EQ(handles[4].x, *g.commands[7].x);
    // Reading the head width back from the position of handle 2 must return the 16 that placed it;
    // otherwise the head would jump when a drag begins.
    EXPECT_EQ(UT::headWidth(handles[2].x, 10, span, 18), 16);
}

TEST(UTurnArrow, ParsingRoundTripsAndRejects) {
    // Radius at half the span: 13 commands.
    const double span = UT::span(100, 18, 16);
    // This is the largest radius that fits the span, and the outline then has two commands fewer
    // than the 15 of the general form, so parse has to accept both lengths.
    const auto round = UT::geometry(0, 0, 100, 120, 18, span / 2, 16, 20, 100);
    ASSERT_EQ(round.commands.size(), 13u);
    const auto parsed = UT::parse(round.commands);
    ASSERT_TRUE(parsed);
    EXPECT_NEAR(parsed->w, 100, 1e-9);
    EXPECT_NEAR(parsed->t, 18, 1e-9);
    EXPECT_NEAR(parsed->radius, span / 2, 1e-9);
    const auto bent = UT::geometry(0, 0, 100, 120, 18, 20, 16, 20, 100);
    EXPECT_TRUE(UT::parse(bent.commands));
    // The changes are made on copies, so the untouched commands can be used again below. A shift
    // of 0.6 in one coordinate is already enough for parse to refuse the outline.
    auto moved = bent.commands;
    *moved[5].y += 0.6;
    EXPECT_FALSE(UT::parse(moved));
    auto offTip = bent.commands;
    *offTip[7].x += 0.6;
    EXPECT_FALSE(UT::parse(offTip));
    Annotation arrow;
    arrow.type = "bezier";
    arrow.shapeKind = "uturnarrow";
    arrow.commands = bent.commands;
    EXPECT_TRUE(UT::uTurnArrowParams(arrow));
    arrow.commands->pop_back();
    EXPECT_FALSE(UT::uTurnArrowParams(arrow));  // 14 commands
    arrow.commands = bent.commands;
    // The commands are complete again, so the wrong type alone causes the refusal.
    arrow.type = "polygon";
    EXPECT_FALSE(UT::uTurnArrowParams(arrow));
    EXPECT_FALSE(UT::parse(std::nullopt));
}

TEST(LumMaskedImage, SizesFollowTheMask) {
    const std::vector<GeoPoint> triangle{{0, 0}, {400, 0}, {0, 200}};
    const GeoRect region{0, 0, 400, 200};
    const auto color = [](int64_t w, int64_t h, uint8_t v) { return LumMask{std::vector<uint8_t>(size_t(w * h), v), w, h}; };
    // The flag starts out true so that the check after the call proves a success clears it.
    bool failed = true;
    auto img = lumMaskedPolygonImage(triangle, color(800, 400, 255), region, 1, 0, 0, 1, failed);
    ASSERT_TRUE(img);
    EXPECT_FALSE(failed);
    // The mask has 800 / 400 = 2 pixels per unit, and the image takes over that density.
    EXPECT_EQ(img->width, 800);
    EXPECT_EQ(img->height, 400);
    EXPECT_EQ(img->rgba[0], 255);
    EXPECT_EQ(img->rgba[3], 255);
    // Alpha byte of the last pixel, at column 799 and row 399. The slanted side runs from (400, 0)
    // to (0, 200), so this corner lies beyond it.
    EXPECT_EQ(img->rgba[(399 * 800 + 799) * 4 + 3], 0);  // outside the triangle
    img = lumMaskedPolygonImage(triangle, color(100, 100, 128), region, 0.5, -0.2, 1.5, 1.5, failed);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 200);  // 0.25 px per unit raised to 0.5
    EXPECT_EQ(img->height, 100);
    // Colour parts are limited to 0 through 1 and then scaled to bytes: 0.5 gives 128, -0.2 gives
    // 0 and 1.5 gives 255.
    EXPECT_EQ(img->rgba[0], 128);
    EXPECT_EQ(img->rgba[1], 0);
    EXPECT_EQ(img->rgba[2], 255);
    EXPECT_EQ(img->rgba[3], 128);  // opacity 1.5 counts as 1
    img = lumMaskedPolygonImage({{0, 0}, {5000, 0}, {0, 100}}, color(4096, 4096, 255), {0, 0, 5000, 100}, 1, 1, 1, 1, failed);
    ASSERT_TRUE(img);
    // Following the mask would make the image 4096 pixels wide, so the cap of 2048 has to take
    // effect.
    EXPECT_LE(img->width, 2048);
}

TEST(LumMaskedImage, FailuresAndTransparentResults) {
    const std::vector<GeoPoint> triangle{{0, 0}, {40, 0}, {0, 20}};
    bool failed = false;
    // A mask of zeros leaves nothing to draw. That yields no image but is not an error, so the
    // flag stays false.
    EXPECT_FALSE(lumMaskedPolygonImage(triangle, {std::vector<uint8_t>(100, 0), 10, 10}, {0, 0, 40, 20}, 1, 1, 1, 1, failed));
    EXPECT_FALSE(failed);  // fully transparent
    // A region 0.005 units wide is too thin to be drawn, and this time the missing image is
    // reported as a failure.
    EXPECT_FALSE(lumMaskedPolygonImage(triangle, {std::vector<uint8_t>(100, 9), 10, 10}, {0, 0, 0.005, 100}, 1, 1, 1, 1, failed));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(lumMaskedPolygonImage({{0, 0}, {1, 1}}, {std::vector<uint8_t>(100, 9), 10, 10}, {0, 0, 40, 20}, 1, 1, 1, 1, failed));
    EXPECT_TRUE(failed);
    // Two points enclose no area, yet the mask still has its full 4 * 4 = 16 entries, all zero.
    EXPECT_EQ(polygonMask({{0, 0}, {1, 1}}, 4, 4, 0, 0, 1), std::vector<uint8_t>(16, 0));
    // A mask that claims more pixels than it has samples cannot be read: unusable, not a crash.
    failed = false;
    EXPECT_FALSE(lumMaskedPolygonImage(triangle, {{}, 10, 10}, {0, 0, 40, 20}, 1, 1, 1, 1, failed));
    EXPECT_TRUE(failed);
    failed = false;
    // One sample short of the 10 * 10 = 100 that the mask's size calls for is refused just like an
    // empty buffer.
    EXPECT_FALSE(lumMaskedPolygonImage(triangle, {std::vector<uint8_t>(99, 200), 10, 10}, {0, 0, 40, 20}, 1, 1, 1, 1, failed));
    EXPECT_TRUE(failed);
    // A region 0.02 wide and 5000 high: one pixel across and 2048 down distort the aspect.
    failed = false;
    EXPECT_FALSE(lumMaskedPolygonImage({{0, 0}, {0.02, 0}, {0, 5000}}, {std::vector<uint8_t>(100, 200), 10, 10},
                                       {0, 0, 0.02, 5000}, 1, 1, 1, 1, failed));
    EXPECT_TRUE(failed);
}
