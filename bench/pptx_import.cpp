// PowerPoint import of the 20-slide package the export writes (200 annotations a slide), beside
// inflating its parts alone: the floor of any reader of the same file. The export stores its
// parts; here they are deflated through zlib first, as PowerPoint itself writes them.
#include "PptxFixture.h"
#include "BenchSmoke.h"
#include "pptx_import/PPTXMiniZip.h"
#include "pptx_import/SorPPTXImport.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "foundation/NumberText.h"
#include "foundation/XmlDocument.h"
#include "pptx_import/PptxXml.h"
#include "workspace_model/Annotation.h"

#include "PptxBenchSlides.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

// The export's package, its parts deflated.
const std::vector<uint8_t>& deck() {
    // The lambda runs on the first call alone and its result stays in the static, so both package
    // benchmarks read the very same bytes, and calling deck() ahead of their loops keeps the
    // building out of the timings.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<std::unique_ptr<PptxSlideBuilder>> slides;
        // Borrowed pointers to the builders that slides owns. They stay valid while slides grows,
        // since the vector moves the unique_ptrs and not the builders, but slides must outlive the
        // call to build().
        std::vector<const PptxSlideBuilder*> pointers;
        for (int s = 0; s < 20; ++s) {
            slides.push_back(std::make_unique<PptxSlideBuilder>(960, 540, 1));
            for (const Annotation& a : kestrilo::bench::slideAnnotations(s)) PPTXExport::drawAnnot(*slides.back(), a, 0, 0);
            pointers.push_back(slides.back().get());
        }
        const std::vector<uint8_t> stored = PptxPackage::build(pointers, {}).value();
        PPTXMiniZip zip(std::make_shared<const std::vector<uint8_t>>(stored));
        // The directory is read before entries() is walked, here as in BM_InflatePartsAlone; the
        // names found there are the keys that entryData() is then asked for.
        zip.readCentralDirectory();
        std::vector<pptx_fixture::ZipPart> parts;
        for (const auto& [name, entry] : zip.entries()) {
            pptx_fixture::ZipPart part;
            part.name = name;
            part.data = *zip.entryData(name);
            parts.push_back(std::move(part));
        }
        return pptx_fixture::buildZip(parts);
    }();
    return bytes;
}

