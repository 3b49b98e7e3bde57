/*
 * Cuts a tick label into ordinary and superscript runs, gives each run a size and a raise, and
 * measures or draws the result. Measuring and drawing both start from tickSegments and add up
 * segmentWidth, so a label placed by its measured width ends where it was expected to. Nothing is
 * kept between calls.
 */
#include "pdf_export/TickLabelText.h"

#include "foundation/Unicode.h"
#include "pdf_export/VectorDrawSink.h"
#include "text/TextMetricsProvider.h"

#include <optional>

namespace kestrilo::VectorPageRenderer {
namespace {

// Listed one by one because ¹, ² and ³ lie in another Unicode block than the other superscripts,
// so no single range covers them.
std::optional<char> ordinaryOf(char32_t ch) {
    switch (ch) {
    case U'⁰': return '0';
    case U'¹': return '1';
    case U'²': return '2';
    case U'³': return '3';
    case U'⁴': return '4';
    case U'⁵': return '5';
    case U'⁶': return '6';
    case U'⁷': return '7';
    case U'⁸': return '8';
    case U'⁹': return '9';
    case U'⁻': return '-';
    default: return std::nullopt;
    }
}

double segmentWidth(const TickSeg& seg, TextMetricsProvider& metrics) {
    double width = 0;
    for (size_t pos = 0; pos < seg.text.size();) width += metrics.advance(0, false, false, Unicode::nextScalar(seg.text, pos), seg.px);
    return width;
}

}  // namespace

// "10⁻³" becomes {"10", false} and {"-3", true}.
std::vector<SuperscriptRun> superscriptRuns(std::string_view text) {
    std::vector<SuperscriptRun> runs;
    std::string ordinary, superscript;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t ch = Unicode::nextScalar(text, pos);
        if (const std::optional<char> digit = ordinaryOf(ch)) {
            // A moved-from string has an unspecified value; clear() makes it empty for the next
            // run.
            if (!ordinary.empty()) runs.push_back({std::move(ordinary), false}), ordinary.clear();
            superscript += *digit;
        } else {
            if (!superscript.empty()) runs.push_back({std::move(superscript), true}), superscript.clear();
            Unicode::appendUtf8(ordinary, ch);
        }
    }
    // At most one of the two still holds text here, as each change of kind flushes the other.
    if (!ordinary.empty()) runs.push_back({std::move(ordinary), false});
    if (!superscript.empty()) runs.push_back({std::move(superscript), true});
    return runs;
}

std::vector<TickSeg> tickSegments(std::string_view text, double sizePx) {
    std::vector<TickSeg> segments;
    for (SuperscriptRun& run : superscriptRuns(text)) {
        // At 10 px an exponent is 7.2 px high and sits 3.4 px above the baseline.
        if (run.sup) segments.push_back({std::move(run.text), sizePx * 0.72, sizePx * 0.34});
        else segments.push_back({std::move(run.text), sizePx, 0});
    }
    return segments;
}

double tickLabelWidth(std::string_view text, double sizePx, TextMetricsProvider& metrics) {
    double width = 0;
    for (const TickSeg& seg : tickSegments(text, sizePx)) width += segmentWidth(seg, metrics);
    return width;
}

void drawTickLabel(VectorDrawSink& sink, std::string_view text, double sizePx, double x0, double y0, double pageH,
                   double r, double g, double b, TextMetricsProvider& metrics) {
    double x = x0;
    for (const TickSeg& seg : tickSegments(text, sizePx)) {
        // Layout y grows downwards, so the raise is subtracted before the flip.
        sink.drawStandardText(seg.text, false, false, false, seg.px, x, pageH - (y0 - seg.raise), 0, r, g, b);
        x += segmentWidth(seg, metrics);
    }
}

}  // namespace kestrilo::VectorPageRenderer
