// Decoding 24-megapixel JPEG files (4:2:0 baseline, 4:4:4 extended sequential) with our decoder and with
// libjpeg-turbo as the peer, and converting 24 megapixels to sRGB through a matrix/TRC and a lookup-table
// ICC profile, pixel by pixel and as a whole raster, beside LittleCMS at 8 bits (the peer) and a plain copy
// of the same pixels. Rates are in megapixels per second. Also a small picture behind 4 MB of table
// segments, and the peak memory of decoding the largest frame taken. And an A4 figure page at 150 and
// 300 dpi as PNG through libpng, beside the stored encoder and a copy of the pixels, with zlib level 6
// of the raw pixels as the size floor.
#include "image/ICCProfile.h"
#include "BenchSmoke.h"
#include "image/JPEGDecoder.h"
#include "image/PNGWriter.h"
#include "vector_common/PNGEncoder.h"

#include "IccFixture.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using namespace kestrilo;

// The second number of each pair is for a shortened run. The rows of picture() are kWidth pixels
// long, so encode() steps through it by kWidth even when it codes a smaller image.
const int kWidth = bench_smoke::size(6000, 320), kHeight = bench_smoke::size(4000, 240);
const double kMegapixels = kWidth * double(kHeight) / 1e6;

// Photograph-like content: smooth shading, some edges and a little sensor noise.
const std::vector<uint8_t>& picture() {
    // Built on first use and then shared, so the encoder and the colour conversions work from the
    // same pixels and a filtered run without them pays nothing. The fixed seed makes the noise,
    // and so the compressed sizes, repeat between runs.
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
        std::mt19937 random(5);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Each channel gets its own frequency, so the three differ and chroma is not
                    // flat. The value stays between 38 and 218 here.
                    double v = 128 + 90 * std::sin(x * (0.002 + 0.001 * c) + y * 0.003) * std::cos(y * 0.0017 * (c + 1));
                    // Tiles of 300 × 200 pixels whose column and row indices sum to a multiple of
                    // 7 are pulled towards a lighter tone, which gives hard edges: x = 2100, y = 0
                    // gives 7 + 0, so that tile is changed. The shading there falls between 129
                    // and 219.
                    if (((x / 300) + (y / 200)) % 7 == 0) v = 0.5 * v + 110;
                    // The remainder is 0 to 8, so the noise runs from -4 to 4. With the ranges
                    // above the sum stays between 34 and 223, and the clamp below is only a guard
                    // for the cast to a byte.
                    v += double(random() % 9) - 4;
                    out[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(std::clamp(v, 0.0, 255.0));
                }
        return out;
    }();
    return rgb;
}

// Compresses the top left width × height pixels of picture() at quality 90 into memory. Width and
// height must not exceed kWidth and kHeight, because rows are read straight from the picture. The
// sampling factors are those of luma against chroma at 1 × 1: (2, 2) gives 4:2:0 and (1, 1) gives
// 4:4:4.
std::vector<uint8_t> encode(int hSampling, int vSampling, int width = kWidth, int height = kHeight) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard handler ends the process on a fatal error, so no return codes are checked
    // below.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and replaces it as the output grows.
    // Buffer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before this call, and they overwrite the
    // sampling factors, so those are set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.comp_info[0].h_samp_factor = hSampling;
    info.comp_info[0].v_samp_factor = vSampling;
    jpeg_start_compress(&info, TRUE);
    const std::vector<uint8_t>& rgb = picture();
    while (info.next_scanline < info.image_height) {
        // The stride is kWidth, not width: a 64 pixel wide image takes the first 64 pixels of each
        // picture row. The cast is needed because the row type is not const; the compressor only
        // reads from it.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    // The buffer came from malloc inside libjpeg and belongs to the caller, and
    // jpeg_destroy_compress does not release it, so it is freed here once copied.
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
        // The search starts after the two bytes of the start marker and stops at the first match,
        // so only the frame header is changed. The entropy-coded data needs no change, since 8-bit
        // baseline coding is also valid extended sequential coding.
        for (size_t i = 2; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xC0) {
                f[i + 1] = 0xC1;
                break;
            }
        return f;
    }();
    return file;
}

