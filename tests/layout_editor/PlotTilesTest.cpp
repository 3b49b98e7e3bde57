// Plot tiles: which plots have one, the bounded pool and its reuse on scrolling back, the stacking
// against the annotation surfaces, gloss, and the render requests whose stale results are dropped.
#include "LayoutViewFixture.h"

#include "export_ui/ExportPlotData.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "pdf_export/ExportPlotDataCache.h"
#include "plots/HostRenderBackend.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotCloudRaster.h"
#include "sample_data/NativeFcsStore.h"
#include "plots/PlotFrameBuilder.h"
#include "plots/PlotPayloadBuilder.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace layout_view_fixture;

namespace plot_tiles_test {

// Renders captured instead of run, so a test decides when and in which order results arrive.
struct CapturedRender {
    QPointer<sorvane::LayoutView> view;
    std::string id;
    int64_t serial;
};
struct Captured {
    std::mutex lock;
    std::vector<CapturedRender> renders;
    size_t size() {
        std::lock_guard<std::mutex> g(lock);
        return renders.size();
    }
};

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool isOpen = false;
    void wait() {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [this] { return isOpen; });
    }
    void open() {
        std::lock_guard<std::mutex> g(lock);
        isOpen = true;
        changed.notify_all();
    }
};

std::shared_ptr<Captured> captureRenders() {
    auto captured = std::make_shared<Captured>();
    sorvane::LayoutView::renderFunction() = [captured](const kestrilo::PlotValue::Dict&, QSize,
                                                             QPointer<sorvane::LayoutView> view, const std::string& id,
                                                             int64_t serial) {
        std::lock_guard<std::mutex> g(captured->lock);
        captured->renders.push_back({view, id, serial});
    };
    return captured;
}

std::vector<std::string> stackIds(const sorvane::LayoutView& view) {
    std::vector<std::string> out;
    for (const auto& e : view.stacking()) {
        if (e.tile && e.tile->plotId) out.push_back(*e.tile->plotId);
        else if (!e.tile) out.push_back(e.surface < 0 ? "main" : "band" + std::to_string(e.surface));
    }
    return out;
}


TEST_F(LayoutViewTest, TilesOnlyForPlotsNearTheViewportAndAPoolOfSixtyFour) {
    // 100 plots in a column far longer than the window; only those near the view get tiles.
    std::vector<kestrilo::PlotItem> items;
    for (int i = 0; i < 100; ++i) items.push_back(plot("P" + std::to_string(i), 10, 10 + i * 210.0, 200, 200));
    addItems(items);
    kestrilo::Layout tall = doc().active();
    tall.paper = "794x21000";
    doc().setActive(tall);
    view->scroll->setMagnification(1);
    view->refreshFromModel();
    const size_t live = view->plotTiles().live().size();
    EXPECT_GT(live, 0u);
    EXPECT_LT(live, 20u);
    // A plot without w and h gets a 200 x 200 tile; without z, tileZ 1.
    EXPECT_EQ(view->plotTiles().live().begin()->second->frame.width(), 200);
    EXPECT_EQ(view->plotTiles().live().begin()->second->tileZ, 1);

    // Deleting every plot pools at most 64 tiles and drops the rest.
    std::vector<std::string> ids;
    for (const auto& [id, tile] : view->plotTiles().live()) ids.push_back(id);
    for (int i = 0; i < 70; ++i) {
        const std::string id = "X" + std::to_string(i);
        ASSERT_TRUE(view->acquirePlotTile(id));
    }
    for (int i = 0; i < 70; ++i) view->recyclePlotTile("X" + std::to_string(i));
    EXPECT_EQ(view->plotTiles().pooled().size(), 64u);
    for (const sorvane::PlotTile* tile : view->plotTiles().pooled()) {
        EXPECT_FALSE(tile->plotId);
        EXPECT_TRUE(tile->hidden);
        EXPECT_EQ(tile->tileZ, std::numeric_limits<int64_t>::min());
    }
    EXPECT_EQ(view->ownedTileCount(), 64u + view->plotTiles().live().size());
}

TEST_F(LayoutViewTest, ScrollingBackReusesTheStoredDataWithoutARender) {
    const std::string fileId = loadSample();
    addItems({samplePlot("T1", fileId, 20, 20), samplePlot("T2", fileId, 20, 3000)});
    kestrilo::Layout tall = doc().active();
    tall.paper = "794x4000";
    doc().setActive(tall);
    view->scroll->setMagnification(1);
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return view->tileRenders().idle() && kestrilo::PlotDataStore::shared().contains("T1"); }));
    ASSERT_TRUE(view->plotTiles().live().count("T1"));
    EXPECT_FALSE(view->plotTiles().live().count("T2"));
    EXPECT_TRUE(kestrilo::PlotDataStore::shared().isPinned("T1"));

    const int64_t requests = view->counters.renderRequests;
    view->scroll->scrollClipTo({0, 2800});
    view->syncPlotViews(false);
    EXPECT_FALSE(view->plotTiles().live().count("T1"));
    EXPECT_FALSE(kestrilo::PlotDataStore::shared().isPinned("T1"));  // evictable once off screen
    ASSERT_TRUE(waitFor([&] { return view->tileRenders().idle(); }));
    const int64_t afterT2 = view->counters.renderRequests;
    EXPECT_EQ(afterT2, requests + 1);  // T2 came into view
    view->scroll->scrollClipTo({0, 0});
    view->syncPlotViews(false);
    ASSERT_TRUE(view->plotTiles().live().count("T1"));
    EXPECT_EQ(view->counters.renderRequests, afterT2);  // T1's data is still in the store
    EXPECT_FALSE(view->plotTiles().live().at("T1")->renderedPlotId);
    EXPECT_TRUE(view->plotTiles().live().at("T1")->textureDirty);
}

