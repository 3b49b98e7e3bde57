// The session's gate operations across many samples, and compensation put into use for a whole
// session, each beside its floor.
//
// Gates: 500 samples, 50 linked All Samples gates each and a 10-gate group subtree (a root and nine
// children) in every sample. One edit of a gate carried to its 499 linked copies (setGateGeom and
// commitGateEdit as the plot window calls them), and the promotion of the group subtree to All
// Samples (copyGateToGroupScope onto All Samples, undone outside the timing), beside one copy of the
// whole gate table of every sample (the floor: the least an operation that may touch every sample
// could cost if it copied everything).
// Compensation: 100 samples of 5,000 events by 24 channels with a spillover; a 24 × 24 matrix
// applied to all of them, timed until the last compensated column is ready (the background jobs
// included), beside Compensation::apply over the same events alone (the compensation bench's work).
#include "BenchSessionFiles.h"
#include "BenchSmoke.h"
#include "foundation/Dispatch.h"
#include "sample_data/Compensation.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unordered_map>

namespace {

using namespace kestrilo;
namespace fs = std::filesystem;
using bench_session::Folder;
using bench_session::num;
using bench_session::writeFcs;

const int kGateSamples = bench_smoke::size(500, 10);
const int kCompSamples = bench_smoke::size(100, 4);
constexpr int kCompEvents = 5000;
constexpr int kDetectors = 24;

std::vector<fs::path> writeSamples(const Folder& folder, int count, int channels, int events,
                                   const std::string& extraText = {}) {
    std::vector<fs::path> paths;
    for (int s = 0; s < count; ++s) {
        paths.push_back(folder.path / ("s" + num(s) + ".fcs"));
        writeFcs(paths.back(), channels, events, extraText);
    }
    return paths;
}

struct GateFixture {
    Folder folder{"bench_session_gates"};
    std::shared_ptr<SorvaneApp> session = SorvaneApp::create();
    std::vector<std::string> ids;
    std::string edited;     // an All Samples gate of the first sample
    std::string groupRoot;  // the group subtree's root in the first sample

