// What an import costs the application once its objects are on the page and drawn: the resident
// memory it adds (after the allocator has handed back what it freed) and the heap it holds, each per
// object placed, for a drawing of 20,000 objects (an SVG of 10,000 rectangles with a label each) and
// for matplotlib scatter PDFs dropped on a page, and the longest GUI turn of a zoom after such a drop.
// Each row drops the file on an empty page of a fresh window, its floor that window settled; every
// input is dropped once in a window closed again before the first row, so what the process makes once
// and keeps (shader programs, glyph atlases, the shared GL scratch) is in every row's floor alike.
// The scatters come from bench/pdf_memory_inputs.py in the folder PDF_MEMORY_INPUTS names; without
// them those rows are not made. Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../HeapCounter.h"
#include "../WindowBench.h"
#include "HeavyDrawing.h"
#include "foundation/Files.h"
#include "gpu/GpuDevice.h"
#include "layout_document/LayoutDoc.h"
#include "import_ui/LayoutImport.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace sorvane;

// Resident bytes now, after the allocator has returned what it can.
double residentBytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Placed and drawn, and its hit model made (in idle turns after the page, on a heavy page).
// Settled also means drawn whole: while a heavy page is drawn a part a frame, the frame of its parts
// (several times the kept frame) is still held and would stand in the row.
bool settled(const LayoutView& view) {
    if (view.importsPending != 0 || view.pageBuildPending() || view.hitModelDirty) return false;
    if (view.annotSurface.drawnInPart()) return false;
    for (const AnnotSurface& surface : view.extraAnnotSurfaces)
        if (surface.drawnInPart()) return false;
    return true;
}

// Bytes the process's allocator has handed out and not had back, the GL driver's included: steadier
// than the resident size, which moves with how freed memory lies between pages still in use.
double allocatedBytes() { return double(mallinfo2().uordblks); }

// A window of a new session on its empty page, shown and settled, after a label was drawn on it and
// deleted. The label is drawn from the glyph atlas: a software GL driver holds the last texture a draw
// sampled, deleted or not, and the closed window's last one would otherwise stand in the floor and
// leave it with the row's first draw.
std::unique_ptr<LayoutView> freshWindow() {
    auto view = std::make_unique<LayoutView>(kestrilo::SorvaneApp::create());
    window_bench::showWindow(*view, 1200, 900);
    view->scroll->setMagnification(1);
    view->refreshFromModel();
    static const std::string label =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40"><text x="4" y="24" font-size="14">floor</text></svg>)";
    window_bench::longestTurn([&] { view->importSVG(std::vector<uint8_t>(label.begin(), label.end()), 600, 20); },
                              [&] { return settled(*view); });
    window_bench::longestTurn({}, {});
    window_bench::longestTurn([&] { view->deleteSelection(); }, [&] { return settled(*view); });
    window_bench::longestTurn({}, {});
    return view;
}

// Each input dropped once in a window of its own, closed again, before any row: what the process
// makes once and keeps (linked shader programs, the shared glyph atlases, the font backend) is then in
// every row's floor, so the first row does not pay for the rows after it.
void warmUp(const std::vector<std::function<void(LayoutView&)>>& drops) {
    for (const auto& drop : drops) {
        std::unique_ptr<LayoutView> view = freshWindow();
        window_bench::longestTurn([&] { drop(*view); }, [&] { return settled(*view); });
        window_bench::longestTurn({}, {});
        view.reset();
        window_bench::longestTurn({}, {});
    }
}

// One drop on an empty page of a fresh window, measured from the window as it stood before.
void dropRow(benchmark::State& state, const std::function<void(LayoutView&)>& drop) {
    double residentPer = 0, heapPer = 0, residentMB = 0, heapMB = 0, allocatedMB = 0, objects = 0, longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<LayoutView> view = freshWindow();
        const size_t objectsBefore = view->doc().activeRef().annotsv().size();
        const double residentBefore = residentBytes();
        const size_t heapBefore = bench_heap::live.load();
        const double allocatedBefore = allocatedBytes();
        state.ResumeTiming();
        longest = window_bench::longestTurn([&] { drop(*view); }, [&] { return settled(*view); });
        state.PauseTiming();
        window_bench::longestTurn({}, {});  // the page drawn as it now stands
        objects = double(view->doc().activeRef().annotsv().size() - objectsBefore);
        residentMB = (residentBytes() - residentBefore) / 1e6;
        heapMB = (double(bench_heap::live.load()) - double(heapBefore)) / 1e6;
        allocatedMB = (allocatedBytes() - allocatedBefore) / 1e6;
        residentPer = residentMB * 1e6 / std::max(objects, 1.0);
        heapPer = heapMB * 1e6 / std::max(objects, 1.0);
        view.reset();
        window_bench::longestTurn({}, {});
        state.ResumeTiming();
    }
    state.counters["objects"] = objects;
    state.counters["resident_MB"] = residentMB;
    state.counters["resident_B_per_object"] = residentPer;
    state.counters["heap_MB"] = heapMB;
    state.counters["heap_B_per_object"] = heapPer;
    state.counters["allocated_MB"] = allocatedMB;
    state.counters["longestTurnMs"] = longest;
}

