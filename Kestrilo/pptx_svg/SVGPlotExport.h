#pragma once
// The parts of a plot written as SVG elements beside the picture of its events: frame, major and
// minor ticks with their labels, gate outlines, histogram curves and text labels. Layout pixels,
// y downwards, no flip. Pure apart from the context; the shared font resolver measures labels.
#include "vector_common/PDFVectorExport.h"
#include "pptx_svg/SvgCtx.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct PlotAxis;
struct PlotTransform;
struct PlotItem;
struct FileWs;
struct FlowWorkspace;
struct FCSChannel;
struct ViewRect;

namespace PlotLabels {
struct Label;
}

namespace SVGPlotExport {

void drawFrame(SvgCtx& ctx, const ViewRect& area, double thick);
void drawXTicks(SvgCtx& ctx, const ViewRect& area, const PlotAxis& tx, bool showLabels, double thick);
void drawYTicks(SvgCtx& ctx, const ViewRect& area, const PlotAxis& ty, bool showLabels, double thick);
void drawXMinorTicks(SvgCtx& ctx, const ViewRect& area, const PlotAxis& tx, double thick);
void drawYMinorTicks(SvgCtx& ctx, const ViewRect& area, const PlotAxis& ty, double thick);
void drawGateOutlinesForItem(SvgCtx& ctx, const PlotItem& item, const FileWs& fileWs,
                             const std::vector<FCSChannel>& chans, const FlowWorkspace& ws, const ViewRect& area,
                             const PlotAxis& tx, const std::optional<PlotAxis>& ty, bool isHist, bool forceBlack);
void strokeGateOutline(SvgCtx& ctx, const std::vector<double>& pts, bool closed,
                       const std::optional<std::string>& color, double lineWidth);
void drawHistItem(SvgCtx& ctx, const ViewRect& area, const PlotTransform& xTrans,
                  const std::vector<PDFVectorExport::HistSeriesInput>& series, double heightScale,
                  const std::string& norm, int64_t smoothRadius, double thick);
void drawLabel(SvgCtx& ctx, const PlotLabels::Label& label, double ix, double iy);

}  // namespace SVGPlotExport
}  // namespace kestrilo
