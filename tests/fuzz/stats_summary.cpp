// The summary of sets large enough for the parallel schedule, against the plain serial rules: every
// statistic identical to the bit (NaN where the rule gives NaN).
//
// Bytes: [flags] [palette size] then up to 16 raw 32-bit floats (any bits: NaN, infinities,
// subnormals), then picks. One input in four holds a set just past the parallel threshold (65,536
// values); the others a few thousand at most, which the small-set rules take, so that most inputs
// cost well under a millisecond. Each value is a palette entry chosen by the picks, sometimes moved a
// few float steps, so runs of equal values, bin edges and extremes come up often. With the first flag
// bit the values are read through a population over a column, with stray indices.
#include "../plots/SerialStats.h"
#include "foundation/ByteReader.h"
#include "plots/MetalStats.h"
#include "FuzzCheck.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    while (in.remaining() > 0 && picks.size() < 4096) picks.push_back(in.u8());
    if (picks.empty()) picks.push_back(0);

    // A population takes every value or every other one: twice as many keep it on the parallel path.
    const bool large = (flags & 0x0C) == 0x0C;
    const size_t n = large ? (size_t{1} << (flags & 1 ? 17 : 16)) + size_t(flags >> 4)
                           : picks.size() + size_t(flags >> 4) * 61;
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
