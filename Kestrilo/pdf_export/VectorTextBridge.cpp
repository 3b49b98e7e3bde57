/*
 * Draws text in the sink's standard faces, turning layout pixels with y down into page coordinates
 * with y up by subtracting from the page height. Annotations and labels take the same path: lay
 * out, check that the characters can be encoded, fill the box, then draw the runs. The check comes
 * before the first sink call, so text handed back to the caller has left nothing on the page. Tick
 * labels skip the layout: they are cut into segments, and measuring and drawing both walk those
 * same segments.
 */
#include "pdf_export/VectorTextBridge.h"

#include "foundation/Unicode.h"
#include "plots/PlotLabelGeometry.h"
#include "plots/PlotLabels.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "text/TextMetricsProvider.h"
#include "vector_common/VectorPageRendererColor.h"
#include "vector_common/WinAnsiEncoding.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::VectorTextBridge {

namespace {

// Run colours are quantised to 8 bits, as a hex colour would be.
VectorPageRenderer::RGB quantised(const TextLayout::RGBA& c) {
    // Components outside 0 to 1 are clamped after scaling. A value of 0.5 becomes 127.5, rounds to
    // 128 and comes back as 128/255, about 0.502.
    const auto q = [](float v) { return std::clamp(std::round(double(v) * 255), 0.0, 255.0) / 255; };
    return {q(c.r), q(c.g), q(c.b)};
}

// Turns box points about the corner (x0, y0); the defaults leave them unturned. At 90 degrees s is
// 1 and c is 0, so (10, 0) lands at (x0, y0 + 10), below the corner: a clockwise turn, since y
// points down here.
struct Placement {
    double x0 = 0, y0 = 0, s = 0, c = 1;
    std::pair<double, double> at(double u, double v) const { return {x0 + c * u - s * v, y0 + s * u + c * v}; }
};

// True for an empty list as well, so a layout without runs still gets its box filled.
bool allWinAnsi(const std::vector<TextLayout::Run>& runs) {
    return std::all_of(runs.begin(), runs.end(), [](const TextLayout::Run& run) { return WinAnsiEncoding::canEncode(run.text); });
}

void fillBox(VectorDrawSink& sink, double pageH, double X, double Y, double w, double bh, VectorPageRenderer::RGB rgb,
             double alpha) {
    // Y is the top edge measured downwards. With pageH 800, Y 100 and bh 20, the box spans 680 to
    // 700 on the page.
    sink.moveTo(X, pageH - (Y + bh));
    sink.lineTo(X + w, pageH - (Y + bh));
    sink.lineTo(X + w, pageH - Y);
    sink.lineTo(X, pageH - Y);
    sink.closeSubpath();
    sink.fillPath(rgb.r, rgb.g, rgb.b, alpha, false);
}

// Underlines first, then each run in a standard face; the caller has checked every run encodes.
void drawRuns(VectorDrawSink& sink, const std::vector<TextLayout::Run>& runs, TextMetricsProvider& metrics, double pageH,
              double x0, double y0, double rotateDeg) {
    const double rad = rotateDeg * M_PI / 180;
    const Placement p{x0, y0, std::sin(rad), std::cos(rad)};
    for (const TextLayout::Run& run : runs) {
        const VectorPageRenderer::RGB rgb = quantised(run.color);
        for (const TextLayout::UnderlineRect& r : TextLayout::underlineRects(run, metrics)) {
            // Each corner is turned on its own, because a turned underline is no longer parallel
            // to the axes and cannot be given as origin and size.
            const auto a = p.at(r.x, r.y), b = p.at(r.x + r.w, r.y), c = p.at(r.x + r.w, r.y + r.h), d = p.at(r.x, r.y + r.h);
            sink.moveTo(a.first, pageH - a.second);
            sink.lineTo(b.first, pageH - b.second);
            sink.lineTo(c.first, pageH - c.second);
            sink.lineTo(d.first, pageH - d.second);
            sink.closeSubpath();
            sink.fillPath(rgb.r, rgb.g, rgb.b, run.color.a, false);
        }
    }
    // The second pass puts the text above the underlines of neighbouring runs too.
    for (const TextLayout::Run& run : runs) {
        if (run.text.empty()) continue;
        const VectorPageRenderer::RGB rgb = quantised(run.color);
        const auto origin = p.at(run.lx, run.ly);
        sink.drawStandardText(run.text, run.fam == 2, run.bold, run.italic, run.px, origin.first, pageH - origin.second,
                              rotateDeg, rgb.r, rgb.g, rgb.b);
    }
}

}  // namespace

