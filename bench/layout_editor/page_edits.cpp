// The GUI thread's longest turn while a user edits a heavy page: every object selected (Ctrl+A),
// nudged (Right arrow), the nudge undone and redone, a line width set, the selection deleted and
// the deletion undone, and one more drop of the drawing that made the page. The page is one SVG of
// 10,000 rectangles with a label each (20,000 objects) dropped once, or eight times (160,000). Each
// row beside its floors: a turn of the same loop with nothing to do, and writing the page's records
// once (a copy of every annotation with its x moved), what a nudge cannot do with less.
// Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../WindowBench.h"
#include "HeavyDrawing.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "controls/AnnotToolbar.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "import_ui/LayoutImport.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace sorvane;

using window_bench::idleTurn;

double longestTurn(const std::function<void()>& action, const std::function<bool()>& done = {}) {
    return window_bench::longestTurn(action, done, 120);
}

void key(LayoutView& view, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(view.editOverlay, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(view.editOverlay, &release);
}

struct HeavyPage {
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::unique_ptr<LayoutView> view;
    // The smoke run (under the sanitizers) drops half the drawing: still more objects than an edit
    // builds at once, so its rows take the sliced paths.
    std::string svg = heavy_drawing::svg(bench_smoke::size(10'000, 5'000));
    int drops = 0;

    HeavyPage() {
        view = std::make_unique<LayoutView>(session);
        window_bench::showWindow(*view, 1200, 900);
        view->scroll->setMagnification(1);
        view->scroll->scrollClipTo({0, 0});
        view->refreshFromModel();
        longestTurn({});
    }
    void drop() {
        const int i = drops++;
        view->importSVG(std::vector<uint8_t>(svg.begin(), svg.end()), 20 + 30.0 * (i % 4), 20 + 30.0 * (i / 4));
        longestTurn({}, [&] { return view->importsPending == 0 && !view->pageBuildPending(); });
    }
    size_t objects() { return view->doc().activeRef().annotsv().size(); }
};

HeavyPage& page(int drops) {
    static HeavyPage* heavy = new HeavyPage;  // lives to the end: its GL objects go with the display
    while (heavy->drops < drops) heavy->drop();
    return *heavy;
}

void editRow(benchmark::State& state, const std::function<void(LayoutView&)>& action,
             const std::function<void(LayoutView&)>& before = {}) {
    HeavyPage& heavy = page(int(state.range(0)));
    LayoutView& view = *heavy.view;
    double longest = 0;
    // An edit of many objects is drawn over several turns: each row lasts until the page is built.
    const auto built = [&] { return !view.pageBuildPending(); };
    for (auto _ : state) {
        state.PauseTiming();
        if (before) before(view);
        longestTurn({}, built);
        state.ResumeTiming();
        longest = std::max(longest, longestTurn([&] { action(view); }, built));
    }
    state.counters["objects"] = double(heavy.objects());
    state.counters["longestTurnMs"] = longest;
}

void selectAll(LayoutView& view) { key(view, Qt::Key_A, Qt::ControlModifier); }

void BM_SelectAll(benchmark::State& state) {
    editRow(state, selectAll, [](LayoutView& view) {
        view.doc().clearSel();
        view.syncOverlaySelection();
        view.selectionDidChange();
    });
}
void BM_NudgeAll(benchmark::State& state) { editRow(state, [](LayoutView& v) { key(v, Qt::Key_Right); }, selectAll); }
void BM_UndoNudge(benchmark::State& state) {
    editRow(state, [](LayoutView& v) { key(v, Qt::Key_Z, Qt::ControlModifier); },
            [](LayoutView& v) { selectAll(v), key(v, Qt::Key_Right); });
}
void BM_RedoNudge(benchmark::State& state) {
    editRow(state, [](LayoutView& v) { key(v, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
            [](LayoutView& v) { selectAll(v), key(v, Qt::Key_Right), key(v, Qt::Key_Z, Qt::ControlModifier); });
}
void BM_LineWidthOfAll(benchmark::State& state) {
    double width = 1;
    editRow(state, [&](LayoutView& v) { v.toolbar->lineWidthChosen(width = width == 1 ? 2 : 1); }, selectAll);
}
void BM_DeleteAll(benchmark::State& state) {
    editRow(state, [](LayoutView& v) { key(v, Qt::Key_Delete); }, [](LayoutView& v) {
        if (v.doc().activeRef().annotsv().empty()) key(v, Qt::Key_Z, Qt::ControlModifier);
        selectAll(v);
    });
    key(*page(0).view, Qt::Key_Z, Qt::ControlModifier);
    longestTurn({});
}
void BM_UndoDelete(benchmark::State& state) {
    editRow(state, [](LayoutView& v) { key(v, Qt::Key_Z, Qt::ControlModifier); },
            [](LayoutView& v) { selectAll(v), key(v, Qt::Key_Delete); });
}
void BM_FurtherDrop(benchmark::State& state) {
    HeavyPage& heavy = page(int(state.range(0)));
    double longest = 0;
    for (auto _ : state) {
        longest = std::max(longest, longestTurn([&] {
            heavy.view->importSVG(std::vector<uint8_t>(heavy.svg.begin(), heavy.svg.end()), 40, 40);
        }, [&] { return heavy.view->importsPending == 0 && !heavy.view->pageBuildPending(); }));
        state.PauseTiming();
        key(*heavy.view, Qt::Key_Z, Qt::ControlModifier);
        longestTurn({});
        state.ResumeTiming();
    }
    state.counters["objects"] = double(heavy.objects());
    state.counters["longestTurnMs"] = longest;
}

// Floors.
void BM_IdleTurn(benchmark::State& state) {
    HeavyPage& heavy = page(int(state.range(0)));
    double longest = 0;
    for (auto _ : state) longest = std::max(longest, idleTurn());
    state.counters["objects"] = double(heavy.objects());
    state.counters["longestTurnMs"] = longest;
}
void BM_WriteEveryRecordOnce(benchmark::State& state) {
    HeavyPage& heavy = page(int(state.range(0)));
    const kestrilo::CowList<kestrilo::Annotation> annots = heavy.view->doc().activeRef().annotsv();
    for (auto _ : state) {
        std::vector<kestrilo::Annotation> written(annots.begin(), annots.end());
        for (kestrilo::Annotation& a : written) a.x = a.x.value_or(0) + 1;
        benchmark::DoNotOptimize(written.data());
    }
    state.counters["objects"] = double(annots.size());
}

// Every row on the page of one drop first, then on the page of eight: the page only grows. Three
// rounds a row, or PAGE_EDITS_ROUNDS (more, for a profile of one row).
void registerRows(int drops) {
    const char* rounds = std::getenv("PAGE_EDITS_ROUNDS");
    const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
        {"BM_IdleTurn", BM_IdleTurn},   {"BM_WriteEveryRecordOnce", BM_WriteEveryRecordOnce},
        {"BM_SelectAll", BM_SelectAll}, {"BM_NudgeAll", BM_NudgeAll},
        {"BM_UndoNudge", BM_UndoNudge}, {"BM_RedoNudge", BM_RedoNudge},
        {"BM_LineWidthOfAll", BM_LineWidthOfAll}, {"BM_DeleteAll", BM_DeleteAll},
        {"BM_UndoDelete", BM_UndoDelete}, {"BM_FurtherDrop", BM_FurtherDrop},
    };
    for (const auto& [name, row] : rows)
        benchmark::RegisterBenchmark(name, row)
            ->Arg(drops)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(bench_smoke::iterations(rounds ? std::max(1, std::atoi(rounds)) : 3));
}

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    registerRows(1);
    registerRows(8);
    return bench_main::runBenchmarks(argc, argv);
}
