// The CPU drawing of a plot's events: dots, the density image and polygons placed, sampled and
// blended as the GPU pipelines do it, and nothing read that another backend made.
#include "plots/PlotCloudRaster.h"

#include "plots/HostRenderBackend.h"

#include "RecordingRenderBackend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace plot_cloud_raster_test {

using namespace kestrilo;
using Pixel = std::array<uint8_t, 4>;

struct Image {
    std::vector<uint8_t> rgba;
    int64_t width = 0;
    Pixel at(int64_t x, int64_t y) const {
        const uint8_t* p = rgba.data() + size_t((y * width + x) * 4);
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixels that are not the given colour.
    std::set<std::pair<int64_t, int64_t>> otherThan(Pixel colour) const {
        std::set<std::pair<int64_t, int64_t>> out;
        for (int64_t y = 0; y < int64_t(rgba.size() / 4) / width; ++y)
            for (int64_t x = 0; x < width; ++x)
                if (at(x, y) != colour) out.insert({x, y});
        return out;
    }
};

Image draw(const PlotGPUData& data, int64_t width, int64_t height) {
    std::optional<std::vector<uint8_t>> rgba = PlotCloudRaster::rasterize(data, width, height);
    EXPECT_TRUE(rgba);
    return Image{rgba.value_or(std::vector<uint8_t>(size_t(width * height * 4))), width};
}

PlotGPUData onWhite(float tileW, float tileH) {
    PlotGPUData data;
    data.opaqueBg = true;
    data.tileSize = {tileW, tileH};
    return data;
}

constexpr Pixel kWhite{255, 255, 255, 255};

TEST(PlotCloudRaster, ClearsToTheBackgroundAndRefusesSidesOutOfRange) {
    PlotGPUData data;
    EXPECT_EQ(draw(data, 3, 2).otherThan({0, 0, 0, 0}).size(), 0u) << "transparent without an opaque background";
    data.opaqueBg = true;
    EXPECT_EQ(draw(data, 3, 2).otherThan(kWhite).size(), 0u);
    for (const auto& [w, h] : std::vector<std::pair<int64_t, int64_t>>{
             {0, 4}, {4, 0}, {-1, 4}, {PlotCloudRaster::kMaxSide + 1, 1}, {1, PlotCloudRaster::kMaxSide + 1}})
        EXPECT_FALSE(PlotCloudRaster::rasterize(data, w, h)) << w << " x " << h;
    EXPECT_TRUE(PlotCloudRaster::rasterize(data, 1, 1));
}

// A dot covers the pixels whose centres lie in its square (rows counted as the GPU counts them): the
// view's dot size scaled from the tile to the target, never below one pixel; a dot whose centre is
// outside the target is left out whole, as the GPU clips it.
TEST(PlotCloudRaster, DotsCoverTheirSquareScaledFromTheTile) {
    struct Case {
        const char* name;
        float sizeCSS;
        int64_t target;  // square, over a 100 x 100 tile
        Float2 at;
        std::set<std::pair<int64_t, int64_t>> covered;
    };
    const std::vector<Case> cases = {
        {"one pixel", 1, 100, {10.5f, 20.5f}, {{10, 20}}},
        {"three pixels", 3, 100, {10.5f, 20.5f}, {{9, 19}, {10, 19}, {11, 19}, {9, 20}, {10, 20}, {11, 20}, {9, 21}, {10, 21}, {11, 21}}},
        {"twice the tile", 1, 200, {10.5f, 20.5f}, {{20, 40}, {21, 40}, {20, 41}, {21, 41}}},
        {"below a pixel", 0.2f, 100, {3.5f, 4.5f}, {{3, 4}}},
        {"half off the edge", 3, 100, {0.5f, 0.5f}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"centre on the edge", 3, 100, {0.0f, 50.0f}, {{0, 49}, {0, 50}, {0, 51}}},
        {"centre just outside", 3, 100, {-0.25f, 50.0f}, {}},
        {"wholly off", 1, 100, {-5.0f, 50.0f}, {}},
    };
    HostRenderBackend host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotGPUData data = onWhite(100, 100);
        data.pointBuffer = host.makeBuffer(std::vector<PointVertexGPU>{{c.at, {0, 0, 0, 1}}});
        data.pointCount = 1;
        data.pointSizeCSS = c.sizeCSS;
        const Image image = draw(data, c.target, c.target);
        EXPECT_EQ(image.otherThan(kWhite), c.covered);
        for (const auto& [x, y] : c.covered) EXPECT_EQ(image.at(x, y), (Pixel{0, 0, 0, 255}));
    }
}

TEST(PlotCloudRaster, TranslucentColoursBlendSourceOver) {
    HostRenderBackend host;
    PlotGPUData data = onWhite(4, 4);
    // Two half-red dots on one pixel: 1/2 then 3/4 of the way from white.
    data.pointBuffer = host.makeBuffer(std::vector<PointVertexGPU>{{{1.5f, 1.5f}, {1, 0, 0, 0.5f}}, {{1.5f, 1.5f}, {1, 0, 0, 0.5f}}});
    data.pointCount = 2;
    EXPECT_EQ(draw(data, 4, 4).at(1, 1), (Pixel{255, 64, 64, 255}));
    data.pointCount = 1;  // the count drawn is the record's, not the buffer's
    EXPECT_EQ(draw(data, 4, 4).at(1, 1), (Pixel{255, 128, 128, 255}));
    data.opaqueBg = false;  // over transparency the alpha channel builds up as the GPU's does
    EXPECT_EQ(draw(data, 4, 4).at(1, 1), (Pixel{128, 0, 0, 128}));
}

