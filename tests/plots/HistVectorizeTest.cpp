/*
 * Checks the histogram outlines that HistVectorize::resolve computes from a plot payload. Most
 * tests hand resolve two callbacks from Events, one that records which channels are asked for and
 * one that looks up columns held in memory. Expected heights come from histSeriesHeights01, the
 * shared histogram maths, and are turned into pixels as y = 140 - height * 100 inside kArea. The
 * last test runs the same payload through PlotCloudBuilder over a registered sample and compares
 * the outline with the stored GPU vertices.
 */
#include "plots/HistVectorize.h"

#include "RecordingRenderBackend.h"
#include "RegisteredSample.h"
#include "StoredRecords.h"
#include "plot_axes/PlotTransform.h"
#include "plots/HistogramSeries.h"
#include "plots/PlotCloudContent.h"
#include "sample_data/NativeFcsStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace hist_vectorize_test {

using namespace kestrilo;
using Dict = PlotValue::Dict;
using List = PlotValue::List;
using Column = std::shared_ptr<const std::vector<float>>;
namespace mdc = MetalDensityCompute;

// Columns by (file, version, channel), and a record of every prepare call.
struct Events {
    // The key must match exactly, so a column added under version 3 is not found under version 5.
    std::map<std::tuple<std::string, int64_t, int64_t>, Column> columns;
    // Kept in call order, without merging repeats, so tests can check both how often and in what
    // sequence channels were requested.
    std::vector<std::tuple<std::string, int64_t, std::set<int64_t>>> prepared;

    // A second add under the same key replaces the first column.
    void add(const std::string& file, int64_t ver, int64_t chan, std::vector<float> values) {
        columns[{file, ver, chan}] = std::make_shared<const std::vector<float>>(std::move(values));
    }
    // The callback records and loads nothing, so a column is found whether or not it was prepared.
    // It captures this, so the Events object must outlive it.
    HistVectorize::PrepareChannels prepare() {
        return [this](const std::string& f, int64_t v, const std::set<int64_t>& c) { prepared.emplace_back(f, v, c); };
    }
    // An unknown key gives null, which is how the tests stage a missing file or channel. The
    // callback reads the live map, so columns added later are seen too.
    HistVectorize::ChannelSource channel() const {
        return [this](const std::string& f, int64_t v, int64_t c) -> Column {
            auto it = columns.find({f, v, c});
            return it == columns.end() ? nullptr : it->second;
        };
    }
};

// Event i holds i * step, so a range gate on such a column selects a known run of events: with
// step 2, the range 0 to 999 keeps events 0 to 499, since event 500 holds 1000.
std::vector<float> ramp(int n, float step = 1) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = float(i) * step;
    return v;
}

// The payload form of the axis that linear(max) builds as an object. The two must describe the
// same axis, because outlines made from one are compared with heights made from the other.
Dict linearAxis(double max) {
    return {{"kind", "linear"}, {"params", Dict{{"linMin", 0.0}, {"linMax", max}}}, {"range", max}};
}

PlotTransform linear(double max) { return PlotTransform::make("linear", {{"linMin", 0.0}, {"linMax", max}}, max); }

Dict rangeGate(int64_t chan, double lo, double hi) {
    return {{"type", "range"}, {"xChan", chan}, {"geom", Dict{{"x0", lo}, {"x1", hi}}}};
}

// The smallest payload that yields a curve once a column exists for version 3, channel 1. Gates,
// series, height scale and smoothing are left out, so a test that adds none of them gets the
// defaults.
Dict histPayload(const std::string& fileId, int64_t tot) {
    return {{"graphType", "hist"}, {"fileId", fileId}, {"ver", 3}, {"tot", tot}, {"xChan", 1},
            {"xTrans", linearAxis(1000)}};
}

// The colour expected where the payload names none. Only the alpha varies: 0.3 for the plot's own
// fill, 0.2 for a series entry's fill, 1 for strokes.
ColorRGBA blue(float alpha) { return {47 / 255.0f, 111 / 255.0f, 237 / 255.0f, alpha}; }

// The base line is at y = 40 + 100 = 140, and each of the 200 bins is 400 / 200 = 2 pixels wide.
constexpr PlotAreaGPU kArea{30, 40, 400, 100};

