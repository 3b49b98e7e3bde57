// The plot view keeps its drawn events and draws only gates, frame and ticks over them while the
// events stay: every frame must equal a full draw of all layers, read back pixel for pixel.
#include "GpuTestSupport.h"
#include "gpu/PlotEventLayer.h"
#include "plots/PlotDataStore.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace plot_event_layer_test {

using namespace sorvane;
using kestrilo::ColorRGBA;
using kestrilo::GeomVertexGPU;
using kestrilo::PlotGPUData;
using kestrilo::PointVertexGPU;

const std::string kPlotId = "gpu-event-layer";

std::vector<GeomVertexGPU> quad(float x0, float y0, float x1, float y1, ColorRGBA c) {
    return {{{x0, y0}, c}, {{x1, y0}, c}, {{x0, y1}, c}, {{x0, y1}, c}, {{x1, y0}, c}, {{x1, y1}, c}};
}

void setGate(PlotGPUData& data, float x0, float y0) {
    // Translucent, so a gate blended under the dots instead of over them shows.
    const auto gate = quad(x0, y0, x0 + 70, y0 + 50, ColorRGBA{0.9f, 0.1f, 0.4f, 0.55f});
    data.gateGeomBuffer = GLRenderBackend::shared().makeBuffer(gate);
    data.gateGeomVertexCount = int64_t(gate.size());
}

// A 200 × 200 tile: translucent dots over a polygon, a gate and a frame over both.
PlotGPUData dotPlot() {
    kestrilo::RenderBackend& backend = GLRenderBackend::shared();
    PlotGPUData data;
    data.kind = PlotGPUData::Kind::dot;
    data.tileSize = {200, 200};
    data.plotArea = {10, 10, 180, 180};
    data.opaqueBg = true;
    std::vector<PointVertexGPU> points;
    for (int i = 0; i < 400; ++i)
        points.emplace_back(kestrilo::Float2{12.5f + float(i % 20) * 9, 12.5f + float(i / 20) * 9},
                            ColorRGBA{0.1f, 0.2f + float(i % 7) * 0.1f, 0.8f, 0.6f});
    data.pointBuffer = backend.makeBuffer(points);
    data.pointCount = int64_t(points.size());
    data.pointSizeCSS = 3;
    const auto poly = quad(30, 130, 90, 170, ColorRGBA{0.2f, 0.7f, 0.2f, 0.5f});
    data.polyGeomBuffer = backend.makeBuffer(poly);
    data.polyGeomVertexCount = int64_t(poly.size());
    const auto frame = quad(0, 195, 200, 200, ColorRGBA{0.2f, 0.2f, 0.2f, 1});
    data.frameGeomBuffer = backend.makeBuffer(frame);
    data.frameGeomVertexCount = int64_t(frame.size());
    setGate(data, 40, 40);
    return data;
}

PlotGPUData densityPlot() {
    PlotGPUData data = dotPlot();
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(i * 3), rgba[i + 1] = 90, rgba[i + 2] = uint8_t(255 - i), rgba[i + 3] = 200;
    }
    data.kind = PlotGPUData::Kind::density;
    data.densityTexture = GLRenderBackend::shared().makeTexture(rgba, 8, 8);
    return data;
}

// The view's framebuffer as BGRA rows top first, the layout of the off-screen read-back. The view
// reads its pixels back as premultiplied, so staying premultiplied keeps the bytes as drawn.
std::vector<uint8_t> bgraOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < argb.height(); ++y) {
        const uchar* row = argb.constScanLine(y);
        bytes.insert(bytes.end(), row, row + size_t(argb.width()) * 4);
    }
    return bytes;
}

class PlotViewEventLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device";
        view.resize(200, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.plotId = kPlotId;
    }
    void TearDown() override { kestrilo::PlotDataStore::shared().evict(kPlotId); }

    // Stores data, lets the view draw it, and holds its frame equal to all layers drawn at once.
    void expectFrameEqualsFullDraw(const PlotGPUData& data) {
        kestrilo::PlotDataStore::shared().store(kPlotId, data);
        const QImage frame = view.grabFramebuffer();
        ASSERT_FALSE(frame.isNull());
        const auto full = renderPlotOffscreenPixels(data, frame.width(), frame.height(), GLPlotPipelines::shared());
        ASSERT_TRUE(full);
        const std::vector<uint8_t> shown = bgraOf(frame);
        ASSERT_EQ(shown.size(), full->size());
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != (*full)[i];
        EXPECT_EQ(differing, 0u) << "bytes that differ from a full draw";
    }

    PlotGLView view;
};