// Callers whose image is not the full picture must pass its own size, or the rate is scaled by the
// wrong pixel count.
void setRate(benchmark::State& state, double megapixels = kMegapixels) {
    state.counters["Mpx/s"] = benchmark::Counter(megapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void decodeOurs(benchmark::State& state, const std::vector<uint8_t>& file, double megapixels = kMegapixels) {
    for (auto _ : state) {
        auto image = JPEGDecoder::decode(ByteView(file));
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
    setRate(state, megapixels);
}

void decodeLibjpegTurbo(benchmark::State& state, const std::vector<uint8_t>& file, double megapixels = kMegapixels) {
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
        jpeg_read_header(&info, TRUE);
        // The output size is settled by this call, so the pixel buffer is sized after it. Three
        // bytes per pixel fit because a three-component YCbCr file is decoded to RGB by default.
        jpeg_start_decompress(&info);
        // A fresh image, as ours returns.
        std::vector<uint8_t> pixels(size_t(info.output_width) * info.output_height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &pixels[size_t(info.output_scanline) * info.output_width * 3];
            // Writes one row directly into its place in the image and advances output_scanline,
            // which ends the loop.
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    setRate(state, megapixels);
}

// A 64 × 64 picture behind 200,000 Huffman table segments (4 MB) that its own tables replace.
const std::vector<uint8_t>& manyTables() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f = encode(2, 2, 64, 64);
        std::vector<uint8_t> tables;
        for (int i = 0; i < 200000; ++i) {
            // One segment is 22 bytes: the marker (2) and a length of 20, which covers itself (2),
            // the class and slot byte (1), 16 code counts and one symbol. The counts start 0, 1,
            // so there is a single code, two bits long. As i runs 0, 1, 2, 3 the class and slot
            // byte is 0x00, 0x10, 0x01, 0x11, so the segments rewrite four tables in turn.
            tables.insert(tables.end(), {0xFF, 0xC4, 0, 20, uint8_t((i % 2) << 4 | (i / 2) % 2), 0, 1});
            tables.insert(tables.end(), 14, 0);
            tables.push_back(uint8_t(i % 200));
        }
        for (size_t i = 2; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xC4) {
                // Inserted before the first table segment, so the file's own tables come later and
                // are the ones in force at the scan. Placed after them, the dummy tables would
                // make the picture undecodable.
                f.insert(f.begin() + std::ptrdiff_t(i), tables.begin(), tables.end());
                break;
            }
        return f;
    }();
    return file;
}

// The picture is 64 × 64, or 0.004096 megapixels; the default of 24 would overstate the rate
// several thousand times.
void JpegOursManyTableSegments(benchmark::State& state) { decodeOurs(state, manyTables(), 64 * 64 / 1e6); }
void JpegLibjpegTurboManyTableSegments(benchmark::State& state) { decodeLibjpegTurbo(state, manyTables(), 64 * 64 / 1e6); }
BENCHMARK(JpegOursManyTableSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegLibjpegTurboManyTableSegments)->Unit(benchmark::kMillisecond);

// The largest frame the decoder takes (64 Mpx, CMYK) in 1 MB: every block one DC code bit and one end
// of block bit. Reports the peak resident memory the decode adds (the process's high-water mark,
// reset before each decode).
std::vector<uint8_t> smallestLargeFrame() {
    std::vector<uint8_t> f{0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    f.insert(f.end(), 64, 1);
    // Length 20 is 8 bytes plus 3 for each of 4 components, and 0x1F40 is 8000, for both height
    // and width. Each component then has sampling 1 × 1, so none is stored at reduced size.
    f.insert(f.end(), {0xFF, 0xC0, 0, 20, 8, 0x1F, 0x40, 0x1F, 0x40, 4});
    for (uint8_t id = 1; id <= 4; ++id) f.insert(f.end(), {id, 0x11, 0});
    for (uint8_t tc : {0x00, 0x10}) {  // one code of one bit: DC category 0, AC end of block
        f.insert(f.end(), {0xFF, 0xC4, 0, 20, tc, 1});
        f.insert(f.end(), 15, 0);
        f.push_back(0);
    }
    f.insert(f.end(), {0xFF, 0xDA, 0, 14, 4, 1, 0, 2, 0, 3, 0, 4, 0, 0, 63, 0});
    // There are 1000 × 1000 blocks for each of 4 components at 2 bits each, which is 1,000,000
    // bytes. The only code in each table is the single bit 0, so zero bytes decode as a zero DC
    // difference and an end of block, over and over. No byte is 0xFF, so no stuffing is needed.
    f.insert(f.end(), size_t(8000 / 8) * (8000 / 8) * 4 * 2 / 8, 0);
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// Returns the process's peak resident size in KiB, or -1 when the status file or its line is not
// there.
int64_t residentPeakKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    int64_t kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atoll(line + 6);
    std::fclose(status);
    return kib;
}

void JpegOursLargestFramePeakMemory(benchmark::State& state) {
    const std::vector<uint8_t> file = smallestLargeFrame();
    double peakMiB = 0;
    for (auto _ : state) {
        // Writing 5 resets the high-water mark to the current resident size on Linux. It has to
        // come before the first reading, so that the difference covers this decode and not an
        // earlier, higher peak.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const int64_t before = residentPeakKiB();
        auto image = JPEGDecoder::decode(ByteView(file));
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        // Keeps the largest growth over the iterations, converted from KiB to MiB.
        peakMiB = std::max(peakMiB, double(residentPeakKiB() - before) / 1024);
    }
    state.counters["peak MiB"] = peakMiB;
    state.counters["file MiB"] = double(file.size()) / (1024 * 1024);
}
BENCHMARK(JpegOursLargestFramePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(3));

void JpegOurs420Baseline(benchmark::State& state) { decodeOurs(state, baseline420()); }
void JpegLibjpegTurbo420Baseline(benchmark::State& state) { decodeLibjpegTurbo(state, baseline420()); }
void JpegOurs444Extended(benchmark::State& state) { decodeOurs(state, extended444()); }
void JpegLibjpegTurbo444Extended(benchmark::State& state) { decodeLibjpegTurbo(state, extended444()); }
BENCHMARK(JpegOurs420Baseline)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(JpegLibjpegTurbo420Baseline)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(JpegOurs444Extended)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(JpegLibjpegTurbo444Extended)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));

const std::vector<uint8_t>& matrixProfileBytes() {
    static const auto bytes = testing::srgbLikeProfile().build();
    return bytes;
}

const std::vector<uint8_t>& lutProfileBytes() {
    static const auto bytes = [] {
        testing::IccBuilder p;
        p.pcs = "Lab ";
        // The function gives the table's output j for input position at. Output 0 is a weighted
        // lightness from 0.1 for black to 0.9 for white; the other two are channel differences
        // around 0.5, so greys stay neutral. Input (1, 0, 0) gives 0.34, 0.75 and 0.5.
        p.tag("A2B0", testing::lutTag(true, 3, 3, 17, [](const std::vector<double>& at, int j) {
            if (j == 0) return 0.1 + 0.8 * (0.3 * at[0] + 0.6 * at[1] + 0.1 * at[2]);
            return 0.5 + 0.25 * (j == 1 ? at[0] - at[1] : at[1] - at[2]);
        }, 256));
        p.tag("wtpt", testing::xyzTag(0.9642, 1.0, 0.8249));
        return p.build();
    }();
    return bytes;
}

// Parsed once and shared. The bytes are static too, so the view handed to the parser stays valid
// for as long as the profile exists.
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
        // The profile is rebuilt from the parsed one's parts with the clock stopped, so neither
        // parsing nor construction counts, and nothing cached in one iteration reaches the next.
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
                // Adding 0.5 before the cast rounds to nearest instead of cutting down: 0.5 × 255
                // is 127.5 and becomes 128.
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
        // Created and deleted inside the loop, so its set-up is part of the time; the two profiles
        // are opened once, outside it.
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        if (!t) {
            state.SkipWithError("LittleCMS refused the profile");
            break;
        }
        // The count is in pixels, not bytes, hence the division by 3.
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
        // Tells the compiler that the written memory may be read, so the repeated copies cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    setRate(state);
}
BENCHMARK(IccMatrixTRCToSRGB)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
// Timed by the wall clock because the raster's work runs on pool threads, which the calling
// thread's CPU time would miss.
BENCHMARK(IccMatrixTRCRasterToSRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LittleCMSMatrixTRC8)->Unit(benchmark::kMillisecond);
BENCHMARK(IccLutToSRGB)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::minTime(2));
BENCHMARK(IccLutRasterToSRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LittleCMSLut8)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPixelCopy)->Unit(benchmark::kMillisecond);

