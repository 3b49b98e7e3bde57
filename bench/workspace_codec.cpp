// Decoding and encoding workspace files, beside the bare JSON tree parse and write of the same text
// (which every decode and encode includes) and a memcpy of the same bytes as the physical limit.
//
// Large: about 50 MB, as a big figure document is: 180 pages of plot items and annotations of every
// kind (text with HTML, shapes with gradients, lines, polygons, beziers, rounded rectangles), the
// session's gate trees in the extras, two embedded fonts, and four image annotations whose data URLs
// (the adjusted image and its original) hold several MB of Base64 each.
// Records: about 3 MB of the same pages without images or fonts, where per-record work dominates.
// Both texts are as the codec writes them ("/" as "\/", text as UTF-8).
//
// Every decode builds about 100 MB of records (an annotation takes some 2 KB), and the allocator
// hands freed memory back to the system between iterations, so each iteration first-touches fresh
// pages; FreshPages shows what that costs on the machine at hand. The *HeapKept runs, last, repeat
// decode and encode with freed memory kept, which shows the codec's own speed.
#include "foundation/Base64.h"
#include "BenchSmoke.h"
#include "foundation/Json.h"
#include "foundation/NumberText.h"
#include "workspace_model/VloxCodec.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kestrilo;

std::string integer(int value) { return NumberText::integer(value); }

// Coordinates as dragging leaves them: mostly long fractions, some whole or half points.
class Numbers {
public:
    std::string next() {
        const double value = coordinate_(random_);
        switch (random_() % 4) {
            case 0: return integer(int(value));
            case 1: return NumberText::shortest(double(int(value * 2)) / 2);
            default: return NumberText::shortest(value);
        }
    }

private:
    std::mt19937_64 random_{7};
    std::uniform_real_distribution<double> coordinate_{0.0, 800.0};
};

std::string randomBase64(size_t bytes, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data) b = uint8_t(random());
    return Base64::encode(data);
}

std::string plotItem(int i, Numbers& n) {
    return R"({"id":"L)" + integer(i) + R"(","fileId":"f)" + integer(i % 8) + R"(","popId":"g)" + integer(i) +
           R"(","xChan":3,"yChan":4,"graphType":"pseudo","x":)" + n.next() + R"(,"y":)" + n.next() +
           R"(,"w":240,"h":240,"z":1,"groupStack":["G1","G2"],)"
           R"("gateStyle":{"g1":{"color":"#ff0000","lineWidth":1.5}},"lp":{"gstat_all":{"x":)" + n.next() +
           R"(,"y":)" + n.next() + R"(}},"framePad":{"left":40,"top":8,"right":8,"bottom":40},)"
           R"("series":[{"fileId":"f2","popId":"g3","lineColor":"#000000","lineWidth":1}],)"
           R"("xCof":1000,"xTrans":{"type":"biex","params":{"w":0.5,"t":262144,"m":4.5,"a":0}},)"
           R"("margins":{"l":1,"r":2,"t":3,"b":4},"showPct":true,"statNumOnly":true,)"
           R"("axisLabel_x":"CD4 PE-Cy7-A","_fname":"Specimen_001_Tube_)" + integer(i) + R"(.fcs","custom":[1,2]})";
}

