/*
 * Turns gates into triangle vertices and checks them corner by corner. A gate's flat point list is
 * read as segments, each is clipped to the plot area, and what remains is widened into a quad of
 * six vertices. With a halo width above zero the list is written twice, first as wider white quads
 * and then in the gates' own colours. build puts the same vertices into one buffer, and the hex
 * colour readers supply the outline colour.
 */
#include "plots/PlotGateBuilder.h"

#include "RecordingRenderBackend.h"
#include "StoredRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plot_gate_builder_test {

using namespace kestrilo;
using PlotGateBuilder::buildVertices;
using PlotGateBuilder::parseHexColor;

// Spans 0 to 100 both ways, so a clipped coordinate shows as 0 or 100.
constexpr PlotAreaGPU kArea{0, 0, 100, 100};

PlotValue::List realList(std::initializer_list<double> values) {
    PlotValue::List list;
    for (double v : values) list.emplace_back(v);
    return list;
}

// Whole numbers in the braces arrive as doubles. A test that needs an integer among the points
// must build its PlotValue by hand, since one integer makes the gate draw nothing.
PlotValue gate(std::initializer_list<double> pts, PlotValue::Dict extra = {}) {
    extra["pts"] = realList(pts);
    return PlotValue(std::move(extra));
}

void expectAt(const GeomVertexGPU& vertex, float x, float y) {
    EXPECT_NEAR(vertex.position.x, x, 1e-4) << "y " << vertex.position.y;
    EXPECT_NEAR(vertex.position.y, y, 1e-4) << "x " << vertex.position.x;
}

TEST(ParseHexColor, SixAndThreeDigitFormsSurroundingSpaceAndTheFallback) {
    // Unreadable text gives this red. It is not the #ee1111 that a gate without a colour text
    // gets, so the two fallbacks can be told apart.
    const ColorRGBA red{0.9f, 0.07f, 0.07f, 1};
    // Short forms double each digit: a becomes aa, which is 170. Longer texts are read up to the
    // sixth place, so "+0000f" gives a blue of 15 and the last f is dropped.
    struct Row {
        const char* text;
        ColorRGBA color;
    } rows[] = {
        {"#abc", {170 / 255.0f, 187 / 255.0f, 204 / 255.0f, 1}},
        {"abc", {170 / 255.0f, 187 / 255.0f, 204 / 255.0f, 1}},
        {"#2F6FED", {47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}},
        {"#2f6fed80", {47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}},  // alpha pair ignored
        {"000000", {0, 0, 0, 1}},
        {" e01010\n", {224 / 255.0f, 16 / 255.0f, 16 / 255.0f, 1}},  // as files write it: red, not black
        {"\t#E01010 ", {224 / 255.0f, 16 / 255.0f, 16 / 255.0f, 1}},
        {"#+0000ff", {0, 0, 15 / 255.0f, 1}},  // the sign takes one of the six places
        {"#12345", red},
        {"", red},
        {"#", red},
        {"#GGHHII", red},
        {"##abc", red},  // only one "#" is dropped
        {"#12 456", red},
        {"#-00000", red},
        {"#ab\xC3\xA9", red},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseHexColor(row.text), row.color);
    }
    // Callers with a fallback of their own (the outline's swatch) learn that nothing read.
    EXPECT_FALSE(PlotGateBuilder::readHexColor("#12345"));
    // Three characters fit the short form, but r is not a hex digit.
    EXPECT_FALSE(PlotGateBuilder::readHexColor("red"));
    EXPECT_EQ(PlotGateBuilder::readHexColor("e01010"), parseHexColor("#e01010"));
}

