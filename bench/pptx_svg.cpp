// PowerPoint export of 20 slides, each with 4 plots (picture, labels, tick labels, gate outlines)
// and 200 annotations, beside zipping the same parts stored (the floor of the package step); and
// reading a 5 MB SVG into annotations beside the XML parse of the same bytes alone. The package's size
// beside zlib level 6 of the same parts (the size floor), at 5 and 20 slides. And the SVG export of
// 1,000 and 10,000 paths (polygons, curves and ellipses, filled and stroked) beside writing the same
// bytes, a line at a time, into a string, and into a file.
#include "foundation/HugePages.h"
#include "BenchSmoke.h"
#include "foundation/XmlEventParser.h"
#include "plots/PlotLabels.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxPlotItem.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "pptx_svg/SVGExport.h"
#include "pptx_svg/SVGImport.h"
#include "pptx_svg/ZipWriter.h"
#include "workspace_model/Annotation.h"

#include "PptxBenchSlides.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

// One made-up plot in the shape PptxPlotItem::emit takes: a frame with its border and ticks, and
// three gates. It is built once per benchmark and copied for each plot.
PlotValue::Dict plotPayload() {
    PlotValue::List xTicks, yTicks, gates;
    for (int k = 0; k < 6; ++k) {
        // Six ticks 40 apart span the border exactly: x runs from 60 to 260, the border's 60 +
        // 200, and y from 8 to 208. Change the border and these have to move with it.
        xTicks.push_back(PlotValue::Dict{{"pos", 60.0 + 40 * k}, {"label", k == 0 ? "0" : "10" + std::string("³")}});
        yTicks.push_back(PlotValue::Dict{{"pos", 8.0 + 40 * k}, {"label", std::to_string(k * 50) + "K"}});
    }
    for (int g = 0; g < 3; ++g) {
        PlotValue::List pts;
        // Points are one flat list of x, y, x, y, so 48 points make 96 numbers. Gate 2 at p = 22
        // gives x = 70 + 60 + 22 = 152 and y = 20 + 154 % 150 = 24. The largest values, 177 and
        // 169, stay inside the border.
        for (int p = 0; p < 48; ++p) pts.push_back(70.0 + g * 30 + p), pts.push_back(20.0 + (p * 7) % 150);
        gates.push_back(PlotValue::Dict{{"pts", pts}, {"closed", true}, {"color", "#d62728"}, {"lineWidth", 1.0}});
    }
    return PlotValue::Dict{
        {"frame", PlotValue::Dict{{"border", PlotValue::Dict{{"x", 60.0}, {"y", 8.0}, {"w", 200.0}, {"h", 200.0}}},
                                  {"xTicks", xTicks},
                                  {"yTicks", yTicks}}},
        {"gates", gates}};
}

// Owns the slide builders and the picture bytes together. PptxPackage::build takes raw pointers to
// the slides, so an Export has to live until the archive is made.
struct Export {
    std::vector<std::unique_ptr<PptxSlideBuilder>> slides;
    PptxPackage::Media media;
};

Export buildSlides(const std::vector<std::vector<Annotation>>& annots, const PlotValue::Dict& payload,
                   const std::vector<uint8_t>& png) {
    Export e;
    int mediaCount = 0;
    // Stores the bytes under a fresh name and returns that name to the caller: image1.png,
    // image2.png and so on. Equal bytes are not merged, so one picture added for four plots takes
    // up four media entries. The numbering starts again with each Export.
    auto addMedia = [&](const std::vector<uint8_t>& bytes) {
        const std::string name = "image" + std::to_string(++mediaCount) + ".png";
        e.media[name] = bytes;
        return name;
    };
    const std::vector<PlotLabels::Label> labels{{"xlab", "FSC-A", 120, 250, 0, 11, "#000000", false, false},
                                                {"ylab", "SSC-A", 10, 150, -90, 11, "#000000", false, false},
                                                {"gstat_all", "Lymphocytes\n42.1%", 70, 12, 0, 9, "#d62728", true, true}};
    for (size_t s = 0; s < annots.size(); ++s) {
        auto slide = std::make_unique<PptxSlideBuilder>(960, 540, 1);
        // Four plots side by side, their left edges at 0, 240, 480 and 720 on the 960-wide slide.
        // The payload and the raster are handed over through callbacks that return copies, and the
        // raster's rectangle 60, 8, 200, 200 is the border from plotPayload.
        for (int p = 0; p < 4; ++p)
            PptxPlotItem::emit(
                *slide, 240.0 * p, 270, true, true, [&] { return std::optional(payload); }, labels,
                [&](bool, bool) { return std::optional(PptxPlotItem::Raster{png, 60, 8, 200, 200}); }, addMedia, {});
        for (const Annotation& a : annots[s]) PPTXExport::drawAnnot(*slide, a, 0, 0);
        e.slides.push_back(std::move(slide));
    }
    return e;
}

