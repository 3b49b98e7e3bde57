#pragma once
// The PDF reader's face towards the import front end: sniffing Illustrator files, cutting the PDF
// out of a file, and telling why a file does not open.
#include "foundation/ByteReader.h"
#include "pdf_import/PDFDocument2.h"

#include <cstdint>
#include <optional>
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
std::optional<PDFOpenFailure> openFailureReason(ByteView data);
int64_t pageCount(ByteView data);

}  // namespace kestrilo::SorPDFImport