TEST_F(LayoutViewTest, OnlyThePendingRequestsResultsAreStored) {
    const std::string fileId = loadSample();
    addItems({samplePlot("S1", fileId, 20, 20)});
    auto captured = captureRenders();
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return captured->size() >= 1; }));
    // A second request for the same plot while the first is out.
    view->invalidatePlots({"S1"});
    ASSERT_TRUE(waitFor([&] { return captured->size() >= 2; }));
    const CapturedRender first = captured->renders[0], second = captured->renders[1];
    ASSERT_LT(first.serial, second.serial);
    kestrilo::PlotGPUData frame;
    frame.opaqueBg = true;
    kestrilo::PlotGPUData cloud = frame;
    cloud.pointCount = 7;
    // The newer request's results arrive first, the older one's later: only the newer ones count.
    sorvane::LayoutView::deliverPlotFrame(second.view, "S1", second.serial, frame);
    sorvane::LayoutView::deliverPlotCloud(second.view, "S1", second.serial, cloud);
    EXPECT_TRUE(view->tileRenders().idle());
    kestrilo::PlotGPUData old = frame;
    old.pointCount = 99;
    // Counted from here: a late label result of the first request may have been dropped already.
    const int64_t droppedBefore = view->counters.resultsDropped;
    sorvane::LayoutView::deliverPlotFrame(first.view, "S1", first.serial, old);
    sorvane::LayoutView::deliverPlotCloud(first.view, "S1", first.serial, old);
    EXPECT_EQ(kestrilo::PlotDataStore::shared().data("S1")->pointCount, 7);
    EXPECT_EQ(view->counters.resultsDropped, droppedBefore + 2);
    // A result arriving after the view closed changes nothing.
    QPointer<sorvane::LayoutView> gone;
    sorvane::LayoutView::deliverPlotCloud(gone, "S1", second.serial, old);
    EXPECT_EQ(kestrilo::PlotDataStore::shared().data("S1")->pointCount, 7);
}

TEST_F(LayoutViewTest, ManyRefreshesOfOnePlotRunAtMostTheRunningOnesAndTheNewest) {
    const std::string fileId = loadSample();
    addItems({samplePlot("R1", fileId, 20, 20)});
    // Renders that start hold their worker until released, as slow renders would.
    auto gate = std::make_shared<Gate>();
    sorvane::LayoutView::renderFunction() = [gate](const kestrilo::PlotValue::Dict& payload, QSize pixels,
                                                         QPointer<sorvane::LayoutView> view, const std::string& id,
                                                         int64_t serial) {
        gate->wait();
        sorvane::LayoutView::runPlotRender(payload, pixels, view, id, serial);
    };
    for (int i = 0; i < 101; ++i) view->refreshFromModel();
    gate->open();
    ASSERT_TRUE(waitFor([&] {
        return view->tileRenders().idle() &&
               view->counters.renderRunsStarted + view->counters.renderRunsSkipped == 101;
    }, 60000));
    EXPECT_EQ(view->counters.renderRequests, 101);
    EXPECT_LE(view->counters.renderRunsStarted, std::min<int64_t>(kestrilo::activeProcessorCount(), 4) + 1);
    EXPECT_GE(view->counters.renderRunsStarted, 1);
    EXPECT_EQ(view->counters.cloudsStored, 1);  // only the newest request's result is kept
}

// Renders held back with their inputs, run by the test one at a time.
struct HeldRender {
    kestrilo::PlotValue::Dict payload;
    QSize pixels;
    QPointer<sorvane::LayoutView> view;
    std::string id;
    int64_t serial;
};
struct HeldRenders {
    std::mutex lock;
    std::vector<HeldRender> renders;
    // The newest render of each plot still pending in the view, by plot id.
    std::vector<HeldRender> pending(const sorvane::LayoutView& view) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<HeldRender> out;
        for (const HeldRender& r : renders)
            if (view.tileRenders().isPending(r.id, r.serial))
                out.push_back(r);
        std::sort(out.begin(), out.end(), [](const HeldRender& a, const HeldRender& b) { return a.id < b.id; });
        return out;
    }
};

std::shared_ptr<HeldRenders> holdRenders() {
    auto held = std::make_shared<HeldRenders>();
    sorvane::LayoutView::renderFunction() = [held](const kestrilo::PlotValue::Dict& payload, QSize pixels,
                                                         QPointer<sorvane::LayoutView> view, const std::string& id,
                                                         int64_t serial) {
        std::lock_guard<std::mutex> g(held->lock);
        held->renders.push_back({payload, pixels, view, id, serial});
    };
    return held;
}

// Lets the event loop draw whatever it will, as between results landing at different times.
void letItDraw() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::drainMainQueue();
        QApplication::processEvents();
    }
}

