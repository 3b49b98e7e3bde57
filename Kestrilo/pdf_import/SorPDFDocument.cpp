#include "pdf_import/SorPDFDocument.h"

namespace kestrilo {

std::unique_ptr<SorPDFDocument> SorPDFDocument::open(ByteView data) {
    std::shared_ptr<PDFDocument2> doc = PDFDocument2::open(data);
    if (!doc) return nullptr;
    return std::unique_ptr<SorPDFDocument>(new SorPDFDocument(std::move(doc)));
}

const std::vector<PDFDocument2::Page>& SorPDFDocument::pages() {
    if (!pages_) pages_ = doc_->pages();
    return *pages_;
}

int64_t SorPDFDocument::pageCount() { return static_cast<int64_t>(pages().size()); }

}  // namespace kestrilo