TEST_F(PlotViewEventLayer, GateMovesReuseTheEventsAndMatchAFullDraw) {
    for (PlotGPUData data : {dotPlot(), densityPlot()}) {
        SCOPED_TRACE(data.densityTexture ? "density" : "dots");
        expectFrameEqualsFullDraw(data);
        const int64_t drawn = view.eventLayerDraws();
        EXPECT_GE(drawn, 1);
        for (float x : {60.0f, 85.0f, 120.0f}) {  // a gate dragged: new outline, the same events
            setGate(data, x, x / 2);
            expectFrameEqualsFullDraw(data);
        }
        EXPECT_EQ(view.eventLayerDraws(), drawn) << "gate moves redrew the events";
    }
}

TEST_F(PlotViewEventLayer, NewEventsSettingsOrSizeRedrawTheLayer) {
    PlotGPUData data = dotPlot();
    expectFrameEqualsFullDraw(data);
    struct Change {
        const char* what;
        std::function<void(PlotGPUData&)> apply;
    };
    const std::vector<Change> changes = {
        {"point size", [](PlotGPUData& d) { d.pointSizeCSS = 5; }},
        {"fewer points", [](PlotGPUData& d) { d.pointCount = 150; }},
        {"new events", [](PlotGPUData& d) { d.pointBuffer = dotPlot().pointBuffer; }},
        {"plot area", [](PlotGPUData& d) { d.plotArea = {20, 20, 160, 160}; }},
        {"transparent background", [](PlotGPUData& d) { d.opaqueBg = false; }},
        {"density image", [](PlotGPUData& d) { d.densityTexture = densityPlot().densityTexture; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const int64_t before = view.eventLayerDraws();
        change.apply(data);
        expectFrameEqualsFullDraw(data);
        EXPECT_EQ(view.eventLayerDraws(), before + 1);
    }
    const int64_t before = view.eventLayerDraws();
    view.resize(260, 180);
    expectFrameEqualsFullDraw(data);
    EXPECT_EQ(view.eventLayerDraws(), before + 1) << "a new size draws the events again";
}

TEST_F(PlotViewEventLayer, AFrameWithoutEventsKeepsNoLayer) {
    PlotGPUData data = dotPlot();
    data.pointBuffer.reset();
    data.pointCount = 0;
    data.polyGeomBuffer.reset();
    data.polyGeomVertexCount = 0;
    expectFrameEqualsFullDraw(data);
    EXPECT_EQ(view.eventLayerDraws(), 0);
}

// Dots other than dotPlot's, in another buffer: new events over the same gates and frame.
PlotGPUData withOtherDots(PlotGPUData data) {
    std::vector<PointVertexGPU> points;
    for (int i = 0; i < 400; ++i)
        points.emplace_back(kestrilo::Float2{14.0f + float(i % 25) * 7, 16.0f + float(i / 25) * 10},
                            ColorRGBA{0.8f, 0.3f + float(i % 5) * 0.1f, 0.1f, 0.7f});
    data.pointBuffer = GLRenderBackend::shared().makeBuffer(points);
    data.pointCount = int64_t(points.size());
    return data;
}

// The events drawn a hundred dots a frame, as millions are on a slow rasteriser.
class PlotViewEventSteps : public PlotViewEventLayer {
protected:
    void SetUp() override {
        PlotViewEventLayer::SetUp();
        PlotEventLayer::setStepLimits({.seconds = 60, .maxPoints = 100});
    }
    void TearDown() override {
        PlotEventLayer::setStepLimits({});
        PlotViewEventLayer::TearDown();
    }
    // Frames until the events are drawn to the end.
    int framesToFinish() {
        const int64_t drawn = view.eventLayerDraws();
        int frames = 0;
        while (view.eventLayerDraws() == drawn && frames < 100) {
            (void)view.grabFramebuffer();
            ++frames;
        }
        return frames;
    }
    // The view's frame as it stands, against all layers of data drawn at once.
    size_t bytesDifferingFrom(const PlotGPUData& data) {
        const QImage frame = view.grabFramebuffer();
        const auto full = renderPlotOffscreenPixels(data, frame.width(), frame.height(), GLPlotPipelines::shared());
        if (!full) return SIZE_MAX;
        const std::vector<uint8_t> shown = bgraOf(frame);
        size_t differing = shown.size() == full->size() ? 0 : SIZE_MAX;
        for (size_t i = 0; differing != SIZE_MAX && i < shown.size(); ++i) differing += shown[i] != (*full)[i];
        return differing;
    }
};

TEST_F(PlotViewEventSteps, DotsDrawnInStepsEndAsOneDrawAndGoOnBetweenFrames) {
    const PlotGPUData data = dotPlot();
    kestrilo::PlotDataStore::shared().store(kPlotId, data);
    QSignalSpy swapped(&view, &QOpenGLWidget::frameSwapped);
    // 400 dots, 100 a frame: the fourth frame draws the last and the polygon over them.
    EXPECT_EQ(framesToFinish(), 4);
    EXPECT_EQ(view.eventLayerDraws(), 1);
    EXPECT_EQ(bytesDifferingFrom(data), 0u) << "a draw in steps differs from one draw";
    // Unasked, the view goes on between frames, in later turns of the event loop, and shows the new
    // events once they are in: the steps between show nothing, as the finished events stand.
    const PlotGPUData other = withOtherDots(data);
    const int64_t steps = view.eventLayerSteps();
    const int framesBefore = int(swapped.count());
    kestrilo::PlotDataStore::shared().store(kPlotId, other);
    view.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.eventLayerDraws() == 2; }, 10000));
    QTest::qWait(100);  // room for any frame the last step asks for, and any after it
    EXPECT_EQ(view.eventLayerSteps() - steps, 4);
    EXPECT_GE(int(swapped.count()) - framesBefore, 2) << "the finished events were not shown";
    EXPECT_LE(int(swapped.count()) - framesBefore, 3) << "frames were shown for steps that change no pixel";
    EXPECT_EQ(bytesDifferingFrom(other), 0u);
}