// Lands a held render's cloud, built as the render builds it, at the size its tile is drawn at now:
// the first zoom may have settled since the request, and a cloud of another size has its dots drawn
// again, a frame later.
void landCloud(const HeldRender& r, const kestrilo::PlotGPUData& frame) {
    const QSize pixels = r.view->canvas()->tileTextureSize(r.view->plotTiles().live().at(r.id)->frame.size());
    sorvane::LayoutView::TileCloud cloud = sorvane::LayoutView::buildTileCloud(r.payload, frame, pixels);
    sorvane::LayoutView::deliverPlotCloud(r.view, r.id, r.serial, std::move(cloud.data), std::move(cloud.events));
}

// Lands the frame results of the held renders one after another, then their clouds one after
// another; the frames the canvas drew for each phase.
struct Landed {
    std::vector<int64_t> framesPerFrameResult;
    int64_t framesForClouds = 0;
};
Landed landFramesThenClouds(sorvane::LayoutView& view, const std::vector<HeldRender>& renders) {
    Landed landed;
    std::vector<kestrilo::PlotGPUData> frames;
    for (const HeldRender& r : renders) {
        const int64_t before = view.canvas()->framesDrawn();
        frames.push_back(sorvane::makePlotGPUData(r.payload, 0.5f));
        sorvane::LayoutView::deliverPlotFrame(r.view, r.id, r.serial, frames.back());
        letItDraw();
        landed.framesPerFrameResult.push_back(view.canvas()->framesDrawn() - before);
    }
    const int64_t before = view.canvas()->framesDrawn();
    for (size_t i = 0; i < renders.size(); ++i) {
        landCloud(renders[i], frames[i]);
        letItDraw();
    }
    landed.framesForClouds = view.canvas()->framesDrawn() - before;
    return landed;
}

// A plot's frame shows at once, before its data; clouds landing one after another share one frame,
// and that frame is the one drawn cloud by cloud.
TEST_F(LayoutViewTest, CloudsLandingOneAfterAnotherShareOneFrameTheSameAsCloudByCloud) {
    const std::string sample = loadSample(2000);
    std::vector<kestrilo::PlotItem> items;
    for (int i = 0; i < 3; ++i) {
        kestrilo::PlotItem item = samplePlot("B" + std::to_string(i), sample, 20 + 250.0 * i, 40);
        item.graphType = "dot";
        items.push_back(item);
    }
    addItems(items);
    auto held = holdRenders();
    // Long enough that no hold runs out while the test lands its results.
    view->tileArrivalHoldSeconds = 30;
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return held->pending(*view).size() == 3; }));
    settleUntilQuiet();  // labels, zoom settle and their frames come first
    const std::vector<HeldRender> first = held->pending(*view);
    ASSERT_EQ(first.size(), 3u);

    const Landed together = landFramesThenClouds(*view, first);
    EXPECT_EQ(together.framesPerFrameResult, (std::vector<int64_t>{1, 1, 1}));
    EXPECT_EQ(together.framesForClouds, 1);
    EXPECT_GE(view->counters.tileRepaintsHeld, 2);
    EXPECT_TRUE(view->tileRenders().idle());
    EXPECT_EQ(view->counters.cloudsStored, 3);
    settle(200);
    const QImage sharedFrame = view->canvas()->grabFramebuffer();

    // The same plots drawn again, each cloud at once as it lands.
    view->tileArrivalHoldSeconds = 0;
    view->invalidatePlots({"B0", "B1", "B2"});
    ASSERT_TRUE(waitFor([&] { return held->pending(*view).size() == 3; }));
    settleUntilQuiet();
    const Landed byCloud = landFramesThenClouds(*view, held->pending(*view));
    EXPECT_EQ(byCloud.framesForClouds, 3);
    EXPECT_EQ(view->counters.cloudsStored, 6);
    settle(200);
    const QImage cloudByCloud = view->canvas()->grabFramebuffer();
    ASSERT_FALSE(sharedFrame.isNull());
    ASSERT_EQ(sharedFrame.size(), cloudByCloud.size());
    EXPECT_TRUE(sharedFrame == cloudByCloud);
    // The tiles do hold their dots (dark pixels well beyond the frames').
    int64_t dark = 0;
    for (int y = 0; y < sharedFrame.height(); ++y)
        for (int x = 0; x < sharedFrame.width(); ++x) dark += qGray(sharedFrame.pixel(x, y)) < 64;
    EXPECT_GT(dark, 3000);
}

TEST_F(LayoutViewTest, AHeldTileIsDrawnWithinTheHoldWhileAnotherRenderIsStillOut) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("H0", sample, 20, 40), samplePlot("H1", sample, 300, 40)});
    auto held = holdRenders();
    view->tileArrivalHoldSeconds = 0.2;
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] { return held->pending(*view).size() == 2; }));
    settleUntilQuiet();
    const std::vector<HeldRender> renders = held->pending(*view);
    ASSERT_EQ(renders.size(), 2u);
    // H0's frame shows at once; its cloud lands while H1 never does: drawn all the same once the hold
    // runs out.
    const HeldRender& r = renders[0];
    const kestrilo::PlotGPUData frame = sorvane::makePlotGPUData(r.payload, 0.5f);
    int64_t before = view->canvas()->framesDrawn();
    sorvane::LayoutView::deliverPlotFrame(r.view, r.id, r.serial, frame);
    letItDraw();
    EXPECT_EQ(view->canvas()->framesDrawn(), before + 1);
    before = view->canvas()->framesDrawn();
    landCloud(r, frame);
    letItDraw();
    EXPECT_EQ(view->canvas()->framesDrawn(), before);  // held
    EXPECT_EQ(view->counters.tileRepaintsHeld, 1);
    ASSERT_TRUE(waitFor([&] { return view->canvas()->framesDrawn() > before; }, 5000));
    const sorvane::PlotTile& tile = *view->plotTiles().live().at("H0");
    EXPECT_EQ(tile.renderedPlotId, std::optional<std::string>("H0"));
    EXPECT_FALSE(tile.textureDirty);
    EXPECT_TRUE(view->tileRenders().isPending("H1"));
}

