/*
 * Feeds hand-written dictionaries to GateDesc::parse and checks the fields of the description that
 * comes back. The dictionaries come from the fixture helpers, whose linear axis (0 to 100) and
 * linear scale (0 to 1000) keep the expected positions easy to work out by hand. The first tests
 * cover single entries and their fallbacks. The later ones follow a polygon from data values into
 * display fractions or whole FlowJo pixels, and an ellipse into its raster. Tests share no state,
 * so they can run in any order.
 */
#include "gating/GateDesc.h"

#include "GateDictFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

using testing::array;
using testing::dict;
using testing::linearAxis0To100;
using testing::linearScale0To1000;
using testing::object;

// The two channel defaults differ: a missing x channel means column 0, while a missing y channel
// means -1, no column. Radii start at 1, not 0.
TEST(GateDescParse, EmptyDictionaryGivesDefaults) {
    const GateDesc d = GateDesc::parse({});
    EXPECT_EQ(d.type, "");
    EXPECT_EQ(d.xChan, 0);
    EXPECT_EQ(d.yChan, -1);
    EXPECT_EQ(d.x0, 0);
    EXPECT_EQ(d.rx, 1);
    EXPECT_EQ(d.ry, 1);
    EXPECT_EQ(d.angle, 0);
    EXPECT_TRUE(d.sideHi);
    EXPECT_FALSE(d.parentId.has_value());
    EXPECT_FALSE(d.xTrans || d.yTrans || d.fjChanX || d.fjChanY || d.ellRaster);
    EXPECT_TRUE(d.poly.empty() && d.polyDisp.empty() && d.polyChan.empty());
}

// Each number in "geom" is converted on its own, so one entry of the wrong type does not disturb
// its neighbours.
TEST(GateDescParse, ReadsNumbersTextsAndBooleans) {
    const GateDesc d = GateDesc::parse(dict({
        {"type", "rect"}, {"xChan", 2.9}, {"yChan", -2.9}, {"id", "g4"}, {"parentId", "g1"},
        {"geom", object({{"x0", 1.5}, {"x1", true}, {"y0", "7"}, {"y1", -3}, {"rx", false}, {"ry", "2"},
                         {"angle", 0.25}, {"space", "disp"}, {"c", 9}, {"side", "lo"}})},
    }));
    EXPECT_EQ(d.type, "rect");
    EXPECT_EQ(d.xChan, 2);   // truncated toward zero
    EXPECT_EQ(d.yChan, -2);
    EXPECT_EQ(d.id, "g4");
    // Comparing the optional with a string also fails when it is empty, so this checks presence
    // and value together.
    EXPECT_EQ(d.parentId, "g1");
    EXPECT_EQ(d.x0, 1.5);
    EXPECT_EQ(d.x1, 1);      // a Boolean counts as 1
    EXPECT_EQ(d.y0, 0);      // text is no number
    EXPECT_EQ(d.y1, -3);
    EXPECT_EQ(d.rx, 0);
    // The text "2" leaves the radius at its default of 1. An unusable entry yields the field's own
    // default, which is 0 for y0 but 1 here.
    EXPECT_EQ(d.ry, 1);
    EXPECT_EQ(d.angle, 0.25);
    EXPECT_EQ(d.space, "disp");
    EXPECT_EQ(d.c, 9);
    EXPECT_FALSE(d.sideHi);
}

// An entry of the wrong type acts like a missing one. A list in place of the "geom" map therefore
// leaves all geometry at its defaults, which rx = 1 shows.
TEST(GateDescParse, MistypedEntriesFallBack) {
    const GateDesc d = GateDesc::parse(dict({
        {"type", 3}, {"xChan", "1"}, {"yChan", nullptr}, {"id", 5}, {"parentId", true}, {"geom", array({1, 2})},
        {"xTrans", "linear"},
    }));
    EXPECT_EQ(d.type, "");
    EXPECT_EQ(d.xChan, 0);
    EXPECT_EQ(d.yChan, -1);
    EXPECT_EQ(d.id, "");
    EXPECT_FALSE(d.parentId.has_value());
    EXPECT_FALSE(d.xTrans.has_value());
    EXPECT_EQ(d.rx, 1);
    // A side that is present but not text still means the high side, as if it were missing.
    for (const PlotValue& side : {PlotValue(5), PlotValue(nullptr)})
        EXPECT_TRUE(GateDesc::parse(dict({{"geom", object({{"side", side}})}})).sideHi);
    // The text is compared exactly, so "HI" is not "hi" and selects the low side.
    EXPECT_FALSE(GateDesc::parse(dict({{"geom", object({{"side", "HI"}})}})).sideHi);
}