// An A4 page of figures at `dpi`: white paper, six panels of frames, ticks and translucent dot clouds.
struct FigurePage {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Size in bytes of the raw pixels compressed by zlib at level 6, the floor the PNG sizes are
    // compared with.
    size_t zlib6 = 0;
};

// Pages are kept by the resolution really used, so requests that come down to the same one share a
// page. References to map entries survive later insertions, so a returned page stays valid when
// another is added. Filled pixels mark a page as done.
const FigurePage& figurePage(int fullDpi) {
    const int dpi = bench_smoke::size(fullDpi, 20);
    static std::map<int, FigurePage> pages;
    FigurePage& page = pages[dpi];
    if (!page.rgba.empty()) return page;
    // At 300 dpi this gives 2481 × 3507 pixels, about 34.8 MB of RGBA.
    page.width = int64_t(std::lround(8.27 * dpi)), page.height = int64_t(std::lround(11.69 * dpi));
    page.rgba.assign(size_t(page.width * page.height * 4), 255);
    std::mt19937 random(9);
    const int64_t panelW = page.width / 2, panelH = page.height / 3;
    for (int panel = 0; panel < 6; ++panel) {
        // Panels lie in two columns and three rows, each with a margin of an eighth of its cell.
        // At 300 dpi a cell is 1240 × 1169, so panel 3 (column 1, row 1) starts at 1395, 1315.
        const int64_t left = (panel % 2) * panelW + panelW / 8, top = (panel / 2) * panelH + panelH / 8;
        const int64_t w = panelW * 3 / 4, h = panelH * 3 / 4;
        auto put = [&](int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
            uint8_t* p = &page.rgba[size_t((y * page.width + x) * 4)];
            // Averages the colour with what is there, like 50 % opacity: black on white gives 127,
            // and a second black gives 63. Overlapping dots therefore build up many shades, while
            // alpha stays 255.
            p[0] = uint8_t((p[0] + r) / 2), p[1] = uint8_t((p[1] + g) / 2), p[2] = uint8_t((p[2] + b) / 2);
        };
        for (int64_t x = left; x < left + w; ++x) put(x, top + h, 0, 0, 0), put(x, top, 0, 0, 0);
        for (int64_t y = top; y < top + h; ++y) put(left, y, 0, 0, 0), put(left + w, y, 0, 0, 0);
        // The deviation is an eighth of the panel, so the frame lies about four deviations from
        // the centre. A normal distribution has no limit, so put() drops whatever falls off the
        // page.
        std::normal_distribution<double> nx(double(left + w / 2), double(w) / 8), ny(double(top + h / 2), double(h) / 8);
        for (int dot = 0; dot < 40000; ++dot) put(int64_t(nx(random)), int64_t(ny(random)), 30, 90, 200);
    }
    // compressBound gives the worst-case size, so the output always fits. compress2 then
    // overwrites bound with the size actually used, which is what is kept.
    uLongf bound = compressBound(uLong(page.rgba.size()));
    std::vector<uint8_t> floor(bound);
    compress2(floor.data(), &bound, page.rgba.data(), uLong(page.rgba.size()), 6);
    page.zlib6 = bound;
    return page;
}