// A page of more plots than the render queue runs at once: every plot's frame is worked out and
// stored while the clouds wait their turn, so the frames show together rather than one landing
// between clouds.
TEST_F(LayoutViewTest, EveryPlotsFrameLandsWhileTheRenderQueueIsBusyWithClouds) {
    const std::string sample = loadSample(2000);
    std::vector<kestrilo::PlotItem> items;
    for (int i = 0; i < 6; ++i) items.push_back(samplePlot("Q" + std::to_string(i), sample, 20 + 250.0 * (i % 3), 40 + 260.0 * (i / 3)));
    addItems(items);
    // Every worker of the render queue taken by a job that holds it until released.
    auto gate = std::make_shared<Gate>();
    const int64_t width = std::min<int64_t>(std::max<int64_t>(kestrilo::activeProcessorCount(), 1), 4);
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int64_t i = 0; i < width; ++i)
        sorvane::LayoutView::plotRenderQueue().async([gate, started] {
            ++*started;
            gate->wait();
        });
    ASSERT_TRUE(waitFor([&] { return started->load() == int(width); }));
    const int64_t framesBefore = view->counters.framesStored, cloudsBefore = view->counters.cloudsStored;
    view->refreshFromModel();
    const bool framesLanded = waitFor([&] { return view->counters.framesStored - framesBefore >= 6; }, 10000);
    const int64_t cloudsMeanwhile = view->counters.cloudsStored - cloudsBefore;
    gate->open();
    ASSERT_TRUE(framesLanded) << view->counters.framesStored - framesBefore << " frames stored";
    EXPECT_EQ(cloudsMeanwhile, 0);
    for (const auto& item : items) EXPECT_TRUE(kestrilo::PlotDataStore::shared().contains(*item.id)) << *item.id;
    ASSERT_TRUE(waitFor([&] { return view->tileRenders().idle(); }, 30000));
    EXPECT_EQ(view->counters.cloudsStored - cloudsBefore, 6);
}

// Plots added one after another each tell the view the layout changed: one refresh follows them,
// none when the view refreshed already, so no plot is rendered twice (a refresh outdates every plot).
TEST_F(LayoutViewTest, LayoutChangesInARowShareOneRefreshAndNoneFollowsAnExplicitOne) {
    const std::string sample = loadSample(2000);
    auto held = holdRenders();
    struct Case {
        const char* name;
        bool refreshAtOnce;
    };
    for (const Case& c : {Case{"queued only", false}, Case{"refreshed at once", true}}) {
        SCOPED_TRACE(c.name);
        const int64_t requests = view->counters.renderRequests;
        std::vector<std::string> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(session->addPlotToLayout(sample, 0, 1, std::nullopt, 20 + 250.0 * i, c.refreshAtOnce ? 300 : 40,
                                                   220, 230, "dot", 96));
        if (c.refreshAtOnce) view->refreshFromModel();
        settle(200);
        for (const std::string& id : ids) EXPECT_EQ(view->plotTiles().live().count(id), 1u) << id;
        // Every live plot once: the three new ones, and in the second case the first three again (a
        // refresh renders every plot of the page afresh).
        EXPECT_EQ(view->counters.renderRequests - requests, c.refreshAtOnce ? 6 : 3);
    }
    // A change after an explicit refresh is still followed by its own.
    view->refreshFromModel();
    const std::string late = session->addPlotToLayout(sample, 0, 1, std::nullopt, 20, 560, 220, 230, "dot", 96);
    settle(200);
    EXPECT_EQ(view->plotTiles().live().count(late), 1u);
    EXPECT_EQ(held->pending(*view).size(), 7u);
}

TEST_F(LayoutViewTest, APlotWhoseSampleIsNotLoadedShowsAnEmptyTileAndQueuesNothing) {
    addItems({plot("N1", 20, 20)});
    kestrilo::PlotDataStore::shared().store("N1", kestrilo::PlotGPUData{});
    view->refreshFromModel();
    ASSERT_TRUE(view->plotTiles().live().count("N1"));
    EXPECT_FALSE(kestrilo::PlotDataStore::shared().contains("N1"));
    EXPECT_EQ(view->counters.renderRequests, 0);
    EXPECT_TRUE(view->tileRenders().idle());
}

