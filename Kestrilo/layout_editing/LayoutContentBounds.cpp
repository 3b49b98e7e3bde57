/*
 * Estimates the rectangle that a page and its content cover. coarseAnnot boxes one annotation
 * without its stroke, coarse adds margins and unites these with the padded plot items, and
 * computed unites the result with the paper. The caches in the header call computed when they have
 * no usable rectangle, so a change here shows only after a revision or the paper size moves.
 */
#include "layout_editing/LayoutContentBounds.h"

#include "foundation/Unicode.h"
#include "layout_editing/LayoutHandleGeom.h"
#include "vector_geometry/VectorBoolean.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {
namespace LayoutContentBounds {
namespace {

// Turns each corner about `c` first and then takes the upright box around the results, so a turned
// shape gets a larger box than its own size.
Box boxOfTurned(std::initializer_list<GeoPoint> corners, GeoPoint c, const std::optional<double>& rotation) {
    const bool turn = rotation && *rotation != 0;
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (GeoPoint p : corners) {
        if (turn) p = LayoutHandleGeom::rotatedPoint(p, c, *rotation);
        b.l = std::min(b.l, p.x), b.r = std::max(b.r, p.x);
        b.t = std::min(b.t, p.y), b.b = std::max(b.b, p.y);
    }
    return b;
}

}  // namespace

std::optional<Box> coarseAnnot(const Annotation& a) {
    if (!a.type) return std::nullopt;
    const std::string& type = *a.type;
    const double x = a.xv(), y = a.yv(), w = a.wv(), h = a.hv();
    if (type == "rect" || type == "ellipse" || type == "polygon" || type == "bezier") {
        const std::optional<VectorBoolean::Bounds> b = VectorBoolean::shapeBounds(a);
        if (!b) return std::nullopt;
        return Box{b->l, b->t, b->r, b->b};
    }
    if (type == "line" || type == "arrow") {
        // A missing end coordinate reads as 0, and the line turns about its midpoint.
        const double x2 = a.x2.value_or(0), y2 = a.y2.value_or(0);
        return boxOfTurned({{x, y}, {x2, y2}}, {(x + x2) / 2, (y + y2) / 2}, a.rotation);
    }
    if (type == "image" || type == "pdf")
        return boxOfTurned({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, {x + w / 2, y + h / 2}, a.rotation);
    if (type == "text") {
        // An estimate from the text alone: generous rather than measured.
        const double f = a.size ? *a.size * 4 / 3 : 16;
        const std::string text = a.text.value_or("");
        // Empty text counts as one line, and a trailing newline adds an empty one.
        int64_t lines = 0, longest = 0;
        for (size_t start = 0;;) {
            const size_t end = text.find('\n', start);
            const std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
            ++lines;
            longest = std::max(longest, Unicode::characterCount(line));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        const double width = f + (a.w ? *a.w : f * double(longest));
        // Size 12 makes f = 16, so "abc" without a set width is 16 + 48 = 64 wide and reaches from
        // y - 16 to y + 48. Text turns about its own (x, y), unlike images, which turn about their
        // centre.
        const double top = y - f, bottom = top + 2 * f * double(lines + 1);
        return boxOfTurned({{x, top}, {x + width, top}, {x + width, bottom}, {x, bottom}}, {x, y}, a.rotation);
    }
    return std::nullopt;
}

std::optional<GeoRect> coarse(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    // Edges are tested one by one, so a NaN or infinite coordinate loses only its own edge and
    // cannot spoil the union.
    const auto add = [&](Box box) {
        if (std::isfinite(box.l)) l = std::min(l, box.l);
        if (std::isfinite(box.t)) t = std::min(t, box.t);
        if (std::isfinite(box.r)) r = std::max(r, box.r);
        if (std::isfinite(box.b)) b = std::max(b, box.b);
    };
    for (const PlotItem& item : items)
        add({item.xv() - plotLabelPad, item.yv() - plotLabelPad, item.xv() + item.wv() + plotLabelPad,
             item.yv() + item.hv() + plotLabelPad});
    for (const Annotation& a : annots) {
        const std::optional<Box> box = coarseAnnot(a);
        if (!box) continue;
        // Half the size with a floor of 2 on each side; a gloss adds its own size × 4/3, or 4 when
        // it has none. Size 12 with a gloss of 3 gives 6 + 4 = 10.
        double m = a.size ? std::max(*a.size * 0.5, 2.0) : 2.0;
        if (a.gloss) m += a.gloss->sizePt ? std::max(*a.gloss->sizePt * 4 / 3, 0.0) : 4.0;
        add({box->l - m, box->t - m, box->r + m, box->b + m});
    }
    // A page without usable content still holds the infinite start values here.
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b) || l > r || t > b)
        return std::nullopt;
    return GeoRect{l, t, r - l, b - t};
}

}  // namespace LayoutContentBounds

namespace LayoutContentBoundsCache {

// An empty rectangle is dropped whatever its position, so an unset 0 × 0 one does not pull the
// result to the origin.
GeoRect unite(const GeoRect& a, const GeoRect& b) {
    if (isEmptyRect(a)) return b;
    if (isEmptyRect(b)) return a;
    const double l = std::min(a.minX(), b.minX()), t = std::min(a.minY(), b.minY());
    const double r = std::max(a.maxX(), b.maxX()), bottom = std::max(a.maxY(), b.maxY());
    return {l, t, r - l, bottom - t};
}

// Paper 600 × 800 with content from x = -50 gives a rectangle starting at -50 and 650 wide, if
// nothing else sticks out.
GeoRect computed(const Layout& page, double paperW, double paperH) {
    GeoRect rect{0, 0, paperW, paperH};
    if (const std::optional<GeoRect> content = LayoutContentBounds::coarse(page.items, page.annots))
        rect = unite(rect, *content);
    return rect;
}

}  // namespace LayoutContentBoundsCache
}  // namespace kestrilo
