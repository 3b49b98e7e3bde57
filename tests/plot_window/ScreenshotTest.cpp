// A standalone plot window with a gate, its label and the population count, saved as a PNG in the
// build folder to be looked at.
#include "PlotWindowFixture.h"

#include "gpu/PlotGLView.h"
#include "plot_window/PlotWindowControls.h"

#include <QPixmap>

#include <filesystem>
#include <random>

using namespace sorvane;
using namespace sorvane::test;

namespace {

// Two clouds of events, as lymphocytes and monocytes look on a scatter plot.
void writeScatterSample(const std::filesystem::path& path) {
    std::mt19937 random(7);
    std::normal_distribution<float> lymFsc(70000, 9000), lymSsc(25000, 6000), monoFsc(140000, 15000),
        monoSsc(70000, 12000), fl(300, 150);
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 30000; ++i) {
        const bool lymph = i % 3 != 0;
        rows.push_back({lymph ? lymFsc(random) : monoFsc(random), lymph ? lymSsc(random) : monoSsc(random), fl(random)});
    }
    kestrilo::testing::floatFcs({"FSC-A", "SSC-A", "FL1-A"}, rows).set("$P3R", "1024").write(path);
}

}  // namespace

TEST_F(PlotWindowTest, ScreenshotOfAPlotWindowWithAGate) {
    kestrilo::Preferences::standard().set("workspacePopCountVisible", true);
    writeScatterSample(dir / "donor.fcs");
    const auto donor = session->loadFCS(dir / "donor.fcs");
    ASSERT_TRUE(donor);
    session->setTransKind("SSC", "linear");
    const auto gate = session->addRectGate(*donor, 0, 1, 45000, 100000, 5000, 48000, std::nullopt, std::string("Lymphocytes"));
    ASSERT_TRUE(gate);
    PlotView* view = PlotView::openPlotWindow(*donor, std::nullopt, 0, 1, 0);
    QMainWindow* window = openPlotWindows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    const auto data = kestrilo::PlotDataStore::shared().data(view->plotId);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->pointCount, 30000);  // pseudocolour: every event a dot coloured by density
    view->mtk->update();
    QTest::qWait(50);
    const QPixmap shot = window->grab();
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "plot_window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
    std::printf("screenshot: %s\n", file.c_str());
    // The gate's label and the count are on screen, over the plot square.
    ASSERT_FALSE(view->gateLabels.empty());
    EXPECT_TRUE(view->gateLabels[0]->isVisible());
    EXPECT_TRUE(view->popCountLabel->isVisible());
    // The plot square is not blank: the coloured dots are inside it.
    const QImage image = shot.toImage();
    const kestrilo::ViewRect area = plotAreaFor(view->plotSize());
    const QPoint origin = view->mtk->mapTo(window, QPoint(int(area.x), int(area.y)));
    int coloured = 0;
    for (int y = 0; y < int(area.h); y += 4)
        for (int x = 0; x < int(area.w); x += 4) {
            const QColor c = image.pixelColor(origin + QPoint(x, y));
            coloured += c.saturation() > 40 ? 1 : 0;
        }
    EXPECT_GT(coloured, 20);

    // The same window as a histogram: the Count title in place of the y controls, range and bisector tools.
    view->typePop->setCurrentIndex(4);
    emit view->typePop->activated(4);
    settle();
    view->mtk->update();
    QTest::qWait(50);
    const std::filesystem::path hist = folder / "plot_window_histogram.png";
    ASSERT_TRUE(window->grab().save(QString::fromStdString(hist.string()), "PNG"));
    std::printf("screenshot: %s\n", hist.c_str());
    EXPECT_TRUE(view->yCountLabel->isVisible());
    EXPECT_FALSE(view->yChanCtl->isVisible());
}
