/*
 * Opens a PDF once and turns its pages into payloads. The work is in pagePayload, which interprets
 * one page's content, cleans the objects up against the page's frame and, given a text recogniser,
 * passes them through text recovery. It is const and leaves the cached page list alone, so the
 * caller hands in the page; payload looks the page up by index, supplies an image budget if there
 * is none and converts the objects to dictionaries.
 */
#include "pdf_import/SorPDFDocument.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "pdf_import/PDFImages.h"
#include "pdf_import/PDFImportSink.h"

namespace kestrilo {

std::unique_ptr<SorPDFDocument> SorPDFDocument::open(ByteView data) {
    std::shared_ptr<PDFDocument2> doc = PDFDocument2::open(data);
    if (!doc) return nullptr;
    return std::unique_ptr<SorPDFDocument>(new SorPDFDocument(std::move(doc)));
}

const std::vector<PDFDocument2::Page>& SorPDFDocument::pages() {
    // Filled once and not replaced afterwards, so the returned reference stays good as long as the
    // document lives.
    if (!pages_) pages_ = doc_->pages();
    return *pages_;
}

int64_t SorPDFDocument::pageCount() { return static_cast<int64_t>(pages().size()); }

std::optional<SorPDFPagePayload> SorPDFDocument::payload(int64_t pageIndex, double dropX, double dropY,
                                                         const OCRCallback* ocr, std::shared_ptr<PDFImageBudget> budget,
                                                         std::shared_ptr<PDFWorkBudget> work) {
    if (pageIndex < 0 || pageIndex >= pageCount()) return std::nullopt;
    const bool own = !budget;
    if (own) budget = std::make_shared<PDFImageBudget>();
    SorPDFPagePayload p =
        pagePayload(pages()[static_cast<size_t>(pageIndex)], dropX, dropY, ocr, budget, std::move(work));
    // A budget passed in may still serve other pages, so reporting on it is left to whoever made
    // it.
    if (own) budget->reportSkipped();
    p.annots = dictsOf(std::move(p.objects));
    // The list was moved from; clearing it leaves the page's objects in annots alone.
    p.objects.clear();
    return p;
}

SorPDFPagePayload SorPDFDocument::pagePayload(const PDFDocument2::Page& page, double dropX, double dropY,
                                              const OCRCallback* ocr, std::shared_ptr<PDFImageBudget> budget,
                                              std::shared_ptr<PDFWorkBudget> work) const {
    const PDFPageBox box = doc_->pageBox(page);
    int64_t rotation = 0;
    if (auto it = page.find("Rotate"); it != page.end()) {
        const PDFObj r = doc_->resolve(it->second);
        // Brings negative and oversized angles into 0 to 359: -90 gives (-90 + 360) % 360 = 270,
        // and 450 gives 90.
        if (r.isNumber()) rotation = ((r.intValue().value_or(0) % 360) + 360) % 360;
    }
    // The annotations of a turned page lie in the turned frame: the clean-up and the layout see it so.
    PDFRect frame = box.rect;
    // A 612 by 792 page turned by 90 degrees becomes 792 by 612; 180 leaves the sides as they are.
    if (rotation == 90 || rotation == 270) std::swap(frame.width, frame.height);
    InterpretedPage page0 = interpretPageContent(*doc_, page, std::move(budget), std::move(work));
    SorPDFPagePayload p;
    p.objects = cleanUpImportedObjects(std::move(page0.annots), box.cropped, ocr, frame);
    p.width = frame.width;
    p.height = frame.height;
    p.dropX = dropX;
    p.dropY = dropY;
    // Tests both the pointer and the callback behind it, as either may be empty.
    if (ocr && *ocr) p.objects = recoverScannedTextObjects(std::move(p.objects), ocr);
    p.embeddedFonts = std::move(page0.embeddedFonts);
    p.groupOpacity = std::move(page0.groupOpacity);
    return p;
}

}  // namespace kestrilo
