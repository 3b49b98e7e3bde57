// Plots from a written sample through payload, GPU data and the plot encoder, rendered off screen
// and checked against what the core's records say should be where.
#include "GeometryOracle.h"
#include "GpuTestSupport.h"
#include "plots/PlotCatalog.h"

#include <QOpenGLFunctions_4_3_Core>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

using namespace sorvane;
using namespace sorvane::gpu_testing;
using kestrilo::ColorRGBA;
using kestrilo::GeomVertexGPU;
using kestrilo::PlotValue;

namespace {

// Two clusters: 300 events near (10000, 40000), high on the left, and 300 near (40000, 10000), low on
// the right; the top-right and bottom-left quarters of the plot stay empty.
std::vector<std::vector<float>> twoClusters() {
    // The fixed seed makes runs repeatable with one standard library. The distribution's results
    // may differ in another, so the tests compare with records built from the same sample rather
    // than with stored numbers.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-1500, 1500);
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 600; ++i) {
        const bool left = i % 2 == 0;
        // Values in braces are evaluated from left to right, so x always takes its jitter before
        // y. The third column climbs steadily from 0 to 47920.
        rows.push_back({(left ? 10000.0f : 40000.0f) + jitter(random), (left ? 40000.0f : 10000.0f) + jitter(random),
                        float(i * 80)});
    }
    return rows;
}

// Written once, on first use, and shared by all tests here. It is never deleted, so no destructor
// runs at exit; a test that wants another setting changes its own copy of an item or payload.
WrittenSample& sample() {
    static WrittenSample* shared = new WrittenSample(twoClusters());
    return *shared;
}

constexpr int kTarget = 512;  // a 256-pixel tile drawn at twice its size

kestrilo::PlotGPUData onGpu(const PlotValue::Dict& payload) { return gpuData(payload, GLRenderBackend::shared()); }

Rendered mustRender(const kestrilo::PlotGPUData& data, int side = kTarget) {
    std::optional<Rendered> image = render(data, side, side);
    // The failure is recorded, but the caller still gets an image of the right size, all zero, and
    // can go on reading pixels without touching an empty optional.
    if (!image) ADD_FAILURE() << "the render failed";
    return image.value_or(Rendered{side, side, 1, std::vector<uint8_t>(size_t(side) * side * 4, 0)});
}

// Bounds are in tile units, not pixels: 0 to 256 takes in the whole 512-pixel target.
int countNotWhite(const Rendered& image, float x0, float y0, float x1, float y1) {
    return image.countIn(x0, y0, x1, y1, [](const Pixel& p) { return !p.whiteOpaque(); });
}

// The OpenGL backend as it was before it offered buffers filled in place: every buffer is copied in
// from a finished array.
class CopyingBackend final : public kestrilo::RenderBackend {
protected:
    std::shared_ptr<kestrilo::GPUResource> createBuffer(std::span<const uint8_t> bytes) override {
        // Borrows the shared OpenGL backend for the copy and passes on only its handle, or null if
        // no buffer was made.
        const auto buffer = GLRenderBackend::shared().makeBuffer(bytes.data(), int64_t(bytes.size()));
        return buffer ? buffer->handle : nullptr;
    }
    std::shared_ptr<kestrilo::GPUResource> createTexture(std::span<const uint8_t> rgba, int64_t width,
                                                         int64_t height) override {
        const auto texture =
            GLRenderBackend::shared().makeTexture(std::vector<uint8_t>(rgba.begin(), rgba.end()), width, height);
        return texture ? texture->handle : nullptr;
    }
};

