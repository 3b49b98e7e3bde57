#pragma once
// One opened PDF (or PDF-compatible Illustrator) file as the import front end sees it.
#include "pdf_import/PDFDocument2.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrilo {

class SorPDFDocument {
public:
    // Absent when the file does not open (encrypted, or no object found).
    static std::unique_ptr<SorPDFDocument> open(ByteView data);

    const PDFDocument2& doc() const { return *doc_; }
    std::shared_ptr<const PDFDocument2> sharedDoc() const { return doc_; }
    // Computes and keeps the page list on first use; called from one thread at a time.
    int64_t pageCount();
    const std::vector<PDFDocument2::Page>& pages();

private:
    explicit SorPDFDocument(std::shared_ptr<const PDFDocument2> doc) : doc_(std::move(doc)) {}
    std::shared_ptr<const PDFDocument2> doc_;
    std::optional<std::vector<PDFDocument2::Page>> pages_;
};

}  // namespace kestrilo
