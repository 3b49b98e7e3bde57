// Subsetting Liberation Sans (Arial's look-alike, found through fontconfig) to 300 glyphs, beside
// reading its glyf table alone (the copy every subset starts from).
#include "text/AnnotFontResolver.h"
#include "text/FontBackend.h"
#include "vector_common/TrueTypeSubsetter.h"

#include <benchmark/benchmark.h>

#include <set>

namespace {

using namespace kestrilo;

// Times two operations on the same installed font: fetching its glyf table, and building a subset
// from tables loaded before the clock starts. Both benchmarks get the face from one shared lookup
// and report an error instead of a time when it yields null. Both also state throughput in glyf
// bytes, so their rates can be set side by side.
constexpr uint32_t tag(const char (&t)[5]) {
    // Packs big-endian, so "glyf" gives 0x676C7966; the uint8_t casts stop a negative char from
    // spreading its sign over the higher bits.
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

FontFaceRef liberationSans() {
    // The lookup runs once, on first use. The identity is checked because a font lookup may answer
    // with a substitute, which would give figures for a different font.
    static const FontFaceRef face = [] {
        FontFaceRef f = makeSystemFontBackend()->namedFace(AnnotFontResolver::kFamilies[0], false, false);
        return f && f->identity().find("LiberationSans") != std::string::npos ? f : nullptr;
    }();
    return face;
}

void BM_ReadGlyfTable(benchmark::State& state) {
    const FontFaceRef face = liberationSans();
    if (!face) {
        state.SkipWithError("Liberation Sans is not installed (fonts-liberation2)");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> glyf = face->table(tag("glyf"));
        bytes = glyf.size();
        benchmark::DoNotOptimize(glyf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ReadGlyfTable)->Unit(benchmark::kMicrosecond);

void BM_SubsetTrueType300Glyphs(benchmark::State& state) {
    const FontFaceRef face = liberationSans();
    if (!face) {
        state.SkipWithError("Liberation Sans is not installed (fonts-liberation2)");
        return;
    }
    TrueTypeSubsetter::Tables tables;
    for (const char* t : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cvt ", "fpgm", "prep"}) {
        // tag() takes only an array of exactly five chars, so the pointer's four letters are
        // copied into one with a terminator.
        const char name[5] = {t[0], t[1], t[2], t[3], 0};
        // Tables that come back empty are left out of the map.
        if (std::vector<uint8_t> bytes = face->table(tag(name)); !bytes.empty()) tables[t] = std::move(bytes);
    }
    // The glyphs of 300 characters: Latin, Latin-1 and Latin Extended-A, then Greek and Cyrillic.
    std::set<uint16_t> glyphs;
    // The set counts distinct glyphs, so characters sharing one count once, and glyph 0 is
    // skipped. After 0x17F the scan jumps to 0x391; it can end below 300 if the font runs out
    // before 0x500.
    for (char32_t c = 0x21; glyphs.size() < 300 && c < 0x500; c = c == 0x17F ? 0x391 : c + 1) {
        if (const uint32_t g = face->glyph(c)) glyphs.insert(uint16_t(g));
    }
    size_t outBytes = 0;
    for (auto _ : state) {
        const auto result = TrueTypeSubsetter::subset(tables, 0x00010000, glyphs);
        if (!result) {
            state.SkipWithError("the subsetter refused the installed font");
            return;
        }
        outBytes = result->fontData.size();
        benchmark::DoNotOptimize(result->fontData.data());
    }
    // The rate is measured against the input glyf table, not the smaller output, which has its own
    // counter.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tables["glyf"].size()));
    state.counters["glyphs"] = double(glyphs.size());
    state.counters["glyfBytes"] = double(tables["glyf"].size());
    state.counters["subsetBytes"] = double(outBytes);
}
BENCHMARK(BM_SubsetTrueType300Glyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