// The same drop in its three steps, each step's heap and resident growth per object: the file read
// into its pages (the import worker's result), the pages placed in the document, the page drawn.
void stagesRow(benchmark::State& state, const std::filesystem::path& file) {
    double objects = 0, read[2] = {}, placed[2] = {}, drawn[2] = {};
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<LayoutView> view = freshWindow();
        const size_t objectsBefore = view->doc().activeRef().annotsv().size();
        double resident = residentBytes(), heap = double(bench_heap::live.load());
        const auto step = [&](double (&into)[2]) {
            const double r = residentBytes(), h = double(bench_heap::live.load());
            into[0] = h - heap, into[1] = r - resident;
            heap = h, resident = r;
        };
        state.ResumeTiming();
        LayoutImport::Prepared prepared = LayoutImport::prepareFile(file, false);
        step(read);
        for (const LayoutImport::Page& page : prepared.pages) view->placeImportedPage(page, QPointF(20, 20), false);
        prepared = {};
        step(placed);
        view->refreshFromModel();
        window_bench::longestTurn({}, [&] { return settled(*view); });
        step(drawn);
        state.PauseTiming();
        objects = double(view->doc().activeRef().annotsv().size() - objectsBefore);
        view.reset();
        window_bench::longestTurn({}, {});
        state.ResumeTiming();
    }
    const double n = std::max(objects, 1.0);
    state.counters["objects"] = objects;
    state.counters["read_heap_B_per_object"] = read[0] / n;
    state.counters["read_resident_B_per_object"] = read[1] / n;
    state.counters["placed_heap_B_per_object"] = placed[0] / n;
    state.counters["placed_resident_B_per_object"] = placed[1] / n;
    state.counters["drawn_heap_B_per_object"] = drawn[0] / n;
    state.counters["drawn_resident_B_per_object"] = drawn[1] / n;
}

// After the drop, the GUI thread's longest turn for each zoom of a sequence: to 2 and to 4 cross a
// power of two (curves whose steps change there are flattened again; a 2-pt marker's at 4, not at 2),
// to 1.5 crosses none, and to 0.5 makes the markers' 1-pt strokes thinner than a pixel (composed again
// a pixel wide, as before curves followed the zoom); against the floor of an idle loop.
void zoomRow(benchmark::State& state, const std::filesystem::path& file) {
    double to2 = 0, to1_5 = 0, to4 = 0, to0_5 = 0, floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<LayoutView> view = freshWindow();
        window_bench::longestTurn([&] { view->importLayoutFiles({file}, 20, 20); }, [&] { return settled(*view); });
        window_bench::longestTurn({}, {});
        const auto zoomTo = [&](double magnification) {
            const int64_t settles = view->counters.zoomSettles;
            return window_bench::longestTurn([&] { view->scroll->setMagnification(magnification); },
                                             [&] { return view->counters.zoomSettles > settles && settled(*view); });
        };
        floor = window_bench::idleTurn();
        state.ResumeTiming();
        to2 = zoomTo(2), to1_5 = zoomTo(1.5), to4 = zoomTo(4), to0_5 = zoomTo(0.5);
        state.PauseTiming();
        view.reset();
        window_bench::longestTurn({}, {});
        state.ResumeTiming();
    }
    state.counters["zoomTo2LongestTurnMs"] = to2;
    state.counters["zoomTo1.5LongestTurnMs"] = to1_5;
    state.counters["zoomTo4LongestTurnMs"] = to4;
    state.counters["zoomTo0.5LongestTurnMs"] = to0_5;
    state.counters["idleFloorMs"] = floor;
}

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    window_bench::printGlDevice();
    const auto svg = std::make_shared<std::string>(heavy_drawing::svg(bench_smoke::size(10'000, 100)));
    benchmark::RegisterBenchmark("BM_DropMemory/svg-20000-objects", [svg](benchmark::State& state) {
        dropRow(state, [svg](LayoutView& view) { view.importSVG(std::vector<uint8_t>(svg->begin(), svg->end()), 20, 20); });
    })->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(2));
    const char* folder = std::getenv("PDF_MEMORY_INPUTS");
    std::vector<std::function<void(LayoutView&)>> warmUps{
        [svg](LayoutView& view) { view.importSVG(std::vector<uint8_t>(svg->begin(), svg->end()), 20, 20); }};
    int found = 0;
    for (const char* markers : {"8700", "10000", "100000"}) {
        const std::string name = std::string("matplotlib-scatter-") + markers + ".pdf";
        std::filesystem::path file = std::filesystem::path(folder ? folder : "") / name;
        if (!std::filesystem::is_regular_file(file)) file = std::filesystem::path(folder ? folder : "") / "scatter-sizes" / name;
        if (!folder || !std::filesystem::is_regular_file(file)) continue;
        ++found;
        warmUps.push_back([file](LayoutView& view) { view.importLayoutFiles({file}, 20, 20); });
        benchmark::RegisterBenchmark(("BM_DropMemory/scatter-" + std::string(markers)).c_str(), [file](benchmark::State& state) {
            dropRow(state, [file](LayoutView& view) { view.importLayoutFiles({file}, 20, 20); });
        })->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(2));
        benchmark::RegisterBenchmark(("BM_ZoomAfterDrop/scatter-" + std::string(markers)).c_str(),
                                     [file](benchmark::State& state) { zoomRow(state, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(bench_smoke::iterations(1));
        benchmark::RegisterBenchmark(("BM_DropStages/scatter-" + std::string(markers)).c_str(),
                                     [file](benchmark::State& state) { stagesRow(state, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(bench_smoke::iterations(1));
    }
    if (!found)
        std::fprintf(stderr, "no scatter inputs: run bench/pdf_memory_inputs.py FOLDER and set PDF_MEMORY_INPUTS=FOLDER\n");
    warmUp(warmUps);
    return bench_main::runBenchmarks(argc, argv);
}
