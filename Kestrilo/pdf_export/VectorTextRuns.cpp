#include "pdf_export/VectorTextRuns.h"

#include "foundation/Unicode.h"
#include "plots/PlotLabelGeometry.h"
#include "render_records/LayoutRender.h"
#include "text/AnnotFontResolver.h"
#include "text/TextMetricsProvider.h"
#include "vector_common/WinAnsiEncoding.h"
#include "vector_geometry/VectorBoolean.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo::VectorPageRenderer {
namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// "#rrggbb" or "#rgb"; anything else is black.
Rgb hexColour(const std::optional<std::string>& text) {
    std::string_view s = text ? std::string_view(*text) : std::string_view("#000000");
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    std::string six(s);
    if (s.size() == 3) six = {s[0], s[0], s[1], s[1], s[2], s[2]};
    if (six.size() != 6) return {};
    uint32_t n = 0;
    for (const char c : six) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return {};
        n = n << 4 | uint32_t(digit);
    }
    return {double((n >> 16) & 255) / 255, double((n >> 8) & 255) / 255, double(n & 255) / 255};
}

// A run colour component as the byte it is written as: × 255, rounded, clamped.
int colourByte(float c) {
    const double v = std::round(double(c) * 255);
    return std::isfinite(v) ? int(std::clamp(v, 0.0, 255.0)) : 0;
}

std::string hexText(const TextLayout::RGBA& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s = "#";
    for (const float component : {c.r, c.g, c.b}) {
        const int byte = colourByte(component);
        s += kDigits[byte >> 4];
        s += kDigits[byte & 15];
    }
    return s;
}

// Run colours are quantised to 8 bits per component, as their hex text would give.
Rgb quantised(const TextLayout::RGBA& c) {
    return {colourByte(c.r) / 255.0, colourByte(c.g) / 255.0, colourByte(c.b) / 255.0};
}

// A point of the box (u, v) on the page, for a box placed at (x0, y0) and turned by the angle.
struct Placement {
    double x0, y0, c, s;
    Placement(double x0, double y0, double rotateDeg)
        : x0(x0), y0(y0), c(std::cos(rotateDeg * std::numbers::pi / 180)), s(std::sin(rotateDeg * std::numbers::pi / 180)) {}
    std::pair<double, double> at(double u, double v) const { return {x0 + c * u - s * v, y0 + s * u + c * v}; }
};

void fillBox(VectorDrawSink& sink, double pageH, double x, double y, double w, double h, Rgb colour, double alpha) {
    sink.moveTo(x, pageH - (y + h));
    sink.lineTo(x + w, pageH - (y + h));
    sink.lineTo(x + w, pageH - y);
    sink.lineTo(x, pageH - y);
    sink.closeSubpath();
    sink.fillPath(colour.r, colour.g, colour.b, alpha, false);
}

// Advances as the layout measured the run: in its embedded font when it has one.
double advanceOf(TextMetricsProvider& metrics, const TextLayout::Run& run, char32_t ch) {
    if (run.embeddedFontId && !run.embeddedFontId->empty())
        return metrics.advanceEmbedded(*run.embeddedFontId, run.fam, run.bold, run.italic, ch, run.px);
    return metrics.advance(run.fam, run.bold, run.italic, ch, run.px);
}

Annotation refusedSpan(const TextLayout::Run& run, const RunSpan& span, std::pair<double, double> baseline,
                       double rotateDeg) {
    Annotation a;
    a.id = VectorBoolean::randomUuid();
    a.type = "text";
    a.text = span.text;
    a.size = run.px * 0.75;
    a.color = hexText(run.color);
    a.bold = run.bold;
    a.italic = run.italic;
    a.mono = run.fam == 2;
    if (run.fam == AnnotFontResolver::kSerifFamily) a.fontName = "Times New Roman";
    if (std::string named = AnnotFontResolver::shared().namedFamily(run.fam); !named.empty()) {
        a.mono = TextLayout::monoFontName(named);
        a.fontName = std::move(named);
    }
    a.embeddedFontId = run.embeddedFontId;
    a.rotation = rotateDeg;
    a.editSpacing().baselineX = baseline.first;
    a.editSpacing().baselineY = baseline.second;
    // The run's transparency goes with it, so the image drawn in its place is as faint as the text.
    if (std::isfinite(run.color.a) && run.color.a < 0.999f) a.opacity = std::max(0.0, double(run.color.a));
    const auto origin = LayoutRender::normalizedOrigin(a);
    a.x = origin ? origin->first : baseline.first;
    a.y = origin ? origin->second : baseline.second;
    return a;
}

