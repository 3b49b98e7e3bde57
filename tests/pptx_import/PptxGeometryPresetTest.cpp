// Preset outlines: the name dispatch, rectangles and ellipses under rotation, flips and group shear,
// lines, stars, block arrows, brackets, regular polygons, the adjust-value guides and hostile numbers.
#include "pptx_import/PptxGeometryPreset.h"

#include "PptxGeometryFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace kestrilo;
using namespace pptx_geometry_fixture;

namespace pptx_geometry_preset_test {

// An unrotated, unflipped box from (10, 20) to (110, 60) with its centre at (60, 40). Its offset
// and unequal sides expose swapped axes or a forgotten origin.
const ShapeFrame kFrame{10, 20, 100, 40, 0, false, false};
const PlacementTransform kIdentity{};

// Stroke and fill are fixed to two different colours, so a test can tell which of them landed in
// "color" and which in "fillColor". Tests that need other colours call presetGeometryOutline
// directly.
std::vector<Dict> outline(std::string_view name, const ShapeFrame& frame = kFrame,
                          const PlacementTransform& t = kIdentity, const AdjustValues& adjust = {},
                          double width = 1.5) {
    return presetGeometryOutline(name, frame, t, "#112233", "#AABBCC", adjust, width);
}

// One row of the dispatch table: the preset name, the kind of dictionary it must give, and the
// size and closedness of its path.
struct DispatchCase {
    const char* name;
    const char* type;
    size_t count;      // vertices of a polygon or commands of a bezier; 0 for the box and line kinds
    bool closed;
};


// Checks only the kind, the size and the closed flag; coordinates are left to the tests below. A
// star has two vertices per point, an outer and an inner one, so star5 expects 10 and star32
// expects 64.
TEST(PptxPresetDispatch, EveryNamedPresetGivesItsKind) {
    const DispatchCase cases[] = {
        {"rect", "rect", 0, false},           {"snip1Rect", "rect", 0, false},
        {"snip2SameRect", "rect", 0, false},  {"plaque", "rect", 0, false},
        {"ellipse", "ellipse", 0, false},     {"circle", "ellipse", 0, false},
        {"flowChartConnector", "bezier", 5, true}, {"flowChartOffpageConnector", "bezier", 5, true},
        {"roundRect", "bezier", 9, true},     {"flowChartTerminator", "bezier", 9, true},
        {"line", "line", 0, false},           {"straightConnector1", "line", 0, false},
        {"leftBracket", "polygon", 4, false}, {"rightBracket", "polygon", 4, false},
        {"leftBrace", "polygon", 7, false},   {"rightBrace", "polygon", 7, false},
        {"triangle", "polygon", 3, true},     {"rtTriangle", "polygon", 3, true},
        {"diamond", "polygon", 4, true},      {"parallelogram", "polygon", 4, true},
        {"trapezoid", "polygon", 4, true},    {"pentagon", "polygon", 5, true},
        {"hexagon", "polygon", 6, true},      {"heptagon", "polygon", 7, true},
        {"octagon", "polygon", 8, true},      {"decagon", "polygon", 10, true},
        {"dodecagon", "polygon", 12, true},   {"star4", "polygon", 8, true},
        {"star5", "polygon", 10, true},       {"star6", "polygon", 12, true},
        {"star7", "polygon", 14, true},       {"star8", "polygon", 16, true},
        {"star10", "polygon", 20, true},      {"star12", "polygon", 24, true},
        {"star16", "polygon", 32, true},      {"star24", "polygon", 48, true},
        {"star32", "polygon", 64, true},      {"upArrow", "polygon", 7, true},
        {"downArrow", "polygon", 7, true},    {"leftArrow", "polygon", 7, true},
        {"rightArrow", "polygon", 7, true},   {"arc", "bezier", 2, false},
        {"pie", "bezier", 3, true},           {"chord", "bezier", 2, true},
        {"blockArc", "bezier", 6, true},      {"donut", "bezier", 10, true},
        {"noSmoking", "bezier", 10, true},    {"heart", "bezier", 3, true},
        {"chevron", "polygon", 6, true},      {"homePlate", "polygon", 5, true},
        {"leftRightArrow", "polygon", 10, true}, {"upDownArrow", "polygon", 10, true},
        {"wave", "bezier", 4, true},
        {"flowChartProcess", "rect", 0, false}, {"flowChartPredefinedProcess", "rect", 0, false},
        {"flowChartInternalStorage", "rect", 0, false}, {"flowChartAlternateProcess", "rect", 0, false},
        {"flowChartDecision", "polygon", 4, true}, {"flowChartInputOutput", "polygon", 4, true},
        {"flowChartManualInput", "polygon", 4, true}, {"flowChartPreparation", "polygon", 6, true},
        {"flowChartExtract", "polygon", 3, true}, {"flowChartMerge", "polygon", 3, true},
        {"flowChartManualOperation", "polygon", 4, true},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Dict> out = outline(c.name);
        // This must be fatal, since the next line indexes the first outline. The names that give
        // two outlines, such as "bracketPair" and "can", are therefore kept out of the table and
        // tested on their own.
        ASSERT_EQ(out.size(), 1u);
        const Dict& d = out[0];
        EXPECT_EQ(text(d, "type"), c.type);
        EXPECT_EQ(text(d, "color"), "#112233");
        // The type is wrapped in a std::string because comparing two const char pointers would
        // compare addresses. For the box and line kinds neither count nor closed is looked at.
        if (std::string(c.type) == "polygon") {
            EXPECT_EQ(points(d).size(), c.count);
            EXPECT_EQ(flag(d, "closed"), c.closed);
        } else if (std::string(c.type) == "bezier") {
            EXPECT_EQ(commands(d).size(), c.count);
            EXPECT_EQ(flag(d, "closed"), c.closed);
            EXPECT_EQ(text(commands(d)[0], "cmd"), "M");
        }
        if (std::string(c.type) != "line") {
            EXPECT_EQ(num(d, "size"), 1.5);
        }
    }
}

TEST(PptxPresetDispatch, FlowchartNamesDrawTheirStandIns) {
    const std::pair<const char*, const char*> aliases[] = {
        {"flowChartProcess", "rect"},           {"flowChartDecision", "diamond"},
        {"flowChartInputOutput", "parallelogram"}, {"flowChartManualInput", "parallelogram"},
        {"flowChartPreparation", "hexagon"},    {"flowChartExtract", "triangle"},
        {"flowChartMerge", "triangle"},         {"flowChartManualOperation", "trapezoid"},
    };
    for (auto [name, standIn] : aliases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outline(name), outline(standIn));
    }
}

