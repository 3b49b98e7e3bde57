// An A4 page of 2,000 annotations and 4 plot items to PDF bytes: our renderer and writer end to end,
// our writer alone replaying the renderer's drawing calls, Cairo's PDF surface drawing the same
// calls, and a memcpy of our output as the floor. Also pages of 2,000 and 10,000 filled rectangles
// through both writers, with each file's size beside zlib level 6 of our file written unfiltered
// (the size floor).
#include "BenchSmoke.h"
#include "CairoReplay.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/PDFPageSink.h"
#include "pdf_export/PDFStandardFonts.h"
#include "pdf_export/VectorPageRenderer.h"
#include "plots/PlotLabels.h"
#include "sample_data/FCSChannel.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <variant>

namespace {

using namespace kestrilo;

// The generator has a fixed seed, so with one standard library each run draws the same page and
// timings can be compared. The kind goes by i % 6: 2,000 annotations give 334 rectangles, 334
// ellipses and 333 of each other kind.
Layout benchPage() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, 760), y(0, 1080), s(4, 60), unit(0, 1);
    static const char* kColours[] = {"#1565c0", "#e53935", "#43a047", "#fdd835", "#333333"};
    std::vector<Annotation> annots;
    for (int i = 0; i < 2000; ++i) {
        Annotation a;
        a.id = "a" + std::to_string(i);
        a.x = x(rng), a.y = y(rng), a.w = s(rng), a.h = s(rng);
        // Five colours against six kinds, so each kind meets each colour. The width follows the
        // kind, since 3 divides 6: rectangles and arrows get 1, ellipses and polygons 2, lines and
        // curves 3.
        a.color = kColours[i % 5], a.size = 1 + i % 3;
        switch (i % 6) {
            // Every second rectangle is turned: i = 0 and 12 get 15, i = 6 and 18 get 0.
            case 0: a.type = "rect", a.fillColor = kColours[(i + 1) % 5], a.rotation = i % 12 == 0 ? 15 : 0; break;
            case 1: a.type = "ellipse", a.fillColor = kColours[(i + 2) % 5], a.fillOpacity = 0.5; break;
            // The end point is built on a.x and a.y, so those must be set before the switch. Every
            // second line is dotted: i = 2 is solid, i = 8 dotted, i = 14 solid.
            case 2: a.type = "line", a.x2 = *a.x + s(rng), a.y2 = *a.y + s(rng), a.lineDash = i % 4 == 0 ? "dot" : "solid"; break;
            case 3: a.type = "arrow", a.x2 = *a.x + s(rng), a.y2 = *a.y + s(rng); break;
            case 4: {
                a.type = "polygon", a.closed = true, a.fillColor = kColours[i % 5];
                std::vector<std::vector<double>> pts;
                // Six random corners, each 4 to 60 right of and below the annotation's origin.
                // They are not sorted around a centre, so an outline may cross itself.
                for (int k = 0; k < 6; ++k) pts.push_back({*a.x + s(rng), *a.y + s(rng)});
                a.points = pts;
                break;
            }
            default: {
                a.type = "bezier";
                BezierCmd2 m, c;
                // One S-shaped curve, 40 wide: it starts and ends at the same y, with one control
                // point 20 to each side of that line.
                m.cmd = "M", m.x = *a.x, m.y = *a.y;
                c.cmd = "C", c.x1 = *a.x + 10, c.y1 = *a.y - 20, c.x2 = *a.x + 30, c.y2 = *a.y + 20, c.x = *a.x + 40, c.y = *a.y;
                a.commands = std::vector<BezierCmd2>{m, c};
            }
        }
        annots.push_back(std::move(a));
    }
    std::vector<PlotItem> items;
    for (int i = 0; i < 4; ++i) {
        PlotItem p;
        // A grid of two by two. The last plot, i = 3, starts at 400, 420 and ends at 760, 780,
        // inside the 794 by 1123 page.
        p.id = "L" + std::to_string(i), p.x = 20 + 380 * (i % 2), p.y = 20 + 400 * (i / 2), p.w = 360, p.h = 360;
        p.xChan = 0, p.yChan = 1, p.graphType = i % 2 ? "hist" : "dot", p.minorTicksVisible = true;
        items.push_back(p);
    }
    Layout layout;
    // The same size returns as the bounds in recorded() and, times 0.75, as the MediaBox in
    // ourWriterFile(). Change them together, or the rows no longer draw the same page.
    layout.paper = "794x1123";
    layout.annots = CowList<Annotation>(annots);
    layout.items = CowList<PlotItem>(items);
    return layout;
}

