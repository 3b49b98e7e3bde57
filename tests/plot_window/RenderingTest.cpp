// Rendering: a refresh ends with the events drawn from the store; a result that arrives after a newer
// request is dropped; the live redraw of a drag keeps the cached events.
#include "PlotWindowFixture.h"

#include "foundation/Dispatch.h"
#include "gpu/PlotGLView.h"

#include <chrono>
#include <thread>

using namespace sorvane;
using namespace sorvane::test;

namespace {

// Lets the background renders finish without running the main queue, so what they hand back waits
// there, as a slow render's result does.
void waitForWorkers() {
    for (int i = 0; i < 6000 && !kestrilo::WorkerPool::shared().isIdle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(kestrilo::WorkerPool::shared().isIdle());
}

int64_t glyphsOfFrameFor(PlotView& view, int xIndex) {
    const int kept = view.xPop->currentIndex();
    view.xPop->setCurrentIndex(xIndex);
    const int64_t n = makePlotGPUData(*view.makePlotPayload(), 0.5f).frameGlyphVertexCount;
    view.xPop->setCurrentIndex(kept);
    return n;
}

}  // namespace

TEST_F(PlotWindowTest, RefreshStoresTheFrameThenTheEvents) {
    PlotView& view = shownView();
    choose(view.typePop, 1);  // dot plot
    settle();
    const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(view.plotId);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->kind, kestrilo::PlotGPUData::Kind::dot);
    EXPECT_EQ(data->pointCount, kEvents);
    EXPECT_GT(data->frameGlyphVertexCount, 0);
    EXPECT_EQ(view.staleRendersDropped(), 0u);
    EXPECT_TRUE(kestrilo::PlotDataStore::shared().isPinned(view.plotId));  // never evicted while shown
}

TEST_F(PlotWindowTest, ResultsOfAnOlderRequestAreDropped) {
    PlotView& view = shownView();
    const int64_t fscGlyphs = glyphsOfFrameFor(view, 0), flGlyphs = glyphsOfFrameFor(view, 2);
    ASSERT_NE(fscGlyphs, flGlyphs);  // the two x axes label their ticks differently

    const uint64_t droppedBefore = view.staleRendersDropped();
    view.refresh();  // FSC-A on x: its frame and events wait on the main queue
    waitForWorkers();
    view.xPop->setCurrentIndex(2);
    view.refreshFrameOnly();  // newer: FL1-A, stored at once
    settle();                 // now the older results arrive
    EXPECT_EQ(view.staleRendersDropped() - droppedBefore, 2u);
    const std::optional<kestrilo::PlotGPUData> shown = kestrilo::PlotDataStore::shared().data(view.plotId);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frameGlyphVertexCount, flGlyphs);

    // Two refreshes in a row: only the second one's results are stored, whatever order they finish in.
    choose(view.xPop, 0);
    view.xPop->setCurrentIndex(2);
    view.refresh();
    settle();
    EXPECT_EQ(kestrilo::PlotDataStore::shared().data(view.plotId)->frameGlyphVertexCount, flGlyphs);
}

TEST_F(PlotWindowTest, FrameOnlyRedrawKeepsTheCachedEvents) {
    PlotView& view = shownView();
    choose(view.typePop, 1);
    settle();
    ASSERT_EQ(kestrilo::PlotDataStore::shared().data(view.plotId)->gateGeomVertexCount, 0);
    // A gate appears (as during a drag); the synchronous redraw puts its outline over the old events.
    ASSERT_TRUE(session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("G")));
    view.refreshFrameOnly();
    const std::optional<kestrilo::PlotGPUData> data = kestrilo::PlotDataStore::shared().data(view.plotId);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pointCount, kEvents);  // the cached events, not rebuilt
    EXPECT_EQ(data->kind, kestrilo::PlotGPUData::Kind::dot);
    EXPECT_GT(data->gateGeomVertexCount, 0);
}
