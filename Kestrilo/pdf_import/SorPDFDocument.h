#pragma once
// One opened PDF (or PDF-compatible Illustrator) file as the import front end sees it, and the
// payload of one page: its cleaned objects, size, unit scale and embedded fonts.
#include "pdf_import/PDFCleanUp.h"
#include "pdf_import/PDFDocument2.h"
#include "workspace_model/JSONValue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class PDFImageBudget;
class PDFWorkBudget;

struct SorPDFPagePayload {
    std::vector<JSONValue> annots;        // payload(): every object as its dictionary
    std::vector<ImportedObject> objects;  // pagePayload(): shapes as their records, the rest dictionaries
    double width = 0;   // points; a page turned by 90 or 270 degrees has its sides exchanged
    double height = 0;
    double unitScale = 4.0 / 3.0;
    double dropX = 0, dropY = 0;
    std::map<std::string, std::vector<uint8_t>> embeddedFonts;  // by content id
    std::map<std::string, double> groupOpacity;                 // by the group id its members carry
};

class SorPDFDocument {
public:
    // Absent when the file does not open (encrypted, or no object found).
    static std::unique_ptr<SorPDFDocument> open(ByteView data);

    const PDFDocument2& doc() const { return *doc_; }
    std::shared_ptr<const PDFDocument2> sharedDoc() const { return doc_; }
    // Computes and keeps the page list on first use; called from one thread at a time.
    int64_t pageCount();
    const std::vector<PDFDocument2::Page>& pages();

    // None for an index outside the pages; the objects as dictionaries. Images draw on `budget` when given, else on one of the
    // page's own; images beyond it are imported without pixels and counted in one repair line.
    // The work of drawing the page is bounded alike by `work`, else by a budget of the page's own.
    std::optional<SorPDFPagePayload> payload(int64_t pageIndex, double dropX, double dropY, const OCRCallback* ocr,
                                             std::shared_ptr<PDFImageBudget> budget = nullptr,
                                             std::shared_ptr<PDFWorkBudget> work = nullptr);
    // The same for a page of the list already computed, the objects as they are made (`objects`);
    // safe from several threads at once.
    SorPDFPagePayload pagePayload(const PDFDocument2::Page& page, double dropX, double dropY, const OCRCallback* ocr,
                                  std::shared_ptr<PDFImageBudget> budget,
                                  std::shared_ptr<PDFWorkBudget> work = nullptr) const;

private:
    explicit SorPDFDocument(std::shared_ptr<const PDFDocument2> doc) : doc_(std::move(doc)) {}
    std::shared_ptr<const PDFDocument2> doc_;
    std::optional<std::vector<PDFDocument2::Page>> pages_;
};

}  // namespace kestrilo
