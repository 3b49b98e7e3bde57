// Text layout: 10,000 rich-text boxes of 200 characters (Latin and Japanese words in three styles)
// laid out on one thread and on all threads over the shared resolver with warm caches, beside the
// floor: a plain pass that only looks up each character's advance in a flat table; and imported
// lines, fitted to their width or not.
#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>

namespace {

using namespace kestrilo;

constexpr size_t kBoxes = 10'000;
constexpr size_t kCharsPerBox = 200;

// Each box is kept twice: as a model with markup and plain text for the layout, and as decoded
// characters for the floor. Both come from the same words, so the two rates count the same
// characters and no tags.
struct Fixture {
    std::vector<TextLayout::Model> models;
    std::vector<std::u32string> scalars;  // the characters of each box, for the floor
    size_t characters = 0;
    Fixture() {
        const char* latin[] = {"CD4", "T", "cells", "gate", "lymphocytes", "FSC-A", "count", "mean", "of", "the"};
        const char* japanese[] = {"細胞", "集団", "解析", "蛍光", "強度", "平均", "試料", "ゲート"};
        const char* open[] = {"<span>", "<b>", "<i>"};
        const char* close[] = {"</span>", "</b>", "</i>"};
        // The fixed seed gives the same boxes on every run, so timings can be compared. The moduli
        // below must match the array lengths, 8 Japanese and 10 Latin words.
        std::mt19937 random(17);
        for (size_t box = 0; box < kBoxes; ++box) {
            std::string html, plain;
            size_t count = 0;
            while (count < kCharsPerBox) {
                const bool jp = random() % 3 == 0;
                std::string word = jp ? japanese[random() % 8] : latin[random() % 10];
                const int style = int(random() % 3);
                const size_t n = size_t(Unicode::characterCount(word)) + 1;
                // Cuts the last word so that a box ends at exactly 200 characters, its trailing
                // space included. At count 195, "lymphocytes" needs 12, so 200 - 195 - 1 = 4 x's
                // and a space fill the box. At 199 the word becomes empty and only the space is
                // added.
                if (count + n > kCharsPerBox) word = std::string(kCharsPerBox - count - 1, 'x');
                html += std::string(open[style]) + word + close[style] + " ";
                plain += word + " ";
                count += size_t(Unicode::characterCount(word)) + 1;
            }
            TextLayout::Model m;
            m.text = plain;
            m.html = html;
            m.sizePt = 10;
            m.w = 240;
            m.color = "#202020";
            models.push_back(m);
            std::u32string s;
            for (size_t pos = 0; pos < plain.size();) s += Unicode::nextScalar(plain, pos);
            characters += s.size();
            scalars.push_back(std::move(s));
        }
        for (const TextLayout::Model& m : models) (void)TextLayout::layout(m);  // warm the caches
    }
};

// Built on the first call and then shared. Callers fetch it before their timed loop, which keeps
// the building and warming out of the measurement.
const Fixture& fixture() {
    static const Fixture shared;
    return shared;
}

// Takes the characters of one pass; the library divides the total by the elapsed time. Call it
// after the loop, when the iteration count is final.
void setRate(benchmark::State& state, size_t characters) {
    state.counters["chars/s"] = benchmark::Counter(double(state.iterations()) * double(characters),
                                                   benchmark::Counter::kIsRate);
}

void layoutRange(const Fixture& f, size_t begin, size_t end, double& sink) {
    for (size_t i = begin; i < end; ++i) sink += TextLayout::layout(f.models[i])->bh;
}

void BM_LayoutRichBoxes(benchmark::State& state) {
    const Fixture& f = fixture();
    const size_t threads = size_t(state.range(0));
    for (auto _ : state) {
        std::vector<double> sinks(threads, 0);
        std::vector<std::thread> pool;
        // Rounded up so that no box is left over. With 12 threads the share is 834, and the last
        // thread takes 9174 up to 10,000, only 826 boxes, because its end is clamped.
        const size_t share = (kBoxes + threads - 1) / threads;
        for (size_t t = 0; t < threads; ++t) {
            // t is captured by value because the loop goes on changing it. Each thread adds into
            // its own element of sinks, so no lock is needed, and the joins below come before
            // sinks is read or destroyed.
            pool.emplace_back([&, t] { layoutRange(f, t * share, std::min(kBoxes, (t + 1) * share), sinks[t]); });
        }
        for (std::thread& thread : pool) thread.join();
        benchmark::DoNotOptimize(sinks.data());
    }
    setRate(state, f.characters);
}
// Real time is used because the calling thread mostly waits in join, so its own CPU time would
// miss the work. hardware_concurrency may return 0, hence the floor of 1.
BENCHMARK(BM_LayoutRichBoxes)->Arg(1)->Arg(int64_t(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Imported lines: 10,000 single lines of 80 characters set at their file's width (5 % wider than
// ours), fitted to it (argument 1: their word spaces spread) or laid out as they come (0).
void BM_LayoutImportedLines(benchmark::State& state) {
    static const std::vector<TextLayout::Model> lines = [] {
        const char* words[] = {"CD4", "T", "cells", "gate", "lymphocytes", "FSC-A", "count", "mean", "of", "the"};
        std::mt19937 random(23);
        std::vector<TextLayout::Model> out;
        for (size_t k = 0; k < kBoxes; ++k) {
            // Words are added until the text reaches 80, so a line has 80 to 91 characters: 79, a
            // space and an 11-letter word at most.
            std::string text;
            while (text.size() < 80) text += std::string(text.empty() ? "" : " ") + words[random() % 10];
            TextLayout::Model m;
            m.text = text;
            m.sizePt = 10;
            m.noWrap = true;
            m.color = "#000000";
            m.autoWidth = true;
            // Laid out once with autoWidth on to get the line's own measure, which is then
            // enlarged by 5 %. The flag must be cleared only afterwards.
            m.w = 1.05 * TextLayout::layout(m)->w;
            m.autoWidth = false;
            out.push_back(m);
        }
        return out;
    }();
    // A copy, since the static lines are shared by both arguments and only the fit flags differ
    // between the runs.
    std::vector<TextLayout::Model> models = lines;
    for (TextLayout::Model& m : models) m.fitWidth = m.fitWidthExact = state.range(0) == 1;
    size_t characters = 0;
    // Bytes equal characters here, because the words are all ASCII.
    for (const TextLayout::Model& m : models) characters += m.text.size();
    for (auto _ : state) {
        double sink = 0;
        for (const TextLayout::Model& m : models) sink += TextLayout::layout(m)->runsLocal.back().lx;
        benchmark::DoNotOptimize(sink);
    }
    setRate(state, characters);
}
BENCHMARK(BM_LayoutImportedLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: each character's advance from a flat table, summed.
void BM_FlatAdvanceTableFloor(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<float> table(0x10000, 0);
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    for (const std::u32string& s : f.scalars) {
        for (char32_t c : s) {
            // Filled before timing, and only for characters that occur in the boxes. Those from
            // 0x10000 up have no slot and count as 0 in the timed loop, which repeats the bounds
            // check.
            if (c < table.size()) table[c] = float(fonts.advance(0, false, false, c, 40.0 / 3));
        }
    }
    for (auto _ : state) {
        double width = 0;
        for (const std::u32string& s : f.scalars) {
            for (char32_t c : s) width += c < table.size() ? table[c] : 0;
        }
        benchmark::DoNotOptimize(width);
    }
    setRate(state, f.characters);
}
BENCHMARK(BM_FlatAdvanceTableFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
