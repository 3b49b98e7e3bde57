// Imported paths: matplotlib scatters of 1,000, 10,000 and 50,000 markers (each marker a form drawn
// by "Do") through the whole page import the drop path makes, beside the floor (opening, parsing and
// walking the same page's content with a sink that only counts) and the peer (pdftocairo -svg on the
// file, a process of its own). The import reports its heap: the peak above the start and what its
// result holds, each per imported annotation. The files come from bench/pdf_memory_inputs.py in the
// folder PDF_MEMORY_INPUTS names; without them the program says so.
// Warm rows reuse the memory the last round freed; a cold row hands it back to the system first, so
// every page is touched fresh, as in a program's first import (on this machine ~3x the warm time).
#include "CountingSink.h"
#include "HeapCounter.h"
#include "foundation/Files.h"
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

using kestrilo::bench::CountingSink;

void importPage(benchmark::State& state, const std::vector<uint8_t>& bytes, bool cold) {
    size_t annots = 0, peak = 0, held = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            malloc_trim(0);
            state.ResumeTiming();
        }
        const size_t before = bench_heap::resetPeak();
        std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(ByteView(bytes));
        std::optional<SorPDFPagePayload> payload = doc->payload(0, 0, 0, nullptr);
        std::vector<Annotation> imported = SorPDFImport::decodeAnnots(std::move(payload->annots));
        payload.reset();
        doc.reset();
        held = bench_heap::live.load() - before;
        peak = bench_heap::peak.load() - before;
        annots = imported.size();
        benchmark::DoNotOptimize(imported.data());
    }
    state.counters["annots"] = double(annots);
    state.counters["peak_B_per_annot"] = double(peak) / double(std::max<size_t>(annots, 1));
    state.counters["held_B_per_annot"] = double(held) / double(std::max<size_t>(annots, 1));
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
    for (const char* markers : {"1000", "10000", "50000"}) {
        const std::filesystem::path file =
            std::filesystem::path(folder ? folder : "") / ("matplotlib-scatter-" + std::string(markers) + ".pdf");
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