std::string annotation(int a, Numbers& n) {
    const std::string head = R"({"id":"a)" + integer(a) + R"(","z":)" + integer(2 + a % 5) + R"(,"x":)" + n.next() +
                             R"(,"y":)" + n.next() + R"(,"w":)" + n.next() + R"(,"h":)" + n.next() + ",";
    switch (a % 6) {
        case 0:
            return head + R"("type":"text","text":"CD4\u207a T cells \/ \u65e5\u672c","html":"<p><b>CD4<\/b><sup>+<\/sup> T cells<\/p>",)"
                          R"("textAlign":"left","bold":true,"fontName":"Helvetica","textSize":12,"textColor":"#222222",)"
                          R"("lineSpacing":1.2,"paraSpaceBefore":[{"mode":"pt","value":2}],"autoWidth":true,"vAlign":"top"})";
        case 1:
            return head + R"("type":"rect","color":"#1565c0","size":1.5,"fillColor":"#e3f2fd","fillOpacity":0.5,)"
                          R"("fillGradient":{"type":"radial","cx":0.5,"cy":0.5,"stops":[{"pos":0,"color":"#ffffff"},{"pos":1,"color":"#1565c0","mid":0.4}]},)"
                          R"("gloss":{"color":"#ffffff","sizePt":4,"opacity":0.6},"groupId":"grp1","groupStack":["grp1"]})";
        case 2:
            return head + R"("type":"arrow","x2":)" + n.next() + R"(,"y2":)" + n.next() +
                   R"(,"color":"#000000","size":2,"arrowHead":"both","arrowStyle":"classic","arrowSize":"medium","lineDash":"4,2"})";
        case 3:
            return head + R"("type":"polygon","points":[[)" + n.next() + "," + n.next() + "],[" + n.next() + "," +
                   n.next() + "],[" + n.next() + "," + n.next() + "],[" + n.next() + "," + n.next() +
                   R"(]],"closed":true,"color":"#c62828","strokeOpacity":0.8})";
        case 4:
            return head + R"("type":"bezier","nodes":[{"x":0,"y":0,"inX":1,"inY":2,"outX":3,"outY":4},{"x":10,"y":10,"mode":"corner"}],)"
                          R"("commands":[{"cmd":"M","x":0,"y":0},{"cmd":"C","x":10,"y":10,"x1":1,"y1":2,"x2":3,"y2":4}],)"
                          R"("_roundRect":{"x":0,"y":0,"w":30,"h":40,"pct":12},"futureKey":{"a":null}})";
        default:
            return head + R"("type":"ellipse","rotation":30,"opacity":0.9,"color":"#2e7d32","size":1,)"
                          R"("strokeGradient":{"type":"linear","angle":45,"stops":[{"pos":0,"color":"#000000"},{"pos":1,"color":"#ffffff"}]}})";
    }
}

std::string imageAnnotation(int image) {
    const std::string prefix = "data:image/png;base64,";
    return R"({"id":"img)" + integer(image) + R"(","type":"image","x":20,"y":30,"w":400,"h":300,)"
           R"("dataUrl":")" + prefix + randomBase64(3'300'000, 100 + image) + R"(",)"
           R"("originalDataUrl":")" + prefix + randomBase64(2'000'000, 200 + image) + R"(",)"
           R"("imgPxW":2400,"imgPxH":1800,"originalPxW":2400,"originalPxH":1800,"dpiLocked":true,"lockedDpiX":300,"lockedDpiY":300})";
}

std::string page(int index, int images, Numbers& n) {
    std::string items, annots;
    for (int i = 0; i < 60; ++i) items += (i ? "," : "") + plotItem(i, n);
    for (int a = 0; a < 200; ++a) annots += (a ? "," : "") + annotation(a, n);
    for (int i = 0; i < images; ++i) annots += "," + imageAnnotation(index * 10 + i);
    return R"({"id":"lay)" + integer(index) + R"(","name":"Page )" + integer(index + 1) +
           R"(","paper":"794x1123","printScale":100,"guides":{"on":true,"x":397,"y":561},"items":[)" + items +
           "],\"annots\":[" + annots + "],\"selSet\":[\"a1\",\"a2\"]}";
}

// The session's gates: polygons of data values under each sample, kept whole in the extras.
std::string sessionFiles(int samples, Numbers& n) {
    std::string files;
    for (int f = 0; f < samples; ++f) {
        std::string gates;
        for (int g = 0; g < 40; ++g) {
            std::string polygon;
            for (int v = 0; v < 16; ++v) polygon += (v ? ",[" : "[") + n.next() + "," + n.next() + "]";
            gates += (g ? "," : "") + std::string(R"("g)") + integer(g) + R"(":{"name":"Lymphocytes )" + integer(g) +
                     R"(","type":"polygon","xChan":"FSC-A","yChan":"SSC-A","parent":"g)" + integer(g / 2) +
                     R"(","polygon":[)" + polygon + R"(],"color":"#1f77b4"})";
        }
        files += (f ? "," : "") + std::string(R"("f)") + integer(f) + R"(":{"gates":{)" + gates +
                 R"(},"spillover":{"names":["FL1-A","FL2-A"],"mat":[[1,0.12],[0.03,1]]}})";
    }
    return files;
}

