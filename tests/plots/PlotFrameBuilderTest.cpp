#include "plots/PlotFrameBuilder.h"

#include "RecordingRenderBackend.h"
#include "StoredRecords.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrilo;
using PlotFrameBuilder::buildVertices;

PlotValue::Dict border(double x, double y, double w, double h) {
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// Border {10, 20, 100, 50}: bottom edge y1 = 70, left edge x0 = 10.
PlotValue::Dict frameWith(PlotValue::Dict extra = {}) {
    extra["border"] = border(10, 20, 100, 50);
    return extra;
}

PlotValue tick(double pos, PlotValue label) { return PlotValue::Dict{{"pos", pos}, {"label", std::move(label)}}; }

// Atlas boxes 14 wide and 20 high at font size 28 (a superscript two only 10 high).
GlyphMetricsTable atlas() {
    GlyphMetricsTable table;
    table[U'1'] = {0.0f, 0.0f, 0.1f, 0.2f, 14, 20};
    table[U'0'] = {0.1f, 0.0f, 0.2f, 0.2f, 14, 20};
    table[U'5'] = {0.2f, 0.0f, 0.3f, 0.2f, 14, 20};
    table[U'\u00B2'] = {0.3f, 0.0f, 0.35f, 0.1f, 7, 10};
    return table;
}

void expectAt(Float2 position, float x, float y) {
    EXPECT_NEAR(position.x, x, 1e-4) << "y " << position.y;
    EXPECT_NEAR(position.y, y, 1e-4) << "x " << position.x;
}

TEST(PlotFrameBuilder, BorderAloneIsFourGreySegments) {
    const auto out = buildVertices(frameWith(), nullptr, 28);
    ASSERT_EQ(out.geom.size(), 24u);
    EXPECT_TRUE(out.glyph.empty());
    expectAt(out.geom[0].position, 10, 20.5f);    // top, (10, 20) to (110, 20)
    expectAt(out.geom[5].position, 110, 19.5f);
    expectAt(out.geom[6].position, 109.5f, 20);   // right, downwards
    expectAt(out.geom[12].position, 110, 69.5f);  // bottom, leftwards
    expectAt(out.geom[18].position, 10.5f, 70);   // left, upwards
    expectAt(out.geom[23].position, 9.5f, 20);
    for (const GeomVertexGPU& v : out.geom) EXPECT_EQ(v.packedColor, 0xFF333333u);  // 51, 51, 51, 255
}

TEST(PlotFrameBuilder, WithoutAWholeBorderNothingIsDrawn) {
    PlotValue::Dict noH = border(10, 20, 100, 50);
    noH.erase("h");
    PlotValue::Dict integerW = border(10, 20, 100, 50);
    integerW["w"] = int64_t{100};
    const PlotValue::List ticks = {tick(60, "1")};
    struct Row {
        const char* name;
        PlotValue::Dict frame;
    } rows[] = {
        {"empty frame", {}},
        {"no border", {{"xTicks", ticks}}},
        {"empty border", {{"border", PlotValue::Dict{}}, {"xTicks", ticks}}},
        {"border without h", {{"border", noH}, {"xTicks", ticks}}},
        {"integer width", {{"border", integerW}, {"xTicks", ticks}}},
        {"border not a dictionary", {{"border", PlotValue::List{10.0, 20.0, 100.0, 50.0}}}},
    };
    const GlyphMetricsTable metrics = atlas();
    plot_testing::RecordingRenderBackend backend;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = buildVertices(row.frame, &metrics, 28);
        EXPECT_TRUE(out.geom.empty());
        EXPECT_TRUE(out.glyph.empty());
        const auto built = PlotFrameBuilder::build(row.frame, backend, &metrics, 28);
        EXPECT_FALSE(built.geom || built.glyph);
        EXPECT_EQ(built.geomCount, 0);
        EXPECT_EQ(built.glyphCount, 0);
    }
    EXPECT_EQ(backend.bufferRequests, 0);
}

