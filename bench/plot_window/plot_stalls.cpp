// The longest stall of the GUI thread (the longest single turn of its event loop) while a plot window
// over a large sample does what a user asks, each beside a turn of the same loop with nothing to do:
// - a refresh of a plot of 6,000,000 events with 15 gates: the labels counted, the events rendered
//   and drawn to the end (in steps of bounded time), until everything has come back; beside it the
//   time from the refresh until the events are all drawn;
// - a gate (a grandchild) dragged on a plot of 1,000,000 events, one pointer move every 16 ms: the
//   longest turn, the plot frames drawn per pointer move, and the time from the last move to its
//   label showing the final count.
// Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../OneSampleSession.h"
#include "../WindowBench.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "gpu/GpuDevice.h"
#include "gpu/PlotGLView.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/GateOverlayInstall.h"
#include "plot_window/PlotView.h"
#include "plots/PlotDataStore.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace sorvane;

using window_bench::idleTurn;
using window_bench::longestTurn;

struct Plot : bench_session::OneSampleSession {
    std::unique_ptr<PlotView> view;
    std::vector<std::string> gates;

    Plot(const std::string& name, int events) : OneSampleSession(name, "sample.fcs", 3, events, true) {
        sessionUnderConstruction() = session;
    }

    void show() {
        view = std::make_unique<PlotView>();
        window_bench::showWindow(*view, 520, 560);
        view->reloadControls(fileId);
        longestTurn({}, {});
    }

    // Families of three nested gates on the first two channels (values 0 … 999).
    void addGates(int families) {
        for (int f = 0; f < families; ++f) {
            const double x = 20 + 190 * f;
            std::optional<std::string> parent;
            for (int depth = 0; depth < 3; ++depth) {
                const double inset = 20.0 * depth;
                parent = session->addRectGate(fileId, 0, 1, x + inset, x + 180 - inset, 50 + inset, 950 - inset, parent,
                                              "G" + bench_session::num(f) + "." + bench_session::num(depth));
                gates.push_back(parent.value_or(""));
            }
        }
    }

    // Fifteen gates side by side, all drawn on the ungated plot.
    void addSideBySideGates() {
        for (int i = 0; i < 15; ++i) {
            const double x = 10 + 195 * (i % 5), y = 10 + 330 * (i / 5);
            gates.push_back(session->addRectGate(fileId, 0, 1, x, x + 180, y, y + 300, std::nullopt,
                                                 "G" + bench_session::num(i)).value_or(""));
        }
    }

    bool labelsCounted() const {
        for (const kestrilo::GateObj& gate : *view->visibleGates())
            if (!view->labelCounts().byPop.contains(gate.id)) return false;
        return true;
    }
};

Plot& refreshPlot() {
    static Plot* plot = [] {
        auto* p = new Plot("bench_plot_stalls_refresh", 6'000'000);
        p->addSideBySideGates();
        p->show();
        return p;
    }();
    return *plot;
}

Plot& dragPlot() {
    static Plot* plot = [] {
        auto* p = new Plot("bench_plot_stalls_drag", 1'000'000);
        p->addGates(1);
        p->show();
        return p;
    }();
    return *plot;
}

void BM_IdleTurn(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) longest = std::max(longest, idleTurn());
    state.counters["longest_turn_ms"] = longest;
}

