// PowerPoint export of 20 slides, each with 4 plots (picture, labels, tick labels, gate outlines)
// and 200 annotations, beside zipping the same parts stored (the floor of the package step); and
// reading a 5 MB SVG into annotations beside the XML parse of the same bytes alone.
#include "foundation/HugePages.h"
#include "BenchSmoke.h"
#include "foundation/XmlEventParser.h"
#include "plots/PlotLabels.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxPlotItem.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "pptx_svg/SVGImport.h"
#include "pptx_svg/ZipWriter.h"
#include "workspace_model/Annotation.h"

#include "PptxBenchSlides.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

PlotValue::Dict plotPayload() {
    PlotValue::List xTicks, yTicks, gates;
    for (int k = 0; k < 6; ++k) {
        xTicks.push_back(PlotValue::Dict{{"pos", 60.0 + 40 * k}, {"label", k == 0 ? "0" : "10" + std::string("³")}});
        yTicks.push_back(PlotValue::Dict{{"pos", 8.0 + 40 * k}, {"label", std::to_string(k * 50) + "K"}});
    }
    for (int g = 0; g < 3; ++g) {
        PlotValue::List pts;
        for (int p = 0; p < 48; ++p) pts.push_back(70.0 + g * 30 + p), pts.push_back(20.0 + (p * 7) % 150);
        gates.push_back(PlotValue::Dict{{"pts", pts}, {"closed", true}, {"color", "#d62728"}, {"lineWidth", 1.0}});
    }
    return PlotValue::Dict{
        {"frame", PlotValue::Dict{{"border", PlotValue::Dict{{"x", 60.0}, {"y", 8.0}, {"w", 200.0}, {"h", 200.0}}},
                                  {"xTicks", xTicks},
                                  {"yTicks", yTicks}}},
        {"gates", gates}};
}

struct Export {
    std::vector<std::unique_ptr<PptxSlideBuilder>> slides;
    PptxPackage::Media media;
};

Export buildSlides(const std::vector<std::vector<Annotation>>& annots, const PlotValue::Dict& payload,
                   const std::vector<uint8_t>& png) {
    Export e;
    int mediaCount = 0;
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
        for (int p = 0; p < 4; ++p)
            PptxPlotItem::emit(
                *slide, 240.0 * p, 270, true, true, [&] { return std::optional(payload); }, labels,
                [&](bool, bool) { return std::optional(PptxPlotItem::Raster{png, 60, 8, 200, 200}); }, addMedia, {});
        for (const Annotation& a : annots[s]) PPTXExport::drawAnnot(*slide, a, 0, 0);
        e.slides.push_back(std::move(slide));
    }
    return e;
}

void BM_PptxExport20Slides(benchmark::State& state) {
    std::vector<std::vector<Annotation>> annots;
    for (int s = 0; s < 20; ++s) annots.push_back(kestrilo::bench::slideAnnotations(s));
    const PlotValue::Dict payload = plotPayload();
    const std::vector<uint8_t> png(48 * 1024, 0x5A);  // a plot picture's worth of bytes
    size_t bytes = 0;
    for (auto _ : state) {
        Export e = buildSlides(annots, payload, png);
        std::vector<const PptxSlideBuilder*> slides;
        for (const auto& s : e.slides) slides.push_back(s.get());
        auto archive = PptxPackage::build(slides, e.media);
        bytes = archive ? archive->size() : 0;
        benchmark::DoNotOptimize(archive);
    }
    state.counters["archive_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PptxExport20Slides)->Unit(benchmark::kMillisecond);

// The floor of the package step: the same parts, already made, stored into an archive.
void BM_ZipSameBytesStored(benchmark::State& state) {
    std::vector<std::vector<Annotation>> annots;
    for (int s = 0; s < 20; ++s) annots.push_back(kestrilo::bench::slideAnnotations(s));
    const std::vector<uint8_t> png(48 * 1024, 0x5A);
    Export e = buildSlides(annots, plotPayload(), png);
    std::vector<std::pair<std::string, std::string>> parts;
    for (size_t i = 0; i < e.slides.size(); ++i) {
        parts.emplace_back("ppt/slides/slide" + std::to_string(i + 1) + ".xml", e.slides[i]->slideXml());
        parts.emplace_back("ppt/slides/_rels/slide" + std::to_string(i + 1) + ".xml.rels", e.slides[i]->slideRelsXml());
    }
    size_t bytes = 0;
    for (auto _ : state) {
        ZipWriter zip;
        for (const auto& [name, text] : parts) zip.add(name, text);
        for (const auto& [name, data] : e.media) zip.add("ppt/media/" + name, data);
        auto archive = zip.finalize();
        bytes = archive->size();
        benchmark::DoNotOptimize(archive);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ZipSameBytesStored)->Unit(benchmark::kMillisecond);

const std::string& svg5MB() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2000 2000\">\n";
        for (int g = 0; s.size() < bench_smoke::size<size_t>(5u * 1024 * 1024, 64u * 1024); ++g) {
            s += "<g transform=\"translate(" + std::to_string(g % 40 * 50) + "," + std::to_string(g / 40 % 40 * 50) +
                 ") rotate(" + std::to_string(g % 90) + ")\" style=\"fill:#3366cc;stroke:rgb(10,20,30)\">\n";
            for (int k = 0; k < 8; ++k) {
                const std::string v = std::to_string(k * 3);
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
    const size_t n = SVGImport::parseAnnotations(svg5MB()).size();
    for (auto _ : state) {
        std::vector<Annotation> out;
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

}  // namespace

BENCHMARK_MAIN();
