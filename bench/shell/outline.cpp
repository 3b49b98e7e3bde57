// The workspace window's outline on a large session: 500 samples with 40 gates each (20,000 gate
// rows). Building the outline model from the session (the snapshot and the tree), merging a full
// recount into it (every count cell announced), and taking the count job's inputs on the main
// thread, each beside copying the session's own snapshot of its samples (the floor: what any
// snapshot of the session costs).
#include "../BenchSessionFiles.h"
#include "session/SorvaneApp.h"
#include "shell/WorkspaceOutline.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace kestrilo;
using bench_session::num;

constexpr int kSamples = 500;
constexpr int kGates = 40;

struct OutlineFixture {
    bench_session::Folder folder{"bench_workspace_outline"};
    std::shared_ptr<SorvaneApp> session = SorvaneApp::create();
    sorvane::CountMap counts;

    OutlineFixture() {
        session->useAutoComp = false;
        std::vector<std::filesystem::path> paths;
        for (int s = 0; s < kSamples; ++s) {
            paths.push_back(folder.path / ("s" + num(s) + ".fcs"));
            bench_session::writeFcs(paths.back(), 3, 10);
        }
        const std::vector<std::string> ids = session->loadPickedFCS(paths, {});
        if (ids.size() != size_t(kSamples)) std::abort();
        // Ten top-level gates with three children each, copied into every sample.
        for (int g = 0; g < kGates / 4; ++g) {
            const auto top = session->addRectGate(ids[0], 0, 1, g, 900, g, 950, std::nullopt, "Top " + num(g));
            if (!top) std::abort();
            for (int c = 0; c < 3; ++c)
                session->addRectGate(ids[0], 0, 1, g + c, 800, g, 900, *top, "Child " + num(g) + "." + num(c));
        }
        if (session->file(ids.back())->gateOrder.size() != size_t(kGates)) std::abort();
        for (const std::string& id : ids) {
            const SorvaneApp::FileRef f = session->file(id);
            for (const std::string& gid : f->gateOrder) counts[sorvane::countKey(id, gid, f->ver())] = 7;
        }
    }
};

OutlineFixture& fixture() {
    static OutlineFixture f;
    return f;
}

void BM_CopySessionSnapshot(benchmark::State& state) {
    OutlineFixture& f = fixture();
    for (auto _ : state) {
        SorvaneApp::FileOpSnapshot snap = f.session->currentFileOpSnapshot();
        benchmark::DoNotOptimize(snap.files.size());
    }
}

void BM_BuildOutlineModel(benchmark::State& state) {
    OutlineFixture& f = fixture();
    sorvane::WSOutlineModel model;
    for (auto _ : state) model.setSnapshot(sorvane::OutlineSnapshot::of(*f.session));
    if (model.rowCount() != kSamples) state.SkipWithError("rows missing");
}

void BM_MergeFullRecount(benchmark::State& state) {
    OutlineFixture& f = fixture();
    sorvane::WSOutlineModel model;
    model.setSnapshot(sorvane::OutlineSnapshot::of(*f.session));
    int64_t changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
    int64_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& [key, count] : f.counts) count = ++value % 1000;
        state.ResumeTiming();
        model.mergeCounts(f.counts);
    }
    if (model.countCache().size() != size_t(kSamples * kGates) || changed == 0) state.SkipWithError("merge incomplete");
}

void BM_TakeCountJobInputs(benchmark::State& state) {
    OutlineFixture& f = fixture();
    for (auto _ : state) {
        std::vector<sorvane::FileSnap> snaps;
        const auto axes = std::make_shared<const FlowWorkspace>(f.session->renderWs());
        for (const SorvaneApp::FileRef& file : f.session->groupFiles()) snaps.push_back(sorvane::makeFileSnap(file, axes));
        benchmark::DoNotOptimize(snaps.data());
    }
}

BENCHMARK(BM_CopySessionSnapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildOutlineModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeFullRecount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeCountJobInputs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
