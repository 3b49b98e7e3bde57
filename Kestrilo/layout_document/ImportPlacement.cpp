/*
 * Measures a set of annotations and maps them onto a page. The whole set shares one box and one
 * scale, so the annotations keep their places relative to each other. Geometry takes the full
 * scale, while text sizes and point spacings take the fit part only. Text has no stored box, so it
 * is laid out to be measured.
 */
#include "layout_document/ImportPlacement.h"

#include "render_records/LayoutRender.h"
#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {
namespace ImportPlacement {

std::optional<Bounds> annotBounds(const std::vector<Annotation>& annots) {
    // The box starts inverted, so the first point sets all four sides.
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    bool any = false;
    const auto add = [&](double x, double y) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        any = true;
    };
    for (const Annotation& a : annots) {
        const std::string type = a.type.value_or("");
        if (type == "line" || type == "arrow") {
            add(a.xv(), a.yv());
            add(a.x2.value_or(0), a.y2.value_or(0));
        } else if (type == "rect" || type == "ellipse" || type == "image" || type == "pdf") {
            add(a.xv(), a.yv());
            // Adding both corners keeps the box right when a width or height is negative.
            add(a.xv() + a.wv(), a.yv() + a.hv());
        } else if (type == "polygon") {
            if (a.points)
                for (const auto& p : *a.points)
                    if (p.size() >= 2) add(p[0], p[1]);
        } else if (type == "bezier") {
            if (a.commands)
                for (const BezierCmd2& c : *a.commands) {
                    if (c.x && c.y) add(*c.x, *c.y);
                    // Control points count for C commands only. A cubic stays within the hull of
                    // its points, so the box contains the curve but can be larger.
                    if (commandLetter(c) != "C") continue;
                    if (c.x1 && c.y1) add(*c.x1, *c.y1);
                    if (c.x2 && c.y2) add(*c.x2, *c.y2);
                }
        } else if (type == "text") {
            add(a.xv(), a.yv());
            if (const auto laid = TextLayout::layout(LayoutRender::textModel(a))) add(a.xv() + laid->w, a.yv() + laid->bh);
        }
    }
    // Min and max keep the old side when given NaN, so an axis with nothing but NaN is still
    // infinite here and yields none.
    if (!any || !std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return std::nullopt;
    return Bounds{l, t, r, b};
}

Annotation transformAnnot(Annotation a, double originX, double originY, double s, double dropX, double dropY,
                          double fit) {
    // With origin 100, scale 0.5 and drop 20, a coordinate of 140 lands at 20 + 0.5 · 40 = 40.
    const auto X = [&](double v) { return dropX + s * (v - originX); };
    const auto Y = [&](double v) { return dropY + s * (v - originY); };
    const auto mapX = [&](auto& v) { if (v) v = X(*v); };
    const auto mapY = [&](auto& v) { if (v) v = Y(*v); };
    mapX(a.x), mapX(a.x2);
    mapY(a.y), mapY(a.y2);
    if (a.w) a.w = *a.w * s;
    if (a.h) a.h = *a.h * s;
    if (a.points)
        for (auto&& p : *a.points)
            if (p.size() >= 2) p = {X(p[0]), Y(p[1])};
    if (a.commands)
        for (BezierCmd2& c : *a.commands) mapX(c.x), mapX(c.x1), mapX(c.x2), mapY(c.y), mapY(c.y1), mapY(c.y2);
    // A rounded rectangle's remembered base moves with its outline.
    if (a._roundRect) {
        RoundRectMeta& m = *a._roundRect;
        mapX(m.x), mapY(m.y);
        if (m.w) m.w = *m.w * s;
        if (m.h) m.h = *m.h * s;
    }
    // The floor keeps a strong shrink from leaving text without a size.
    if (a.size) a.size = std::max(fit * *a.size, 0.5);
    if (a.textSpacing) {
        AnnotationTextSpacing& t = a.editSpacing();
        mapX(t.baselineX), mapY(t.baselineY);
        if (t.lineSpacingPt) t.lineSpacingPt = std::max(fit * *t.lineSpacingPt, 1.0);
        if (t.paraLineSpacing)
            for (ParaSpacing& p : *t.paraLineSpacing)
                if (p.mode == "pt" && p.value) p.value = std::max(fit * *p.value, 1.0);
    }
    // Runs last, because the origin is worked out from the annotation as already scaled.
    if (a.type == "text")
        if (const auto origin = LayoutRender::normalizedOrigin(a)) a.x = origin->first, a.y = origin->second;
    return a;
}

std::vector<Annotation> place(std::vector<Annotation> annots, double dropX, double dropY,
                              const std::optional<FitWithin>& fitWithin, double unitScale) {
    if (annots.empty()) return annots;
    const std::optional<Bounds> bounds = annotBounds(annots);
    // Without a usable box the annotations come back neither moved nor scaled.
    if (!bounds) return annots;
    // A flat line or a single point has a side of 0; counting it as 1 keeps the divisions below
    // finite.
    const double bw = std::max(bounds->r - bounds->l, 1.0), bh = std::max(bounds->b - bounds->t, 1.0);
    double fit = 1;
    // A 400 by 100 box fitted within 200 by 200 gives min(0.5, 2, 1) = 0.5; an unset side gives 1.
    if (fitWithin) fit = std::min({fitWithin->w.value_or(bw) / bw, fitWithin->h.value_or(bh) / bh, 1.0});
    const double s = std::max(unitScale, 0.01) * fit;
    for (Annotation& a : annots) a = transformAnnot(std::move(a), bounds->l, bounds->t, s, dropX, dropY, fit);
    return annots;
}

}  // namespace ImportPlacement
}  // namespace kestrilo
