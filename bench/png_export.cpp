// An A4 page at 300 dpi (2481 × 3509 opaque pixels) as a PNG file: libpng at zlib level 6, the
// system's own stored-block encoder, and a memcpy of the same pixel bytes (the floor). The page is
// white paper with a few filled boxes, lines and a cloud of dots, as an exported figure is; the file
// sizes are counted beside the times.
#include "image/PNGWriter.h"
#include "vector_common/PNGEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kW = 2481, kH = 3509;

// Straight RGBA of a figure page: mostly paper, some ink.
const std::vector<uint8_t>& pagePixels() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> px(size_t(kW * kH * 4), 255);
        auto put = [&](int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
            if (x < 0 || y < 0 || x >= kW || y >= kH) return;
            uint8_t* p = px.data() + size_t((y * kW + x) * 4);
            p[0] = r, p[1] = g, p[2] = b;
        };
        for (int64_t box = 0; box < 6; ++box)  // filled panels
            for (int64_t y = 300 + box * 500; y < 600 + box * 500; ++y)
                for (int64_t x = 200 + (box % 2) * 1100; x < 1000 + (box % 2) * 1100; ++x) put(x, y, 230, 236, 250);
        for (int64_t y = 0; y < kH; y += 40)  // grid lines
            for (int64_t x = 150; x < kW - 150; ++x) put(x, y, 0, 0, 0);
        uint64_t seed = 12345;  // a dot cloud of 400,000 events
        for (int i = 0; i < 400000; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const int64_t x = 300 + int64_t((seed >> 33) % 900), y = 1800 + int64_t((seed >> 13) % 900);
            put(x, y, 20, 40, uint8_t(120 + (seed & 63)));
        }
        return px;
    }();
    return pixels;
}

std::vector<uint8_t> rgbOf(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
    for (size_t i = 0, o = 0; i < rgba.size(); i += 4, o += 3) std::memcpy(rgb.data() + o, rgba.data() + i, 3);
    return rgb;
}

void BM_A4At300DpiPngLibpng(benchmark::State& state) {
    const std::vector<uint8_t> rgb = rgbOf(pagePixels());  // opaque pages are written without alpha
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = kestrilo::PNGWriter::encodePNG(rgb, kW, kH, kestrilo::PNGWriter::Channels::rgb, 300.0);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(BM_A4At300DpiPngLibpng)->Unit(benchmark::kMillisecond);

void BM_A4At300DpiPngStoredEncoder(benchmark::State& state) {
    const std::vector<uint8_t>& rgba = pagePixels();
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = kestrilo::PNGEncoder::encode(rgba, kW, kH, 300.0);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
}
BENCHMARK(BM_A4At300DpiPngStoredEncoder)->Unit(benchmark::kMillisecond);

void BM_A4At300DpiMemcpy(benchmark::State& state) {
    const std::vector<uint8_t>& rgba = pagePixels();
    std::vector<uint8_t> copy(rgba.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), rgba.data(), rgba.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["file_MB"] = double(rgba.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
}
BENCHMARK(BM_A4At300DpiMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
