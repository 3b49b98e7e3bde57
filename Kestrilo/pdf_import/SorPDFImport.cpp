#include "pdf_import/SorPDFImport.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "pdf_import/PDFImages.h"
#include "pdf_import/PDFWorkBudget.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/SorPDFDocument.h"
#include "sample_data/Localization.h"

#include <string_view>
#include <tuple>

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
        const bool opens = opensWithPages(data);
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
    // One attempt stays for the whole data at the end.
    const int searchBudget = kMaxCanonicalAttempts - 1;
    for (size_t p = first; p != std::string_view::npos && lastEof != std::string_view::npos && p < lastEof &&
                           attempts < searchBudget;
         p = text.find("%PDF", p + 1)) {
        for (size_t e = lastEof; e != std::string_view::npos && e > p && attempts < searchBudget;
             e = e == 0 ? std::string_view::npos : text.rfind("%%EOF", e - 1)) {
            if (p == first && e == lastEof) continue;  // tried above
            const ByteView stretch = *data.slice(p, e + 5 - p);
            if (opensWithPages(stretch)) { report(); return stretch.toVector(); }
        }
    }
    // Without a page nothing can be imported: a damaged file is said to be one, not shown empty.
    const bool opens = opensWithPages(data);
    report();
    if (opens) return data.toVector();
    return std::nullopt;
}

std::optional<PDFOpenFailure> openFailureReason(ByteView data) {
    const std::optional<std::vector<uint8_t>> canonical = canonicalPDFData(data);
    const ByteView view = canonical ? ByteView(*canonical) : data;
    if (const auto doc = PDFDocument2::open(view)) {
        if (!doc->pages().empty()) return std::nullopt;
        return PDFOpenFailure::corrupt;
    }
    return PDFDocument2::probe(view)->openFailure().value_or(PDFOpenFailure::corrupt);
}

std::optional<PDFDamage> damageOf(ByteView data) {
    if (openFailureReason(data) != PDFOpenFailure::corrupt) return std::nullopt;
    const std::string_view text = data.asChars();
    const size_t header = text.find("%PDF");
    if (header == std::string_view::npos) return PDFDamage::notPDF;
    const ByteView fromHeader = *data.from(header);
    if (!PDFDocument2::open(fromHeader)) return PDFDamage::noObjects;
    // A writer puts "%%EOF" last, within the last kilobyte or so; a file without it was cut off.
    if (text.rfind("%%EOF") == std::string_view::npos || text.rfind("%%EOF") < header) return PDFDamage::cutShort;
    return PDFDamage::noPages;
}

std::string damageText(PDFDamage damage) {
    switch (damage) {
    case PDFDamage::notPDF: return Loc("PDFの見出しがありません。PDFファイルではないようです。");
    case PDFDamage::noObjects: return Loc("ファイルの中身を読み取れません。");
    case PDFDamage::cutShort: return Loc("ファイルが途中で切れています。最後まで保存されていないか、転送が途中で終わったようです。");
    case PDFDamage::noPages: return Loc("ファイルにページが見つかりません。ページの一覧が壊れています。");
    }
    return {};
}

int64_t pageCount(ByteView data) {
    const auto doc = PDFDocument2::open(data);
    return doc ? static_cast<int64_t>(doc->pages().size()) : 0;
}

std::vector<ImportedPage> importAllPages(ByteView data, const OCRCallback* ocr, const PDFWorkBudget::Limits& limits) {
    std::unique_ptr<SorPDFDocument> doc = SorPDFDocument::open(data);
    if (!doc) return {};
    const std::vector<PDFDocument2::Page>& pages = doc->pages();  // computed before the workers only read it
    if (pages.empty()) return {};
    const SorPDFDocument& shared = *doc;
    std::vector<std::optional<ImportedPage>> slots;
    const auto importPages = [&](bool parallel) {
        const auto budget = std::make_shared<PDFImageBudget>();
        const auto work = std::make_shared<PDFWorkBudget>(PDFWorkBudget::forFile(limits, data.size()));
        slots.assign(pages.size(), std::nullopt);
        const auto one = [&](int64_t i) {
            RepairLog::ThreadCapture capture;  // what this page leaves out, named with its page
            SorPDFPagePayload p = shared.pagePayload(pages[static_cast<size_t>(i)], 0, 0, ocr, budget, work);
            ImportedPage page;
            page.annots = decodeObjects(std::move(p.objects));
            page.width = p.width;
            page.height = p.height;
            page.unitScale = p.unitScale;
            page.embeddedFonts = std::move(p.embeddedFonts);
            page.groupOpacity = std::move(p.groupOpacity);
            page.leftOut = capture.take();
            slots[static_cast<size_t>(i)] = std::move(page);
        };
        if (parallel) {
            concurrentPerform(static_cast<int64_t>(pages.size()), one);
        } else {
            for (int64_t i = 0; i < static_cast<int64_t>(pages.size()); ++i) one(i);
        }
        return std::make_pair(budget, work);
    };
    auto [budget, work] = importPages(pages.size() > 1);
    // Pages in parallel meet the shared budgets in whatever order the threads run: when they ran
    // out, the pages are read again one after the other, so the pages cut are always the last ones.
    if (pages.size() > 1 && (work->cut() || budget->skipped() > 0)) {
        slots.clear();
        std::tie(budget, work) = importPages(false);
    }
    budget->reportSkipped();
    std::vector<ImportedPage> out;
    for (std::optional<ImportedPage>& s : slots) {
        if (s) out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace kestrilo::SorPDFImport
