/*
 * Turns paper texts such as "794x1123" into pixel sizes and decides, from plain numbers, what a
 * pointer grabs and how an imported page or picture is sized. Both readers of paper texts take
 * their numbers through one side parser, but for a bad number rawPaperPx puts in a default while
 * fitPrintScaleForImportedContent gives up. Nothing is kept between calls, and an empty optional
 * means no hit or no change.
 */
#include "render_records/LayoutSheetGeom.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace kestrilo::LayoutSheetGeom {

namespace {

constexpr std::string_view kDefaultPaper = "794x1123";

// A positive finite side, limited to the largest paper; anything else is no side.
std::optional<double> side(std::string_view text) {
    const std::optional<double> v = NumberText::parseDouble(text);
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return std::min(*v, maxPaperSidePx);
}

// Unlike the split in rawPaperPx, this cuts at each "x" and keeps empty pieces: "800x600x2" gives
// three and "800x" gives two, so the caller can insist on exactly two.
std::vector<std::string_view> splitAll(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t x = text.find('x', start);
        pieces.push_back(text.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start));
        if (x == std::string_view::npos) return pieces;
        start = x + 1;
    }
}

}  // namespace

Size rawPaperPx(const std::optional<std::string>& paper) {
    const std::string_view text = paper ? std::string_view(*paper) : kDefaultPaper;
    const size_t x = text.find('x');
    if (text == "auto" || x == std::string_view::npos) return {1100, 850};
    // Split at the first "x" only, empty pieces dropped.
    std::vector<std::string_view> pieces;
    if (x > 0) pieces.push_back(text.substr(0, x));
    if (x + 1 < text.size()) pieces.push_back(text.substr(x + 1));
    const std::optional<double> w = pieces.size() > 0 ? side(pieces[0]) : std::nullopt;
    const std::optional<double> h = pieces.size() > 1 ? side(pieces[1]) : std::nullopt;
    // Each side falls back alone: "800x0" gives 800 x 1123.
    return {w.value_or(794), h.value_or(1123)};
}

std::optional<std::string> guideHit(double px, double py, std::optional<double> guideY, std::optional<double> guideX) {
    // The horizontal guide is tested first and wins where both are within reach.
    if (guideY && std::abs(py - *guideY) <= guideHitRadiusPx) return "h";
    if (guideX && std::abs(px - *guideX) <= guideHitRadiusPx) return "v";
    return std::nullopt;
}

std::optional<std::string> paperResizeDir(double px, double py, double sheetW, double sheetH) {
    if (!(sheetW > 0 && sheetH > 0)) return std::nullopt;
    const bool nearRight = sheetW - paperEdgeGrabPx <= px && px <= sheetW + paperEdgeGrabPx;
    const bool nearBottom = sheetH - paperEdgeGrabPx <= py && py <= sheetH + paperEdgeGrabPx;
    if (nearRight && nearBottom) return "se";
    // The corner was taken above, so this is the plain right edge. On an 800 x 600 sheet the band
    // runs from x 788 to 812, and y must lie strictly between 8 and 592.
    if (nearRight && paperEdgeExcludeCornerPx < py && py < sheetH - paperEdgeExcludeCornerPx) return "e";
    if (nearBottom && paperEdgeExcludeCornerPx < px && px < sheetW - paperEdgeExcludeCornerPx) return "s";
    return std::nullopt;
}

Size rasterImportBoxSize(double pxW, double pxH, std::optional<double> dpiX, std::optional<double> dpiY) {
    if (dpiX && dpiY && *dpiX > 0 && *dpiY > 0)
        return {std::max(std::round(pxW * 96 / *dpiX), 8.0), std::max(std::round(pxH * 96 / *dpiY), 8.0)};
    // Without a usable resolution the picture is shrunk to fit 420 x 420 but not enlarged, as s
    // starts at 1: 840 x 420 gives 420 x 210. The floor of 8 can change the proportions of a very
    // thin picture.
    double s = 1;
    if (pxW >= 1) s = std::min(s, 420 / pxW);
    if (pxH >= 1) s = std::min(s, 420 / pxH);
    return {std::max(std::round(pxW * s), 8.0), std::max(std::round(pxH * s), 8.0)};
}

std::optional<std::string> orientedPaperForImportedPage(const std::optional<std::string>& currentPaper, double w,
                                                        double h) {
    if (!(w > 0 && h > 0)) return std::nullopt;
    if (currentPaper.value_or(std::string(kDefaultPaper)) == "auto") return std::nullopt;
    return h < w ? "1123x794" : "794x1123";
}

std::optional<double> fitPrintScaleForImportedContent(const std::optional<std::string>& paper, double contentW,
                                                      double contentH) {
    if (!(contentW > 0 && contentH > 0)) return std::nullopt;
    const std::string_view text = paper ? std::string_view(*paper) : kDefaultPaper;
    if (text == "auto" || text.find('x') == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> pieces = splitAll(text);
    if (pieces.size() != 2) return std::nullopt;
    const std::optional<double> pw = side(pieces[0]), ph = side(pieces[1]);
    if (!pw || !ph) return std::nullopt;
    if (contentW <= *pw + 1 && contentH <= *ph + 1) return std::nullopt;
    // Rounded down to a whole percent so that the content still fits: 1000 px on a 794 px side
    // gives 79. The lower clamp of 10 can leave very large content bigger than the paper.
    const double scale = std::floor(std::min(*pw / contentW, *ph / contentH) * 100);
    return std::clamp(scale, 10.0, 100.0);
}

double exportPageScale(double rawPaperPx, double boundsPx) { return boundsPx > 0 ? rawPaperPx / boundsPx : 1; }

}  // namespace kestrilo::LayoutSheetGeom
