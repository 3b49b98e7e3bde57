// Parsing and interpreting a 50-page vector PDF written by the tests' fixture writer, beside the
// floor (zlib inflating the same content streams alone), our inflater on those streams, and a peer
// (pdftotext reading the file, when installed; its time includes starting the process); and pages
// of text set in bitmap fonts shared by the whole document, as TeX writes them, at two lengths.
#include "pdf_import/ContentInterpreter.h"
#include "BenchSmoke.h"
#include "pdf_import/Inflate.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"

#include "CountingSink.h"
#include "PdfFixtureWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <sys/resource.h>

using namespace kestrilo;

namespace {

// Each page gets its own stream, because the page number shifts the markers. The outer q and the
// final Q bracket the cm translation, so nothing leaks out of the content.
std::string pageContent(int page) {
    // Plot-like vector content: axes, ticks, a few hundred markers and curves, colours and states.
    std::string c = "q 1 0 0 1 40 40 cm 0.5 w 0 0 0 RG 0 0 m 500 0 l S 0 0 m 0 700 l S\n";
    for (int k = 0; k < 1500; ++k) {
        // The steps 37 and 53 share no factor with 500 and 700, so a position would repeat only
        // after 3,500 markers and the 1,500 of a page are all distinct. Page 2, k = 3 gives x =
        // 133 and y = 173.
        const int x = (k * 37 + page * 11) % 500, y = (k * 53 + page * 7) % 700;
        switch (k % 4) {
        case 0: c += std::to_string(k % 7) + " 0.25 0.5 rg " + std::to_string(x) + " " + std::to_string(y) + " 3 3 re f\n"; break;
        case 1: c += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 5) + " " + std::to_string(y + 9) +
                     " l S\n"; break;
        // The colour set by k lives inside its own q/Q pair, so this case also makes the
        // interpreter save and restore the graphics state 375 times a page.
        case 2: c += "q 0.2 0.4 0.6 0.1 k " + std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 4) +
                     " " + std::to_string(y) + " " + std::to_string(x + 4) + " " + std::to_string(y + 4) + " " +
                     std::to_string(x) + " " + std::to_string(y + 4) + " c h f Q\n"; break;
        // The dash is set and then reset to solid, since no q/Q surrounds this case and the line
        // segments of case 1 would otherwise come out dashed.
        default: c += "[2 1] 0 d " + std::to_string(x) + " " + std::to_string(y) + " 6 2 re S [] 0 d\n"; break;
        }
    }
    return c + "Q\n";
}

// Holds the same pages in the forms the rows need: the whole file in memory, the file on disk for
// the external process, and the bare content streams. streams[k] and sizes[k] belong to the same
// page.
struct Fixture {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> streams;  // compressed content streams
    // Uncompressed length of each stream, which a zlib stream does not carry and uncompress needs
    // to know beforehand.
    std::vector<size_t> sizes;
    std::string path;