TEST_F(LayoutViewTest, TilesStackByPaintOrderAroundTheAnnotationSurfaces) {
    // Annotations up to z 2, plots at 1 and 3: one band; the z-1 tile below, the z-3 tile above.
    addItems({plot("Z1", 10, 10, 100, 100, 1), plot("Z3", 50, 50, 100, 100, 3)});
    addAnnots({rect("q1", 20, 20, 30, 30, 2)});
    view->refreshFromModel();
    EXPECT_EQ(stackIds(*view), (std::vector<std::string>{"Z1", "main", "Z3"}));
    // z 2.7 keeps 2 as its integer key but is painted at 2.7.
    kestrilo::Layout layout = doc().active();
    std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
    items[1].z = 2.7;
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    doc().setActive(layout);
    view->refreshFromModel();
    EXPECT_EQ(view->plotTiles().live().at("Z3")->tileZ, 2);
    EXPECT_EQ(stackIds(*view), (std::vector<std::string>{"Z1", "main", "Z3"}));
}

TEST_F(LayoutViewTest, InterleavedBandsGetSurfacesBetweenTheTiles) {
    // Paint order: plot A, rect 1, plot B, rect 2: two bands.
    addItems({plot("A", 10, 10, 100, 100, 1), plot("B", 60, 60, 100, 100, 3)});
    addAnnots({rect("n1", 30, 30, 40, 40, 2), rect("n2", 90, 90, 40, 40, 4)});
    view->refreshFromModel();
    EXPECT_EQ(stackIds(*view), (std::vector<std::string>{"A", "band0", "B", "band1", "main"}));
    EXPECT_TRUE(view->annotSurface.hidden);
    ASSERT_GE(view->extraAnnotSurfaces.size(), 2u);
    EXPECT_FALSE(view->extraAnnotSurfaces[0].hidden);
    EXPECT_EQ(view->extraAnnotSurfaces[0].displayList().composed.size(), 1u);
    // A brought above every annotation: the order follows the paint order, not the array.
    kestrilo::Layout layout = doc().active();
    std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
    items[0].z = 10;
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    doc().setActive(layout);
    view->refreshFromModel();
    EXPECT_EQ(stackIds(*view), (std::vector<std::string>{"band0", "B", "band1", "A", "main"}));
}

TEST_F(LayoutViewTest, GlossBecomesTheTilesHalo) {
    addItems({plot("G1", 10, 10, 100, 100)});
    view->refreshFromModel();
    sorvane::PlotTile* tile = view->plotTiles().live().at("G1");
    ASSERT_TRUE(tile);
    sorvane::PlotTiles::applyGloss(*tile, kestrilo::Gloss("#ff0000", 3.0, 50.0));
    EXPECT_EQ(tile->shadowOpacity, 1);
    EXPECT_DOUBLE_EQ(tile->shadowRadius, 0.8);
    EXPECT_DOUBLE_EQ(tile->shadowPath.left(), -2);
    EXPECT_EQ(tile->shadowRGB, 0xff0000u);
    sorvane::PlotTiles::applyGloss(*tile, kestrilo::Gloss("#ff0000", 3.0, std::nullopt));
    EXPECT_DOUBLE_EQ(tile->shadowRadius, 0);
    EXPECT_DOUBLE_EQ(tile->shadowPath.left(), -4);
    sorvane::PlotTiles::applyGloss(*tile, std::nullopt);
    EXPECT_EQ(tile->shadowOpacity, 0);
}

TEST_F(LayoutViewTest, ScheduledPlotSyncsCollapseIntoOne) {
    addItems({plot("C1", 10, 10)});
    view->refreshFromModel();
    kestrilo::runMainQueueUntilIdle(5);
    const int64_t syncs = view->counters.plotSyncs;
    for (int i = 0; i < 5; ++i) view->schedulePlotViewportSync();
    EXPECT_TRUE(view->plotViewportSyncScheduled);
    kestrilo::runMainQueueUntilIdle(5);
    EXPECT_FALSE(view->plotViewportSyncScheduled);
    EXPECT_EQ(view->counters.plotSyncs, syncs + 1);
}

