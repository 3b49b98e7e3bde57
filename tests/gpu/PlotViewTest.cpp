// The plot encoder's rules on small hand-made plots, and the view drawing from the plot data store.
#include "GeometryOracle.h"
#include "GpuTestSupport.h"
#include "gpu/OffscreenTarget.h"
#include "plots/PlotDataStore.h"

#include <QOpenGLFunctions_4_3_Core>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace sorvane;
using namespace sorvane::gpu_testing;
using kestrilo::ColorRGBA;
using kestrilo::GeomVertexGPU;
using kestrilo::PlotGPUData;

namespace {

constexpr ColorRGBA kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

// Two triangles that share the diagonal from (x1, y0) to (x0, y1), six vertices with no index
// list, so a count of 6 draws the whole square. Coordinates are tile units with y growing
// downwards.
std::vector<GeomVertexGPU> quad(float x0, float y0, float x1, float y1, ColorRGBA c) {
    return {{{x0, y0}, c}, {{x1, y0}, c}, {{x0, y1}, c}, {{x0, y1}, c}, {{x1, y0}, c}, {{x1, y1}, c}};
}

// A 200 × 200 tile: a red square as polygon content, a blue frame square, no points.
PlotGPUData handMade(float tileW = 200, float tileH = 200) {
    // Only tileSize follows the arguments. The squares and the plot area keep their numbers, so a
    // 400-unit tile drawn 200 pixels wide shows the red square at 10 to 30 instead of 20 to 60.
    kestrilo::RenderBackend& backend = GLRenderBackend::shared();
    PlotGPUData data;
    data.kind = PlotGPUData::Kind::hist;
    data.tileSize = {tileW, tileH};
    data.plotArea = {0, 0, 200, 200};
    data.opaqueBg = true;
    const auto poly = quad(20, 20, 60, 60, kRed), frame = quad(120, 120, 160, 160, kBlue);
    data.polyGeomBuffer = backend.makeBuffer(poly);
    // Counts are in vertices, not bytes or triangles: 6 for each square.
    data.polyGeomVertexCount = int64_t(poly.size());
    data.frameGeomBuffer = backend.makeBuffer(frame);
    data.frameGeomVertexCount = int64_t(frame.size());
    return data;
}

// Replaces the point buffer and count, so a second call would leave just the later point.
void addPoint(PlotGPUData& data, float x, float y, float sizeCSS) {
    const std::vector<kestrilo::PointVertexGPU> points = {{{x, y}, kRed}};
    data.pointBuffer = GLRenderBackend::shared().makeBuffer(points);
    data.pointCount = 1;
    data.pointSizeCSS = sizeCSS;
}

// Scans row by row and keeps the longest unbroken run of red. The run starts again at 0 on each
// row and at each pixel of another colour, so a lone point gives its width and an image without
// red gives 0.
int widestRedRun(const Rendered& image) {
    int widest = 0;
    for (int y = 0; y < image.height; ++y) {
        int run = 0;
        for (int x = 0; x < image.width; ++x) {
            run = image.at(x, y).near(255, 0, 0, 255, 10) ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return widest;
}

}  // namespace

TEST(PlotEncoder, PointsAreSizedInDrawablePixels) {
    REQUIRE_GPU();
    // The factor is 400 / 200 = 2: a size of 3 gives 6 pixels, while 0.4 gives 0.8 and 0.25 gives
    // 0.5, which are both raised to 1.
    struct Row {
        float sizeCSS;
        int width;
    };
    // A 200-pixel tile drawn 400 pixels wide doubles the point size; below 1 it is raised to 1.
    for (const Row row : {Row{3, 6}, Row{0.4f, 1}, Row{0.25f, 1}}) {
        SCOPED_TRACE(row.sizeCSS);
        PlotGPUData data;
        data.tileSize = {200, 200};
        data.opaqueBg = true;
        // 100.25 × 2 = 200.5, the middle of pixel 200. A one-pixel point on a pixel border could
        // land on either neighbour and make the width depend on rounding.
        addPoint(data, 100.25f, 100.25f, row.sizeCSS);  // the centre of a target pixel
        const std::optional<Rendered> image = render(data, 400, 400);
        ASSERT_TRUE(image);
        EXPECT_EQ(widestRedRun(*image), row.width);
    }
}

TEST(PlotEncoder, WithADensityImageNoPointIsDrawn) {
    REQUIRE_GPU();
    PlotGPUData data = handMade();
    // The point lies clear of both squares, so red at (40, 140) can come from the point alone. The
    // first render proves that it shows there, which gives its absence in the second render a
    // meaning.
    addPoint(data, 40, 140, 20);
    const std::optional<Rendered> withPoint = render(data, 200, 200);
    ASSERT_TRUE(withPoint);
    EXPECT_TRUE(withPoint->atTile(40, 140).near(255, 0, 0, 255)) << "points draw without a density image";

    std::vector<uint8_t> green(4 * 4 * 4);
    // Each step sets the green and alpha bytes of one RGBA texel. Red and blue stay 0 from the
    // vector, so all 16 texels are opaque green.
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
    data.densityTexture = GLRenderBackend::shared().makeTexture(green, 4, 4);
    // The area now spans x 0 to 100 and y 100 to 200, which takes in the point at (40, 140) and
    // leaves out (150, 50).
    data.plotArea = {0, 100, 100, 100};
    const std::optional<Rendered> image = render(data, 200, 200);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->atTile(40, 140).near(0, 255, 0, 255)) << image->atTile(40, 140);
    EXPECT_TRUE(image->atTile(150, 50).whiteOpaque()) << "the quad covers the plot area only";
    EXPECT_TRUE(image->atTile(40, 40).near(255, 0, 0, 255)) << "polygons lie over the density image";
}

TEST(PlotEncoder, AZeroTileDrawsContentButNoFrame) {
    REQUIRE_GPU();
    // The first pair is the control with a real tile. The other two have one side of 0 each, so a
    // check of just the width or just the height would fail here.
    for (const auto& [w, h] : std::vector<std::pair<float, float>>{{200, 200}, {0, 200}, {200, 0}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::optional<Rendered> image = render(handMade(w, h), 200, 200);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->at(40, 40).near(255, 0, 0, 255)) << image->at(40, 40);
        const bool tiled = w > 0 && h > 0;
        // Comparing the colour test with the flag covers both directions: blue must be there for
        // 200 x 200 and must be missing for the two zero tiles.
        EXPECT_EQ(image->at(140, 140).near(0, 0, 255, 255), tiled) << image->at(140, 140);
    }
}

TEST(PlotEncoder, CountsBeyondTheBufferAreNotRead) {
    REQUIRE_GPU();
    PlotGPUData data = handMade();
    // The buffer holds 6 vertices. The red square must still appear, so an oversized count may not
    // make the encoder drop the polygons either.
    data.polyGeomVertexCount = 1'000'000;  // a record that claims more than its buffer holds
    const std::optional<Rendered> image = render(data, 200, 200);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->at(40, 40).near(255, 0, 0, 255));
}