std::vector<Annotation> drawTextAnnotation(VectorDrawSink& sink, double pageH, const Annotation& a,
                                           TextMetricsProvider& metrics) {
    const std::optional<TextLayout::Result> result = TextLayout::layout(LayoutRender::textModel(a));
    if (!result) return {a};
    if (a.gloss && a.rotation.value_or(0) == 0) return {a};
    if (!allWinAnsi(result->runsLocal)) return {a};
    // The two opacities multiply: 0.5 for the fill and 0.5 for the annotation paint the box at
    // 0.25.
    if (a.fillColor && *a.fillColor != "none" && *a.fillColor != "transparent")
        fillBox(sink, pageH, a.x.value_or(0), a.y.value_or(0), result->w, result->bh,
                VectorPageRenderer::hexRGB(*a.fillColor), a.fillOpacity.value_or(1) * a.opacity.value_or(1));
    drawRuns(sink, result->runsLocal, metrics, pageH, a.x.value_or(0), a.y.value_or(0), a.rotation.value_or(0));
    return {};
}

std::vector<Annotation> drawLabel(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH,
                                  const PlotLabels::Label& label, double ix, double iy) {
    if (label.text.empty()) return {};
    const std::optional<TextLayout::Result> result = TextLayout::layout(PlotLabels::textModel(label));
    // A label without a layout counts as having nothing to draw, unlike an annotation, which is
    // returned to the caller in that case.
    if (!result) return {};
    const double X0 = ix + label.x, Y0 = iy + label.y;
    if (!allWinAnsi(result->runsLocal)) {
        // The fallback carries the label's own text, size and turn, placed at the same page point
        // that the drawing below would use.
        Annotation piece;
        piece.type = "text";
        piece.text = label.text;
        piece.size = label.fontPt;
        piece.color = label.color;
        piece.bold = label.bold;
        piece.rotation = label.rotate;
        piece.x = X0;
        piece.y = Y0;
        return {piece};
    }
    if (result->boxFill)
        fillBox(sink, pageH, X0, Y0, result->w, result->bh, {result->boxFill->r, result->boxFill->g, result->boxFill->b},
                result->boxFill->a);
    drawRuns(sink, result->runsLocal, metrics, pageH, X0, Y0, label.rotate);
    return {};
}

std::vector<TickSeg> tickSegments(std::string_view text, double sizePx) {
    static constexpr std::pair<char32_t, char> kSuperscripts[] = {
        {U'\u2070', '0'}, {U'\u00B9', '1'}, {U'\u00B2', '2'}, {U'\u00B3', '3'}, {U'\u2074', '4'}, {U'\u2075', '5'},
        {U'\u2076', '6'}, {U'\u2077', '7'}, {U'\u2078', '8'}, {U'\u2079', '9'}, {U'\u207B', '-'}};
    std::vector<TickSeg> segs;
    std::string ordinary, sup;
    // Emits the buffered piece, if there is one, and empties it for reuse. At sizePx 10 a
    // superscript gets px 7.2 and raise 3.4; an ordinary piece gets 10 and 0.
    const auto flush = [&](std::string& buffer, bool isSup) {
        if (buffer.empty()) return;
        segs.push_back({buffer, isSup ? sizePx * 0.72 : sizePx, isSup ? sizePx * 0.34 : 0});
        buffer.clear();
    };
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t ch = Unicode::nextScalar(text, pos);
        const auto it = std::find_if(std::begin(kSuperscripts), std::end(kSuperscripts),
                                     [&](const auto& e) { return e.first == ch; });
        if (it != std::end(kSuperscripts)) {
            flush(ordinary, false);
            sup.push_back(it->second);
        } else {
            flush(sup, true);
            // nextScalar has moved pos past the character, so this copies its original bytes
            // unchanged.
            ordinary.append(text.substr(start, pos - start));
        }
    }
    // Each branch above flushes the other buffer first, so at most one still holds text here.
    // "10⁻³" gives "10" at full size, then "-3" raised.
    flush(ordinary, false);
    flush(sup, true);
    return segs;
}

namespace {
// Measures with the family and style arguments that match drawTickLabel's regular face; a
// different face here would shift the segments that follow.
double segmentWidth(const TickSeg& seg, TextMetricsProvider& metrics) {
    double w = 0;
    for (size_t pos = 0; pos < seg.text.size();) w += metrics.advance(0, false, false, Unicode::nextScalar(seg.text, pos), seg.px);
    return w;
}
}  // namespace

double tickLabelWidth(std::string_view text, double sizePx, TextMetricsProvider& metrics) {
    double w = 0;
    for (const TickSeg& seg : tickSegments(text, sizePx)) w += segmentWidth(seg, metrics);
    return w;
}

void drawTickLabel(VectorDrawSink& sink, double pageH, std::string_view text, double sizePx, double x0, double y0,
                   double r, double g, double b, TextMetricsProvider& metrics) {
    double x = x0;
    for (const TickSeg& seg : tickSegments(text, sizePx)) {
        // Subtracting the raise moves the baseline up, because y0 counts downwards until the flip.
        sink.drawStandardText(seg.text, false, false, false, seg.px, x, pageH - (y0 - seg.raise), 0, r, g, b);
        x += segmentWidth(seg, metrics);
    }
}

}  // namespace kestrilo::VectorTextBridge