// A number that cannot become an integer gives -1 on both axes. For x this differs from a missing
// entry or one of the wrong type, which give column 0.
TEST(GateDescParse, ChannelNumbersWithoutAnIntegerSelectNoColumn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e19 is finite but beyond the 64-bit integer range, which ends near 9.22e18. Converting it
    // unchecked would be undefined behaviour in C++, as it would for NaN and infinity.
    for (double bad : {nan, std::numeric_limits<double>::infinity(), 1e19, -1e19}) {
        const GateDesc d = GateDesc::parse(dict({{"xChan", bad}, {"yChan", bad}}));
        EXPECT_EQ(d.xChan, -1);
        EXPECT_EQ(d.yChan, -1);
    }
}

TEST(GateDescParse, PolygonVerticesAlwaysHaveTwoNumbers) {
    const GateDesc d = GateDesc::parse(
        dict({{"type", "poly"}, {"geom", object({{"poly", array({array({1, 2, 3}), array({4}), array({}),
                                                                 array({"5", true})})}})}}));
    // {1, 2, 3} loses its third number, {4} gets y = 0, and the empty list becomes the origin. In
    // {"5", true} the text counts as 0 and the Boolean as 1.
    const std::vector<GateDesc::Vertex> expected{{1, 2}, {4, 0}, {0, 0}, {0, 1}};
    EXPECT_EQ(d.poly, expected);
    // Not a list of lists: no polygon.
    EXPECT_TRUE(GateDesc::parse(dict({{"geom", object({{"poly", array({array({1, 2}), 3})}})}})).poly.empty());
    EXPECT_TRUE(GateDesc::parse(dict({{"geom", object({{"poly", object({})}})}})).poly.empty());
}

// With transforms on both axes, a polygon also gets a copy in display fractions. On the 0 to 100
// axis the vertex (50, 100) becomes (0.5, 1).
TEST(GateDescParse, PolygonInDisplaySpaceWithBothTransforms) {
    const PlotValue square = array({array({0, 0}), array({50, 0}), array({50, 100})});
    GateDesc d = GateDesc::parse(dict({{"type", "freehand"}, {"geom", object({{"poly", square}})},
                                       {"xTrans", linearAxis0To100()}, {"yTrans", linearAxis0To100()}}));
    ASSERT_TRUE(d.xTrans && d.yTrans);
    const std::vector<GateDesc::Vertex> disp{{0, 0}, {0.5, 0}, {0.5, 1}};
    EXPECT_EQ(d.polyDisp, disp);
    // The pixel copy stays empty because this geometry has no grid size and no FlowJo scales.
    EXPECT_TRUE(d.polyChan.empty());
    // One transform only: neither space.
    d = GateDesc::parse(dict({{"type", "poly"}, {"geom", object({{"poly", square}})}, {"xTrans", linearAxis0To100()}}));
    EXPECT_TRUE(d.polyDisp.empty());
    // Another kind keeps its polygon in data values only.
    d = GateDesc::parse(dict({{"type", "ellipse"}, {"geom", object({{"poly", square}})},
                              {"xTrans", linearAxis0To100()}, {"yTrans", linearAxis0To100()}}));
    EXPECT_TRUE(d.polyDisp.empty());
}

TEST(GateDescParse, TransformDefaults) {
    // Without "kind" the axis is linear; without "range" it spans 262144 (its default linear maximum),
    // starting 2 % of that below zero: -5242.88 ... 262144.
    const GateDesc d = GateDesc::parse(dict({{"xTrans", object({})}}));
    ASSERT_TRUE(d.xTrans.has_value());
    // The whole span is 262144 + 5242.88 = 267386.88, so value 0 lies at 5242.88 / 267386.88 =
    // 1/51. The last pair is one full span above the maximum and gives 2.0: display positions are
    // not clamped to 0 ... 1.
    const std::pair<double, double> valueToDisplay[] = {
        {-5242.88, 0.0}, {0.0, 1.0 / 51}, {128450.56, 0.5}, {262144.0, 1.0}, {529530.88, 2.0}};
    for (const auto& [value, display] : valueToDisplay) EXPECT_NEAR(d.xTrans->toDisp(value), display, 1e-12) << value;
}

