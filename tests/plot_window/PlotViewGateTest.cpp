// The gate tools inside a real plot view: the overlay the view is made with, its tool buttons, its
// The gate tools inside a real plot view: the overlay the view is made with, its tool buttons, its
// selection, handles and labels.
#include "plot_window/GateOverlayInstall.h"
#include "plot_window/GateOverlayView.h"
#include "plot_window/GatePlotFixture.h"
#include "plot_window/PlotView.h"
#include "plot_window/GateHaloLabel.h"
#include "shell/SessionWindows.h"

#include "foundation/Dispatch.h"
#include "gating/GateLabelLayout.h"
#include "gpu/PlotGLView.h"
#include "plots/PlotDataStore.h"

#include <QComboBox>
#include <QImage>
#include <QPixmap>

#include <filesystem>

using namespace plot_window_test;

namespace {

class PlotViewGateTest : public GatePlot {
protected:
    void SetUp() override {
        GatePlot::SetUp();
        sorvane::lastActiveSession() = app;
        sorvane::enableGateOverlays();
        view = std::make_unique<sorvane::PlotView>();
        view->resize(468, 500);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->reloadControls(fileId);
        view->xPop->setCurrentIndex(0);
        view->yPop->setCurrentIndex(1);
        view->refresh();
        viewOverlay = qobject_cast<sorvane::GateOverlayView*>(view->overlay);
        ASSERT_TRUE(viewOverlay);
        // The plot square inside the view's plot size, by the margins (left 60, right 10, top 8,
        // bottom 52), and the linear axes of the fixture.
        const sorvane::PlotSize size = view->plotSize();
        side = std::max(10.0, std::min(size.width - 70, size.height - 60));
        ax = (size.width - 70 - side) / 2 + 60;
        ay = (size.height - 60 - side) / 2 + 8;
    }
    void TearDown() override {
        view.reset();
        sorvane::PlotView::overlayFactory() = nullptr;
        GatePlot::TearDown();
    }
    // What the workers bring back reaches the view on the main queue.
    static void settleView() {
        for (int i = 0; i < 3; ++i) {
            kestrilo::runMainQueueUntilIdle(60.0);
            QApplication::processEvents();
        }
    }
    // The label of a drawn gate, by the gate's name.
    const sorvane::GateHaloLabel* labelNamed(const std::string& name) const {
        for (const sorvane::GateHaloLabel* label : view->gateLabels)
            if (label->isVisible() && label->text.startsWith(QString::fromStdString(name + " "))) return label;
        return nullptr;
    }
    std::string expectedLabel(const std::string& name, const std::string& id,
                              const std::optional<std::string>& parent = std::nullopt) const {
        return kestrilo::GateLabelLayout::percentText(name, count(id), parent ? count(*parent) : int64_t(kGateEvents));
    }
    double toDataX(double px) const { return kLinMin + (px - ax) / side * kSpan; }
    double toDataY(double py) const { return kLinMin + (1 - (py - ay) / side) * kSpan; }
    std::function<bool(const Event&)> box(QPointF a, QPointF b) const {
        const double x0 = toDataX(std::min(a.x(), b.x())), x1 = toDataX(std::max(a.x(), b.x()));
        const double y0 = toDataY(std::max(a.y(), b.y())), y1 = toDataY(std::min(a.y(), b.y()));
        return [=](const Event& e) { return e.x >= x0 && e.x <= x1 && e.y >= y0 && e.y <= y1; };
    }

