/*
 * Feeds hand-written payload dictionaries to the cloud builder and checks the plot data and the
 * statistics text that come back. A typical test registers a sample, makes a frame stage with a
 * recording backend, edits a payload, builds it and reads the stored buffers back. Expected values
 * are either worked out by hand or made by calling the density functions directly with the same
 * inputs. The hand-worked numbers rest on the pattern of the generated samples: event i has x = i,
 * y = 7 i mod 1000 and a third channel of 2 i + 1.
 */
#include "plots/PlotCloudContent.h"

#include "ColumnTable.h"
#include "RecordingRenderBackend.h"
#include "RegisteredSample.h"
#include "StoredRecords.h"
#include "foundation/Json.h"
#include "gating/MetalGating.h"
#include "plot_axes/PlotTransform.h"
#include "plots/DensityContours.h"
#include "plots/HistogramSeries.h"
#include "plots/HostRenderBackend.h"
#include "plots/MetalDensityCompute.h"
#include "plots/MetalStats.h"
#include "sample_data/FCSParser.h"
#include "sample_data/NativeFcsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <thread>

namespace plot_cloud_content_test {

using namespace kestrilo;
using kestrilo::plot_testing::RecordingRenderBackend;
using kestrilo::plot_testing::storedRecords;
using PlotCloudBuilder::buildCloudPayload;
using Dict = PlotValue::Dict;
using List = PlotValue::List;
using Strings = std::vector<std::string>;
namespace mdc = MetalDensityCompute;

using Sample = kestrilo::plot_testing::RegisteredSample;

// The axis in the form a payload carries: a kind, its limits and a range, here equal to the upper
// limit. It must describe the same axis as linear() below, or geometry computed directly would not
// match what the builder makes.
Dict linearAxis(double max) {
    return {{"kind", "linear"}, {"params", Dict{{"linMin", 0.0}, {"linMax", max}}}, {"range", max}};
}

PlotTransform linear(double max) { return PlotTransform::make("linear", {{"linMin", 0.0}, {"linMax", max}}, max); }

// tot is given apart from the sample, so a test can claim more events than the columns hold. With
// both axes at 0 to 1000, a sample of 1000 events spreads its x values over the whole width.
Dict plotPayload(const Sample& s, const std::string& graphType, int64_t tot) {
    return {{"graphType", graphType}, {"fileId", s.id()},          {"ver", 0},
            {"tot", tot},             {"xChan", 0},                {"yChan", 1},
            {"xTrans", linearAxis(1000)}, {"yTrans", linearAxis(1000)}};
}

// Has no gid, which a chain does not need. Tests that use the gate for statistics add one, because
// the results are keyed by it.
Dict rangeGate(int64_t chan, double lo, double hi) {
    return {{"type", "range"}, {"xChan", chan}, {"geom", Dict{{"x0", lo}, {"x1", hi}}}};
}

// A frame stage with something in every field the content must leave alone, and content fields
// that show whether they were replaced.
PlotGPUData frameStage(RecordingRenderBackend& backend) {
    // The area is 200 by 100 with its corner at 10, 20, so swapped axes or a lost origin give
    // positions other than the expected ones. The three geometry buffers differ in length for the
    // same reason: one taken from the wrong field does not match.
    PlotGPUData base;
    base.kind = PlotGPUData::Kind::dot;
    base.plotArea = {10, 20, 200, 100};
    base.tileSize = {300, 200};
    base.opaqueBg = true;
    base.frameGeomBuffer = backend.makeBuffer(std::vector<GeomVertexGPU>(6));
    base.frameGeomVertexCount = 6;
    base.gateGeomBuffer = backend.makeBuffer(std::vector<GeomVertexGPU>(12));
    base.gateGeomVertexCount = 12;
    base.polyGeomBuffer = backend.makeBuffer(std::vector<GeomVertexGPU>(3));
    base.polyGeomVertexCount = 3;
    // The tests expect dot sizes of 1 or of 200 over the resolution, so a 7 in the result shows
    // that the field was left alone.
    base.pointSizeCSS = 7;
    return base;
}

// Leaves out the polygon buffer, the dots, the dot size and the texture: these belong to the
// content, and which of them change depends on the graph type, so the tests check them one by one.
void expectFrameKept(const PlotGPUData& data, const PlotGPUData& base) {
    EXPECT_EQ(data.kind, base.kind);
    EXPECT_EQ(data.plotArea, base.plotArea);
    EXPECT_EQ(data.tileSize, base.tileSize);
    EXPECT_EQ(data.opaqueBg, base.opaqueBg);
    EXPECT_EQ(data.frameGeomBuffer, base.frameGeomBuffer);
    EXPECT_EQ(data.frameGeomVertexCount, base.frameGeomVertexCount);
    EXPECT_EQ(data.gateGeomBuffer, base.gateGeomBuffer);
    EXPECT_EQ(data.gateGeomVertexCount, base.gateGeomVertexCount);
}

// The statistics text in a form that is easy to compare: gates maps a gate id to its display
// lines, and all holds the lines for the whole view population. The lines are finished texts, so
// rounding and spacing are part of what is compared.
struct Stats {
    int64_t viewTotal = -1;
    std::map<std::string, Strings> gates;
    Strings all;
};

// The node must be an array of strings; both are dereferenced without a test.
Strings texts(const JsonNode& list) {
    Strings out;
    for (const JsonNode& item : *list.array()) out.push_back(*item.string());
    return out;
}

Stats parseStats(const std::string& text) {
    const JsonNode root = Json::parse(text);
    const JsonObject& object = *root.object();
    // Exactly three members are expected, so a field added to the statistics text fails here even
    // in a test that does not look at it.
    EXPECT_EQ(object.size(), 3u) << text;
    Stats stats;
    stats.viewTotal = static_cast<int64_t>(*object.find("viewTotal")->number());
    for (const JsonMember& member : *object.find("gates")->object()) stats.gates[member.key] = texts(member.value);
    stats.all = texts(*object.find("all"));
    return stats;
}

// Fractions are cut towards zero, so -2.7 gives -2 and not -3. Booleans read as 1 and 0. Text
// gives no value even when it spells a number, and neither do NaN, null and lists.
TEST(PlotCloudReading, IntegerRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<PlotValue, std::optional<int64_t>>> rows = {
        {PlotValue(5), 5},         {PlotValue(-2.7), -2},         {PlotValue(3.99), 3},
        {PlotValue(true), 1},      {PlotValue(false), 0},         {PlotValue("12"), std::nullopt},
        {PlotValue(nan), std::nullopt}, {PlotValue(), std::nullopt}, {PlotValue(List{1}), std::nullopt},
    };
    for (const auto& [value, expected] : rows) EXPECT_EQ(PlotCloudBuilder::intValue(&value), expected);
    EXPECT_EQ(PlotCloudBuilder::intValue(nullptr), std::nullopt);
}

TEST(PlotCloudReading, ColourRule) {
    // The bytes of #2F6FED: 2F is 47, 6F is 111 and ED is 237. The same blue is expected further
    // down as the default colour of a series.
    const float blue[3] = {47 / 255.0f, 111 / 255.0f, 237 / 255.0f};
    // A list needs at least three elements. The fourth is the alpha, taken as 1 when absent, and
    // later ones are ignored, like the 9 in the second row. Text goes to the hex reader, while a
    // bare number or a dictionary gives no colour at all.
    const std::vector<std::pair<PlotValue, std::optional<ColorRGBA>>> rows = {
        {PlotValue(List{1, 0.5, 0}), ColorRGBA{1, 0.5f, 0, 1}},
        {PlotValue(List{0.25, 0.5, 0.75, 0.4, 9}), ColorRGBA{0.25f, 0.5f, 0.75f, 0.4f}},
        {PlotValue(List{"x", true, 1}), ColorRGBA{0, 1, 1, 1}},  // a text element reads as 0, a Boolean as 1
        {PlotValue(List{1, 0}), std::nullopt},
        {PlotValue("#2F6FED"), ColorRGBA{blue[0], blue[1], blue[2], 1}},
        {PlotValue("nonsense"), ColorRGBA{0.9f, 0.07f, 0.07f, 1}},  // the hex reader's fallback
        {PlotValue(3), std::nullopt},
        {PlotValue(Dict{{"r", 1}}), std::nullopt},
    };
    for (const auto& [value, expected] : rows) {
        const auto got = PlotCloudBuilder::colorValue(&value);
        ASSERT_EQ(got.has_value(), expected.has_value());
        // Rows that expect no colour stop here, as there are no components to compare.
        if (!got) continue;
        EXPECT_FLOAT_EQ(got->r, expected->r);
        EXPECT_FLOAT_EQ(got->g, expected->g);
        EXPECT_FLOAT_EQ(got->b, expected->b);
        EXPECT_FLOAT_EQ(got->a, expected->a);
    }
    EXPECT_EQ(PlotCloudBuilder::colorValue(nullptr), std::nullopt);
}

TEST(PlotCloudReading, ColumnValuesAndAllEvents) {
    const auto column = std::make_shared<const std::vector<float>>(std::vector<float>{10, 11, 12, 13});
    EXPECT_EQ(columnValues(column, nullptr, 4), column);  // shared, not copied
    // The count is only an upper limit: 2 shortens the column, 9 is brought down to its 4 values,
    // and a negative count gives an empty column, not a null pointer.
    EXPECT_EQ(*columnValues(column, nullptr, 2), (std::vector<float>{10, 11}));
    EXPECT_EQ(*columnValues(column, nullptr, 9), *column);
    EXPECT_TRUE(columnValues(column, nullptr, -3)->empty());
    const std::vector<int32_t> population = {3, 0, 7, -1, 2};  // 7 and -1 are not events of the column
    // The order of the population is kept and not sorted: events 3, 0 and 2 give 13, 10 and 12.
    EXPECT_EQ(*columnValues(column, &population, 4), (std::vector<float>{13, 10, 12}));
    EXPECT_TRUE(columnValues(nullptr, &population, 4)->empty());

    // The list ends at the smaller of the total and the column length, so each index in it can be
    // used on the column.
    EXPECT_EQ(PlotCloudBuilder::allEvents(3, *column), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(PlotCloudBuilder::allEvents(10, *column), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(PlotCloudBuilder::allEvents(0, *column).empty());
    EXPECT_TRUE(PlotCloudBuilder::allEvents(-4, *column).empty());
}

// The number 4 is dropped and leaves no blank gate behind, so the rectangle moves up to position
// 1. Its missing xChan reads as 0.
TEST(PlotCloudReading, ChainKeepsOrderAndSkipsNonDictionaries) {
    const List list = {Dict{{"type", "range"}, {"xChan", 2}}, PlotValue(4), Dict{{"type", "rect"}, {"yChan", 1}}};
    const auto chain = PlotCloudBuilder::parseChain(list);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].type, "range");
    EXPECT_EQ(chain[0].xChan, 2);
    EXPECT_EQ(chain[1].type, "rect");
    EXPECT_EQ(chain[1].xChan, 0);
    EXPECT_EQ(chain[1].yChan, 1);
}

// Every way of naming no usable sample, axis or events gives the frame stage back and no statistics.
TEST(PlotCloudContent, UnusableRequestsReturnTheFrameStage) {
    const Sample sample(50);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    const Dict stats = {{"show", Dict{{"pct", true}}}};
    // Starts each row from a payload that would work and breaks one thing in it, so a failing row
    // points at that field. Statistics are requested as well; otherwise their absence would prove
    // nothing.
    auto with = [&](auto edit) {
        Dict p = plotPayload(sample, "dot", 50);
        p["stats"] = stats;
        edit(p);
        return p;
    };
    // A chain gate on a missing channel refuses the whole plot, because the population cannot be
    // determined. A statistics gate on a missing channel is treated differently: it is tested on
    // the plot's x column, as a later test shows.
    const std::vector<std::pair<std::string, Dict>> rows = {
        {"empty payload", Dict{}},
        {"no fileId", with([](Dict& p) { p.erase("fileId"); })},
        {"fileId not text", with([](Dict& p) { p["fileId"] = 7; })},
        {"no xTrans", with([](Dict& p) { p.erase("xTrans"); })},
        {"xTrans not a dictionary", with([](Dict& p) { p["xTrans"] = "linear"; })},
        {"tot 0", with([](Dict& p) { p["tot"] = 0; })},
        {"tot missing", with([](Dict& p) { p.erase("tot"); })},
        {"unregistered file", with([](Dict& p) { p["fileId"] = "no-such-sample"; })},
        {"x channel beyond the sample", with([](Dict& p) { p["xChan"] = 9; })},
        {"chain gate on a missing channel", with([](Dict& p) { p["gateChain"] = List{rangeGate(9, 0, 10)}; })},
    };
    for (const auto& [name, payload] : rows) {
        SCOPED_TRACE(name);
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        EXPECT_EQ(result.data, base);
        EXPECT_EQ(result.statsJSON, std::nullopt);
    }
    // Without a backend the statistics are missing too, although they need no buffers.
    const auto noBackend = buildCloudPayload(with([](Dict&) {}), base, nullptr, NativeFcsStore::shared());
    EXPECT_EQ(noBackend.data, base);
    EXPECT_EQ(noBackend.statsJSON, std::nullopt);
}

TEST(PlotCloudContent, DotPlotOneDotPerEventSizedByResolution) {
    const Sample sample(1000);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    // The size is 200 over the resolution, but at least 1: 200 / 64 is 3.125, while 200 / 256 is
    // about 0.78 and is raised to 1. The resolution is read as a whole number, so 64.9 gives the
    // same size as 64.
    const std::vector<std::pair<PlotValue, float>> rows = {
        {PlotValue(256), 1.0f}, {PlotValue(64), 3.125f}, {PlotValue(64.9), 3.125f},
        {PlotValue(0), 200.0f}, {PlotValue(-5), 200.0f},  // below 1 counts as 1
    };
    for (const auto& [resolution, size] : rows) {
        Dict payload = plotPayload(sample, "dot", 1000);
        payload["resolution"] = resolution;
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        EXPECT_EQ(result.data.pointCount, 1000);
        EXPECT_FLOAT_EQ(result.data.pointSizeCSS, size);
        ASSERT_TRUE(result.data.pointBuffer);
        // One dot record takes 32 bytes; a change to its layout shows up here.
        EXPECT_EQ(result.data.pointBuffer->byteLength, 1000 * 32);
        EXPECT_EQ(result.data.polyGeomBuffer, base.polyGeomBuffer);
        EXPECT_FALSE(result.data.densityTexture);
        expectFrameKept(result.data, base);
        EXPECT_EQ(result.statsJSON, std::nullopt);  // no request
    }
    // Event 250 lies at x 250, y 750 of a 0...1000 axis: a quarter across, a quarter down.
    const auto dots = storedRecords<PointVertexGPU>(buildCloudPayload(plotPayload(sample, "dot", 1000), base, &backend, NativeFcsStore::shared())
                                                  .data.pointBuffer);
    ASSERT_EQ(dots.size(), 1000u);
    EXPECT_FLOAT_EQ(dots[250].position.x, 10 + 0.25f * 200);
    // Screen y grows downwards, so the fraction is 1 - 750 / 1000 = 0.25, which puts the dot at 20
    // + 25 = 45.
    EXPECT_FLOAT_EQ(dots[250].position.y, 20 + 0.25f * 100);
    EXPECT_EQ(dots[250].color, (ColorRGBA{0, 0, 0, 1}));
}

// A backend that lets the dots be written into its own storage gets the same records as one that is
// handed a finished array, for black dots and for pseudocolour with fewer and more events than cells.
TEST(PlotCloudContent, DotsWrittenInPlaceEqualTheCopiedOnes) {
    const Sample sample(1000);
    // 1000 events are fewer than the 64 x 64 = 4096 cells of the second row and more than the 16 x
    // 16 = 256 cells of the third.
    for (const auto& [type, resolution] : std::vector<std::pair<std::string, int64_t>>{
             {"dot", 64}, {"pseudo", 64}, {"pseudo", 16}}) {
        SCOPED_TRACE(type + " " + std::to_string(resolution));
        RecordingRenderBackend copying, inPlace;
        inPlace.fillable = true;
        Dict payload = plotPayload(sample, type, 1000);
        payload["resolution"] = PlotValue(resolution);
        const auto copied = buildCloudPayload(payload, frameStage(copying), &copying, NativeFcsStore::shared());
        const auto written = buildCloudPayload(payload, frameStage(inPlace), &inPlace, NativeFcsStore::shared());
        // Shows that the in-place path was really taken. Without this, the comparison below could
        // pass by setting two copied buffers side by side.
        EXPECT_EQ(inPlace.fillableRequests, 1);
        ASSERT_TRUE(copied.data.pointBuffer && written.data.pointBuffer);
        EXPECT_EQ(written.data.pointCount, copied.data.pointCount);
        EXPECT_EQ(written.data.pointSizeCSS, copied.data.pointSizeCSS);
        EXPECT_EQ(written.data.pointBuffer->byteLength, copied.data.pointBuffer->byteLength);
        // Compares raw bytes instead of single fields, so the whole record has to agree, in the
        // same event order.
        EXPECT_EQ(RecordingRenderBackend::stored(written.data.pointBuffer->handle).bytes,
                  RecordingRenderBackend::stored(copied.data.pointBuffer->handle).bytes);
    }
    // A backend that fails the in-place buffer leaves the plot without dots, as a failed copy does.
    RecordingRenderBackend failing;
    // Made before the failure is switched on, because its own buffers come from the same backend.
    const PlotGPUData base = frameStage(failing);
    failing.fillable = failing.failing = true;
    const auto none = buildCloudPayload(plotPayload(sample, "dot", 1000), base, &failing, NativeFcsStore::shared());
    EXPECT_FALSE(none.data.pointBuffer);
}

// A plain dot plot's dots left to its events make no vertices: the count and dot size are those the
// vertices would have, and the events draw their pixels. Every other plot is built as before.
TEST(PlotCloudContent, DotsLeftToTheEventsMakeNoVerticesAndDrawTheSamePixels) {
    const Sample sample(1000);
    const auto build = [&](const Dict& payload, RenderBackend& backend, const PlotGPUData& base,
                           PlotCloudBuilder::PlainDots plain) {
        return buildCloudPayload(payload, base, &backend, NativeFcsStore::shared(), plain);
    };
    {
        HostRenderBackend host;
        // This base has no frame, gate or polygon geometry, so the dots are the only thing drawn
        // and the two images can differ only through them.
        PlotGPUData base;
        base.kind = PlotGPUData::Kind::dot;
        base.plotArea = {10, 20, 200, 100};
        base.tileSize = {230, 140};
        Dict payload = plotPayload(sample, "dot", 1000);
        payload["resolution"] = PlotValue(64);
        const auto vertices = build(payload, host, base, PlotCloudBuilder::PlainDots::asVertices);
        const auto events = build(payload, host, base, PlotCloudBuilder::PlainDots::asEvents);
        ASSERT_TRUE(vertices.data.pointBuffer && events.data.eventDots && events.dots);
        EXPECT_FALSE(events.data.pointBuffer);
        EXPECT_FALSE(vertices.data.eventDots);
        EXPECT_EQ(events.data.pointCount, vertices.data.pointCount);
        EXPECT_EQ(events.data.pointSizeCSS, vertices.data.pointSizeCSS);
        EXPECT_EQ(events.data.eventDots->x, events.dots->x);  // the column, shared
        const auto fromVertices = PlotCloudRaster::rasterize(vertices.data, 230, 140);
        const auto fromEvents = PlotCloudRaster::rasterize(events.data, *events.data.eventDots, 230, 140);
        ASSERT_TRUE(fromVertices && fromEvents);
        EXPECT_EQ(*fromEvents, *fromVertices);
        // A black dot has 255 only in its alpha byte, so this counts opaque pixels. It rules out
        // two images that are equal because both are empty.
        EXPECT_GT(std::count(fromEvents->begin(), fromEvents->end(), uint8_t(255)), 100);  // opaque dots on clear
    }
    Dict series = plotPayload(sample, "dot", 1000);
    series["series"] = List{Dict{{"stroke", "#ff0000"}}};
    // Asking for events must change nothing in these plots: they still make their vertices, or
    // none where the total is 0. Code that reads eventDots therefore has to cope with it being
    // absent even when events were asked for.
    const std::vector<std::pair<std::string, Dict>> others = {
        {"pseudo", plotPayload(sample, "pseudo", 1000)},
        {"contour", plotPayload(sample, "contour", 1000)},
        {"dot series", series},
        {"no events", plotPayload(sample, "dot", 0)},
    };
    for (const auto& [name, payload] : others) {
        SCOPED_TRACE(name);
        RecordingRenderBackend a, b;
        const auto vertices = build(payload, a, frameStage(a), PlotCloudBuilder::PlainDots::asVertices);
        const auto events = build(payload, b, frameStage(b), PlotCloudBuilder::PlainDots::asEvents);
        EXPECT_FALSE(events.data.eventDots);
        EXPECT_EQ(events.data.pointCount, vertices.data.pointCount);
        EXPECT_EQ(bool(events.data.pointBuffer), bool(vertices.data.pointBuffer));
        EXPECT_EQ(storedRecords<PointVertexGPU>(events.data.pointBuffer),
                  storedRecords<PointVertexGPU>(vertices.data.pointBuffer));
    }
}

// The builder reads only the event source it is given: a table of columns under an id the FCS
// registry has never heard of, with one prepare call for every channel the plot, its chain and its
// statistics read.
TEST(PlotCloudContent, ReadsEventsFromTheSourceItIsGiven) {
    kestrilo::plot_testing::ColumnTable table;
    std::vector<float> x(100), y(100), third(100);
    // x rises by 10 per event from 0 to 990 and y falls from 990 to 0. The third column is the
    // event number itself, so a range gate on it selects events by number.
    for (int i = 0; i < 100; ++i) x[size_t(i)] = float(i * 10), y[size_t(i)] = float(990 - i * 10), third[size_t(i)] = float(i);
    table.set("table-only", 3, 0, x);
    table.set("table-only", 3, 1, y);
    table.set("table-only", 3, 2, third);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    Dict payload = {{"graphType", "dot"}, {"fileId", "table-only"}, {"ver", 3}, {"tot", 100}, {"xChan", 0},
                    {"yChan", 1}, {"xTrans", linearAxis(1000)}, {"yTrans", linearAxis(1000)}};
    payload["gateChain"] = List{rangeGate(2, 20, 59)};   // events 20 ... 59
    payload["stats"] = Dict{{"show", Dict{{"pct", true}}}};
    const auto result = buildCloudPayload(payload, base, &backend, table);
    const auto dots = storedRecords<PointVertexGPU>(result.data.pointBuffer);
    // Both ends of a range lie inside the gate: 20 to 59 selects 40 events, not 39 or 38.
    ASSERT_EQ(dots.size(), 40u);
    EXPECT_FLOAT_EQ(dots[0].position.x, 10 + 0.2f * 200);   // event 20 at x 200
    // Channels 0 and 1 come from the plot and channel 2 from the chain gate. The statistics name
    // no channel and fall back to x, which adds nothing to the list, and no channel is listed
    // twice.
    EXPECT_EQ(table.prepared(), (std::vector<kestrilo::plot_testing::ColumnTable::Prepared>{{"table-only", 3, {0, 1, 2}}}));
    ASSERT_TRUE(result.statsJSON);
    EXPECT_NE(result.statsJSON->find("\"viewTotal\":40"), std::string::npos) << *result.statsJSON;
    // Asks the shared registry for the same id, to show that building the plot left no trace of it
    // there.
    EXPECT_FALSE(NativeFcsStore::shared().cachedChannels("table-only"));
}

TEST(PlotCloudContent, GateChainSelectsThePopulation) {
    const Sample sample(1000);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    Dict payload = plotPayload(sample, "dot", 1000);
    // FSC 100...399, then of those FL1 (2 i + 1) up to 600: events 100...299.
    payload["gateChain"] = List{rangeGate(0, 100, 399), rangeGate(2, 0, 600)};
    payload["stats"] = Dict{{"show", Dict{{"pct", true}}}};
    const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
    EXPECT_EQ(result.data.pointCount, 200);
    const auto dots = storedRecords<PointVertexGPU>(result.data.pointBuffer);
    ASSERT_EQ(dots.size(), 200u);
    EXPECT_FLOAT_EQ(dots.front().position.x, 10 + 0.1f * 200);
    EXPECT_FLOAT_EQ(dots.back().position.x, 10 + 0.299f * 200);
    ASSERT_TRUE(result.statsJSON);
    const Stats stats = parseStats(*result.statsJSON);
    EXPECT_EQ(stats.viewTotal, 200);
    // The share is that of the view population in itself, so a gated view shows 100.0% and not the
    // 20% that 200 of 1000 events would be.
    EXPECT_EQ(stats.all, Strings{"100.0%"});
}

TEST(PlotCloudContent, StatisticsOfThePopulationAndOfEachGate) {
    const Sample sample(1000);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    Dict payload = plotPayload(sample, "dot", 1000);
    // median is present but false, which must leave its line out just as if the key were absent.
    const Dict show = {{"pct", true}, {"mfi", true}, {"median", false}};

    payload["stats"] = Dict{{"show", show}, {"mfiNm", "FL1"}, {"statCh", 2}};
    Stats whole = parseStats(*buildCloudPayload(payload, base, &backend, NativeFcsStore::shared()).statsJSON);
    EXPECT_EQ(whole.viewTotal, 1000);
    EXPECT_TRUE(whole.gates.empty());
    EXPECT_EQ(whole.all, (Strings{"100.0%", "MFI FL1  1000"}));  // median of 2 i + 1 is 1000

    payload["stats"] = Dict{{"show", show}, {"numOnly", true}};  // statCh defaults to the x channel
    whole = parseStats(*buildCloudPayload(payload, base, &backend, NativeFcsStore::shared()).statsJSON);
    // The median of 0 to 999 is 499.5 and is shown without decimals as 500. numOnly drops the
    // words in front of the number, but the percent sign stays.
    EXPECT_EQ(whole.all, (Strings{"100.0%", "500"}));

    // This entry alone would give 250 of 1000 events, or 25.0%. The repeated id further down gives
    // 5 events, so the expected 0.50% tells which of the two was used.
    Dict g1 = rangeGate(0, 0, 249.5);
    g1["gid"] = "g1";
    Dict g2 = rangeGate(9, 0, 9.5);  // channel 9 does not exist: tested on the plot's x column
    g2["gid"] = "g2";
    // A gid that is not text leaves the gate out of the results, so the expected map has no entry
    // for this one.
    Dict noId = rangeGate(0, 0, 999);
    noId["gid"] = 5;
    Dict g1Again = rangeGate(0, 0, 4.5);  // the later entry of one id wins
    g1Again["gid"] = "g1";
    Dict g3 = {{"type", "rect"}, {"xChan", 0}, {"yChan", 1}, {"geom", Dict{{"x0", 0}, {"x1", 499.5}, {"y0", 0}, {"y1", 99.5}}}};
    g3["gid"] = "g3";
    payload["stats"] = Dict{{"show", Dict{{"pct", true}}}, {"gates", List{g1, g2, noId, g3, g1Again}}};
    const Stats gated = parseStats(*buildCloudPayload(payload, base, &backend, NativeFcsStore::shared()).statsJSON);
    EXPECT_EQ(gated.viewTotal, 1000);
    // Once gates are requested, only they get lines; the list for the whole population stays
    // empty.
    EXPECT_TRUE(gated.all.empty());
    // A share below 1 % has two decimals and the larger ones here have one: 5 of 1000 is 0.50%, 10
    // of 1000 is 1.0%.
    const std::map<std::string, Strings> expected = {
        {"g1", {"0.50%"}},
        {"g2", {"1.0%"}},
        {"g3", {"5.8%"}},  // 58 of events 0...499 have SSC (7 i) mod 1000 below 100
    };
    EXPECT_EQ(gated.gates, expected);
}

TEST(PlotCloudContent, GatedStatisticsStartFromTheViewPopulation) {
    const Sample sample(1000);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    Dict payload = plotPayload(sample, "hist", 1000);
    payload["gateChain"] = List{rangeGate(0, 0, 199.5)};
    Dict half = rangeGate(0, 0, 99.5);
    half["gid"] = "g7";
    payload["stats"] = Dict{{"show", Dict{{"pct", true}, {"median", true}}}, {"gates", List{half}}};
    const Stats stats = parseStats(*buildCloudPayload(payload, base, &backend, NativeFcsStore::shared()).statsJSON);
    EXPECT_EQ(stats.viewTotal, 200);
    // The share is taken of the 200 events in view; measured against all 1000 it would read 10.0%.
    // The median of 0 to 99 is 49.5 and is shown as 50.
    EXPECT_EQ(stats.gates.at("g7"), (Strings{"50.0%", "Median   50"}));  // events 0...99 of 200
}

TEST(PlotCloudContent, EmptyChainCountsNoMoreEventsThanTheColumnHolds) {
    const Sample sample(40);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    for (const bool gated : {false, true}) {
        SCOPED_TRACE(gated ? "with a chain" : "without a chain");
        // The total is far above the 40 stored events. With or without a chain, the population has
        // to be limited by the column, or indexes past its end would be read.
        Dict payload = plotPayload(sample, "dot", 1'000'000'000);
        if (gated) payload["gateChain"] = List{rangeGate(0, -1, 1e9)};
        // An empty request still gives a statistics text with the view total. Only a payload
        // without the key gives none.
        payload["stats"] = Dict{};
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        EXPECT_EQ(result.data.pointCount, 40);
        ASSERT_TRUE(result.statsJSON);
        EXPECT_EQ(parseStats(*result.statsJSON).viewTotal, 40);
    }
}

TEST(PlotCloudContent, NonFiniteEventValuesKeepContentAndStatistics) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One row per event, with x, y and a third value: x is NaN, then plus infinity, then minus
    // infinity with y NaN as well, and the last event is an ordinary one.
    const Sample sample(std::vector<std::vector<float>>{{nan, 1, 1}, {inf, 2, 2}, {-inf, nan, 3}, {500, 500, 4}});
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    for (const std::string graphType : {"dot", "pseudo", "density", "contour", "hist"}) {
        SCOPED_TRACE(graphType);
        Dict payload = plotPayload(sample, graphType, 4);
        payload["stats"] = Dict{{"show", Dict{{"pct", true}, {"mfi", true}, {"geoMean", true}, {"mode", true}}}};
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        ASSERT_TRUE(result.statsJSON);
        const Stats stats = parseStats(*result.statsJSON);
        EXPECT_EQ(stats.viewTotal, 4);
        // One line for each of the four statistics asked for: a value that cannot be worked out
        // must not make its line disappear, since that would shift the lines after it.
        EXPECT_EQ(stats.all.size(), 4u);
        if (graphType == "dot" || graphType == "pseudo") {
            const auto dots = storedRecords<PointVertexGPU>(result.data.pointBuffer);
            // Events with non-finite values still get a dot, so the number of dots matches the
            // view total, but their positions must come out finite.
            ASSERT_EQ(dots.size(), 4u);
            for (const auto& dot : dots) EXPECT_TRUE(std::isfinite(dot.position.x) && std::isfinite(dot.position.y));
        }
        if (graphType == "hist") {
            for (const auto& v : storedRecords<GeomVertexGPU>(result.data.polyGeomBuffer))
                EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
        }
    }
}

TEST(PlotCloudContent, HistogramOfThePopulation) {
    const Sample sample(1000);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    Dict payload = plotPayload(sample, "hist", 1000);
    payload["gateChain"] = List{rangeGate(0, 0, 599.5)};
    payload["histHeightScale"] = 0.5;
    payload["histSmoothRadius"] = 3;
    const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
    std::vector<float> xs(600);
    for (int i = 0; i < 600; ++i) xs[size_t(i)] = float(i);
    // The expected bars come from the same geometry function, fed with the 600 gated values. The
    // test therefore shows that the chain, the height scale 0.5 and the smoothing radius 3 reach
    // that function, not that its shapes are right.
    const auto expected = mdc::histGeometry(xs, linear(1000), base.plotArea, 0.5, 3);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(result.data.polyGeomVertexCount, int64_t(expected.size()));
    EXPECT_EQ(storedRecords<GeomVertexGPU>(result.data.polyGeomBuffer), expected);
    EXPECT_FALSE(result.data.pointBuffer);
    expectFrameKept(result.data, base);

    // Suppressed bars leave the base as it was, including its polygon buffer, while the statistics
    // are still computed from the gated population.
    payload["suppressHistBars"] = true;
    payload["stats"] = Dict{{"show", Dict{{"pct", true}}}};
    const auto suppressed = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
    EXPECT_EQ(suppressed.data, base);
    ASSERT_TRUE(suppressed.statsJSON);
    EXPECT_EQ(parseStats(*suppressed.statsJSON).viewTotal, 600);
}

TEST(PlotCloudContent, HistogramSeriesColoursAndLeftOutEntries) {
    const Sample first(1000), second(300);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    // Expected when an entry has no fill or one that cannot be read. The alpha of 0.2 belongs to
    // this default only: a readable fill without fillAlpha is opaque.
    const ColorRGBA defaultFill{47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 0.2f};
    struct Row {
        std::string name;
        Dict entry;
        ColorRGBA fill;
    };
    const std::vector<Row> rows = {
        {"fill and fillAlpha", {{"fill", List{1, 0, 0}}, {"fillAlpha", 0.5}}, {1, 0, 0, 0.5f}},
        {"fill alone is opaque", {{"fill", List{1, 0, 0}}}, {1, 0, 0, 1}},
        {"too short a fill", {{"fill", List{1, 0}}}, defaultFill},
        {"no fill", {}, defaultFill},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dict payload = plotPayload(first, "hist", 1000);
        Dict other = {{"fileId", second.id()}, {"tot", 300}, {"gateChain", List{rangeGate(0, 0, 99.5)}},
                      {"stroke", "#000000"}, {"lineWidth", 3}};
        const Dict missing = {{"fileId", "no-such-sample"}};
        // The entry in the middle names an unregistered file. It must drop out without disturbing
        // the curves before and after it.
        payload["series"] = List{row.entry, missing, other};
        payload["histNorm"] = "own-peak";
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());

        std::vector<float> all(1000), hundred(100);
        for (int i = 0; i < 1000; ++i) all[size_t(i)] = float(i);
        for (int i = 0; i < 100; ++i) hundred[size_t(i)] = float(i);
        // The first entry names no file, so it takes the plot's own 1000 events, and with no
        // stroke or width it gets an opaque blue line of 1.6. The second takes the 100 gated
        // events of the other sample and, lacking a fill, the default one.
        const std::vector<mdc::HistSeries> series = {
            {all, row.fill, {47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}, 1.6f},
            {hundred, defaultFill, {0, 0, 0, 1}, 3},
        };
        // The payload sets neither a height scale nor a smoothing radius, so 0.85 and 1 are the
        // defaults the builder has to apply.
        const auto expected = mdc::histSeriesGeometry(series, linear(1000), base.plotArea, 0.85, "own-peak", 1);
        const auto got = storedRecords<GeomVertexGPU>(result.data.polyGeomBuffer);
        EXPECT_EQ(result.data.polyGeomVertexCount, int64_t(expected.size()));
        EXPECT_EQ(got, expected);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().packedColor, packColor(row.fill));  // the first curve's fill comes first
    }
    // Every entry left out: no buffer, the field keeps its base value.
    Dict payload = plotPayload(first, "hist", 1000);
    payload["series"] = List{Dict{{"fileId", "no-such-sample"}}};
    EXPECT_EQ(buildCloudPayload(payload, base, &backend, NativeFcsStore::shared()).data, base);
}

