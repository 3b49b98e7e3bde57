#pragma once
// The page sheet of a layout: the pixel size of a paper setting, the hit zones for resizing the sheet
// and grabbing guides, the box of an imported raster image, and the paper and print scale that suit
// an imported page. Layout pixels at 96 per inch throughout. Pure; any thread.
#include <optional>
#include <string>
#include <utility>

namespace kestrilo::LayoutSheetGeom {

inline constexpr double guideHitRadiusPx = 3.5;
inline constexpr double paperEdgeGrabPx = 12;
inline constexpr double paperEdgeExcludeCornerPx = 8;
// A side read from a paper text is limited to this, so no paper can ask for an unbounded page.
inline constexpr double maxPaperSidePx = 100000;

struct Size {
    double w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

// Absent: "794x1123". "auto" or no "x": 1100 x 850. Otherwise the pieces around the first "x"; a
// piece that is missing, unreadable or not above 0 gives 794 (width) or 1123 (height).
Size rawPaperPx(const std::optional<std::string>& paper);
std::optional<std::string> guideHit(double px, double py, std::optional<double> guideY, std::optional<double> guideX);
std::optional<std::string> paperResizeDir(double px, double py, double sheetW, double sheetH);
Size rasterImportBoxSize(double pxW, double pxH, std::optional<double> dpiX, std::optional<double> dpiY);
std::optional<std::string> orientedPaperForImportedPage(const std::optional<std::string>& currentPaper, double w, double h);
std::optional<double> fitPrintScaleForImportedContent(const std::optional<std::string>& paper, double contentW,
                                                      double contentH);
double exportPageScale(double rawPaperPx, double boundsPx);

}  // namespace kestrilo::LayoutSheetGeom
