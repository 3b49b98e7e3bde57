/*
 * Checks the record that holds one plot's GPU buffers, texture and counts, and buildFramePayload,
 * which fills its frame part from a payload dictionary. Plain fields are read even without a
 * backend, while the frame and the gates become vertex buffers that must match what
 * PlotFrameBuilder and PlotGateBuilder give for the same input. Density, points and polygons are
 * not filled from the payload; mergeFrameStage later lays a frame result over a record that holds
 * them. The recording backend counts requests, keeps the stored bytes and can refuse, so a test
 * can tell a buffer never asked for from one denied.
 */
#include "plots/PlotGPUData.h"

#include "plots/PlotFrameBuilder.h"
#include "plots/PlotGateBuilder.h"
#include "RecordingRenderBackend.h"
#include "StoredRecords.h"

#include <gtest/gtest.h>

namespace plot_gpu_data_test {

using namespace kestrilo;
using PlotCloudBuilder::buildFramePayload;
using Kind = PlotGPUData::Kind;

// Writes reals on purpose: the same helper serves the plot area, which also takes integers, and
// the frame border, where an integer width means that nothing is drawn.
PlotValue::Dict areaDict(double x, double y, double w, double h) {
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// Points are a flat list of x, y, x, y. A "pts" entry already in extra is overwritten.
PlotValue gate(PlotValue::List pts, PlotValue::Dict extra = {}) {
    extra["pts"] = std::move(pts);
    return PlotValue(std::move(extra));
}

// With only this glyph in the table, the label "1" gives one quad of 6 vertices.
GlyphMetricsTable atlas() {
    GlyphMetricsTable table;
    table[U'1'] = {0.0f, 0.0f, 0.1f, 0.2f, 14, 20};
    return table;
}

// A 230 × 240 tile with its plot area, frame and two gates, as the payload builder writes them.
PlotValue::Dict fullPayload() {
    // The integer tickLen is passed over by the frame builder, which uses its default length. The
    // first gate starts at x 0, left of the plot area's edge at 60, so clipping shows in the
    // vertices.
    return {
        {"kind", "density"},
        {"tileW", 230.0},
        {"tileH", 240.0},
        {"opaqueBg", true},
        {"plotArea", areaDict(60, 18, 160, 160)},
        {"frame", PlotValue::Dict{{"border", areaDict(60, 18, 160, 160)},
                                  {"tickLen", int64_t{3}},
                                  {"xTicks", PlotValue::List{PlotValue::Dict{{"pos", 100.0}, {"label", "1"}}}}}},
        {"gates", PlotValue::List{gate({0.0, 50.0, 100.0, 50.0}, {{"color", "#2F6FED"}}),
                                  gate({100.0, 100.0, 150.0, 100.0, 150.0, 150.0}, {{"closed", true}})}},
    };
}

// The size is only stated in the handle and not passed to the stored object, so a test can claim 1
// << 40 bytes without allocating them.
std::optional<GPUBuffer> bufferOf(int64_t bytes) {
    return GPUBuffer(std::make_shared<plot_testing::RecordingRenderBackend::Stored>(), bytes);
}

TEST(PlotGPUData, DefaultsAndByteSize) {
    const PlotGPUData empty;
    EXPECT_EQ(empty.kind, Kind::none);
    EXPECT_EQ(empty.plotArea, (PlotAreaGPU{0, 0, 1, 1}));
    EXPECT_EQ(empty.tileSize, (PlotGPUData::TileSize{1, 1}));
    EXPECT_FALSE(empty.opaqueBg);
    EXPECT_EQ(empty.pointSizeCSS, 1.0f);
    EXPECT_EQ(empty.approxByteSize(), 0);

    PlotGPUData texture;
    // Four bytes per texel: 64 × 64 × 4 = 16384.
    texture.densityTexture = GPUTexture(nullptr, 64, 64);
    EXPECT_EQ(texture.approxByteSize(), 16384);

    PlotGPUData dots;
    // 256 × 256 × 4 = 262144 for the texture, plus 32000 for the points, gives 294144.
    dots.densityTexture = GPUTexture(nullptr, 256, 256);
    dots.pointBuffer = bufferOf(32000);
    dots.pointCount = 1000;  // counts add nothing
    EXPECT_EQ(dots.approxByteSize(), 294144);

    PlotGPUData all;
    // Sizes 1, 10, 100 and 1000 each own a decimal digit of the sum 1111, so a buffer left out or
    // counted twice can be read from the wrong total.
    all.frameGeomBuffer = bufferOf(1);
    all.frameGlyphBuffer = bufferOf(10);
    all.pointBuffer = bufferOf(100);
    all.gateGeomBuffer = bufferOf(1000);
    all.polyGeomBuffer = bufferOf(int64_t{1} << 40);
    // 65536 × 65536 × 4 is 1 << 34, so the product must be formed in 64 bits and not widened
    // afterwards.
    all.densityTexture = GPUTexture(nullptr, 1 << 16, 1 << 16);  // past 32 bits
    EXPECT_EQ(all.approxByteSize(), (int64_t{1} << 40) + 1111 + (int64_t{1} << 34));
}

TEST(PlotGPUData, MergeFrameStageKeepsKindAndContent) {
    PlotGPUData content;
    content.kind = Kind::hist;
    content.densityTexture = GPUTexture(nullptr, 8, 8);
    content.pointBuffer = bufferOf(64);
    content.pointCount = 2;
    content.pointSizeCSS = 3;
    content.polyGeomBuffer = bufferOf(96);
    content.polyGeomVertexCount = 6;
    content.frameGeomBuffer = bufferOf(5);  // replaced, even by an absent buffer
    content.frameGeomVertexCount = 9;

    // The frame also carries a kind, a texture and a point buffer of its own. The merge must
    // ignore these three and take only the frame, gate, tile and background fields.
    PlotGPUData frame;
    frame.kind = Kind::dot;
    frame.plotArea = {1, 2, 3, 4};
    frame.tileSize = {50, 60};
    frame.opaqueBg = true;
    frame.frameGlyphBuffer = bufferOf(48);
    frame.frameGlyphVertexCount = 3;
    frame.gateGeomBuffer = bufferOf(32);
    frame.gateGeomVertexCount = 2;
    frame.densityTexture = GPUTexture(nullptr, 2, 2);
    frame.pointBuffer = bufferOf(7);

    // The merge changes its object in place, so it runs on a copy and leaves content for the
    // comparisons.
    PlotGPUData merged = content;
    merged.mergeFrameStage(frame);
    EXPECT_EQ(merged.kind, Kind::hist);
    EXPECT_EQ(merged.densityTexture, content.densityTexture);
    EXPECT_EQ(merged.pointBuffer, content.pointBuffer);
    EXPECT_EQ(merged.pointCount, 2);
    EXPECT_EQ(merged.pointSizeCSS, 3.0f);
    EXPECT_EQ(merged.polyGeomBuffer, content.polyGeomBuffer);
    EXPECT_EQ(merged.polyGeomVertexCount, 6);
    EXPECT_EQ(merged.plotArea, frame.plotArea);
    EXPECT_EQ(merged.tileSize, frame.tileSize);
    EXPECT_TRUE(merged.opaqueBg);
    // The frame has no geometry buffer, so the old one must go and its count fall from 9 to 0.
    // Keeping either would leave an outdated frame under the new plot area.
    EXPECT_FALSE(merged.frameGeomBuffer.has_value());
    EXPECT_EQ(merged.frameGeomVertexCount, 0);
    EXPECT_EQ(merged.frameGlyphBuffer, frame.frameGlyphBuffer);
    EXPECT_EQ(merged.frameGlyphVertexCount, 3);
    EXPECT_EQ(merged.gateGeomBuffer, frame.gateGeomBuffer);
    EXPECT_EQ(merged.gateGeomVertexCount, 2);
}

TEST(BuildFramePayload, KindTextIsMatchedExactly) {
    struct Row {
        PlotValue kind;
        Kind expected;
    } rows[] = {{"density", Kind::density}, {"dot", Kind::dot},  {"hist", Kind::hist}, {"gate", Kind::gate},
                {"Dot", Kind::none},        {"dot ", Kind::none}, {"", Kind::none},     {int64_t{1}, Kind::none}};
    plot_testing::RecordingRenderBackend backend;
    for (const Row& row : rows) {
        const PlotGPUData data = buildFramePayload({{"kind", row.kind}}, &backend, nullptr, 28, 1);
        // asString gives a null result for the number row, so the message tests it before
        // dereferencing.
        EXPECT_EQ(data.kind, row.expected) << (row.kind.asString() ? *row.kind.asString() : "(number)");
        EXPECT_EQ(data.plotArea, (PlotAreaGPU{0, 0, 1, 1}));
        EXPECT_EQ(data.tileSize, (PlotGPUData::TileSize{1, 1}));
        EXPECT_EQ(data.approxByteSize(), 0);
    }
    EXPECT_EQ(buildFramePayload({}, &backend, nullptr, 28, 1), PlotGPUData());
    // Covers all the calls above: a payload without frame or gates never asks the backend for a
    // buffer.
    EXPECT_EQ(backend.bufferRequests, 0);
}

TEST(BuildFramePayload, PlainFieldsTakeNumbersAndDefaults) {
    // Each missing or unusable key falls back on its own: a plot area with only x = 5 becomes {5,
    // 0, 1, 1}. For opaqueBg any number other than zero counts as true, but the text "true" does
    // not.
    struct Row {
        const char* name;
        PlotValue::Dict payload;
        PlotGPUData::TileSize tile;
        bool opaque;
        PlotAreaGPU area;
    } rows[] = {
        {"reals", {{"tileW", 300.5}, {"tileH", 200.0}, {"opaqueBg", true}, {"plotArea", areaDict(5, 6, 7, 8)}},
         {300.5f, 200}, true, {5, 6, 7, 8}},
        {"integers count as numbers", {{"tileW", int64_t{300}}, {"opaqueBg", int64_t{2}},
                                       {"plotArea", PlotValue::Dict{{"x", int64_t{5}}}}},
         {300, 1}, true, {5, 0, 1, 1}},
        {"a zero number is false", {{"opaqueBg", 0.0}, {"plotArea", PlotValue::Dict{{"h", 9.0}}}}, {1, 1}, false,
         {0, 0, 1, 9}},
        {"texts count as missing", {{"tileW", "300"}, {"opaqueBg", "true"}, {"plotArea", PlotValue::Dict{{"w", "7"}}}},
         {1, 1}, false, {0, 0, 1, 1}},
        {"plot area not a dictionary", {{"plotArea", PlotValue::List{5.0, 6.0, 7.0, 8.0}}}, {1, 1}, false,
         {0, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlotGPUData data = buildFramePayload(row.payload, nullptr, nullptr, 28, 0);
        EXPECT_EQ(data.tileSize, row.tile);
        EXPECT_EQ(data.opaqueBg, row.opaque);
        EXPECT_EQ(data.plotArea, row.area);
    }
}

TEST(BuildFramePayload, NoBackendGivesNoBuffers) {
    const GlyphMetricsTable metrics = atlas();
    const PlotGPUData data = buildFramePayload(fullPayload(), nullptr, &metrics, 28, 1.5f);
    EXPECT_EQ(data.kind, Kind::density);
    EXPECT_EQ(data.plotArea, (PlotAreaGPU{60, 18, 160, 160}));
    EXPECT_EQ(data.tileSize, (PlotGPUData::TileSize{230, 240}));
    EXPECT_TRUE(data.opaqueBg);
    // Counts are 0 here because no backend was given. This differs from a backend that refuses,
    // where the counts keep the vertex numbers.
    PlotGPUData expected;
    expected.kind = data.kind;
    expected.plotArea = data.plotArea;
    expected.tileSize = data.tileSize;
    expected.opaqueBg = true;
    EXPECT_EQ(data, expected);  // every buffer absent, every count 0
}

TEST(BuildFramePayload, FrameAndGatesBecomeBuffers) {
    const GlyphMetricsTable metrics = atlas();
    plot_testing::RecordingRenderBackend backend;
    const PlotValue::Dict payload = fullPayload();
    const PlotGPUData data = buildFramePayload(payload, &backend, &metrics, 28, 1.5f);

    const auto frame = PlotFrameBuilder::buildVertices(*payload.at("frame").asDict(), &metrics, 28);
    // The border's four sides give 24 vertices and the single tick mark 6 more.
    EXPECT_EQ(data.frameGeomVertexCount, 30);
    EXPECT_EQ(data.frameGlyphVertexCount, 6);
    EXPECT_EQ(plot_testing::storedRecords<GeomVertexGPU>(data.frameGeomBuffer), frame.geom);
    EXPECT_EQ(plot_testing::storedRecords<GlyphVertexGPU>(data.frameGlyphBuffer), frame.glyph);

    // Gates in the payload's plot area at thickness 1: the first is clipped to start at x 60, the
    // triangle keeps its three sides; white halos 3 px wider come first.
    const auto gates = plot_testing::storedRecords<GeomVertexGPU>(data.gateGeomBuffer);
    // One segment and three triangle sides make 4 quads of 6 vertices, written once as halo and
    // once as outline: 4 × 6 × 2 = 48.
    ASSERT_EQ(data.gateGeomVertexCount, 48);
    ASSERT_EQ(gates.size(), 48u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(gates[i].packedColor, 0xFFFFFFFFu) << i;
    EXPECT_NEAR(gates[0].position.x, 60, 1e-4);  // the clip leaves float rounding
    // The halo is 1 + 2 × 1.5 = 4 px wide, so its edge lies 2 px from the line at y 50. The
    // outline below is 1 px wide and reaches 50.5.
    EXPECT_EQ(gates[0].position.y, 52);
    EXPECT_NEAR(gates[24].position.x, 60, 1e-4);
    EXPECT_EQ(gates[24].position.y, 50.5f);
    EXPECT_EQ(gates[24].packedColor, packColor({47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}));
    // Vertex 30 is the first of the triangle's outline, after 24 halo vertices and 6 of the first
    // gate. It has no colour entry and gets the default red, packed with red in the lowest byte
    // and alpha in the highest.
    EXPECT_EQ(gates[30].packedColor, 0xFF1111EEu);
    EXPECT_EQ(gates, PlotGateBuilder::buildVertices(*payload.at("gates").asList(), {60, 18, 160, 160}, 1, 1.5f));

    // Content stays at its defaults.
    EXPECT_FALSE(data.densityTexture || data.pointBuffer || data.polyGeomBuffer);
    EXPECT_EQ(data.pointCount + data.polyGeomVertexCount, 0);
    EXPECT_EQ(data.pointSizeCSS, 1.0f);
    // Both vertex types take 16 bytes, so the total is 84 × 16 = 1344.
    EXPECT_EQ(data.approxByteSize(), (30 + 6 + 48) * 16);

    // Without a halo width only the outlines.
    EXPECT_EQ(buildFramePayload(payload, &backend, &metrics, 28, 0).gateGeomVertexCount, 24);
}

TEST(BuildFramePayload, MissingPiecesAndRefusedBuffers) {
    const GlyphMetricsTable metrics = atlas();
    plot_testing::RecordingRenderBackend backend;

    // Labels without geometry make neither frame buffer.
    PlotValue::Dict flat = fullPayload();
    // The zero tick length is a real, so it is honoured and the mark vanishes along with the
    // border. The label alone must not produce a glyph buffer or a glyph count.
    flat["frame"] = PlotValue::Dict{{"border", areaDict(60, 18, 0, 0)}, {"tickLen", 0.0},
                                    {"xTicks", PlotValue::List{PlotValue::Dict{{"pos", 60.0}, {"label", "1"}}}}};
    const PlotGPUData flatData = buildFramePayload(flat, &backend, &metrics, 28, 0);
    EXPECT_FALSE(flatData.frameGeomBuffer || flatData.frameGlyphBuffer);
    EXPECT_EQ(flatData.frameGeomVertexCount + flatData.frameGlyphVertexCount, 0);
    EXPECT_TRUE(flatData.gateGeomBuffer.has_value());

    // Gates that are not a list of dictionaries, or an empty list, draw nothing.
    for (PlotValue gates : {PlotValue(PlotValue::List{}), PlotValue(PlotValue::List{gate({0.0, 50.0, 100.0, 50.0}), 3.0}),
                            PlotValue("gates")}) {
        // One entry that is not a dictionary discards the whole list: the gate beside 3.0 would
        // draw on its own. The frame is built regardless.
        PlotValue::Dict payload = fullPayload();
        payload["gates"] = gates;
        const PlotGPUData data = buildFramePayload(payload, &backend, &metrics, 28, 1);
        EXPECT_FALSE(data.gateGeomBuffer.has_value());
        EXPECT_EQ(data.gateGeomVertexCount, 0);
        EXPECT_TRUE(data.frameGeomBuffer.has_value());
    }

    // A backend that refuses every buffer: the counts still give the vertex lists' lengths.
    backend.failing = true;
    const PlotGPUData refused = buildFramePayload(fullPayload(), &backend, &metrics, 28, 1.5f);
    EXPECT_FALSE(refused.frameGeomBuffer || refused.frameGlyphBuffer || refused.gateGeomBuffer);
    // A count above zero therefore does not prove that a buffer exists, so code that draws has to
    // test the buffer itself.
    EXPECT_EQ(refused.frameGeomVertexCount, 30);
    EXPECT_EQ(refused.frameGlyphVertexCount, 6);
    EXPECT_EQ(refused.gateGeomVertexCount, 48);
    EXPECT_EQ(refused.approxByteSize(), 0);
}

}  // namespace plot_gpu_data_test