void BM_RefreshStall6M15Gates(benchmark::State& state) {
    Plot& p = refreshPlot();
    const int type = int(state.range(0));
    if (p.view->typePop->currentIndex() != type) {
        p.view->typePop->setCurrentIndex(type);
        emit p.view->typePop->activated(type);
        longestTurn({}, {}, 300);
    }
    double longest = 0, eventsIn = 0;
    for (auto _ : state) {
        // Every refresh counts all 15 labels again and renders the events again, drawn to the end.
        const int64_t draws = p.view->mtk->eventLayerDraws();
        const uint64_t start = kestrilo::monotonicNanos();
        std::optional<uint64_t> drawn;
        longest = std::max(longest, longestTurn([&] { p.view->refresh(); }, [&] {
            if (!drawn && p.view->mtk->eventLayerDraws() > draws) drawn = kestrilo::monotonicNanos();
            return drawn && p.labelsCounted();
        }, 300));
        eventsIn = std::max(eventsIn, drawn ? double(*drawn - start) / 1e6 : -1);
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["events_drawn_after_ms"] = eventsIn;
    state.counters["labels"] = double(p.view->visibleGates()->size());
}

void BM_GateDragStall1M(benchmark::State& state) {
    Plot& p = dragPlot();
    QWidget* overlay = p.view->overlay;
    const std::string dragged = p.gates.back();
    const kestrilo::GateGeom home = p.session->file(p.fileId)->gates.at(dragged).geom;
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, overlay->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(overlay, &event);
    };
    constexpr int kMoves = 60;
    double longest = 0, framesPerMove = 0, labelLatency = 0;
    p.view->basePop = p.gates[1];  // the plot of the middle gate draws the grandchild
    for (auto _ : state) {
        p.session->setGateGeom(p.fileId, dragged, home);
        p.view->refresh();
        longestTurn({}, [&] { return p.labelsCounted(); });
        const std::optional<PlotAxes> axes = p.view->plotAxes();
        if (!axes) {
            state.SkipWithError("no axes");
            break;
        }
        const double cx = (*home.x0 + *home.x1) / 2, cy = (*home.y0 + *home.y1) / 2;
        const QPointF grab(axes->area.x + axes->tx.toDisp(cx) * axes->area.w,
                           axes->area.y + (1 - axes->ty.toDisp(cy)) * axes->area.h);
        send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        if (p.view->selectedGate != dragged) {
            state.SkipWithError("the gate was not picked");
            break;
        }
        int frames = 0;
        const auto counter = QObject::connect(p.view->mtk, &QOpenGLWidget::frameSwapped, [&] { ++frames; });
        int moved = 0;
        QTimer mover;
        uint64_t lastMove = 0;
        QObject::connect(&mover, &QTimer::timeout, [&] {
            if (moved == kMoves) return mover.stop();
            ++moved;
            send(QEvent::MouseMove, grab + QPointF(2.0 * moved, 1.0 * moved), Qt::NoButton, Qt::LeftButton);
            lastMove = kestrilo::monotonicNanos();
        });
        std::optional<uint64_t> labelled;
        longest = std::max(longest, longestTurn([&] { mover.start(16); }, [&] {
            if (moved < kMoves) return false;
            if (!labelled) {
                const auto counts = p.view->labelCounts().byPop.find(dragged);
                const auto now = p.session->populationCount(p.fileId, dragged);
                if (counts != p.view->labelCounts().byPop.end() && now && counts->second.first == *now)
                    labelled = kestrilo::monotonicNanos();
            }
            return labelled.has_value();
        }));
        QObject::disconnect(counter);
        send(QEvent::MouseButtonRelease, grab + QPointF(2.0 * kMoves, 1.0 * kMoves), Qt::LeftButton, Qt::NoButton);
        longestTurn({}, {});
        framesPerMove = double(frames) / kMoves;
        labelLatency = labelled ? double(*labelled - lastMove) / 1e6 : -1;
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["frames_per_move"] = framesPerMove;
    state.counters["label_after_last_move_ms"] = labelLatency;
}

BENCHMARK(BM_IdleTurn)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(3))->UseRealTime();
// Graph types: 0 pseudocolour (6 M coloured dots for the GL driver to draw), 3 density (one image).
BENCHMARK(BM_RefreshStall6M15Gates)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(2))->UseRealTime();
BENCHMARK(BM_GateDragStall1M)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(3))->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* app = new QApplication(argc, argv);  // kept: the GL driver must outlive every context
    prepareApplication(*app);
    enableGateOverlays();
    window_bench::printGlDevice();
    return bench_main::runBenchmarks(argc, argv);
}
