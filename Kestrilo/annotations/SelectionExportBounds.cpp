/*
 * Computes the rectangles that enclose plots and annotations for export. Most results are gathered
 * by growing one running union, with each contributor first padded for strokes, gloss or frame.
 * Plot bounds come either from fixed frame padding or from measured tick and label text, and the
 * latter can widen an existing selection. Separate paths cover a lone image, a paper sheet and a
 * padded raster box with its scale. The plot area calculation is shared, so its margins affect
 * both kinds of plot bounds.
 */
#include "annotations/SelectionExportBounds.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "image/ImagePixelSize.h"
#include "plots/PlotLabels.h"
#include "render_records/LayoutSheetGeom.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <limits>

namespace kestrilo {

namespace {

// 96 px per inch over 72 points per inch.
constexpr double kPxPerPt = 1.3333333333333333;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Starts inverted, with infinite edges, so the first add sets all four sides. finite() stays false
// until something has been added, which is how callers detect an empty union.
struct Union {
    double L = kInf, T = kInf, R = -kInf, B = -kInf;
    void add(double l, double t, double r, double b) {
        L = std::min(L, l), T = std::min(T, t), R = std::max(R, r), B = std::max(B, b);
    }
    bool finite() const { return std::isfinite(L) && std::isfinite(T) && std::isfinite(R) && std::isfinite(B); }
};

std::optional<double> numberAt(const PlotValue::Dict& dict, std::string_view key) {
    const auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    return it->second.number();
}

const PlotValue::Dict* dictAt(const PlotValue::Dict& dict, std::string_view key) {
    const auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.asDict();
}

}  // namespace

namespace SelectionExportGeometry {

// No gloss gives 0, gloss without a size gives 4, and a negative size is raised to 0. A size of 6
// pt gives 8 px.
double glossOutsetPx(const std::optional<Gloss>& gloss) {
    if (!gloss) return 0;
    if (!gloss->sizePt) return 4;
    return std::max(*gloss->sizePt * kPxPerPt, 0.0);
}

// Half the size lies outside the outline, with a minimum of 2, and the gloss comes on top. Size 10
// with a 6 pt gloss gives 5 + 8 = 13.
double annotRasterPad(std::optional<double> size, const std::optional<Gloss>& gloss) {
    return (size ? std::max(*size * 0.5, 2.0) : 2.0) + glossOutsetPx(gloss);
}

double annotOutsetPx(const Annotation& a) {
    // Images and PDFs take no size padding, only the gloss outset.
    if (a.type == "image" || a.type == "pdf") return glossOutsetPx(a.gloss);
    return annotRasterPad(a.size, a.gloss);
}

// Reserves 60 left, 10 right, 8 above and 52 below. Unless the aspect is free, the area is the
// largest square that fits, centred in the space left: 220 x 230 leaves 150 x 170, so the square
// has side 150 at (60, 18). Sides never drop below 10.
Rect plotArea(double w, double h, bool freeAspect) {
    const double availW = w - 60 - 10, availH = h - 8 - 52;
    if (freeAspect) return {60, 8, std::max(availW, 10.0), std::max(availH, 10.0)};
    const double s = std::max(std::min(availW, availH), 10.0);
    return {(availW - s) / 2 + 60, (availH - s) / 2 + 8, s, s};
}

Box itemBounds(const PlotItem& item) {
    const Rect area = plotArea(item.w.value_or(220), item.h.value_or(230), item.freeAspect.value_or(false));
    const double X = item.x.value_or(0) + area.x, Y = item.y.value_or(0) + area.y;
    // Each side falls back to its default on its own, so a partly filled framePad is valid.
    const auto& pad = item.framePad;
    const double left = pad && pad->left ? *pad->left : defaultFramePad.left;
    const double top = pad && pad->top ? *pad->top : defaultFramePad.top;
    const double right = pad && pad->right ? *pad->right : defaultFramePad.right;
    const double bottom = pad && pad->bottom ? *pad->bottom : defaultFramePad.bottom;
    return {X - left, Y - top, X + area.w + right, Y + area.h + bottom};
}

// Plot items always contribute, while annotations without a bounding box are skipped. With no
// contributor the union stays infinite and the result is empty.
std::optional<Bounds> contentBounds(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots) {
    Union u;
    for (const PlotItem& item : items) {
        const Box b = itemBounds(item);
        u.add(b.L, b.T, b.R, b.B);
    }
    for (const Annotation& a : annots) {
        const std::optional<AnnotBBoxGeneral::Bounds> box = AnnotBBoxGeneral::compute(a);
        if (!box) continue;
        const double o = annotOutsetPx(a);
        u.add(box->l - o, box->t - o, box->r + o, box->b + o);
    }
    if (!u.finite()) return std::nullopt;
    return Bounds{u.L, u.T, u.R, u.B};
}

// Applies only when one image is the whole selection, its pixel size can be read from the data and
// its gloss adds nothing. The image's own rectangle is then returned with no padding.
std::optional<Rect> exactSingleImageBounds(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots) {
    if (!items.empty() || annots.size() != 1 || annots[0].type != "image") return std::nullopt;
    const Annotation& a = annots[0];
    if (!a.dataUrl || !ImagePixelSize::of(std::string_view(*a.dataUrl))) return std::nullopt;
    if (a.gloss && glossOutsetPx(a.gloss) != 0) return std::nullopt;
    if (!(a.w.value_or(0) > 0 && a.h.value_or(0) > 0)) return std::nullopt;
    // w and h can be dereferenced because the test above passes only when both are set and
    // positive.
    return Rect{a.x.value_or(0), a.y.value_or(0), *a.w, *a.h};
}

Bounds layoutPaperBounds(const std::optional<std::string>& paper, std::optional<double> printScale) {
    double p = 100;
    if (printScale) {
        double v = *printScale;
        // Values up to 5 are taken as a divisor and turned into a percentage, so 2 becomes 50 and
        // the sheet doubles in size. The floor of 0.01 avoids dividing by zero.
        if (v <= 5) v = std::round(100 / std::max(v, 0.01));
        // Limits the percentage to 10 to 500. The negated comparison also sends NaN to 10, which a
        // plain v < 10 would let through.
        p = !(v >= 10) ? 10 : v >= 500 ? 500 : v;
    }
    const LayoutSheetGeom::Size paperPx = LayoutSheetGeom::rawPaperPx(paper);
    return {0, 0, std::round(paperPx.w * 100 / p), std::round(paperPx.h * 100 / p)};
}

}  // namespace SelectionExportGeometry

namespace SelectionInkBounds {

// Starts from the plot area, so the union is finite even without a body or labels, then adds tick
// labels and free labels measured with the shared font resolver.
std::optional<Box> plotItemInk(const PlotItem& item, const PlotValue::Dict* body,
                               const std::vector<PlotLabels::Label>& labels) {
    const SelectionExportGeometry::Rect area = SelectionExportGeometry::plotArea(
        item.w.value_or(0), item.h.value_or(0), item.freeAspect.value_or(false));
    const double ix = item.x.value_or(0), iy = item.y.value_or(0);
    Union u;
    u.add(ix + area.x, iy + area.y, ix + area.x + area.w, iy + area.y + area.h);
    AnnotFontResolver& fonts = AnnotFontResolver::shared();

    const PlotValue::Dict* frame = body ? dictAt(*body, "frame") : nullptr;
    const PlotValue::Dict* border = frame ? dictAt(*frame, "border") : nullptr;
    const std::optional<double> bx = border ? numberAt(*border, "x") : std::nullopt;
    const std::optional<double> by = border ? numberAt(*border, "y") : std::nullopt;
    const std::optional<double> bw = border ? numberAt(*border, "w") : std::nullopt;
    const std::optional<double> bh = border ? numberAt(*border, "h") : std::nullopt;
    // Tick labels are placed relative to the border, so all four values are needed. A border also
    // implies a frame, which makes the dereferences of frame below valid.
    if (bx && by && bw && bh) {
        const double tickFont = numberAt(*frame, "tickFont").value_or(8);
        const double tickGap = numberAt(*frame, "tickGap").value_or(4);
        const double yTickGap = numberAt(*frame, "yTickGap").value_or(5);
        const double lineH = tickFont * 1.2;
        // Walks one tick list and calls place with the position and measured width. Ticks lacking
        // a numeric position or a non-empty label are skipped, as they draw no text.
        const auto eachTick = [&](std::string_view key, const auto& place) {
            const auto it = frame->find(key);
            const PlotValue::List* ticks = it == frame->end() ? nullptr : it->second.asList();
            if (!ticks) return;
            for (const PlotValue& tick : *ticks) {
                const PlotValue::Dict* t = tick.asDict();
                if (!t) continue;
                const std::optional<double> pos = numberAt(*t, "pos");
                const auto label = t->find("label");
                const std::string* text = label == t->end() ? nullptr : label->second.asString();
                if (!pos || !text || text->empty()) continue;
                place(*pos, fonts.measure(*text, 0, false, false, tickFont));
            }
        };
        eachTick("xTicks", [&](double pos, double width) {
            // Labels are centred on the tick below the border. With iy 0, border y 10 and height
            // 150, gap 4 and font 8, the centre is at 168 and the 9.6 high line spans 163.2 to
            // 172.8.
            const double cx = ix + pos, cy = iy + *by + *bh + tickGap + tickFont / 2;
            u.add(cx - width / 2, cy - lineH / 2, cx + width / 2, cy + lineH / 2);
        });
        eachTick("yTicks", [&](double pos, double width) {
            // Labels end yTickGap left of the border and extend leftwards by their width, centred
            // vertically on the tick.
            const double end = ix + *bx - yTickGap, cy = iy + pos;
            u.add(end - width, cy - lineH / 2, end, cy + lineH / 2);
        });
    }

    for (const PlotLabels::Label& label : labels) {
        const std::string text = TextLayout::normalizeLineBreaks(label.text);
        const double px = label.fontPt * kPxPerPt;
        double maxW = 0;
        int64_t lines = 0;
        size_t start = 0;
        // The <= makes empty text count as one line and a trailing break add another. When no
        // break is left, find returns npos, which is cut to the text size, and the next start ends
        // the loop.
        while (start <= text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            maxW = std::max(maxW, fonts.measure(std::string_view(text).substr(start, end - start), 0, label.bold, false, px));
            ++lines;
            start = end + 1;
        }
        const double h = px * 1.25 * double(lines);
        const double X = ix + label.x, Y = iy + label.y;
        if (label.rotate == 0) {
            const double side = label.box ? 3 : 0;
            u.add(X - side, Y, X + maxW + side, Y + h);
        } else {
            // Any nonzero rotate is treated as text running upwards from the anchor, so line
            // height becomes the width and text width extends above Y.
            u.add(X, Y - maxW, X + h, Y);
        }
    }
    return Box{u.L, u.T, u.R, u.B};
}

// Only ever grows base. The callback is invoked once per item and may return nothing to leave that
// item out.
SelectionExportGeometry::Bounds expandSelection(const SelectionExportGeometry::Bounds& base,
                                                const std::vector<PlotItem>& items,
                                                const std::function<std::optional<Box>(const PlotItem&)>& ink) {
    SelectionExportGeometry::Bounds out = base;
    bool merged = false;
    for (const PlotItem& item : items) {
        const std::optional<Box> box = ink(item);
        if (!box) continue;
        out.L = std::min(out.L, box->L), out.T = std::min(out.T, box->T);
        out.R = std::max(out.R, box->R), out.B = std::max(out.B, box->B);
        merged = true;
    }
    // The extra margin is added once after the loop, not per item, and only if some ink was
    // merged; otherwise base comes back unchanged.
    if (merged) out.R += 3, out.T -= 2;
    return out;
}

}  // namespace SelectionInkBounds

namespace VectorToPngGeometry {

std::optional<SelectionExportGeometry::Rect> paddedBBox(const std::vector<Annotation>& targets) {
    if (targets.empty()) return std::nullopt;
    Union u;
    for (const Annotation& a : targets) {
        const std::optional<AnnotBBoxGeneral::Bounds> box = AnnotBBoxGeneral::compute(a);
        if (!box) continue;
        const double sw = a.size.value_or(0) * kPxPerPt;
        double pad = std::max(sw * 0.5 + 2, 2.0);
        // Arrows get a larger pad to make room for the head. At 3 pt the stroke is 4 px, so the
        // usual pad is 4 but an arrow's is 34.
        if (a.type == "arrow") pad = std::max(pad, sw * 6 + 10);
        u.add(box->l - pad, box->t - pad, box->r + pad, box->b + pad);
    }
    // Still infinite when no target had a bounding box.
    if (!std::isfinite(u.L)) return std::nullopt;
    // Sides are at least 1, so a result passed to rasterScale cannot cause a division by zero.
    return SelectionExportGeometry::Rect{u.L, u.T, std::max(u.R - u.L, 1.0), std::max(u.B - u.T, 1.0)};
}

// The dpi scale has a floor of 0.05, but the size caps are applied after it and can go lower. For
// 400 x 200 at 192 dpi with maxDim 600, the scale 2 is cut to 1.5 by the width.
double rasterScale(double bboxW, double bboxH, double dpi, double maxDim) {
    return std::min(maxDim / bboxH, std::min(maxDim / bboxW, std::max(dpi / 96, 0.05)));
}

}  // namespace VectorToPngGeometry

}  // namespace kestrilo