// Holds the page and the inputs its plots need, built once so that drawing it costs no set-up.
// draw() is const and takes any sink, which lets the PDF builder and the recorder receive the same
// page.
struct Scene {
    Layout layout = benchPage();
    // Channels 0 and 1 are the ones the plots name as xChan and yChan.
    std::vector<FCSChannel> chans{FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "SSC-A", "", 32, 262144)};
    FlowWorkspace ws;
    FileWs fileWs;
    std::vector<PDFVectorExport::HistSeriesInput> series;
    std::vector<uint8_t> cloud = std::vector<uint8_t>(256 * 256 * 4);
    std::vector<PlotLabels::Label> labels{PlotLabels::Label("xlab", "FSC-A", 150, 330, 0, 10, "#000000", false, false)};
    Scene() {
        std::mt19937 rng(3);
        std::normal_distribution<float> v(80000, 20000);
        PDFVectorExport::HistSeriesInput s;
        for (int i = 0; i < 50000; ++i) s.x.push_back(v(rng));
        s.fillColor = "#2f6fed", s.fillAlpha = 0.25, s.lineColor = "#2f6fed", s.lineWidth = 1.5;
        series = {s};
        // 37 and 251 share no factor, so the bytes run through 0 to 250 once and then repeat every
        // 251 bytes: patterned pixels, not a flat image.
        for (size_t i = 0; i < cloud.size(); ++i) cloud[i] = uint8_t(i * 37 % 251);
    }
    // Each plot gets the same labels, histogram series and pixel cloud, whichever item is asked
    // for.
    void draw(VectorDrawSink& sink, double pageH, const SelectionExportGeometry::Bounds& bounds) const {
        VectorPageRenderer::drawLayoutContent(
            sink, pageH, layout, bounds,
            [&](const PlotItem& it) {
                VectorPageRenderer::drawPlotItem(
                    sink, pageH, it, 0, 0, ws, fileWs, chans, labels, false, series,
                    [&](const PlotItem&, const VectorPageRenderer::Area&) {
                        return std::optional(VectorPageRenderer::Pixels{cloud, 256, 256});
                    },
                    {});
            },
            [&](const Annotation& a) {
                (void)VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), pageH, a, 0, 0, {});
            },
            [] { return false; });
    }
};

// Built at the first call and kept to the end of the process, so references to it stay valid.
const Scene& scene() {
    static const Scene s;
    return s;
}

using bench_cairo::Op;
using bench_cairo::Recorder;
using bench_cairo::cairoFile;
using bench_cairo::cairoImages;

// The renderer runs once here. The replaying rows then time a writer alone, on identical calls.
const Recorder& recorded() {
    static const Recorder r = [] {
        Recorder rec;
        scene().draw(rec, 1123, {0, 0, 794, 1123});
        rec.link();
        return rec;
    }();
    return r;
}

std::vector<uint8_t> ourFile() {
    PDFPackageBuilder::Host host;
    host.isCancelled = [] { return false; };
    // The layout handed to the callback goes unused: it is the scene's own, passed to build()
    // below, and the scene also holds the series, labels and pixels the plots need.
    host.drawContent = [](VectorDrawSink& sink, const Layout&, const PDFPageGeometry& g) {
        scene().draw(sink, g.bounds.H(), g.bounds);
    };
    return *PDFPackageBuilder::build({scene().layout}, host);
}

