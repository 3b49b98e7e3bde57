// The PDF object parser and document open on arbitrary bytes: no crash, hang or growth; a parsed
// object never leaves the position before where it started, and an opened file's pages, boxes and
// contents can all be asked for.
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFObjectParser.h"
#include "pdf_import/SorPDFImport.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView bytes(data, size);
    PDFObjectParser parser(PDFLexer(bytes, 0), [](int64_t n) { return std::optional<int64_t>(n % 64); });
    for (int k = 0; k < 64 && !parser.lex.atEnd(); ++k) {
        const uint64_t before = parser.lex.i;
        const std::optional<PDFObj> o = parser.parseObject();
        require(parser.lex.i <= size, "position inside the data");
        if (!o) {
            require(parser.lex.i >= before, "failure never moves back past the start");
            parser.lex.i = before + 1;
        }
    }
    const PDFLimits limits{.maxStreamBytes = 4u << 20, .maxXrefEntries = 1u << 16};
    if (const auto doc = PDFDocument2::open(bytes, limits)) {
        require(doc->xref().size() <= limits.maxXrefEntries, "cross-references within the bound");
        const auto pages = doc->pages();
        for (size_t k = 0; k < pages.size() && k < 8; ++k) {
            const PDFPageBox box = doc->pageBox(pages[k]);
            (void)box;
            require(doc->contentBytes(pages[k]).size() <= limits.maxStreamBytes, "content within the cap");
        }
    }
    (void)SorPDFImport::openFailureReason(bytes);
    return 0;
}
