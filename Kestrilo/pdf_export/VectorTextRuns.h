#pragma once
// Laid-out text into a vector drawing target: text annotations, the text shapes hold, plot labels.
// Each run is cut where its characters change between WinAnsi and not, and at control characters,
// which are left out (never drawn, whatever font maps them); WinAnsi pieces go to the
// standard faces, the others to embedded fonts (cut again where the font changes), each at its own
// measured x. A run set in an embedded font of its own is drawn in that font where it has the
// glyphs, and by its style elsewhere. A piece the target cannot draw comes back as a text
// annotation of its own, for the caller to draw as an image.
#include "pdf_export/VectorDrawSink.h"
#include "plots/PlotLabels.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <string>
#include <vector>

namespace kestrilo {

class TextMetricsProvider;

namespace VectorPageRenderer {

struct RunSpan {
    std::string text;
    double lx = 0;           // where the piece starts, in the run's coordinates
    bool isWinAnsi = false;  // every character has a WinAnsi byte
    bool operator==(const RunSpan&) const = default;
};

std::vector<RunSpan> splitRunSpans(const TextLayout::Run& run, TextMetricsProvider& metrics);

// Runs relative to a box whose top-left corner is (x0, y0) in layout pixels (y down), turned
// clockwise by rotateDeg about it; the target gets y up from the page's bottom (pageH − y).
// Underlines of every run first, then the text. Returns the pieces the target refused.
std::vector<Annotation> drawTextRuns(VectorDrawSink& sink, const std::vector<TextLayout::Run>& runs,
                                     TextMetricsProvider& metrics, double pageH, double x0, double y0, double rotateDeg);

// The annotation itself when it cannot be drawn here (no layout; a halo on unturned text).
std::vector<Annotation> drawTextAnnotation(VectorDrawSink& sink, double pageH, const Annotation& annotation,
                                           TextMetricsProvider& metrics);

// A plot label of the plot item whose origin is (ix, iy).
std::vector<Annotation> drawLabel(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH,
                                  const PlotLabels::Label& label, double ix, double iy);

}  // namespace VectorPageRenderer
}  // namespace kestrilo