// What the GL buffer behind a core buffer holds, uploading it if it was not yet.
std::vector<uint8_t> uploadedBytes(const kestrilo::GPUBuffer& buffer) {
    GpuBufferObject* object = GLRenderBackend::buffer(buffer);
    // Each early return gives an empty vector, which cannot equal a non-empty set of records, so a
    // failed read-back fails the comparison too.
    if (!object) return {};
    // Makes the device's context usable for the calls below, so it has to stay in scope until the
    // last of them.
    DeviceContextScope scope(*GpuDevice::shared());
    if (!scope.ok()) return {};
    GL& gl = scope.gl();
    const GLuint name = object->glName(gl);
    // Zero is never the name of a buffer object in OpenGL.
    if (name == 0) return {};
    // Sized by the length the core buffer claims, so a wrong length shows as differing bytes.
    std::vector<uint8_t> bytes(size_t(buffer.byteLength), 0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, name);
    gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    // Unbound again so that later code does not find this buffer still attached.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    return bytes;
}

}  // namespace

TEST(PlotRender, DotsLandWhereThePayloadPutsThem) {
    REQUIRE_GPU();
    const PlotValue::Dict payload = sample().payload(sample().item("dot"));
    // The same payload goes two ways: Recorded keeps the records where the test can read them, and
    // onGpu makes the buffers that are drawn. Expected positions thus come from the records, not
    // from the image.
    const Recorded expected(payload);
    const auto dots = storedRecords<kestrilo::PointVertexGPU>(expected.data.pointBuffer);
    ASSERT_EQ(dots.size(), 600u);
    const kestrilo::PlotAreaGPU area = expected.data.plotArea;

    const Rendered image = mustRender(onGpu(payload));
    int missing = 0;
    for (const auto& dot : dots) {
        EXPECT_GE(dot.position.x, area.x);
        EXPECT_LE(dot.position.x, area.x + area.w);
        // Dots may overlap, so only the pixel at each dot's own position is asked about, not how
        // many pixels it covers.
        missing += image.atTile(dot.position.x, dot.position.y).whiteOpaque() ? 1 : 0;
    }
    EXPECT_EQ(missing, 0) << "every dot is drawn at its position";
    // The empty quarters of the plot are left white, clear of the frame line.
    const float inset = 4;
    // The band from 45 to 55 percent is left unchecked to keep clear of the clusters' sides. For
    // an area starting at 10 and 200 wide, x runs from 120 to 206.
    EXPECT_EQ(countNotWhite(image, area.x + area.w * 0.55f, area.y + inset, area.x + area.w - inset, area.y + area.h * 0.45f), 0);
    EXPECT_EQ(countNotWhite(image, area.x + inset, area.y + area.h * 0.55f, area.x + area.w * 0.45f, area.y + area.h - inset), 0);
    // And the clusters are where the events are: high on the left, low on the right.
    EXPECT_GT(countNotWhite(image, area.x, area.y, area.x + area.w * 0.4f, area.y + area.h * 0.4f), 100);
    EXPECT_GT(countNotWhite(image, area.x + area.w * 0.6f, area.y + area.h * 0.6f, area.x + area.w, area.y + area.h), 100);
}

TEST(PlotRender, PointsWrittenInPlaceDrawAsTheCopiedArraysDid) {
    REQUIRE_GPU();
    for (const char* type : {"dot", "pseudo"}) {
        SCOPED_TRACE(type);
        const PlotValue::Dict payload = sample().payload(sample().item(type));
        const Recorded expected(payload);  // records built as a finished array
        ASSERT_TRUE(expected.data.pointBuffer);
        CopyingBackend copying;
        // Three builds of one payload are compared: recorded, copied into OpenGL, and filled in
        // place. Bytes are held against the recorded one, pixels against the copied one.
        const kestrilo::PlotGPUData copied = gpuData(payload, copying);
        const kestrilo::PlotGPUData inPlace = onGpu(payload);
        ASSERT_TRUE(copied.pointBuffer && inPlace.pointBuffer);
        EXPECT_EQ(inPlace.pointCount, expected.data.pointCount);
        EXPECT_EQ(inPlace.pointBuffer->byteLength, expected.data.pointBuffer->byteLength);
        // Reads back from the GPU, so it would catch a record that was written but never uploaded.
        EXPECT_EQ(uploadedBytes(*inPlace.pointBuffer), RecordingRenderBackend::stored(expected.data.pointBuffer->handle).bytes)
            << "the GPU holds every record the builder wrote, and nothing else";

        const Rendered before = mustRender(copied), after = mustRender(inPlace);
        // Two blank images would also be equal, so this makes sure there is something to compare.
        EXPECT_GT(countNotWhite(after, 0, 0, 256, 256), 1000);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the image bytes.
        EXPECT_TRUE(before.bgra == after.bgra) << "the same pixels as the copied buffer";
    }
}