// Name matching is case-sensitive, and a name with no outline of its own falls back to the
// rectangle instead of giving an empty result. "star3" shows that a star name needs a known point
// count; the prefix alone is not enough.
TEST(PptxPresetDispatch, UnknownAndMiscasedNamesAreRectangles) {
    for (const char* name : {"wedgeRectCallout", "Rect", "ELLIPSE", "", "star3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(outline(name), outline("rect"));
    }
    // At 45 degrees a rectangle is no longer a box dictionary, so this shows that the fallback
    // goes through the same rotation handling as "rect" itself.
    const ShapeFrame rotated{0, 0, 50, 20, 45, false, false};
    EXPECT_EQ(outline("gear9", rotated), outline("rect", rotated));
}

// A pair cannot be drawn as one connected path, so each half is a separate outline, left half
// first. Both halves are checked in full to catch one that reuses the other's points.
TEST(PptxPresetDispatch, PairsGiveTwoOpenPolygonsWithTheirOwnPoints) {
    const ShapeFrame f{0, 0, 100, 200, 0, false, false};
    const std::vector<Dict> brackets = outline("bracketPair", f);
    ASSERT_EQ(brackets.size(), 2u);
    const std::vector<GeoPoint> left = points(brackets[0]), right = points(brackets[1]);
    // On this box, 100 wide, the arms reach 25 inwards from each side: from 0 to 25 on the left
    // and from 100 back to 75 on the right.
    EXPECT_EQ(left, (std::vector<GeoPoint>{{25, 0}, {0, 0}, {0, 200}, {25, 200}}));
    EXPECT_EQ(right, (std::vector<GeoPoint>{{75, 0}, {100, 0}, {100, 200}, {75, 200}}));
    const std::vector<Dict> braces = outline("bracePair", f);
    ASSERT_EQ(braces.size(), 2u);
    const std::vector<GeoPoint> first = points(braces[0]), second = points(braces[1]);
    ASSERT_EQ(first.size(), 7u);
    ASSERT_EQ(second.size(), 7u);
    // Shares of the box's height and width, shared by index with the two lists of x values. The
    // fourth vertex is the tip: (0, 0.5) for the left brace gives (0, 100), and its mirror image
    // (1, 0.5) gives (100, 100). Each right-hand share is one minus the left-hand one.
    const double ys[] = {0, 0, 0.45, 0.5, 0.55, 1, 1};
    const double xs1[] = {0.3, 0.12, 0.12, 0, 0.12, 0.12, 0.3};
    const double xs2[] = {0.7, 0.88, 0.88, 1, 0.88, 0.88, 0.7};
    for (size_t i = 0; i < 7; ++i) {
        expectNear(first[i], {100 * xs1[i], 200 * ys[i]});
        expectNear(second[i], {100 * xs2[i], 200 * ys[i]});
    }
    for (const Dict& d : braces) EXPECT_FALSE(flag(d, "closed"));
    // Open outlines keep the shape's fill colour as given.
    EXPECT_EQ(text(brackets[0], "fillColor"), "#AABBCC");
}

// A single bracket or brace uses the whole width of its box, unlike a half of a pair: the arms of
// "leftBracket" run from x = 100 to x = 0. The tip of a brace sits at half the height, 20 of 40,
// between shoulders at 18 and 22, which are 0.45 and 0.55 of it.
TEST(PptxPresetPolygons, FixedOutlinesSitOnTheFrame) {
    const ShapeFrame f{0, 0, 100, 40, 0, false, false};
    struct Case {
        const char* name;
        std::vector<GeoPoint> expected;
    };
    const Case cases[] = {
        {"triangle", {{50, 0}, {100, 40}, {0, 40}}},
        {"rtTriangle", {{0, 0}, {0, 40}, {100, 40}}},
        {"diamond", {{50, 0}, {100, 20}, {50, 40}, {0, 20}}},
        {"parallelogram", {{10, 0}, {100, 0}, {90, 40}, {0, 40}}},
        {"trapezoid", {{25, 0}, {75, 0}, {100, 40}, {0, 40}}},
        {"leftBracket", {{100, 0}, {0, 0}, {0, 40}, {100, 40}}},
        {"rightBracket", {{0, 0}, {100, 0}, {100, 40}, {0, 40}}},
        {"leftBrace", {{100, 0}, {50, 0}, {50, 18}, {0, 20}, {50, 22}, {50, 40}, {100, 40}}},
        {"rightBrace", {{0, 0}, {50, 0}, {50, 18}, {100, 20}, {50, 22}, {50, 40}, {0, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adjust values do not change these outlines.
        const std::vector<GeoPoint> got = points(outline(c.name, f, kIdentity, {{"adj", 90000}})[0]);
        // Fatal, because the loop below indexes both lists by the same position.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) expectNear(got[i], c.expected[i]);
    }
}

// The box is 100 by 60, so a length taken from the shorter side differs visibly from one taken
// from the width. Vertex order is part of what is checked, since the lists are compared position
// by position.
TEST(PptxPresetPolygons, PolygonsFollowTheirDefinitions) {
    const ShapeFrame f{0, 0, 100, 60, 0, false, false};
    // A hexagon lies flat: its points at the middle of the sides, its slants a quarter of the shorter side.
    EXPECT_EQ(points(outline("hexagon", f)[0]), (std::vector<GeoPoint>{{0, 30}, {15, 0}, {85, 0}, {100, 30}, {85, 60}, {15, 60}}));
    // The corner cut is 0.29289 of the shorter side on both axes, about 17.57 here, so the corners
    // stay at 45 degrees although the box is not square.
    const std::vector<GeoPoint> octagon = points(outline("octagon", f)[0]);
    ASSERT_EQ(octagon.size(), 8u);
    expectNear(octagon[0], {0, 60 * 0.29289});
    expectNear(octagon[1], {60 * 0.29289, 0});
    const std::vector<GeoPoint> pentagon = points(outline("pentagon", f)[0]);
    ASSERT_EQ(pentagon.size(), 5u);
    expectNear(pentagon[0], {50, 0});
    // The point of the chevron is half the shorter side deep: 30, which puts the shoulders at 100
    // - 30 = 70 and the notch at 30. The next two outlines use the same depth, and the double
    // arrow's shaft spans the middle half of the height, from 15 to 45.
    EXPECT_EQ(points(outline("chevron", f)[0]), (std::vector<GeoPoint>{{0, 0}, {70, 0}, {100, 30}, {70, 60}, {0, 60}, {30, 30}}));
    EXPECT_EQ(points(outline("homePlate", f)[0]), (std::vector<GeoPoint>{{0, 0}, {70, 0}, {100, 30}, {70, 60}, {0, 60}}));
    EXPECT_EQ(points(outline("leftRightArrow", f)[0]),
              (std::vector<GeoPoint>{{0, 30}, {30, 0}, {30, 15}, {70, 15}, {70, 0}, {100, 30}, {70, 60}, {70, 45}, {30, 45}, {30, 60}}));
    const std::vector<GeoPoint> upDown = points(outline("upDownArrow", f)[0]);
    ASSERT_EQ(upDown.size(), 10u);
    expectNear(upDown[0], {50, 0});
    // The head is 30 deep here too, half of the height of 60, although this arrow runs along the
    // shorter side.
    expectNear(upDown[1], {0, 30});
    // A wave: its top and bottom edges are the same curve, moved down.
    const std::vector<Dict> wave = commands(outline("wave", f)[0]);
    // The path moves to the left end of the top edge at y = 7.5, curves to its right end, and
    // finishes with the bottom edge coming back to the left at y = 52.5.
    ASSERT_EQ(wave.size(), 4u);
    expectNear(endOf(wave[0]), {0, 60 * 0.125});
    expectNear(endOf(wave[1]), {100, 60 * 0.125});
    expectNear(endOf(wave[3]), {0, 60 * 0.875});
    // A cylinder is its body and its top face, the face a lighter shade of the fill.
    const std::vector<Dict> can = outline("can", f);
    // Order matters to the checks below: the body comes first and the face second, so the face is
    // painted over the body when outlines are drawn in sequence.
    ASSERT_EQ(can.size(), 2u);
    EXPECT_EQ(text(can[0], "type"), "bezier");
    EXPECT_EQ(text(can[1], "type"), "bezier");
    EXPECT_EQ(text(can[0], "fillColor"), "#AABBCC");
    // Each channel moves 0.4 of its distance to 255: AA is 170, and 170 + 0.4 * 85 = 204, which is
    // CC; BB is 187 and gives 214, which is D6; CC is 204 and gives 224, which is E0.
    EXPECT_EQ(text(can[1], "fillColor"), "#CCD6E0") << "two fifths of the way to white";
    // A fill that is not a colour has no lighter shade and must pass through unchanged.
    EXPECT_EQ(text(presetGeometryOutline("can", f, kIdentity, "#112233", "transparent", {}, 1)[1], "fillColor"), "transparent");
}

// The inner radius is the guide divided by 50000, as a share of the outer one: 25000 gives 0.5 and
// 10000 gives 0.2. The result is held between 0.01 and 0.99, so 0 and 60000 stop at those ends.
// "adj" wins over "adj1", a NaN counts as absent and lets "adj1" in, and "adj2" is ignored, which
// leaves the default 0.38196.
TEST(PptxPresetPolygons, StarInnerRatioFollowsTheGuides) {
    const ShapeFrame f{0, 0, 200, 100, 0, false, false};
    struct Case {
        const char* name;
        AdjustValues adjust;
        double ratio;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"star5", {}, 0.38196},
        {"star5", {{"adj", 25000}}, 0.5},
        {"star5", {{"adj", 0}}, 0.01},
        {"star5", {{"adj", 60000}}, 0.99},
        {"star5", {{"adj", 25000}, {"adj1", 10000}}, 0.5},
        {"star5", {{"adj1", 10000}}, 0.2},
        {"star5", {{"adj", nan}, {"adj1", 10000}}, 0.2},
        {"star5", {{"adj2", 10000}}, 0.38196},
        {"star4", {}, 0.38196},
        {"star32", {}, 0.38196},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.ratio));
        const std::vector<GeoPoint> star = points(outline(c.name, f, kIdentity, c.adjust)[0]);
        ASSERT_GE(star.size(), 8u);
        // Outer and inner vertices alternate, so the number of points is half the vertex count.
        const int n = static_cast<int>(star.size() / 2);
        // Radii and centre as stretched for the five-point star; the others of the table keep the box's.
        const double hf = n == 5 ? 1.05146 : 1, vf = n == 5 ? 1.10557 : 1;
        // The top vertex lies on the top side for either stretch, because the centre's height and
        // the vertical radius are the same number, 50 * vf, and cancel out.
        expectNear(star[0], {100, 0});
        const double theta = std::numbers::pi / n - std::numbers::pi / 2;
        // The first inner vertex lies half a step past the top. For star5 with a ratio of 0.5 the
        // angle is 36 - 90 = -54 degrees, which gives about (130.90, 32.92).
        expectNear(star[1], {100 + c.ratio * 100 * hf * std::cos(theta), 50 * vf + c.ratio * 50 * vf * std::sin(theta)});
        const double outerTheta = 2 * std::numbers::pi / n - std::numbers::pi / 2;
        // The next outer vertex, a full step past the top, does not depend on the ratio, so it
        // checks the stretch separately from the guide.
        expectNear(star[2], {100 + 100 * hf * std::cos(outerTheta), 50 * vf + 50 * vf * std::sin(outerTheta)});
    }
}

// The format's 5-, 6-, 7- and 10-point stars reach every side of their box; a file's own "hf" and
// "vf" stretch them as it says.
TEST(PptxPresetPolygons, StarsReachTheirBoxesSides) {
    const ShapeFrame f{10, 20, 200, 100, 0, false, false};
    for (const char* name : {"star5", "star6", "star7", "star10"}) {
        SCOPED_TRACE(name);
        // The extremes start at opposite infinities so that the first vertex replaces all four. An
        // outline without points would leave them infinite and fail the checks below.
        double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
        for (const GeoPoint& p : points(outline(name, f, kIdentity, {})[0])) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
        EXPECT_NEAR(left, 10, 0.01);
        EXPECT_NEAR(right, 210, 0.01);
        EXPECT_NEAR(top, 20, 0.01);
        EXPECT_NEAR(bottom, 120, 0.01);
    }
    // 100000 means a factor of one, which switches the stretch off. The star then sits on the
    // plain ellipse around (110, 70) with radii 100 and 50, and its second outer vertex, at -18
    // degrees, is near (205.11, 54.55), short of the right side at 210.
    const std::vector<GeoPoint> plain = points(outline("star5", f, kIdentity, {{"hf", 100000}, {"vf", 100000}})[0]);
    ASSERT_EQ(plain.size(), 10u);
    expectNear(plain[2], {110 + 100 * std::cos(-std::numbers::pi / 10), 70 + 50 * std::sin(-std::numbers::pi / 10)});
}

// "adj1" is the shaft's share of the box across the arrow, and "adj2" is the head's length as a
// share of the shorter side, both per 100000. The lists start at the tail and go round the
// outline; the tip is the fourth vertex of a horizontal arrow and the fifth of a vertical one.
TEST(PptxPresetPolygons, BlockArrowsPointTheirWay) {
    struct Case {
        const char* name;
        ShapeFrame frame;
        AdjustValues adjust;
        std::vector<GeoPoint> expected;
    };
    // Traces for the guides: in the left arrow 25000 of 40 is a shaft of 10, from 15 to 25, and
    // 20000 of 40 is a head of 8. With 150000 the head is 60 long, so the neck is at 100 - 60 =
    // 40; 900000 would give 360 and stops at the length of 100. In the down arrow the shares stop
    // at 0.99 and 0.01, giving a shaft of 39.6 and a head of 0.4.
    const Case cases[] = {
        // The head is a share of the shorter side: half of 40, not half of 100.
        {"rightArrow", {0, 0, 100, 40}, {},
         {{0, 10}, {80, 10}, {80, 0}, {100, 20}, {80, 40}, {80, 30}, {0, 30}}},
        {"leftArrow", {0, 0, 100, 40}, {{"adj1", 25000}, {"adj2", 20000}},
         {{100, 15}, {8, 15}, {8, 0}, {0, 20}, {8, 40}, {8, 25}, {100, 25}}},
        // A head longer than the shorter side, up to the arrow's whole length and no further.
        {"rightArrow", {0, 0, 100, 40}, {{"adj2", 150000}},
         {{0, 10}, {40, 10}, {40, 0}, {100, 20}, {40, 40}, {40, 30}, {0, 30}}},
        {"rightArrow", {0, 0, 100, 40}, {{"adj2", 900000}},
         {{0, 10}, {0, 10}, {0, 0}, {100, 20}, {0, 40}, {0, 30}, {0, 30}}},
        {"downArrow", {0, 0, 40, 100}, {{"adj1", 150000}, {"adj2", -5}},
         {{0.2, 0}, {39.8, 0}, {39.8, 99.6}, {40, 99.6}, {20, 100}, {0, 99.6}, {0.2, 99.6}}},
        {"upArrow", {10, 10, 40, 100}, {},
         {{20, 110}, {40, 110}, {40, 30}, {50, 30}, {30, 10}, {10, 30}, {20, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The points are checked on the helper first and then compared exactly with the finished
        // outline. That works because these frames have no turn or flip and the transform is the
        // identity, so placing the points changes nothing.
        const std::vector<GeoPoint> got = presetBlockArrowPoints(c.name, c.frame, c.adjust);
        ASSERT_EQ(got.size(), 7u);
        for (size_t i = 0; i < 7; ++i) expectNear(got[i], c.expected[i]);
        const std::vector<Dict> out = outline(c.name, c.frame, kIdentity, c.adjust);
        EXPECT_TRUE(flag(out[0], "closed"));
        EXPECT_EQ(points(out[0]), got);
    }
}

TEST(PptxPresetBoxes, AxisAlignedRectanglesKeepTheirKind) {
    // A turn of 0.005 is below the limit of 0.01 tested further down, so the box stays a "rect"
    // and its coordinates come out exactly, with no trigonometry applied to them.
    const ShapeFrame slight{10, 20, 100, 40, 0.005, false, false};
    const Dict r = outline("rect", slight)[0];
    EXPECT_EQ(text(r, "type"), "rect");
    EXPECT_EQ(num(r, "x"), 10);
    EXPECT_EQ(num(r, "y"), 20);
    EXPECT_EQ(num(r, "w"), 100);
    EXPECT_EQ(num(r, "h"), 40);
    EXPECT_EQ(text(r, "fillColor"), "#AABBCC");
    EXPECT_EQ(num(r, "size"), 1.5);

    // A mirroring group transform: the box is normalised to a positive size.
    const PlacementTransform mirror{-2, 0, 0, 0.5, 300, 5};
    // The left side x = 10 maps to 280 and the right side x = 110 maps to 80, so the smaller
    // value, 80, becomes the origin and the width is the positive distance 200. Vertically 20 to
    // 60 maps to 15 to 35.
    const Dict m = outline("ellipse", kFrame, mirror)[0];
    EXPECT_EQ(text(m, "type"), "ellipse");
    EXPECT_EQ(num(m, "x"), 300 - 2 * 110);
    EXPECT_EQ(num(m, "y"), 5 + 0.5 * 20);
    EXPECT_EQ(num(m, "w"), 200);
    EXPECT_EQ(num(m, "h"), 20);
}

// A box dictionary holds only a position and a size, so a turn, a flip or a shear forces a path: a
// polygon for the rectangle and curves for the ellipse.
TEST(PptxPresetBoxes, TurnedFlippedOrShearedBoxesBecomePaths) {
    const ShapeFrame turned{0, 0, 100, 40, 30, false, false};
    const Dict r = outline("rect", turned)[0];
    ASSERT_EQ(text(r, "type"), "polygon");
    EXPECT_TRUE(flag(r, "closed"));
    const std::vector<GeoPoint> corners = points(r);
    ASSERT_EQ(corners.size(), 4u);
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    // (0, 0) is (-50, -20) from the centre (50, 20), turned clockwise on the page.
    expectNear(corners[0], {50 + c * -50 - s * -20, 20 + s * -50 + c * -20});
    // The third corner is opposite the first, so its offset from the centre has both signs
    // reversed.
    expectNear(corners[2], {50 + c * 50 - s * 20, 20 + s * 50 + c * 20});

    const PlacementTransform shear{1, 0.5, 0, 1, 0, 0};
    // Each off-diagonal term is tried alone, because either one is enough to slant the box.
    EXPECT_EQ(text(outline("rect", kFrame, shear)[0], "type"), "polygon");
    EXPECT_EQ(text(outline("rect", kFrame, PlacementTransform{1, 0, 0.5, 1, 0, 0})[0], "type"), "polygon");

    ShapeFrame mirrored = kFrame;
    mirrored.flipH = true;
    // The flip alone forces the path, even though a mirrored ellipse looks the same as the plain
    // one.
    const Dict e = outline("ellipse", mirrored)[0];
    EXPECT_EQ(text(e, "type"), "bezier");
    EXPECT_EQ(commandLetters(e), "MCCCC");
    EXPECT_EQ(text(e, "fillColor"), "#AABBCC");
    // The horizontal flip is cleared first so that the vertical one is tested by itself.
    mirrored.flipH = false;
    mirrored.flipV = true;
    EXPECT_EQ(text(outline("rect", mirrored)[0], "type"), "polygon");
}

// A flip exchanges the ends on its own axis, so both flips together reverse the line, and a
// rotation of 90 leaves the ends where they were. A transparent stroke becomes black and a width
// of 0.2 is raised to 0.5. The last row also shows that a height of zero is a valid line.
TEST(PptxPresetLines, LinesRunCornerToCornerUnrotated) {
    struct Case {
        ShapeFrame frame;
        std::string stroke;
        double width;
        GeoPoint start, end;
        std::string color;
        double size;
    };
    const Case cases[] = {
        {{10, 20, 100, 40, 0, false, false}, "#FF0000", 2, {10, 20}, {110, 60}, "#FF0000", 2},
        {{10, 20, 100, 40, 0, true, true}, "#FF0000", 2, {110, 60}, {10, 20}, "#FF0000", 2},
        {{10, 20, 100, 40, 0, true, false}, "#FF0000", 2, {110, 20}, {10, 60}, "#FF0000", 2},
        {{10, 20, 100, 40, 90, false, false}, "#FF0000", 2, {10, 20}, {110, 60}, "#FF0000", 2},
        {{0, 0, 10, 0, 0, false, false}, "transparent", 0.2, {0, 0}, {10, 0}, "#000000", 0.5},
    };
    for (const Case& c : cases) {
        const Dict d = presetGeometryOutline("line", c.frame, kIdentity, c.stroke, "#00FF00", {}, c.width)[0];
        EXPECT_EQ(text(d, "type"), "line");
        expectNear({num(d, "x"), num(d, "y")}, c.start);
        expectNear({num(d, "x2"), num(d, "y2")}, c.end);
        EXPECT_EQ(text(d, "color"), c.color);
        EXPECT_EQ(num(d, "size"), c.size);
        // A line has no inside, so the key must be absent, not merely set to "transparent".
        EXPECT_EQ(d.count("fillColor"), 0u);
    }
    const PlacementTransform group{2, 0, 0, 2, 5, 7};
    const Dict g = outline("straightConnector1", kFrame, group)[0];
    // The transform scales first and shifts second: 10 * 2 + 5 = 25 and 20 * 2 + 7 = 47, and the
    // far end (110, 60) becomes (225, 127).
    expectNear({num(g, "x"), num(g, "y")}, {25, 47});
    expectNear({num(g, "x2"), num(g, "y2")}, {225, 127});
}

// The order of the steps is fixed. Flip and turn work around the centre of the unplaced frame, so
// applying the unequal scales 2 and 3 before the turn would give other points.
TEST(PptxPresetPipeline, FlipThenTurnThenPlace) {
    const ShapeFrame f{0, 0, 100, 40, 90, true, false};
    const PlacementTransform t{2, 0, 0, 3, 10, 1000};
    // (100, 0) flips to (0, 0): offset (-50, -20); a quarter turn clockwise gives (20, -50) from
    // the centre, so (70, -30); then the transform.
    expectNear(mapGeoPoint({100, 0}, f, t), {150, 910});
    const Dict p = polygonFromPoints({{100, 0}, {50, 20}}, false, f, t, "#000000", "transparent", 1);
    EXPECT_EQ(text(p, "type"), "polygon");
    EXPECT_FALSE(flag(p, "closed"));
    const std::vector<GeoPoint> got = points(p);
    ASSERT_EQ(got.size(), 2u);
    expectNear(got[0], {150, 910});
    expectNear(got[1], {110, 1060});  // the centre stays put
    // The limit on the rotation is exclusive and works on its size, so -0.009 passes and 0.01 does
    // not. The off-diagonal terms of the transform get no such tolerance: 1e-9 already counts as a
    // shear.
    EXPECT_TRUE(isAxisAligned({0, 0, 1, 1, -0.009, false, false}, {}));
    EXPECT_FALSE(isAxisAligned({0, 0, 1, 1, 0.01, false, false}, {}));
    EXPECT_FALSE(isAxisAligned({0, 0, 1, 1, 0, false, false}, {1, 1e-9, 0, 1, 0, 0}));
}

// A number that cannot be represented must drop the whole outline instead of leaving NaN or
// infinity in a dictionary. In the last frame each input is finite, but 1e308 + 1e308 exceeds the
// range of a double.
TEST(PptxPresetHostile, NonFiniteFramesGiveNoOutline) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ShapeFrame frames[] = {
        {nan, 0, 10, 10, 0, false, false},
        {0, 0, inf, 10, 0, false, false},
        {0, 0, 10, 10, nan, false, false},
        {1e308, 1e308, 1e308, 1e308, 0, false, false},  // the far corner overflows
    };
    for (const ShapeFrame& f : frames)
        for (const char* name : {"rect", "ellipse", "line", "star5", "roundRect", "cloud", "bracketPair", "pie"}) {
            SCOPED_TRACE(name);
            // A line does not use the rotation, so a NaN there leaves it drawable.
            if (std::string_view(name) == "line" && std::isnan(f.rotation)) {
                EXPECT_EQ(outline(name, f).size(), 1u);
                continue;
            }
            EXPECT_TRUE(outline(name, f).empty());
        }
    // The frame is finite here, so the bad value can only enter through the transform, once in a
    // scale and once in a shift.
    EXPECT_TRUE(outline("rect", kFrame, PlacementTransform{nan, 0, 0, 1, 0, 0}).empty());
    EXPECT_TRUE(outline("hexagon", kFrame, PlacementTransform{1, 0, 0, 1, 0, inf}).empty());
}

TEST(PptxPresetHostile, HostileWidthsAndAdjustValuesStayBounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Dict r = outline("rect", kFrame, kIdentity, {}, nan)[0];
    // A NaN width falls to the lowest width of the kind: 0 for the box and 0.5 for the line.
    EXPECT_EQ(num(r, "size"), 0);
    const Dict l = outline("line", kFrame, kIdentity, {}, nan)[0];
    EXPECT_EQ(num(l, "size"), 0.5);
    // The guides are finite but enormous and of both signs, so they reach the limiting code
    // instead of being discarded as absent.
    const AdjustValues huge{{"adj", 1e300}, {"adj1", -1e300}, {"adj2", 1e300}, {"adj3", 1e300}};
    for (const char* name : {"star5", "rightArrow", "roundRect", "arc", "pie", "chord", "blockArc", "donut"}) {
        SCOPED_TRACE(name);
        const std::vector<Dict> out = outline(name, kFrame, kIdentity, huge);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(allNumbersFinite(JSONValue(out[0])));
        // Curved outlines must not grow with the guide values. For the two polygon presets the
        // command list is empty, so only the check for finite numbers tests them.
        EXPECT_LE(commands(out[0]).size(), 2u * 64 + 3);
    }
    const AdjustValues inf{{"adj", std::numeric_limits<double>::infinity()}};
    // An infinite guide is treated like a missing one, not limited to the largest ratio: the star
    // equals the one drawn without guides.
    EXPECT_EQ(outline("star5", kFrame, kIdentity, inf), outline("star5"));
}

// a.followedBy(b) must equal applying a and then b. Both transforms have unequal off-diagonal
// terms and shifts, so composing them the wrong way round gives different points. The first three
// points are enough to fix an affine map, and the fourth is an extra check.
TEST(PptxPresetPipeline, TransformsComposeInOrder) {
    const PlacementTransform first{0.5, 1.5, -2, 0.25, 3, -4};
    const PlacementTransform second{1.25, -0.75, 0.5, 2, -6, 9};
    const PlacementTransform both = first.followedBy(second);
    for (GeoPoint p : {GeoPoint{0, 0}, GeoPoint{1, 0}, GeoPoint{0, 1}, GeoPoint{-3.5, 7.25}}) {
        const double x1 = first.mapX(p.x, p.y), y1 = first.mapY(p.x, p.y);
        expectNear({both.mapX(p.x, p.y), both.mapY(p.x, p.y)}, {second.mapX(x1, y1), second.mapY(x1, y1)});
    }
    // The identity must be neutral on either side, whether it comes from identity() or from
    // default construction. Equality is exact here because multiplying by one and adding zero
    // loses nothing.
    EXPECT_EQ(PlacementTransform::identity().followedBy(first), first);
    EXPECT_EQ(first.followedBy(PlacementTransform{}), first);
}

}  // namespace pptx_geometry_preset_test