TEST(OffscreenReadBack, SizesAndClear) {
    REQUIRE_GPU();
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    // A refused size gives an empty optional. That differs from a valid size without data, which
    // gives an image of zeros below.
    EXPECT_FALSE(renderPlotOffscreenPixels(std::nullopt, 0, 10, pipelines));
    EXPECT_FALSE(renderPlotOffscreenPixels(std::nullopt, 10, -1, pipelines));
    EXPECT_FALSE(renderPlotOffscreenPixels(std::nullopt, 1 << 20, 4, pipelines)) << "beyond the renderbuffer limit";
    const auto empty = renderPlotOffscreenPixels(std::nullopt, 2, 2, pipelines);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::vector<uint8_t>(16, 0)) << "no data: transparent";
    // No buffers are set, so the background alone fills the 2 x 2 x 4 = 16 bytes. White reads the
    // same in each channel order; the order is left to the next test.
    PlotGPUData white;
    white.opaqueBg = true;
    EXPECT_EQ(*renderPlotOffscreenPixels(white, 2, 2, pipelines), std::vector<uint8_t>(16, 255));
}

TEST(OffscreenReadBack, RowsTopFirstInBlueGreenRedAlpha) {
    REQUIRE_GPU();
    PlotGPUData data;
    data.tileSize = {4, 4};
    // The tile is 4 units on 4 pixels, so one unit is one pixel: blue fills row 0 and green fills
    // row 3.
    const auto top = quad(0, 0, 4, 1, kBlue), bottom = quad(0, 3, 4, 4, kGreen);
    std::vector<GeomVertexGPU> both = top;
    both.insert(both.end(), bottom.begin(), bottom.end());
    data.polyGeomBuffer = GLRenderBackend::shared().makeBuffer(both);
    data.polyGeomVertexCount = int64_t(both.size());
    const auto pixels = renderPlotOffscreenPixels(data, 4, 4, GLPlotPipelines::shared());
    ASSERT_TRUE(pixels);
    // Blue comes out as 255, 0, 0, 255 just when the blue byte is first; in RGBA order it would be
    // 0, 0, 255, 255. Green has the same bytes in both orders, so its check at the end tells about
    // the row order.
    EXPECT_EQ(std::vector<uint8_t>(pixels->begin(), pixels->begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(pixels->end() - 4, pixels->end()), (std::vector<uint8_t>{0, 255, 0, 255}));
    // A row is 4 × 4 = 16 bytes, so index 19 is the alpha of the first pixel in row 1. Neither
    // quad reaches that row and opaqueBg was not set.
    EXPECT_EQ((*pixels)[4 * 4 * 1 + 3], 0) << "the second row is left clear";
}

// Shows a real view for each test and records its onRendered calls. A skip or fatal failure in
// SetUp keeps the test body from running, so the bodies can rely on an exposed window.
class PlotViewWidget : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device";
        view.resize(200, 200);
        // Set before show(), so that no frame can be drawn without the callback in place.
        view.onRendered = [this](const std::string& id) { rendered.push_back(id); };
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void TearDown() override {
        // The store outlives the test. A plot left under "gpu-view-b" would break the test that
        // counts on its data being absent at first.
        for (const char* id : {"gpu-view-a", "gpu-view-b"}) kestrilo::PlotDataStore::shared().evict(id);
    }
    // Asks for a frame and waits until it has been drawn.
    bool drawOnce() {
        // The spy must exist before update(), which only schedules a paint; qWaitFor then runs the
        // event loop. After 5 seconds without a swap the result is false.
        QSignalSpy swapped(&view, &QOpenGLWidget::frameSwapped);
        view.update();
        return QTest::qWaitFor([&] { return swapped.count() > 0; }, 5000);
    }

    PlotGLView view;
    // One entry for each call, in order, so a repeated call shows up as well as a missing one.
    std::vector<std::string> rendered;
};

