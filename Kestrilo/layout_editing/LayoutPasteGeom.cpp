/*
 * Works out where copies land and returns offsets for the caller to add; nothing here moves an
 * item. A paste is measured from the top-left corner of the whole clip, for which annotOrigin
 * supplies the corner of each annotation. No state is kept between calls, so the caller passes
 * nextPasteN back in as pasteN. Text annotations are built here too, from plain values.
 */
#include "layout_editing/LayoutPasteGeom.h"

#include "foundation/Unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo::LayoutPasteGeom {
namespace {

// Kana, CJK ideographs and full- and half-width forms: lines of them are set a little smaller.
bool hasJapaneseScalar(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = Unicode::nextScalar(text, pos);
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
    }
    return false;
}

}  // namespace

Point annotOrigin(const Annotation& a) {
    if (a.x && a.y) return {*a.x, *a.y};
    const double inf = std::numeric_limits<double>::infinity();
    if (a.points && !a.points->empty()) {
        // The smallest x and y may come from different points: (10, 50) and (30, 20) give (10,
        // 20). Points with fewer than two numbers are skipped, and a coordinate still infinite at
        // the end becomes 0.
        double mx = inf, my = inf;
        for (const auto& p : *a.points)
            if (p.size() >= 2) mx = std::min(mx, p[0]), my = std::min(my, p[1]);
        return {std::isinf(mx) ? 0 : mx, std::isinf(my) ? 0 : my};
    }
    if (a.commands && !a.commands->empty()) {
        double mx = inf, my = inf;
        for (const BezierCmd2& c : *a.commands) {
            if (c.x) mx = std::min(mx, *c.x);
            if (c.y) my = std::min(my, *c.y);
        }
        return {std::isinf(mx) ? 0 : mx, std::isinf(my) ? 0 : my};
    }
    return {0, 0};
}

PasteOffset pasteClipOffset(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots,
                            const std::optional<std::string>& sourceLayoutId,
                            const std::optional<std::string>& activeLayoutId, std::optional<Point> lastClickPos,
                            int64_t pasteN) {
    const double largest = std::numeric_limits<double>::max();
    double minX = largest, minY = largest;
    for (const PlotItem& item : items) minX = std::min(minX, item.xv()), minY = std::min(minY, item.yv());
    for (const Annotation& a : annots) {
        const auto [x, y] = annotOrigin(a);
        minX = std::min(minX, x), minY = std::min(minY, y);
    }
    if (minX == largest) minX = 0, minY = 0;
    // Tested before the click, so a paste into another layout keeps the original positions and
    // leaves the counter alone.
    if (sourceLayoutId && (!activeLayoutId || *activeLayoutId != *sourceLayoutId)) return {0, 0, false, pasteN};
    // Puts the clip's corner on the click and restarts the counter, so the next stepped paste
    // moves by 20 again.
    if (lastClickPos) return {lastClickPos->first - minX, lastClickPos->second - minY, true, 0};
    // Each repeat steps 20 further: pasteN 2 gives n 3 and an offset of 60. At the largest integer
    // the counter stays put instead of overflowing.
    const int64_t n = pasteN < std::numeric_limits<int64_t>::max() ? pasteN + 1 : pasteN;
    return {20.0 * double(n), 20.0 * double(n), false, n};
}

Point smartDuplicateOffset(std::optional<Point> currentPos, std::optional<Point> lastRecordedPos, Point currentOffset) {
    if (currentPos && lastRecordedPos) {
        const Point d{currentPos->first - lastRecordedPos->first, currentPos->second - lastRecordedPos->second};
        // A copy that was not moved yields no new step, so the current offset goes on being used.
        if (d.first != 0 || d.second != 0) return d;
    }
    return currentOffset;
}

OcrItem ocrItemFromResult(const OcrLine& r, double ax, double ay, double aw, double ah, bool originTopLeft) {
    const double x = ax + r.x * aw;
    // With a bottom-left origin r.y is the line's lower edge: y 0.7 and h 0.1 put its top at 0.2
    // of the height.
    const double y = originTopLeft ? ay + ah * r.y : ay + ah * (1 - r.y - r.h);
    const double lineHeight = std::max(r.h * ah, 4.0);
    // A 40 pixel line becomes 30 points, or 26 with Japanese text; very small lines end up at 6.
    const double f = hasJapaneseScalar(r.text) ? 0.66 : 0.75;
    return {r.text, x, y, std::max(std::round(lineHeight * f), 6.0)};
}

Annotation newTextAnnotDefaults(const std::string& text, double x, double y, std::optional<std::string> color,
                                std::optional<double> size, std::optional<std::string> fillColor,
                                std::optional<bool> bold, std::optional<bool> italic, std::optional<std::string> script) {
    Annotation a;
    a.type = "text";
    a.text = text;
    a.x = x, a.y = y, a.w = 2;
    a.autoWidth = true;  // the width grows with the text
    a.rotation = 0;
    a.textAlign = "left";
    a.color = std::move(color);
    a.size = size;
    a.fillColor = std::move(fillColor);
    a.bold = bold, a.italic = italic;
    a.script = std::move(script);
    return a;
}

}  // namespace kestrilo::LayoutPasteGeom
