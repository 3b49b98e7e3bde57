// A dot plot drawn straight from its events gives the very pixels its vertices give: on the axis
// limits and past them, for values that are not numbers, on every kind of scale, for one event and
// for enough events to be drawn in parts.
#include "plots/PlotCloudContent.h"
#include "plots/PlotCloudRaster.h"

#include "ColumnTable.h"
#include "plots/HostRenderBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace event_dots_raster_test {

using namespace kestrilo;
using Dict = PlotValue::Dict;
using List = PlotValue::List;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Dict axis(const std::string& kind) {
    if (kind == "log") return {{"kind", "log"}, {"params", Dict{{"logMin", 1.0}, {"logMax", 100000.0}}}, {"range", 262144.0}};
    if (kind == "biex")
        return {{"kind", "biex"},
                {"params", Dict{{"fjMax", 262144.0}, {"fjPos", 4.42}, {"fjNeg", 0.5}, {"fjWidth", -10.0}}},
                {"range", 262144.0}};
    return {{"kind", "linear"}, {"params", Dict{{"linMin", 0.0}, {"linMax", 1000.0}}}, {"range", 1000.0}};
}

struct Drawn {
    std::vector<uint8_t> fromVertices, fromEvents, fromBuiltDots;
    bool direct = false, builtDots = false;
};

// The plot's cloud built with its vertices and drawn from them, beside its dots drawn from the events.
Drawn drawBoth(plot_testing::ColumnTable& table, const Dict& payload, float tile, int64_t side, bool opaque,
               bool onPage = false) {
    HostRenderBackend host;
    PlotGPUData base;
    base.subPixelDotShares = onPage;
    base.tileSize = {tile, tile};
    base.plotArea = {tile * 0.2f, tile * 0.05f, tile * 0.75f, tile * 0.75f};
    base.opaqueBg = opaque;
    const PlotCloudBuilder::CloudPayload built = PlotCloudBuilder::buildCloudPayload(payload, base, &host, table);
    PlotGPUData cloud = built.data;
    cloud.subPixelDotShares = onPage;
    Drawn out;
    out.fromVertices = PlotCloudRaster::rasterize(cloud, side, side).value_or(std::vector<uint8_t>{});
    // The dots the build hands on with its cloud (a tile draws from them) are the same dots.
    if (built.dots) {
        out.builtDots = true;
        out.fromBuiltDots = PlotCloudRaster::rasterize(cloud, *built.dots, side, side).value_or(std::vector<uint8_t>{});
    }
    if (const auto dots = PlotCloudBuilder::eventDots(payload, base, table)) {
        out.direct = true;
        out.fromEvents = PlotCloudRaster::rasterize(base, *dots, side, side).value_or(std::vector<uint8_t>{});
    }
    return out;
}

int64_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3]) ++n;
    return n;
}

// The mean ink over the image, 0 (white) to 1 (black), the image over white.
double shade(const std::vector<uint8_t>& rgba) {
    double sum = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i + 3] / 255.0 * (1 - rgba[i] / 255.0);
    return rgba.empty() ? 0 : sum / double(rgba.size() / 4);
}

int64_t dark(const std::vector<uint8_t>& rgba) {
    int64_t n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i + 3] == 255 && rgba[i] == 0;
    return n;
}

TEST(EventDotsRaster, DrawsThePixelsOfTheDotsVertices) {
    std::mt19937 random(7);
    std::normal_distribution<float> spread(500.0f, 300.0f);
    std::vector<float> manyX(200'000), manyY(200'000);
    for (size_t i = 0; i < manyX.size(); ++i) manyX[i] = spread(random), manyY[i] = spread(random);
    struct Case {
        const char* name;
        std::vector<float> x, y;
        std::string xKind, yKind;
    };
    const std::vector<Case> cases = {
        {"one event", {250}, {750}, "linear", "linear"},
        {"on the axis limits", {0, 1000, 0, 1000, 500}, {0, 1000, 1000, 0, 500}, "linear", "linear"},
        {"off scale", {-50, 1e9f, 2000, -1e9f, 999.999f}, {1200, -3, 1e7f, 500, 0.0001f}, "linear", "linear"},
        {"not numbers", {kNaN, 10, kInf, -kInf, 300}, {20, kNaN, 40, 50, -kInf}, "linear", "linear"},
        {"log axes", {0, 1, 10, 1e5f, 3e5f, -4, kNaN}, {1e3f, 0.5f, 1e5f, 2, 1e4f, 77, 9}, "log", "log"},
        {"biexponential axes", {-2000, -1, 0, 1, 5000, 262143, 1e6f}, {0, 100, -100, 262144, 3, 30, 3e4f}, "biex", "biex"},
        {"mixed axes", {1, 100, 1e4f, kNaN}, {-300, 0, 200, 1e5f}, "log", "biex"},
        {"in parts", manyX, manyY, "linear", "linear"},
        {"in parts on a log axis", manyX, manyY, "log", "linear"},
    };
    struct Size {
        float tile;
        int64_t side;
        bool opaque;
    };
    // The tile at its own size, at 300 dpi (each dot several pixels across) on white, and with dots
    // over 16 pixels across (placed by their corners, the smaller ones set bits of a bitmap).
    const std::vector<Size> sizes = {{240, 240, false}, {240, 1000, true}, {57, 61, true}, {240, 3000, true}};
    for (const Case& c : cases)
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.side));
            plot_testing::ColumnTable table;
            table.set("s", 0, 0, c.x);
            table.set("s", 0, 1, c.y);
            const Dict payload = {{"graphType", "dot"}, {"fileId", "s"},         {"ver", 0},
                                  {"tot", int64_t(c.x.size())}, {"xChan", 0}, {"yChan", 1},
                                  {"resolution", 96},   {"xTrans", axis(c.xKind)}, {"yTrans", axis(c.yKind)}};
            const Drawn drawn = drawBoth(table, payload, size.tile, size.side, size.opaque);
            ASSERT_TRUE(drawn.direct);
            ASSERT_TRUE(drawn.builtDots);
            ASSERT_EQ(drawn.fromVertices.size(), size_t(size.side * size.side * 4));
            EXPECT_GT(dark(drawn.fromVertices), 0) << "the case draws dots";
            EXPECT_EQ(differing(drawn.fromEvents, drawn.fromVertices), 0);
            EXPECT_EQ(differing(drawn.fromBuiltDots, drawn.fromVertices), 0);
        }
}

