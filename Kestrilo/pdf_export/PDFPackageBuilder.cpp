/*
 * Maps each layout to a page box in points, then runs the document build: fonts and the page
 * tree's id first, then one page at a time, then the closing structure. Control alternates between
 * the loop and the host, which prepares a page before a fresh sink records its drawing. The pages
 * share one writer and one font setup, so both must live until the file is finished.
 */
#include "pdf_export/PDFPackageBuilder.h"

#include "foundation/Files.h"
#include "pdf_export/PDFDocumentSkeleton.h"
#include "pdf_export/PDFPageSink.h"
#include "render_records/LayoutSheetGeom.h"
#include "sample_data/Localization.h"
#include "workspace_model/Layout.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

// Clamping acts on each side alone, so the two scales can differ. If paper and bounds are both
// 20000 by 800 pixels, the box is 14400 by 600 points and the scales are 0.72 and 0.75.
PDFPageGeometry::PDFPageGeometry(const std::optional<std::string>& paper, std::optional<double> printScale)
    : bounds(SelectionExportGeometry::layoutPaperBounds(paper, printScale)) {
    const LayoutSheetGeom::Size paperPx = LayoutSheetGeom::rawPaperPx(paper);
    // PDF readers take page sides of 3 to 14,400 units only; the content is scaled into the box.
    constexpr double kMinSidePt = 3, kMaxSidePt = 14400;
    mediaBoxPtW = std::clamp(paperPx.w * 0.75, kMinSidePt, kMaxSidePt);
    mediaBoxPtH = std::clamp(paperPx.h * 0.75, kMinSidePt, kMaxSidePt);
    // The divisor is at least 1, so empty bounds cannot divide by zero.
    pageScaleX = mediaBoxPtW / std::max(std::ceil(bounds.R - bounds.L), 1.0);
    pageScaleY = mediaBoxPtH / std::max(std::ceil(bounds.B - bounds.T), 1.0);
}

namespace PDFPackageBuilder {

int64_t addPage(PDFWriter& writer, int64_t parentId, const PDFDocumentSkeleton::FontSetup& fonts, const Layout& layout,
                const PDFPageGeometry& geometry, const DrawContent& drawContent) {
    PDFPageSink sink(writer, fonts.fontIds, fonts.fontEmbedder.get(), fonts.embedSource.get());
    sink.setPageScale(geometry.pageScaleX, geometry.pageScaleY);
    if (drawContent) drawContent(sink, layout, geometry);
    // Finishing closes open group layers, which adds names to the resources, so it must come
    // before resourcesValue().
    const int64_t content = sink.finishContentObject();
    return PDFDocumentSkeleton::addPage(writer, parentId, geometry.mediaBoxPtW, geometry.mediaBoxPtH,
                                        sink.resourcesValue(), content);
}

std::optional<std::vector<uint8_t>> build(const std::vector<Layout>& layouts, const Host& host) {
    PDFWriter writer;
    const PDFDocumentSkeleton::FontSetup fonts = PDFDocumentSkeleton::setupFonts(writer);
    // The id exists before the pages because each page names its parent.
    const int64_t pagesId = writer.newObject();
    const auto cancelled = [&] { return host.isCancelled && host.isCancelled(); };
    const size_t n = layouts.size();
    const double d = double(std::max<size_t>(n, 1));
    std::vector<int64_t> pageIds;
    bool complete = true;
    for (size_t i = 0; i < n; ++i) {
        if (cancelled()) { complete = false; break; }
        const std::string text = LocF("PDFを生成中（%@ / %@ページ）", {int64_t(i + 1), int64_t(n)});
        if (host.reportProgress) host.reportProgress(double(i) / d, text);
        const Layout& layout = layouts[i];
        const PDFPageGeometry geometry(layout.paper, layout.printScale);
        // With four pages, the second starts at 0.25, preparation may report up to 0.43, and
        // drawing ends at 0.5.
        const double start = double(i) / d;
        if (host.preparePage) host.preparePage(layout, int64_t(i), geometry, {start, start + 0.72 * (1 / d)});
        if (cancelled()) { complete = false; break; }
        pageIds.push_back(addPage(writer, pagesId, fonts, layout, geometry, host.drawContent));
        if (host.reportProgress) host.reportProgress(double(i + 1) / d, text);
    }
    // This runs before the cancellation test, so the host can finish up after a cancelled build
    // too.
    if (host.finishAllPages) host.finishAllPages();
    if (!complete || cancelled()) return std::nullopt;
    return PDFDocumentSkeleton::finish(writer, fonts.fontEmbedder.get(), pagesId, pageIds);
}

bool writeFile(const std::filesystem::path& path, const std::vector<Layout>& layouts, const Host& host) {
    const std::optional<std::vector<uint8_t>> bytes = build(layouts, host);
    if (!bytes) return false;
    writeFileAtomically(path, *bytes);
    return true;
}

}  // namespace PDFPackageBuilder
}  // namespace kestrilo