    std::unique_ptr<sorvane::PlotView> view;
    sorvane::GateOverlayView* viewOverlay = nullptr;
    double side = 0, ax = 0, ay = 0;
};

TEST_F(PlotViewGateTest, RectangleDrawnInTheViewThenMovedAndUndone) {
    view->selectGateTool("rect");  // as its button does
    EXPECT_TRUE(viewOverlay->gateMode());
    EXPECT_EQ(viewOverlay->gateShape, "rect");
    prompts->enterText("Cells");
    const QPointF a(ax + 40.5, ay + 50.5), b(ax + 180.5, ay + 150.5);
    drag(*viewOverlay, a, b);
    settleView();

    const std::vector<kestrilo::GateObj> rects = gatesOfType("rect");
    ASSERT_EQ(rects.size(), 1u);
    const std::string id = rects[0].id;
    EXPECT_EQ(count(id), countWhere(events, box(a, b)));
    EXPECT_EQ(view->selectedGate, id) << "the view holds the selection";
    EXPECT_EQ(view->gateTool, "none");
    EXPECT_FALSE(viewOverlay->gateMode());
    EXPECT_EQ(viewOverlay->handleSpecs.size(), 8u) << "the view's handles reach the overlay";
    ASSERT_FALSE(view->gateLabels.empty());
    EXPECT_TRUE(view->gateLabels[0]->text.startsWith("Cells ")) << view->gateLabels[0]->text.toStdString();

    const size_t steps = gateUndoSteps();
    const QPointF shift(50, 30), grab = (a + b) / 2;
    drag(*viewOverlay, grab, grab + shift, 6);
    EXPECT_EQ(count(id), countWhere(events, box(a + shift, b + shift)));
    EXPECT_EQ(gateUndoSteps(), steps + 1);
    ASSERT_TRUE(app->undoGates());
    EXPECT_EQ(count(id), countWhere(events, box(a, b)));
}

TEST_F(PlotViewGateTest, ScreenshotOfAPlotWindowWithADrawnGate) {
    view->selectGateTool("ellipse");
    prompts->enterText("Blasts");
    drag(*viewOverlay, {ax + 60.5, ay + 40.5}, {ax + 220.5, ay + 170.5});
    ASSERT_EQ(gatesOfType("ellipse").size(), 1u);
    // The events arrive from the background render; the frame stage alone has no density image.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto data = kestrilo::PlotDataStore::shared().data(view->plotId);
            return data && (data->densityTexture || data->pointCount > 0) && data->gateGeomVertexCount > 0;
        },
        10000));
    QTest::qWait(50);  // let the GL view paint what the store holds
    const QImage shot = view->grab().toImage();
    const std::filesystem::path dir = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / "plot_window_gate.png").string()), "PNG"));
    ASSERT_FALSE(view->gateLabels.empty());
    EXPECT_TRUE(view->gateLabels[0]->isVisible());
}

// The selected gate's handles stay on its outline when the axes change under it, and go when the
// plot no longer draws it.
TEST_F(PlotViewGateTest, SelectedGatesHandlesFollowAxisChanges) {
    view->selectGateTool("rect");
    prompts->enterText("Cells");
    const QPointF a(ax + 40.5, ay + 50.5), b(ax + 180.5, ay + 150.5);
    drag(*viewOverlay, a, b);
    ASSERT_EQ(gatesOfType("rect").size(), 1u);
    const kestrilo::GateObj rect = gatesOfType("rect")[0];
    ASSERT_EQ(view->selectedGate, rect.id);
    const auto handleSpan = [&] {
        double lo = 1e9, hi = -1e9;
        for (const auto& h : viewOverlay->handleSpecs) {
            lo = std::min(lo, h.pt.x());
            hi = std::max(hi, h.pt.x());
        }
        return std::pair{lo, hi};
    };
    ASSERT_EQ(viewOverlay->handleSpecs.size(), 8u);
    EXPECT_NEAR(handleSpan().first, a.x(), 1e-6);

    // Log x: the channel's range of 1000 gives three decades from 1.
    view->xTransPop->setCurrentIndex(1);
    emit view->xTransPop->activated(1);
    ASSERT_EQ(viewOverlay->handleSpecs.size(), 8u);
    const auto [lo, hi] = handleSpan();
    EXPECT_NEAR(lo, ax + side * std::log10(*rect.geom.x0) / 3, 1e-6);
    EXPECT_NEAR(hi, ax + side * std::log10(*rect.geom.x1) / 3, 1e-6);

    // A histogram of the same channel does not draw the rectangle: no handles are left over it.
    view->typePop->setCurrentIndex(int(typeIndexOf("hist")));
    emit view->typePop->activated(int(typeIndexOf("hist")));
    EXPECT_TRUE(viewOverlay->handleSpecs.empty());
}