// A cloud on a page drawn smaller than its tile, its dots less than a pixel across, keeps the shade
// it has at the tile's size, from its events as from its vertices: each dot darkens its pixel by the
// share of it its area is. Off a page (the plot window) a dot still takes a whole pixel.
TEST(EventDotsRaster, ZoomedOutDotsOnAPageKeepTheCloudsShade) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(100, 900);
    std::vector<float> x(3000), y(3000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = place(random), y[i] = place(random);
    plot_testing::ColumnTable table;
    table.set("s", 0, 0, x);
    table.set("s", 0, 1, y);
    const Dict payload = {{"graphType", "dot"}, {"fileId", "s"}, {"ver", 0}, {"tot", int64_t(x.size())}, {"xChan", 0},
                          {"yChan", 1}, {"resolution", 240}, {"xTrans", axis("linear")}, {"yTrans", axis("linear")}};
    const double full = shade(drawBoth(table, payload, 240, 240, true, true).fromEvents);
    ASSERT_GT(full, 0.01);
    for (const int64_t side : {160, 120, 60}) {
        SCOPED_TRACE(side);
        const Drawn page = drawBoth(table, payload, 240, side, true, true);
        EXPECT_NEAR(shade(page.fromEvents), full, 0.15 * full);
        EXPECT_EQ(differing(page.fromEvents, page.fromVertices), 0);
        const Drawn window = drawBoth(table, payload, 240, side, true, false);
        EXPECT_GT(shade(window.fromEvents), 1.3 * full) << "whole pixels off a page";
    }
}

// An image too large for the corner grid writes each dot's pixels instead, with the same result.
TEST(EventDotsRaster, AVeryLargeImageDrawsTheSamePixels) {
    plot_testing::ColumnTable table;
    table.set("s", 0, 0, {0, 1000, 500, 250.5f, kNaN, -7});
    table.set("s", 0, 1, {0, 1000, 500, 750.25f, 3, 2000});
    const Dict payload = {{"graphType", "dot"}, {"fileId", "s"}, {"ver", 0}, {"tot", 6}, {"xChan", 0}, {"yChan", 1},
                          {"resolution", 96}, {"xTrans", axis("linear")}, {"yTrans", axis("linear")}};
    const Drawn drawn = drawBoth(table, payload, 240, 4200, true);
    ASSERT_TRUE(drawn.direct);
    EXPECT_GT(dark(drawn.fromVertices), 0);
    EXPECT_EQ(differing(drawn.fromEvents, drawn.fromVertices), 0);
}