// A span of embedded text cut where the font that draws it changes (characters no font has stay
// together), each piece at its own measured x.
std::vector<RunSpan> piecesByFont(VectorDrawSink& sink, const TextLayout::Run& run, const RunSpan& span,
                                  TextMetricsProvider& metrics) {
    std::vector<RunSpan> pieces;
    std::optional<int64_t> currentKey;
    double x = span.lx;
    for (size_t pos = 0; pos < span.text.size();) {
        const char32_t ch = Unicode::nextScalar(span.text, pos);
        const std::optional<int64_t> key = sink.embeddedFontKey(run.fam, run.bold, run.italic, ch);
        if (pieces.empty() || key != currentKey) pieces.push_back({{}, x, false});
        currentKey = key;
        Unicode::appendUtf8(pieces.back().text, ch);
        x += advanceOf(metrics, run, ch);
    }
    return pieces;
}

}  // namespace

std::vector<RunSpan> splitRunSpans(const TextLayout::Run& run, TextMetricsProvider& metrics) {
    std::vector<RunSpan> spans;
    RunSpan current;
    bool classed = false;
    double x = run.lx;
    for (size_t pos = 0; pos < run.text.size();) {
        const char32_t ch = Unicode::nextScalar(run.text, pos);
        if (Unicode::isControl(ch)) {
            // Never drawn, by no font and not as an image: the piece ends and the next starts past
            // the room the layout gave it.
            if (!current.text.empty()) spans.push_back(std::move(current));
            current = {};
            classed = false;
            x += advanceOf(metrics, run, ch);
            continue;
        }
        const bool winAnsi = WinAnsiEncoding::byteFor(ch).has_value();
        if (!classed) {
            current = {{}, x, winAnsi};
            classed = true;
        } else if (current.isWinAnsi != winAnsi) {
            spans.push_back(std::move(current));
            current = {{}, x, winAnsi};
        }
        Unicode::appendUtf8(current.text, ch);
        x += advanceOf(metrics, run, ch);
    }
    if (!current.text.empty()) spans.push_back(std::move(current));
    return spans;
}

