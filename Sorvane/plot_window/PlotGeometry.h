#pragma once
// Where a plot lies inside its plot view and how data values map to view pixels and back. View
// coordinates are those of the GL plot view and of the gate overlay lying exactly over it: origin at
// the top left, x to the right, y downward. Display fractions run 0 … 1 along an axis, y upward.
// Everything here is inline so a host that draws over a plot (the gate overlay, a panel) needs only
// this header and the core libraries.
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plots/PlotPayloadBuilder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrilo {
struct FCSChannel;
struct FlowWorkspace;
}  // namespace kestrilo

namespace sorvane {

// The space a plot is laid out in (the plot view's width and the height below its toolbar rows).
struct PlotSize {
    double width = 0, height = 0;
    bool operator==(const PlotSize&) const = default;
};

// Gaps of the plot view's column: top → toolbar row 1 → row 2 → GL view, and a spare 2 below.
inline constexpr double kToolbarTopGap = 4, kToolbarRowGap = 3, kToolbarBottomGap = 6, kPlotSizeSlack = 2;

// The plot size of a view of the given size whose toolbar rows have these fitting heights; at least
// 10 × 10.
inline PlotSize plotSizeFor(double viewWidth, double viewHeight, double row1Height, double row2Height) {
    const double below = row1Height + kToolbarTopGap + kToolbarRowGap + row2Height + kToolbarBottomGap;
    return {std::max(10.0, viewWidth), std::max(10.0, viewHeight - below - kPlotSizeSlack)};
}

// The square plot rectangle of a plot size (margins left 60, right 10, top 8, bottom 52).
inline kestrilo::ViewRect plotAreaFor(PlotSize size) {
    return kestrilo::PlotPayloadBuilder::plotMetrics(size.width, size.height, false);
}

// The plot rectangle and both axes of a plot: what a plot view's plotAxes() answers. The mapping is
// the renderer's own (PlotAxis::toDisp / toData over `area`), so what is drawn over the plot lines up
// with the frame, the events and the gate outlines.
struct PlotAxes {
    kestrilo::ViewRect area;  // view coordinates, y downward
    kestrilo::PlotAxis tx, ty;

    // View pixel → display fraction (not clamped: outside the area gives < 0 or > 1).
    double fractionX(double viewX) const { return (viewX - area.x) / area.w; }
    double fractionY(double viewY) const { return 1.0 - (viewY - area.y) / area.h; }
    // Display fraction → view pixel.
    double viewXOfFraction(double fx) const { return area.x + fx * area.w; }
    double viewYOfFraction(double fy) const { return area.y + (1.0 - fy) * area.h; }

    // View pixel → data value, unclamped (toData beyond [0, 1] extrapolates a linear axis and gives the
    // ±1e12 sentinels on log and biex axes).
    double dataX(double viewX) const { return tx.toData(fractionX(viewX)); }
    double dataY(double viewY) const { return ty.toData(fractionY(viewY)); }
    // The same with the fraction kept inside [1e-9, 0.999999999]: always a finite data value.
    double dataXClamped(double viewX) const { return tx.toDataClamped(fractionX(viewX)); }
    double dataYClamped(double viewY) const { return ty.toDataClamped(fractionY(viewY)); }

    // Data value → view pixel.
    double viewX(double dataValue) const { return viewXOfFraction(tx.toDisp(dataValue)); }
    double viewY(double dataValue) const { return viewYOfFraction(ty.toDisp(dataValue)); }
};

// The axes of channels xIndex and yIndex under the workspace's transforms, laid out in `size`; nothing
// when either index has no axis (negative or past the channels).
inline std::optional<PlotAxes> plotAxesFor(const kestrilo::FlowWorkspace& ws,
                                           const std::vector<kestrilo::FCSChannel>& chans, int64_t xIndex,
                                           int64_t yIndex, PlotSize size) {
    auto tx = kestrilo::PlotPayloadBuilder::axis(xIndex, chans, ws);
    if (!tx) return std::nullopt;
    auto ty = kestrilo::PlotPayloadBuilder::axis(yIndex, chans, ws);
    if (!ty) return std::nullopt;
    return PlotAxes{plotAreaFor(size), std::move(*tx), std::move(*ty)};
}

}  // namespace sorvane
