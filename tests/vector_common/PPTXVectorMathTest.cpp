/*
 * Pins exact results of the PPTXVectorMath helpers: preset colour names, colour conversions,
 * clipping of points to a box and clipping of JSON annotations. The tests share no state. The
 * clipping cases use the box from (0,0) to (10,10), and the annotation cases repeat some of the
 * plain shapes, so a changed clipper shows in both.
 */
#include "vector_common/PPTXVectorMath.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using namespace PPTXVectorMath;

TEST(PPTXVectorMath, PresetColours) {
    EXPECT_EQ(prstColorHex("aliceBlue"), "F0F8FF");
    // Lookup is case-sensitive and an unknown name comes back as black, so isKnownPrstColor is
    // needed to tell a miss from a real black.
    EXPECT_EQ(prstColorHex("AliceBlue"), "000000");
    EXPECT_EQ(prstColorHex("dkBlue"), "000000");
    EXPECT_EQ(prstColorHex("medBlue"), "0000CD");
    EXPECT_EQ(prstColorHex("slateGrey"), "708090");
    EXPECT_TRUE(isKnownPrstColor("medVioletRed"));
    EXPECT_FALSE(isKnownPrstColor("ltGray"));
    EXPECT_FALSE(isKnownPrstColor("rebeccaPurple"));
    size_t known = 0;
    for (const char* n : {"aliceBlue", "yellowGreen", "darkGrey", "grey", "medAquamarine", "firebrick", "seaShell"})
        known += isKnownPrstColor(n);
    EXPECT_EQ(known, 7u);
}

TEST(PPTXVectorMath, ColourConversions) {
    EXPECT_EQ(hex({1, 0.5, 0}), "FF8000");
    // Channels outside 0 to 1 are clamped, and NaN becomes 0.
    EXPECT_EQ(hex({-1, 2, std::nan("")}), "00FF00");
    EXPECT_EQ(rgb("ff0000"), (RGB{1, 0, 0}));
    // Not the CSS shorthand: the text is read as the number 0x000FFF, so red is 0, green 0x0F and
    // blue 0xFF.
    EXPECT_EQ(rgb("FFF"), (RGB{0, 15.0 / 255, 1}));
    EXPECT_FALSE(rgb("#ff0000"));
    EXPECT_FALSE(rgb(""));
    EXPECT_FALSE(rgb("-"));
    EXPECT_FALSE(rgb("FFFFFFFFFFFFFFFFFF"));
    // A sign is accepted: the low 24 bits of -1 are all set, hence white.
    EXPECT_EQ(rgb("-1"), (RGB{1, 1, 1}));
    EXPECT_EQ(rgbToHsl({1, 0, 0}), (HSL{0, 1, 0.5}));
    EXPECT_EQ(rgbToHsl({0.5, 0.5, 0.5}), (HSL{0, 0, 0.5}));
    const RGB blue = hslToRgb({2.0 / 3, 1, 0.5});
    EXPECT_NEAR(blue.r, 0, 1e-12);
    EXPECT_NEAR(blue.g, 0, 1e-12);
    EXPECT_NEAR(blue.b, 1, 1e-12);
    // Summed per character, not per byte: the last one takes three bytes in UTF-8 but adds 1.0
    // once.
    EXPECT_DOUBLE_EQ(estimatedEmWidth("Il 日"), 0.3 + 0.3 + 0.28 + 1.0);
    EXPECT_EQ(estimatedEmWidth(""), 0);
}

