#include "layout_document/ImportPlacement.h"

#include "render_records/LayoutRender.h"
#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {
namespace ImportPlacement {

std::optional<Bounds> annotBounds(const std::vector<Annotation>& annots) {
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
            add(a.xv() + a.wv(), a.yv() + a.hv());
        } else if (type == "polygon") {
            if (a.points)
                for (const std::vector<double>& p : *a.points)
                    if (p.size() >= 2) add(p[0], p[1]);
        } else if (type == "bezier") {
            if (a.commands)
                for (const BezierCmd2& c : *a.commands) {
                    if (c.x && c.y) add(*c.x, *c.y);
                    if (commandLetter(c) != "C") continue;
                    if (c.x1 && c.y1) add(*c.x1, *c.y1);
                    if (c.x2 && c.y2) add(*c.x2, *c.y2);
                }
        } else if (type == "text") {
            add(a.xv(), a.yv());
            if (const auto laid = TextLayout::layout(LayoutRender::textModel(a))) add(a.xv() + laid->w, a.yv() + laid->bh);
        }
    }
    if (!any || !std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return std::nullopt;
    return Bounds{l, t, r, b};
}

Annotation transformAnnot(Annotation a, double originX, double originY, double s, double dropX, double dropY,
                          double fit) {
    const auto X = [&](double v) { return dropX + s * (v - originX); };
    const auto Y = [&](double v) { return dropY + s * (v - originY); };
    const auto mapX = [&](std::optional<double>& v) { if (v) v = X(*v); };
    const auto mapY = [&](std::optional<double>& v) { if (v) v = Y(*v); };
    mapX(a.x), mapX(a.baselineX), mapX(a.x2);
    mapY(a.y), mapY(a.baselineY), mapY(a.y2);
    if (a.w) a.w = *a.w * s;
    if (a.h) a.h = *a.h * s;
    if (a.points)
        for (std::vector<double>& p : *a.points)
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
    if (a.size) a.size = std::max(fit * *a.size, 0.5);
    if (a.lineSpacingPt) a.lineSpacingPt = std::max(fit * *a.lineSpacingPt, 1.0);
    if (a.paraLineSpacing)
        for (ParaSpacing& p : *a.paraLineSpacing)
            if (p.mode == "pt" && p.value) p.value = std::max(fit * *p.value, 1.0);
    if (a.type == "text")
        if (const auto origin = LayoutRender::normalizedOrigin(a)) a.x = origin->first, a.y = origin->second;
    return a;
}

std::vector<Annotation> place(std::vector<Annotation> annots, double dropX, double dropY,
                              const std::optional<FitWithin>& fitWithin, double unitScale) {
    if (annots.empty()) return annots;
    const std::optional<Bounds> bounds = annotBounds(annots);
    if (!bounds) return annots;
    const double bw = std::max(bounds->r - bounds->l, 1.0), bh = std::max(bounds->b - bounds->t, 1.0);
    double fit = 1;
    if (fitWithin) fit = std::min({fitWithin->w.value_or(bw) / bw, fitWithin->h.value_or(bh) / bh, 1.0});
    const double s = std::max(unitScale, 0.01) * fit;
    for (Annotation& a : annots) a = transformAnnot(std::move(a), bounds->l, bounds->t, s, dropX, dropY, fit);
    return annots;
}

}  // namespace ImportPlacement

namespace InkBoundsCrop {

std::optional<InkBox> scanInkBBox(std::span<const uint8_t> rgba, int64_t width, int64_t height, int64_t bytesPerRow,
                                  uint8_t alphaThreshold) {
    if (width < 1 || height < 1 || bytesPerRow / 4 < width) return std::nullopt;
    if (static_cast<uint64_t>(height) > rgba.size() / static_cast<uint64_t>(bytesPerRow)) return std::nullopt;
    std::optional<InkBox> box;
    for (int64_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
        for (int64_t x = 0; x < width; ++x) {
            if (rgba[row + static_cast<size_t>(x) * 4 + 3] <= alphaThreshold) continue;
            if (!box) {
                box = InkBox{x, y, x, y};
                continue;
            }
            box->minX = std::min(box->minX, x), box->maxX = std::max(box->maxX, x);
            box->minY = std::min(box->minY, y), box->maxY = std::max(box->maxY, y);
        }
    }
    return box;
}

CropRect padAndClamp(const InkBox& ink, int64_t width, int64_t height, double scale) {
    const double padValue = std::round(2 * scale);
    const int64_t pad = std::isfinite(padValue) && padValue >= 1 ? static_cast<int64_t>(std::min(padValue, 1e9)) : 1;
    const int64_t x0 = std::max<int64_t>(ink.minX - pad, 0), y0 = std::max<int64_t>(ink.minY - pad, 0);
    const int64_t x1 = std::min<int64_t>(ink.maxX + 1 + pad, width), y1 = std::min<int64_t>(ink.maxY + 1 + pad, height);
    return {x0, y0, std::max<int64_t>(x1 - x0, 1), std::max<int64_t>(y1 - y0, 1), true};
}

CropRect rect(std::span<const uint8_t> rgba, int64_t width, int64_t height, int64_t bytesPerRow, double scale,
              uint8_t alphaThreshold) {
    if (const std::optional<InkBox> ink = scanInkBBox(rgba, width, height, bytesPerRow, alphaThreshold))
        return padAndClamp(*ink, width, height, scale);
    return {0, 0, std::max<int64_t>(width, 1), std::max<int64_t>(height, 1), false};
}

}  // namespace InkBoundsCrop
}  // namespace kestrilo
