#pragma once
// The frame every exported PDF shares: the standard fonts first, one page object per page, and the
// page tree, catalog and file at the end. The multi-page export and the one-page export of a
// selection both build through it, so their files have one structure.
#include "vector_common/PDFWriter.h"

#include <optional>
#include <vector>

namespace kestrilo::PDFDocumentSkeleton {

struct FontSetup {
    std::vector<int64_t> fontIds;  // the eight standard faces, a page's "F1" to "F8"
};

// The eight standard font objects (1 to 8 in a new writer).
FontSetup setupFonts(PDFWriter& writer);

// The page object, after the objects it refers to; its number.
int64_t addPage(PDFWriter& writer, int64_t parentId, double mediaBoxW, double mediaBoxH, PDFValue resources,
                int64_t contentId);

// The page tree at the reserved number, the catalog last, the file; nothing without pages.
std::optional<std::vector<uint8_t>> finish(PDFWriter& writer, int64_t pagesId, const std::vector<int64_t>& pageIds);

}  // namespace kestrilo::PDFDocumentSkeleton
