// A whole .wsp workspace of 400 samples, 24 parameters each and a tree of 30 polygon and rectangle
// gates per sample, converted to workspace JSON; beside it the same per-sample work done one sample
// after another on one thread, to show what spreading the samples over the cores gains.
#include "flowjo_import/WXNode.h"
#include "BenchSmoke.h"
#include "flowjo_import/WspConverter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kestrilo;
using namespace kestrilo::WspConvert;

const int kSamples = bench_smoke::size(400, 10);
constexpr int kParameters = 24;
// One rectangle for the population itself and a polygon for each child: 10 × 3 = 30 gates per
// sample.
constexpr int kTopPopulations = 10;  // each with two children

std::string number(int value) { return std::to_string(value); }

// `bounds` is pasted as it stands into the opening tag, so it must begin with a space and hold
// whole attributes, as in ' gating:min="5"'. Left empty, the dimension has no limits of its own,
// as the polygons need.
std::string dimension(const std::string& name, const std::string& bounds = "") {
    return "<gating:dimension" + bounds + "><data-type:fcs-dimension data-type:name=\"" + name +
           "\"/></gating:dimension>";
}

// The seed shifts the polygon along the first dimension only: seed 2 runs from 1020 to 3120 there,
// and from 2000 to 3190 on the second, as for any seed. Each vertex gives its coordinates in the
// order of the two dimensions above.
std::string polygon(int seed) {
    std::string g = "<Gate><gating:PolygonGate>" + dimension("FL1-A") + dimension("FL2-A");
    for (int v = 0; v < 8; ++v)
        g += "<gating:vertex><gating:coordinate data-type:value=\"" + number(1000 + seed * 10 + v * 300) +
             "\"/><gating:coordinate data-type:value=\"" + number(2000 + v * 170) + "\"/></gating:vertex>";
    return g + "</gating:PolygonGate></Gate>";
}

std::string rectangle(int seed) {
    return "<Gate><gating:RectangleGate>" + dimension("FSC-A", " gating:min=\"" + number(seed) + "\" gating:max=\"90000\"") +
           dimension("SSC-A", " gating:min=\"100\" gating:max=\"80000\"") + "</gating:RectangleGate></Gate>";
}

std::string workspace() {
    std::string xml = "<Workspace><Groups><GroupNode name=\"Tubes\"><Group><SampleRefs>";
    // Steps by two, so the group holds the samples with even ids: 200 of 400.
    for (int s = 0; s < kSamples; s += 2) xml += "<SampleRef sampleID=\"" + number(s) + "\"/>";
    xml += "</SampleRefs></Group></GroupNode></Groups><SampleList>";
    for (int s = 0; s < kSamples; ++s) {
        // The %20 is an escaped space, so the path has to be decoded to read "run 1".
        xml += "<Sample><DataSet uri=\"file:/data/run%201/tube" + number(s) + ".fcs\" sampleID=\"" + number(s) +
               "\"/><Keywords>";
        for (int p = 1; p <= kParameters; ++p) {
            const std::string name = p <= 2 ? (p == 1 ? "FSC-A" : "SSC-A") : "FL" + number(p - 2) + (p % 3 ? "-A" : "-H");
            xml += "<Keyword name=\"$P" + number(p) + "N\" value=\"" + name + "\"/><Keyword name=\"$P" + number(p) +
                   "S\" value=\"CD" + number(p) + "\"/>";
        }
        xml += "</Keywords><SampleNode sampleID=\"" + number(s) + "\"><Subpopulations>";
        for (int t = 0; t < kTopPopulations; ++t) {
            // The rectangle's lower bound takes one of three values by sample, while the polygons
            // are the same in every sample. The children are called A and B under each parent, so
            // only the whole path tells them apart.
            xml += "<Population name=\"P" + number(t) + "\">" + rectangle(t + s % 3) + "<Subpopulations>";
            xml += "<Population name=\"A\">" + polygon(t) + "</Population>";
            xml += "<Population name=\"B\">" + polygon(t + 1) + "</Population>";
            xml += "</Subpopulations></Population>";
        }
        xml += "</Subpopulations></SampleNode></Sample>";
    }
    return xml + "</SampleList></Workspace>";
}

// Built on the first call and kept, so the benchmarks share one text; each calls this before its
// timed loop.
const std::string& document() {
    static const std::string text = workspace();
    return text;
}

void BM_ConvertWorkspace(benchmark::State& state) {
    const std::string& text = document();
    size_t out = 0;
    for (auto _ : state) {
        std::string json = convertWspToVlox(text);
        out = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["json_bytes"] = double(out);
}
// Wall-clock time is needed here: CPU time is by default that of the calling thread, and would
// leave out work done on others.
BENCHMARK(BM_ConvertWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamplesOneThread(benchmark::State& state) {
    // Parsing and collecting the scales stay outside the loop, so this times the samples alone,
    // whereas BM_ConvertWorkspace starts from the text. BM_ParseTree gives the cost of the tree to
    // set against the difference. The root is held here for as long as its samples are used.
    const auto root = parseWspTree(document());
    const auto samples = root->findAll("Sample");
    const ChannelScaleMap scales = collectChannelScales(*root);
    for (auto _ : state) {
        size_t gates = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            gates += convertWspSample(*samples[i], int64_t(i), scales, {}, {}, {}).gateOrder.size();
        benchmark::DoNotOptimize(gates);
    }
}
BENCHMARK(BM_SamplesOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseTree(benchmark::State& state) {
    const std::string& text = document();
    // The tree returned is a temporary, so freeing it is timed along with building it.
    for (auto _ : state) benchmark::DoNotOptimize(parseWspTree(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