void BM_ImportPackage(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = deck();
    size_t annots = 0;
    for (auto _ : state) {
        // Opening the package is part of the measured work, as a new importer is made in each
        // pass; no state of an earlier pass can shorten a later one.
        auto importer = SorPPTXImport::create(bytes);
        const auto pages = importer->extractPages(0, 0, false);
        // Reset in each pass, so the counter shows the annotations of one import and not a sum
        // that grows with the iteration count.
        annots = 0;
        for (const auto& page : pages) annots += page.at("annots").asArray()->size();
        benchmark::DoNotOptimize(annots);
    }
    state.counters["annots"] = double(annots);
    // Throughput counts the deflated package's size, as BM_InflatePartsAlone does too, so the two
    // rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kMillisecond);

void BM_InflatePartsAlone(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = deck();
    for (auto _ : state) {
        // make_shared copies the archive into a vector of its own in each pass, so that copy is
        // part of this floor's time.
        PPTXMiniZip zip(std::make_shared<const std::vector<uint8_t>>(bytes));
        zip.readCentralDirectory();
        size_t total = 0;
        // Asking for the size of each entry's data makes the loop fetch every part, and the sum
        // handed to DoNotOptimize keeps that work from being dropped as unused.
        for (const auto& [name, entry] : zip.entries()) total += zip.entryData(name)->size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_InflatePartsAlone)->Unit(benchmark::kMillisecond);

// Slides without a layout, master and theme chain each fall back to the package's first theme: its
// lookup must not grow with the package, or the import is quadratic in slides.
void BM_ImportSlidesWithoutLayouts(benchmark::State& state) {
    std::map<std::string, std::string> parts;
    parts["ppt/theme/theme1.xml"] = pptx_fixture::themeXml("<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>");
    // The registered argument is the slide count. To see the growth, compare the rows: going from
    // 1,000 to 10,000 slides should cost about ten times as much if the import is linear, and
    // about a hundred times if it is quadratic.
    const int64_t slides = state.range(0);
    for (int64_t i = 1; i <= slides; ++i)
        parts["ppt/slides/slide" + NumberText::integer(i) + ".xml"] = pptx_fixture::slideXml(pptx_fixture::shapeXml(10, 10, 50, 20));
    const std::vector<uint8_t> bytes = pptx_fixture::buildPackage(parts);
    size_t pages = 0;
    for (auto _ : state) {
        auto importer = SorPPTXImport::create(bytes);
        pages = importer->extractPages(0, 0, false).size();
        benchmark::DoNotOptimize(pages);
    }
    // Checked once after the loop against the last pass's count, so an import that drops slides
    // reports an error and not a flattering time.
    if (pages != size_t(slides)) state.SkipWithError("slides were lost");
    state.counters["slides"] = double(slides);
}
// The slide counts are not passed through bench_smoke::size, unlike the chart's arguments below;
// what bench_smoke sets here is the iteration count.
BENCHMARK(BM_ImportSlidesWithoutLayouts)->Arg(1'000)->Arg(10'000)->Arg(30'000)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(1));

// A percent-stacked bar chart of `series` series of `bars` values each, on one slide: each bar's
// share divides by its category's total, which must be summed once a category, not once a bar.
std::string percentStackedChart(int64_t series, int64_t bars) {
    // Builds the chart XML as text. The values go from 1 to 13, so no category total can be zero:
    // series 2, bar 3 gives 1 + (14 + 3) % 13 = 5. The pattern shifts by 7 from one series to the
    // next, so the series differ.
    std::string chart = "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' " +
                        std::string(pptx_fixture::kNs) +
                        "><c:chart><c:plotArea><c:barChart><c:barDir val='col'/><c:grouping val='percentStacked'/>";
    for (int64_t s = 0; s < series; ++s) {
        chart += "<c:ser><c:val><c:numRef><c:numCache><c:ptCount val='" + NumberText::integer(bars) + "'/>";
        for (int64_t b = 0; b < bars; ++b)
            chart += "<c:pt idx='" + NumberText::integer(b) + "'><c:v>" + NumberText::integer(1 + (s * 7 + b) % 13) + "</c:v></c:pt>";
        chart += "</c:numCache></c:numRef></c:val></c:ser>";
    }
    return chart + "</c:barChart><c:catAx/><c:valAx/></c:plotArea></c:chart></c:chartSpace>";
}

std::vector<uint8_t> percentStackedDeck(const std::string& chart) {
    // The chart is reached through a chain of names that must agree: the frame's r:id is rIdC, the
    // slide's relationships map rIdC to ../charts/chart1.xml, and from ppt/slides that path leads
    // to the part stored as ppt/charts/chart1.xml. Change one and the others must follow.
    pptx_fixture::DeckOptions options;
    options.extraParts["ppt/charts/chart1.xml"] = chart;
    options.extraParts["ppt/slides/_rels/slide1.xml.rels"] = pptx_fixture::relsXml(
        {{"rId1", "../slideLayouts/slideLayout1.xml|slideLayout"}, {"rIdC", "../charts/chart1.xml|chart"}});
    // Offsets and extents are in EMU, 12,700 to the point: the frame starts at 10, 10 and measures
    // 400 by 200 points.
    const std::string frame =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='5' name='f'/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x='127000' y='127000'/><a:ext cx='5080000' cy='2540000'/></p:xfrm><a:graphic><a:graphicData uri='u'>"
        "<c:chart xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' r:id='rIdC'/></a:graphicData></a:graphic>"
        "</p:graphicFrame>";
    return pptx_fixture::buildDeck({frame}, options);
}

void BM_ImportPercentStackedChart(benchmark::State& state) {
    const std::vector<uint8_t> bytes = percentStackedDeck(percentStackedChart(state.range(0), state.range(1)));
    size_t annots = 0;
    for (auto _ : state) {
        auto importer = SorPPTXImport::create(bytes);
        const auto pages = importer->extractPages(0, 0, false);
        // A deck that yields no pages counts as zero annotations, which the check after the loop
        // turns into an error.
        annots = pages.empty() ? 0 : pages.front().at("annots").asArray()->size();
        benchmark::DoNotOptimize(annots);
    }
    if (annots == 0) state.SkipWithError("the chart drew nothing");
    state.counters["annots"] = double(annots);
}
// The arguments are series, then bars, in the order percentStackedChart takes them. At 2,000 by
// 500 the chart holds a million values, enough for a total summed again per bar to show.
BENCHMARK(BM_ImportPercentStackedChart)
    ->Args({bench_smoke::size<int64_t>(2'000, 20), bench_smoke::size<int64_t>(500, 5)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::iterations(3));

// Its floor: the chart part parsed and every value read once, as any reader of the chart must.
void BM_PercentStackedChartValuesAlone(benchmark::State& state) {
    // Made ahead of the loop and parsed straight from memory, so neither building the text nor
    // unzipping a package is in this floor.
    const std::string chart = percentStackedChart(state.range(0), state.range(1));
    for (auto _ : state) {
        const std::optional<XmlDocument> doc = XmlDocument::parse(ByteView::of(chart));
        // The sum exists to make the loop use each number it reads; a text that does not parse as
        // a number adds 0.
        double total = 0;
        for (const XmlElement& v : PptxXml::descendantElements(doc->root(), "v"))
            total += PptxXml::parseNumber(std::string_view(v.text())).value_or(0);
        benchmark::DoNotOptimize(total);
    }
}
// Keep these arguments and iterations equal to those of BM_ImportPercentStackedChart, or the floor
// no longer belongs to the row it stands beside.
BENCHMARK(BM_PercentStackedChartValuesAlone)
    ->Args({bench_smoke::size<int64_t>(2'000, 20), bench_smoke::size<int64_t>(500, 5)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::iterations(3));

}  // namespace

BENCHMARK_MAIN();