void BM_PageToPdfBytes(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = ourFile();
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PageToPdfBytes)->Unit(benchmark::kMillisecond);

// Compression is set before any stream exists. The rest follows the references between objects:
// fonts, a number for the page tree, the replayed content, the page, the tree, and the catalog
// that build() starts from.
std::vector<uint8_t> ourWriterFile(const Recorder& rec, bool compress) {
    PDFWriter writer;
    writer.setCompressStreams(compress);
    const auto fonts = PDFStandardFonts::registerAll(writer);
    // The page names its parent and the tree names the page, so the tree's number is reserved now
    // and its object filled in once the page has one.
    const int64_t pages = writer.newObject();
    PDFPageSink sink(writer, fonts);
    // Pixels at 96 to the inch become points at 72: 794 * 0.75 = 595.5 and 1123 * 0.75 = 842.25,
    // the MediaBox below.
    sink.setPageScale(0.75, 0.75);
    for (const Op& op : rec.ops) {
        switch (op.kind) {
            case Op::move: sink.moveTo(op.v[0], op.v[1]); break;
            case Op::line: sink.lineTo(op.v[0], op.v[1]); break;
            case Op::curve: sink.curveTo(op.v[0], op.v[1], op.v[2], op.v[3], op.v[4], op.v[5]); break;
            case Op::close: sink.closeSubpath(); break;
            // The recorder keeps its arguments as numbers, so the flag is turned back into a bool
            // here.
            case Op::fill: sink.fillPath(op.v[0], op.v[1], op.v[2], op.v[3], op.v[4] != 0); break;
            case Op::stroke: sink.strokePath(op.v[0], op.v[1], op.v[2], op.v[3], op.v[4]); break;
            case Op::image: sink.drawImage(*op.rgba, op.w, op.h, op.v[0], op.v[1], op.v[2], op.v[3]); break;
            case Op::glyphs:
                // The slots are not in argument order: v[2] goes before v[0] and v[1]. The three
                // flags and the 0 are fixed here, not read from the op.
                sink.drawStandardText(op.text, false, false, false, op.v[2], op.v[0], op.v[1], 0, op.v[3], op.v[4], op.v[5]);
                break;
        }
    }
    const int64_t content = sink.finishContentObject();
    const int64_t page = writer.addObject(PDFValue::dict(
        {{"Type", PDFValue::name("Page")}, {"Parent", PDFValue::ref(pages)},
         {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::number(595.5), PDFValue::number(842.25)})},
         {"Resources", sink.resourcesValue()}, {"Contents", PDFValue::ref(content)}}));
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({PDFValue::ref(page)})},
                                            {"Count", PDFValue::integer(1)}}));
    const int64_t catalog = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}}));
    return writer.build(catalog);
}

// zlib level 6 of the whole file as written without compression.
double zlib6Floor(const Recorder& rec) {
    // The floor covers the whole file, object syntax included, not the content stream alone.
    const std::vector<uint8_t> plain = ourWriterFile(rec, false);
    // Passed in as the room in `out` and overwritten by compress2 with the compressed length,
    // which is what gets returned. compressBound gives the worst case, so the output fits.
    uLongf bound = compressBound(uLong(plain.size()));
    std::vector<uint8_t> out(bound);
    compress2(out.data(), &bound, plain.data(), uLong(plain.size()), 6);
    return double(bound);
}

// Called after the timed loop, because it writes and compresses a whole file of its own. Cairo's
// rows are also measured against our file's floor, so the ratios share a denominator: 120,000
// bytes over a floor of 100,000 shows 1.2.
void sizeCounters(benchmark::State& state, const Recorder& rec, size_t bytes) {
    const double floor = zlib6Floor(rec);
    state.counters["file_bytes"] = double(bytes);
    state.counters["zlib6_floor_bytes"] = floor;
    state.counters["over_floor"] = double(bytes) / floor;
}