TEST_F(LayoutViewTest, ALiveResizeMapsTheKeptDotsIntoTheNewPlotArea) {
    const std::string fileId = loadSample();
    addItems({samplePlot("W1", fileId, 20, 20)});
    auto captured = captureRenders();  // no render replaces what the test stores
    view->refreshFromModel();
    ASSERT_TRUE(view->plotTiles().live().count("W1"));
    kestrilo::PlotItem item = *doc().itemForId("W1");
    const std::optional<kestrilo::PlotValue::Dict> payload = view->tilePayload(item, false);
    ASSERT_TRUE(payload);
    kestrilo::PlotGPUData old = sorvane::makePlotGPUData(*payload, 0.5f);
    const kestrilo::PlotAreaGPU a = old.plotArea;
    ASSERT_GT(a.w, 0);
    std::vector<kestrilo::PointVertexGPU> dots(2);
    dots[0].position = {a.x, a.y};
    dots[1].position = {a.x + a.w, a.y + a.h / 2};
    old.pointBuffer = sorvane::GLRenderBackend::shared().makeBuffer(dots);
    old.pointCount = 2;
    kestrilo::PlotDataStore::shared().store("W1", old);
    item.w = 440, item.h = 460;
    view->rescalePlotData(item);
    EXPECT_FALSE(view->tileRenders().isPending("W1"));  // a render in flight is dropped on arrival
    const std::optional<kestrilo::PlotGPUData> now = kestrilo::PlotDataStore::shared().data("W1");
    ASSERT_TRUE(now && now->pointBuffer);
    EXPECT_EQ(now->pointCount, 2);
    const kestrilo::PlotAreaGPU b = now->plotArea;
    EXPECT_GT(b.w, a.w);
    EXPECT_NE(now->pointBuffer->handle, old.pointBuffer->handle);
    // Read the new dots back: each is where it was, relative to the plot area.
    auto device = sorvane::GpuDevice::shared();
    ASSERT_TRUE(device);
    sorvane::DeviceContextScope scope(*device);
    ASSERT_TRUE(scope.ok());
    sorvane::GpuBufferObject* object = sorvane::GLRenderBackend::buffer(*now->pointBuffer);
    ASSERT_TRUE(object);
    std::vector<kestrilo::PointVertexGPU> back(2);
    scope.gl().glBindBuffer(GL_ARRAY_BUFFER, object->glName(scope.gl()));
    scope.gl().glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(kestrilo::PointVertexGPU) * 2), back.data());
    scope.gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_FLOAT_EQ(back[0].position.x, b.x);
    EXPECT_FLOAT_EQ(back[0].position.y, b.y);
    EXPECT_FLOAT_EQ(back[1].position.x, b.x + b.w);
    EXPECT_FLOAT_EQ(back[1].position.y, b.y + b.h / 2);
    // Without stored data nothing happens.
    kestrilo::PlotDataStore::shared().evict("W1");
    view->rescalePlotData(item);
    EXPECT_FALSE(kestrilo::PlotDataStore::shared().contains("W1"));
}

// A tile's dots are drawn on a worker into an image of the tile's texture size, which the canvas
// copies in; a plain dot plot's dots come from its events, without vertices. Drawn again at another
// zoom or into a rescaled plot area (on a worker: there are no vertices to draw), the texture holds
// what the GPU draws from the same dots' vertices (within the two steps its 8-bit blending may differ
// by), frame and ticks drawn over both.
TEST_F(LayoutViewTest, ATilesDotsDrawnOnTheWorkerMatchTheGpusDots) {
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem item = samplePlot("E1", sample, 40, 40);
    item.graphType = "dot";
    addItems({item});
    view->refreshFromModel();
    // Until the tile holds the image of the stored cloud at its texture's size, at the zoom settled.
    const auto drawnFromEvents = [&] {
        return waitFor([&] {
            view->canvas()->update();
            const auto tile = view->plotTiles().live().find("E1");
            if (tile == view->plotTiles().live().end() || tile->second->renderedPlotId != tile->second->plotId ||
                !view->tileRenders().idle() || tile->second->textureDirty)
                return false;
            const sorvane::TileEventsImage* encoded = view->plotTiles().eventsImage("E1");
            const std::optional<kestrilo::PlotGPUData> now = kestrilo::PlotDataStore::shared().data("E1");
            return encoded && now &&
                   encoded->fits(*now, tile->second->textureW, tile->second->textureH) &&
                   view->canvas()->tileTextureSize(tile->second->frame.size()) ==
                       QSize(tile->second->textureW, tile->second->textureH);
        }, 60000);
    };
    const auto expectTheGpusDots = [&] {
        const sorvane::PlotTile& tile = *view->plotTiles().live().at("E1");
        const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data("E1");
        ASSERT_TRUE(data && data->pointCount > 0 && data->eventDots);
        EXPECT_FALSE(data->pointBuffer) << "no vertices made for the tile";
        // The GPU draws the same cloud from vertices made for it.
        const std::optional<kestrilo::PlotValue::Dict> payload = view->tilePayload(*doc().itemForId("E1"), true);
        ASSERT_TRUE(payload);
        kestrilo::PlotGPUData withVertices = kestrilo::PlotCloudBuilder::buildCloudPayload(
            *payload, *data, &sorvane::GLRenderBackend::shared(), kestrilo::NativeFcsStore::shared()).data;
        ASSERT_TRUE(withVertices.pointBuffer);
        withVertices.eventDots.reset();
        withVertices.pointSizeCSS = data->pointSizeCSS;  // a rescale keeps the dots' size
        auto device = sorvane::GpuDevice::shared();
        ASSERT_TRUE(device);
        const int w = tile.textureW, h = tile.textureH;
        std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4);
        {
            sorvane::DeviceContextScope scope(*device);
            ASSERT_TRUE(scope.ok());
            scope.gl().glBindTexture(GL_TEXTURE_2D, tile.texture);
            scope.gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
            scope.gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            scope.gl().glBindTexture(GL_TEXTURE_2D, 0);
        }
        const std::optional<std::vector<uint8_t>> gpu =
            sorvane::renderPlotOffscreenPixels(withVertices, w, h, sorvane::GLPlotPipelines::shared());
        ASSERT_TRUE(gpu);
        int64_t differing = 0, dark = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* t = texels.data() + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4;  // bottom row first
                const uint8_t* g = gpu->data() + (size_t(y) * size_t(w) + size_t(x)) * 4;              // BGRA, top first
                const int worst = std::max({std::abs(t[0] - g[2]), std::abs(t[1] - g[1]), std::abs(t[2] - g[0]),
                                            std::abs(t[3] - g[3])});
                if (worst > 2) ++differing;
                if (t[0] < 128) ++dark;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(dark, 500);  // the dots (and the frame) are there
    };
    ASSERT_TRUE(drawnFromEvents());
    expectTheGpusDots();
    {
        // Encoded at another size, or for other dots, the image no longer fits.
        const sorvane::PlotTile& tile = *view->plotTiles().live().at("E1");
        const kestrilo::PlotGPUData data = *kestrilo::PlotDataStore::shared().data("E1");
        ASSERT_TRUE(view->plotTiles().eventsImage("E1"));
        const auto& image = *view->plotTiles().eventsImage("E1");
        EXPECT_FALSE(image.fits(data, tile.textureW + 1, tile.textureH));
        kestrilo::PlotGPUData moved = data;
        moved.eventDots = std::make_shared<const kestrilo::PlotCloudRaster::EventDots>(*data.eventDots);
        EXPECT_FALSE(image.fits(moved, tile.textureW, tile.textureH));
    }

    const int64_t renders = view->counters.renderRequests, redrawn = view->counters.eventsImagesRedrawn;
    const QSize before(view->plotTiles().live().at("E1")->textureW, view->plotTiles().live().at("E1")->textureH);
    view->scroll->setMagnification(1.5);
    view->settleZoom();
    ASSERT_TRUE(drawnFromEvents());
    EXPECT_NE(QSize(view->plotTiles().live().at("E1")->textureW, view->plotTiles().live().at("E1")->textureH), before);
    EXPECT_EQ(view->counters.eventsImagesRedrawn, redrawn + 1);
    EXPECT_EQ(view->counters.renderRequests, renders) << "the kept cloud is drawn again, not rendered";
    expectTheGpusDots();

    // Rescaled live with its group: the same events placed in the new plot area.
    kestrilo::PlotItem larger = *doc().itemForId("E1");
    larger.w = 300, larger.h = 280;
    const kestrilo::PlotAreaGPU area = kestrilo::PlotDataStore::shared().data("E1")->plotArea;
    view->rescalePlotData(larger);
    ASSERT_FALSE(kestrilo::PlotDataStore::shared().data("E1")->plotArea == area);
    ASSERT_TRUE(drawnFromEvents());
    EXPECT_EQ(view->counters.eventsImagesRedrawn, redrawn + 2);
    expectTheGpusDots();
}

