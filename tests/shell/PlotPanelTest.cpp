// Floating plot panels on the desktop: placement, one panel per population, dragging inside the
// desktop, the grip's minimum, raising, closing, the buttons and the empty-desktop hint.
#include "WorkspaceFixture.h"

#include "shell/GraphPanel.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

namespace sorvane::test {
namespace {

TEST(PlotPanelGeometry, CascadeClampAndMinimumInTopDownCoordinates) {
    const QSize desk(1000, 800), panel(430, 430);
    EXPECT_EQ(cascadedPanelOrigin(0, desk, panel), QPoint(60, 50));
    EXPECT_EQ(cascadedPanelOrigin(5, desk, panel), QPoint(250, 220));
    EXPECT_EQ(cascadedPanelOrigin(6, desk, panel), QPoint(60, 50));  // every six the cascade repeats
    // A desktop lower than the panel: the bottom edges meet, the title bar goes above the top.
    EXPECT_EQ(cascadedPanelOrigin(0, QSize(1000, 300), panel), QPoint(60, -130));
    EXPECT_EQ(cascadedPanelOrigin(3, QSize(1000, 500), panel), QPoint(174, 70));

    EXPECT_EQ(clampedPanelOrigin(QPoint(-40, -5), desk, panel), QPoint(0, 0));
    EXPECT_EQ(clampedPanelOrigin(QPoint(900, 700), desk, panel), QPoint(570, 370));
    EXPECT_EQ(clampedPanelOrigin(QPoint(50, 20), QSize(200, 200), panel), QPoint(0, 0));

    EXPECT_EQ(resizedPanelSize(QSize(430, 430), QPoint(-500, -500)), QSize(300, 300));
    EXPECT_EQ(resizedPanelSize(QSize(430, 430), QPoint(20, -10)), QSize(450, 420));
}

// A plot content that records what the panel asks of it.
class RecordingContent final : public PlotPanelContent {
public:
    RecordingContent(PlotPanelRequest r, std::vector<std::string>* log) : request(std::move(r)), log_(log) {}
    QWidget* widget() override { return view; }
    std::string fileId() const override { return request.fileId; }
    std::optional<std::string> basePop() const override { return request.popId; }
    std::string plotTitle() const override { return "T " + request.fileId + " " + request.popId.value_or("all"); }
    void navigateSample(int step) override { log_->push_back("nav " + std::to_string(step)); }
    void openDrilldownWindow(const std::optional<std::string>& pop) override {
        log_->push_back("drill " + pop.value_or("all"));
        if (onDrilldown) onDrilldown(request.fileId, pop, std::nullopt, std::nullopt);
    }
    void refresh() override { log_->push_back("refresh"); }
    PlotPanelRequest request;
    QWidget* view = new QWidget;  // the panel owns it once placed

private:
    std::vector<std::string>* log_;
};

class PlotPanelTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        ShellViewController::plotPanelContentFactory() = [this](const Session&, const PlotPanelRequest& r) {
            return std::make_unique<RecordingContent>(r, &log);
        };
    }
    void TearDown() override {
        ShellViewController::plotPanelContentFactory() = nullptr;
        WorkspaceTest::TearDown();
    }
    std::vector<std::string> log;
};

TEST_F(PlotPanelTest, PanelsCascadeAndOnePopulationHasOnePanel) {
    const Session s = sessionWithSamples({"a", "b", "c", "d", "e", "f", "g"});
    ShellViewController& shell = shellOf(s);
    settle();
    EXPECT_TRUE(shell.emptyHintLabel()->isVisible());
    std::vector<GraphPanel*> panels;
    for (const std::string& id : s->order()) panels.push_back(shell.openPlotPanel(id, std::nullopt));
    ASSERT_EQ(shell.graphPanels().size(), 7u);
    EXPECT_FALSE(shell.emptyHintLabel()->isVisible());
    const QSize desk = shell.desktop()->size();
    ASSERT_GT(desk.height(), 430 + 50 + 34 * 5) << "the desktop is too low for the plain cascade";
    EXPECT_EQ(panels[0]->pos(), QPoint(60, 50));
    EXPECT_EQ(panels[1]->pos(), QPoint(98, 84));
    EXPECT_EQ(panels[6]->pos(), panels[0]->pos());
    EXPECT_EQ(panels[0]->size(), QSize(430, 430));
    EXPECT_EQ(panels[0]->titleField()->toolTip().toStdString(), "T " + s->order()[0] + " all");

    // The same sample again: the first panel comes to the front, none is added.
    EXPECT_EQ(shell.openPlotPanel(s->order()[0], std::nullopt), panels[0]);
    EXPECT_EQ(shell.graphPanels().size(), 7u);
    EXPECT_EQ(shell.graphPanels().back(), panels[0]);

    // Closing from the top down ("プロットを閉じる") removes the front one each time; the hint returns.
    shell.closeTopGraphPanel();
    settle();
    EXPECT_EQ(shell.graphPanels().size(), 6u);
    const std::vector<GraphPanel*> left = shell.graphPanels();
    EXPECT_EQ(std::count(left.begin(), left.end(), panels[0]), 0);
    // The File menu's command acts on the key window's workspace.
    QAction* closePlot = delegate->action("menuCloseTopPlot");
    ASSERT_NE(closePlot, nullptr);
    closePlot->trigger();
    settle();
    EXPECT_EQ(shell.graphPanels().size(), 5u);
    while (!shell.graphPanels().empty()) {
        shell.closeTopGraphPanel();
        settle();
    }
    EXPECT_TRUE(shell.emptyHintLabel()->isVisible());
    shell.closeTopGraphPanel();  // none left: nothing happens
}

