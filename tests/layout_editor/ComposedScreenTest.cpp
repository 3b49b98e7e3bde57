// What the display shows of the layout editor and the plot window, read back from the X server,
// against what their GL views render of themselves: the page must reach the screen after showing
// the view, a zoom step, a window resize and a page switch.
#include "LayoutViewFixture.h"

#include "gpu/PlotGLView.h"
#include "plot_window/PlotView.h"
#include "plot_window/PlotWindows.h"
#include "support/ComposedScreen.h"

using namespace layout_view_fixture;

namespace composed_screen_test {

// Checks that what a GL view renders also reaches the display, by comparing the screen's pixels
// with the view's own framebuffer. The tests bring a window into a state, wait until its plots are
// drawn and only then compare, because a frame taken earlier could show an unfinished page. A
// third test leaves pixels aside and compares the resolution placed on the page with the one the
// plot window shows. The plot window tests put their session into the global
// sessionUnderConstruction() and have to clear it at the end.
class ComposedScreenTest : public LayoutViewTest {
protected:
    // The canvas on the screen agrees with its own frame, which shows the paper; both are saved.
    void expectScreenShowsCanvas(sorvane::LayoutView& shown, const std::string& name) {
        sorvane::LayoutCanvas& canvas = *shown.canvas();
        QImage screen, rendered;
        // The callable is handed over instead of one image, so that a fresh frame can be rendered
        // whenever the wait compares again.
        const double share = sorvane::testing::waitForScreenToMatch(canvas, [&] {
            canvas.update();
            return canvas.grabFramebuffer();
        }, screen, rendered);
        // Both images are saved before the checks, so a failure leaves them to look at.
        saveScreenshot(screen, name + "_screen.png");
        saveScreenshot(rendered, name + "_canvas.png");
        EXPECT_LE(share, 0.01) << "the screen differs from the canvas's frame in " << share * 100 << " % of its pixels";
        // Two equally blank images would agree perfectly; the share of white rules that out.
        EXPECT_GT(sorvane::testing::whiteShare(rendered), 0.1) << "the canvas's frame shows no paper";
    }
};

TEST_F(ComposedScreenTest, TheLayoutWindowShowsItsPageAfterZoomResizeAndSwitch) {
    view.reset();  // the window's own view is the one under test
    const std::string sample = loadSample(3000);
    const LayoutWindow shown = showLayoutWindow(session, QSize(1380, 920));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 40, 40, 300, 300, "dot", 96);
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 380, 40, 300, 300, "density", 96);
    // True once there is at least one live tile, the renderer is idle and the tiles show the plot
    // they should. The test for an empty list matters, since the loop would pass over no tiles and
    // report a page as drawn before its plots exist.
    const auto drawn = [&] {
        return waitFor([&] {
            if (layout.plotTiles().live().empty() || !layout.tileRenders().idle()) return false;
            for (const auto& [id, tile] : layout.plotTiles().live())
                if (tile->renderedPlotId != tile->plotId) return false;
            return true;
        }, 60000);
    };
    ASSERT_TRUE(drawn());
    expectScreenShowsCanvas(layout, "composed_layout_100");

    layout.tabs->setZoomPercent(400);
    // Settles the zoom now, so that drawn() waits for the tiles of the new scale.
    layout.settleZoom();
    ASSERT_TRUE(drawn());
    expectScreenShowsCanvas(layout, "composed_layout_400");

    layout.tabs->setZoomPercent(100);
    shown.controller->window()->resize(1180, 760);
    // The resize arrives as events. Without this pause drawn() could be true at once for the old
    // size.
    QTest::qWait(50);
    ASSERT_TRUE(drawn());
    expectScreenShowsCanvas(layout, "composed_layout_resized");

    layout.addLayout();
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 60, 60, 260, 260, "dot", 96);
    // The new page starts empty, so a size of one means the plot went to this page and not to the
    // first.
    ASSERT_TRUE(waitFor([&] { return layout.doc().activeRef().itemsv().size() == 1; }));
    ASSERT_TRUE(drawn());
    expectScreenShowsCanvas(layout, "composed_layout_second_page");
    layout.switchLayout(0);
    ASSERT_TRUE(drawn());
    expectScreenShowsCanvas(layout, "composed_layout_first_page_again");
    // The window is closed here, while the session it shows still exists.
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