TEST(GateDescParse, FlowJoPolygonRoundsToWholePixels) {
    const GateDesc d = GateDesc::parse(dict({
        {"type", "poly"},
        {"geom", object({{"poly", array({array({15, 24}), array({-25, 1000}), array({994.9, 5})})},
                         {"gateRes", 100}, {"gateChX", linearScale0To1000()}, {"gateChY", linearScale0To1000()}})},
        {"xTrans", linearAxis0To100()}, {"yTrans", linearAxis0To100()},
    }));
    ASSERT_TRUE(d.fjChanX && d.fjChanY);
    // Channels are value / 10: 24 gives 2.4 → 2, 994.9 gives 99.49 → 99, and 5 gives 0.5 → 1.
    // Halves round away from zero, on the negative side too. Vertices outside the grid stay there:
    // -3 and 100 are not clamped to 0 ... 99.
    const std::vector<GateDesc::Vertex> chan{{2, 2}, {-3, 100}, {99, 1}};  // 1.5 → 2, -2.5 → -3
    EXPECT_EQ(d.polyChan, chan);
    // Both axis transforms are given, yet the display copy stays empty: the pixel polygon takes
    // its place, so only one of the two is filled.
    EXPECT_TRUE(d.polyDisp.empty());
    EXPECT_FALSE(d.ellRaster);
}

// On a biexponential scale a vertex takes the pixel an event of its value gets: the run of table
// channels it falls in (position 153.8 is pixel 153), not the nearest pixel.
TEST(GateDescParse, FlowJoPolygonOnABiexScaleTakesTheEventsPixels) {
    const PlotValue biex = object({{"kind", "biex"}, {"minRange", 0}, {"maxRange", 262144}, {"pos", 4.418539922},
                                   {"neg", 0}, {"width", -100}, {"length", 256}});
    // No axis transforms are passed. The pixel polygon depends only on the grid size and the two
    // scales.
    const GateDesc d = GateDesc::parse(dict({
        {"type", "poly"},
        {"geom", object({{"poly", array({array({100, 5449.74}), array({900, 5491.22}), array({500, 0})})},
                         {"gateRes", 256}, {"gateChX", linearScale0To1000()}, {"gateChY", biex}})},
    }));
    ASSERT_TRUE(d.fjChanX && d.fjChanY);
    // The x scale is linear, so 25.6 rounds up to 26, while the y scale takes the table channel.
    // Rounding position 153.8 the same way would give 154 and move that vertex one pixel away from
    // events of equal value.
    const std::vector<GateDesc::Vertex> chan{{26, 153}, {230, 154}, {128, 57}};  // 25.6, 230.4, 128.0 on x
    EXPECT_EQ(d.polyChan, chan);
    // The function kept for events gives the same pixel as the vertex of that value, so events and
    // outline agree at the edge.
    EXPECT_EQ(d.fjChanY(5449.74), 153);
}