TEST(PlotFrameBuilder, TicksPointOutOfThePlotInOrder) {
    const PlotValue::Dict frame = frameWith({
        {"frameLineWidth", 3.0},
        {"xTicks", PlotValue::List{tick(60, "1")}},
        {"yTicks", PlotValue::List{tick(40, "5")}},
        {"xMinorTicks", PlotValue::List{PlotValue::Dict{{"pos", 30.0}, {"isFive", true}},
                                        PlotValue::Dict{{"pos", 35.0}},
                                        PlotValue::Dict{{"pos", 37.0}, {"isFive", int64_t{1}}},
                                        PlotValue::Dict{{"isFive", true}}}},
        {"yMinorTicks", PlotValue::List{PlotValue::Dict{{"pos", 45.0}, {"isFive", false}}}},
    });
    const auto out = buildVertices(frame, nullptr, 28);
    // Border 24, one major x, one major y, three minor x (one without "pos" skipped), one minor y.
    ASSERT_EQ(out.geom.size(), 24u + 6 * 6);
    EXPECT_TRUE(out.glyph.empty());  // no metrics: marks only
    expectAt(out.geom[0].position, 10, 21.5f);  // border 3 px wide
    // Major x: (60, 70) to (60, 73), 3 px wide.
    expectAt(out.geom[24].position, 58.5f, 70);
    expectAt(out.geom[29].position, 61.5f, 73);
    // Major y: (7, 40) to (10, 40).
    expectAt(out.geom[30].position, 7, 41.5f);
    expectAt(out.geom[35].position, 10, 38.5f);
    // Minor x, 1.5 px wide: a fifth is 2.25 long, the others (also an integer "isFive") 1.5.
    expectAt(out.geom[36].position, 29.25f, 70);
    expectAt(out.geom[41].position, 30.75f, 72.25f);
    expectAt(out.geom[47].position, 35.75f, 71.5f);
    expectAt(out.geom[53].position, 37.75f, 71.5f);
    // Minor y: (8.5, 45) to (10, 45).
    expectAt(out.geom[54].position, 8.5f, 45.75f);
    expectAt(out.geom[59].position, 10, 44.25f);
}

TEST(PlotFrameBuilder, TickLengthsCountOnlyAsReals) {
    // The payload writes its tick lengths as integers; they fall back to the defaults.
    const PlotValue::List ticks = {tick(60, "1")};
    const auto integer = buildVertices(frameWith({{"tickLen", int64_t{10}}, {"xTicks", ticks}}), nullptr, 28);
    ASSERT_EQ(integer.geom.size(), 30u);
    expectAt(integer.geom[29].position, 60.5f, 73);
    const auto real = buildVertices(frameWith({{"tickLen", 10.0}, {"xTicks", ticks}}), nullptr, 28);
    ASSERT_EQ(real.geom.size(), 30u);
    expectAt(real.geom[29].position, 60.5f, 80);
}

TEST(PlotFrameBuilder, LabelsAreLaidOutFromTheAtlas) {
    const GlyphMetricsTable metrics = atlas();
    const PlotValue::Dict frame = frameWith({
        {"xTicks", PlotValue::List{tick(60, "100")}},
        {"yTicks", PlotValue::List{tick(40, "5")}},
    });
    const auto out = buildVertices(frame, &metrics, 28);
    ASSERT_EQ(out.glyph.size(), 4u * 6);
    // Scale 8 / 28: glyphs 4 wide, 40/7 high; "100" is 12 wide centred on 60, its glyphs centred on
    // 70 + 4 + 4 = 78.
    const float gh = 20.0f * 8 / 28;
    const GlyphVertexGPU first[6] = {
        {{54, 78 - gh / 2}, {0.0f, 0.0f}}, {{54, 78 + gh / 2}, {0.0f, 0.2f}}, {{58, 78 - gh / 2}, {0.1f, 0.0f}},
        {{58, 78 - gh / 2}, {0.1f, 0.0f}}, {{54, 78 + gh / 2}, {0.0f, 0.2f}}, {{58, 78 + gh / 2}, {0.1f, 0.2f}},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        expectAt(out.glyph[i].position, first[i].position.x, first[i].position.y);
        EXPECT_EQ(out.glyph[i].uv, first[i].uv);
    }
    expectAt(out.glyph[6].position, 58, 78 - gh / 2);
    EXPECT_EQ(out.glyph[6].uv, (Float2{0.1f, 0.0f}));
    expectAt(out.glyph[17].position, 66, 78 + gh / 2);
    // The y label after the x labels, ending at 10 − 5 and centred on its tick.
    expectAt(out.glyph[18].position, 1, 40 - gh / 2);
    expectAt(out.glyph[23].position, 5, 40 + gh / 2);
    EXPECT_EQ(out.geom.size(), 36u);  // marks drawn as well
}

