#pragma once
// Any number of layouts as one PDF file, one page per layout. The builder owns the file structure;
// preparing and drawing a page, progress and cancellation belong to the caller's Host, called on
// the builder's thread (normally the export queue). An Illustrator file is the same bytes.
#include "annotations/SelectionExportBounds.h"
#include "pdf_export/PDFDocumentSkeleton.h"
#include "vector_common/PDFWriter.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Layout;
class VectorDrawSink;

// How a layout's paper maps onto its PDF page.
struct PDFPageGeometry {
    SelectionExportGeometry::Bounds bounds;  // the page area at the print scale, origin (0, 0)
    double mediaBoxPtW = 0, mediaBoxPtH = 0;  // the paper in points, each side within 3...14,400
    double pageScaleX = 0, pageScaleY = 0;    // points per layout pixel

    PDFPageGeometry(const std::optional<std::string>& paper, std::optional<double> printScale);
    double contentScale() const { return pageScaleX; }
};

namespace PDFPackageBuilder {

struct ProgressRange {
    double lower = 0, upper = 0;
};

using DrawContent = std::function<void(VectorDrawSink&, const Layout&, const PDFPageGeometry&)>;

struct Host {
    std::function<void(const Layout&, int64_t pageIndex, const PDFPageGeometry&, ProgressRange)> preparePage;
    DrawContent drawContent;
    std::function<void(double fraction, const std::string& text)> reportProgress;  // optional
    std::function<bool()> isCancelled;
    std::function<void()> finishAllPages;  // optional; called once, however the build ends
};

// The file, or nothing when cancelled or without layouts.
std::optional<std::vector<uint8_t>> build(const std::vector<Layout>& layouts, const Host& host);

int64_t addPage(PDFWriter& writer, int64_t parentId, const PDFDocumentSkeleton::FontSetup& fonts, const Layout& layout,
                const PDFPageGeometry& geometry, const DrawContent& drawContent);

// Builds and writes the file through a temporary file renamed over `path`, so a cancelled or failed
// export leaves no file and an existing one untouched. False when there was nothing to write;
// FileError when writing fails.
bool writeFile(const std::filesystem::path& path, const std::vector<Layout>& layouts, const Host& host);

}  // namespace PDFPackageBuilder
}  // namespace kestrilo