// zlib level 6 of every part of the package, as raw deflate data: what the archive's entries can
// shrink to at best at that level.
double zlib6PartsBytes(const Export& e) {
    double total = 0;
    const auto add = [&](const void* data, size_t size) {
        // compressBound gives the worst-case output size, so compress2 cannot run out of room. The
        // same variable then comes back holding the real compressed length, which is what gets
        // summed.
        uLongf bound = compressBound(uLong(size));
        std::vector<uint8_t> out(bound);
        compress2(out.data(), &bound, static_cast<const Bytef*>(data), uLong(size), 6);
        // The 6 taken off is the zlib wrapper, 2 bytes of header and 4 of checksum; it has nothing
        // to do with the compression level 6 above.
        total += double(bound) - 6;  // without the zlib header and checksum, as a ZIP entry stores it
    };
    // The sum covers slide XML, slide relationships and media. The ZIP's own headers and directory
    // are not in it, so even an archive deflated equally well comes out somewhat above this floor.
    for (const auto& slide : e.slides) {
        const std::string xml = slide->slideXml(), rels = slide->slideRelsXml();
        add(xml.data(), xml.size());
        add(rels.data(), rels.size());
    }
    for (const auto& [name, bytes] : e.media) add(bytes.data(), bytes.size());
    return total;
}

// A plot picture's worth of PNG bytes: a real encoding of a dot cloud, so its deflated size is honest.
std::vector<uint8_t> plotPicture() {
    // 200 by 200 pixels at 4 bytes each, 160,000 bytes, all 255: an opaque white ground. The dots
    // below write three bytes of a pixel and leave its alpha at 255.
    std::vector<uint8_t> rgba(size_t(200) * 200 * 4, 255);
    // The fixed seed gives the same cloud on each call, so sizes can be compared from run to run.
    std::mt19937 random(4);
    std::normal_distribution<double> v(100, 30);
    for (int i = 0; i < 6000; ++i) {
        // The normal distribution has no bounds, so its tails are clamped to the edge pixels;
        // without that the index below could leave the buffer. The largest index, (199 * 200 +
        // 199) * 4 = 159,996, still leaves room for its four bytes.
        const int x = std::clamp(int(v(random)), 0, 199), y = std::clamp(int(v(random)), 0, 199);
        uint8_t* p = &rgba[size_t((y * 200 + x) * 4)];
        p[0] = 30, p[1] = 90, p[2] = 200;
    }
    std::vector<uint8_t> png(rgba.size() + 1024);
    // n goes in as the buffer's capacity and comes back as the compressed length, to which the
    // vector is then cut. The extra 1,024 bytes cover zlib's overhead should the pixels not
    // shrink.
    uLongf n = uLongf(png.size());
    compress2(png.data(), &n, rgba.data(), uLong(rgba.size()), 6);  // the picture's own compression
    png.resize(n);
    return png;
}

