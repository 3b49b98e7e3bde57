// A gate drawn over a real plot: the plot rendered off screen through the GPU road of a plot window,
// the overlay with its handles and the gate's label above it, saved as a PNG in the build tree.
#include "gpu/GpuDevice.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/GatePlotFixture.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/NativeFcsStore.h"
#include "workspace_model/PlotItem.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <filesystem>

using namespace plot_window_test;

namespace {

using ScreenshotTest = GatePlot;

std::filesystem::path screenshotPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return dir / name;
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int pixelsNear(const QImage& image, QRect box, QColor colour, int tolerance) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) n += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// The plot as a plot window renders it: payload from the session, frame, then the events.
QImage renderPlot(kestrilo::SorvaneApp& app, const std::string& fileId) {
    const kestrilo::SorvaneApp::FileRef file = app.file(fileId);
    kestrilo::PlotItem item;
    item.id = "screenshot";
    item.fileId = fileId;
    item.xChan = 0;
    item.yChan = 1;
    item.graphType = "pseudo";
    item.resolution = 128;
    item.w = kPlotSide;
    item.h = kPlotSide;
    item.opaqueBg = true;
    const kestrilo::PlotValue::Dict payload = kestrilo::PlotPayloadBuilder::body(
        item, app.renderWs(), app.fileWs(fileId), file->channels, fileId, file->ver(), file->tot, app.currentGroupCtx());
    const kestrilo::PlotGPUData frame = sorvane::makePlotGPUData(payload, 0.5f);
    const kestrilo::PlotGPUData data = kestrilo::PlotCloudBuilder::buildCloudPayload(
        payload, frame, &sorvane::GLRenderBackend::shared(), kestrilo::NativeFcsStore::shared()).data;
    const std::optional<std::vector<uint8_t>> bgra =
        sorvane::renderPlotOffscreenPixels(data, kPlotSide, kPlotSide, sorvane::GLPlotPipelines::shared());
    if (!bgra) return {};
    return QImage(bgra->data(), kPlotSide, kPlotSide, kPlotSide * 4, QImage::Format_ARGB32).copy();
}

// The plot under the overlay, then the whole host as the user sees it.
QImage shotWithBackdrop(QWidget& host, const QImage& plot, const std::string& name) {
    auto* backdrop = new QLabel(&host);
    backdrop->setPixmap(QPixmap::fromImage(plot));
    backdrop->setGeometry(0, 0, kPlotSide, kPlotSide);
    backdrop->show();
    backdrop->lower();
    const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shot.save(QString::fromStdString(screenshotPath(name).string()), "PNG"));
    return shot;
}

TEST_F(ScreenshotTest, PolygonInProgressShowsItsVerticesAndTheCloseRing) {
    if (!sorvane::GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device";
    const QImage plot = renderPlot(*app, fileId);
    ASSERT_FALSE(plot.isNull());
    gates->selectGateTool("poly");
    const std::vector<QPointF> clicks = {{110.5, 280.5}, {300.5, 250.5}, {230.5, 70.5}};
    for (const QPointF& p : clicks) click(*overlay, p);
    hover(*overlay, {116.5, 273.5});  // near the first vertex: the next click would close it
    const QImage shot = shotWithBackdrop(host, plot, "gate_overlay_polygon.png");
    EXPECT_TRUE(prompts->asked.empty()) << "nothing is closed yet";
    const QColor polyColour(232, 18, 58), ringColour(26, 160, 109);
    const QPoint mid = ((clicks[0] + clicks[1]) / 2).toPoint();
    EXPECT_GT(pixelsNear(shot, QRect(mid - QPoint(3, 3), QSize(7, 7)), polyColour, 40), 3) << "the placed edge";
    EXPECT_GT(pixelsNear(shot, QRect(clicks[0].toPoint() - QPoint(10, 10), QSize(21, 21)), ringColour, 40), 10)
        << "the close ring around the first vertex";
}

TEST_F(ScreenshotTest, DrawnGateWithItsLabelOverAPseudocolourPlot) {
    if (!sorvane::GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device";
    prompts->enterText("Lymphocytes");
    gates->selectGateTool("rect");
    const QPointF a(120.5, 90.5), b(270.5, 230.5);
    drag(*overlay, a, b);
    ASSERT_TRUE(gates->selectedGate());
    const kestrilo::GateObj drawn = gate(*gates->selectedGate());

    const QImage plot = renderPlot(*app, fileId);
    ASSERT_FALSE(plot.isNull());
    const QImage shot = shotWithBackdrop(host, plot, "gate_overlay_rect.png");

    // What a user sees: the outline in the gate's colour along the box's left edge (the plot renders
    // it), the label above the box in that colour with its share, and the white handles.
    const QColor gateColour(QString::fromStdString(drawn.color.value_or("#ee1111")));
    const int left = int(std::lround(viewX(*drawn.geom.x0)));
    EXPECT_GT(pixelsNear(shot, QRect(left - 2, int(a.y()) + 20, 5, 60), gateColour, 40), 30)
        << "the gate's outline along its left edge";
    ASSERT_FALSE(gates->gateLabels().empty());
    const sorvane::GateHaloLabel* label = gates->gateLabels()[0];
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text.startsWith("Lymphocytes ")) << label->text.toStdString();
    EXPECT_GT(pixelsNear(shot, label->geometry(), gateColour, 40), 20) << "the label's glyphs";
    EXPECT_GT(pixelsNear(shot, label->geometry(), Qt::white, 10), 20) << "the label's halo";
    ASSERT_EQ(overlay->handleSpecs.size(), 8u);
    for (const sorvane::GateHandleSpec& h : overlay->handleSpecs) {
        const QPoint c = h.pt.toPoint();
        EXPECT_TRUE(near(shot.pixelColor(c), Qt::white, 10)) << h.name << " handle's white face";
    }
    // Events lie inside the plot square: the pseudocolour is not all white there.
    EXPECT_GT(kAreaSide * kAreaSide - pixelsNear(shot, QRect(int(kAreaX), int(kAreaY), int(kAreaSide), int(kAreaSide)),
                                                 Qt::white, 6),
              2000)
        << "the plot's events were drawn under the overlay";
}

}  // namespace
