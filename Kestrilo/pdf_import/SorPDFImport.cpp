#include "pdf_import/SorPDFImport.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "pdf_import/PDFImages.h"
#include "pdf_import/PDFWorkBudget.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"

#include <string_view>

namespace kestrilo::SorPDFImport {

AIFileKind aiFileKind(ByteView data) {
    const std::string_view head = data.prefix(4096).asChars();
    if (head.find("%PDF") != std::string_view::npos) return AIFileKind::pdfCompatible;
    if (head.find("%!PS") != std::string_view::npos) return AIFileKind::legacyPostScript;
    return AIFileKind::unknown;
}

std::optional<std::vector<uint8_t>> canonicalPDFData(ByteView data, int* attemptsOut) {
    int attempts = 0;
    const auto report = [&] { if (attemptsOut) *attemptsOut = attempts; };
    const auto opensWithPages = [&](ByteView stretch) {
        ++attempts;
        const auto doc = PDFDocument2::open(stretch);
        return doc && !doc->pages().empty();
    };
    const std::string_view text = data.asChars();
    const size_t first = text.find("%PDF");
    if (first == std::string_view::npos) {
        ++attempts;
        const bool opens = PDFDocument2::open(data) != nullptr;
        report();
        if (opens) return data.toVector();
        return std::nullopt;
    }
    const size_t lastEof = text.rfind("%%EOF");
    if (lastEof != std::string_view::npos && lastEof > first) {
        const ByteView stretch = *data.slice(first, lastEof + 5 - first);
        if (opensWithPages(stretch)) { report(); return stretch.toVector(); }
    }
    const ByteView toEnd = *data.from(first);
    if (opensWithPages(toEnd)) { report(); return toEnd.toVector(); }
    // Earlier revisions and embedded copies, newest end first, within the attempt budget. A start
    // with no end after it ends the search: every later start lacks one too.
    for (size_t p = first; p != std::string_view::npos && lastEof != std::string_view::npos && p < lastEof &&
                           attempts < kMaxCanonicalAttempts;
         p = text.find("%PDF", p + 1)) {
        for (size_t e = lastEof; e != std::string_view::npos && e > p && attempts < kMaxCanonicalAttempts;
             e = e == 0 ? std::string_view::npos : text.rfind("%%EOF", e - 1)) {
            if (p == first && e == lastEof) continue;  // tried above
            const ByteView stretch = *data.slice(p, e + 5 - p);
            if (opensWithPages(stretch)) { report(); return stretch.toVector(); }
        }
    }
    ++attempts;
    const bool opens = PDFDocument2::open(data) != nullptr;
    report();
    if (opens) return data.toVector();
    return std::nullopt;
}

std::optional<PDFOpenFailure> openFailureReason(ByteView data) {
    const std::optional<std::vector<uint8_t>> canonical = canonicalPDFData(data);
    const ByteView view = canonical ? ByteView(*canonical) : data;
    if (PDFDocument2::open(view)) return std::nullopt;
    return PDFDocument2::probe(view)->openFailure().value_or(PDFOpenFailure::corrupt);
}

int64_t pageCount(ByteView data) {
    const auto doc = PDFDocument2::open(data);
    return doc ? static_cast<int64_t>(doc->pages().size()) : 0;
}

std::vector<ImportedPage> importAllPages(ByteView data, const OCRCallback* ocr) {
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(data);
    if (!doc) return {};
    const std::vector<PDFDocument2::Page>& pages = doc->pages();  // computed before the workers only read it
    if (pages.empty()) return {};
    const auto budget = std::make_shared<PDFImageBudget>();
    const auto work = std::make_shared<PDFWorkBudget>();
    std::vector<std::optional<ImportedPage>> slots(pages.size());
    const SorPDFDocument& shared = *doc;
    concurrentPerform(static_cast<int64_t>(pages.size()), [&](int64_t i) {
        SorPDFPagePayload p = shared.pagePayload(pages[static_cast<size_t>(i)], 0, 0, ocr, budget, work);
        ImportedPage page;
        page.annots = decodeAnnots(std::move(p.annots));
        page.width = p.width;
        page.height = p.height;
        page.unitScale = p.unitScale;
        page.embeddedFonts = std::move(p.embeddedFonts);
        slots[static_cast<size_t>(i)] = std::move(page);
    });
    budget->reportSkipped();
    std::vector<ImportedPage> out;
    for (std::optional<ImportedPage>& s : slots) {
        if (s) out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace kestrilo::SorPDFImport
