// Decoding the DATA segment of a 2,000,000-event, 24-parameter FCS file, beside a memcpy of the same
// input bytes in the same iteration: the memcpy is the physical limit the decoder is held against.
// The memcpy copies the DATA segment as it is; the decoder writes 4-byte floats, so for 16-bit data it
// writes twice the bytes the memcpy copies ("out_GBps" counts those).
#include "sample_data/FCSParser.h"
#include "BenchSmoke.h"

#include "foundation/Clock.h"
#include "foundation/Files.h"
#include "sample_data/NativeFcsStore.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

using namespace kestrilo;

const int64_t kEvents = bench_smoke::size<int64_t>(2'000'000, 20'000);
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
    const double written = double(kEvents) * double(kParameters) * sizeof(float) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["memcpy_in_GBps"] = bytes / double(memcpyNanos);   // a copy of the input bytes
    state.counters["decode_in_GBps"] = bytes / double(decodeNanos);
    state.counters["out_GBps"] = written / double(decodeNanos);        // the column bytes the decoder writes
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

// A whole FCS file of kEvents x kParameters in one layout: HEADER, TEXT, then the DATA segment.
std::vector<uint8_t> wholeFile(const std::string& datatype, int64_t bits, bool little, const std::string& range = "262144") {
    const std::string order = bits == 16 ? (little ? "1,2" : "2,1") : (little ? "1,2,3,4" : "4,3,2,1");
    std::string text = "/$PAR/24/$TOT/" + std::to_string(kEvents) + "/$DATATYPE/" + datatype + "/$BYTEORD/" + order + "/$MODE/L/";
    for (int p = 1; p <= kParameters; ++p)
        text += "$P" + std::to_string(p) + "N/FL" + std::to_string(p) + "-A/$P" + std::to_string(p) + "B/" +
                std::to_string(bits) + "/$P" + std::to_string(p) + "R/" + range + "/";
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
    const Segment segment = makeSegment(datatype, bits, little);
    bytes.insert(bytes.end(), segment.bytes.begin() + 1, segment.bytes.end());
    return bytes;
}

// The whole parse of such a file (HEADER, TEXT, column allocation, decoding), for reference: on a
// fresh process most of it is the kernel handing out the columns' pages.
void BM_ParseWholeFloatFile(benchmark::State& state) {
    static const std::vector<uint8_t> file = wholeFile("F", 32, false);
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

// What a user waits for when a sample opens: the file's path to decoded columns (parseFile: pieces
// read into reused buffers, decoded on the pool into huge-page columns), in each iteration beside
// - the way it was done before: the whole file read into memory, then parse() of its bytes;
// - a plain read of the whole file into fresh memory (readFile);
// - a floor: fresh anonymous columns advised for huge pages, and one thread decoding the file's
//   bytes (already in memory) into them; no copies, nothing else.
// Each is timed right after an untimed run of itself, so none inherits another's memory churn.
// The file lies in the page cache (just written), as a sample opened again does.
void loadBesideBaselines(benchmark::State& state, const std::string& datatype, int64_t bits, bool little,
                         const std::string& range = "262144") {
    const std::vector<uint8_t> bytes = wholeFile(datatype, bits, little, range);
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("sorvane-bench-load-" + std::to_string(::getpid()) + ".fcs");
    writeFileAtomically(path, bytes);
    const ParsedFCSMeta meta = FCSParser::parseMeta(path);
    const int64_t dataStart = int64_t(bytes.size()) - kEvents * kParameters * (bits == 16 ? 2 : 4);
    const std::vector<double> ranges(kParameters, range == "1024" ? 1024.0 : 262144.0);
    const size_t columnBytes = size_t(kEvents) * sizeof(float);
    uint64_t loadNanos = 0, wholeNanos = 0, readNanos = 0, floorNanos = 0;
    bool whole = true;
    const auto load = [&] {
        ParsedFCS parsed = FCSParser::parseFile(path);
        benchmark::DoNotOptimize(parsed.data.back().data());
        whole = parsed.data.size() == size_t(kParameters) && parsed.data.back().size() == size_t(kEvents);
    };
    const auto before = [&] {
        const std::vector<uint8_t> file = NativeFcsStore::readFcsFile(path);
        ParsedFCS parsed = FCSParser::parse(ByteView(file));
        benchmark::DoNotOptimize(parsed.data.back().data());
    };
    const auto read = [&] {
        const std::vector<uint8_t> file = readFile(path);
        benchmark::DoNotOptimize(file.data());
    };
    const auto floor = [&] {
        std::vector<float*> columns(kParameters);
        for (float*& column : columns) {
            void* p = ::mmap(nullptr, columnBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) std::abort();
            ::madvise(p, columnBytes, MADV_HUGEPAGE);
            column = static_cast<float*>(p);
        }
        FCSParser::decodeData(ByteView(bytes), dataStart, datatype, kEvents, kParameters, columns.data(), little,
                              ranges, bits);
        benchmark::DoNotOptimize(columns.back()[kEvents - 1]);
        for (float* column : columns) ::munmap(column, columnBytes);
    };
    // Each step is timed on its second run in a row. What fresh memory costs depends on what the step
    // before freed (after another step's 200 MB of small pages the kernel compacts memory to give huge
    // pages; after its own run it has the huge pages just freed): timed after the whole-file read, the
    // floor ran several times slower than alone and flattered the load beside it.
    const auto timed = [](const auto& step) {
        step();
        const uint64_t t0 = monotonicNanos();
        step();
        return monotonicNanos() - t0;
    };
    for (auto _ : state) {
        const uint64_t loadTime = timed(load);
        if (!whole) {
            state.SkipWithError("the file did not load whole");
            break;
        }
        loadNanos += loadTime;
        wholeNanos += timed(before);
        readNanos += timed(read);
        floorNanos += timed(floor);
        state.SetIterationTime(double(loadTime) / 1e9);
    }
    std::filesystem::remove(path);
    const double n = double(state.iterations());
    state.counters["load_ms"] = double(loadNanos) / n / 1e6;
    state.counters["before_ms"] = double(wholeNanos) / n / 1e6;   // readFcsFile + parse
    state.counters["read_ms"] = double(readNanos) / n / 1e6;
    state.counters["floor_ms"] = double(floorNanos) / n / 1e6;
    state.counters["load_vs_floor"] = double(loadNanos) / double(floorNanos);
    state.counters["MB"] = double(bytes.size()) / 1e6;
    benchmark::DoNotOptimize(meta.tot);
}

void BM_LoadFloatLittleEndian(benchmark::State& state) { loadBesideBaselines(state, "F", 32, true); }
void BM_LoadFloatBigEndian(benchmark::State& state) { loadBesideBaselines(state, "F", 32, false); }
void BM_LoadInt16Masked(benchmark::State& state) { loadBesideBaselines(state, "I", 16, true, "1024"); }  // mask 1023
void BM_LoadInt16Unmasked(benchmark::State& state) { loadBesideBaselines(state, "I", 16, true); }  // every bit kept

}  // namespace

BENCHMARK(BM_DecodeFloatLittleEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(BM_DecodeFloatBigEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(BM_DecodeInt16BigEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(BM_DecodeInt16LittleEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(BM_ParseWholeFloatFile)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(BM_LoadFloatLittleEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));
BENCHMARK(BM_LoadFloatBigEndian)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));
BENCHMARK(BM_LoadInt16Masked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));
BENCHMARK(BM_LoadInt16Unmasked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));

BENCHMARK_MAIN();
