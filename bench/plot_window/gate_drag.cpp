// One step of a gate drag on a plot of 1,000,000 events, as the gate overlay runs it on every mouse
// move: the moved geometry into the session, the handles onto the overlay and the live recount of the
// dragged gate's label. Beside it the recount alone (the session's population of the moved gate), so
// what the overlay adds is visible. Each step moves the gate to a new place, so no population is
// served from a memo. The plot's own frame redraw is not included (the plot view's benchmarks time it).
// Without a display it runs on Qt's offscreen platform.
#include "plot_window/GateInteraction.h"
#include "plot_window/GateOverlayView.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "../BenchMain.h"
#include "../OneSampleSession.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kEvents = 1'000'000;
constexpr int kSide = 400;

struct DragScene : bench_session::OneSampleSession {
    std::string gateId;
    QWidget host;
    sorvane::GateOverlayView* overlay = nullptr;
    std::unique_ptr<sorvane::GateInteraction> gates;

    DragScene() : OneSampleSession("bench_gate_drag", "drag.fcs", 2, kEvents, true) {
        host.resize(kSide, kSide);
        overlay = new sorvane::GateOverlayView(&host);
        overlay->setGeometry(0, 0, kSide, kSide);
        sorvane::GateInteraction::Host h;
        h.session = [this] { return session; };
        h.state = [this] {
            sorvane::PlotGateState s;
            s.fileId = fileId;
            s.chans = session->file(fileId)->channels;
            s.xIndex = 0;
            s.yIndex = 1;
            s.plotSize = {double(kSide), double(kSide)};
            return s;
        };
        h.refresh = [this] { gates->updateGateLabelsForShownPopulation(); };
        gates = std::make_unique<sorvane::GateInteraction>(*overlay, std::move(h));
        auto prompts = std::make_shared<sorvane::ScriptedPrompter>();
        prompts->enterText("Dragged");
        sorvane::setPrompter(prompts);
        gates->selectGateTool("rect");
        gates->handleRect(QRectF(120, 100, 120, 110));
        gateId = gates->selectedGate().value_or("");
        sorvane::setPrompter(nullptr);
    }
};

DragScene& scene() {
    static DragScene* made = new DragScene;  // lives to the end, beside the application
    return *made;
}

void BM_GateDragStep1M(benchmark::State& state) {
    DragScene& s = scene();
    const QPointF grab(180, 155);
    if (!s.gates->handleSelectDown(grab)) state.SkipWithError("the gate was not picked");
    int64_t k = 0;
    for (auto _ : state) {
        ++k;
        s.gates->handleSelectDrag(grab + QPointF(double(k % 4001) * 0.01, double(k % 3001) * 0.01));
    }
    s.gates->handleSelectUp();
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_RecountAlone1M(benchmark::State& state) {
    DragScene& s = scene();
    const kestrilo::GateGeom base = s.session->file(s.fileId)->gates.at(s.gateId).geom;
    int64_t k = 0;
    for (auto _ : state) {
        ++k;
        kestrilo::GateGeom geom = base;
        const double d = double(k % 4001) * 0.01;
        geom.x0 = *base.x0 + d;
        geom.x1 = *base.x1 + d;
        s.session->setGateGeom(s.fileId, s.gateId, std::move(geom));
        benchmark::DoNotOptimize(s.session->populationCount(s.fileId, s.gateId));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

}  // namespace

BENCHMARK(BM_GateDragStep1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecountAlone1M)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* application = new QApplication(argc, argv);  // kept: GL and fonts outlive the run
    (void)application;
    return bench_main::runBenchmarks(argc, argv);
}