TEST(PlotRender, DensityColoursFollowTheImage) {
    REQUIRE_GPU();
    const PlotValue::Dict payload = sample().payload(sample().item("density"));
    const Recorded expected(payload);
    ASSERT_TRUE(expected.data.densityTexture);
    const auto& texture = RecordingRenderBackend::stored(expected.data.densityTexture->handle);
    const int tw = int(texture.width), th = int(texture.height);
    const kestrilo::PlotAreaGPU area = expected.data.plotArea;

    const Rendered image = mustRender(onGpu(payload));
    int compared = 0, coloured = 0, off = 0;
    // Every third pixel is enough for a smooth image, and the margin of three tile units keeps the
    // frame line out.
    for (int py = int((area.y + 3) * image.scale); py < int((area.y + area.h - 3) * image.scale); py += 3)
        for (int px = int((area.x + 3) * image.scale); px < int((area.x + area.w - 3) * image.scale); px += 3) {
            // Half a pixel is added to sample at the pixel's centre. At scale 2, with the area
            // starting at 40 and 200 wide, pixel 180 gives (90.25 - 40) / 200 = 0.25125.
            const float u = ((float(px) + 0.5f) / image.scale - area.x) / area.w;
            const float v = ((float(py) + 0.5f) / image.scale - area.y) / area.h;  // the image's first row is the top
            const auto want = sampleLinear(texture.bytes, tw, th, u, v);
            const float alpha = want[3] / 255;
            // Blends a colour that is not premultiplied over white. A channel of 100 with an alpha
            // of 51 gives 100 × 0.2 + 255 × 0.8 = 224.
            auto over = [alpha](float c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
            const Pixel got = image.at(px, py);
            ++compared;
            coloured += want[0] < 200 || want[1] < 200 || want[2] < 200 ? 1 : 0;
            // Six levels of slack allow for the rounding of the GPU's own filtering and blending.
            if (!got.near(over(want[0]), over(want[1]), over(want[2]), 255, 6)) ++off;
        }
    // Without this, an image that is white throughout could pass.
    EXPECT_GT(coloured, 50) << "the clusters colour part of the image";
    EXPECT_EQ(off, 0) << "of " << compared << " pixels compared";
}

TEST(PlotRender, HistogramFillsUnderItsCurve) {
    REQUIRE_GPU();
    const PlotValue::Dict payload = sample().payload(sample().item("hist"));
    const Recorded expected(payload);
    const auto triangles = storedRecords<GeomVertexGPU>(expected.data.polyGeomBuffer);
    ASSERT_GT(triangles.size(), 3u);
    const kestrilo::PlotAreaGPU area = expected.data.plotArea;

    const Rendered image = mustRender(onGpu(payload));
    int inside = 0, outside = 0, wrong = 0;
    for (float y = area.y + 4; y < area.y + area.h - 4; y += 1)
        for (float x = area.x + 4; x < area.x + area.w - 4; x += 1) {
            // A point turned down here counts as neither inside nor outside, so the totals below
            // hold only points that were compared.
            if (!settled(triangles, x, y, 1.5f)) continue;
            const Pixel got = image.atTile(x, y);
            // No colour means that no triangle covers the point, and the background must show
            // there.
            if (const auto colour = topColor(triangles, x, y)) {
                const auto want = overWhite(*colour);
                ++inside;
                wrong += got.near(want[0], want[1], want[2], 255, 6) ? 0 : 1;
            } else {
                ++outside;
                wrong += got.whiteOpaque() ? 0 : 1;
            }
        }
    // These floors keep the test from passing when nearly all points were skipped.
    EXPECT_GT(inside, 40);
    EXPECT_GT(outside, 1000);
    EXPECT_EQ(wrong, 0);
}

TEST(PlotRender, GateOutlinesInTheirColours) {
    REQUIRE_GPU();
    PlotValue::Dict payload = sample().payload(sample().item("dot"));
    // Taken before the gates are added, because the boxes are placed relative to the plot area.
    const kestrilo::PlotAreaGPU area = Recorded(payload).data.plotArea;
    const double x = area.x, y = area.y, w = area.w, h = area.h;
    // Boxes over the two empty quarters, so nothing but the outline is drawn there.
    auto box = [](double x0, double y0, double x1, double y1, const char* colour) {
        // The points are a flat list of x and y pairs. Four corners with closed set give four
        // edges, the last leading back to the first corner.
        return PlotValue(PlotValue::Dict{{"pts", PlotValue::List{x0, y0, x1, y0, x1, y1, x0, y1}},
                                         {"color", colour},
                                         {"lineWidth", 3.0},
                                         {"closed", true}});
    };
    payload["gates"] = PlotValue::List{box(x + 0.6 * w, y + 0.1 * h, x + 0.9 * w, y + 0.4 * h, "#ff0000"),
                                       box(x + 0.1 * w, y + 0.6 * h, x + 0.4 * w, y + 0.9 * h, "#0000ff")};
    const Recorded expected(payload);
    const auto triangles = storedRecords<GeomVertexGPU>(expected.data.gateGeomBuffer);
    // That is 48 vertices, or 16 triangles, eight to a box; the colour counts below rest on it.
    ASSERT_EQ(triangles.size(), 2u * 4 * 6) << "two closed boxes of four line quads";

    const Rendered image = mustRender(onGpu(payload));
    int red = 0, blue = 0, wrong = 0;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        // The centroid always lies inside its triangle, away from the edges where a neighbouring
        // pixel could be hit.
        const float cx = (triangles[i].position.x + triangles[i + 1].position.x + triangles[i + 2].position.x) / 3;
        const float cy = (triangles[i].position.y + triangles[i + 1].position.y + triangles[i + 2].position.y) / 3;
        // Looked up among all triangles because line quads may overlap at the corners, where the
        // one on top decides the colour.
        const auto colour = topColor(triangles, cx, cy);
        ASSERT_TRUE(colour);
        const auto want = overWhite(*colour);
        const Pixel got = image.atTile(cx, cy);
        if (!got.near(want[0], want[1], want[2], 255, 10)) ++wrong;
        red += want == std::array<int, 3>{255, 0, 0} ? 1 : 0;
        blue += want == std::array<int, 3>{0, 0, 255} ? 1 : 0;
    }
    EXPECT_EQ(red, 8);
    EXPECT_EQ(blue, 8);
    EXPECT_EQ(wrong, 0);
    // Inside each outline only the white background.
    EXPECT_EQ(countNotWhite(image, float(x + 0.65 * w), float(y + 0.15 * h), float(x + 0.85 * w), float(y + 0.35 * h)), 0);
    EXPECT_EQ(countNotWhite(image, float(x + 0.15 * w), float(y + 0.65 * h), float(x + 0.35 * w), float(y + 0.85 * h)), 0);
}