TEST(PlotCloudContent, DensityImageAndColourMode) {
    const Sample sample(1000);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    std::vector<float> xs(1000), ys(1000);
    for (int i = 0; i < 1000; ++i) xs[size_t(i)] = float(i), ys[size_t(i)] = float((7 * i) % 1000);
    // The empty string means that the key is left out. Only "color" gives the coloured image;
    // "mono" and an absent mode both give the other one.
    for (const std::string mode : {"color", "mono", ""}) {
        SCOPED_TRACE(mode);
        Dict payload = plotPayload(sample, "density", 1000);
        payload["resolution"] = 32;
        payload["gamma"] = 0.6;
        if (!mode.empty()) payload["colorMode"] = mode;
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        ASSERT_TRUE(result.data.densityTexture);
        EXPECT_EQ(result.data.densityTexture->pixelWidth, 32);
        EXPECT_EQ(result.data.densityTexture->pixelHeight, 32);
        // Repeats the steps of a density image: bin the events, smooth the grid with the sigma for
        // its resolution, find the maximum, then colour. Equal bytes show that the resolution 32,
        // the gamma 0.6 and the mode all arrived.
        const auto grid = mdc::bin(xs, ys, linear(1000), linear(1000), 32, false);
        const auto smoothed = mdc::smoothGrid(grid.grid, 32, mdc::densitySmoothSigma(32));
        const auto rgba = mdc::smoothDensityRGBA(smoothed, 32, mdc::smoothedMax(smoothed, 1000, false), 0.6,
                                                 mode != "color");
        EXPECT_EQ(RecordingRenderBackend::stored(result.data.densityTexture->handle).bytes, rgba);
        EXPECT_EQ(result.data.polyGeomBuffer, base.polyGeomBuffer);
        EXPECT_FALSE(result.data.pointBuffer);
        expectFrameKept(result.data, base);
    }
}