TEST(HistVectorize, OwnPopulationIsOneOutlineInTheSingleHistogramLook) {
    Events events;
    events.add("f", 3, 1, ramp(1000));
    events.add("f", 3, 2, ramp(1000, 2));
    Dict payload = histPayload("f", 1000);
    payload["gateChain"] = List{rangeGate(2, 0, 999)};  // FL1 = 2 i: events 0...499
    payload["histHeightScale"] = 0.6;
    payload["histSmoothRadius"] = 2;
    const auto outlines = HistVectorize::resolve(payload, events.prepare(), events.channel(), kArea);

    ASSERT_TRUE(outlines);
    ASSERT_EQ(outlines->size(), 1u);
    const HistVectorize::SeriesOutline& outline = outlines->front();
    EXPECT_EQ(outline.fill, blue(0.3f));
    EXPECT_EQ(outline.stroke, blue(1));
    EXPECT_FLOAT_EQ(outline.strokeWidthPx, 1.4f);
    // 200 bin tops plus one corner on the base line at each end. The closing corner sits at the
    // left edge of bin 199, x = 30 + 0.995 * 400 = 428, and not at the area's right edge of 430.
    ASSERT_EQ(outline.points.size(), 202u);
    EXPECT_EQ(outline.points.front(), (mdc::HistPoint{30, 140}));
    EXPECT_DOUBLE_EQ(outline.points.back().x, 30 + 0.995 * 400);
    EXPECT_DOUBLE_EQ(outline.points.back().y, 140);

    const std::vector<float> gated = ramp(500);
    // The gate is applied by hand here: the 500 events it keeps have x values 0 to 499. With a
    // single curve, its own peak is also the group peak, so the mode does not affect the result.
    const auto heights = mdc::histSeriesHeights01({gated}, linear(1000), 0.6, "group-peak", 2);
    ASSERT_EQ(heights.size(), 1u);
    for (int b = 0; b < 200; ++b) {
        SCOPED_TRACE(b);
        // Point 0 is the base corner, so bin b is point b + 1.
        EXPECT_DOUBLE_EQ(outline.points[size_t(b) + 1].x, 30 + b * 400.0 / 200);
        EXPECT_DOUBLE_EQ(outline.points[size_t(b) + 1].y, 140 - heights[0][size_t(b)] * 100);
    }
    EXPECT_LT(outline.points[50].y, 140);   // events 0...499 show
    EXPECT_DOUBLE_EQ(outline.points[150].y, 140);  // and nothing past them

    using Prepared = std::tuple<std::string, int64_t, std::set<int64_t>>;
    // The x channel and the gate's channel arrive together in one call.
    EXPECT_EQ(events.prepared, (std::vector<Prepared>{{"f", 3, {1, 2}}}));
}

