// Adding a plot to the session's layout by the grip (click and drag), and the registry of plot
// windows that the session's callbacks reach.
#include "PlotWindowFixture.h"

#include "foundation/Json.h"
#include "gpu/PlotGLView.h"
#include "plot_window/PlotWindowControls.h"
#include "shell/AppDelegate.h"

#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>

using namespace sorvane;
using namespace sorvane::test;

namespace {

const kestrilo::CowList<kestrilo::PlotItem>& activeItems(const kestrilo::SorvaneApp& session) {
    const auto& doc = session.layoutDoc();
    return doc.layouts()[size_t(doc.activeLayout())]->itemsv();
}

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Press in the grip, move by (dx, 0), release.
void pressMoveRelease(GripDragButton* grip, double dx) {
    const QPointF c(grip->width() / 2.0, grip->height() / 2.0);
    mouse(grip, QEvent::MouseButtonPress, c, Qt::LeftButton);
    mouse(grip, QEvent::MouseMove, c + QPointF(dx, 0), Qt::LeftButton);
    mouse(grip, QEvent::MouseButtonRelease, c + QPointF(dx, 0), Qt::NoButton);
}

}  // namespace

TEST_F(PlotWindowTest, GripClicksFillAThreeColumnGrid) {
    PlotView& view = shownView();
    view.resPop->setCurrentIndex(3);  // 512ch: the page shows the bins the window shows, as a drag gives
    struct Row {
        double x, y;
    };
    const Row expected[] = {{12, 12}, {254, 12}, {496, 12}, {12, 272}};
    for (size_t i = 0; i < 4; ++i) {
        pressMoveRelease(view.gripBtn, i == 3 ? 3.0 : 0.0);  // 3 pt is still a click
        const auto& items = activeItems(*session);
        ASSERT_EQ(items.size(), i + 1);
        EXPECT_EQ(items.back().x, expected[i].x);
        EXPECT_EQ(items.back().y, expected[i].y);
        EXPECT_EQ(items.back().w, 230);
        EXPECT_EQ(items.back().h, 240);
        EXPECT_EQ(items.back().layoutDpi, 96);
        EXPECT_EQ(items.back().resolution, 512);
        EXPECT_EQ(items.back().fileId, fileId);
    }
    CombinedWindowController* controller = CombinedWindowController::find(session.get());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->showing(), CombinedWindowController::Content::layout);
    EXPECT_TRUE(controller->window()->isVisible());

    // Items placed by other means count; size "小" and 300 dpi with the H button.
    session->addPlotToLayout(fileId, 0, 1, std::nullopt, 600, 600, 10, 10, "dot", 96);
    view.sizePop->setCurrentIndex(2);
    view.highBtn->click();
    pressMoveRelease(view.gripBtn, 0);
    const kestrilo::PlotItem& placed = activeItems(*session).back();
    EXPECT_EQ(placed.x, (140 + 12) * 2 + 12);  // the sixth item: third column, second row
    EXPECT_EQ(placed.y, 150 + 20 + 12);
    EXPECT_EQ(placed.layoutDpi, 300);
}

TEST_F(PlotWindowTest, GripDraggedPastThreePointsCarriesThePlotDescription) {
    PlotView& view = shownView();
    const auto gate = session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("G"));
    view.basePop = gate;
    view.resPop->setCurrentIndex(3);
    view.highBtn->click();
    std::vector<std::string> dragged;
    view.gripBtn->runDrag = [&](QMimeData* data) {
        dragged.push_back(data->data(QString::fromLatin1("com.sorvane.graphwin")).toStdString());
    };
    pressMoveRelease(view.gripBtn, 3.5);
    EXPECT_TRUE(activeItems(*session).empty());  // a drag adds nothing on release
    ASSERT_EQ(dragged.size(), 1u);
    const kestrilo::JsonNode json = kestrilo::Json::parse(dragged[0]);
    const kestrilo::JsonObject& o = *json.object();
    EXPECT_EQ(*o.find("fid")->string(), fileId);
    EXPECT_EQ(*o.find("popId")->string(), *gate);
    EXPECT_EQ(*o.find("xChan")->number(), 0);
    EXPECT_EQ(*o.find("yChan")->number(), 1);
    EXPECT_EQ(*o.find("graphType")->string(), "pseudo");
    EXPECT_EQ(*o.find("resolution")->number(), 512);  // the toolbar's resolution travels with a drag
    EXPECT_EQ(*o.find("layoutDpi")->number(), 300);
    EXPECT_EQ(*o.find("full")->boolean(), true);

    view.gripBtn->configProvider = nullptr;  // without a provider a drag does nothing
    pressMoveRelease(view.gripBtn, 10);
    EXPECT_EQ(dragged.size(), 1u);
}

