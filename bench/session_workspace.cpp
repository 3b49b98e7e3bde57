// The session's workspace file and sample opening, each beside its floor.
//
// Save/Load: a workspace of 200 samples with 50 gates each and a 20-page layout of plot items (10 a
// page), saved by the session (encode and atomic write) and loaded back (decode, finding and opening
// 200 small FCS files, relinking the plots), beside the JSON encode and decode of the same document
// alone (VloxCodec, no session).
// Open: 100 FCS files of 100,000 events by 12 channels opened into a session (header and text only),
// beside parsing their headers and text alone; both report the time per file.
#include "BenchSessionFiles.h"
#include "BenchSmoke.h"
#include "foundation/NumberText.h"
#include "sample_data/FCSParser.h"
#include "session/SorvaneApp.h"
#include "workspace_model/VloxCodec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrilo;
namespace fs = std::filesystem;

using bench_session::Folder;
using bench_session::num;
using bench_session::writeFcs;

// The files written, the document built and the load checks all take their count from here, so
// they agree at either size. The layout wraps its sample index by this number, so it must stay
// above zero.
const int kSamples = bench_smoke::size(200, 10);


// The workspace document: 200 samples, 50 rectangle gates each (a chain of 10 under each of 5 roots),
// one group of half the samples, 20 pages of 10 plot items.
std::string workspaceJson(const fs::path& folder) {
    // Each string collects one JSON section, and a single pass over the samples fills all of them
    // except the layouts, so a sample's name is spelled the same wherever it appears.
    std::string files, names, folders, items, members;
    for (int s = 0; s < kSamples; ++s) {
        const std::string name = "s" + num(s) + ".fcs";
        if (s) {
            files += ",";
            names += ",";
            folders += ",";
        }
        names += "\"" + name + "\"";
        // The folder goes in as written, without JSON escaping, so its path must hold no quotes or
        // backslashes.
        folders += "\"" + name + "\":\"" + folder.string() + "\"";
        // Even samples join the group: with 200 samples that is s0, s2 and so on to s198, 100
        // names. The comma depends on what has been collected, because odd samples add nothing.
        if (s % 2 == 0) members += std::string(members.empty() ? "" : ",") + "\"" + name + "\"";
        std::string gates, order;
        // Counting from 1 makes g % 10 == 1 pick the roots g1, g11, g21, g31 and g41. Every other
        // gate hangs under the one before it, so g12 has parent g11 and g20 ends a chain ten deep.
        for (int g = 1; g <= 50; ++g) {
            const std::string id = "g" + num(g);
            if (g > 1) {
                gates += ",";
                order += ",";
            }
            order += "\"" + id + "\"";
            // Gate 7 becomes x0 7.5, x1 907.25, y0 7, y1 950.75. Its id g7 and linkId L7 are the
            // same in every sample.
            gates += "\"" + id + "\":{\"id\":\"" + id + "\",\"type\":\"rect\",\"name\":\"Gate " + num(g) +
                     "\",\"xChan\":0,\"yChan\":1,\"linkId\":\"L" + num(g) + "\",\"geom\":{\"x0\":" + num(g) +
                     ".5,\"x1\":" + num(900 + g) + ".25,\"y0\":" + num(g) + ",\"y1\":950.75}" +
                     (g % 10 == 1 ? std::string() : ",\"parentId\":\"g" + num(g - 1) + "\"") + "}";
        }
        files += "\"" + name + "\":{\"gates\":{" + gates + "},\"gateOrder\":[" + order + "]}";
    }
    std::string layouts;
    for (int p = 0; p < 20; ++p) {
        std::string pageItems;
        for (int i = 0; i < 10; ++i) {
            // With 200 samples the 200 plot items cover each sample once: page 3, item 4 shows
            // sample 34. With 10 samples the same item wraps to sample 4.
            const int s = (p * 10 + i) % kSamples;
            // The fileId counts from 1 while the file name counts from 0, so sample 34 is written
            // as f35 with s34.fcs. The popId runs from g1 to g10 across a page, so each item shows
            // a gate one level deeper in the first chain.
            pageItems += std::string(i ? "," : "") + "{\"id\":\"L" + num(p * 10 + i + 1) + "\",\"fileId\":\"f" +
                         num(s + 1) + "\",\"_fname\":\"s" + num(s) + ".fcs\",\"popId\":\"g" + num(1 + i) +
                         "\",\"xChan\":0,\"yChan\":1,\"x\":" + num(20 + i * 70) + ",\"y\":40,\"w\":300,\"h\":260,"
                         "\"graphType\":\"Density\",\"resolution\":256}";
        }
        layouts += std::string(p ? "," : "") + "{\"id\":\"lay" + num(p + 1) + "\",\"name\":\"Page " + num(p + 1) +
                   "\",\"paper\":\"794x1123\",\"items\":[" + pageItems + "]}";
    }
    return "{\"version\":7,\"layouts\":[" + layouts + "],\"activeLayout\":0,\"files\":{" + files +
           "},\"fileNames\":[" + names + "],\"fileFolders\":{" + folders + "},\"fcsFolder\":null," +
           "\"groups\":[{\"name\":\"All Samples\",\"all\":true},{\"name\":\"Half\",\"fileNames\":[" + members +
           "]}],\"axisTrans\":{\"CH2\":\"biex\"}}";
}