TEST(HistVectorize, SeriesEntriesThatCannotBeComputedAreLeftOut) {
    Events events;
    events.add("f", 3, 1, ramp(1000));
    events.add("g", 5, 1, ramp(200));
    Dict payload = histPayload("f", 1000);
    // Entries 0 and 3 can be computed, and entries 1 and 2 cannot. A failing entry drops out
    // alone, and the survivors keep their order. The last entry names no file, so it takes "f",
    // version 3, from the payload.
    payload["series"] = List{
        Dict{{"fileId", "g"}, {"ver", 5}, {"tot", 200}},
        Dict{{"fileId", "missing"}},
        Dict{{"gateChain", List{rangeGate(7, 0, 1)}}},  // its gate's column does not exist
        Dict{{"fill", List{1, 0, 0}}, {"fillAlpha", 0.5}, {"stroke", "#000000"}, {"lineWidth", 2.5},
             {"gateChain", List{rangeGate(1, 0, 99)}}},
    };
    payload["histNorm"] = "own-peak";
    const auto outlines = HistVectorize::resolve(payload, events.prepare(), events.channel(), kArea);
    ASSERT_TRUE(outlines);
    ASSERT_EQ(outlines->size(), 2u);
    // A series entry without a style gets a lighter fill and a wider line than the plot's own
    // curve, which has 0.3 and 1.4.
    EXPECT_EQ((*outlines)[0].fill, blue(0.2f));
    EXPECT_EQ((*outlines)[0].stroke, blue(1));
    EXPECT_FLOAT_EQ((*outlines)[0].strokeWidthPx, 1.6f);
    EXPECT_EQ((*outlines)[1].fill, (ColorRGBA{1, 0, 0, 0.5f}));
    EXPECT_EQ((*outlines)[1].stroke, (ColorRGBA{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ((*outlines)[1].strokeWidthPx, 2.5f);

    const std::vector<float> second = ramp(200), fourth = ramp(100);
    // The payload sets neither height scale nor smoothing radius, so this also pins the defaults
    // of 0.85 and 1.
    const auto heights = mdc::histSeriesHeights01({second, fourth}, linear(1000), 0.85, "own-peak", 1);
    for (size_t k = 0; k < 2; ++k)
        for (int b = 0; b < 200; ++b)
            EXPECT_DOUBLE_EQ((*outlines)[k].points[size_t(b) + 1].y, 140 - heights[k][size_t(b)] * 100);

    // Each entry's file and version are prepared with the x channel and its own chain's channels.
    ASSERT_EQ(events.prepared.size(), 5u);
    // Call 0 comes before the entries, so entry k is call k + 1. Entry 2 still asks for its gate's
    // channel 7 in call 3, although no such column turns up.
    EXPECT_EQ(std::get<0>(events.prepared[1]), "g");
    EXPECT_EQ(std::get<1>(events.prepared[1]), 5);
    EXPECT_EQ(std::get<2>(events.prepared[3]), (std::set<int64_t>{1, 7}));
}

TEST(HistVectorize, NothingWhenNoHistogramCanBeMade) {
    Events events;
    events.add("f", 3, 1, ramp(100));
    // Builds a fresh payload per row, so one row's edit cannot leak into the next.
    auto with = [](auto edit) {
        Dict p = histPayload("f", 100);
        edit(p);
        return p;
    };
    // Each edited row breaks one thing in a payload that would otherwise give a curve; only
    // channel 1 of "f" has a column.
    const std::vector<std::pair<std::string, Dict>> rows = {
        {"empty payload", Dict{}},
        {"no fileId", with([](Dict& p) { p.erase("fileId"); })},
        {"no xTrans", with([](Dict& p) { p["xTrans"] = List{}; })},
        {"tot 0", with([](Dict& p) { p["tot"] = 0; })},
        {"no x column", with([](Dict& p) { p["xChan"] = 4; })},
        {"chain on a missing column", with([](Dict& p) { p["gateChain"] = List{rangeGate(6, 0, 1)}; })},
        {"no series entry computable",
         with([](Dict& p) { p["series"] = List{Dict{{"fileId", "missing"}}, Dict{{"ver", 9}}}; })},
    };
    for (const auto& [name, payload] : rows) {
        SCOPED_TRACE(name);
        // The result must be nullopt and not an empty list, so a caller can test the optional
        // alone.
        EXPECT_EQ(HistVectorize::resolve(payload, events.prepare(), events.channel(), kArea), std::nullopt);
    }
    // A series that is not a list of dictionaries counts as none: the plot's own curve.
    const auto own = HistVectorize::resolve(with([](Dict& p) { p["series"] = List{1, 2}; }), events.prepare(),
                                            events.channel(), kArea);
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), 1u);
    // The width tells the two looks apart: a series entry would have been 1.6 wide.
    EXPECT_FLOAT_EQ(own->front().strokeWidthPx, 1.4f);
}

// The shapes placed on a layout are the GPU histogram's: the outline's bin tops are the fill tops of
// the content stage for the same payload and the same registered events.
TEST(HistVectorize, MatchesTheGPUHistogramOfTheSamePayload) {
    const plot_testing::RegisteredSample sample(800);
    Dict payload = {{"graphType", "hist"}, {"fileId", sample.id()}, {"tot", 800}, {"xChan", 2},
                    {"xTrans", linearAxis(2000)}, {"gateChain", List{rangeGate(0, 100, 699)}},
                    {"series", List{Dict{}, Dict{{"gateChain", List{rangeGate(0, 0, 199)}}}}}};
    NativeFcsStore& store = NativeFcsStore::shared();
    // Both callbacks read the store that is also passed to the builder below, so the two paths
    // work on the same events.
    const auto outlines = HistVectorize::resolve(
        payload, [&](const std::string& f, int64_t v, const std::set<int64_t>& c) { store.prepareChannels(f, v, c); },
        [&](const std::string& f, int64_t v, int64_t c) { return store.channelOrNative(f, v, c); }, kArea);
    ASSERT_TRUE(outlines);
    ASSERT_EQ(outlines->size(), 2u);

    plot_testing::RecordingRenderBackend backend;
    PlotGPUData base;
    // The builder needs the same area as resolve, or the pixel positions would differ.
    base.plotArea = kArea;
    const auto content = PlotCloudBuilder::buildCloudPayload(payload, base, &backend, NativeFcsStore::shared());
    ASSERT_TRUE(content.data.polyGeomBuffer);
    const auto vertices = plot_testing::storedRecords<GeomVertexGPU>(content.data.polyGeomBuffer);
    // Per curve: 199 fill quads of six vertices (the top of bin k is the sixth), then 199 line quads.
    const size_t perCurve = 2 * 199 * 6;
    ASSERT_EQ(vertices.size(), 2 * perCurve);
    for (size_t k = 0; k < 2; ++k) {
        for (size_t b = 0; b < 199; ++b) {
            // Quad b runs from bin b to bin b + 1, and its sixth vertex is the top of bin b. Bin
            // 199 starts no quad, so the loop stops at 198.
            const GeomVertexGPU& top = vertices[k * perCurve + b * 6 + 5];
            // The GPU vertices are floats and the outline points doubles, hence the cast before
            // comparing.
            EXPECT_FLOAT_EQ(top.position.x, float((*outlines)[k].points[b + 1].x));
            EXPECT_FLOAT_EQ(top.position.y, float((*outlines)[k].points[b + 1].y));
        }
    }
    EXPECT_LT((*outlines)[1].points[20].y, 140);  // the second curve's events (0...199) show
    EXPECT_DOUBLE_EQ((*outlines)[1].points[120].y, 140);
}

}  // namespace hist_vectorize_test