TEST_F(PlotWindowTest, StandaloneWindowsOpenRegisteredAndInFront) {
    PlotView* plain = PlotView::openPlotWindow(fileId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(plain);
    QMainWindow* first = openPlotWindows().back();
    EXPECT_TRUE(QTest::qWaitForWindowActive(first));
    EXPECT_EQ(first->windowTitle().toStdString(), "sample1 · ungated");
    EXPECT_EQ(first->minimumSize(), QSize(300, 300));
    EXPECT_EQ(sessionForWindow(first), session);
    EXPECT_EQ(lastActiveSession(), session);

    const auto gate = session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("G"));
    ASSERT_TRUE(gate);
    PlotView* drill = PlotView::openPlotWindow(fileId, gate, 0, 1, 0);
    QMainWindow* second = openPlotWindows().back();
    EXPECT_TRUE(QTest::qWaitForWindowActive(second));  // the newest is the key window
    EXPECT_EQ(second->pos() - first->pos(), QPoint(40, 40));
    EXPECT_EQ(drill->basePop, gate);
    EXPECT_EQ(openPlotWindows().size(), 2u);

    // The session asks the open plot for the population's live axes.
    choose(drill->typePop, 1);
    const auto live = session->plotLiveAxes(fileId, gate);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->type, "dot");
    EXPECT_EQ(live->y, 1);

    // Resizing re-lays and re-renders the plot.
    const uint64_t requests = drill->renderRequests();
    second->resize(600, 640);
    settle();
    EXPECT_GT(drill->renderRequests(), requests);
    EXPECT_EQ(drill->mtk->width(), drill->width());

    second->close();
    settle();
    EXPECT_EQ(openPlotWindows().size(), 1u);
    EXPECT_FALSE(sessionForWindow(second));
}

TEST_F(PlotWindowTest, RemovedPopulationsCloseExactlyTheirPlots) {
    writeSample(dir / "sample2.fcs", 300);
    const auto other = session->loadFCS(dir / "sample2.fcs");
    ASSERT_TRUE(other);
    const auto gate = session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("G"));
    ASSERT_TRUE(gate);
    PlotView& ofGate = shownView();
    ofGate.basePop = gate;
    PlotView& whole = shownView();
    PlotView& otherSample = shownView();
    otherSample.fileId = *other;
    otherSample.basePop = gate;  // the same population id, another sample
    std::vector<PlotView*> asked;
    for (PlotView* v : {&ofGate, &whole, &otherSample}) v->onRequestClose = [&asked, v] { asked.push_back(v); };
    PlotView::closeForRemovedPopulations(fileId, {*gate});
    EXPECT_EQ(asked, std::vector<PlotView*>{&ofGate});

    // Through the session: deleting the gate closes the standalone window that shows it.
    PlotView::openPlotWindow(fileId, gate, 0, 1, 0);
    PlotView::openPlotWindow(fileId, std::nullopt, 0, 1, 0);
    ASSERT_EQ(openPlotWindows().size(), 2u);
    session->performDeleteGateInScope(fileId, *gate, true);
    settle();
    ASSERT_EQ(openPlotWindows().size(), 1u);
    EXPECT_EQ(openPlotWindows()[0]->windowTitle().toStdString(), "sample1 · ungated");
}

TEST_F(PlotWindowTest, SessionChangesRefreshOpenPlots) {
    PlotView& view = shownView();
    const uint64_t requests = view.renderRequests();
    ASSERT_TRUE(session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("New")));
    EXPECT_GT(view.renderRequests(), requests);  // the session's refresh-all reached the view
    settle();  // the labels are counted on a worker
    ASSERT_FALSE(view.gateLabels.empty());
    EXPECT_EQ(view.gateLabels[0]->text.left(3).toStdString(), "New");
}

TEST_F(PlotWindowTest, DrilldownOpensThePopulationOnTheAxesOfItsGates) {
    const auto parent = session->addRectGate(fileId, 0, 1, 0, 150000, 0, 262144, std::nullopt, std::string("P"));
    ASSERT_TRUE(parent);
    // The population's first gate is one-dimensional on FL1-A: it is viewed as a histogram of FL1-A.
    ASSERT_TRUE(session->addRectGate(fileId, 2, std::nullopt, 0, 500, 0, 0, parent, std::string("R")));
    PlotView& view = shownView();
    std::vector<std::tuple<std::string, std::optional<std::string>, int64_t, int64_t>> asked;
    view.onDrilldown = [&](const std::string& f, const std::optional<std::string>& p, int64_t x, int64_t y) {
        asked.emplace_back(f, p, x, y);
    };
    view.openDrilldownWindow(*parent);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(fileId, parent, int64_t(2), int64_t(1)));  // no y: 1, as x is not 1
    EXPECT_TRUE(openPlotWindows().empty());

    view.onDrilldown = nullptr;  // without a host callback: a standalone window of the same plot type
    view.openDrilldownWindow(*parent);
    ASSERT_EQ(openPlotWindows().size(), 1u);
    auto* opened = openPlotWindows()[0]->findChild<PlotView*>();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->basePop, parent);
    EXPECT_EQ(opened->xPop->currentIndex(), 2);
    EXPECT_EQ(opened->graphTypeKey(), "pseudo");

    // Opened with no pending axes and type, the population's one-dimensional gate makes it a histogram.
    PlotView fresh;
    fresh.resize(468, 500);
    fresh.pendingBasePop = parent;
    fresh.reloadControls(fileId);
    EXPECT_EQ(fresh.graphTypeKey(), "hist");
    EXPECT_EQ(fresh.xPop->currentIndex(), 2);
    EXPECT_EQ(fresh.yPop->currentIndex(), 1);
}

TEST_F(PlotWindowTest, StandaloneWindowCarriesTheMenuBarAboveItsPlot) {
    AppDelegate delegate;
    delegate.buildMainMenu();
    PlotView* view = PlotView::openPlotWindow(fileId, std::nullopt, 0, 1, 0);
    QMainWindow* window = openPlotWindows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    bool hasSave = false;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions()) hasSave = hasSave || item == delegate.action("menuSaveWS");
    EXPECT_TRUE(hasSave);
    EXPECT_EQ(view->size(), QSize(468, 500));  // the plot keeps its size below the menu bar
    window->close();
    settle();
}
