// Imported paths: matplotlib scatters of 1,000 to 50,000 markers (each marker a form drawn
// by "Do") through the whole page import the drop path makes, beside the floor (opening, parsing and
// walking the same page's content with a sink that only counts) and the peer (pdftocairo -svg on the
// file, a process of its own). The import reports its heap: the peak above the start and what its
// result holds, each per imported annotation. The files come from bench/pdf_memory_inputs.py in the
// folder PDF_MEMORY_INPUTS names (8,700, 20,000, 30,000 and 100,000 markers, and a million square dots, in
// its "scatter-sizes"); without them the program says so.
// Warm rows reuse the memory the last round freed; a cold row hands it back to the system first, so
// every page is touched fresh, as in a program's first import (on this machine ~3x the warm time).
#include "CountingSink.h"
#include "HeapCounter.h"
#include "foundation/Files.h"
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/PDFCleanUp.h"
#include "pdf_import/PDFImportSink.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

using kestrilo::bench::CountingSink;

std::vector<Annotation> importOnce(const std::vector<uint8_t>& bytes) {
    std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(bytes));
    return std::move(pages.at(0).annots);
}

void importPage(benchmark::State& state, const std::vector<uint8_t>& bytes, bool cold) {
    // A warm row's rounds reuse what the round before freed, so one untimed import comes first: a
    // larger file than the rows before it otherwise pays for fresh memory in its first round, and at
    // 50,000 markers the first round is the only one.
    if (!cold) benchmark::DoNotOptimize(importOnce(bytes).data());
    size_t annots = 0, peak = 0, held = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            malloc_trim(0);
            state.ResumeTiming();
        }
        const size_t before = bench_heap::resetPeak();
        std::vector<Annotation> imported = importOnce(bytes);
        held = bench_heap::live.load() - before;
        peak = bench_heap::peak.load() - before;
        annots = imported.size();
        benchmark::DoNotOptimize(imported.data());
        // What the import made goes on to the layout: freeing it is not the import's time.
        state.PauseTiming();
        imported = {};
        state.ResumeTiming();
    }
    state.counters["annots"] = double(annots);
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["peak_B_per_annot"] = double(peak) / double(std::max<size_t>(annots, 1));
    state.counters["held_B_per_annot"] = double(held) / double(std::max<size_t>(annots, 1));
}

// The import's three stages timed apart (drawing the page into its objects, the clean-up, the decoding
// into annotations), each as milliseconds a round: the stage whose time grows faster than the markers
// is the one to look at.
void importStages(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double interpret = 0, cleanUp = 0, decode = 0;
    size_t annots = 0;
    benchmark::DoNotOptimize(importOnce(bytes).data());  // warm, as importPage's warm rows
    for (auto _ : state) {
        std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(ByteView(bytes));
        const PDFDocument2::Page& page = doc->pages().at(0);
        const PDFPageBox box = doc->doc().pageBox(page);
        const Clock::time_point t0 = Clock::now();
        InterpretedPage drawn = interpretPageContent(doc->doc(), page);
        const Clock::time_point t1 = Clock::now();
        std::vector<ImportedObject> cleaned = cleanUpImportedObjects(std::move(drawn.annots), box.cropped, nullptr, box.rect);
        const Clock::time_point t2 = Clock::now();
        std::vector<Annotation> imported = SorPDFImport::decodeObjects(std::move(cleaned));
        const Clock::time_point t3 = Clock::now();
        interpret += ms(t1 - t0);
        cleanUp += ms(t2 - t1);
        decode += ms(t3 - t2);
        annots = imported.size();
        benchmark::DoNotOptimize(imported.data());
    }
    const double rounds = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["annots"] = double(annots);
    state.counters["interpret_ms"] = interpret / rounds;
    state.counters["cleanup_ms"] = cleanUp / rounds;
    state.counters["decode_ms"] = decode / rounds;
}

void parseAndWalk(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    size_t forms = 0;
    for (auto _ : state) {
        const auto doc = PDFDocument2::open(ByteView(bytes));
        CountingSink sink;
        for (const auto& page : doc->pages()) (void)interpretPageContent(*doc, page, sink);
        forms = sink.forms;
        benchmark::DoNotOptimize(sink.painted);
    }
    state.counters["forms"] = double(forms);
}

void pdftocairoSvg(benchmark::State& state, const std::filesystem::path& file) {
    if (std::system("command -v pdftocairo >/dev/null 2>&1") != 0) {
        state.SkipWithError("pdftocairo (poppler-utils) is not installed");
        return;
    }
    const std::string out = (std::filesystem::temp_directory_path() / "sorvane-bench-pdftocairo.svg").string();
    const std::string command = "pdftocairo -svg '" + file.string() + "' '" + out + "'";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    std::filesystem::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the program (large blocks included) until a cold row returns it: left to
    // the allocator, whether a round starts warm or cold depends on what happened to lie at the heap's top.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const char* folder = std::getenv("PDF_MEMORY_INPUTS");
    int found = 0;
    // The markers of each scatter, and last a dot plot of a million events drawn as squares.
    for (const char* markers : {"1000", "8700", "10000", "20000", "30000", "50000", "100000", "dots-1000000"}) {
        const std::string name =
            std::string(markers).starts_with("dots") ? "matplotlib-" + std::string(markers) + ".pdf"
                                                     : "matplotlib-scatter-" + std::string(markers) + ".pdf";
        std::filesystem::path file = std::filesystem::path(folder ? folder : "") / name;
        if (!std::filesystem::is_regular_file(file)) file = std::filesystem::path(folder ? folder : "") / "scatter-sizes" / name;
        if (!folder || !std::filesystem::is_regular_file(file)) continue;
        ++found;
        const auto bytes = std::make_shared<std::vector<uint8_t>>(readFile(file));
        const std::string suffix = std::string("/") + markers;
        benchmark::RegisterBenchmark(("BM_ScatterImport" + suffix).c_str(),
                                     [bytes](benchmark::State& s) { importPage(s, *bytes, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ScatterImportCold" + suffix).c_str(),
                                     [bytes](benchmark::State& s) { importPage(s, *bytes, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ScatterImportStages" + suffix).c_str(),
                                     [bytes](benchmark::State& s) { importStages(s, *bytes); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ScatterParseAndWalk" + suffix).c_str(),
                                     [bytes](benchmark::State& s) { parseAndWalk(s, *bytes); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ScatterPdftocairoSvg" + suffix).c_str(),
                                     [file](benchmark::State& s) { pdftocairoSvg(s, file); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    if (!found)
        std::fprintf(stderr, "no inputs: run bench/pdf_memory_inputs.py FOLDER and set PDF_MEMORY_INPUTS=FOLDER\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