// A saved resolution above 2048 is read as 2048: a 4096 grid would cost hundreds of MiB per plot.
TEST(PlotCloudContent, DensityResolutionIsCappedWhereItIsRead) {
    const Sample sample(100);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    // The last pair lies exactly on the limit and must pass unchanged.
    for (const auto& [asked, used] : {std::pair{4096, 2048}, std::pair{1000000, 2048}, std::pair{2048, 2048}}) {
        Dict payload = plotPayload(sample, "density", 100);
        payload["resolution"] = asked;
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        ASSERT_TRUE(result.data.densityTexture) << asked;
        EXPECT_EQ(result.data.densityTexture->pixelWidth, used) << asked;
        EXPECT_EQ(result.data.densityTexture->pixelHeight, used) << asked;
    }
}

TEST(PlotCloudContent, ContourLinesAndOutlierDots) {
    // A dense cluster and a few events far from it, which fall below the lowest level.
    std::vector<std::vector<float>> rows;
    // The two remainders walk through a block of 40 by 40 positions from 400 to 439 on both axes.
    // 2000 events fill its 1600 positions once and 400 of them a second time.
    for (int i = 0; i < 2000; ++i) rows.push_back({400.0f + float(i % 40), 400.0f + float((i / 40) % 40), 0});
    // Five events at y 900, with x at 50, 200, 350, 500 and 650.
    for (int i = 0; i < 5; ++i) rows.push_back({50.0f + 150.0f * float(i), 900, 0});
    const Sample sample(rows);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    std::vector<float> xs, ys;
    for (const auto& row : rows) xs.push_back(row[0]), ys.push_back(row[1]);
    // Grid, smoothing and maximum are worked out once, as the rows below change only the number of
    // levels and not the resolution of 64.
    const auto grid = mdc::bin(xs, ys, linear(1000), linear(1000), 64, false);
    const auto smoothed = mdc::smoothGrid(grid.grid, 64, mdc::densitySmoothSigma(64));
    const double m = mdc::smoothedMax(smoothed, int64_t(xs.size()), false);

    struct LevelRow {
        std::string name;
        std::optional<PlotValue> count;
        int64_t levelsUsed;
    };
    // An absent count means 6 levels, and a fraction is cut, so 3.7 gives 3.
    const std::vector<LevelRow> levelRows = {
        {"levels absent", std::nullopt, 6},
        {"3 levels", PlotValue(3.7), 3},
        {"a damaged count", PlotValue(int64_t{1} << 40), 64},  // capped: every level is a pass over the grid
    };
    for (const auto& [name, count, levelsUsed] : levelRows) {
        SCOPED_TRACE(name);
        Dict payload = plotPayload(sample, "contour", int64_t(rows.size()));
        payload["resolution"] = 64;
        if (count) payload["contourLevelCount"] = *count;
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        const auto levels = mdc::contourLevels(levelsUsed);
        const auto lines = mdc::contourLineGeometry(smoothed, 64, m, base.plotArea, levels, 1.0f, true);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(storedRecords<GeomVertexGPU>(result.data.polyGeomBuffer), lines);
        EXPECT_EQ(result.data.polyGeomVertexCount, int64_t(lines.size()));
        // Levels are fractions of the grid's maximum, so the lowest one times m is the density
        // under which an event is drawn as a dot.
        const auto dots = mdc::contourOutlierVertices(xs, ys, linear(1000), linear(1000), base.plotArea, 64, smoothed,
                                                      m * levels.front());
        // The five far events must be among the dots, but not all 2005 events: a threshold that is
        // too high would turn the cluster into dots as well.
        EXPECT_GE(dots.size(), 5u);
        EXPECT_LT(dots.size(), rows.size());
        EXPECT_EQ(storedRecords<PointVertexGPU>(result.data.pointBuffer), dots);
        EXPECT_FLOAT_EQ(result.data.pointSizeCSS, 200.0f / 64);
    }
    Dict payload = plotPayload(sample, "contour", int64_t(rows.size()));
    payload["resolution"] = 64;
    payload["contourShowDots"] = false;
    const auto linesOnly = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
    EXPECT_GT(linesOnly.data.polyGeomVertexCount, 0);
    EXPECT_FALSE(linesOnly.data.pointBuffer);
    EXPECT_EQ(linesOnly.data.pointCount, 0);
    // With the dots switched off, nothing sets a dot size, so the 7 of the frame stage remains.
    EXPECT_FLOAT_EQ(linesOnly.data.pointSizeCSS, 7);
}

