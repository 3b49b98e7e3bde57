// The workspace window as a user drives it, off screen: the longest stall of the GUI thread (the
// largest gap between two turns of its event loop) from an action until the window is quiet again,
// beside the same measure over a plain stretch of idle turns. Sessions of 500 samples × 40 gates are
// made as the outline bench makes them. The compensation row also gives the registry's file reads
// and its populate runs (one sample's compensated events made) per edit beside the number of samples; the rename row with undo, the heap each undo step keeps.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../BenchSessionFiles.h"
#include "foundation/Dispatch.h"
#include "sample_data/NativeFcsStore.h"
#include "sample_data/SampleDataPerf.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/ShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

using namespace kestrilo;
using bench_session::num;

constexpr int kSamples = 500;
constexpr int kGates = 40;
constexpr int kCompSamples = 20;

// Runs the action on a turn of the event loop and turns the loop until what it started is done
// (`finished`, when given, says so) and nothing is queued or running for 100 ms, or 60 s passed; the
// largest gap between turns, in milliseconds. Work the action leaves on timers must be tied to a
// context object of the caller, so none of it outlives the row that started it.
double longestStall(const std::function<void()>& action, const std::function<bool()>& finished = {}) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0, quietSince = -1;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        const bool quiet = (!finished || finished()) && WorkerPool::shared().isIdle() && drainMainQueue() == 0;
        if (!quiet) quietSince = -1;
        else if (quietSince < 0) quietSince = now;
        if ((quietSince >= 0 && now - quietSince > 100'000'000) || now > 60'000'000'000) loop.quit();
    });
    turn.start();
    QTimer::singleShot(0, &loop, [&] {
        last = clock.nsecsElapsed();
        if (action) action();
    });
    loop.exec();
    return double(worst) / 1e6;
}

struct BigSession {
    bench_session::Folder folder{"bench_window_stalls"};
    std::shared_ptr<SorvaneApp> session;
    std::vector<std::string> ids;
    std::string linkedGate;   // a top-level gate of the first sample, linked in every sample
    std::filesystem::path workspace;

    BigSession() {
        session = sorvane::CombinedWindowController::showWorkspaceWindow();
        session->useAutoComp = false;
        std::vector<std::filesystem::path> paths;
        for (int s = 0; s < kSamples; ++s) {
            paths.push_back(folder.path / ("s" + num(s) + ".fcs"));
            bench_session::writeFcs(paths.back(), 3, 10);
        }
        ids = session->loadPickedFCS(paths, {});
        if (ids.size() != size_t(kSamples)) std::abort();
        for (int g = 0; g < kGates / 4; ++g) {
            const auto top = session->addRectGate(ids[0], 0, 1, g, 900, g, 950, std::nullopt, "Top " + num(g));
            if (!top) std::abort();
            if (g == 0) linkedGate = *top;
            for (int c = 0; c < 3; ++c)
                session->addRectGate(ids[0], 0, 1, g + c, 800, g, 900, *top, "Child " + num(g) + "." + num(c));
        }
        workspace = folder.path / "big.sor";
        if (!session->saveWorkspace(workspace)) std::abort();
        longestStall({});
    }
    sorvane::ShellViewController& shell() const {
        return sorvane::CombinedWindowController::find(session.get())->shell();
    }
};

BigSession& bigSession() {
    static BigSession* shared = new BigSession();
    return *shared;
}

// The time column is the mean over the iterations; the counter is the worst of them.
void report(benchmark::State& state, double worst) {
    const auto found = state.counters.find("worst_stall_ms");
    const double before = found == state.counters.end() ? 0.0 : double(found->second);
    state.counters["worst_stall_ms"] = std::max(before, worst);
    state.SetIterationTime(worst / 1000.0);
}

void BM_PlainEventLoopTurns(benchmark::State& state) {
    for (auto _ : state) report(state, longestStall([] {
        QEventLoop idle;
        QTimer::singleShot(200, &idle, &QEventLoop::quit);
        idle.exec();
    }));
}

void BM_GateRename500x40(benchmark::State& state) {
    BigSession& big = bigSession();
    int n = 0;
    for (auto _ : state)
        report(state, longestStall([&] { big.session->setGateName(big.ids[0], big.linkedGate, "Renamed " + num(++n)); }));
}

