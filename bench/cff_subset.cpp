// Subsetting Noto Sans CJK JP's CFF program to 300 glyphs, beside reading its CFF table alone
// (the copy every subset starts from).
#include "text/AnnotFontResolver.h"
#include "text/CFFSubsetter.h"
#include "text/FontBackend.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace kestrilo;

// Packs four characters with the first in the top byte: "CFF " becomes 0x43464620. The array of
// five admits just four characters and the closing null, and the uint8_t casts keep a negative
// char from spreading its sign bits.
constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// Looked up once and shared by both rows. The result may be null, so callers test it before use.
FontFaceRef japaneseFace() {
    static const FontFaceRef face = makeSystemFontBackend()->namedFace(AnnotFontResolver::kFamilies[1], false, false);
    return face;
}

void BM_ReadCffTable(benchmark::State& state) {
    const FontFaceRef face = japaneseFace();
    // The row is skipped, not failed, when the face or its table is absent; the return keeps the
    // loop from running.
    if (!face || face->table(tag("CFF ")).empty()) {
        state.SkipWithError("no CID-keyed Japanese face installed (fonts-noto-cjk)");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> cff = face->table(tag("CFF "));
        bytes = cff.size();
        benchmark::DoNotOptimize(cff.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ReadCffTable)->Unit(benchmark::kMillisecond);

void BM_SubsetCff300Glyphs(benchmark::State& state) {
    const FontFaceRef face = japaneseFace();
    if (!face || face->table(tag("CFF ")).empty()) {
        state.SkipWithError("no CID-keyed Japanese face installed (fonts-noto-cjk)");
        return;
    }
    std::map<std::string, std::vector<uint8_t>> tables;
    for (const char* t : {"CFF ", "head", "hhea", "hmtx"}) {
        // tag() accepts only an array of five characters, so the name behind the pointer is copied
        // into one.
        char name[5] = {t[0], t[1], t[2], t[3], 0};
        tables[t] = face->table(tag(name));
    }
    // The glyphs of 300 common characters: kana, then CJK ideographs from the start of the block.
    std::set<uint16_t> glyphs;
    // After the kana end at 0x3096 the loop jumps to 0x4E00. Characters without a glyph are passed
    // over and shared glyphs count once. If all 86 kana have their own glyph, 214 ideographs fill
    // the rest; a font with too few leaves the set smaller.
    for (char32_t c = 0x3041; glyphs.size() < 300 && c < 0x9FFF; c = c == 0x3096 ? 0x4E00 : c + 1) {
        if (const uint32_t g = face->glyph(c)) glyphs.insert(uint16_t(g));
    }
    size_t outBytes = 0;
    for (auto _ : state) {
        const auto result = CFFSubsetter::subset(tables, glyphs);
        if (!result) {
            state.SkipWithError("the subsetter refused the installed font");
            return;
        }
        outBytes = result->fontData.size();
        benchmark::DoNotOptimize(result->fontData.data());
    }
    // Both sizes are in bytes; the subset's is from the last pass.
    state.counters["inputBytes"] = double(tables["CFF "].size());
    state.counters["subsetBytes"] = double(outBytes);
}
BENCHMARK(BM_SubsetCff300Glyphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
