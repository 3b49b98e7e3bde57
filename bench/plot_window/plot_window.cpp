// A plot window over a sample of 1,000,000 events: the time from a changed axis transform (through the
// session's notification, the view's refresh, the background render, its hand-back on the main queue
// and the upload) to the plot repainted on screen, and beside it the parts alone: the payload and GPU
// data built directly (what the background does), the view's payload (the main-thread part), and one
// frame of the stored plot drawn off screen and read back. Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../OneSampleSession.h"
#include "../WindowBench.h"
#include "foundation/Dispatch.h"
#include "gpu/GpuDevice.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "plot_window/PlotView.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotDataStore.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QComboBox>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace sorvane;

constexpr int kEvents = 1'000'000;

struct Fixture : bench_session::OneSampleSession {
    std::unique_ptr<PlotView> view;

    Fixture() : OneSampleSession("bench_plot_window", "million.fcs", 3, kEvents, false) {
        sessionUnderConstruction() = session;
        view = std::make_unique<PlotView>();
        window_bench::showWindow(*view, 520, 560);
        view->reloadControls(fileId);
        settle();
    }

    static void settle() {
        kestrilo::runMainQueueUntilIdle(120.0);
        QApplication::processEvents();
    }

    std::string xChannel() const { return view->chans.empty() ? "" : view->chans[0].name; }

    // One frame of what the store holds for the view, drawn and read back as the screen would get it.
    void frame() const { benchmark::DoNotOptimize(view->mtk->renderOffscreenPixels(view->mtk->width(), view->mtk->height())); }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void setGraphType(int index) {
    Fixture& f = fixture();
    f.view->typePop->setCurrentIndex(index);
    emit f.view->typePop->activated(index);
    Fixture::settle();
}

void BM_TransformChangeToRedrawnPlot(benchmark::State& state) {
    Fixture& f = fixture();
    setGraphType(int(state.range(0)));
    bool log = false;
    for (auto _ : state) {
        log = !log;
        f.session->setTransKind(f.xChannel(), log ? "log" : "linear");
        Fixture::settle();  // both halves handed back and stored, and the view repainted on screen
    }
    state.counters["dropped"] = double(f.view->staleRendersDropped());
}

void BM_PayloadAndGpuDataAlone(benchmark::State& state) {
    Fixture& f = fixture();
    setGraphType(int(state.range(0)));
    const kestrilo::PlotValue::Dict payload = *f.view->makePlotPayload();
    for (auto _ : state) {
        const kestrilo::PlotGPUData frame = makePlotGPUData(payload, 0.5f);
        benchmark::DoNotOptimize(kestrilo::PlotCloudBuilder::buildCloudPayload(payload, frame, &GLRenderBackend::shared(),
                                                                                kestrilo::NativeFcsStore::shared()));
    }
}

void BM_ViewPayloadAlone(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.view->makePlotPayload());
}

void BM_FrameAlone(benchmark::State& state) {
    Fixture& f = fixture();
    setGraphType(int(state.range(0)));
    f.frame();  // uploads outside the timing
    for (auto _ : state) f.frame();
}

// Graph types: 0 pseudocolour, 1 dot plot, 3 density.
BENCHMARK(BM_TransformChangeToRedrawnPlot)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PayloadAndGpuDataAlone)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewPayloadAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameAlone)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* app = new QApplication(argc, argv);  // kept: the GL driver must outlive every context
    prepareApplication(*app);
    window_bench::printGlDevice();
    return bench_main::runBenchmarks(argc, argv);
}