    Fixture() {
        kestrilo::testing::PdfFixtureWriter w;
        std::vector<std::string> contents;
        for (int p = 0; p < bench_smoke::size(50, 2); ++p) contents.push_back(pageContent(p));
        w.addPages(contents, true);
        file = w.write();
        for (const std::string& c : contents) {
            streams.push_back(kestrilo::testing::zlibCompress(kestrilo::testing::bytesOf(c)));
            sizes.push_back(c.size());
        }
        path = (std::filesystem::temp_directory_path() / "sorvane-bench-50-pages.pdf").string();
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before another process opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
};

// Built on the first call and kept until the program ends. Callers fetch it before their timing
// loop, so writing and compressing the pages is not counted in a row.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

using kestrilo::bench::CountingSink;

void BM_OpenParseAndInterpret(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const auto doc = PDFDocument2::open(ByteView(f.file));
        CountingSink sink;
        // The pages are interpreted for what they send to the sink; the returned value is not
        // needed. Reading sink.painted afterwards keeps the work from being optimised away.
        for (const auto& page : doc->pages()) (void)interpretPageContent(*doc, page, sink);
        benchmark::DoNotOptimize(sink.painted);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

void BM_ZlibInflateStreamsFloor(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        for (size_t k = 0; k < f.streams.size(); ++k) {
            // The one buffer serves every stream. Shrinking a vector keeps its capacity, so after
            // the first round this no longer allocates, and the row stays close to the inflating
            // alone.
            out.resize(f.sizes[k]);
            // uncompress reads n as the room available and overwrites it with the length produced,
            // so it has to be set again for each stream.
            uLongf n = out.size();
            uncompress(out.data(), &n, f.streams[k].data(), f.streams[k].size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    // The rate is taken over the size of the whole file, not of the streams, so that this row's
    // bytes per second compare directly with those of the rows that read the file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

void BM_OwnInflateStreams(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        for (const auto& s : f.streams) benchmark::DoNotOptimize(inflateAllowingZlibHeader(ByteView(s)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

void BM_PdftotextPeer(benchmark::State& state) {
    const Fixture& f = fixture();
    // The shell's command -v returns non-zero when the program is not found. The row is then
    // reported as skipped, and the return comes before the timing loop is entered.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        state.SkipWithError("pdftotext is not installed");
        return;
    }
    const std::string command = "pdftotext -q " + f.path + " /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

// The importer's whole page road (painters, clean-up, decoding) on one thread, page after page...
void BM_ImportPagesOneThread(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(ByteView(f.file));
        size_t annots = 0;
        for (int64_t i = 0; i < doc->pageCount(); ++i) {
            std::optional<SorPDFPagePayload> p = doc->payload(i, 0, 0, nullptr);
            // decodeAnnots takes over the page's annotations, so p->annots must not be read after
            // this. Summing the sizes gives the loop a result that depends on every page.
            annots += SorPDFImport::decodeAnnots(std::move(p->annots)).size();
        }
        benchmark::DoNotOptimize(annots);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

// ...and importAllPages, one page per worker of the shared pool.
void BM_ImportAllPagesAllThreads(benchmark::State& state) {
    const Fixture& f = fixture();
    // The returned pages are destroyed within the round, so freeing them is part of the measured
    // time.
    for (auto _ : state) benchmark::DoNotOptimize(SorPDFImport::importAllPages(ByteView(f.file)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

// A document as TeX writes one with bitmap fonts: three Type 3 fonts shared by every page, each
// glyph an image mask of some 40 x 60 pixels, and as many glyphs in a font as the document uses,
// which grows with its length (70 at 20 pages, 190 at 80). Every page sets 45 lines of text.
std::vector<uint8_t> texLikeDocument(int pageCount) {
    kestrilo::testing::PdfFixtureWriter w;
    // The cap of 200, reached at 85 pages, keeps the character codes within one byte: they start
    // at 33, so the last is 232.
    const int glyphs = std::min(30 + 2 * pageCount, 200);
    std::vector<int> fonts;
    for (int f = 0; f < 3; ++f) {
        std::string procs, names, widths;
        for (int k = 0; k < glyphs; ++k) {
            // Rows of an image mask are padded to whole bytes: a width of 36 gives a stride of 5,
            // and 48 gives 6. Widths run from 36 to 48 and heights from 52 to 62.
            const int width = 36 + (k * 7 + f) % 13, height = 52 + (k * 5 + f) % 11, stride = (width + 7) / 8;
            std::string bits(size_t(stride) * size_t(height), '\0');
            // A ring with a stem and a notch, different for each glyph and font.
            const double cx = width / 2.0, cy = height / 2.0, rx = width * 0.42, ry = height * 0.4;
            const double thick = 0.18 + 0.02 * ((k + f) % 5);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // r is the squared distance from the centre in units of the radii, so the
                    // ring's inner edge is squared as well: a thickness of 0.18 keeps r between
                    // 0.6724 and 1.
                    const double dx = (x - cx) / rx, dy = (y - cy) / ry, r = dx * dx + dy * dy;
                    const bool ring = r <= 1 && r >= (1 - thick) * (1 - thick);
                    // A bar 5 pixels wide starting at the left edge, one third or two thirds
                    // across, broken at one row in 17. The row depends on k, so glyphs with the
                    // same bar still differ.
                    const bool stem = x >= (k % 3) * width / 3 && x < (k % 3) * width / 3 + 5 && (y + k) % 17 != 0;
                    const bool notch = x > width * (k % 4 + 1) / 6 && y < height / 5;
                    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte
                    // 1 of the row.
                    if ((ring || stem) && !notch) bits[size_t(y * stride + x / 8)] |= char(0x80 >> (x % 8));
                }
            // An inline image paints the unit square, so the cm scales it to one glyph unit per
            // pixel. With d1 the glyph takes its colour from the text, and /D [1 0] makes the set
            // bits the painted ones. The mask goes in as raw bytes, zeros included, which the
            // string's stored length allows.
            const std::string proc = std::to_string(width + 4) + " 0 0 0 " + std::to_string(width) + " " +
                                     std::to_string(height) + " d1 q " + std::to_string(width) + " 0 0 " +
                                     std::to_string(height) + " 0 0 cm BI /W " + std::to_string(width) + " /H " +
                                     std::to_string(height) + " /IM true /BPC 1 /D [1 0] ID " + bits + " EI Q";
            char name[8];
            // Seven characters and the terminator fill the buffer exactly. The names run from
            // uni0041 to uni007C and go on at uni013C for k = 60, so no two in a font are alike.
            std::snprintf(name, sizeof name, "uni%04X", unsigned(k < 60 ? 0x41 + k : 0x100 + k));
            procs += "/" + std::string(name) + " " + std::to_string(w.addStream("", proc)) + " 0 R ";
            names += "/" + std::string(name) + " ";
            widths += std::to_string(width + 4) + " ";
        }
        // Glyph k has code 33 + k, so names and widths must stay in the same order. The matrix is
        // 1/80: at 9.8 points an advance of 40 units moves the text 4.9 points.
        fonts.push_back(w.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.0125 0 0 0.0125 0 0] "
                              "/FontBBox [0 0 60 70] /CharProcs << " + procs + ">> /Encoding << /Type /Encoding "
                              "/Differences [33 " + names + "] >> /FirstChar 33 /LastChar " + std::to_string(32 + glyphs) +
                              " /Widths [" + widths + "] /Resources << >> >>"));
    }
    // Every page names its parent, and the parent lists every page, so both numbers are reserved
    // here and the objects filled in once the kids are known.
    const int catalog = w.reserve(), pages = w.reserve();
    std::string kids;
    for (int p = 0; p < pageCount; ++p) {
        std::string content;
        for (int line = 0; line < 45; ++line) {
            std::string text;
            for (int c = 0; c < 70; ++c) {
                const int code = 33 + (p * 3 + line * 70 + c * 11) % glyphs;
                // Parentheses delimit a PDF string and the backslash escapes, so these three codes
                // need a backslash in front or the string would end early or lose a character.
                if (code == '(' || code == ')' || code == '\\') text += '\\';
                text += char(code);
            }
            // Lines take the three fonts in turn, so each page uses all of them. The baselines go
            // down from 740 to 80, within the 792-point page.
            content += "BT /F" + std::to_string(line % 3) + " 9.8 Tf 1 0 0 1 72 " + std::to_string(740 - line * 15) +
                       " Tm (" + text + ") Tj ET\n";
        }
        const int stream = w.addStream("", content, true);
        kids += std::to_string(w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] "
                                     "/Contents " + std::to_string(stream) + " 0 R /Resources << /Font << /F0 " +
                                     std::to_string(fonts[0]) + " 0 R /F1 " + std::to_string(fonts[1]) + " 0 R /F2 " +
                                     std::to_string(fonts[2]) + " 0 R >> >> >>")) + " 0 R ";
    }
    w.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    return w.write();
}

// Each length is built once and shared by the rows that ask for it. The returned reference stays
// valid when another length is added, because a std::map does not move its elements.
const std::vector<uint8_t>& texLikeFixture(int pageCount) {
    static std::map<int, std::vector<uint8_t>> files;
    auto it = files.find(pageCount);
    if (it == files.end()) it = files.emplace(pageCount, texLikeDocument(pageCount)).first;
    return it->second;
}

// Every page of the document through the whole page road on one thread: the time a page costs
// ("per_page", in seconds) should not grow with the length of the document.
void BM_TeXBitmapFontPagesOneThread(benchmark::State& state) {
    const int pageCount = bench_smoke::size(int(state.range(0)), 2);
    const std::vector<uint8_t>& file = texLikeFixture(pageCount);
    size_t annots = 0;
    for (auto _ : state) {
        std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(ByteView(file));
        // Reset each round, so that the "objects" counter holds the count of one import however
        // many rounds are run.
        annots = 0;
        for (int64_t i = 0; i < doc->pageCount(); ++i) {
            std::optional<SorPDFPagePayload> p = doc->payload(i, 0, 0, nullptr);
            annots += SorPDFImport::decodeAnnots(std::move(p->annots)).size();
        }
        benchmark::DoNotOptimize(annots);
    }
    // The rate flag multiplies the pages by the iterations and divides by the time; the inversion
    // turns pages per second into seconds per page. Twenty pages in 0.1 s a round give 0.005.
    state.counters["per_page"] = benchmark::Counter(double(pageCount), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    state.counters["objects"] = double(annots);
}

// The same through importAllPages, one page per worker of the shared pool.
void BM_TeXBitmapFontPagesAllThreads(benchmark::State& state) {
    const int pageCount = bench_smoke::size(int(state.range(0)), 2);
    const std::vector<uint8_t>& file = texLikeFixture(pageCount);
    for (auto _ : state) benchmark::DoNotOptimize(SorPDFImport::importAllPages(ByteView(file)));
    state.counters["per_page"] = benchmark::Counter(double(pageCount), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

// Eight pages, each holding a 64-megapixel image (8000 x 8000 grey, deflated): the peak resident
// size of the whole import, which the decoded-image budget keeps below 2 GiB.
void BM_PeakMemoryEightLargeImages(benchmark::State& state) {
    // Made once, before the first reading of the resident size, so the memory used to build the
    // file already counts in peakBeforeImport_MiB.
    static const std::vector<uint8_t> file = [] {
        const int side = bench_smoke::size(8000, 400);
        std::vector<uint8_t> pixels(uint64_t(side) * side);
        // A diagonal ramp of row plus column, wrapping at 256: with a side of 8000, pixel 8003 is
        // row 1, column 3 and gets 4.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / side + i % side) & 0xFF);
        const std::vector<uint8_t> packed = kestrilo::testing::zlibCompress(pixels, 1);
        kestrilo::testing::PdfFixtureWriter w;
        // The image is written as a single object, and all eight pages refer to it by this number.
        // Its data is already deflated, which is why the dictionary names the filter itself.
        const int image = w.addStream("/Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                                          " /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 8 /Filter /FlateDecode",
                                      std::string(packed.begin(), packed.end()));
        const int catalog = w.reserve(), pages = w.reserve();
        std::string kids;
        for (int p = 0; p < 8; ++p) {
            const int content = w.addStream("", "q 500 0 0 500 50 50 cm /I Do Q");
            kids += std::to_string(w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 600 600] "
                                         "/Contents " + std::to_string(content) + " 0 R /Resources << /XObject << /I " +
                                         std::to_string(image) + " 0 R >> >> >>")) + " 0 R ";
        }
        w.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 8 >>");
        w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
        w.setRoot(catalog);
        return w.write();
    }();
    struct rusage before {};
    // ru_maxrss is the highest value since the process started and never falls, so benchmarks run
    // earlier count in it too. The import's own effect shows only where the later reading exceeds
    // this one.
    getrusage(RUSAGE_SELF, &before);
    size_t withPixels = 0;
    for (auto _ : state) {
        const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(file));
        withPixels = 0;
        for (const auto& p : pages) {
            // Counts the annotations that came out with image data, which shows whether the images
            // were decoded or left empty, and so what the peak was spent on.
            for (const Annotation& a : p.annots) withPixels += a.dataUrl && !a.dataUrl->empty();
        }
    }
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB.
    state.counters["peakRSS_MiB"] = double(after.ru_maxrss) / 1024;
    state.counters["peakBeforeImport_MiB"] = double(before.ru_maxrss) / 1024;
    state.counters["imagesWithPixels"] = double(withPixels);
}

}  // namespace

BENCHMARK(BM_ImportPagesOneThread)->Unit(benchmark::kMillisecond);
// The pages are imported on pool threads, while the default CPU time covers the benchmark's own
// thread, so the wall clock is what counts here.
BENCHMARK(BM_ImportAllPagesAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
// The iteration count is fixed because the high-water mark cannot be measured afresh: more rounds
// would add time, not a new peak.
BENCHMARK(BM_PeakMemoryEightLargeImages)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(1))->UseRealTime();
// The two lengths give the pair of per_page values to compare: four times the pages, with 190
// glyphs a font against 70.
BENCHMARK(BM_TeXBitmapFontPagesOneThread)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeXBitmapFontPagesAllThreads)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenParseAndInterpret)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateStreamsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnInflateStreams)->Unit(benchmark::kMillisecond);
// The work happens in a child process, whose CPU time is not this thread's, so the row is timed by
// the wall clock.
BENCHMARK(BM_PdftotextPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
