/*
 * Draws the parts of a plot as vector paths and text into an SvgCtx: frame, ticks, gate outlines,
 * histogram curves and labels. Each shape is built as a path first, then given its colour and
 * width, then painted with S or F. Axis values pass through toDisp into a fraction of the plot
 * area, which is turned over for y because y grows downwards on the page.
 */
#include "pptx_svg/SVGPlotExport.h"

#include "pptx_svg/ExportShared.h"
#include "pptx_svg/SVGExport.h"

#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"
#include "plots/GateDefaultLineWidth.h"
#include "plots/HistogramSeries.h"
#include "plots/PlotGateGeometry.h"
#include "plots/PlotLabelGeometry.h"
#include "plots/PlotLabels.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace kestrilo::SVGPlotExport {
namespace {

constexpr const char* kAxisColor = "#333333";

// The slack of a hundredth keeps ticks that rounding has put just outside the edge. A value that
// is not a number fails both comparisons and is not drawn.
bool visible(double d) { return d >= -0.01 && d <= 1.01; }

// Paints the path the caller has just built, so it has to come after the M, L or rectS calls.
void strokeAxis(SvgCtx& ctx, double width) {
    ctx.stroke(kAxisColor, 1);
    ctx.lineWidth = width;
    ctx.S();
}

std::string tickLabel(const PlotAxis& axis, double v) {
    // The logarithmic form is only for positive values; zero and negative ticks on such an axis
    // are written plainly.
    return axis.expTicks && v > 0 ? PlotAxis::fmtLogTick(v) : PlotAxis::fmtTickPlain(v);
}

void tickText(SvgCtx& ctx, double x, double y, const std::string& text) {
    ctx.text(x, y, 8, kAxisColor, text, 0, SvgCtx::TextOpts{});
}

// Measured at size 8, the size tickText draws with. The two must change together, or labels shift
// off their ticks.
double labelWidth(const std::string& text) { return AnnotFontResolver::shared().measure(text, 0, false, false, 8); }


// An alpha that is not a number counts as opaque; others are cut to the range, 1.7 to 1.
double clamp01(double v) { return std::isnan(v) ? 1 : std::clamp(v, 0.0, 1.0); }

// pts holds x and y in turn. Fewer than two points give no path, and an odd number at the end is
// ignored: five numbers make two points.
void polyline(SvgCtx& ctx, const std::vector<double>& pts, bool closed) {
    if (pts.size() < 4) return;
    ctx.M(pts[0], pts[1]);
    for (size_t i = 2; i + 1 < pts.size(); i += 2) ctx.L(pts[i], pts[i + 1]);
    if (closed) ctx.h();
}

}  // namespace

void drawFrame(SvgCtx& ctx, const ViewRect& a, double thick) {
    ctx.rectS(a.x, a.y, a.w, a.h);
    strokeAxis(ctx, thick);
}

void drawXTicks(SvgCtx& ctx, const ViewRect& a, const PlotAxis& tx, bool showLabels, double thick) {
    const double b = a.y + a.h;
    for (double v : tx.ticks) {
        const double d = tx.toDisp(v);
        if (!visible(d)) continue;
        const double px = a.x + a.w * d;
        ctx.M(px, b);
        ctx.L(px, b + 3);
        strokeAxis(ctx, thick);
        if (!showLabels) continue;
        const std::string label = tickLabel(tx, v);
        // Text starts at its left edge, so half the width is taken off to centre it: a label 12
        // wide under a tick at 100 starts at 94.
        tickText(ctx, px - labelWidth(label) / 2, b + 5, label);
    }
}

void drawYTicks(SvgCtx& ctx, const ViewRect& a, const PlotAxis& ty, bool showLabels, double thick) {
    for (double v : ty.ticks) {
        const double d = ty.toDisp(v);
        if (!visible(d)) continue;
        // With the area at y 10 and 200 high, a fraction of 0.25 lies at 10 + 200 * 0.75 = 160.
        const double py = a.y + a.h * (1 - d);
        ctx.M(a.x - 3, py);
        ctx.L(a.x, py);
        strokeAxis(ctx, thick);
        if (!showLabels) continue;
        const std::string label = tickLabel(ty, v);
        // The full width is taken off, so labels of different lengths all end 5 left of the frame,
        // clear of the tick of 3.
        tickText(ctx, (a.x - 5) - labelWidth(label), py - 3, label);
    }
}

void drawXMinorTicks(SvgCtx& ctx, const ViewRect& a, const PlotAxis& tx, double thick) {
    const double b = a.y + a.h;
    for (const auto& m : tx.minorTicks) {
        const double d = tx.toDisp(m.value);
        if (!visible(d)) continue;
        // Both lengths stay below the 3 of a labelled tick, with the fives standing out among the
        // minor ones.
        const double px = a.x + a.w * d, len = m.isFive ? 2.25 : 1.5;
        ctx.M(px, b);
        ctx.L(px, b + len);
        strokeAxis(ctx, thick * 0.5);
    }
}

void drawYMinorTicks(SvgCtx& ctx, const ViewRect& a, const PlotAxis& ty, double thick) {
    for (const auto& m : ty.minorTicks) {
        const double d = ty.toDisp(m.value);
        if (!visible(d)) continue;
        const double py = a.y + a.h * (1 - d), len = m.isFive ? 2.25 : 1.5;
        ctx.M(a.x - len, py);
        ctx.L(a.x, py);
        strokeAxis(ctx, thick * 0.5);
    }
}