std::vector<Annotation> drawTextRuns(VectorDrawSink& sink, const std::vector<TextLayout::Run>& runs,
                                     TextMetricsProvider& metrics, double pageH, double x0, double y0, double rotateDeg) {
    const Placement place(x0, y0, rotateDeg);
    for (const TextLayout::Run& run : runs) {
        const Rgb colour = quantised(run.color);
        for (const TextLayout::UnderlineRect& r : TextLayout::underlineRects(run, metrics)) {
            const auto moveOrLine = [&](bool move, double u, double v) {
                const auto [x, y] = place.at(u, v);
                move ? sink.moveTo(x, pageH - y) : sink.lineTo(x, pageH - y);
            };
            moveOrLine(true, r.x, r.y);
            moveOrLine(false, r.x + r.w, r.y);
            moveOrLine(false, r.x + r.w, r.y + r.h);
            moveOrLine(false, r.x, r.y + r.h);
            sink.closeSubpath();
            sink.fillPath(colour.r, colour.g, colour.b, run.color.a, false);
        }
    }
    std::vector<Annotation> refused;
    for (const TextLayout::Run& run : runs) {
        if (run.text.empty()) continue;
        const Rgb colour = quantised(run.color);
        // Text carries the run's opacity too (through the target's text opacity), as underlines do.
        sink.setTextOpacity(std::isfinite(run.color.a) ? std::clamp(double(run.color.a), 0.0, 1.0) : 1.0);
        const auto drawEmbedded = [&](const RunSpan& piece) {
            const auto baseline = place.at(piece.lx, run.ly);
            return sink.drawEmbeddedText(piece.text, run.fam, run.bold, run.italic, run.px, baseline.first,
                                         pageH - baseline.second, rotateDeg, colour.r, colour.g, colour.b);
        };
        // By the style: in the installed faces that have the characters.
        const auto drawByStyle = [&](const TextLayout::Run& part) {
            for (const RunSpan& span : splitRunSpans(part, metrics)) {
                if (span.text.empty()) continue;
                // The face the canvas drew is embedded, the generic sans and mono too (a reader's own
                // Helvetica is not what was drawn); those two keep a standard stand-in for what no
                // installed face can embed.
                const bool standardStandIn = span.isWinAnsi && (run.fam == 0 || run.fam == 2);
                for (const RunSpan& piece : piecesByFont(sink, part, span, metrics)) {
                    if (drawEmbedded(piece)) continue;
                    if (standardStandIn) {
                        const auto baseline = place.at(piece.lx, run.ly);
                        sink.drawStandardText(piece.text, run.fam == 2, run.bold, run.italic, run.px, baseline.first,
                                              pageH - baseline.second, rotateDeg, colour.r, colour.g, colour.b);
                    } else {
                        refused.push_back(refusedSpan(run, piece, place.at(piece.lx, run.ly), rotateDeg));
                    }
                }
            }
        };
        if (run.embeddedFontId && !run.embeddedFontId->empty()) {
            // Text set in an embedded font keeps it wherever the font has the glyphs; what it
            // cannot draw goes by the style, as the canvas falls back.
            sink.setTextEmbeddedFont(*run.embeddedFontId);
            for (const RunSpan& piece : piecesByFont(sink, run, RunSpan{run.text, run.lx, false}, metrics)) {
                if (drawEmbedded(piece)) continue;
                sink.setTextEmbeddedFont(std::nullopt);
                TextLayout::Run part = run;
                part.text = piece.text;
                part.lx = piece.lx;
                drawByStyle(part);
                sink.setTextEmbeddedFont(*run.embeddedFontId);
            }
            sink.setTextEmbeddedFont(std::nullopt);
        } else {
            drawByStyle(run);
        }
        sink.setTextOpacity(1);
    }
    return refused;
}

std::vector<Annotation> drawTextAnnotation(VectorDrawSink& sink, double pageH, const Annotation& annotation,
                                           TextMetricsProvider& metrics) {
    const std::optional<TextLayout::Result> result = TextLayout::layout(LayoutRender::textModel(annotation));
    if (!result) return {annotation};
    // A halo is drawn only around rasterised text; turned text goes without it.
    if (annotation.gloss && annotation.rotation.value_or(0) == 0) return {annotation};
    const double x = annotation.x.value_or(0), y = annotation.y.value_or(0);
    if (annotation.fillColor && *annotation.fillColor != "none" && *annotation.fillColor != "transparent") {
        const double alpha = annotation.fillOpacity.value_or(1) * annotation.opacity.value_or(1);
        fillBox(sink, pageH, x, y, result->w, result->bh, hexColour(annotation.fillColor), alpha);
    }
    return drawTextRuns(sink, result->runsLocal, metrics, pageH, x, y, annotation.rotation.value_or(0));
}

std::vector<Annotation> drawLabel(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH,
                                  const PlotLabels::Label& label, double ix, double iy) {
    if (label.text.empty()) return {};
    const std::optional<TextLayout::Result> result = TextLayout::layout(PlotLabels::textModel(label));
    if (!result) return {};
    const double x0 = ix + label.x, y0 = iy + label.y;
    if (result->boxFill) {
        const TextLayout::RGBA& f = *result->boxFill;
        fillBox(sink, pageH, x0, y0, result->w, result->bh, {f.r, f.g, f.b}, f.a);
    }
    return drawTextRuns(sink, result->runsLocal, metrics, pageH, x0, y0, label.rotate);
}

}  // namespace kestrilo::VectorPageRenderer
