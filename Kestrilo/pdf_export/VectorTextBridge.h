#pragma once
// Where the page renderer hands text to the sink: text annotations, plot labels and tick labels. All
// text of a vector page goes through these few functions, so the span-by-span drawing of embedded
// fonts can take their place without touching the renderer. Until then a text whose characters are
// not all WinAnsi is handed back whole for raster drawing, never drawn in part.
#include "pdf_export/VectorDrawSink.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct Annotation;
class TextMetricsProvider;

namespace PlotLabels {
struct Label;
}

namespace VectorTextBridge {

// The annotations not drawn.
std::vector<Annotation> drawTextAnnotation(VectorDrawSink& sink, double pageH, const Annotation& annotation,
                                           TextMetricsProvider& metrics);
// Pieces of the label not drawn, as text annotations placed on the page; ix, iy: the item origin.
std::vector<Annotation> drawLabel(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH,
                                  const PlotLabels::Label& label, double ix, double iy);

// A tick label cut into ordinary and superscript pieces (superscripts at 0.72 size, raised 0.34).
struct TickSeg {
    std::string text;
    double px = 0, raise = 0;
    bool operator==(const TickSeg&) const = default;
};
std::vector<TickSeg> tickSegments(std::string_view text, double sizePx);
double tickLabelWidth(std::string_view text, double sizePx, TextMetricsProvider& metrics);
// Segment after segment from (x0, baseline y0) in layout pixels, regular standard face.
void drawTickLabel(VectorDrawSink& sink, double pageH, std::string_view text, double sizePx, double x0, double y0,
                   double r, double g, double b, TextMetricsProvider& metrics);

}  // namespace VectorTextBridge
}  // namespace kestrilo
