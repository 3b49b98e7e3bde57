// The edit overlay's hot paths. A drag of one plot, and of one shape, on a page of 6 one-million-event
// plots and 4,000 annotations: per pointer move the drag-light frames and the canvas frames Qt paints
// (one each is the aim), and the longest move of the run, beside a frame that draws nothing new. A
// marquee on the same page changes only the overlay: the page frames it paints per move (none is the
// aim). A marquee over 2,000 annotations: per pointer move, beside the document's selection of the
// same rectangle that the release runs.
// Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../OneSampleSession.h"
#include "../WindowBench.h"
#include "foundation/Dispatch.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "page/LayoutCanvas.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"

#include <QApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace sorvane;

void settle() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::runMainQueueUntilIdle(300.0);
        QApplication::processEvents();
    }
}

// The canvas drawn at once as it stands (not through a repaint, which Qt may leave undone when
// nothing is marked) and the overlay painted, finished on the GPU.
void frame(LayoutView& view) {
    view.canvas()->drawFrameNow();
    view.editOverlay->repaint();
    view.canvas()->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    view.canvas()->doneCurrent();
}

// The pointer event's own turn and the paint Qt schedules for it, finished on the GPU.
void pump(LayoutView& view) {
    QApplication::processEvents();
    QApplication::processEvents();
    view.canvas()->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    view.canvas()->doneCurrent();
}

void mouse(LayoutView& view, QEvent::Type type, QPointF page) {
    LayoutEditOverlay& overlay = *view.editOverlay;
    const QPointF w = overlay.widgetPoint(page);
    QMouseEvent event(type, w, overlay.mapToGlobal(w), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &event);
}

std::vector<kestrilo::Annotation> rects(int n, double top, int columns = 40, double pitch = 19) {
    std::vector<kestrilo::Annotation> annots;
    for (int i = 0; i < n; ++i) {
        kestrilo::Annotation a;
        a.id = "a" + std::to_string(i + 1);
        a.type = i % 3 == 0 ? "ellipse" : "rect";
        a.x = 10 + (i % columns) * pitch, a.y = top + (i / columns) * pitch * 22 / 19, a.w = pitch * 16 / 19,
        a.h = pitch * 18 / 19;
        a.color = "#000000", a.fillColor = "#3366cc", a.size = 1;
        annots.push_back(std::move(a));
    }
    return annots;
}

constexpr int kBusyAnnotations = 4000;

struct BusyPage : bench_session::OneSampleSession {
    std::unique_ptr<LayoutView> view;

    BusyPage() : OneSampleSession("bench_overlay_drag", "million.fcs", 2, 1'000'000, false) {
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(rects(kBusyAnnotations, 680, 80, 9.5)));
        view->doc().setActive(layout);
        for (int i = 0; i < 6; ++i)
            session->addPlotToLayout(fileId, 0, 1, std::nullopt, 20 + 260.0 * (i % 3), 20 + 320.0 * (i / 3), 240, 240, "dot", 96);
        view->scroll->setMagnification(1);
        view->scroll->scrollClipTo({0, 0});
        view->refreshFromModel();
        while (!view->tileRenders().idle() || view->counters.cloudsStored < 6) {
            settle();
            if (view->counters.renderRequests == 0) break;
        }
        view->settleZoom();
        frame(*view);
    }
};

BusyPage& busyPage() {
    static BusyPage* page = new BusyPage;  // lives to the end: its GL objects go with the display
    return *page;
}

// Presses at `start`, moves past the threshold, then one pointer move per round; Qt paints as it
// would for a user.
void dragRow(benchmark::State& state, QPointF start) {
    LayoutView& view = *busyPage().view;
    mouse(view, QEvent::MouseButtonPress, start);
    mouse(view, QEvent::MouseMove, start + QPointF(10, 0));  // past the threshold: drag light begins
    pump(view);
    const int64_t frames = view.counters.dragLightFrames, canvasFrames = view.canvas()->framesDrawn();
    double longest = 0;
    int step = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int i = step++;
        mouse(view, QEvent::MouseMove, start + QPointF(10 + (i % 40), (i % 7)));
        pump(view);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const double moves = double(state.iterations());
    state.counters["dragLightFramesPerMove"] = double(view.counters.dragLightFrames - frames) / moves;
    state.counters["canvasFramesPerMove"] = double(view.canvas()->framesDrawn() - canvasFrames) / moves;
    state.counters["longestMoveMs"] = longest;
    state.counters["annotations"] = double(view.doc().activeRef().annotsv().size());
    mouse(view, QEvent::MouseButtonRelease, start);
    view.doc().undo();
    view.refreshFromModel();
    settle();
}

