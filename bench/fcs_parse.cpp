// Decoding the DATA segment of a 2,000,000-event, 24-parameter FCS file, beside a memcpy of the same
// bytes in the same iteration: the memcpy is the physical limit the decoder is held against.
#include "sample_data/FCSParser.h"

#include "foundation/Clock.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace kestrilo;

constexpr int64_t kEvents = 2'000'000;
constexpr int64_t kParameters = 24;

struct Segment {
    std::string datatype;
    int64_t bits = 32;
    bool little = true;
    std::vector<uint8_t> bytes;  // one byte, then the DATA segment
    int64_t start = 1;
};

Segment makeSegment(const std::string& datatype, int64_t bits, bool little) {
    Segment segment{datatype, bits, little, {}, 1};
    const size_t width = datatype == "I" && bits <= 16 ? 2 : 4;
    segment.bytes.assign(1 + size_t(kEvents * kParameters) * width, 0);
    std::mt19937 random(11);
    uint8_t* out = segment.bytes.data() + 1;
    for (int64_t i = 0; i < kEvents * kParameters; ++i, out += width) {
        const uint32_t value = width == 2 ? random() & 0x3FF : std::bit_cast<uint32_t>(float(random() % 100000) / 7);
        for (size_t b = 0; b < width; ++b) out[little ? b : width - 1 - b] = uint8_t(value >> (8 * b));
    }
    return segment;
}

void decodeBesideMemcpy(benchmark::State& state, const Segment& segment) {
    const size_t size = segment.bytes.size() - 1;
    std::vector<uint8_t> copy(size, 1);
    std::vector<std::vector<float>> columns(kParameters, std::vector<float>(kEvents, 1.0f));
    const std::vector<double> ranges(kParameters, 1024.0);
    const ByteView file(segment.bytes);
    uint64_t memcpyNanos = 0;
    uint64_t decodeNanos = 0;
    for (auto _ : state) {
        const uint64_t t0 = monotonicNanos();
        std::memcpy(copy.data(), segment.bytes.data() + 1, size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const uint64_t t1 = monotonicNanos();
        FCSParser::decodeData(file, segment.start, segment.datatype, kEvents, kParameters, columns, segment.little,
                              ranges, segment.bits);
        benchmark::DoNotOptimize(columns[kParameters - 1].data());
        benchmark::ClobberMemory();
        const uint64_t t2 = monotonicNanos();
        memcpyNanos += t1 - t0;
        decodeNanos += t2 - t1;
        state.SetIterationTime(double(t2 - t1) / 1e9);
    }
    const double bytes = double(size) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["memcpy_GBps"] = bytes / double(memcpyNanos);
    state.counters["decode_GBps"] = bytes / double(decodeNanos);
    state.counters["decode_vs_memcpy"] = double(memcpyNanos) / double(decodeNanos);
}

void BM_DecodeFloatLittleEndian(benchmark::State& state) {
    static const Segment segment = makeSegment("F", 32, true);
    decodeBesideMemcpy(state, segment);
}
void BM_DecodeFloatBigEndian(benchmark::State& state) {
    static const Segment segment = makeSegment("F", 32, false);
    decodeBesideMemcpy(state, segment);
}
void BM_DecodeInt16BigEndian(benchmark::State& state) {
    static const Segment segment = makeSegment("I", 16, false);
    decodeBesideMemcpy(state, segment);
}
void BM_DecodeInt16LittleEndian(benchmark::State& state) {
    static const Segment segment = makeSegment("I", 16, true);
    decodeBesideMemcpy(state, segment);
}

// The whole parse of such a file (HEADER, TEXT, column allocation, decoding), for reference: on a
// fresh process most of it is the kernel handing out the columns' pages.
void BM_ParseWholeFloatFile(benchmark::State& state) {
    static const std::vector<uint8_t> file = [] {
        std::string text = "/$PAR/24/$TOT/2000000/$DATATYPE/F/$BYTEORD/4,3,2,1/$MODE/L/";
        for (int p = 1; p <= kParameters; ++p)
            text += "$P" + std::to_string(p) + "N/FL" + std::to_string(p) + "-A/$P" + std::to_string(p) + "R/262144/";
        // $BEGINDATA's own digits lengthen TEXT: leave room for them and pad up to the segment.
        const size_t dataStart = 58 + text.size() + 32;
        text += "$BEGINDATA/" + std::to_string(dataStart) + "/";
        const auto field = [](size_t v) {
            const std::string s = std::to_string(v);
            return std::string(8 - s.size(), ' ') + s;
        };
        const std::string header =
            "FCS3.1    " + field(58) + field(58 + text.size() - 1) + field(0) + field(0) + field(0) + field(0);
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.resize(dataStart, ' ');
        const Segment segment = makeSegment("F", 32, false);
        bytes.insert(bytes.end(), segment.bytes.begin() + 1, segment.bytes.end());
        return bytes;
    }();
    for (auto _ : state) {
        ParsedFCS parsed = FCSParser::parse(ByteView(file));
        if (parsed.data.size() != size_t(kParameters) || parsed.data.back().size() != size_t(kEvents)) {
            state.SkipWithError("the file did not parse whole");
            break;
        }
        benchmark::DoNotOptimize(parsed.data.data());
    }
    state.SetBytesProcessed(int64_t(file.size()) * int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_DecodeFloatLittleEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeFloatBigEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeInt16BigEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeInt16LittleEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ParseWholeFloatFile)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