// One row: `slides` slides exported with `png` as each plot's picture.
void exportRow(benchmark::State& state, int fullSlideCount, const std::vector<uint8_t>& png, bool sizeFloor) {
    const int slideCount = bench_smoke::size(fullSlideCount, 1);
    std::vector<std::vector<Annotation>> annots;
    // Annotations and payload are prepared outside the loop. What is timed is laying them out on
    // slides and packing the result.
    for (int s = 0; s < slideCount; ++s) annots.push_back(kestrilo::bench::slideAnnotations(s));
    const PlotValue::Dict payload = plotPayload();
    size_t bytes = 0;
    double floor = 0;
    for (auto _ : state) {
        Export e = buildSlides(annots, payload, png);
        // Plain pointers into e, valid until the end of this pass; the package is built before e
        // goes away.
        std::vector<const PptxSlideBuilder*> slides;
        for (const auto& s : e.slides) slides.push_back(s.get());
        auto archive = PptxPackage::build(slides, e.media);
        // A build that fails counts as 0 bytes and does not stop the run, so a zero in
        // archive_bytes means no archive was made.
        bytes = archive ? archive->size() : 0;
        benchmark::DoNotOptimize(archive);
        // Worked out in the first pass, while the slides are still at hand. Once floor is
        // non-zero, later passes skip it.
        if (sizeFloor && floor == 0) floor = zlib6PartsBytes(e);
    }
    state.counters["archive_bytes"] = double(bytes);
    if (sizeFloor) {
        state.counters["zlib6_floor_bytes"] = floor;
        // A ratio: 1.05 means the archive is 5% larger than its parts at zlib level 6.
        state.counters["over_floor"] = double(bytes) / floor;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_PptxExportSlides(benchmark::State& state) { exportRow(state, int(state.range(0)), plotPicture(), true); }
BENCHMARK(BM_PptxExportSlides)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_PptxExport20Slides(benchmark::State& state) {
    // All 49,152 bytes are equal, so their deflated size says nothing about real pictures; the
    // size floor is therefore switched off for this row.
    exportRow(state, 20, std::vector<uint8_t>(48 * 1024, 0x5A), false);  // a plot picture's worth of bytes
}
BENCHMARK(BM_PptxExport20Slides)->Unit(benchmark::kMillisecond);

// The floor of the package step: the same parts, already made, stored into an archive.
void BM_ZipSameBytesStored(benchmark::State& state) {
    std::vector<std::vector<Annotation>> annots;
    for (int s = 0; s < 20; ++s) annots.push_back(kestrilo::bench::slideAnnotations(s));
    const std::vector<uint8_t> png(48 * 1024, 0x5A);
    // Kept for the whole benchmark, as the loop reads the media straight from it. The slide XML is
    // turned into strings beforehand, so writing XML is not part of the time.
    Export e = buildSlides(annots, plotPayload(), png);
    std::vector<std::pair<std::string, std::string>> parts;
    for (size_t i = 0; i < e.slides.size(); ++i) {
        // Part names count from 1 while the vector counts from 0: slides[0] becomes slide1.xml,
        // with slide1.xml.rels beside it.
        parts.emplace_back("ppt/slides/slide" + std::to_string(i + 1) + ".xml", e.slides[i]->slideXml());
        parts.emplace_back("ppt/slides/_rels/slide" + std::to_string(i + 1) + ".xml.rels", e.slides[i]->slideRelsXml());
    }
    size_t bytes = 0;
    for (auto _ : state) {
        ZipWriter zip;
        for (const auto& [name, text] : parts) zip.add(name, text);
        for (const auto& [name, data] : e.media) zip.add("ppt/media/" + name, data);
        auto archive = zip.finalize();
        // The size of the finished archive, ZIP headers included, which is also what exportRow
        // uses for its throughput.
        bytes = archive->size();
        benchmark::DoNotOptimize(archive);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ZipSameBytesStored)->Unit(benchmark::kMillisecond);

const std::string& svg5MB() {
    // Built once and shared by the import, the record floor and the parse floor, so all three
    // refer to the same document.
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2000 2000\">\n";
        // The size is tested before a group is started and groups are written whole, so the
        // document ends a little above its target: 5,242,880 bytes, or 65,536 in a smoke run.
        for (int g = 0; s.size() < bench_smoke::size<size_t>(5u * 1024 * 1024, 64u * 1024); ++g) {
            // Groups fall on a grid of 40 by 40 cells, 50 apart, within the 2000 by 2000 view box.
            // Group 45 is moved to 5 * 50 = 250, 1 * 50 = 50 and turned by 45 degrees. The style
            // sits on the group, so its children have to inherit it.
            s += "<g transform=\"translate(" + std::to_string(g % 40 * 50) + "," + std::to_string(g / 40 % 40 * 50) +
                 ") rotate(" + std::to_string(g % 90) + ")\" style=\"fill:#3366cc;stroke:rgb(10,20,30)\">\n";
            for (int k = 0; k < 8; ++k) {
                const std::string v = std::to_string(k * 3);
                // Eight children make two of each kind. Between them they use plain and px
                // lengths, hex, rgb() and hsl() colours, and the path commands M, C, S, L and Z,
                // so the import's different value forms all get exercised.
                switch (k % 4) {
                    case 0: s += "  <rect x=\"" + v + "\" y=\"" + v + "\" width=\"12\" height=\"8\" stroke-width=\"1.5px\"/>\n"; break;
                    case 1: s += "  <circle cx=\"" + v + "\" cy=\"4\" r=\"3\" fill=\"hsl(120, 50%, 40%)\"/>\n"; break;
                    case 2: s += "  <path d=\"M" + v + " 0 C 5 10 15 10 20 0 S 35 -10 40 0 L 40 20 Z\"/>\n"; break;
                    default: s += "  <text x=\"" + v + "\" y=\"30\" font-size=\"9\">Sample " + v + "</text>\n";
                }
            }
            s += "</g>\n";
        }
        return s + "</svg>\n";
    }();
    return doc;
}

void BM_SvgImport5MB(benchmark::State& state) {
    const std::string& doc = svg5MB();
    size_t count = 0;
    for (auto _ : state) {
        auto annots = SVGImport::parseAnnotations(doc);
        count = annots.size();
        benchmark::DoNotOptimize(annots);
    }
    state.counters["annotations"] = double(count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_SvgImport5MB)->Unit(benchmark::kMillisecond);

// What the result alone costs: as many empty annotation records as the import returns.
void BM_SvgResultRecordsOnly(benchmark::State& state) {
    // One untimed import supplies the count, so the loop makes exactly as many records as the real
    // result has.
    const size_t n = SVGImport::parseAnnotations(svg5MB()).size();
    for (auto _ : state) {
        std::vector<Annotation> out;
        // Reserving first gives data() its final storage before a record is written, so the
        // huge-page advice covers the whole range and no regrowth moves it afterwards.
        out.reserve(n);
        adviseHugePages(out.data(), n * sizeof(Annotation));  // as the import's result
        for (size_t i = 0; i < n; ++i) out.emplace_back();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SvgResultRecordsOnly)->Unit(benchmark::kMillisecond);

class NoOp final : public XmlEventHandler {
public:
    size_t events = 0;
    // An element counts as one event plus one for each attribute: a rect with five attributes adds
    // 6. Reading the attribute count and summing keeps the callbacks from being empty.
    void startElement(std::string_view, std::span<const XmlAttribute> a) override { events += 1 + a.size(); }
    void endElement(std::string_view) override { ++events; }
    void characters(std::string_view, XmlTextKind) override { ++events; }
};

void BM_SvgXmlParseOnly5MB(benchmark::State& state) {
    const std::string& doc = svg5MB();
    for (auto _ : state) {
        NoOp handler;
        auto error = XmlEventParser::parse(ByteView::of(doc), handler);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(handler.events);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_SvgXmlParseOnly5MB)->Unit(benchmark::kMillisecond);

std::vector<Annotation> svgPaths(int fullCount) {
    const int count = bench_smoke::size(fullCount, 20);
    // One fixed seed and one order of draws make the result repeatable: in a full run the 1,000
    // shapes are the first 1,000 of the 10,000. Adding or reordering a draw changes every later
    // shape, and with it svg_bytes.
    std::mt19937 random(12);
    std::uniform_real_distribution<double> at(0, 1800), step(-30, 30);
    static const char* kColours[] = {"#1565c0", "#e53935", "#43a047", "#fdd835", "#333333"};
    std::vector<Annotation> out;
    for (int i = 0; i < count; ++i) {
        Annotation a;
        a.x = at(random), a.y = at(random), a.w = 20 + step(random), a.h = 20 + step(random);
        // The fill is taken two places after the stroke in a list of five, so the two colours
        // differ in every shape: shape 4 has stroke #333333 and fill #e53935. Stroke widths
        // alternate between 1 and 2.
        a.color = kColours[i % 5], a.fillColor = kColours[(i + 2) % 5], a.size = 1 + i % 2, a.fillOpacity = 0.6;
        // Out of five shapes in a row three are polygons, one is a curve and one an ellipse, so
        // 1,000 shapes hold 600, 200 and 200.
        if (i % 5 == 4) {
            a.type = "ellipse";
        } else if (i % 5 == 3) {
            a.type = "bezier";
            std::vector<BezierCmd2> cmds{{"M", *a.x, *a.y, {}, {}, {}, {}}};
            double x = *a.x, y = *a.y;
            // Six cubic segments follow the opening M. The base point wanders by up to 30 a step
            // in the loop header, after the segment is added, so the first one is still placed
            // around the annotation's own x and y.
            for (int k = 0; k < 6; ++k, x += step(random), y += step(random))
                cmds.push_back({"C", x + step(random), y + step(random), x + 5, y - 5, x + 10, y + 3});
            a.commands = cmds, a.closed = true;
        } else {
            a.type = "polygon", a.closed = true;
            std::vector<std::vector<double>> pts;
            for (int k = 0; k < 16; ++k) pts.push_back({*a.x + step(random), *a.y + step(random)});
            a.points = pts;
        }
        out.push_back(std::move(a));
    }
    return out;
}

std::string svgDocument(const std::vector<Annotation>& annots) {
    SvgCtx ctx(2000, 2000);
    for (const Annotation& a : annots) SVGExport::drawAnnot(ctx, a, 0, 0);
    // The context is given up here: toSVGString is called on an rvalue, so ctx must not be used
    // after this line.
    return std::move(ctx).toSVGString();
}

void BM_SvgExportPaths(benchmark::State& state) {
    const std::vector<Annotation> annots = svgPaths(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string svg = svgDocument(annots);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.counters["svg_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SvgExportPaths)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same document's bytes written a line (an element) at a time into a string.
void BM_SvgWriteSameBytes(benchmark::State& state) {
    const std::string svg = svgDocument(svgPaths(int(state.range(0))));
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < svg.size();) {
        // A line keeps its newline. Where none is left, find returns npos and min falls back to
        // the last byte: in "ab\ncd" the ends are 3 and then 5. The loop does not run for an empty
        // text, so size() - 1 cannot wrap.
        const size_t end = std::min(svg.find('\n', at), svg.size() - 1) + 1;
        // Views into svg, which therefore has to stay alive and unchanged while the loop below
        // reads them.
        lines.push_back(std::string_view(svg).substr(at, end - at));
        at = end;
    }
    for (auto _ : state) {
        // Starts empty and unreserved, so the string's regrowth is part of the floor.
        std::string out;
        for (const std::string_view line : lines) out += line;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["svg_bytes"] = double(svg.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(svg.size()));
}
BENCHMARK(BM_SvgWriteSameBytes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor as an export meets it: the same document written to a file and closed.
void BM_SvgWriteSameBytesToFile(benchmark::State& state) {
    const std::string svg = svgDocument(svgPaths(int(state.range(0))));
    const std::string path = (std::filesystem::temp_directory_path() / "sorvane-bench-svg-floor.svg").string();
    for (auto _ : state) {
        // Opening with wb empties the file, so each pass writes the whole document afresh, and no
        // newline is translated. fclose is timed too, as it hands over what stdio still buffers.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(svg.data(), 1, svg.size(), file);
        std::fclose(file);
    }
    std::filesystem::remove(path);
    state.counters["svg_bytes"] = double(svg.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(svg.size()));
}
BENCHMARK(BM_SvgWriteSameBytesToFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