// An export's cloud image is kept for the next export of the same plot at the same size, and only
// for that: another size or any change to the plot draws its own, the same as drawn from nothing.
TEST_F(LayoutViewTest, AKeptExportCloudIsTheOneDrawnAndGoesWithAnyChangeToThePlot) {
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem item = samplePlot("K1", sample, 40, 40);
    item.graphType = "dot";
    addItems({item});
    view->refreshFromModel();
    kestrilo::ExportPlotDataCache& cache = kestrilo::ExportPlotDataCache::shared();
    cache.clearAll();
    const auto render = [&](double dpi) {
        const std::vector<kestrilo::Layout> layouts{doc().active()};
        const auto inputs = sorvane::PDFExporter::takeInputs(*view, layouts);
        std::optional<sorvane::PDFExporter::CloudImage> image =
            sorvane::PDFExporter::renderCloud(item, inputs->plots.at("K1"), dpi / 96.0);
        EXPECT_TRUE(image);
        return image.value_or(sorvane::PDFExporter::CloudImage{});
    };
    const auto dark = [](const sorvane::PDFExporter::CloudImage& image) {
        int64_t n = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4) n += image.rgba[i] < 128;
        return n;
    };
    const sorvane::PDFExporter::CloudImage first = render(300);
    EXPECT_GT(dark(first), 500);
    EXPECT_GT(cache.imageBytes(), 0);
    EXPECT_EQ(render(300).rgba, first.rgba);
    cache.clearAll();
    EXPECT_EQ(render(300).rgba, first.rgba);

    const sorvane::PDFExporter::CloudImage larger = render(600);
    EXPECT_NEAR(double(larger.width), 2.0 * double(first.width), 2.0);
    EXPECT_EQ(larger.rgba.size(), size_t(larger.width) * size_t(larger.height) * 4);

    item.xChan = 1;  // the same plot, now SSC-A against itself: a diagonal
    kestrilo::Layout layout = doc().active();
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(std::vector<kestrilo::PlotItem>{item}));
    doc().setActive(std::move(layout));
    view->refreshFromModel();
    const sorvane::PDFExporter::CloudImage changed = render(300);
    EXPECT_NE(changed.rgba, first.rgba);
    cache.clearAll();
    EXPECT_EQ(render(300).rgba, changed.rgba);
}

