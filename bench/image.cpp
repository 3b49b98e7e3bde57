// Decoding 24-megapixel JPEG files (4:2:0 baseline, 4:4:4 extended sequential) with our decoder and with
// libjpeg-turbo as the peer, and converting 24 megapixels to sRGB through a matrix/TRC and a lookup-table
// ICC profile beside a plain copy of the same pixels. Rates are in megapixels per second.
#include "image/ICCProfile.h"
#include "image/JPEGDecoder.h"

#include "IccFixture.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kestrilo;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

// Photograph-like content: smooth shading, some edges and a little sensor noise.
const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
        std::mt19937 random(5);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    double v = 128 + 90 * std::sin(x * (0.002 + 0.001 * c) + y * 0.003) * std::cos(y * 0.0017 * (c + 1));
                    if (((x / 300) + (y / 200)) % 7 == 0) v = 0.5 * v + 110;
                    v += double(random() % 9) - 4;
                    out[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(std::clamp(v, 0.0, 255.0));
                }
        return out;
    }();
    return rgb;
}

std::vector<uint8_t> encode(int hSampling, int vSampling) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.comp_info[0].h_samp_factor = hSampling;
    info.comp_info[0].v_samp_factor = vSampling;
    jpeg_start_compress(&info, TRUE);
    const std::vector<uint8_t>& rgb = picture();
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

const std::vector<uint8_t>& baseline420() {
    static const std::vector<uint8_t> file = encode(2, 2);
    return file;
}

// The same coding marked as extended sequential (SOF1), which both decoders read as such.
const std::vector<uint8_t>& extended444() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f = encode(1, 1);
        for (size_t i = 2; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xC0) {
                f[i + 1] = 0xC1;
                break;
            }
        return f;
    }();
    return file;
}

void setRate(benchmark::State& state) {
    state.counters["Mpx/s"] = benchmark::Counter(kMegapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void decodeOurs(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        auto image = JPEGDecoder::decode(ByteView(file));
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
    setRate(state);
}

void decodeLibjpegTurbo(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);  // a fresh image, as ours returns
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &pixels[size_t(info.output_scanline) * kWidth * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    setRate(state);
}

void JpegOurs420Baseline(benchmark::State& state) { decodeOurs(state, baseline420()); }
void JpegLibjpegTurbo420Baseline(benchmark::State& state) { decodeLibjpegTurbo(state, baseline420()); }
void JpegOurs444Extended(benchmark::State& state) { decodeOurs(state, extended444()); }
void JpegLibjpegTurbo444Extended(benchmark::State& state) { decodeLibjpegTurbo(state, extended444()); }
BENCHMARK(JpegOurs420Baseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(JpegLibjpegTurbo420Baseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(JpegOurs444Extended)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(JpegLibjpegTurbo444Extended)->Unit(benchmark::kMillisecond)->MinTime(2);

std::shared_ptr<const ICCProfile> matrixProfile() {
    static const auto profile = [] {
        const auto bytes = testing::srgbLikeProfile().build();
        return ICCProfile::parse(ByteView(bytes));
    }();
    return profile;
}

std::shared_ptr<const ICCProfile> lutProfile() {
    static const auto profile = [] {
        testing::IccBuilder p;
        p.pcs = "Lab ";
        p.tag("A2B0", testing::lutTag(true, 3, 3, 17, [](const std::vector<double>& at, int j) {
            if (j == 0) return 0.1 + 0.8 * (0.3 * at[0] + 0.6 * at[1] + 0.1 * at[2]);
            return 0.5 + 0.25 * (j == 1 ? at[0] - at[1] : at[1] - at[2]);
        }, 256));
        const auto bytes = p.build();
        return ICCProfile::parse(ByteView(bytes));
    }();
    return profile;
}

// A fresh profile per run, so the cache starts empty each time as it does for each imported document.
void convertThrough(benchmark::State& state, std::shared_ptr<const ICCProfile> (*make)()) {
    const std::vector<uint8_t>& rgb = picture();
    std::vector<uint8_t> out(rgb.size());
    for (auto _ : state) {
        state.PauseTiming();
        const auto shared = make();
        auto profile = std::make_shared<ICCProfile>(shared->dataSpace(), shared->componentCount(), shared->transform());
        state.ResumeTiming();
        double c[3];
        for (size_t i = 0; i < rgb.size(); i += 3) {
            for (int k = 0; k < 3; ++k) c[k] = rgb[i + k] / 255.0;
            const auto s = profile->toSRGB(c);
            out[i] = uint8_t(s->r * 255 + 0.5), out[i + 1] = uint8_t(s->g * 255 + 0.5), out[i + 2] = uint8_t(s->b * 255 + 0.5);
        }
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state);
}

void IccMatrixTRCToSRGB(benchmark::State& state) { convertThrough(state, matrixProfile); }
void IccLutToSRGB(benchmark::State& state) { convertThrough(state, lutProfile); }
void PlainPixelCopy(benchmark::State& state) {  // the physical limit: the same bytes copied
    const std::vector<uint8_t>& rgb = picture();
    std::vector<uint8_t> out(rgb.size());
    for (auto _ : state) {
        std::memcpy(out.data(), rgb.data(), rgb.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}
BENCHMARK(IccMatrixTRCToSRGB)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(IccLutToSRGB)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PlainPixelCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