    GateFixture() {
        session->useAutoComp = false;
        ids = session->loadPickedFCS(writeSamples(folder, kGateSamples, 3, 10), {});
        if (ids.size() != size_t(kGateSamples)) std::abort();
        session->setActiveGroup(0);
        for (int g = 0; g < 50; ++g) {
            const auto id = session->addRectGate(ids[0], 0, 1, g, 900 + g, g, 950, std::nullopt, "Gate " + num(g));
            if (!id) std::abort();
            edited = *id;
        }
        session->addGroup("Everyone", ids);
        const auto root = session->addRectGate(ids[0], 0, 1, 1, 2, 3, 4, std::nullopt, std::string("Root"));
        if (!root) std::abort();
        groupRoot = *root;
        for (int c = 0; c < 9; ++c)
            session->addRectGate(ids[0], 0, 1, 1, 2, 3, 4, groupRoot, "Child " + num(c));
        if (session->file(ids.back())->gateOrder.size() != 60) std::abort();
    }
};

GateFixture& gateFixture() {
    static GateFixture fixture;
    return fixture;
}

void BM_PropagateGateEdit500Samples(benchmark::State& state) {
    GateFixture& f = gateFixture();
    const GateGeom before = f.session->file(f.ids[0])->gates.at(f.edited).geom;
    double shift = 0;
    for (auto _ : state) {
        GateGeom moved = before;
        moved.x0 = *before.x0 + (shift += 0.5);
        f.session->setGateGeom(f.ids[0], f.edited, moved);
        f.session->commitGateEdit(f.ids[0], f.edited, before, GateCtx::allSamples());
    }
    if (f.session->file(f.ids.back())->gates.size() != 60) state.SkipWithError("gates changed");
}

void BM_PromoteGroupSubtree500Samples(benchmark::State& state) {
    GateFixture& f = gateFixture();
    for (auto _ : state) {
        f.session->copyGateToGroupScope(f.ids[0], f.groupRoot, 0);
        state.PauseTiming();
        if (f.session->file(f.ids.back())->gates.size() != 60 || !f.session->undoGates())
            state.SkipWithError("promotion did not replace the subtree");
        state.ResumeTiming();
    }
}

void BM_CopyWholeGateTable500Samples(benchmark::State& state) {
    GateFixture& f = gateFixture();
    for (auto _ : state) {
        // Every gate itself: a copy of the shared table would copy only pointers.
        std::vector<std::pair<std::unordered_map<std::string, GateObj>, GateModelOps::GateOrder>> copy;
        copy.reserve(f.ids.size());
        for (const std::string& id : f.session->order()) {
            const SorvaneApp::FileRef file = f.session->file(id);
            copy.emplace_back(std::unordered_map<std::string, GateObj>(file->gates.begin(), file->gates.end()),
                              file->gateOrder);
        }
        benchmark::DoNotOptimize(copy.data());
    }
}

std::string spilloverText() {
    std::string text = "$SPILLOVER/" + num(kDetectors);
    for (int c = 1; c <= kDetectors; ++c) text += ",CH" + num(c) + "-A";
    for (int i = 0; i < kDetectors; ++i)
        for (int j = 0; j < kDetectors; ++j) text += i == j ? ",1" : ",0.01";
    return text + "/";
}

Spillover editedSpillover() {
    Spillover spill;
    for (int i = 0; i < kDetectors; ++i) {
        spill.names.push_back("CH" + num(i + 1) + "-A");
        std::vector<double> row(kDetectors);
        for (int j = 0; j < kDetectors; ++j) row[size_t(j)] = i == j ? 1.0 : 0.02 + 0.001 * ((i + j) % 7);
        spill.mat.push_back(std::move(row));
    }
    return spill;
}

struct CompFixture {
    Folder folder{"bench_session_comp"};
    std::shared_ptr<SorvaneApp> session = SorvaneApp::create();
    std::vector<std::string> ids;
    CompFixture() {
        session->useAutoComp = false;
        ids = session->loadPickedFCS(writeSamples(folder, kCompSamples, kDetectors, kCompEvents, spilloverText()), {});
        if (ids.size() != size_t(kCompSamples) || !session->file(ids[0])->spill) std::abort();
    }
};

void BM_ApplySpilloverToAllSamples100(benchmark::State& state) {
    static CompFixture f;
    const Spillover spill = editedSpillover();
    for (auto _ : state) {
        f.session->applyCompToAllFiles(f.ids[0], spill);
        if (!runMainQueueUntilIdle()) state.SkipWithError("the preparation did not finish");
    }
    const SorvaneApp::FileRef last = f.session->file(f.ids.back());
    if (!NativeFcsStore::shared().channelOrNative(last->id, last->ver(), kDetectors - 1))
        state.SkipWithError("the last column is not there");
    const double events = double(state.iterations()) * kCompSamples * kCompEvents;
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}

void BM_CompensationAloneSameEvents(benchmark::State& state) {
    const Spillover spill = editedSpillover();
    std::vector<float> column(kCompEvents);
    for (size_t i = 0; i < column.size(); ++i) column[i] = float(i % 1000);
    const std::vector<std::vector<float>> sample(kDetectors, column);
    for (auto _ : state) {
        for (int s = 0; s < kCompSamples; ++s) {
            state.PauseTiming();
            std::vector<std::vector<float>> input = sample;
            state.ResumeTiming();
            auto result = Compensation::apply(std::move(input), spill.names, spill);
            benchmark::DoNotOptimize(result.compensated.back().data());
        }
    }
    const double events = double(state.iterations()) * kCompSamples * kCompEvents;
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PropagateGateEdit500Samples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PromoteGroupSubtree500Samples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWholeGateTable500Samples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplySpilloverToAllSamples100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompensationAloneSameEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