TEST(PlotGateBuilder, PointListsAndClosingDecideTheSegments) {
    // Each drawn segment gives 6 vertices. Three points make 2 segments when open and 3 when
    // closed, hence 12 and 18. A segment of zero length gives none, and "closed" must be a real
    // Boolean.
    struct Row {
        const char* name;
        PlotValue gate;
        size_t vertices;
    } rows[] = {
        {"three values", gate({10, 10, 20}), 0},
        {"five values: one segment, the odd value ignored", gate({10, 10, 20, 20, 30}), 6},
        {"open triangle", gate({10, 10, 50, 10, 30, 40}), 12},
        {"closed triangle", gate({10, 10, 50, 10, 30, 40}, {{"closed", true}}), 18},
        {"closed as a number is not closed", gate({10, 10, 50, 10, 30, 40}, {{"closed", int64_t{1}}}), 12},
        {"closed pair runs back", gate({10, 10, 50, 10}, {{"closed", true}}), 12},
        {"an integer among the points", PlotValue(PlotValue::Dict{{"pts", PlotValue::List{10.0, 10.0, int64_t{20}, 20.0}}}), 0},
        {"pts not a list", PlotValue(PlotValue::Dict{{"pts", "10,10,20,20"}}), 0},
        {"empty dictionary", PlotValue(PlotValue::Dict{}), 0},
        {"not a dictionary", PlotValue(12.0), 0},
        {"repeated point", gate({10, 10, 10, 10}), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All points lie inside the area and the halo is off, so the counts depend on the point
        // list alone.
        EXPECT_EQ(buildVertices({row.gate}, kArea, 1, 0).size(), row.vertices);
    }
}

TEST(PlotGateBuilder, SegmentsAreClippedToThePlotArea) {
    // Half of the segment lies left of the area: drawn from (0, 10), in the default gate red.
    const auto cut = buildVertices({gate({-50, 10, 50, 10})}, kArea, 2, 0);
    ASSERT_EQ(cut.size(), 6u);
    // At 2 px wide the edges lie 1 px either side of y 10. The order is start, start, end, then
    // end, start, end: two triangles that share a diagonal.
    expectAt(cut[0], 0, 11);
    expectAt(cut[1], 0, 9);
    expectAt(cut[2], 50, 11);
    expectAt(cut[3], 50, 11);
    expectAt(cut[4], 0, 9);
    expectAt(cut[5], 50, 9);
    for (const GeomVertexGPU& v : cut) EXPECT_EQ(v.packedColor, packColor(parseHexColor("#ee1111")));
    EXPECT_EQ(cut[0].packedColor, 0xFF1111EEu);

    // A diagonal through two edges keeps the part between them.
    const auto diagonal = buildVertices({gate({-10, 50, 50, -10})}, kArea, 1, 0);
    ASSERT_EQ(diagonal.size(), 6u);
    // The line x + y = 40 enters at (0, 40) and leaves at (40, 0). Half the thickness, 0.5, is
    // split equally over x and y because the line runs at 45 degrees.
    const float n = 0.5f / std::sqrt(2.0f);
    expectAt(diagonal[0], 0 + n, 40 + n);
    expectAt(diagonal[5], 40 - n, 0 - n);

    // Outside the area, and along a line just above it: nothing. Along the top edge itself: drawn.
    EXPECT_TRUE(buildVertices({gate({-50, 10, -10, 10})}, kArea, 1, 0).empty());
    EXPECT_TRUE(buildVertices({gate({10, -1, 90, -1})}, kArea, 1, 0).empty());
    EXPECT_TRUE(buildVertices({gate({150, 150, 120, 130})}, {10, 10, 20, 20}, 1, 0).empty());
    // Clipping acts on the centre line, before widening. This segment is kept whole although half
    // its thickness lies above the area.
    EXPECT_EQ(buildVertices({gate({10, 0, 90, 0})}, kArea, 1, 0).size(), 6u);

    // A polygon crossing the right edge: two clipped segments, the one outside dropped.
    const auto crossing = buildVertices({gate({90, 10, 130, 10, 130, 50, 90, 50})}, kArea, 1, 0);
    ASSERT_EQ(crossing.size(), 12u);
    // The first segment ends at x 100 and the last one starts there. The last runs leftwards, so
    // its first vertex lies at 49.5 and not 50.5: the side follows the direction.
    expectAt(crossing[2], 100, 10.5f);
    expectAt(crossing[6], 100, 49.5f);
}

TEST(PlotGateBuilder, HalosLieUnderEveryOutline) {
    const PlotValue::List gates = {
        gate({10, 10, 90, 10}, {{"color", "#2F6FED"}}),
        gate({10, 50, 90, 50}, {{"lineWidth", 3.0}}),
    };
    // Halos of all gates come before the first outline. Writing them gate by gate would lay the
    // second gate's halo over the first gate's outline where they cross.
    const auto vertices = buildVertices(gates, kArea, 1, 2);
    ASSERT_EQ(vertices.size(), 24u);
    const uint32_t white = 0xFFFFFFFFu;
    // Halo pass: white, thickness plus 2 × 2 (first gate 5 px, second 7 px).
    for (int i = 0; i < 12; ++i) EXPECT_EQ(vertices[i].packedColor, white) << i;
    expectAt(vertices[0], 10, 12.5f);
    expectAt(vertices[6], 10, 53.5f);
    // Outline pass in each gate's own colour and width.
    expectAt(vertices[12], 10, 10.5f);
    EXPECT_EQ(vertices[12].packedColor, packColor({47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}));
    expectAt(vertices[18], 10, 51.5f);
    EXPECT_EQ(vertices[18].packedColor, packColor(parseHexColor("#ee1111")));

    // Without a halo width only the outlines; an integer line width counts as missing.
    EXPECT_EQ(buildVertices(gates, kArea, 1, 0).size(), 12u);
    EXPECT_EQ(buildVertices(gates, kArea, 1, -1).size(), 12u);
    const auto integerWidth = buildVertices({gate({10, 10, 90, 10}, {{"lineWidth", int64_t{3}}})}, kArea, 4, 0);
    // The thickness of 4 passed in puts the edge at 10 + 2 = 12; a width of 3 would have put it at
    // 11.5.
    expectAt(integerWidth[0], 10, 12);
    const auto textColor = buildVertices({gate({10, 10, 90, 10}, {{"color", 7.0}})}, kArea, 1, 0);
    EXPECT_EQ(textColor[0].packedColor, 0xFF1111EEu);
}

TEST(PlotGateBuilder, BuildMakesOneBufferOfTheVertices) {
    plot_testing::RecordingRenderBackend backend;
    const auto none = PlotGateBuilder::build({}, backend, kArea, 1, 1);
    EXPECT_FALSE(none.buffer.has_value());
    EXPECT_EQ(none.count, 0);
    const auto clippedAway = PlotGateBuilder::build({gate({-50, 10, -10, 10})}, backend, kArea, 1, 1);
    EXPECT_FALSE(clippedAway.buffer.has_value());
    EXPECT_EQ(clippedAway.count, 0);
    // Neither an empty list nor a gate clipped away completely reaches the backend, so no buffer
    // of zero bytes is requested.
    EXPECT_EQ(backend.bufferRequests, 0);

    const PlotValue::List gates = {gate({10, 10, 50, 10, 30, 40}, {{"closed", true}})};
    const auto built = PlotGateBuilder::build(gates, backend, kArea, 1, 1);
    ASSERT_TRUE(built.buffer.has_value());
    // Three sides × 6 vertices × 2 passes = 36, at 16 bytes each.
    EXPECT_EQ(built.count, 36);
    EXPECT_EQ(built.buffer->byteLength, 36 * 16);
    EXPECT_EQ(plot_testing::storedRecords<GeomVertexGPU>(built.buffer), buildVertices(gates, kArea, 1, 1));

    backend.failing = true;
    const auto refused = PlotGateBuilder::build(gates, backend, kArea, 1, 1);
    EXPECT_FALSE(refused.buffer.has_value());
    // The count reports the vertices built, not those stored, so it stays at 36 when the backend
    // refuses.
    EXPECT_EQ(refused.count, 36);
}

}  // namespace plot_gate_builder_test