TEST_F(PlotViewWidget, TellsTheFirstFrameWithContentOnce) {
    kestrilo::PlotDataStore::shared().store("gpu-view-a", handMade());
    view.plotId = "gpu-view-a";
    ASSERT_TRUE(drawOnce());
    // A second frame of the same plot must add no entry to the list.
    ASSERT_TRUE(drawOnce());
    EXPECT_EQ(rendered, std::vector<std::string>{"gpu-view-a"});
    EXPECT_EQ(view.renderedPlotId, "gpu-view-a");
    const QImage frame = view.grabFramebuffer();
    EXPECT_EQ(frame.pixelColor(40, 40), QColor(255, 0, 0)) << "the view draws the stored plot";

    view.plotId = "gpu-view-b";  // its data is not there yet: a clear frame and no call
    ASSERT_TRUE(drawOnce());
    EXPECT_EQ(rendered.size(), 1u);
    // Alpha 0 also shows that the picture of the previous plot does not linger under the new id.
    EXPECT_EQ(view.grabFramebuffer().pixelColor(40, 40).alpha(), 0);
    // The id stays the same here, so the second call follows from content arriving and not from a
    // change of id. The test asks for the frame itself; storing alone is not shown to cause a
    // redraw.
    kestrilo::PlotDataStore::shared().store("gpu-view-b", handMade());
    ASSERT_TRUE(drawOnce());
    EXPECT_EQ(rendered, (std::vector<std::string>{"gpu-view-a", "gpu-view-b"}));
}