TEST(PlotCloudContent, DotSeriesReplaceThePlotsOwnEvents) {
    const Sample first(1000), second(100);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    Dict payload = plotPayload(first, "pseudo", 1000);
    // The first entry names no file and takes the plot's own, where the gate keeps events 0 to 9.
    // With the 100 events of the second sample this makes 110 dots; the unregistered file adds
    // none, and the plot's 1000 ungated events are not drawn.
    payload["series"] = List{Dict{{"gateChain", List{rangeGate(0, 0, 9.5)}}, {"stroke", List{0, 1, 0}}},
                             Dict{{"fileId", "no-such-sample"}},
                             Dict{{"fileId", second.id()}, {"tot", 100}}};
    const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
    const auto dots = storedRecords<PointVertexGPU>(result.data.pointBuffer);
    ASSERT_EQ(dots.size(), 110u);
    EXPECT_EQ(result.data.pointCount, 110);
    // The plot type is pseudo, yet these dots have the colour of their series: the given green at
    // the front, and the default blue at the back, where no stroke is set.
    EXPECT_EQ(dots.front().color, (ColorRGBA{0, 1, 0, 1}));
    EXPECT_EQ(dots.back().color, (ColorRGBA{47 / 255.0f, 111 / 255.0f, 237 / 255.0f, 1}));
}