// As the rename menu does it: an undo step first, which keeps the records the rename replaces. The
// counter is the heap the step keeps, per rename.
void BM_GateRenameWithUndo500x40(benchmark::State& state) {
    BigSession& big = bigSession();
    int n = 0;
    double kept = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        report(state, longestStall([&] {
            big.session->pushWsUndo();
            big.session->setGateName(big.ids[0], big.linkedGate, "Undoable " + num(++n));
        }));
        kept += (double(mallinfo2().uordblks) - double(before)) / (1024.0 * 1024.0);
    }
    state.counters["kept_MiB_per_rename"] = kept / double(state.iterations());
}

void BM_OpenStatisticsPane500x40(benchmark::State& state) {
    BigSession& big = bigSession();
    for (auto _ : state) {
        report(state, longestStall([&] { big.shell().showStats(); }));
        longestStall([&] { big.shell().showDesktop(); });
    }
}

void BM_OpenWorkspace500x40(benchmark::State& state) {
    BigSession& big = bigSession();
    sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
    for (auto _ : state) {
        report(state, longestStall([&] { delegate->openWorkspaceURL(big.workspace); }));
        state.PauseTiming();
        // The opened window goes again, so each iteration opens into a new session.
        for (sorvane::CombinedWindowController* c : sorvane::CombinedWindowController::controllers())
            if (c->app() != big.session) c->window()->close();
        longestStall({});
        state.ResumeTiming();
    }
}

// Five edits 0.2 s apart, as a drag in the compensation editor sends them, each put into every sample.
void BM_CompensationDrag20Samples(benchmark::State& state) {
    bench_session::Folder folder("bench_window_stalls_comp");
    const std::shared_ptr<SorvaneApp> session = sorvane::CombinedWindowController::showWorkspaceWindow();
    session->useAutoComp = false;
    std::vector<std::filesystem::path> paths;
    for (int s = 0; s < kCompSamples; ++s) {
        paths.push_back(folder.path / ("c" + num(s) + ".fcs"));
        bench_session::writeFcs(paths.back(), 8, 200'000, "$SPILLOVER/2,CH3-A,CH4-A,1,0.1,0.2,1/");
    }
    const std::vector<std::string> ids = session->loadPickedFCS(paths, {});
    if (ids.size() != size_t(kCompSamples)) std::abort();
    // Shown samples: the outline counts a gate of every one.
    session->addRectGate(ids[0], 2, 3, 0, 500, 0, 500, std::nullopt, std::string("Comp"));
    longestStall({});
    constexpr int kEdits = 5;
    double reads = 0, populates = 0, edits = 0;
    for (auto _ : state) {
        NativeFcsStore::resetPopulatePerf();
        int applied = 0;
        // The edits' timers belong to this iteration: should the time limit end it early, the
        // edits not sent yet go with it instead of running on this row's locals later.
        QObject iteration;
        report(state, longestStall(
                          [&] {
                              for (int e = 1; e <= kEdits; ++e)
                                  QTimer::singleShot(200 * (e - 1), &iteration, [&session, &ids, &applied, e] {
                                      const double c = 0.02 * e;
                                      session->applyCompToAllFiles(ids[0],
                                                                   Spillover{{"CH3-A", "CH4-A"}, {{1, c}, {0.2, 1}}});
                                      ++applied;
                                  });
                          },
                          [&] { return applied == kEdits; }));
        if (applied != kEdits) state.SkipWithError("the time limit ended the row before its five edits");
        std::lock_guard guard(populatePerfLock());
        reads += double(gPerfRegistryReads);
        populates += double(gPerfPopulateCalls);
        edits += applied;
    }
    state.counters["file_reads_per_edit"] = reads / std::max(edits, 1.0);
    state.counters["populates_per_edit"] = populates / std::max(edits, 1.0);
    state.counters["samples"] = kCompSamples;
    for (sorvane::CombinedWindowController* c : sorvane::CombinedWindowController::controllers())
        if (c->app() == session) c->window()->close();
    longestStall({});
}

}  // namespace

BENCHMARK(BM_PlainEventLoopTurns)->UseManualTime()->Iterations(bench_smoke::iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GateRename500x40)->UseManualTime()->Iterations(bench_smoke::iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GateRenameWithUndo500x40)->UseManualTime()->Iterations(bench_smoke::iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStatisticsPane500x40)->UseManualTime()->Iterations(bench_smoke::iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWorkspace500x40)->UseManualTime()->Iterations(bench_smoke::iterations(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompensationDrag20Samples)->UseManualTime()->Iterations(bench_smoke::iterations(2))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    sorvane::prepareApplication(application);
    sorvane::setPrompter(std::make_shared<sorvane::ScriptedPrompter>());
    sorvane::AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    delegate.buildMainMenu();
    const int status = bench_main::runBenchmarks(argc, argv);
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    return status;
}