std::string workspace(int pages, int imagePages, int samples, bool fonts) {
    Numbers n;
    std::string layouts;
    for (int p = 0; p < pages; ++p) layouts += (p ? "," : "") + page(p, p < imagePages ? 1 : 0, n);
    std::string text = R"({"version":7,"activeLayout":0,"fileNames":["a.fcs","b.fcs"],"files":{)" + sessionFiles(samples, n) +
                       R"(},"layouts":[)" + layouts + "]";
    if (fonts) {
        text += R"(,"embeddedFonts":{"font-1":")" + randomBase64(900'000, 1) + R"(","font-2":")" +
                randomBase64(600'000, 2) + "\"}";
    }
    text += "}";
    return Json::write(Json::parse(text));  // as a saved file has it
}

const std::string& largeText() {
    static const std::string text = workspace(bench_smoke::size(180, 6), 4, bench_smoke::size(40, 4), true);
    return text;
}

const std::string& recordsText() {
    static const std::string text = workspace(20, 0, 4, false);
    return text;
}

const std::string& textOf(const benchmark::State& state) { return state.range(0) ? largeText() : recordsText(); }

void setLabel(benchmark::State& state) {
    const std::string& text = textOf(state);
    state.SetLabel((state.range(0) ? "large " : "records ") + integer(int(text.size() / 1'000'000)) + " MB");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void WorkspaceDecode(benchmark::State& state) {
    const std::string& text = textOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(VloxCodec::decode(ByteView::of(text)));
    setLabel(state);
}
BENCHMARK(WorkspaceDecode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

void JsonParseSameText(benchmark::State& state) {  // the part of a decode that is not record building
    const std::string& text = textOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    setLabel(state);
}
BENCHMARK(JsonParseSameText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

void WorkspaceEncode(benchmark::State& state) {
    const Workspace workspace = VloxCodec::decode(ByteView::of(textOf(state)));
    for (auto _ : state) benchmark::DoNotOptimize(VloxCodec::encode(workspace));
    setLabel(state);
}
BENCHMARK(WorkspaceEncode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

void JsonWriteSameTree(benchmark::State& state) {
    const JsonNode tree = Json::parse(textOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(Json::write(tree));
    setLabel(state);
}
BENCHMARK(JsonWriteSameTree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

void MemcpySameText(benchmark::State& state) {
    const std::string& text = textOf(state);
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    setLabel(state);
}
BENCHMARK(MemcpySameText)->Arg(1)->Unit(benchmark::kMillisecond);

void WorkspaceEquality(benchmark::State& state) {
    const Workspace a = VloxCodec::decode(ByteView::of(textOf(state)));
    const Workspace b = a;
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
    setLabel(state);
}
BENCHMARK(WorkspaceEquality)->Arg(0)->Unit(benchmark::kMillisecond);

// First touch of 100 MB of memory just taken from the system, as the records of a decode are.
void FreshPages(benchmark::State& state) {
    const size_t kBytes = bench_smoke::size<size_t>(100'000'000, 1'000'000);
    for (auto _ : state) {
        void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        auto* bytes = static_cast<volatile char*>(block);
        for (size_t at = 0; at < kBytes; at += 4096) bytes[at] = 1;
        munmap(block, kBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(FreshPages)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

// From here on the allocator keeps what is freed (for the rest of the program: these run last).
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most glibc takes
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void WorkspaceDecodeHeapKept(benchmark::State& state) {
    keepFreedMemory();
    benchmark::DoNotOptimize(VloxCodec::decode(ByteView::of(textOf(state))));  // fills the heap once
    WorkspaceDecode(state);
}
BENCHMARK(WorkspaceDecodeHeapKept)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

void WorkspaceEncodeHeapKept(benchmark::State& state) {
    keepFreedMemory();
    WorkspaceEncode(state);  // its first iteration fills the heap; the minimum time gives it company
}
BENCHMARK(WorkspaceEncodeHeapKept)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

}  // namespace

BENCHMARK_MAIN();
