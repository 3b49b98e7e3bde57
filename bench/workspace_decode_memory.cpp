// Memory a workspace takes while it decodes, per byte of its file: 10,000 plot items (aim at most
// 20), and a page of 10,000 empty annotations, the cheapest object a file can name. Then 1,000,000
// empty annotations, on one page and over ten: both are refused (past the bound of a page, and of a
// document), and the rows show what the refusal costs on its way.
#include "HeapCounter.h"
#include "BenchSmoke.h"
#include "workspace_model/VloxCodec.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

using namespace kestrilo;

namespace {

// Puts `count` objects on a single page, under "items" or "annots". A count of 2 without plots
// gives {"version":7,"layouts":[{"id":"lay1","name":"Layout 1","annots":[{},{}]}]}. A count of 0
// leaves an empty array, still valid JSON, since a comma goes only before the second object and
// later ones.
std::string workspaceOf(size_t count, bool plots) {
    std::string text = R"({"version":7,"layouts":[{"id":"lay1","name":"Layout 1",")";
    text += plots ? "items" : "annots";
    text += "\":[";
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        if (!plots) {
            text += "{}";
            continue;
        }
        // Ids run from 1: the first plot is L1 over g1, the next L2 over g2, while all share the
        // file f1.
        const std::string n = std::to_string(i + 1);
        text += R"({"id":"L)" + n + R"(","fileId":"f1","popId":"g)" + n +
                R"(","xChan":0,"yChan":1,"graphType":"pseudo","x":10,"y":20,"w":220,"h":230,"resolution":256})";
    }
    return text + "]}]}";
}

// The text is built before the loop, so its own bytes are allocated before resetPeak gives the
// baseline.
void peakPerFileByte(benchmark::State& state, bool plots) {
    const std::string text = workspaceOf(10'000, plots);
    for (auto _ : state) {
        const size_t before = bench_heap::resetPeak();
        {
            // The inner block destroys the workspace before the next iteration takes its baseline,
            // so the records of one decode do not weigh on the figure of the next.
            Workspace workspace = VloxCodec::decode(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            benchmark::DoNotOptimize(workspace.layouts);
        }
        state.counters["file_KB"] = double(text.size()) / 1024;
        // Growth of 20 MB over a 1 MB text gives 20. The subtraction is unsigned, so the peak must
        // not lie below the baseline. Each iteration overwrites the counters, and the last one is
        // reported.
        state.counters["peak_per_file_byte"] = double(bench_heap::peak.load() - before) / double(text.size());
    }
}

std::string emptyAnnotationPages(size_t pages, size_t perPage) {
    std::string text = R"({"version":7,"layouts":[)";
    for (size_t p = 0; p < pages; ++p) {
        text += p ? R"(,{"annots":[)" : R"({"annots":[)";
        for (size_t i = 0; i < perPage; ++i) text += i ? ",{}" : "{}";
        text += "]}";
    }
    return text + "]}";
}

void refusedPeakPerFileByte(benchmark::State& state, size_t pages) {
    // Whole-number division: 10 pages get 100,000 annotations each. A page count that does not
    // divide a million would lose the remainder, and 0 is not allowed.
    const std::string text = emptyAnnotationPages(pages, 1'000'000 / pages);
    for (auto _ : state) {
        const size_t before = bench_heap::resetPeak();
        bool refused = false;
        // Any std::exception counts as the refusal, so the text must stay well formed, or a parse
        // error would pass for one.
        try {
            Workspace workspace = VloxCodec::decode(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            benchmark::DoNotOptimize(workspace.layouts);
        } catch (const std::exception&) {
            refused = true;
        }
        if (!refused) state.SkipWithError("a million annotations were read");
        state.counters["file_KB"] = double(text.size()) / 1024;
        state.counters["peak_per_file_byte"] = double(bench_heap::peak.load() - before) / double(text.size());
    }
}

void BM_DecodeTenThousandPlotItems(benchmark::State& state) { peakPerFileByte(state, true); }
void BM_DecodeTenThousandEmptyAnnotations(benchmark::State& state) { peakPerFileByte(state, false); }
BENCHMARK(BM_DecodeTenThousandPlotItems)->Iterations(bench_smoke::iterations(3));
BENCHMARK(BM_DecodeTenThousandEmptyAnnotations)->Iterations(bench_smoke::iterations(3));
void BM_RefuseMillionEmptyAnnotationsOnOnePage(benchmark::State& state) { refusedPeakPerFileByte(state, 1); }
void BM_RefuseMillionEmptyAnnotationsOverTenPages(benchmark::State& state) { refusedPeakPerFileByte(state, 10); }
BENCHMARK(BM_RefuseMillionEmptyAnnotationsOnOnePage)->Iterations(bench_smoke::iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseMillionEmptyAnnotationsOverTenPages)->Iterations(bench_smoke::iterations(1))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
