#pragma once
// The native, editable overlays of a plot picture on a slide: its labels and tick labels as text
// boxes, its gate outlines and histogram curves as free-form shapes. Positions are layout pixels
// relative to the item, (ix, iy) its origin on the slide.
#include "plot_axes/PlotValue.h"
#include "vector_common/PDFVectorExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrilo {

class PptxSlideBuilder;
struct PlotTransform;
struct ViewRect;

namespace PlotLabels {
struct Label;
}

namespace PptxPlotLabels {
void emit(PptxSlideBuilder& slide, const std::vector<PlotLabels::Label>& labels, double ix, double iy);
void emitTicks(PptxSlideBuilder& slide, const PlotValue::Dict& frame, double ix, double iy, const std::string& color);
// A tick label "10" plus superscript digits as its exponent ("-2" for "10⁻²"); none for other text.
std::optional<std::string> powerOfTenExponent(const std::string& label);
}  // namespace PptxPlotLabels

namespace PptxPlotGates {
void emit(PptxSlideBuilder& slide, const PlotValue::List& outlines, double ix, double iy);
}

namespace PptxPlotHist {
void emit(PptxSlideBuilder& slide, const std::vector<PDFVectorExport::HistSeriesInput>& series,
          const PlotTransform& xTrans, const ViewRect& area, double heightScale, const std::string& norm, double ix,
          double iy, int64_t smoothRadius);
}

}  // namespace kestrilo
