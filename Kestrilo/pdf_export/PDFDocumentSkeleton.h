#pragma once
// The frame every exported PDF shares: the standard fonts first, one page object per page, and the
// page tree, catalog and file at the end. The multi-page export and the one-page export of a
// selection both build through it, so their files have one structure.
#include "text/EmbeddedFontRegistry.h"
#include "text/FontEmbedSource.h"
#include "vector_common/PDFWriter.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrilo::PDFDocumentSkeleton {

struct FontSetup {
    std::vector<int64_t> fontIds;  // the eight standard faces, a page's "F1" to "F8"
    // How glyphs of the annotation fonts are found and cut, and the document's one registry of the
    // fonts its pages embed; both shared so a page sink can point at them while the setup moves.
    std::shared_ptr<const FontEmbedSource> embedSource;
    std::shared_ptr<EmbeddedFontRegistry> fontEmbedder;
};

// The eight standard font objects (1 to 8 in a new writer), with the embedding of the process's font
// resolver (or of the given source).
FontSetup setupFonts(PDFWriter& writer);
FontSetup setupFonts(PDFWriter& writer, FontEmbedSource source);

// The page object, after the objects it refers to; its number.
int64_t addPage(PDFWriter& writer, int64_t parentId, double mediaBoxW, double mediaBoxH, PDFValue resources,
                int64_t contentId);

// The embedded fonts after every page, the page tree at the reserved number, the catalog last, the
// file; nothing (and no font written) without pages.
std::optional<std::vector<uint8_t>> finish(PDFWriter& writer, EmbeddedFontRegistry* fontEmbedder, int64_t pagesId,
                                           const std::vector<int64_t>& pageIds);

}  // namespace kestrilo::PDFDocumentSkeleton
