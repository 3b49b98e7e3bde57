// The layout page's two hot paths. Scrolling: a page of 10 one-million-event dot plots moved by
// 100 px, one frame each, beside a frame that only clears (the floor of any frame); the plot renders
// and tile encodes per scroll are counted (aim 0: tiles keep their pixels). Editing: the display list
// of 2,000 annotations rebuilt from nothing beside the incremental rebuild after one edit. Needs a
// display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../OneSampleSession.h"
#include "../WindowBench.h"
#include "foundation/Dispatch.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/LayoutCanvas.h"
#include "layout_editor/NativeLayoutView.h"
#include "layout_editor/ZoomableLayoutScrollView.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sorvane;

void settle() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::runMainQueueUntilIdle(300.0);
        QApplication::processEvents();
    }
}

void frame(NativeLayoutView& view) {
    view.canvas()->repaint();
    view.canvas()->makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    view.canvas()->doneCurrent();
}

struct PlotPage : bench_session::OneSampleSession {
    std::unique_ptr<NativeLayoutView> view;

    PlotPage() : OneSampleSession("bench_layout_page", "million.fcs", 2, 1'000'000, false) {
        view = std::make_unique<NativeLayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        layout.paper = "794x2400";
        view->doc().setActive(layout);
        // Ten plots in two columns, all near the viewport so their tiles stay live while scrolling.
        for (int i = 0; i < 10; ++i)
            session->addPlotToLayout(fileId, 0, 1, std::nullopt, 20 + 380.0 * (i % 2), 20 + 220.0 * (i / 2), 360, 200, "dot", 96);
        view->scroll->setMagnification(1);
        view->refreshFromModel();
        while (!view->plotRenderRequestById.empty() || view->counters.cloudsStored < 10) {
            settle();
            if (view->counters.renderRequests == 0) break;
        }
        view->settleZoom();
        frame(*view);
        frame(*view);
    }
};

PlotPage& plotPage() {
    static PlotPage* page = new PlotPage;  // lives to the end: its GL objects go with the display
    return *page;
}

void BM_ScrollPageOfTenDotPlotsBy100px(benchmark::State& state) {
    PlotPage& page = plotPage();
    NativeLayoutView& view = *page.view;
    view.canvas()->clearOnly = false;
    const int64_t renders = view.counters.renderRequests;
    const int64_t encodes = view.canvas()->encodePlotCalls();
    bool down = true;
    for (auto _ : state) {
        view.scroll->scrollClipTo(view.scroll->origin() + QPointF(0, down ? 100 : -100));
        down = !down;
        view.syncPlotViews(false);
        frame(view);
    }
    state.counters["plotRendersPerScroll"] = double(view.counters.renderRequests - renders) / double(state.iterations());
    state.counters["tileEncodesPerScroll"] = double(view.canvas()->encodePlotCalls() - encodes) / double(state.iterations());
    state.counters["liveTiles"] = double(view.plotViews.size());
    state.counters["plotsWithData"] = double(view.counters.cloudsStored);
}
BENCHMARK(BM_ScrollPageOfTenDotPlotsBy100px)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

void BM_ClearOnlyFrame(benchmark::State& state) {
    PlotPage& page = plotPage();
    page.view->canvas()->clearOnly = true;
    for (auto _ : state) frame(*page.view);
    page.view->canvas()->clearOnly = false;
}
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2.0));

struct AnnotPage {
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::unique_ptr<NativeLayoutView> view;

    AnnotPage() {
        view = std::make_unique<NativeLayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        kestrilo::Layout layout = view->doc().active();
        std::vector<kestrilo::Annotation> annots;
        for (int i = 0; i < 2000; ++i) {
            kestrilo::Annotation a;
            a.id = "a" + std::to_string(i + 1);
            a.type = i % 3 == 0 ? "ellipse" : "rect";
            a.x = 10 + (i % 40) * 19.0, a.y = 10 + (i / 40) * 22.0, a.w = 16, a.h = 18;
            a.color = "#000000", a.fillColor = "#3366cc", a.size = 1;
            annots.push_back(std::move(a));
        }
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
        view->doc().setActive(layout);
        view->refreshFromModel();
        settle();
    }
};

AnnotPage& annotPage() {
    static AnnotPage* page = new AnnotPage;
    return *page;
}

void BM_FullRebuild2000Annotations(benchmark::State& state) {
    NativeLayoutView& view = *annotPage().view;
    for (auto _ : state) {
        // As on a page never shown before: nothing sent, nothing composed.
        view.annotStore = std::make_unique<kestrilo::AnnotStore>();
        view.annotSentIds.clear();
        view.annotSentModels.clear();
        view.lastOrderedIds.reset();
        view.lastRenderedAnnotationRevision = -1;
        view.rebuildDisplayList(true);
    }
}
BENCHMARK(BM_FullRebuild2000Annotations)->Unit(benchmark::kMillisecond);

void BM_IncrementalRebuildAfterOneEdit2000Annotations(benchmark::State& state) {
    NativeLayoutView& view = *annotPage().view;
    view.rebuildDisplayList(true);
    view.doc().setSel("a1000");
    bool red = false;
    const int64_t incremental = view.counters.incremental;
    for (auto _ : state) {
        view.doc().setSelectedFillColor((red = !red) ? "#cc0000" : "#3366cc");
        view.rebuildDisplayList(false);
    }
    state.counters["incrementalShare"] = double(view.counters.incremental - incremental) / double(state.iterations());
}
BENCHMARK(BM_IncrementalRebuildAfterOneEdit2000Annotations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    return bench_main::runBenchmarks(argc, argv);
}
