// FlowJo layout pages: 40 pages of 25 graphs and 25 rich-text boxes each (statistic fields, font
// elements, entities), converted from the parsed tree; beside it, building that tree and a plain copy
// of the document's bytes, the least any reading of it costs.
#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspLayout.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kestrilo;
using namespace kestrilo::WspConvert;

// One conversion covers 40 × 25 = 1,000 graphs and as many text boxes.
constexpr int kPages = 40;
constexpr int kChartsPerPage = 25;
constexpr int kBoxesPerPage = 25;

std::string number(int value) { return std::to_string(value); }

std::string workspace() {
    std::string xml = "<Workspace><TableEditor><PrintLayout orientation=\"0\"/></TableEditor><LayoutEditor>";
    for (int page = 0; page < kPages; ++page) {
        xml += "<Layout name=\"Page " + number(page) + "\"><PrintLayout width=\"612\" height=\"792\" scaling=\"1\"/>";
        xml += "<FigList x=\"10\" y=\"10\" width=\"0\" height=\"0\">";
        for (int c = 0; c < kChartsPerPage; ++c) {
            // The first layer uses samples 1 to 8 and the second the one after it, so ids reach 9:
            // graph 7 overlays samples 8 and 9. Fixture must name a file for each of them.
            const std::string sample = number(c % 8 + 1);
            // Only the first layer carries a path, and it must match one in the fixture's gates to
            // find its gate; the second layer names a sample alone.
            xml += "<ChartData x=\"" + number(c * 20) + "\" y=\"" + number(c * 30) + "\" width=\"180\" height=\"180\">"
                   "<DataLayer sampleID=\"" + sample + "\" path=\"Lymph/CD4\"><LegendSpec color=\"#ff0000\" "
                   "chartFill=\"tinted.35\"/></DataLayer><DataLayer sampleID=\"" + number(c % 8 + 2) + "\"/>"
                   "<Graph type=\"Pseudocolor\"><Axis dimension=\"x\" name=\"Comp-FITC-A\"/>"
                   "<Axis dimension=\"y\" name=\"PE-A\"/><GraphSettings graphResolution=\"256\"/>"
                   "<GraphEnvironment showFreqOnPlots=\"1\"><TextTraits name=\"LayoutGates\" size=\"9\"/>"
                   "</GraphEnvironment></Graph></ChartData>";
        }
        xml += "</FigList>";
        for (int b = 0; b < kBoxesPerPage; ++b) {
            // The content is HTML escaped once more for XML, so it is decoded in two steps:
            // &amp;#x2192; becomes &#x2192; and then an arrow. The statistic field adds a third
            // layer, URL encoding, in which + is a space: for box 0 it reads <Statistic
            // name="Mean" id="FITC-A" dataset="1">. Changing the escapes at one level changes what
            // the later steps see.
            xml += "<StyledText x=\"" + number(b * 17) + "\" y=\"" + number(b * 23) + "\" width=\"120\" "
                   "fill=\"#80FFEEDD\"><Content>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;font style=&quot;"
                   "font-size:14px;color:#223344&quot;&gt;&lt;b&gt;CD4&lt;/b&gt; &amp;amp;amp; CD8 &amp;#x2192; "
                   "box " + number(b) + "&lt;/font&gt;&lt;font style=&quot;font-size:5px&quot;&gt;hidden&lt;/font&gt;"
                   "&lt;input type=&quot;text&quot; value=&quot;%3CStatistic+name%3D%22Mean%22+id%3D%22FITC-A%22+"
                   "dataset%3D%22" + number(b % 8 + 1) + "%22%3E&quot;/&gt;&lt;/p&gt;&lt;p&gt;second line&lt;/p&gt;"
                   "&lt;/body&gt;&lt;/html&gt;</Content></StyledText>";
        }
        xml += "</Layout>";
    }
    return xml + "</LayoutEditor></Workspace>";
}

// Members are initialised in the order they are declared, so `document` must stay above `root`,
// which is parsed from it. The maps start empty and are filled in the constructor's body.
struct Fixture {
    std::string document = workspace();
    std::shared_ptr<const WXNode> root = parseWspTree(document);
    FileBySampleID files;
    FileChansByFile channels;
    PathToGateIdByFile gates;

    Fixture() {
        for (int s = 1; s <= 9; ++s) {
            const std::string file = "s" + number(s) + ".fcs";
            files[number(s)] = file;
            // The graphs' x axis is named Comp-FITC-A while the list has FITC-A, so that name does
            // not match letter for letter; PE-A does.
            channels[file] = {"FSC-A", "SSC-A", "FITC-A", "PE-A"};
            gates[file] = {{"Lymph", "g1"}, {"Lymph/CD4", "g2"}};
        }
    }
};

// Made on the first call, ahead of the timed loop of whichever benchmark runs first, and const, so
// none can change what the others measure.
const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

void BM_WspLayoutPages(benchmark::State& state) {
    const Fixture& f = fixture();
    size_t items = 0, annots = 0;
    for (auto _ : state) {
        auto layouts = wspLayoutPages(*f.root, f.files, f.channels, f.gates);
        benchmark::DoNotOptimize(layouts.data());
        // Set back in each iteration, so the counters show one conversion's output and not a sum
        // that grows with the iterations.
        items = annots = 0;
        for (const auto& layout : layouts) {
            items += layout.at("items").asArray()->size();
            annots += layout.at("annots").asArray()->size();
        }
    }
    state.counters["items"] = double(items);  // what one conversion made: proves the fixture is read
    state.counters["annots"] = double(annots);
    const double iterations = double(state.iterations());
    // kIsRate divides the total by the elapsed time: 10 iterations in 2 seconds are 10,000 graphs,
    // shown as 5,000 per second.
    state.counters["graphs/s"] = benchmark::Counter(iterations * kPages * kChartsPerPage, benchmark::Counter::kIsRate);
    state.counters["boxes/s"] = benchmark::Counter(iterations * kPages * kBoxesPerPage, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.document.size()));
}
BENCHMARK(BM_WspLayoutPages)->Unit(benchmark::kMillisecond);

void BM_WspTreeOfTheSameDocument(benchmark::State& state) {
    const Fixture& f = fixture();
    // Only the pointer is handed over; the tree itself dies at the end of the statement, so its
    // destruction is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(parseWspTree(f.document).get());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.document.size()));
}
BENCHMARK(BM_WspTreeOfTheSameDocument)->Unit(benchmark::kMillisecond);

void BM_CopyOfTheSameBytes(benchmark::State& state) {
    const Fixture& f = fixture();
    // The vector zeroes its bytes here, so its pages are already touched when the loop starts and
    // the copy alone is timed.
    std::vector<char> target(f.document.size());
    for (auto _ : state) {
        std::memcpy(target.data(), f.document.data(), f.document.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.document.size()));
}
BENCHMARK(BM_CopyOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