void BM_CairoPdfSamePaths(benchmark::State& state) {
    const Recorder& rec = recorded();
    // Made before the loop and reused by each round, so creating them is not timed. This function
    // owns them and releases them after the last round.
    const std::vector<cairo_surface_t*> images = cairoImages(rec);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = cairoFile(rec, images);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    for (cairo_surface_t* s : images) cairo_surface_destroy(s);
    sizeCounters(state, rec, bytes);
}
BENCHMARK(BM_CairoPdfSamePaths)->Unit(benchmark::kMillisecond);

// A page of `count` filled rectangles of five colours, as the renderer would call the sink.
const Recorder& rectangles(int64_t fullCount) {
    // The smoke run takes the small size. The cache is keyed by the count really used, so there
    // the 2,000 and 10,000 rows share one page of 50.
    const int64_t count = bench_smoke::size(fullCount, int64_t(50));
    static std::map<int64_t, Recorder> pages;
    // Adding to a std::map leaves references to its other entries valid, so a row may keep its
    // page while another is made.
    Recorder& rec = pages[count];
    if (!rec.ops.empty()) return rec;
    // Seeded afresh for each page, so the page of 2,000 equals the first 2,000 rectangles of the
    // page of 10,000.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(0, 760), y(0, 1080), s(2, 30);
    for (int64_t i = 0; i < count; ++i) {
        const double l = x(rng), t = y(rng), w = s(rng), h = s(rng);
        rec.moveTo(l, t), rec.lineTo(l + w, t), rec.lineTo(l + w, t + h), rec.lineTo(l, t + h), rec.closeSubpath();
        // k steps through 0, 0.25, 0.5, 0.75 and 1, raising the first colour component while the
        // third falls: i = 1 gives 0.25, 0.3, 0.75.
        const double k = double(i % 5) / 4;
        rec.fillPath(k, 0.3, 1 - k, 1, false);
    }
    return rec;
}

// One row: `write` makes the file at each iteration; its size goes beside the floor.
template <class Write>
void fileRow(benchmark::State& state, const Recorder& rec, Write write) {
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = write();
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    sizeCounters(state, rec, bytes);
}

void BM_OurWriterSamePaths(benchmark::State& state) {
    // recorded() is evaluated as an argument before the loop starts, so the recording is not
    // timed; the call inside the lambda finds it ready.
    fileRow(state, recorded(), [] { return ourWriterFile(recorded(), true); });
}
BENCHMARK(BM_OurWriterSamePaths)->Unit(benchmark::kMillisecond);

void BM_OurWriterRectangles(benchmark::State& state) {
    const Recorder& rec = rectangles(state.range(0));
    fileRow(state, rec, [&] { return ourWriterFile(rec, true); });
}
BENCHMARK(BM_OurWriterRectangles)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The writer as it was before it compressed: the same calls, streams stored.
void BM_OurWriterRectanglesStored(benchmark::State& state) {
    const Recorder& rec = rectangles(state.range(0));
    fileRow(state, rec, [&] { return ourWriterFile(rec, false); });
}
BENCHMARK(BM_OurWriterRectanglesStored)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CairoPdfRectangles(benchmark::State& state) {
    const Recorder& rec = rectangles(state.range(0));
    // The image list is empty because a rectangle page records path and fill calls alone.
    fileRow(state, rec, [&] { return cairoFile(rec, {}); });
}
BENCHMARK(BM_CairoPdfRectangles)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfOurFile(benchmark::State& state) {
    // The file is made once, ahead of the loop, so the rounds time nothing but the copy.
    const std::vector<uint8_t> file = ourFile();
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated
        // copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyOfOurFile);

}  // namespace

BENCHMARK_MAIN();