void drawGateOutlinesForItem(SvgCtx& ctx, const PlotItem& item, const FileWs& fileWs,
                             const std::vector<FCSChannel>& chans, const FlowWorkspace& ws, const ViewRect& area,
                             const PlotAxis& tx, const std::optional<PlotAxis>& ty, bool isHist, bool forceBlack) {
    for (const PlotValue::Dict& outline :
         PlotPayloadBuilder::gateOutlines(item, fileWs, chans, ws, area, tx, ty, isHist, GateCtx::all())) {
        if (outline.empty()) continue;
        const std::string* id = plotvalue::text(outline, "id");
        const PlotValue::List* pts = plotvalue::list(outline, "pts");
        const auto closed = plotvalue::boolean(outline, "closed");
        // An outline without an id, points or closed flag is passed over, and the rest are still
        // drawn.
        if (!id || !pts || !closed) continue;
        const auto flat = ExportShared::numbers(*pts);
        if (!flat) continue;
        // The item's gate style holds here as on the page; black when forced or the gate is unknown.
        GateDefaultLineWidth::PageStroke stroke;
        if (auto it = fileWs.gates.find(*id); it != fileWs.gates.end())
            stroke = GateDefaultLineWidth::pageStroke(item, it->second, *id);
        // Only the colour is dropped, which strokeGateOutline then replaces with black; the line
        // width of the gate's style stays.
        if (forceBlack) stroke.color.reset();
        strokeGateOutline(ctx, *flat, *closed, stroke.color, stroke.lineWidth);
    }
}

void strokeGateOutline(SvgCtx& ctx, const std::vector<double>& pts, bool closed,
                       const std::optional<std::string>& color, double lineWidth) {
    polyline(ctx, pts, closed);
    ctx.stroke(color.value_or("#000000"), 1);
    ctx.lineWidth = lineWidth;
    ctx.S();
}

void drawHistItem(SvgCtx& ctx, const ViewRect& a, const PlotTransform& xTrans,
                  const std::vector<PDFVectorExport::HistSeriesInput>& series, double heightScale,
                  const std::string& norm, int64_t smoothRadius, double thick) {
    drawFrame(ctx, a, thick);
    std::vector<std::span<const float>> xs;
    // Views of the samples, not copies: series must stay alive while xs is in use.
    for (const auto& s : series) xs.emplace_back(s.x);
    const auto heights = MetalDensityCompute::histSeriesHeights01(xs, xTrans, heightScale, norm, smoothRadius);
    const double b = a.y + a.h;
    for (size_t i = 0; i < series.size() && i < heights.size(); ++i) {
        const auto& hk = heights[i];
        ctx.fillc(series[i].fillColor, clamp01(series[i].fillAlpha));
        ctx.M(a.x, b);
        // Bin k stands at k/200 of the width. The 0.995 below is 199/200, so the fill drops to the
        // baseline exactly under bin 199.
        for (int k = 0; k < MetalDensityCompute::kHistBins; ++k) ctx.L(a.x + a.w * k / 200, b - a.h * hk[k]);
        ctx.L(a.x + a.w * 0.995, b);
        ctx.h();
        ctx.F();
        ctx.stroke(series[i].lineColor, 1);
        ctx.lineWidth = series[i].lineWidth > 0 ? series[i].lineWidth : 1.5;
        // The curve is traced again as an open path, so the baseline and the sides of the fill get
        // no stroke.
        ctx.M(a.x, b - a.h * hk[0]);
        for (int k = 1; k < MetalDensityCompute::kHistBins; ++k) ctx.L(a.x + a.w * k / 200, b - a.h * hk[k]);
        ctx.S();
    }
}

void drawLabel(SvgCtx& ctx, const PlotLabels::Label& label, double ix, double iy) {
    if (label.text.empty()) return;
    auto result = TextLayout::layout(PlotLabels::textModel(label));
    if (!result) return;
    const double X = ix + label.x, Y = iy + label.y;
    // The box is painted before the text so that it lies behind it, and only for an unrotated
    // label, as rectS is given no angle.
    if (label.rotate == 0 && result->boxFill) {
        ctx.fillc(ExportShared::lowerHex(*result->boxFill), clamp01(result->boxFill->a));
        ctx.rectS(X, Y, result->w, result->bh);
        ctx.F();
    }
    const double th = label.rotate * std::numbers::pi / 180, c = std::cos(th), s = std::sin(th);
    // Turns a point of the layout about the label's corner (X, Y). At 90 degrees (10, 0) goes to
    // (X, Y + 10), which is clockwise on a page whose y grows downwards.
    auto turn = [&](double lx, double ly) { return std::pair{X + c * lx - s * ly, Y + s * lx + c * ly}; };
    for (const TextLayout::Run& run : result->runsLocal) {
        auto [x, y] = turn(run.lx, run.ly);
        SvgCtx::TextOpts opts;
        opts.bold = run.bold;
        opts.italic = run.italic;
        opts.baselineOffset = 0;  // a run's ly is its baseline already
        // turn only moves the run's starting point; the angle passed here tilts the letters
        // themselves. Both are needed for runs to stay on one line.
        ctx.text(x, y, run.px, ExportShared::lowerHex(run.color), run.text, label.rotate, opts);
    }
    // Given the same turn, so the underlines follow the rotated text.
    SVGExport::fillUnderlines(ctx, result->runsLocal, turn);
}

}  // namespace kestrilo::SVGPlotExport
