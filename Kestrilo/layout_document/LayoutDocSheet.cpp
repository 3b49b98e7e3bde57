// The active page's sheet fitted to an imported page.
#include "layout_document/LayoutDoc.h"

#include "render_records/LayoutSheetGeom.h"

namespace kestrilo {

bool LayoutDoc::fitPrintScaleForImportedPage(double w, double h) {
    const std::optional<double> scale = LayoutSheetGeom::fitPrintScaleForImportedContent(activeRef().paper, w, h);
    // Without a fitting scale the page is not written at all.
    if (!scale) return false;
    Layout layout = active();
    layout.printScale = *scale;
    setActive(std::move(layout));
    return true;
}

bool LayoutDoc::applyImportedPageOrientation(double w, double h) {
    const std::optional<std::string> paper = LayoutSheetGeom::orientedPaperForImportedPage(activeRef().paper, w, h);
    if (!paper) return false;
    Layout layout = active();
    layout.paper = *paper;
    setActive(std::move(layout));
    // Fetched again because the first copy was moved away; the scale is then set on the page as
    // setActive stored it, with the new paper already in place.
    layout = active();
    layout.printScale = 100;
    setActive(std::move(layout));
    return true;
}

}  // namespace kestrilo