TEST(PlotCloudContent, TwoParameterPlotWithoutYAxisStillGivesStatistics) {
    const Sample sample(100);
    RecordingRenderBackend backend;
    const PlotGPUData base = frameStage(backend);
    // Each edit leaves the x axis and its channel usable, which is enough for statistics. The
    // image also needs a y axis and a known graph type, and the type is matched with its case, so
    // "Dot" is unknown.
    const std::vector<std::pair<std::string, std::function<void(Dict&)>>> rows = {
        {"no yTrans", [](Dict& p) { p.erase("yTrans"); }},
        {"y channel beyond the sample", [](Dict& p) { p["yChan"] = 5; }},
        {"no y channel", [](Dict& p) { p.erase("yChan"); }},
        {"unknown graph type", [](Dict& p) { p["graphType"] = "Dot"; }},
        {"no graph type", [](Dict& p) { p.erase("graphType"); }},
    };
    for (const auto& [name, edit] : rows) {
        SCOPED_TRACE(name);
        Dict payload = plotPayload(sample, "density", 100);
        payload["stats"] = Dict{{"show", Dict{{"pct", true}}}};
        edit(payload);
        const auto result = buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
        EXPECT_EQ(result.data, base);
        ASSERT_TRUE(result.statsJSON);
        EXPECT_EQ(parseStats(*result.statsJSON).all, Strings{"100.0%"});
    }
}