// If a part of the FlowJo description is unusable, the whole pixel form is dropped and the polygon
// falls back to display fractions, provided both axes have transforms.
TEST(GateDescParse, FlowJoPolygonNeedsBothScalesAndAGrid) {
    const PlotValue poly = array({array({0, 0}), array({10, 0}), array({10, 10})});
    const PlotValue noKind = object({{"minRange", 0}, {"maxRange", 1000}});
    // A null chY means that the key is left out of the dictionary, not that it is stored with a
    // null value.
    struct Case { const char* name; PlotValue gateRes, chX, chY; };
    const Case cases[] = {
        {"x scale lacks a text kind", 100, noKind, linearScale0To1000()},
        {"y scale missing", 100, linearScale0To1000(), nullptr},
        {"scale not a map", 100, "linear", linearScale0To1000()},
        {"no grid", 0, linearScale0To1000(), linearScale0To1000()},
        {"NaN grid", std::numeric_limits<double>::quiet_NaN(), linearScale0To1000(), linearScale0To1000()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotValue::Dict geom{{"poly", poly}, {"gateRes", c.gateRes}, {"gateChX", c.chX}};
        if (!c.chY.isNull()) geom["gateChY"] = c.chY;
        const GateDesc withAxes = GateDesc::parse(dict({{"type", "poly"}, {"geom", PlotValue(geom)},
                                                        {"xTrans", linearAxis0To100()}, {"yTrans", linearAxis0To100()}}));
        EXPECT_TRUE(withAxes.polyChan.empty());
        EXPECT_FALSE(withAxes.fjChanX || withAxes.fjChanY);
        // All three vertices must be in the fallback copy; an empty one would leave the gate with
        // neither form.
        EXPECT_EQ(withAxes.polyDisp.size(), 3u);
        // Without axis transforms there is nothing to fall back to, so both copies are empty.
        const GateDesc bare = GateDesc::parse(dict({{"type", "poly"}, {"geom", PlotValue(geom)}}));
        EXPECT_TRUE(bare.polyChan.empty() && bare.polyDisp.empty());
    }
}

TEST(GateDescParse, FlowJoEllipseNeedsEveryPart) {
    // Builds a new dictionary on each call, so a case can change or erase a key without affecting
    // the next one.
    auto geom = [] {
        return PlotValue::Dict{{"gateRes", 100},  {"chCx", 10},  {"chCy", 10},
                                 {"chRx", 3},       {"chRy", 3},   {"chAngle", 0},
                                 {"gateChX", linearScale0To1000()}, {"gateChY", linearScale0To1000()}};
    };
    const GateDesc full = GateDesc::parse(dict({{"type", "ellipse"}, {"geom", PlotValue(geom())}}));
    ASSERT_TRUE(full.ellRaster && full.fjChanX && full.fjChanY);
    // The raster must equal one built directly from the same centre, radii and angle, which shows
    // that each "ch" entry reaches its own argument.
    EXPECT_EQ(*full.ellRaster, *FjEllipseRaster::make(10, 10, 3, 3, 0));
    EXPECT_DOUBLE_EQ(full.fjChanX(500), 50);

    // A null value removes the key; any other value replaces the working entry.
    struct Case { const char* name; const char* key; PlotValue value; };
    const Case cases[] = {
        {"no grid", "gateRes", 0},          {"angle missing", "chAngle", nullptr},
        {"angle is text", "chAngle", "0"},  {"zero radius", "chRx", 0},
        {"x scale not a map", "gateChX", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotValue::Dict g = geom();
        if (c.value.isNull()) g.erase(c.key);
        else g[c.key] = c.value;
        const GateDesc d = GateDesc::parse(dict({{"type", "ellipse"}, {"geom", PlotValue(g)}}));
        // One unusable part drops the raster and both scale functions together, so a half-filled
        // set does not occur in these cases.
        EXPECT_FALSE(d.ellRaster || d.fjChanX || d.fjChanY);
    }
    // A radius near the raster's limit on a 100-pixel grid keeps lists a few grid sizes long.
    PlotValue::Dict huge = geom();
    huge["chRx"] = 990000;
    const GateDesc wide = GateDesc::parse(dict({{"type", "ellipse"}, {"geom", PlotValue(huge)}}));
    ASSERT_TRUE(wide.ellRaster);
    // The ellipse is nearly two million pixels wide, yet the two lists together may hold at most 2
    // * (900 + 2) = 1804 entries.
    EXPECT_LE(wide.ellRaster->rowLo.size() + wide.ellRaster->colLo.size(), 2u * (9 * 100 + 2));
    // At x = 500000 the ellipse still reaches about 2.6 pixels above and below its centre line y =
    // 10. So y = 10 is inside and y = 20 is not, although neither answer can come from a stored
    // column.
    EXPECT_TRUE(wide.ellRaster->contains(500000, 10));  // far along the axis, beyond the kept lists
    EXPECT_FALSE(wide.ellRaster->contains(500000, 20));
    // Only the exact kind "ellipse" gets a raster.
    EXPECT_FALSE(GateDesc::parse(dict({{"type", "Ellipse"}, {"geom", PlotValue(geom())}})).ellRaster);
}

}  // namespace
}  // namespace kestrilo
