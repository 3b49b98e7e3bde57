// The summary of sets on both sides of the parallel schedule's threshold, against the plain serial
// rules: every statistic identical to the bit (NaN where the rule gives NaN).
//
// Bytes: [flags] [palette size] then up to 16 raw 32-bit floats (any bits: NaN, infinities,
// subnormals), then picks. The threshold is lowered to 64 values (blocks of 16) while an input runs:
// one input in four is padded past it, so that sets of a few hundred values take the parallel
// schedule over many blocks, and the others stay below it, on the one-thread rules. Each value is a
// palette entry chosen by the picks, sometimes moved a few float steps, so runs of equal values, bin
// edges and extremes come up often. With the first flag bit the values are read through a population
// over a column, with stray indices.
//
// libFuzzer's check for leaks after each input is off for this target (its .flags file): the worker
// pool can free an input's work after the input returns, and large summaries keep scratch buffers
// for the next one, so most inputs would set off its scan of the whole heap. The replay and test
// programs still check for leaks at exit.
#include "../plots/SerialStats.h"
#include "foundation/ByteReader.h"
#include "plots/MetalStats.h"
#include "FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace kestrilo;

namespace {

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

void requireSerial(const MetalStats::Summary& s, const std::vector<float>& v) {
    using Serial = testing::SerialStats;
    if (v.empty()) return fuzz::require(s == MetalStats::Summary{}, "no values give zeros");
    const double mean = Serial::mean(v), sd = Serial::sd(v);
    // Among equal values a selection may leave either zero in the middle; the fast path orders -0
    // before +0, so only there may the sign of a zero median differ.
    const double median = Serial::median(v);
    fuzz::require(same(s.median, median) || (s.median == 0 && median == 0), "median");
    fuzz::require(same(s.mean, mean), "mean");
    fuzz::require(same(s.sd, sd), "sd");
    fuzz::require(same(s.cv, mean == 0 ? 0 : sd * 100 / mean), "cv");
    fuzz::require(same(s.geomean, Serial::geomean(v)), "geomean");
    fuzz::require(same(s.mode, Serial::mode(v)), "mode");
}

// The lowered threshold for one input, on three workers, the caller's back afterwards (the replay
// program runs other targets in the same process). The schedule's steps are the same with more
// workers; waking every processor's for a few hundred values cost most of an input.
class LoweredThreshold {
public:
    explicit LoweredThreshold(size_t n) : saved_(MetalStats::parallelValues()), savedWorkers_(MetalStats::parallelWorkers()) {
        MetalStats::setParallelValues(n);
        MetalStats::setParallelWorkers(kWorkers);
    }
    ~LoweredThreshold() {
        MetalStats::setParallelValues(saved_);
        MetalStats::setParallelWorkers(savedWorkers_);
    }
    LoweredThreshold(const LoweredThreshold&) = delete;
    LoweredThreshold& operator=(const LoweredThreshold&) = delete;

private:
    static constexpr size_t kWorkers = 3;
    size_t saved_, savedWorkers_;
};

constexpr size_t kThreshold = 64;

}  // namespace

#if defined(KESTRILO_FUZZ_PROGRAM)
// An input allocates a few tens of KB, so the allocator's default quarantine (256 MB) is never full
// in a run: every allocation lands on fresh pages, and their faults cost more than the input. Freed
// memory is still held back for the last 16 MB freed (hundreds of inputs), so a use after free, the
// pool's late frees among them, is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const LoweredThreshold lowered(kThreshold);
    ByteReader in(ByteView(data, size));
    const uint8_t flags = in.u8();
    const size_t paletteSize = in.u8() % 16 + 1;
    std::vector<float> palette;
    for (size_t i = 0; i < paletteSize && in.ok(); ++i) {
        const uint32_t bits = in.u32le();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        palette.push_back(f);
    }
    if (!in.ok()) return 0;
    std::vector<uint8_t> picks;
    while (in.remaining() > 0 && picks.size() < 512) picks.push_back(in.u8());
    if (picks.empty()) picks.push_back(0);

    // Unpadded sets stay below the threshold; a padded one goes past it (a population takes every value
    // or every other one, so twice as many keep it there) by up to 223 values: up to 22 blocks, a few
    // more than the schedule's ring of 16 holds (every block adds to what an input costs).
    const bool padded = (flags & 0x0C) == 0x0C;
    const size_t n = padded ? kThreshold * (flags & 1 ? 2 : 1) + (picks.size() + size_t(flags >> 4) * 37) % 224
                            : std::min(picks.size() + size_t(flags >> 4), kThreshold - 1);
    std::vector<float> values(n);
    uint32_t state = 0x9E3779B9u ^ uint32_t(size);
    for (size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint8_t pick = picks[(i + (state >> 28)) % picks.size()];
        float v = palette[pick % palette.size()];
        const int steps = int(pick >> 4) - 8;  // most picks move the value a few float steps
        if (flags & 2 && std::isfinite(v))
            for (int k = 0; k < std::abs(steps); ++k) v = std::nextafter(v, steps < 0 ? -INFINITY : INFINITY);
        values[i] = v;
    }

    if (flags & 1) {
        std::vector<int32_t> pop;
        pop.reserve(n);
        for (size_t i = 0; i < n; i += 1 + (picks[i % picks.size()] & 1)) {
            pop.push_back(int32_t(i));
            if (picks[i % picks.size()] == 0xFF) pop.push_back(-1 - int32_t(i % 5));  // a stray index is skipped
        }
        const std::vector<const std::vector<float>*> columns = {&values};
        const std::vector<MetalStats::Summary> out = MetalStats::summarize(pop, columns);
        fuzz::require(out.size() == 1, "one summary a column");
        requireSerial(out[0], MetalStats::gatherValues(pop, values));
    } else {
        requireSerial(MetalStats::summarize(std::span<const float>(values)), values);
    }
    return 0;
}
