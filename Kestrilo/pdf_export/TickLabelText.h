#pragma once
// Tick labels in vector output. A power of ten is written "10" and a superscript exponent; vector
// targets draw the exponent in ordinary digits at a smaller size on a raised baseline, in the
// standard face, so a label is cut into segments and measured as their sum.
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class TextMetricsProvider;
class VectorDrawSink;

namespace VectorPageRenderer {

struct SuperscriptRun {
    std::string text;  // superscripts already in ordinary characters
    bool sup = false;
    bool operator==(const SuperscriptRun&) const = default;
};

struct TickSeg {
    std::string text;
    double px = 0;     // font size, layout pixels
    double raise = 0;  // baseline above the label's, layout pixels
    bool operator==(const TickSeg&) const = default;
};

// Alternating ordinary and superscript stretches, none empty; only ⁰-⁹ and ⁻ are superscripts.
std::vector<SuperscriptRun> superscriptRuns(std::string_view text);
// Superscripts at 0.72 of the size, raised by 0.34 of it.
std::vector<TickSeg> tickSegments(std::string_view text, double sizePx);
// The drawn width: each segment in the regular face of family 0 at its own size.
double tickLabelWidth(std::string_view text, double sizePx, TextMetricsProvider& metrics);
// Left edge x0 and baseline y0 in layout pixels (y down); the target's y is pageH − y.
void drawTickLabel(VectorDrawSink& sink, std::string_view text, double sizePx, double x0, double y0, double pageH,
                   double r, double g, double b, TextMetricsProvider& metrics);

}  // namespace VectorPageRenderer
}  // namespace kestrilo