TEST(PlotRender, TickLabelsLeaveDarkPixelsWhereTheyAre) {
    REQUIRE_GPU();
    const PlotValue::Dict payload = sample().payload(sample().item("dot"));
    const Recorded expected(payload);
    const auto glyphs = storedRecords<kestrilo::GlyphVertexGPU>(expected.data.frameGlyphBuffer);
    ASSERT_GE(glyphs.size(), 6u) << "the frame has labelled ticks";

    kestrilo::PlotGPUData data = onGpu(payload);
    const Rendered image = mustRender(data);
    // Taking the count to zero leaves the labels out and everything else the same, so any
    // difference between the two images comes from the labels.
    data.frameGlyphVertexCount = 0;
    const Rendered unlabelled = mustRender(data);
    auto dark = [](const Pixel& p) { return p.dark(); };
    int quads = 0, labelledDark = 0, unlabelledDark = 0;
    // Six vertices make one glyph quad; their smallest and largest coordinates give the box to
    // search.
    for (size_t q = 0; q + 5 < glyphs.size(); q += 6) {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (size_t k = q; k < q + 6; ++k) {
            x0 = std::min(x0, glyphs[k].position.x), x1 = std::max(x1, glyphs[k].position.x);
            y0 = std::min(y0, glyphs[k].position.y), y1 = std::max(y1, glyphs[k].position.y);
        }
        ++quads;
        const int n = image.countIn(x0, y0, x1, y1, dark);
        labelledDark += n > 0 ? 1 : 0;
        // Adds up pixels, while the line above counts quads, so a single dark pixel without labels
        // is enough to fail.
        unlabelledDark += unlabelled.countIn(x0, y0, x1, y1, dark);
    }
    EXPECT_EQ(labelledDark, quads) << "every glyph quad holds dark pixels";
    EXPECT_EQ(unlabelledDark, 0) << "and they are the glyphs', not the frame's";
}