// The export places a dot plot's dots straight from its events: the image is, pixel for pixel, the
// one its vertices give (the cloud data built as for any other plot, drawn and cut to the plot area).
TEST_F(LayoutViewTest, AnExportedDotPlotsCloudIsThePixelsOfItsVertices) {
    const std::string sample = loadSample(3000);
    kestrilo::PlotItem item = samplePlot("V1", sample, 40, 40);
    item.graphType = "dot";
    addItems({item});
    view->refreshFromModel();
    kestrilo::ExportPlotDataCache::shared().clearAll();
    const std::vector<kestrilo::Layout> layouts{doc().active()};
    const auto inputs = sorvane::PDFExporter::takeInputs(*view, layouts);
    const sorvane::PDFExporter::Plot& plot = inputs->plots.at("V1");
    ASSERT_TRUE(plot.payload);
    kestrilo::HostRenderBackend host;
    const kestrilo::PlotGPUData frame = kestrilo::PlotCloudBuilder::buildFramePayload(*plot.payload, &host, nullptr, 0, 0.5f);
    ASSERT_TRUE(kestrilo::PlotCloudBuilder::eventDots(*plot.payload, frame, kestrilo::NativeFcsStore::shared()))
        << "the export draws this plot from its events";
    for (const double dpi : {96.0, 300.0, 451.0}) {
        SCOPED_TRACE(dpi);
        const double scale = dpi / 96.0;
        const std::optional<sorvane::PDFExporter::CloudImage> image =
            sorvane::PDFExporter::renderCloud(item, plot, scale);
        ASSERT_TRUE(image);
        const int width = int(std::round(*item.w * scale)), height = int(std::round(*item.h * scale));
        kestrilo::PlotGPUData data = sorvane::ExportPlotData::cloudData(plot.cacheKey, *plot.payload);
        ASSERT_TRUE(data.pointBuffer);
        data.opaqueBg = true;
        const std::optional<std::vector<uint8_t>> whole = kestrilo::PlotCloudRaster::rasterize(data, width, height);
        ASSERT_TRUE(whole);
        const kestrilo::ViewRect area = kestrilo::PlotPayloadBuilder::plotMetrics(*item.w, *item.h, false);
        const int x0 = int(std::floor(area.x * scale)), y0 = int(std::floor(area.y * scale));
        ASSERT_EQ(image->rgba.size(), size_t(image->width) * size_t(image->height) * 4);
        int64_t differ = 0, dark = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const uint8_t* got = image->rgba.data() + (size_t(y) * size_t(image->width) + size_t(x)) * 4;
                const uint8_t* want = whole->data() + (size_t(y0 + y) * size_t(width) + size_t(x0 + x)) * 4;
                differ += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
                dark += got[0] < 128;
            }
        EXPECT_GT(dark, 1000);
        EXPECT_EQ(differ, 0);
    }
}

// A plot of the plot window's smallest size: its y title, as laid out for the page, lies wholly left
// of every y tick glyph the tile draws (both in the item's pixels); the screenshot shows the two.
TEST_F(LayoutViewTest, ASmallPlotsYTitleSitsClearOfItsTickLabels) {
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem item = samplePlot("L1", sample, 40, 40);
    item.w = 140, item.h = 150;
    addItems({item});
    view->refreshFromModel();
    ASSERT_TRUE(waitFor([&] {
        view->canvas()->update();
        const auto tile = view->plotTiles().live().find("L1");
        return tile != view->plotTiles().live().end() && tile->second->renderedPlotId == tile->second->plotId &&
               view->tileRenders().idle() && view->plotLabelSetsGeneration == view->plotLabelGeneration &&
               view->plotLabelSets.count("L1");
    }, 60000));
    const std::vector<sorvane::PlotLabelItem>& labels = view->plotLabelSets.at("L1");
    const auto title = std::find_if(labels.begin(), labels.end(), [](const sorvane::PlotLabelItem& l) { return l.role == "ylab"; });
    ASSERT_NE(title, labels.end());
    ASSERT_EQ(title->rotate, -90);
    const double titleRight = title->x + title->layout.bh;  // turned a quarter anticlockwise about its origin

    std::optional<kestrilo::PlotValue::Dict> payload = view->tilePayload(*doc().itemForId("L1"), false);
    ASSERT_TRUE(payload);
    const kestrilo::PlotValue::Dict* frame = kestrilo::plotvalue::dict(*payload, "frame");
    ASSERT_TRUE(frame);
    const std::shared_ptr<sorvane::GlyphAtlas> atlas = sorvane::GlyphAtlas::shared();
    ASSERT_TRUE(atlas);
    const kestrilo::PlotFrameBuilder::Vertices frameVertices =
        kestrilo::PlotFrameBuilder::buildVertices(*frame, &atlas->metrics(), kestrilo::TickGlyphAtlasSpec::fontPx);
    const kestrilo::ViewRect area = kestrilo::PlotPayloadBuilder::plotMetrics(140, 150, false);
    double tickLeft = area.x;
    int yGlyphVertices = 0;
    for (const kestrilo::GlyphVertexGPU& v : frameVertices.glyph)
        if (v.position.x < area.x && v.position.y < area.y + area.h) {
            tickLeft = std::min(tickLeft, double(v.position.x));
            ++yGlyphVertices;
        }
    EXPECT_GT(yGlyphVertices, 0) << "the y axis has tick labels";
    EXPECT_LT(titleRight, tickLeft) << "title " << title->x << " to " << titleRight << ", ticks from " << tickLeft;
    EXPECT_GE(title->x, 0) << "inside the item";

    const QImage shot = view->canvas()->grabFramebuffer();
    saveScreenshot(shot, "layout_small_plot_axis_titles.png");
    EXPECT_GT(inkInPage(*view, shot, QRectF(40 + title->x, 40 + title->y - title->layout.w, title->layout.bh, title->layout.w)), 20)
        << "the title is drawn where it was laid out";
}

}  // namespace plot_tiles_test
