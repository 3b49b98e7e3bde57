// A pseudocolour plot's dots are drawn a bounded step per turn of the event loop, so the window answers
// while millions are drawn: the finished frame equals the whole draw at once, other work runs between
// the steps, and a refresh during them starts the newer events' draw afresh.
#include "PlotWindowFixture.h"

#include "gpu/GLPlotPipelines.h"
#include "gpu/PlotEventLayer.h"
#include "gpu/PlotGLView.h"

#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace pseudocolour_steps_test {

using sorvane::PlotView;
using sorvane::PlotEventLayer;

void save(const QImage& image, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    if (image.save(QString::fromStdString(file.string()), "PNG")) std::printf("screenshot: %s\n", file.c_str());
}

class PseudocolourSteps : public sorvane::test::PlotWindowTest {
protected:
    void SetUp() override {
        PlotWindowTest::SetUp();
        PlotEventLayer::setStepLimits({.seconds = 60, .maxPoints = 500});  // 2,000 events: four steps
    }
    void TearDown() override {
        PlotEventLayer::setStepLimits({});
        PlotWindowTest::TearDown();
    }

    PlotView& drawnView() {
        PlotView& view = shownView();
        EXPECT_EQ(view.typePop->currentIndex(), 0) << "not the pseudocolour plot";
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.mtk->eventLayerDraws() >= 1; }, 20000));
        return view;
    }

    // Pixels of the view's frame that differ from the stored plot drawn whole at once (the read-back's
    // BGRA bytes are the premultiplied ARGB words of a little-endian image).
    static int64_t pixelsDifferingFromOneDraw(PlotView& view, const std::string& shot) {
        const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(view.plotId);
        const QImage frame = view.mtk->grabFramebuffer().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!data || frame.isNull()) return -1;
        const auto whole = sorvane::renderPlotOffscreenPixels(*data, frame.width(), frame.height(),
                                                              sorvane::GLPlotPipelines::shared());
        if (!whole) return -1;
        const QImage once(whole->data(), frame.width(), frame.height(), QImage::Format_ARGB32_Premultiplied);
        save(frame, shot + "_steps.png");
        save(once, shot + "_whole.png");
        int64_t differing = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) differing += frame.pixel(x, y) != once.pixel(x, y);
        return differing;
    }
};

TEST_F(PseudocolourSteps, TheDotsComeOverSeveralTurnsAndEndAsOneDraw) {
    if (!sorvane::GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device";
    PlotView& view = drawnView();
    const int64_t draws = view.mtk->eventLayerDraws(), steps = view.mtk->eventLayerSteps();
    QObject scope;  // ends the connections with the test
    bool otherWorkRanMidDraw = false, asked = false;
    // The first frame of the new events draws their first step; other work asked for then must run
    // before the last step.
    QObject::connect(view.mtk, &QOpenGLWidget::frameSwapped, &scope, [&] {
        const auto data = kestrilo::PlotDataStore::shared().data(view.plotId);
        if (asked || view.mtk->eventLayerDraws() != draws || !data || data->pointCount == 0) return;
        asked = true;
        QTimer::singleShot(0, &scope, [&] { otherWorkRanMidDraw = view.mtk->eventLayerDraws() == draws; });
    });
    sorvane::test::choose(view.xPop, 2);  // new events: FL1-A across
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.mtk->eventLayerDraws() == draws + 1; }, 20000));
    EXPECT_EQ(view.mtk->eventLayerSteps() - steps, 4) << "2,000 dots, 500 a step";
    EXPECT_TRUE(asked);
    EXPECT_TRUE(otherWorkRanMidDraw) << "the event loop did not serve other work between the steps";
    EXPECT_EQ(pixelsDifferingFromOneDraw(view, "pseudocolour"), 0);
}

TEST_F(PseudocolourSteps, ARefreshDuringTheStepsDrawsTheNewerEventsFromTheirStart) {
    if (!sorvane::GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device";
    PlotView& view = drawnView();
    const int64_t draws = view.mtk->eventLayerDraws(), abandoned = view.mtk->eventLayerDrawsAbandoned();
    const std::optional<kestrilo::PlotGPUData> before = kestrilo::PlotDataStore::shared().data(view.plotId);
    ASSERT_TRUE(before && before->pointBuffer);
    QObject scope;
    bool midDraw = false;
    QObject::connect(view.mtk, &QOpenGLWidget::frameSwapped, &scope, [&] {
        const auto data = kestrilo::PlotDataStore::shared().data(view.plotId);
        midDraw = midDraw || (data && data->pointBuffer && data->pointBuffer->handle != before->pointBuffer->handle &&
                              view.mtk->eventLayerDraws() == draws);
    });
    sorvane::test::choose(view.xPop, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return midDraw; }, 20000));
    sorvane::test::choose(view.yPop, 0);  // newer events while FL1-A's are half drawn
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.mtk->eventLayerDraws() > draws; }, 20000));
    sorvane::test::settle();
    EXPECT_EQ(view.mtk->eventLayerDraws(), draws + 1) << "the older events were drawn to the end as well";
    EXPECT_EQ(view.mtk->eventLayerDrawsAbandoned(), abandoned + 1);
    EXPECT_EQ(pixelsDifferingFromOneDraw(view, "pseudocolour_redrawn"), 0);
}

}  // namespace pseudocolour_steps_test
