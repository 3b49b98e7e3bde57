// The CPU drawing of a plot's events that prints and exports use, held against the GPU pipelines
// the screen uses: the same dots, density image and polygons give the same pixels.
#include "GpuTestSupport.h"

#include "plots/HostRenderBackend.h"
#include "plots/PlotCloudRaster.h"

#include <cstdint>
#include <random>

namespace cloud_raster_agreement_test {

using namespace sorvane;
using namespace sorvane::gpu_testing;

// The same events built twice: once for the GPU, once in memory for the CPU.
struct Pair {
    kestrilo::PlotGPUData gpu, host;
};

template <class Make>
Pair both(Make make) {
    Pair out;
    kestrilo::HostRenderBackend host;
    out.gpu = make(static_cast<kestrilo::RenderBackend&>(GLRenderBackend::shared()));
    out.host = make(static_cast<kestrilo::RenderBackend&>(host));
    return out;
}

// Pixels whose channels differ by more than two steps (the GPU's 8-bit blending rounds a little
// differently where translucent dots pile up), and the largest difference.
struct Difference {
    int64_t pixels = 0;
    int worst = 0;
};

Difference compare(const Pair& pair, int width, int height) {
    const std::optional<Rendered> gpu = render(pair.gpu, width, height);
    const std::optional<std::vector<uint8_t>> cpu = kestrilo::PlotCloudRaster::rasterize(pair.host, width, height);
    EXPECT_TRUE(gpu && cpu);
    Difference d;
    if (!gpu || !cpu) return d;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel g = gpu->at(x, y);
            const uint8_t* c = cpu->data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const int worst = std::max({std::abs(g.r - c[0]), std::abs(g.g - c[1]), std::abs(g.b - c[2]), std::abs(g.a - c[3])});
            d.worst = std::max(d.worst, worst);
            if (worst > 2) ++d.pixels;
        }
    return d;
}

TEST(CloudRasterAgreement, DotsOfEverySizeAndPlaceMatchTheGpu) {
    REQUIRE_GPU();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-2, 102), unit(0, 1);
    std::vector<kestrilo::PointVertexGPU> dots;
    for (int i = 0; i < 400; ++i)
        dots.push_back({{place(random), place(random)}, {unit(random), unit(random), unit(random), 0.2f + 0.8f * unit(random)}});
    // The last on a page, drawn at half and a third of the tile: each dot a share of a pixel.
    for (float size : {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, -1.0f}) {
        SCOPED_TRACE(size);
        const bool onPage = size < 0;
        const Pair pair = both([&](kestrilo::RenderBackend& backend) {
            kestrilo::PlotGPUData data;
            data.subPixelDotShares = onPage;
            data.opaqueBg = true;
            data.tileSize = {100, 100};
            data.pointBuffer = backend.makeBuffer(dots);
            data.pointCount = int64_t(dots.size());
            data.pointSizeCSS = onPage ? 1.0f : size;
            return data;
        });
        for (int target : onPage ? std::vector<int>{50, 33} : std::vector<int>{100, 150}) {
            SCOPED_TRACE(target);
            const Difference d = compare(pair, target, target);
            EXPECT_EQ(d.pixels, 0) << "worst channel difference " << d.worst;
        }
    }
}

TEST(CloudRasterAgreement, TheDensityImageAndPolygonsMatchTheGpu) {
    REQUIRE_GPU();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> texels(16 * 12 * 4);
    for (uint8_t& t : texels) t = uint8_t(byte(random));
    std::uniform_real_distribution<float> place(0, 120), unit(0, 1);
    std::vector<kestrilo::GeomVertexGPU> triangles;
    for (int i = 0; i < 30; ++i) {
        const kestrilo::ColorRGBA colour{unit(random), unit(random), unit(random), 0.3f + 0.7f * unit(random)};
        for (int k = 0; k < 3; ++k) triangles.push_back({{place(random), place(random)}, colour});
    }
    const Pair pair = both([&](kestrilo::RenderBackend& backend) {
        kestrilo::PlotGPUData data;
        data.opaqueBg = true;
        data.tileSize = {120, 120};
        data.plotArea = {10.3f, 7.6f, 97.1f, 101.4f};
        data.densityTexture = backend.makeTexture(texels, 16, 12);
        data.polyGeomBuffer = backend.makeBuffer(triangles);
        data.polyGeomVertexCount = int64_t(triangles.size());
        return data;
    });
    for (int target : {120, 233}) {
        SCOPED_TRACE(target);
        const Difference d = compare(pair, target, target);
        EXPECT_EQ(d.pixels, 0) << "worst channel difference " << d.worst;
    }
}

// Translucent squares cut along both diagonals, their edges and corners on pixel centres: a centre
// on an edge is drawn by the same one triangle on both sides, never twice or not at all.
TEST(CloudRasterAgreement, EdgesThroughPixelCentresFallAsOnTheGpu) {
    REQUIRE_GPU();
    std::vector<kestrilo::GeomVertexGPU> triangles;
    const kestrilo::ColorRGBA colour{0.1f, 0.4f, 0.9f, 0.5f};
    for (float x0 : {4.5f, 20.5f, 37.0f})
        for (float side : {6.0f, 11.0f}) {
            const float y0 = x0 / 2 + 3.5f, x1 = x0 + side, y1 = y0 + side, cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            const kestrilo::Float2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (int k = 0; k < 4; ++k)
                for (kestrilo::Float2 p : {corners[k], corners[(k + 1) % 4], kestrilo::Float2{cx, cy}}) triangles.push_back({p, colour});
        }
    const Pair pair = both([&](kestrilo::RenderBackend& backend) {
        kestrilo::PlotGPUData data;
        data.opaqueBg = true;
        data.tileSize = {60, 40};
        data.polyGeomBuffer = backend.makeBuffer(triangles);
        data.polyGeomVertexCount = int64_t(triangles.size());
        return data;
    });
    const Difference d = compare(pair, 60, 40);
    EXPECT_EQ(d.pixels, 0) << "worst channel difference " << d.worst;
}

}  // namespace cloud_raster_agreement_test
