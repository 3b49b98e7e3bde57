// Decoding 24-megapixel JPEG files (4:2:0 baseline, 4:4:4 extended sequential) with our decoder and with
// libjpeg-turbo as the peer, and converting 24 megapixels to sRGB through a matrix/TRC and a lookup-table
// ICC profile, pixel by pixel and as a whole raster, beside LittleCMS at 8 bits (the peer) and a plain copy
// of the same pixels. Rates are in megapixels per second.
#include "image/ICCProfile.h"
#include "image/JPEGDecoder.h"

#include "IccFixture.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <lcms2.h>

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

const std::vector<uint8_t>& matrixProfileBytes() {
    static const auto bytes = testing::srgbLikeProfile().build();
    return bytes;
}

const std::vector<uint8_t>& lutProfileBytes() {
    static const auto bytes = [] {
        testing::IccBuilder p;
        p.pcs = "Lab ";
        p.tag("A2B0", testing::lutTag(true, 3, 3, 17, [](const std::vector<double>& at, int j) {
            if (j == 0) return 0.1 + 0.8 * (0.3 * at[0] + 0.6 * at[1] + 0.1 * at[2]);
            return 0.5 + 0.25 * (j == 1 ? at[0] - at[1] : at[1] - at[2]);
        }, 256));
        p.tag("wtpt", testing::xyzTag(0.9642, 1.0, 0.8249));
        return p.build();
    }();
    return bytes;
}

std::shared_ptr<const ICCProfile> matrixProfile() {
    static const auto profile = ICCProfile::parse(ByteView(matrixProfileBytes()));
    return profile;
}

std::shared_ptr<const ICCProfile> lutProfile() {
    static const auto profile = ICCProfile::parse(ByteView(lutProfileBytes()));
    return profile;
}

// Converts the picture with a fresh profile per run, so the cache starts empty each time as it does for
// each imported document: pixel by pixel as the importer's colours go, or as one raster on the pool.
void convertPicture(benchmark::State& state, std::shared_ptr<const ICCProfile> (*make)(), bool raster) {
    const std::vector<uint8_t>& rgb = picture();
    std::vector<uint8_t> out(rgb.size());
    for (auto _ : state) {
        state.PauseTiming();
        const auto shared = make();
        auto profile = std::make_shared<ICCProfile>(shared->dataSpace(), shared->componentCount(), shared->transform());
        state.ResumeTiming();
        if (raster) {
            if (!profile->toSRGB8(rgb, out)) state.SkipWithError("not converted");
        } else {
            double c[3];
            for (size_t i = 0; i < rgb.size(); i += 3) {
                for (int k = 0; k < 3; ++k) c[k] = rgb[i + k] / 255.0;
                const auto s = profile->toSRGB(c);
                out[i] = uint8_t(s->r * 255 + 0.5), out[i + 1] = uint8_t(s->g * 255 + 0.5), out[i + 2] = uint8_t(s->b * 255 + 0.5);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state);
}

// The peer: LittleCMS from the same profile bytes to its sRGB, 8 bits in and out, its default
// optimisations; making the transform is timed, as our profile starts each run without a cache.
void convertLittleCMS(benchmark::State& state, const std::vector<uint8_t>& (*bytes)()) {
    const std::vector<uint8_t>& rgb = picture();
    std::vector<uint8_t> out(rgb.size());
    cmsHPROFILE in = cmsOpenProfileFromMem(bytes().data(), cmsUInt32Number(bytes().size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    for (auto _ : state) {
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        if (!t) {
            state.SkipWithError("LittleCMS refused the profile");
            break;
        }
        cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
        cmsDeleteTransform(t);
        benchmark::DoNotOptimize(out.data());
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(in);
    setRate(state);
}

void IccMatrixTRCToSRGB(benchmark::State& state) { convertPicture(state, matrixProfile, false); }
void IccLutToSRGB(benchmark::State& state) { convertPicture(state, lutProfile, false); }
void IccMatrixTRCRasterToSRGB8(benchmark::State& state) { convertPicture(state, matrixProfile, true); }
void IccLutRasterToSRGB8(benchmark::State& state) { convertPicture(state, lutProfile, true); }
void LittleCMSMatrixTRC8(benchmark::State& state) { convertLittleCMS(state, matrixProfileBytes); }
void LittleCMSLut8(benchmark::State& state) { convertLittleCMS(state, lutProfileBytes); }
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
BENCHMARK(IccMatrixTRCRasterToSRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LittleCMSMatrixTRC8)->Unit(benchmark::kMillisecond);
BENCHMARK(IccLutToSRGB)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(IccLutRasterToSRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LittleCMSLut8)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPixelCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