TEST(PlotFrameBuilder, LabelGlyphsOutsideTheAtlasAreLeftOut) {
    const GlyphMetricsTable metrics = atlas();
    // "1e5": the letter neither draws nor advances, so "15" (8 wide) is centred on 60.
    const auto skipped = buildVertices(frameWith({{"xTicks", PlotValue::List{tick(60, "1e5")}}}), &metrics, 28);
    ASSERT_EQ(skipped.glyph.size(), 12u);
    expectAt(skipped.glyph[0].position, 56, skipped.glyph[0].position.y);
    expectAt(skipped.glyph[11].position, 64, skipped.glyph[11].position.y);
    EXPECT_EQ(skipped.glyph[6].uv, (Float2{0.2f, 0.0f}));

    // "10²" at tickFont 14: scale 0.5; the exponent is half as high and centred on the same line.
    const auto power = buildVertices(
        frameWith({{"tickFont", 14.0}, {"xTicks", PlotValue::List{tick(60, "10\u00B2")}}}), &metrics, 28);
    ASSERT_EQ(power.glyph.size(), 18u);
    const float centre = 70 + 4 + 7;
    expectAt(power.glyph[0].position, 60 - 8.75f, centre - 5);       // width 7 + 7 + 3.5
    expectAt(power.glyph[12].position, 60 + 5.25f, centre - 2.5f);   // exponent top
    expectAt(power.glyph[17].position, 60 + 8.75f, centre + 2.5f);

    // A number as label, an empty tick and a tick without "pos" draw neither mark nor label.
    const auto invalid = buildVertices(
        frameWith({{"xTicks", PlotValue::List{tick(60, 100.0), PlotValue::Dict{},
                                               PlotValue::Dict{{"label", "1"}}}}}),
        &metrics, 28);
    EXPECT_EQ(invalid.geom.size(), 24u);
    EXPECT_TRUE(invalid.glyph.empty());
}

TEST(PlotFrameBuilder, BuildMakesBuffersOnlyWithGeometry) {
    const GlyphMetricsTable metrics = atlas();
    plot_testing::RecordingRenderBackend backend;
    const PlotValue::Dict frame = frameWith({{"xTicks", PlotValue::List{tick(60, "10")}}});
    const auto built = PlotFrameBuilder::build(frame, backend, &metrics, 28);
    const auto vertices = buildVertices(frame, &metrics, 28);
    EXPECT_EQ(built.geomCount, 30);
    EXPECT_EQ(built.glyphCount, 12);
    EXPECT_EQ(plot_testing::storedRecords<GeomVertexGPU>(built.geom), vertices.geom);
    EXPECT_EQ(plot_testing::storedRecords<GlyphVertexGPU>(built.glyph), vertices.glyph);

    // No labels: no glyph buffer.
    const auto marksOnly = PlotFrameBuilder::build(frame, backend, nullptr, 28);
    EXPECT_TRUE(marksOnly.geom.has_value());
    EXPECT_FALSE(marksOnly.glyph.has_value());
    EXPECT_EQ(marksOnly.glyphCount, 0);

    // A zero-size border with zero-length ticks leaves labels but no geometry: nothing is made.
    const PlotValue::Dict flat = {{"border", border(10, 20, 0, 0)}, {"tickLen", 0.0},
                                  {"xTicks", PlotValue::List{tick(10, "1")}}};
    ASSERT_FALSE(buildVertices(flat, &metrics, 28).glyph.empty());
    const auto flatBuilt = PlotFrameBuilder::build(flat, backend, &metrics, 28);
    EXPECT_FALSE(flatBuilt.geom || flatBuilt.glyph);
    EXPECT_EQ(flatBuilt.geomCount + flatBuilt.glyphCount, 0);

    backend.failing = true;
    const auto refused = PlotFrameBuilder::build(frame, backend, &metrics, 28);
    EXPECT_FALSE(refused.geom || refused.glyph);
    EXPECT_EQ(refused.geomCount, 30);
    EXPECT_EQ(refused.glyphCount, 12);
}

}  // namespace