TEST_F(PlotPanelTest, TitleDragStaysOnTheDesktopAndTheGripStopsAtTheMinimum) {
    const Session s = sessionWithSamples({"a"});
    ShellViewController& shell = shellOf(s);
    GraphPanel* panel = shell.openPlotPanel(s->order()[0], std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window()));
    const QPoint start = panel->pos();
    // The body does not move the panel.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(panel, QPoint(150, 150));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(panel->pos(), start);
    // The title bar does, but not past the desktop's edges.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(panel, QPoint(100 - 3000, 10 - 3000));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(100 - 3000, 10 - 3000));
    EXPECT_EQ(panel->pos(), QPoint(0, 0));

    // The grip dragged up and left stops at 300 x 300 with the top left in place.
    PanelResizeHandle* grip = panel->resizeHandle();
    EXPECT_EQ(grip->geometry(), QRect(430 - 16, 430 - 16, 16, 16));
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseMove(grip, QPoint(8 - 400, 8 - 400));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(8 - 400, 8 - 400));
    EXPECT_EQ(panel->size(), QSize(300, 300));
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
    EXPECT_EQ(log.back(), "refresh");
    EXPECT_EQ(panel->resizeHandle()->geometry(), QRect(284, 284, 16, 16));
}

TEST_F(PlotPanelTest, AClickRaisesTheCoveredPanelAndTheButtonsReachThePlot) {
    const Session s = sessionWithSamples({"a", "b"});
    const std::string f = s->order()[0];
    const std::string g = box(s, f, -1, 100, std::nullopt, "G");
    ShellViewController& shell = shellOf(s);
    settle();
    GraphPanel* lower = shell.openPlotPanel(f, std::nullopt);
    GraphPanel* upper = shell.openPlotPanel(f, g);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(upper->window()));
    // A point of the lower panel that the upper one does not cover.
    const QPoint onLower = lower->mapToGlobal(QPoint(10, 100));
    const QPoint onBoth = upper->mapToGlobal(QPoint(100, 100));
    EXPECT_FALSE(shell.bringClickedPanelToFront(onBoth)) << "the topmost panel changes nothing";
    QTest::mouseClick(lower, Qt::LeftButton, {}, QPoint(10, 100));
    EXPECT_EQ(shell.graphPanels().back(), lower);
    EXPECT_FALSE(shell.bringClickedPanelToFront(onLower));
    EXPECT_FALSE(shell.bringClickedPanelToFront(QPoint(-5000, -5000)));

    // ▲ on the gate's plot opens the whole sample's panel (its parent), which exists: it is raised.
    upper->findChild<QToolButton*>("panelButton_▲")->click();
    EXPECT_EQ(log.back(), "drill all");
    EXPECT_EQ(shell.graphPanels().size(), 2u);
    EXPECT_EQ(shell.graphPanels().back(), lower);
    lower->findChild<QToolButton*>("panelButton_▲")->click();  // a whole sample ignores it
    EXPECT_EQ(log.back(), "drill all");
    upper->findChild<QToolButton*>("panelButton_◀")->click();
    upper->findChild<QToolButton*>("panelButton_▶")->click();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"nav -1", "nav 1"}));
    EXPECT_EQ(upper->size(), QSize(430, 430));

    // The plot's own title and close requests reach the panel.
    upper->content().onTitleChanged("renamed");
    EXPECT_EQ(upper->titleField()->toolTip(), "renamed");
    upper->content().onRequestClose();
    settle();
    EXPECT_EQ(shell.graphPanels(), (std::vector<GraphPanel*>{lower}));
}

// Two panels on the desktop as a user sees them, with the plot view the application sets when it has
// none of its own (the plot's title on white); the picture stays in the build folder.
TEST_F(WorkspaceTest, ScreenshotOfTwoPlotPanels) {
    const Session s = sessionWithSamples({"CD4 stim", "CD4 unstim"});
    const std::string g = box(s, s->order()[0], -0.5, 7.5, std::nullopt, "Lymphocytes");
    ShellViewController& shell = shellOf(s);
    settle();
    shell.openPlotPanel(s->order()[0], g);
    GraphPanel* second = shell.openPlotPanel(s->order()[1], std::nullopt);
    QMainWindow* window = windowOf(s);
    const QImage image = screenshot(window, "shell_workspace_panels.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(second->titleField()->toolTip().toStdString(), "CD4 unstim.fcs · ungated");
    // The title bar is the panel's blue, its body white.
    const QPoint bar = second->mapTo(window, QPoint(second->width() / 2, 3));
    const QPoint body = second->mapTo(window, QPoint(second->width() / 2, 200));
    EXPECT_EQ(image.pixel(bar), QColor::fromRgbF(0.16f, 0.32f, 0.6f).rgb());
    EXPECT_EQ(image.pixel(body), QColor(Qt::white).rgb());
}

TEST_F(PlotPanelTest, DoubleClickOnARowOpensItsPlot) {
    const Session s = sessionWithSamples({"a"});
    const std::string f = s->order()[0];
    const std::string g = box(s, f, -1, 100, std::nullopt, "G");
    ShellViewController& shell = shellOf(s);
    settle();
    QWidget* vp = shell.outline()->viewport();
    const QModelIndex gateRow = rowOf(shell, WSNode::Kind::gate(f, g));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, shell.outline()->controlRects(gateRow).name.center().toPoint());
    ASSERT_EQ(shell.graphPanels().size(), 1u);
    EXPECT_EQ(shell.graphPanels()[0]->content().basePop(), g);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, centreOf(shell, rowOf(shell, WSNode::Kind::file(f))));
    ASSERT_EQ(shell.graphPanels().size(), 2u);
    EXPECT_EQ(shell.graphPanels()[1]->content().basePop(), std::nullopt);
}

}  // namespace
}  // namespace sorvane::test
