// Imports every page of each PDF named through the drop path's calls and writes every decoded
// annotation as one JSON line, so two builds' imports of the same files can be compared line by
// line. A file that does not open gives one line saying so.
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace kestrilo;

int main(int argc, char** argv) {
    const bool countOnly = argc > 1 && std::string(argv[1]) == "--count";
    if (argc < (countOnly ? 3 : 2)) {
        std::fprintf(stderr, "usage: pdf_import_dump [--count] file.pdf...\n");
        return 2;
    }
    size_t total = 0;
    for (int f = countOnly ? 2 : 1; f < argc; ++f) {
        const std::vector<uint8_t> data = readFile(argv[f]);
        const std::optional<std::vector<uint8_t>> canonical = SorPDFImport::canonicalPDFData(ByteView(data));
        std::unique_ptr<SorPDFDocument> document = canonical ? SorPDFDocument::open(ByteView(*canonical)) : nullptr;
        if (!document) {
            std::printf("%s: unreadable\n", argv[f]);
            continue;
        }
        for (int64_t i = 0; i < document->pageCount(); ++i) {
            std::optional<SorPDFPagePayload> payload = document->payload(i, 0, 0, nullptr);
            if (!payload) continue;
            const std::vector<Annotation> annots = SorPDFImport::decodeAnnots(std::move(payload->annots));
            total += annots.size();
            if (countOnly) continue;
            std::printf("%s page %lld: %g x %g\n", argv[f], static_cast<long long>(i), payload->width, payload->height);
            for (const Annotation& a : annots) std::printf("%s\n", Json::write(a.encode()).c_str());
        }
    }
    std::fprintf(stderr, "%zu annotations\n", total);
    return 0;
}
