/*
 * Writes the objects that surround the page contents. The caller sets up fonts first, adds pages
 * that name a page tree number not yet filled in, and calls finish last to fill that number and
 * build the file. The page ids it collects from addPage set the page order.
 */
#include "pdf_export/PDFDocumentSkeleton.h"

#include "pdf_export/PDFStandardFonts.h"
#include "text/AnnotFontResolver.h"

namespace kestrilo::PDFDocumentSkeleton {

FontSetup setupFonts(PDFWriter& writer) { return setupFonts(writer, AnnotFontResolver::shared().makeFontEmbedSource()); }

FontSetup setupFonts(PDFWriter& writer, FontEmbedSource source) {
    FontSetup setup;
    setup.fontIds = PDFStandardFonts::registerAll(writer);
    auto shared = std::make_shared<const FontEmbedSource>(std::move(source));
    // The registry is built before the pointer is moved into the setup, since the move leaves the
    // local one empty and dereferencing it would then fail.
    setup.fontEmbedder = std::make_shared<EmbeddedFontRegistry>(*shared);
    setup.embedSource = std::move(shared);
    return setup;
}

int64_t addPage(PDFWriter& writer, int64_t parentId, double mediaBoxW, double mediaBoxH, PDFValue resources,
                int64_t contentId) {
    return writer.addObject(PDFValue::dict(
        {{"Type", PDFValue::name("Page")},
         {"Parent", PDFValue::ref(parentId)},
         {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::number(mediaBoxW),
                                       PDFValue::number(mediaBoxH)})},
         {"Resources", std::move(resources)},
         {"Contents", PDFValue::ref(contentId)}}));
}

std::optional<std::vector<uint8_t>> finish(PDFWriter& writer, EmbeddedFontRegistry* fontEmbedder, int64_t pagesId,
                                           const std::vector<int64_t>& pageIds) {
    if (pageIds.empty()) return std::nullopt;
    // Has to come before build so that the embedded fonts are in the file; a null registry just
    // skips the step.
    if (fontEmbedder) fontEmbedder->finalize(writer);
    std::vector<PDFValue> kids;
    kids.reserve(pageIds.size());
    for (int64_t id : pageIds) kids.push_back(PDFValue::ref(id));
    // Fills the number that each page already names as its Parent. The tree is flat, so Count
    // equals the length of Kids.
    writer.setObject(pagesId, PDFValue::dict({{"Type", PDFValue::name("Pages")},
                                              {"Kids", PDFValue::array(std::move(kids))},
                                              {"Count", PDFValue::integer(int64_t(pageIds.size()))}}));
    const int64_t catalog =
        writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pagesId)}}));
    return writer.build(catalog);
}

}  // namespace kestrilo::PDFDocumentSkeleton