// The density image spans the plot area, sampled between texel centres and clamped at its edges;
// the dots are not drawn beside it.
TEST(PlotCloudRaster, TheDensityImageFillsThePlotAreaSampledLinearly) {
    HostRenderBackend host;
    PlotGPUData data = onWhite(6, 1);
    data.plotArea = {1, 0, 4, 1};
    data.densityTexture = host.makeTexture({0, 0, 0, 255, 255, 255, 255, 255}, 2, 1);  // black, white
    data.pointBuffer = host.makeBuffer(std::vector<PointVertexGPU>{{{0.5f, 0.5f}, {1, 0, 0, 1}}});
    data.pointCount = 1;
    const Image image = draw(data, 6, 1);
    const std::vector<uint8_t> grey{image.at(0, 0)[0], image.at(1, 0)[0], image.at(2, 0)[0],
                                    image.at(3, 0)[0], image.at(4, 0)[0], image.at(5, 0)[0]};
    EXPECT_EQ(grey, (std::vector<uint8_t>{255, 0, 64, 191, 255, 255}));
    EXPECT_EQ(image.at(0, 0), kWhite) << "no dot beside the density image";
}

// A translucent square cut into two triangles: each pixel inside blended once, whichever way the
// triangles wind, and the shared diagonal neither doubled nor left out.
TEST(PlotCloudRaster, TrianglesSharingAnEdgeBlendEachPixelOnce) {
    HostRenderBackend host;
    const ColorRGBA blue{0, 0, 1, 0.5f};
    const Float2 a{2, 2}, b{8, 2}, c{8, 8}, d{2, 8};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        std::vector<GeomVertexGPU> square = reversed ? std::vector<GeomVertexGPU>{{a, blue}, {c, blue}, {b, blue}, {a, blue}, {d, blue}, {c, blue}}
                                                     : std::vector<GeomVertexGPU>{{a, blue}, {b, blue}, {c, blue}, {a, blue}, {c, blue}, {d, blue}};
        square.push_back({{0, 0}, blue});  // a vertex short of a triangle is left out
        PlotGPUData data = onWhite(10, 10);
        data.polyGeomBuffer = host.makeBuffer(square);
        data.polyGeomVertexCount = int64_t(square.size());
        const Image image = draw(data, 10, 10);
        std::set<std::pair<int64_t, int64_t>> inside;
        for (int64_t y = 2; y < 8; ++y)
            for (int64_t x = 2; x < 8; ++x) inside.insert({x, y});
        EXPECT_EQ(image.otherThan(kWhite), inside);
        for (const auto& [x, y] : inside) ASSERT_EQ(image.at(x, y), (Pixel{127, 127, 255, 255})) << x << "," << y;
    }
}

TEST(PlotCloudRaster, VertexColoursAreInterpolatedAcrossATriangle) {
    HostRenderBackend host;
    PlotGPUData data = onWhite(2, 1);
    // Red at the left edge, blue at the right: the two pixel centres at a quarter and three quarters.
    data.polyGeomBuffer = host.makeBuffer(std::vector<GeomVertexGPU>{
        {{0, -10}, {1, 0, 0, 1}}, {{2, -10}, {0, 0, 1, 1}}, {{2, 10}, {0, 0, 1, 1}},
        {{0, -10}, {1, 0, 0, 1}}, {{2, 10}, {0, 0, 1, 1}}, {{0, 10}, {1, 0, 0, 1}}});
    data.polyGeomVertexCount = 6;
    const Image image = draw(data, 2, 1);
    EXPECT_EQ(image.at(0, 0), (Pixel{191, 0, 64, 255}));
    EXPECT_EQ(image.at(1, 0), (Pixel{64, 0, 191, 255}));
}

TEST(PlotCloudRaster, ObjectsOfAnotherBackendAreLeftOut) {
    plot_testing::RecordingRenderBackend other;
    PlotGPUData data = onWhite(4, 4);
    data.pointBuffer = other.makeBuffer(std::vector<PointVertexGPU>{{{1.5f, 1.5f}, {0, 0, 0, 1}}});
    data.pointCount = 1;
    data.polyGeomBuffer = other.makeBuffer(std::vector<GeomVertexGPU>{{{0, 0}, {0, 0, 0, 1}}, {{4, 0}, {0, 0, 0, 1}}, {{0, 4}, {0, 0, 0, 1}}});
    data.polyGeomVertexCount = 3;
    EXPECT_EQ(draw(data, 4, 4).otherThan(kWhite).size(), 0u);
    data.densityTexture = other.makeTexture(std::vector<uint8_t>(16 * 4, 0), 4, 4);
    EXPECT_EQ(draw(data, 4, 4).otherThan(kWhite).size(), 0u);
}

}  // namespace plot_cloud_raster_test