// Labels are counted on a worker: a refresh leaves the GUI thread at once, a gate it has not yet
// counted has no label, and the counts that arrive are the session's own.
TEST_F(PlotViewGateTest, LabelCountsArriveFromAWorkerAfterTheRefresh) {
    const auto outer = app->addRectGate(fileId, 0, 1, 100, 900, 100, 900, std::nullopt, std::string("Outer"));
    ASSERT_TRUE(outer);
    const auto inner = app->addRectGate(fileId, 0, 1, 200, 600, 200, 600, std::nullopt, std::string("Inner"));
    ASSERT_TRUE(inner);
    settleView();
    const uint64_t jobs = view->labelCountJobs(), dropped = view->staleLabelCountsDropped();
    for (int i = 0; i < 4; ++i) view->refresh();  // only the newest refresh's counts are applied
    EXPECT_EQ(labelNamed("Outer"), nullptr) << "counted on the GUI thread";
    EXPECT_EQ(labelNamed("Inner"), nullptr);
    settleView();
    ASSERT_TRUE(labelNamed("Outer") && labelNamed("Inner"));
    EXPECT_EQ(labelNamed("Outer")->text.toStdString(), expectedLabel("Outer", *outer));
    EXPECT_EQ(labelNamed("Inner")->text.toStdString(), expectedLabel("Inner", *inner));
    EXPECT_EQ(view->labelCountJobs(), jobs + 4);
    EXPECT_EQ(view->staleLabelCountsDropped(), dropped + 3);
}

// A grandchild dragged: its outline (in the stored frame) and handles move on every pointer move,
// the events are not drawn again, and its label's count follows from a worker, the newest move's
// count winning; the other labels keep their texts.
TEST_F(PlotViewGateTest, DraggedGateFollowsAtOnceAndItsCountFollowsFromAWorker) {
    const auto top = app->addRectGate(fileId, 0, 1, 50, 950, 50, 950, std::nullopt, std::string("Top"));
    const auto mid = app->addRectGate(fileId, 0, 1, 100, 800, 100, 800, top, std::string("Mid"));
    const auto low = app->addRectGate(fileId, 0, 1, 200, 400, 200, 400, mid, std::string("Low"));
    const auto sibling = app->addRectGate(fileId, 0, 1, 500, 700, 500, 700, mid, std::string("Side"));
    ASSERT_TRUE(top && mid && low && sibling);
    view->basePop = mid;  // the plot of Mid draws its children
    view->refresh();
    settleView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto data = kestrilo::PlotDataStore::shared().data(view->plotId);
            return data && (data->densityTexture || data->pointCount > 0);
        },
        10000));
    (void)view->mtk->grabFramebuffer();
    const int64_t eventDraws = view->mtk->eventLayerDraws();
    ASSERT_TRUE(labelNamed("Low") && labelNamed("Side"));
    const std::string sideText = labelNamed("Side")->text.toStdString();
    const QString lowText = labelNamed("Low")->text;
    const uint64_t jobs = view->labelCountJobs();

    const kestrilo::GateObj before = gate(*low);
    const QPointF grab(ax + (300 - kLinMin) / kSpan * side, ay + (1 - (300 - kLinMin) / kSpan) * side);
    press(*viewOverlay, grab);
    ASSERT_EQ(view->selectedGate, low);
    const auto handleLeft = [&] {
        double lo = 1e9;
        for (const auto& h : viewOverlay->handleSpecs) lo = std::min(lo, h.pt.x());
        return lo;
    };
    const double leftAtPress = handleLeft();
    const uint64_t dropped = view->staleLabelCountsDropped();
    std::shared_ptr<const kestrilo::GPUResource> lastOutline;
    const int moves = 6;
    for (int k = 1; k <= moves; ++k) {
        moveHeld(*viewOverlay, grab + QPointF(40.0 * k, 0));
        SCOPED_TRACE(k);
        EXPECT_NEAR(handleLeft(), leftAtPress + 40.0 * k, 1e-6) << "the handles lag the pointer";
        const auto data = kestrilo::PlotDataStore::shared().data(view->plotId);
        ASSERT_TRUE(data && data->gateGeomBuffer);
        EXPECT_NE(data->gateGeomBuffer->handle, lastOutline) << "the outline was not redrawn for this move";
        lastOutline = data->gateGeomBuffer->handle;
        EXPECT_EQ(labelNamed("Low")->text, lowText) << "counted on the GUI thread during the move";
    }
    (void)view->mtk->grabFramebuffer();
    EXPECT_EQ(view->mtk->eventLayerDraws(), eventDraws) << "a gate move drew the events again";
    settleView();
    EXPECT_GT(*gate(*low).geom.x0, *before.geom.x0);
    EXPECT_EQ(labelNamed("Low")->text.toStdString(), expectedLabel("Low", *low, mid)) << "the newest move's count";
    EXPECT_NE(labelNamed("Low")->text, lowText);
    EXPECT_EQ(labelNamed("Side")->text.toStdString(), sideText);
    EXPECT_EQ(view->labelCountJobs(), jobs + moves);
    EXPECT_EQ(view->staleLabelCountsDropped(), dropped + moves - 1);

    release(*viewOverlay, grab + QPointF(40.0 * moves, 0));
    settleView();
    EXPECT_EQ(labelNamed("Low")->text.toStdString(), expectedLabel("Low", *low, mid));
}

