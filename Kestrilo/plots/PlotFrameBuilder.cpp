/*
 * Turns a frame dictionary into line strokes and glyph quads in tile pixels, then into triangles
 * and GPU buffers. A border with four real coordinates decides everything: without one the result
 * stays empty. Strokes are collected first, in a fixed order, and expanded in one pass at the end,
 * so strokes and geometry describe the same lines in the same sequence. Labels are laid out while
 * the major ticks are walked, because their anchors come from the same entries.
 */
#include "plots/PlotFrameBuilder.h"

#include "foundation/Unicode.h"
#include "plots/MetalDensityCompute.h"

#include <string>

namespace kestrilo::PlotFrameBuilder {

namespace {

// Lines and ticks; the plot view draws the labels in the same grey.
const ColorRGBA& frameColor() {
    // Built once on first use, which C++ keeps free of races between threads; the returned
    // reference stays valid for later calls.
    static const ColorRGBA color{0.2f, 0.2f, 0.2f, 1};
    return color;
}

// Frame values count only as reals: the payload writes its tick lengths as integers, which
// therefore fall back to the defaults of the same values.
double realOr(const PlotValue::Dict& dict, std::string_view key, double fallback) {
    const PlotValue* value = plotvalue::get(dict, key);
    return value && value->asDouble() ? *value->asDouble() : fallback;
}

// An integer counts as missing here, so a border with one integer coordinate yields no frame.
std::optional<double> real(const PlotValue::Dict& dict, std::string_view key) {
    const PlotValue* value = plotvalue::get(dict, key);
    if (!value || !value->asDouble()) return std::nullopt;
    return *value->asDouble();
}

// The stroke stores a full width while callers pass half of one: a frameLineWidth of 1 arrives as
// 0.5 and is doubled back to 1. The 0 adds no extra width.
void segment(double ax, double ay, double bx, double by, double half, std::vector<MetalDensityCompute::LineStroke>& into) {
    into.push_back({{float(ax), float(ay)}, {float(bx), float(by)}, float(2 * half), 0, frameColor()});
}

// Labels of the x axis are centred on their tick; those of the y axis end at a common x, so their
// right edges line up.
enum class LabelAlign { centredOn, endingAt };

// One label: glyphs without metrics neither draw nor advance; each glyph is centred vertically on
// centreY on its own, so exponents and digits share one centre line.
void layoutLabel(std::string_view label, double anchorX, LabelAlign align, double centreY, double scale,
                 const GlyphMetricsTable& metrics, std::vector<GlyphVertexGPU>& into) {
    // The glyphs are gathered before anything is drawn, because the pen's start depends on the
    // width of the whole label. The pointers refer into metrics, which stays unchanged during the
    // call.
    std::vector<const GlyphMetrics*> found;
    double width = 0;
    for (size_t pos = 0; pos < label.size();) {
        // nextScalar also moves pos past the character it read; the loop has no other step, so the
        // call must come before the continue.
        const auto it = metrics.find(Unicode::nextScalar(label, pos));
        if (it == metrics.end()) continue;
        found.push_back(&it->second);
        width += scale * it->second.width;
    }
    // With two glyphs of scaled width 4 and an anchor of 100, a centred label starts at 96 and
    // ends at 104, while an ending one starts at 92 and ends at 100.
    double pen = align == LabelAlign::centredOn ? anchorX - width / 2 : anchorX - width;
    for (const GlyphMetrics* glyph : found) {
        const double gw = scale * glyph->width, gh = scale * glyph->height;
        const float top = float(centreY - gh / 2), bottom = float(centreY - gh / 2 + gh);
        const float left = float(pen), right = float(pen + gw);
        // Two triangles per glyph, with the corners on the right-top to left-bottom diagonal
        // repeated, since the list is drawn without indices. v0 belongs to the top edge, which has
        // the smaller y.
        into.push_back({{left, top}, {glyph->u0, glyph->v0}});
        into.push_back({{left, bottom}, {glyph->u0, glyph->v1}});
        into.push_back({{right, top}, {glyph->u1, glyph->v0}});
        into.push_back({{right, top}, {glyph->u1, glyph->v0}});
        into.push_back({{left, bottom}, {glyph->u0, glyph->v1}});
        into.push_back({{right, bottom}, {glyph->u1, glyph->v1}});
        pen += gw;
    }
}

}  // namespace

Vertices buildVertices(const PlotValue::Dict& frame, const GlyphMetricsTable* glyphMetrics, double glyphFontSize) {
    Vertices out;
    const PlotValue::Dict* border = plotvalue::dict(frame, "border");
    if (!border || border->empty()) return out;
    const std::optional<double> x = real(*border, "x"), y = real(*border, "y"), w = real(*border, "w"),
                                h = real(*border, "h");
    if (!x || !y || !w || !h) return out;

    const double tickLen = realOr(frame, "tickLen", 3);
    const double tickGap = realOr(frame, "tickGap", 4);
    const double yTickGap = realOr(frame, "yTickGap", 5);
    const double tickFont = realOr(frame, "tickFont", 8);
    // Halved here because segment takes half widths; the minor ticks halve it once more.
    const double half = realOr(frame, "frameLineWidth", 1) * 0.5;
    const double x0 = *x, y0 = *y, x1 = *x + *w, y1 = *y + *h;
    // Glyph metrics are in pixels at the atlas font size: a tickFont of 8 with an atlas size of 32
    // gives a scale of 0.25. glyphFontSize must not be 0 when labels are wanted.
    const double scale = tickFont / glyphFontSize;

    segment(x0, y0, x1, y0, half, out.strokes);
    segment(x1, y0, x1, y1, half, out.strokes);
    segment(x1, y1, x0, y1, half, out.strokes);
    segment(x0, y1, x0, y0, half, out.strokes);

    auto majorTicks = [&](std::string_view key, bool xAxis) {
        const PlotValue::List* ticks = plotvalue::dictList(frame, key);
        if (!ticks) return;
        for (const PlotValue& entry : *ticks) {
            // The unchecked dereference relies on dictList handing out a list only when its
            // entries are dictionaries.
            const PlotValue::Dict& tick = *entry.asDict();
            const std::optional<double> pos = real(tick, "pos");
            const std::string* label = plotvalue::text(tick, "label");
            // A major tick without a label text is dropped whole, mark included, even when no
            // glyph metrics were given.
            if (tick.empty() || !pos || !label) continue;
            if (xAxis) {
                segment(*pos, y1, *pos, y1 + tickLen, half, out.strokes);
                // The label's centre lies tickGap plus half the font size below the border: with
                // the defaults that is 4 + 4 = 8 pixels below y1.
                if (glyphMetrics)
                    layoutLabel(*label, *pos, LabelAlign::centredOn, y1 + tickGap + tickFont / 2, scale, *glyphMetrics,
                                out.glyph);
            } else {
                segment(x0 - tickLen, *pos, x0, *pos, half, out.strokes);
                if (glyphMetrics)
                    layoutLabel(*label, x0 - yTickGap, LabelAlign::endingAt, *pos, scale, *glyphMetrics, out.glyph);
            }
        }
    };
    auto minorTicks = [&](std::string_view key, bool xAxis) {
        const PlotValue::List* ticks = plotvalue::dictList(frame, key);
        if (!ticks) return;
        for (const PlotValue& entry : *ticks) {
            const PlotValue::Dict& tick = *entry.asDict();
            const std::optional<double> pos = real(tick, "pos");
            if (!pos) continue;
            // With the default tickLen of 3, an isFive tick is 2.25 long and another minor tick
            // 1.5.
            const double length = plotvalue::boolean(tick, "isFive").value_or(false) ? tickLen * 0.75 : tickLen * 0.5;
            if (xAxis)
                segment(*pos, y1, *pos, y1 + length, half * 0.5, out.strokes);
            else
                segment(x0 - length, *pos, x0, *pos, half * 0.5, out.strokes);
        }
    };
    // This order fixes the order of strokes, triangles and labels in the output; the expansion
    // below must follow the last tick, or later strokes would have no geometry.
    majorTicks("xTicks", true);
    majorTicks("yTicks", false);
    minorTicks("xMinorTicks", true);
    minorTicks("yMinorTicks", false);
    MetalDensityCompute::strokeQuads(out.strokes, 0, out.geom);
    return out;
}

Built build(const PlotValue::Dict& frame, RenderBackend& backend, const GlyphMetricsTable* glyphMetrics,
            double glyphFontSize) {
    Vertices vertices = buildVertices(frame, glyphMetrics, glyphFontSize);
    if (vertices.geom.empty()) return {};
    // The strokes move into shared read-only storage, so copies of the result point to one list
    // instead of duplicating it.
    return {backend.makeBuffer(vertices.geom), static_cast<int64_t>(vertices.geom.size()),
            backend.makeBuffer(vertices.glyph), static_cast<int64_t>(vertices.glyph.size()),
            std::make_shared<const std::vector<MetalDensityCompute::LineStroke>>(std::move(vertices.strokes))};
}

}  // namespace kestrilo::PlotFrameBuilder