void sizeCounters(benchmark::State& state, const FigurePage& page, size_t bytes) {
    state.counters["file_bytes"] = double(bytes);
    state.counters["zlib6_floor_bytes"] = double(page.zlib6);
    state.counters["over_floor"] = double(bytes) / double(page.zlib6);
    // Counts raw pixel bytes rather than file bytes, so the throughput of the three page
    // benchmarks can be compared whatever size they write.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.rgba.size()));
}

void PngLibpngA4(benchmark::State& state) {
    // Fetched before the loop, so drawing the page and measuring its floor are not timed.
    const FigurePage& page = figurePage(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const auto png = encodePNG(page.rgba, page.width, page.height, double(state.range(0)));
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    sizeCounters(state, page, bytes);
}

void PngStoredEncoderA4(benchmark::State& state) {
    const FigurePage& page = figurePage(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const auto png = PNGEncoder::encode(page.rgba, page.width, page.height, double(state.range(0)));
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    sizeCounters(state, page, bytes);
}

void PngPixelsMemcpyA4(benchmark::State& state) {
    const FigurePage& page = figurePage(int(state.range(0)));
    std::vector<uint8_t> copy(page.rgba.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.rgba.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // The copy's size is the raw page, so over_floor here shows how far zlib shrinks these pixels.
    sizeCounters(state, page, copy.size());
}
// For each resolution the three benchmarks share one page, drawn by whichever of them runs first.
BENCHMARK(PngLibpngA4)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(PngStoredEncoderA4)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(PngPixelsMemcpyA4)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
