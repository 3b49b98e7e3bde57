// Decoding and encoding a workspace file of about 3 MB (20 pages of plot items and annotations, with
// gradients, bezier nodes and unknown keys), beside the JSON tree parse and write of the same text,
// which every decode and encode includes.
#include "foundation/Json.h"
#include "workspace_model/VloxCodec.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kestrilo;

std::string number(int value) { return std::to_string(value); }

const std::string& workspaceText() {
    static const std::string text = [] {
        std::string layouts;
        for (int page = 0; page < 20; ++page) {
            std::string items, annots;
            for (int i = 0; i < 60; ++i) {
                if (i) items += ',';
                items += R"({"id":"L)" + number(i) + R"(","fileId":"f1","popId":"g)" + number(i) +
                         R"(","xChan":3,"yChan":4,"graphType":"pseudo","x":12.5,"y":40,"w":240,"h":240,"z":1,)"
                         R"("groupStack":["G1","G2"],"gateStyle":{"g1":{"color":"#ff0000","lineWidth":1.5}},)"
                         R"("lp":{"gstat_all":{"x":10,"y":20}},"framePad":{"left":40,"top":8,"right":8,"bottom":40},)"
                         R"("series":[{"fileId":"f2","popId":"g3","lineColor":"#000000","lineWidth":1}],)"
                         R"("xCof":1000,"margins":{"l":1,"r":2,"t":3,"b":4},"showPct":true,"statNumOnly":true,"custom":[1,2]})";
            }
            for (int a = 0; a < 200; ++a) {
                if (a) annots += ',';
                annots += R"({"id":"a)" + number(a) + R"(","type":"bezier","z":2,"x":1,"y":2,"w":30,"h":40,)"
                          R"("fillGradient":{"type":"radial","cx":0.5,"cy":0.5,"stops":[{"pos":0,"color":"#ffffff"},{"pos":1,"color":"#1565c0"}]},)"
                          R"("nodes":[{"x":0,"y":0,"inX":1,"inY":2,"outX":3,"outY":4},{"x":10,"y":10,"mode":"corner"}],)"
                          R"("commands":[{"cmd":"M","x":0,"y":0},{"cmd":"C","x":10,"y":10,"x1":1,"y1":2,"x2":3,"y2":4}],)"
                          R"("text":"CD4\u207a T cells","bold":true,"futureKey":{"a":null}})";
            }
            if (page) layouts += ',';
            layouts += R"({"id":"lay)" + number(page) + R"(","name":"Page","paper":"794x1123","items":[)" + items +
                       "],\"annots\":[" + annots + "]}";
        }
        return R"({"version":7,"activeLayout":0,"files":{"f1":{"gates":{}}},"layouts":[)" + layouts + "]}";
    }();
    return text;
}

void WorkspaceDecode(benchmark::State& state) {
    const std::string& text = workspaceText();
    for (auto _ : state) benchmark::DoNotOptimize(VloxCodec::decode(ByteView::of(text)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(WorkspaceDecode)->Unit(benchmark::kMillisecond);

void JsonParseSameText(benchmark::State& state) {  // the part of a decode that is not record building
    const std::string& text = workspaceText();
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(JsonParseSameText)->Unit(benchmark::kMillisecond);

void WorkspaceEncode(benchmark::State& state) {
    const Workspace workspace = VloxCodec::decode(ByteView::of(workspaceText()));
    for (auto _ : state) benchmark::DoNotOptimize(VloxCodec::encode(workspace));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(workspaceText().size()));
}
BENCHMARK(WorkspaceEncode)->Unit(benchmark::kMillisecond);

void JsonWriteSameTree(benchmark::State& state) {
    const JsonValue tree = Json::parse(workspaceText());
    for (auto _ : state) benchmark::DoNotOptimize(Json::write(tree));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(workspaceText().size()));
}
BENCHMARK(JsonWriteSameTree)->Unit(benchmark::kMillisecond);

void WorkspaceEquality(benchmark::State& state) {
    const Workspace a = VloxCodec::decode(ByteView::of(workspaceText()));
    const Workspace b = a;
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(WorkspaceEquality)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
