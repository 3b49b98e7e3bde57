// Plot views in the workspace window's floating panels: the panel shows the view of the row's
// population, with its title, and the parent button and a drill-down open panels, not windows.
#include "PlotWindowFixture.h"

#include "plot_window/PlotPanels.h"
#include "shell/ShellViewController.h"

#include <QDir>
#include <QImage>
#include <QLabel>

#include <set>
#include <QToolButton>

namespace sorvane::test {
namespace {

class PlotPanelsTest : public PlotWindowTest {
protected:
    void SetUp() override {
        PlotWindowTest::SetUp();
        enablePlotPanels();
    }
    void TearDown() override {
        ShellViewController::plotPanelContentFactory() = nullptr;
        PlotWindowTest::TearDown();
    }
};

TEST_F(PlotPanelsTest, APanelShowsThePlotViewOfItsPopulation) {
    const std::optional<std::string> gate =
        session->addRectGate(fileId, 0, 1, 0, 130000, 0, 140000, std::nullopt, std::string("Low"));
    ASSERT_TRUE(gate);
    CombinedWindowController::showWorkspaceWindow(session);
    ShellViewController& shell = CombinedWindowController::find(session.get())->shell();
    GraphPanel* whole = shell.openPlotPanel(fileId, std::nullopt);
    auto* view = qobject_cast<PlotView*>(whole->content().widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fileId, fileId);
    EXPECT_EQ(view->basePop, std::nullopt);
    EXPECT_EQ(view->size(), QSize(kPlotViewWidth, kPlotViewHeight));
    EXPECT_EQ(whole->titleField()->toolTip().toStdString(), view->plotTitle());

    // A drill-down from the plot opens a panel of the gate's population in the same window.
    view->openDrilldownWindow(*gate);
    settle();
    ASSERT_EQ(shell.graphPanels().size(), 2u);
    GraphPanel* low = shell.graphPanels().back();
    EXPECT_EQ(low->content().basePop(), gate);
    EXPECT_TRUE(openPlotWindows().empty()) << "panels, not windows";
    // Its parent button brings the whole sample's panel forward again.
    low->findChild<QToolButton*>("panelButton_▲")->click();
    settle();
    EXPECT_EQ(shell.graphPanels().size(), 2u);
    EXPECT_EQ(shell.graphPanels().back(), whole);

    // As a user sees it; the picture stays in the build folder.
    QMainWindow* window = CombinedWindowController::find(session.get())->window();
    window->resize(1200, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    QTest::qWait(200);
    const QImage image = window->grab().toImage();
    ASSERT_TRUE(image.save(QDir::current().filePath("workspace_plot_panels.png")));
    // The plot is drawn: its area is not one colour.
    const QRect plot(view->mapTo(window, QPoint(0, 0)), view->size());
    std::set<QRgb> colours;
    for (int y = plot.top(); y < plot.bottom(); y += 3)
        for (int x = plot.left(); x < plot.right(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10u);
}

}  // namespace
}  // namespace sorvane::test
