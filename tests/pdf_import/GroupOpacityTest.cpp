// A translucent group as cairo writes it (a transparency group form drawn at one opacity) comes in as
// a group of that opacity whose members keep their full colour, and the PDF export writes it back as
// one layer: where two of its squares overlap the page shows the same colour as elsewhere in it.
#include "pdf_import/SorPDFImport.h"

#include "pdf_import/SorPDFDocument.h"

#include "layout_document/ImportPlacement.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/PdfOracles.h"
#include "pdf_export/VectorPageRenderer.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace kestrilo {
namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A 200 × 120 pt page: an opaque blue bar, and over it a 50 % group of a red square and a green
// square that overlaps it at (60…90, 40…70).
std::vector<uint8_t> cairoGroupPage() {
    std::vector<uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &bytes, 200, 120);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 10, 90, 180, 20);
    cairo_fill(cr);
    cairo_push_group(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 30, 10, 60, 60);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0.6, 0);
    cairo_rectangle(cr, 60, 40, 60, 60);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.5);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

Layout importedLayout(const SorPDFImport::ImportedPage& page) {
    std::vector<Annotation> annots = page.annots;
    // In layout pixels, as placing a page puts them: the 200 × 120 pt page is 267 × 160 of them.
    for (size_t k = 0; k < annots.size(); ++k) {
        annots[k] = ImportPlacement::transformAnnot(std::move(annots[k]), 0, 0, page.unitScale, 0, 0, 1);
        annots[k].id = "a" + std::to_string(k);
        annots[k].z = double(k);
    }
    Layout layout;
    layout.paper = "267x160";
    layout.annots = CowList<Annotation>(annots);
    if (!page.groupOpacity.empty()) layout.groupOpacity = page.groupOpacity;
    return layout;
}

std::vector<uint8_t> exported(const Layout& layout) {
    PDFPackageBuilder::Host host;
    host.isCancelled = [] { return false; };
    host.drawContent = [&](VectorDrawSink& sink, const Layout& page, const PDFPageGeometry& geometry) {
        VectorPageRenderer::drawLayoutContent(
            sink, geometry.bounds.H(), page, geometry.bounds, {},
            [&](const Annotation& a) {
                (void)VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), geometry.bounds.H(), a,
                                                         geometry.bounds.L, geometry.bounds.T, {});
            },
            [] { return false; });
    };
    return PDFPackageBuilder::build({layout}, host).value_or(std::vector<uint8_t>());
}

TEST(GroupOpacity, ACairoGroupAtHalfOpacityComesInAsOneLayerAndGoesOutAsOne) {
    const SorPDFImport::ImportedPage page = [] {
        const auto pages = SorPDFImport::importAllPages(ByteView(cairoGroupPage()));
        return pages.empty() ? SorPDFImport::ImportedPage{} : pages[0];
    }();
    // Three squares; the two of the group carry its id and their own colours at full strength.
    std::vector<const Annotation*> members;
    for (const Annotation& a : page.annots)
        if (a.groupId) members.push_back(&a);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(page.annots.size(), 3u);
    EXPECT_EQ(members[0]->groupId, members[1]->groupId);
    ASSERT_EQ(page.groupOpacity.size(), 1u);
    EXPECT_NEAR(page.groupOpacity.at(*members[0]->groupId), 0.5, 1e-3);
    for (const Annotation* a : members) {
        EXPECT_GE(a->fillOpacity.value_or(1) * a->opacity.value_or(1), 0.999) << a->fillColor.value_or("?");
    }
    // The dictionaries of a page's payload (what readers of that form see) carry the layer too.
    {
        const std::vector<uint8_t> bytes = cairoGroupPage();
        const std::unique_ptr<SorPDFDocument> document = SorPDFDocument::open(ByteView(bytes));
        ASSERT_TRUE(document);
        const std::optional<SorPDFPagePayload> payload = document->payload(0, 0, 0, nullptr);
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->groupOpacity.size(), 1u);
        size_t tagged = 0;
        for (const JSONValue& a : payload->annots)
            if (const JSONValue::Object* d = a.asObject(); d && d->count("groupId")) ++tagged;
        EXPECT_EQ(tagged, 2u);
    }

    if (!testing::pdfOraclesInstalled()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    const std::vector<uint8_t> file = exported(importedLayout(page));
    ASSERT_FALSE(file.empty());
    const testing::PdfReadBack back = testing::readBackPdf(file, "group-opacity");
    EXPECT_TRUE(back.checked) << "qpdf --check";
    // 72 dpi: a pixel a point. Each place of the group against what cairo's page shows there.
    ASSERT_GE(back.image.width, 200);
    ASSERT_GE(back.image.height, 120);
    struct Spot { int x, y; int r, g, b; const char* where; };
    const Spot spots[] = {{40, 20, 255, 128, 128, "red alone, half over white"},
                          {75, 55, 128, 204, 128, "the overlap: green over red inside the layer, half over white"},
                          {110, 60, 128, 204, 128, "green alone"},
                          {100, 95, 0, 77, 128, "green over the blue bar"},
                          {20, 100, 0, 0, 255, "the bar alone"}};
    for (const Spot& s : spots) {
        const uint8_t* px = back.image.at(s.x, s.y);
        EXPECT_NEAR(px[0], s.r, 8) << s.where;
        EXPECT_NEAR(px[1], s.g, 8) << s.where;
        EXPECT_NEAR(px[2], s.b, 8) << s.where;
    }
}

}  // namespace
}  // namespace kestrilo