TEST_F(PlotViewWidget, GatesAndFrameAloneAreNotContent) {
    PlotGPUData data = handMade();
    // Takes away the red square and its count together, which leaves the blue frame as the sole
    // geometry.
    data.polyGeomBuffer.reset();
    data.polyGeomVertexCount = 0;
    kestrilo::PlotDataStore::shared().store("gpu-view-a", data);
    view.plotId = "gpu-view-a";
    ASSERT_TRUE(drawOnce());
    EXPECT_TRUE(rendered.empty());
    EXPECT_EQ(view.grabFramebuffer().pixelColor(140, 140), QColor(0, 0, 255)) << "the frame is still drawn";
    // With this attribute Qt passes mouse events on to the widget beneath the view.
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The device context renders at one tile size, the view at another, then the device context at
// the view's: the programs are shared, so the tile the device context sends last is the value the
// view stored. Its frame must still use it rather than its own earlier one.
TEST_F(PlotViewWidget, AnOffscreenRenderAfterTheViewDrawsAtItsOwnTile) {
    // Leaves the device context with a 400-unit tile, at which the red square covers pixels 10 to
    // 30. At 200 units it covers 20 to 60, so (15, 15) and (50, 50) tell a stale tile from the
    // right one.
    ASSERT_TRUE(renderPlotOffscreenPixels(handMade(400, 400), 200, 200, GLPlotPipelines::shared()));
    kestrilo::PlotDataStore::shared().store("gpu-view-a", handMade());
    view.plotId = "gpu-view-a";
    ASSERT_TRUE(drawOnce());
    const auto pixels = renderPlotOffscreenPixels(handMade(), 200, 200, GLPlotPipelines::shared());
    ASSERT_TRUE(pixels);
    const Rendered image{200, 200, 1, *pixels};
    EXPECT_TRUE(image.at(50, 50).near(255, 0, 0, 255)) << "inside the square at (20, 20)-(60, 60): " << image.at(50, 50);
    EXPECT_FALSE(image.at(15, 15).near(255, 0, 0, 255)) << "where the square lies at the 400-unit tile";
}

TEST(OffscreenReadBack, AFailedRenderIsNoImage) {
    REQUIRE_GPU();
    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    std::optional<OffscreenTarget> target = OffscreenTarget::make(scope.gl(), 8, 8, 1);
    ASSERT_TRUE(target);
    target->bind();
    EXPECT_TRUE(target->readBGRA()) << "a clean render reads back";
    // Bound again as before the first read, so the GL error below is the one difference between
    // the two reads.
    target->bind();
    // Never made: the driver reports an error, which it also prints (the window tests fail on such a
    // line), so what it prints here is taken aside and looked at.
    ::testing::internal::CaptureStderr();
    scope.gl().glBindTexture(GL_TEXTURE_2D, 0x7fffffff);
    EXPECT_FALSE(target->readBGRA());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Mesa prints GL errors when this variable is set. Elsewhere the text may be empty, so it is
    // checked just in this case.
    if (std::getenv("MESA_DEBUG")) {
        EXPECT_NE(printed.find("GL_INVALID_OPERATION"), std::string::npos) << printed;
    }
}

TEST(OffscreenReadBack, SampleCountsTheDeviceLacksFallBackToOneLoggedOnce) {
    REQUIRE_GPU();
    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    const int samples = GpuDevice::shared()->msaaSampleCount();
    // A device with a single sample has no multisampled target to make, so this part is left out
    // there.
    if (samples >= 2) {
        const auto msaa = OffscreenTarget::make(scope.gl(), 8, 8, samples);
        ASSERT_TRUE(msaa);
        EXPECT_EQ(msaa->samples(), samples);
    }
    ::testing::internal::CaptureStderr();
    // Asked for twice within one capture: comparing the whole output with a single line fails if
    // the second fallback logs again.
    const auto first = OffscreenTarget::make(scope.gl(), 8, 8, 1000);
    const auto second = OffscreenTarget::make(scope.gl(), 8, 8, 1000);
    const std::string output = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->samples(), 1);
    // Once in the process: empty when another test of this program forced a fallback first.
    const std::string line = "[Sorvane] multisampled off-screen target unavailable; drawing with one sample\n";
    EXPECT_TRUE(output == line || output.empty()) << output;
}