TEST_F(ComposedScreenTest, ThePlotWindowShowsItsPlot) {
    view.reset();
    const std::string sample = loadSample(3000);
    sorvane::installPlotWindowHooks(session);
    sorvane::sessionUnderConstruction() = session;  // the session the plot window opens in
    sorvane::PlotView* plotView = sorvane::PlotView::openPlotWindow(sample, std::nullopt, 0, 1, std::nullopt);
    ASSERT_TRUE(plotView);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plotView->window()));
    ASSERT_TRUE(plotView->mtk);
    // The window opens before its data is there; comparing earlier would look at a plot without
    // points.
    ASSERT_TRUE(waitFor([&] { return kestrilo::PlotDataStore::shared().data(plotView->plotId).has_value(); }, 30000));
    // A default QSize is empty and stands for the window as it opened; the second round resizes
    // it.
    for (const QSize size : {QSize(), QSize(760, 640)}) {
        if (!size.isEmpty()) plotView->window()->resize(size);
        QImage screen, rendered;
        const double share = sorvane::testing::waitForScreenToMatch(*plotView->mtk, [&] {
            plotView->mtk->update();
            return plotView->mtk->grabFramebuffer();
        }, screen, rendered);
        const std::string name = size.isEmpty() ? "composed_plot_window" : "composed_plot_window_resized";
        saveScreenshot(screen, name + "_screen.png");
        saveScreenshot(rendered, name + "_view.png");
        EXPECT_LE(share, 0.01) << name;
        EXPECT_GT(sorvane::testing::whiteShare(rendered), 0.05) << name;
    }
    plotView->window()->close();
    // The global would otherwise keep pointing at this test's session after the test.
    sorvane::sessionUnderConstruction() = nullptr;
    QTest::qWait(20);
}

// The plot window's add button and a drag of its grip describe the same plot: the bins the window
// shows go onto the page either way.
TEST_F(ComposedScreenTest, TheAddButtonPlacesThePlotAsTheWindowShowsIt) {
    view.reset();
    const std::string sample = loadSample(2000);
    sorvane::installPlotWindowHooks(session);
    sorvane::sessionUnderConstruction() = session;
    sorvane::PlotView* plotView = sorvane::PlotView::openPlotWindow(sample, std::nullopt, 0, 1, std::nullopt);
    ASSERT_TRUE(plotView);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plotView->window()));
    // Two values, so that a button which ignores the choice and places one fixed resolution cannot
    // pass both rounds.
    for (const int bins : {128, 512}) {
        SCOPED_TRACE(bins);
        plotView->resPop->setCurrentIndex(plotView->resPop->findText(QString::number(bins) + "ch"));
        // findText() gives -1 for a missing entry; this stops the test before it compares against
        // a choice that was never made.
        ASSERT_DOUBLE_EQ(plotView->selectedResolution(), bins);
        const size_t before = session->layoutDoc().layouts()[size_t(session->layoutDoc().activeLayout())]->itemsv().size();
        QTest::mouseClick(plotView->gripBtn, Qt::LeftButton);
        // Read again after the click, because adding an item can move the vector's storage.
        const auto& items = session->layoutDoc().layouts()[size_t(session->layoutDoc().activeLayout())]->itemsv();
        ASSERT_EQ(items.size(), before + 1);
        EXPECT_EQ(items.back().resolution, std::optional<double>(bins));
        // The drag's description is compared with the same item, which ties both ways of placing a
        // plot to one value.
        EXPECT_EQ(items.back().resolution, std::optional<double>(plotView->dragConfig().resolution));
    }
    plotView->window()->close();
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    sorvane::sessionUnderConstruction() = nullptr;
    QTest::qWait(20);
}

}  // namespace composed_screen_test