TEST(PlotCloudContent, RefusedObjectsLeaveFieldsEmptyButCountsStand) {
    const Sample sample(100);
    RecordingRenderBackend backend;
    PlotGPUData base = frameStage(backend);
    // Four pixels of 4 bytes make the 16 bytes. The texture has to exist before the backend starts
    // to fail, or the check that a dot plot keeps it would compare two empty fields.
    base.densityTexture = backend.makeTexture(std::vector<uint8_t>(16, 0), 2, 2);
    backend.failing = true;
    const auto dots = buildCloudPayload(plotPayload(sample, "dot", 100), base, &backend, NativeFcsStore::shared());
    EXPECT_FALSE(dots.data.pointBuffer);
    // The count describes the events and not the buffer, so code that draws has to test the buffer
    // and cannot rely on the count.
    EXPECT_EQ(dots.data.pointCount, 100);
    EXPECT_EQ(dots.data.densityTexture, base.densityTexture);
    const auto density = buildCloudPayload(plotPayload(sample, "density", 100), base, &backend, NativeFcsStore::shared());
    EXPECT_FALSE(density.data.densityTexture);  // the density branch always writes its texture
}

// Plots are computed on background queues, several at once, and the first of them loads the file.
TEST(PlotCloudContent, ConcurrentPlotsOfOneSampleAgree) {
    const Sample sample(50000);
    Dict payload = plotPayload(sample, "pseudo", 50000);
    payload["gateChain"] = List{rangeGate(0, 1000, 40999)};
    Dict gate = rangeGate(2, 0, 21999);  // FL1 = 2 i + 1: events up to 10999
    gate["gid"] = "g1";
    payload["stats"] = Dict{{"show", Dict{{"pct", true}, {"median", true}}}, {"gates", List{gate}}};

    constexpr int kThreads = 8;
    // Both vectors get their full size before the threads start, and each thread writes only to
    // its own slot, so no lock is needed and no element moves while in use.
    std::vector<std::vector<PointVertexGPU>> dots(kThreads);
    std::vector<std::optional<std::string>> stats(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied into the thread. Captured by reference, it would change under a running
        // thread as the loop goes on.
        threads.emplace_back([&, t] {
            RecordingRenderBackend backend;  // one each: the recording backend counts without a lock
            const auto result = buildCloudPayload(payload, PlotGPUData{}, &backend, NativeFcsStore::shared());
            dots[size_t(t)] = storedRecords<PointVertexGPU>(result.data.pointBuffer);
            stats[size_t(t)] = result.statsJSON;
        });
    }
    // The slots are read only after all threads have been joined.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(dots[0].size(), 40000u);
    ASSERT_TRUE(stats[0]);
    const Stats first = parseStats(*stats[0]);
    EXPECT_EQ(first.viewTotal, 40000);
    // The view starts at event 1000, so the gate holds 10000 of 40000 events. The median is that
    // of x, the default channel: 5999.5, shown as 6000.
    EXPECT_EQ(first.gates.at("g1"), (Strings{"25.0%", "Median   6000"}));  // events 1000...10999 of the view
    // The first thread's result was checked against known numbers above, so agreement with it
    // covers the others too.
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(dots[size_t(t)], dots[0]);
        EXPECT_EQ(stats[size_t(t)], stats[0]);
    }
}

