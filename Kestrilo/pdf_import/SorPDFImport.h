#pragma once
// The PDF reader's face towards the import front end: sniffing Illustrator files, cutting the PDF
// out of a file, and telling why a file does not open.
#include "foundation/ByteReader.h"
#include "pdf_import/PDFCleanUp.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFWorkBudget.h"
#include "workspace_model/Annotation.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::SorPDFImport {

enum class AIFileKind { pdfCompatible, legacyPostScript, unknown };

// Whole-file opens tried at most by canonicalPDFData: each may rebuild by scanning the whole file.
inline constexpr int kMaxCanonicalAttempts = 8;

AIFileKind aiFileKind(ByteView data);
// The stretch of the data to import, or none. The newest revision comes first: from the first
// "%PDF" to the last "%%EOF", then to the end of the data; shorter stretches only when those fail.
// `attempts`, when given, receives the number of opens tried.
std::optional<std::vector<uint8_t>> canonicalPDFData(ByteView data, int* attempts = nullptr);
// None when the data opens with pages; a file that opens without a single page (cut short or
// broken) is corrupt.
std::optional<PDFOpenFailure> openFailureReason(ByteView data);
// What is wrong with a corrupt file, for the user: it is no PDF, no object in it can be read, it is
// cut short, or it holds no page. None when the data opens with pages or is encrypted.
enum class PDFDamage { notPDF, noObjects, cutShort, noPages };
std::optional<PDFDamage> damageOf(ByteView data);
// The localised sentence that says so.
std::string damageText(PDFDamage damage);
int64_t pageCount(ByteView data);

struct ImportedPage {
    std::vector<Annotation> annots;
    double width = 0, height = 0;
    double unitScale = 4.0 / 3.0;
    std::map<std::string, std::vector<uint8_t>> embeddedFonts;
    std::map<std::string, double> groupOpacity;  // groups painted as one layer, by their members' group id
    std::vector<std::string> leftOut;  // what reading the page left out, in the repair log's words
};
// Every page, imported in parallel over one shared document, in page order; empty when the data does
// not open. Decoded images and the work of the whole import share one budget each (its memory as
// PDFWorkBudget::forFile sets it for the data); where it runs out, the pages cut are the last ones,
// whatever the threads did.
std::vector<ImportedPage> importAllPages(ByteView data, const OCRCallback* ocr = nullptr,
                                         const PDFWorkBudget::Limits& limits = PDFWorkBudget::Limits{});

}  // namespace kestrilo::SorPDFImport
