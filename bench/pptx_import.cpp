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
#include "workspace_model/Annotation.h"

#include "PptxBenchSlides.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

// The export's package, its parts deflated.
const std::vector<uint8_t>& deck() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<std::unique_ptr<PptxSlideBuilder>> slides;
        std::vector<const PptxSlideBuilder*> pointers;
        for (int s = 0; s < 20; ++s) {
            slides.push_back(std::make_unique<PptxSlideBuilder>(960, 540, 1));
            for (const Annotation& a : kestrilo::bench::slideAnnotations(s)) PPTXExport::drawAnnot(*slides.back(), a, 0, 0);
            pointers.push_back(slides.back().get());
        }
        const std::vector<uint8_t> stored = PptxPackage::build(pointers, {}).value();
        PPTXMiniZip zip(std::make_shared<const std::vector<uint8_t>>(stored));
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
        auto importer = SorPPTXImport::create(bytes);
        const auto pages = importer->extractPages(0, 0, false);
        annots = 0;
        for (const auto& page : pages) annots += page.at("annots").asArray()->size();
        benchmark::DoNotOptimize(annots);
    }
    state.counters["annots"] = double(annots);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kMillisecond);

void BM_InflatePartsAlone(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = deck();
    for (auto _ : state) {
        PPTXMiniZip zip(std::make_shared<const std::vector<uint8_t>>(bytes));
        zip.readCentralDirectory();
        size_t total = 0;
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
    if (pages != size_t(slides)) state.SkipWithError("slides were lost");
    state.counters["slides"] = double(slides);
}
BENCHMARK(BM_ImportSlidesWithoutLayouts)->Arg(1'000)->Arg(10'000)->Arg(30'000)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(1));

}  // namespace

BENCHMARK_MAIN();
