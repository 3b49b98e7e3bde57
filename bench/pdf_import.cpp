// Parsing and interpreting a 50-page vector PDF written by the tests' fixture writer, beside the
// floor (zlib inflating the same content streams alone), our inflater on those streams, and a peer
// (pdftotext reading the file, when installed; its time includes starting the process).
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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

using namespace kestrilo;

namespace {

std::string pageContent(int page) {
    // Plot-like vector content: axes, ticks, a few hundred markers and curves, colours and states.
    std::string c = "q 1 0 0 1 40 40 cm 0.5 w 0 0 0 RG 0 0 m 500 0 l S 0 0 m 0 700 l S\n";
    for (int k = 0; k < 1500; ++k) {
        const int x = (k * 37 + page * 11) % 500, y = (k * 53 + page * 7) % 700;
        switch (k % 4) {
        case 0: c += std::to_string(k % 7) + " 0.25 0.5 rg " + std::to_string(x) + " " + std::to_string(y) + " 3 3 re f\n"; break;
        case 1: c += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 5) + " " + std::to_string(y + 9) +
                     " l S\n"; break;
        case 2: c += "q 0.2 0.4 0.6 0.1 k " + std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 4) +
                     " " + std::to_string(y) + " " + std::to_string(x + 4) + " " + std::to_string(y + 4) + " " +
                     std::to_string(x) + " " + std::to_string(y + 4) + " c h f Q\n"; break;
        default: c += "[2 1] 0 d " + std::to_string(x) + " " + std::to_string(y) + " 6 2 re S [] 0 d\n"; break;
        }
    }
    return c + "Q\n";
}

struct Fixture {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> streams;  // compressed content streams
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
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
};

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
            out.resize(f.sizes[k]);
            uLongf n = out.size();
            uncompress(out.data(), &n, f.streams[k].data(), f.streams[k].size());
            benchmark::DoNotOptimize(out.data());
        }
    }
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
            annots += SorPDFImport::decodeAnnots(std::move(p->annots)).size();
        }
        benchmark::DoNotOptimize(annots);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

// ...and importAllPages, one page per worker of the shared pool.
void BM_ImportAllPagesAllThreads(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(SorPDFImport::importAllPages(ByteView(f.file)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
}

// Eight pages, each holding a 64-megapixel image (8000 x 8000 grey, deflated): the peak resident
// size of the whole import, which the decoded-image budget keeps below 2 GiB.
void BM_PeakMemoryEightLargeImages(benchmark::State& state) {
    static const std::vector<uint8_t> file = [] {
        const int side = bench_smoke::size(8000, 400);
        std::vector<uint8_t> pixels(uint64_t(side) * side);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / side + i % side) & 0xFF);
        const std::vector<uint8_t> packed = kestrilo::testing::zlibCompress(pixels, 1);
        kestrilo::testing::PdfFixtureWriter w;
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
    getrusage(RUSAGE_SELF, &before);
    size_t withPixels = 0;
    for (auto _ : state) {
        const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(file));
        withPixels = 0;
        for (const auto& p : pages) {
            for (const Annotation& a : p.annots) withPixels += a.dataUrl && !a.dataUrl->empty();
        }
    }
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    state.counters["peakRSS_MiB"] = double(after.ru_maxrss) / 1024;
    state.counters["peakBeforeImport_MiB"] = double(before.ru_maxrss) / 1024;
    state.counters["imagesWithPixels"] = double(withPixels);
}

}  // namespace

BENCHMARK(BM_ImportPagesOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAllPagesAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemoryEightLargeImages)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(1))->UseRealTime();
BENCHMARK(BM_OpenParseAndInterpret)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateStreamsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnInflateStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdftotextPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
