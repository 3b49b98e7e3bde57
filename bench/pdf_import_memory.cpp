// Peak heap of a whole PDF import (every page, as the import front end calls it) per byte of the
// file, over the PDFs in the folder named by PDF_MEMORY_INPUTS: real files of matplotlib, cairo and
// LibreOffice and crafted ones, as bench/pdf_memory_inputs.py writes them. Aim: at most 20 bytes a
// file byte, or a fixed bound under 1 GiB. One row per file; without the folder the program says so.
#include "HeapCounter.h"
#include "BenchSmoke.h"
#include "foundation/Files.h"
#include "foundation/RepairLog.h"
#include "pdf_import/SorPDFImport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

void importOne(benchmark::State& state, const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = readFile(file);
    size_t annots = 0, pages = 0;
    bool tooComplex = false;
    for (auto _ : state) {
        RepairLog::Capture repairs;
        const size_t before = bench_heap::resetPeak();
        {
            const std::vector<SorPDFImport::ImportedPage> imported = SorPDFImport::importAllPages(ByteView(bytes));
            pages = imported.size();
            annots = 0;
            for (const auto& page : imported) annots += page.annots.size();
        }
        const double peak = double(bench_heap::peak.load() - before);
        for (const std::string& line : repairs.lines()) tooComplex |= line.find("too complex") != std::string::npos || line.find("too large") != std::string::npos;
        state.counters["file_KB"] = double(bytes.size()) / 1024;
        state.counters["peak_MiB"] = peak / (1 << 20);
        state.counters["peak_per_file_byte"] = peak / double(bytes.size());
    }
    state.counters["pages"] = double(pages);
    state.counters["annots"] = double(annots);
    state.counters["budget_reached"] = tooComplex ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = std::getenv("PDF_MEMORY_INPUTS");
    std::vector<std::filesystem::path> files;
    if (folder && std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
        std::fprintf(stderr, "no inputs: run bench/pdf_memory_inputs.py FOLDER and set PDF_MEMORY_INPUTS=FOLDER\n");
    for (const std::filesystem::path& file : files) {
        benchmark::RegisterBenchmark(("BM_ImportPeak/" + file.stem().string()).c_str(),
                                     [file](benchmark::State& state) { importOne(state, file); })
            ->Iterations(bench_smoke::iterations(1))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
