// Reading and writing a workspace-shaped JSON document of about 4 MB (gates with polygon vertices,
// names, nested style objects), against RapidJSON's own DOM reader and writer as the peer and a
// memcpy of the same bytes as the physical limit.
#include "foundation/Json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using namespace kestrilo;

// Built once, on the first call, and the reference stays valid until the program ends. Callers
// fetch it before their timing loop, so generating the document is not timed. The fixed seed gives
// the same coordinates on each run with the same standard library.
const std::string& documentText() {
    static const std::string text = [] {
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> coordinate(-1000.0, 262144.0);
        JsonObject gates;
        for (int g = 0; g < 4000; ++g) {
            JsonNode::Array polygon;
            // Braced initializers are evaluated left to right, so each vertex draws its first
            // coordinate before its second. In all 4000 × 24 × 2 = 192,000 random numbers are
            // drawn, so number handling weighs heavily in the results.
            for (int v = 0; v < 24; ++v) polygon.push_back(JsonNode(JsonNode::Array{coordinate(random), coordinate(random)}));
            JsonObject style;
            style.set("color", "#1f77b4");
            style.set("lineWidth", 1.5);
            style.set("fill", false);
            JsonObject gate;
            gate.set("id", "g" + std::to_string(g));
            gate.set("type", "polygon");
            // The escapes put multi-byte UTF-8 into each name, so the text is not pure ASCII. The
            // space after the last escape ends it; a hex digit there would be read as part of it.
            gate.set("name", "CD4+ T cells / \xE6\x97\xA5\xE6\x9C\xAC " + std::to_string(g));
            gate.set("xChan", "FL1-A");
            gate.set("yChan", "SSC-A");
            // Gates form one chain: g5 has parent "g4", while g0 gets a default-constructed node.
            gate.set("parent", g ? JsonNode("g" + std::to_string(g - 1)) : JsonNode());
            gate.set("polygon", JsonNode(std::move(polygon)));
            gate.set("style", JsonNode(std::move(style)));
            gates.set("g" + std::to_string(g), JsonNode(std::move(gate)));
        }
        JsonObject root;
        root.set("version", 7);
        root.set("gates", JsonNode(std::move(gates)));
        return Json::write(JsonNode(std::move(root)));
    }();
    return text;
}

void JsonParseTree(benchmark::State& state) {
    const std::string& text = documentText();
    // The parsed result is a temporary that dies with this statement, so releasing it is timed
    // too.
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(JsonParseTree)->Unit(benchmark::kMillisecond);

void RapidJsonParseDocument(benchmark::State& state) {  // the peer, with correctly rounded numbers
    const std::string& text = documentText();
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts with an empty document and also pays
        // for its allocation and release.
        rapidjson::Document document;
        document.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(RapidJsonParseDocument)->Unit(benchmark::kMillisecond);

void JsonWriteTree(benchmark::State& state) {
    const JsonNode value = Json::parse(documentText());
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = Json::write(value);
        // The rate is based on the bytes this writer produced, since two writers may format the
        // same values at different lengths.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(JsonWriteTree)->Unit(benchmark::kMillisecond);

void RapidJsonWriteDocument(benchmark::State& state) {
    const std::string& source = documentText();
    rapidjson::Document document;
    // Parsed once, outside the timing; only the writing below is measured.
    document.Parse<rapidjson::kParseFullPrecisionFlag>(source.data(), source.size());
    size_t bytes = 0;
    for (auto _ : state) {
        // A fresh buffer for each pass; a reused one would append to the previous output unless
        // cleared.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(RapidJsonWriteDocument)->Unit(benchmark::kMillisecond);

void MemcpyLimit(benchmark::State& state) {
    const std::string& text = documentText();
    // Allocated and filled before the loop, so the timed copy writes to memory already touched.
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(MemcpyLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