TEST(PPTXVectorMath, Clippers) {
    auto seg = clipSegmentLB({0, 5}, {10, 5}, 0, 0, 10, 10);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->first, (Point{0, 5}));
    // The segment meets the box only at (0,0); that counts as a hit of zero length.
    auto corner = clipSegmentLB({-5, 5}, {5, -5}, 0, 0, 10, 10);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->first, corner->second);
    EXPECT_FALSE(clipSegmentLB({20, 20}, {30, 30}, 0, 0, 10, 10));
    EXPECT_FALSE(clipSegmentLB({1}, {5, 5}, 0, 0, 10, 10));
    EXPECT_TRUE(sutherlandHodgman({{20, 20}, {30, 20}, {25, 30}}, 0, 0, 10, 10).empty());
    const std::vector<Point> inside{{1, 1, 7}, {5, 1}, {5, 5}};
    EXPECT_EQ(sutherlandHodgman(inside, 0, 0, 10, 10), inside);
    // Cutting at x = 0 replaces (-5,5) by (0,5) and (0,6.5), so three corners become four.
    EXPECT_EQ(sutherlandHodgman({{-5, 5}, {5, 5}, {5, 8}}, 0, 0, 10, 10).size(), 4u);
    EXPECT_EQ(clipPolyline({{1, 1}, {20, 1}, {20, 5}, {1, 5}}, 0, 0, 10, 10).size(), 2u);
    EXPECT_TRUE(clipPolyline({{1, 1}}, 0, 0, 10, 10).empty());
    // Short points take no part.
    EXPECT_EQ(clipPolyline({{1, 1}, {1}, {5, 5}}, 0, 0, 10, 10), (std::vector<std::vector<Point>>{{{1, 1}, {5, 5}}}));
}

// Returns a copy that outlives the parsed value. The text must hold an object, since the result is
// dereferenced unchecked.
JSONValue::Object parse(const char* json) { return *JSONValue::parse(json).asObject(); }

TEST(PPTXVectorMath, ClippingAnnotations) {
    auto arrow = clipAnnotToRect(parse(R"({"type":"arrow","x":1,"y":1,"x2":5,"y2":5,"arrowHead":"both"})"), 0, 0, 10, 10);
    ASSERT_EQ(arrow.size(), 1u);
    EXPECT_EQ(*arrow[0]["type"].asString(), "line");
    EXPECT_FALSE(arrow[0].contains("arrowHead"));
    // A fill of "none" is still clipped as an area, giving the four corners of the plain triangle
    // case.
    auto filled = clipAnnotToRect(
        parse(R"({"type":"polygon","closed":true,"fillColor":"none","points":[[-5,5],[5,5],[5,8]]})"), 0, 0, 10, 10);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0]["points"].asArray()->size(), 4u);
    // "transparent" is clipped as an outline instead: it leaves the box at x = 10 and returns,
    // hence two pieces.
    auto open = clipAnnotToRect(
        parse(R"({"type":"polygon","closed":true,"fillColor":"transparent","points":[[1,1],[20,1],[20,5],[1,5]]})"), 0,
        0, 10, 10);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(*open[0]["fillColor"].asString(), "transparent");
    auto ellipse = parse(R"({"type":"ellipse","x":100,"y":100,"w":5,"h":5})");
    // An ellipse passes through unchanged, even one wholly outside the box.
    EXPECT_EQ(clipAnnotToRect(ellipse, 0, 0, 10, 10), (std::vector<JSONValue::Object>{ellipse}));
    // x runs from -5 to 5 and is cut to 0 to 5; y runs from 2 to 22 and is cut to 2 to 10.
    auto rect = clipAnnotToRect(parse(R"({"type":"rect","x":-5,"y":2,"w":10,"h":20,"id":"a"})"), 0, 0, 10, 10);
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_EQ(rect[0]["w"].asDouble(), 5);
    EXPECT_EQ(rect[0]["h"].asDouble(), 8);
    EXPECT_EQ(*rect[0]["id"].asString(), "a");
    auto bezier = clipAnnotToRect(
        parse(R"({"type":"bezier","closed":true,"fillColor":"#f00","opacity":0.5,"commands":[{"cmd":"m","x":1,"y":1},
                 {"cmd":"C","x1":1,"y1":9,"x2":9,"y2":9,"x":9,"y":1},{"cmd":"Q","x1":5,"y1":-5,"x":1,"y":1}]})"),
        0, 0, 10, 10);
    ASSERT_EQ(bezier.size(), 1u);
    EXPECT_EQ(bezier[0].size(), 6u);
    EXPECT_EQ(*bezier[0]["type"].asString(), "polygon");
    EXPECT_EQ(flattenBezierCommands(*parse(R"({"c":[{"cmd":"M","x":0,"y":0},{"cmd":"C","x":1}]})")["c"].asArray()).size(), 1u);
    EXPECT_TRUE(clipAnnotToRect(parse(R"({"type":"rect","x":"1","y":1,"w":1,"h":1})"), 0, 0, 10, 10).empty());
}

}  // namespace
}  // namespace kestrilo