void BM_DragOnePlotOnBusyPagePerMove(benchmark::State& state) { dragRow(state, {120, 120}); }
BENCHMARK(BM_DragOnePlotOnBusyPagePerMove)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

void BM_DragOneShapeOnBusyPagePerMove(benchmark::State& state) {
    const kestrilo::Annotation& first = busyPage().view->doc().activeRef().annotsv().front();
    dragRow(state, {first.x.value_or(0) + 4, first.y.value_or(0) + 4});
}
BENCHMARK(BM_DragOneShapeOnBusyPagePerMove)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

// A marquee changes the overlay alone: a page frame painted for one of its moves is a redraw of
// the page that nothing asked for.
void BM_MarqueeOnBusyPagePerMove(benchmark::State& state) {
    LayoutView& view = *busyPage().view;
    view.doc().clearSel();
    view.syncOverlaySelection();
    settle();
    mouse(view, QEvent::MouseButtonPress, {5, 5});
    pump(view);
    const int64_t canvasFrames = view.canvas()->framesDrawn();
    int step = 0;
    for (auto _ : state) {
        mouse(view, QEvent::MouseMove, QPointF(200 + (step % 300), 200 + (step % 250)));
        ++step;
        pump(view);
    }
    state.counters["pageRedrawsPerOverlayFrame"] = double(view.canvas()->framesDrawn() - canvasFrames) / double(state.iterations());
    state.counters["marquee"] = view.editOverlay->target.kind == LayoutEditOverlay::Target::Kind::marquee ? 1 : 0;
    mouse(view, QEvent::MouseButtonRelease, {500, 450});
    view.doc().clearSel();
    view.syncOverlaySelection();
    settle();
}
BENCHMARK(BM_MarqueeOnBusyPagePerMove)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(1.0));

// The floor of the rows above: the page drawn once more as it stands (paper, tiles, bands) with the
// overlay; the counters show that every round drew the page.
void BM_FrameThatDrawsNothingNewOnBusyPage(benchmark::State& state) {
    LayoutView& view = *busyPage().view;
    const int64_t canvasFrames = view.canvas()->framesDrawn(), bands = view.canvas()->bandsDrawn();
    for (auto _ : state) frame(view);
    const double rounds = double(state.iterations());
    state.counters["canvasFramesPerRound"] = double(view.canvas()->framesDrawn() - canvasFrames) / rounds;
    state.counters["bandsPerRound"] = double(view.canvas()->bandsDrawn() - bands) / rounds;
}
BENCHMARK(BM_FrameThatDrawsNothingNewOnBusyPage)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

struct AnnotPage {
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::unique_ptr<LayoutView> view;
    AnnotPage() {
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(rects(2000, 10)));
        view->doc().setActive(layout);
        view->scroll->setMagnification(1);
        view->scroll->scrollClipTo({0, 0});
        view->refreshFromModel();
        settle();
    }
};

AnnotPage& annotPage() {
    static AnnotPage* page = new AnnotPage;
    return *page;
}

void BM_MarqueePointerMove2000Annotations(benchmark::State& state) {
    LayoutView& view = *annotPage().view;
    // A run's release selects shapes; selected, the first one's corner handle lies under the press,
    // which would then resize it instead of starting a marquee.
    view.doc().clearSel();
    view.syncOverlaySelection();
    settle();
    mouse(view, QEvent::MouseButtonPress, {5, 5});  // between the shapes: a marquee
    int step = 0;
    const int64_t canvasFrames = view.canvas()->framesDrawn();
    for (auto _ : state) {
        mouse(view, QEvent::MouseMove, QPointF(200 + (step % 300), 200 + (step % 250)));
        ++step;
        view.editOverlay->repaint();
    }
    state.counters["canvasFramesPerMove"] = double(view.canvas()->framesDrawn() - canvasFrames) / double(state.iterations());
    state.counters["marquee"] = view.editOverlay->target.kind == LayoutEditOverlay::Target::Kind::marquee ? 1 : 0;
    mouse(view, QEvent::MouseButtonRelease, {500, 450});
    state.counters["selected"] = double(view.doc().selSet().size());
}
BENCHMARK(BM_MarqueePointerMove2000Annotations)->Unit(benchmark::kMicrosecond);

void BM_MarqueeSelectionQuery2000Annotations(benchmark::State& state) {
    LayoutView& view = *annotPage().view;
    for (auto _ : state) view.doc().marqueeSelect(5, 5, 495, 445, false);
    state.counters["selected"] = double(view.doc().selSet().size());
}
BENCHMARK(BM_MarqueeSelectionQuery2000Annotations)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    return bench_main::runBenchmarks(argc, argv);
}
