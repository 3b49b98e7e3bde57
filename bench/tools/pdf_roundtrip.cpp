// Imports every page of a PDF through the calls the drop path makes (canonical data, open, one
// payload per page, decoding, placement by the unit scale) and writes the pages back with the PDF
// export, one layout per page of the page's own size. For the corpus measurement
// (scripts/pdf-corpus-measure); prints one line of counts, or why the file could not be read.
#include "image/RGBADataURL.h"
#include "layout_document/ImportPlacement.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/VectorPageRenderer.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

std::vector<uint8_t> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<VectorPageRenderer::Pixels> rawPixels(const Annotation& a) {
    if (!a.dataUrl) return std::nullopt;
    std::optional<SorPDFImport::RGBAImage> raw = SorPDFImport::decodeRGBADataURL(a.dataUrl->str());
    if (!raw) return std::nullopt;
    return VectorPageRenderer::Pixels{std::move(raw->bytes), raw->width, raw->height};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf_roundtrip in.pdf out.pdf\n");
        return 2;
    }
    const std::vector<uint8_t> data = readAll(argv[1]);
    const std::optional<std::vector<uint8_t>> canonical = SorPDFImport::canonicalPDFData(ByteView(data));
    std::unique_ptr<SorPDFDocument> document = canonical ? SorPDFDocument::open(ByteView(*canonical)) : nullptr;
    if (!document || document->pageCount() < 1) {
        const std::optional<PDFOpenFailure> why = SorPDFImport::openFailureReason(ByteView(data));
        std::printf("unreadable %s\n", why == PDFOpenFailure::encrypted ? "encrypted" : "corrupt");
        return 1;
    }
    std::vector<Layout> layouts;
    size_t annotCount = 0;
    for (int64_t i = 0; i < document->pageCount(); ++i) {
        std::optional<SorPDFPagePayload> payload = document->payload(i, 0, 0, nullptr);
        if (!payload) continue;
        for (const auto& [id, bytes] : payload->embeddedFonts) AnnotFontResolver::shared().registerEmbeddedFont(id, bytes);
        // The imported dictionaries, one a line, for looking into a difference.
        if (std::getenv("PDF_ROUNDTRIP_DUMP"))
            for (const JSONValue& a : payload->annots) std::fprintf(stderr, "%s\n", a.write().c_str());
        std::vector<Annotation> annots = SorPDFImport::decodeAnnots(std::move(payload->annots));
        // The page corner, not the content's, lands on the layout's corner, so the two files compare.
        // Ids and paint order as the document's ingest gives them; the page walk draws by both.
        for (size_t k = 0; k < annots.size(); ++k) {
            annots[k] = ImportPlacement::transformAnnot(std::move(annots[k]), 0, 0, payload->unitScale, 0, 0, 1);
            annots[k].id = "imp" + std::to_string(k);
            annots[k].z = double(k);
        }
        annotCount += annots.size();
        Layout layout;
        layout.paper = std::to_string(std::lround(payload->width * payload->unitScale)) + "x" +
                       std::to_string(std::lround(payload->height * payload->unitScale));
        layout.annots = CowList<Annotation>(annots);
        if (!payload->groupOpacity.empty()) layout.groupOpacity = payload->groupOpacity;
        layouts.push_back(std::move(layout));
    }
    int64_t handedBack = 0;
    PDFPackageBuilder::Host host;
    host.isCancelled = [] { return false; };
    host.drawContent = [&](VectorDrawSink& sink, const Layout& page, const PDFPageGeometry& geometry) {
        VectorPageRenderer::drawLayoutContent(
            sink, geometry.bounds.H(), page, geometry.bounds, {},
            [&](const Annotation& a) {
                handedBack += int64_t(VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), geometry.bounds.H(),
                                                                         a, geometry.bounds.L, geometry.bounds.T, rawPixels)
                                          .size());
            },
            [] { return false; });
    };
    const std::optional<std::vector<uint8_t>> bytes = PDFPackageBuilder::build(layouts, host);
    if (!bytes) {
        std::printf("noexport\n");
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    std::printf("pages %zu annots %zu handedback %lld\n", layouts.size(), annotCount, static_cast<long long>(handedBack));
    return 0;
}