// Members are destroyed in reverse order, so the session goes before the folder whose files it
// opened.
struct WorkspaceFixture {
    Folder folder{"bench_session_workspace"};
    std::vector<uint8_t> bytes;
    std::shared_ptr<SorvaneApp> session;
    WorkspaceFixture() {
        // The files must exist before the load below, under the names workspaceJson writes.
        for (int s = 0; s < kSamples; ++s) writeFcs(folder.path / ("s" + num(s) + ".fcs"), 12, 100);
        const std::string json = workspaceJson(folder.path);
        bytes.assign(json.begin(), json.end());
        session = SorvaneApp::create();
        // The document is loaded from memory; w.sor only supplies a path and is not written here.
        // The count check catches a load that succeeds with fewer samples, which would make the
        // later timings cover a smaller workspace.
        if (!session->loadWorkspaceData(ByteView(bytes), folder.path / "w.sor") || session->order().size() != size_t(kSamples))
            std::abort();
    }
};

WorkspaceFixture& workspace() {
    // Built on the first call, which each benchmark makes before its timed loop, and then shared
    // by the save, load and codec rows.
    static WorkspaceFixture fixture;
    return fixture;
}

void BM_WorkspaceSave(benchmark::State& state) {
    WorkspaceFixture& w = workspace();
    const fs::path target = w.folder.path / "saved.sor";
    for (auto _ : state)
        if (!w.session->saveWorkspace(target)) state.SkipWithError("save failed");
    // The size is read from the saved file after the loop; each iteration writes to the same path.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(target)));
}

void BM_WorkspaceLoad(benchmark::State& state) {
    WorkspaceFixture& w = workspace();
    for (auto _ : state) {
        // A new session for each iteration keeps loads from meeting samples of an earlier one. It
        // is released at the end of the loop body, so that cost is timed too.
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        if (!app->loadWorkspaceData(ByteView(w.bytes), w.folder.path / "w.sor") || app->order().size() != size_t(kSamples))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(app);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.bytes.size()));
}

// The floor: the same document through the codec alone.
void BM_WorkspaceCodecDecodeOnly(benchmark::State& state) {
    WorkspaceFixture& w = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(VloxCodec::decode(ByteView(w.bytes)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.bytes.size()));
}

void BM_WorkspaceCodecEncodeOnly(benchmark::State& state) {
    WorkspaceFixture& w = workspace();
    // The record comes from the session's own encoding rather than the handwritten JSON, so this
    // row encodes the content a save would write. Both steps stay outside the timing.
    const Workspace record = VloxCodec::decode(ByteView(w.session->encodeWorkspace()));
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = VloxCodec::encode(record);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

struct SampleFiles {
    Folder folder{"bench_session_open"};
    std::vector<fs::path> paths;
    SampleFiles() {
        for (int i = 0; i < 100; ++i) {
            paths.push_back(folder.path / ("sample" + num(i) + ".fcs"));
            writeFcs(paths.back(), 12, 100000);
        }
    }
};

SampleFiles& sampleFiles() {
    // Kept apart from the workspace fixture, so these large files are written only when an opening
    // or parsing row runs.
    static SampleFiles files;
    return files;
}

void perFile(benchmark::State& state, size_t files) {
    // The rate multiplies the files by the iterations and divides by the time; inverting it gives
    // seconds per file. For 100 files, 5 iterations and 2 s, that is 2 / 500 = 0.004 s.
    state.counters["per_file"] = benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

void BM_OpenSamplesIntoSession(benchmark::State& state) {
    SampleFiles& files = sampleFiles();
    for (auto _ : state) {
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        // All 100 files go into one session, so later opens run against a session that already
        // holds the earlier ones.
        for (const fs::path& path : files.paths) benchmark::DoNotOptimize(app->loadFCSThrowing(path, {}, true));
    }
    perFile(state, files.paths.size());
}

void BM_ParseSampleHeadersOnly(benchmark::State& state) {
    SampleFiles& files = sampleFiles();
    for (auto _ : state)
        for (const fs::path& path : files.paths) benchmark::DoNotOptimize(FCSParser::parseMeta(path));
    perFile(state, files.paths.size());
}

BENCHMARK(BM_WorkspaceSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceCodecDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceCodecEncodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSamplesIntoSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSampleHeadersOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