// A dot's edge exactly halfway between two steps of the 1/256 pixel grid rounds away from zero, and
// on a pixel's centre decides whether the dot covers it. One event at a time (a neighbour would cover
// the pixel anyway), on the floats around each such position across and down.
TEST(EventDotsRaster, DotsWhoseEdgesFallHalfwayBetweenGridStepsCoverTheSamePixels) {
    // A 240 tile's plot area is 48 + 180 fx across and 12 + 180 (1 - fy) down, the axes 0 ... 1000.
    // The dots reach 15/16 pixel either side of their centre at this size: an edge 1/512 off a
    // pixel's centre, halfway between two steps, has its dot's centre that far off n + 7/16 or n + 9/16.
    std::vector<double> across, down;
    for (const double edge : {7.0 / 16, 9.0 / 16})
        for (const double off : {1.0 / 512, -1.0 / 512}) {
            across.push_back(100 + edge + off);
            down.push_back(60 + edge + off);
        }
    const auto around = [](double v) {
        std::vector<float> near;
        float f = float(v);
        for (int k = 0; k < 8; ++k) f = std::nextafter(f, -kInf);
        for (int k = 0; k < 17; ++k, f = std::nextafter(f, kInf)) near.push_back(f);
        return near;
    };
    int64_t drawn = 0;
    for (int along = 0; along < 2; ++along)
        for (const double pixel : along == 0 ? across : down) {
            const double value = along == 0 ? (pixel - 48) / 180 * 1000 : (1 - (pixel - 12) / 180) * 1000;
            for (const float v : around(value)) {
                SCOPED_TRACE((along == 0 ? "across at " : "down at ") + std::to_string(pixel));
                plot_testing::ColumnTable table;
                table.set("s", 0, 0, {along == 0 ? v : 500.0f});
                table.set("s", 0, 1, {along == 0 ? 500.0f : v});
                const Dict payload = {{"graphType", "dot"}, {"fileId", "s"},           {"ver", 0},
                                      {"tot", 1},          {"xChan", 0},             {"yChan", 1},
                                      {"resolution", 96},  {"xTrans", axis("linear")}, {"yTrans", axis("linear")}};
                const Drawn both = drawBoth(table, payload, 240, 240, true);
                ASSERT_TRUE(both.direct);
                EXPECT_GT(dark(both.fromVertices), 0);
                EXPECT_EQ(differing(both.fromEvents, both.fromVertices), 0);
                ++drawn;
            }
        }
    EXPECT_EQ(drawn, 8 * 17);
}

TEST(EventDotsRaster, AGatedPopulationDrawsOnlyItsEvents) {
    plot_testing::ColumnTable table;
    std::vector<float> x, y;
    for (int i = 0; i < 5000; ++i) x.push_back(float(i % 1000)), y.push_back(float((i * 7) % 1000));
    table.set("s", 0, 0, x);
    table.set("s", 0, 1, y);
    const Dict gate = {{"type", "range"}, {"xChan", 0}, {"geom", Dict{{"x0", 200.0}, {"x1", 400.0}}}};
    const Dict payload = {{"graphType", "dot"}, {"fileId", "s"}, {"ver", 0}, {"tot", 5000}, {"xChan", 0}, {"yChan", 1},
                          {"gateChain", List{gate}}, {"xTrans", axis("linear")}, {"yTrans", axis("linear")}};
    const Drawn gated = drawBoth(table, payload, 240, 240, true);
    Dict ungatedPayload = payload;
    ungatedPayload.erase("gateChain");
    const Drawn all = drawBoth(table, ungatedPayload, 240, 240, true);
    ASSERT_TRUE(gated.direct);
    EXPECT_EQ(differing(gated.fromEvents, gated.fromVertices), 0);
    EXPECT_EQ(differing(gated.fromBuiltDots, gated.fromVertices), 0);
    EXPECT_LT(dark(gated.fromEvents), dark(all.fromEvents)) << "the gate left events out";
}

// Every other plot, and one with nothing to place, is left to its vertices.
TEST(EventDotsRaster, OnlyAPlainDotPlotWithEventsIsDrawnFromThem) {
    plot_testing::ColumnTable table;
    table.set("s", 0, 0, {1, 2, 3});
    table.set("s", 0, 1, {4, 5, 6});
    table.set("s", 0, 2, {});
    const Dict dot = {{"graphType", "dot"}, {"fileId", "s"}, {"ver", 0}, {"tot", 3}, {"xChan", 0}, {"yChan", 1},
                      {"xTrans", axis("linear")}, {"yTrans", axis("linear")}};
    const auto with = [&](const std::string& key, PlotValue value) {
        Dict d = dot;
        d[key] = std::move(value);
        return d;
    };
    Dict noY = dot;
    noY.erase("yTrans");
    PlotGPUData base;
    EXPECT_TRUE(PlotCloudBuilder::eventDots(dot, base, table));
    const std::vector<std::pair<const char*, Dict>> others = {
        {"pseudocolour", with("graphType", "pseudo")},
        {"density", with("graphType", "density")},
        {"histogram", with("graphType", "hist")},
        {"series", with("series", List{Dict{{"fileId", "s"}}})},
        {"no events", with("tot", 0)},
        {"an empty column", with("yChan", 2)},
        {"a missing column", with("yChan", 9)},
        {"no y axis", noY},
        {"no sample", with("fileId", "t")},
    };
    HostRenderBackend host;
    EXPECT_TRUE(PlotCloudBuilder::buildCloudPayload(dot, base, &host, table).dots);
    for (const auto& [name, payload] : others) {
        EXPECT_FALSE(PlotCloudBuilder::eventDots(payload, base, table)) << name;
        EXPECT_FALSE(PlotCloudBuilder::buildCloudPayload(payload, base, &host, table).dots) << name;
    }
}

}  // namespace event_dots_raster_test