// A real file through the registry: the dots of a gated plot are exactly the gated events.
TEST(PlotCloudContentSharedData, RealFileGatedDots) {
    const auto file = kestrilo::testing::sharedDataFile("fcs/3FITC_4PE_004.fcs");
    if (!file) GTEST_SKIP() << "shared sample data not present: fcs/3FITC_4PE_004.fcs";
    NativeFcsStore& store = NativeFcsStore::shared();
    store.registerFile("cloud-real", file->string(), std::nullopt);
    const ParsedFCSMeta meta = FCSParser::parseMeta(*file);
    const auto x = store.channelOrNative("cloud-real", 0, 0);
    ASSERT_TRUE(x);
    // Sorts a copy: the column belongs to the store, and its order ties each value to its event.
    std::vector<float> sorted = *x;
    std::sort(sorted.begin(), sorted.end());
    // The middle value as the lower bound lets about half the events through. It occurs in the
    // data, so the count also depends on how a value equal to the bound is treated.
    const double cut = sorted[sorted.size() / 2];
    int64_t above = 0;
    // Counted without the gating code. The >= matches a gate that includes its lower bound; a
    // strict comparison would miss the events equal to cut.
    for (float v : *x) above += v >= cut;

    Dict payload = {{"graphType", "dot"}, {"fileId", "cloud-real"}, {"tot", meta.tot}, {"xChan", 0}, {"yChan", 1},
                    {"xTrans", linearAxis(262144)}, {"yTrans", linearAxis(262144)},
                    {"gateChain", List{rangeGate(0, cut, 1e30)}}, {"stats", Dict{}}};
    RecordingRenderBackend backend;
    const auto result = buildCloudPayload(payload, frameStage(backend), &backend, NativeFcsStore::shared());
    EXPECT_EQ(result.data.pointCount, above);
    ASSERT_TRUE(result.statsJSON);
    EXPECT_EQ(parseStats(*result.statsJSON).viewTotal, above);
}

}  // namespace plot_cloud_content_test
