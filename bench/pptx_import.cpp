// PowerPoint import of the 20-slide package the export writes (200 annotations a slide), beside
// inflating its parts alone: the floor of any reader of the same file. The export stores its
// parts; here they are deflated through zlib first, as PowerPoint itself writes them.
#include "PptxFixture.h"
#include "pptx_import/PPTXMiniZip.h"
#include "pptx_import/SorPPTXImport.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "foundation/NumberText.h"
#include "workspace_model/Annotation.h"

#include "PptxBenchSlides.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