TEST(PlotRender, OpaqueAndTransparentBackgrounds) {
    REQUIRE_GPU();
    kestrilo::PlotItem item = sample().item("dot");
    const Rendered opaque = mustRender(onGpu(sample().payload(item)));
    // The item is this test's own copy, so the shared sample keeps its opaque background.
    item.opaqueBg = false;
    const Rendered clear = mustRender(onGpu(sample().payload(item)));
    EXPECT_TRUE(opaque.at(2, 2).whiteOpaque()) << opaque.at(2, 2);
    EXPECT_EQ(clear.at(2, 2).a, 0) << clear.at(2, 2);
    // The opposite corner, pixel 509 of 512, shows that the clearing reaches across the whole
    // target.
    EXPECT_EQ(clear.at(kTarget - 3, kTarget - 3).a, 0);
    // Drawn content is opaque on both.
    const Recorded expected(sample().payload(item));
    const auto dot = storedRecords<kestrilo::PointVertexGPU>(expected.data.pointBuffer).front();
    // Kept below 255 so that a dot that is not fully opaque at this pixel still passes.
    EXPECT_GT(clear.atTile(dot.position.x, dot.position.y).a, 200);
}

TEST(PlotRender, PayloadsBuiltOnAWorkerThreadDrawTheSame) {
    REQUIRE_GPU();
    const PlotValue::Dict payload = sample().payload(sample().item("dot"));
    kestrilo::PlotGPUData onWorker;
    // The worker only builds the data; drawing stays on the test's thread.
    std::thread worker([&] { onWorker = onGpu(payload); });
    // The join must come before onWorker is read, as nothing else orders the two threads.
    worker.join();
    const Rendered a = mustRender(onWorker), b = mustRender(onGpu(payload));
    EXPECT_EQ(a.bgra, b.bgra);
    // Guards the equality above against two empty images.
    EXPECT_GT(countNotWhite(a, 0, 0, 256, 256), 1000);
}

TEST(PlotScreenshots, EveryGraphKindOfAWrittenSample) {
    REQUIRE_GPU();
    for (const kestrilo::PlotCatalog::KeyLabel& graph : kestrilo::PlotCatalog::graphTypes()) {
        const std::string type(graph.key);
        SCOPED_TRACE(type);
        // Draws each type the catalog lists, so a type added there is covered without a change
        // here.
        const Rendered image = mustRender(onGpu(sample().payload(sample().item(type))));
        EXPECT_GT(countNotWhite(image, 0, 0, 256, 256), 500) << "something is drawn";
        // Stops here if the picture was not written, because file_size throws for a file that does
        // not exist.
        ASSERT_TRUE(savePng(image, "plot-" + type + ".png"));
        EXPECT_TRUE(std::filesystem::file_size(screenshotPath("plot-" + type + ".png")) > 1000);
    }
}