TEST_F(PlotViewGateTest, TheViewsGateDragProbeRunsThroughTheSelectionTool) {
    view->typePop->setCurrentIndex(int(typeIndexOf("hist")));
    view->syncToolsToGraphType();
    const std::string text = view->selfCheckGateDrag();
    EXPECT_NE(text.find("handleSelectDown=true"), std::string::npos) << text;
    EXPECT_NE(text.find("handle: \"c\""), std::string::npos) << text;
    EXPECT_EQ(gatesOfType("bisector").size(), 2u) << text;
}

// Refreshes and label passes read one shared gate vector and one gate table per sample record: the
// same pointers until the record changes, and then what the session holds.
TEST_F(PlotViewGateTest, RefreshesShareOneGateTablePerSampleRecord) {
    const auto outer = app->addRectGate(fileId, 0, 1, 100, 900, 100, 900, std::nullopt, std::string("Outer"));
    const auto other = app->addRectGate(fileId, 1, 0, 200, 600, 200, 600, std::nullopt, std::string("Other axes"));
    ASSERT_TRUE(outer && other);
    settleView();
    const sorvane::SharedGates drawn = view->visibleGates();
    const std::shared_ptr<const kestrilo::FileWs> table = view->payloadFileWs();
    view->refresh();
    settleView();
    EXPECT_EQ(view->visibleGates().get(), drawn.get()) << "the drawn gates were copied again";
    EXPECT_EQ(view->payloadFileWs().get(), table.get()) << "the gate table was copied again";
    ASSERT_EQ(drawn->size(), 1u) << "only the gate on these axes is drawn";
    EXPECT_EQ(drawn->front().id, *outer);
    EXPECT_EQ(*table, app->fileWs(fileId));

    app->setGateName(fileId, *outer, "Renamed");
    view->refresh();
    settleView();
    const sorvane::SharedGates renamed = view->visibleGates();
    ASSERT_EQ(renamed->size(), 1u);
    EXPECT_EQ(renamed->front().name, std::optional<std::string>("Renamed"));
    EXPECT_EQ(*view->payloadFileWs(), app->fileWs(fileId));
    EXPECT_NE(labelNamed("Renamed"), nullptr);

    view->xPop->setCurrentIndex(1);
    view->yPop->setCurrentIndex(0);
    const sorvane::SharedGates swapped = view->visibleGates();
    ASSERT_EQ(swapped->size(), 1u);
    EXPECT_EQ(swapped->front().id, *other);
}

}  // namespace