TEST_F(PlotViewEventSteps, TheLastFinishedEventsStandUntilTheNewAreIn) {
    const PlotGPUData before = dotPlot();
    kestrilo::PlotDataStore::shared().store(kPlotId, before);
    framesToFinish();
    const PlotGPUData after = withOtherDots(before);
    kestrilo::PlotDataStore::shared().store(kPlotId, after);
    EXPECT_EQ(bytesDifferingFrom(before), 0u) << "a half-drawn layer was shown over the finished one";
    // Dots half streamed by the steps serve a whole draw elsewhere (an export, which uploads them), and
    // the steps go on from that upload.
    EXPECT_NE(bytesDifferingFrom(after), 0u);
    const auto exported = gpu_testing::render(after, 200, 200);
    const auto fresh = gpu_testing::render(withOtherDots(before), 200, 200);  // the same dots, never drawn in steps
    ASSERT_TRUE(exported && fresh);
    EXPECT_EQ(exported->bgra, fresh->bgra) << "a whole draw after the steps began lost dots";
    framesToFinish();
    EXPECT_EQ(bytesDifferingFrom(after), 0u);
}

TEST_F(PlotViewEventSteps, NewerEventsDuringTheStepsStartThemAgain) {
    const PlotGPUData first = dotPlot();
    kestrilo::PlotDataStore::shared().store(kPlotId, first);
    (void)view.grabFramebuffer();
    (void)view.grabFramebuffer();  // half of first's dots drawn
    const PlotGPUData second = withOtherDots(first);
    kestrilo::PlotDataStore::shared().store(kPlotId, second);
    EXPECT_EQ(framesToFinish(), 4) << "the newer events were not drawn from their start";
    EXPECT_EQ(view.eventLayerDraws(), 1) << "the older events were finished as well";
    EXPECT_EQ(view.eventLayerDrawsAbandoned(), 1);
    EXPECT_EQ(bytesDifferingFrom(second), 0u);

    // Back to events already shown mid-draw: they are shown at once and the draw is given up.
    kestrilo::PlotDataStore::shared().store(kPlotId, withOtherDots(first));
    (void)view.grabFramebuffer();
    kestrilo::PlotDataStore::shared().store(kPlotId, second);
    EXPECT_EQ(bytesDifferingFrom(second), 0u);
    EXPECT_EQ(view.eventLayerDraws(), 1);
    EXPECT_EQ(view.eventLayerDrawsAbandoned(), 2);
}

TEST_F(PlotViewEventSteps, ADensityImageIsDrawnInOneFrame) {
    const PlotGPUData data = densityPlot();
    kestrilo::PlotDataStore::shared().store(kPlotId, data);
    EXPECT_EQ(framesToFinish(), 1);
    EXPECT_EQ(bytesDifferingFrom(data), 0u);
}

TEST(PlotViewEventLayerContext, MovedIntoAnotherWindowItDrawsTheEventsAgain) {
    REQUIRE_GPU();
    auto first = std::make_unique<QWidget>();
    auto* view = new PlotGLView(first.get());
    view->plotId = kPlotId;
    view->resize(200, 200);
    first->resize(200, 200);
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    const PlotGPUData data = dotPlot();
    kestrilo::PlotDataStore::shared().store(kPlotId, data);
    const QImage before = view->grabFramebuffer();
    QWidget second;
    second.resize(200, 200);
    view->setParent(&second);  // a new top level, whose context may be another
    view->show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    first.reset();
    const QImage after = view->grabFramebuffer();
    EXPECT_EQ(bgraOf(after), bgraOf(before)) << "the events were lost with the old window";
    delete view;
    kestrilo::PlotDataStore::shared().evict(kPlotId);
}

}  // namespace plot_event_layer_test
