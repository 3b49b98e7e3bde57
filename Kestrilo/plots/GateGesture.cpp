/*
 * Turns view pixels into fractions of the plot area and, except for ellipses, passes those through
 * the axis to get data values. The area's width and height are divisors, so neither may be zero.
 */
#include "plots/GateGesture.h"

#include "plot_axes/PlotAxis.h"

namespace kestrilo::GateGesture {
namespace {

double fractionX(double px, const ViewRect& area) { return (px - area.x) / area.w; }
// Flipped because view y grows downward and fractions grow upward: with area.y 10 and area.h 200,
// py 60 gives 1 - 50 / 200 = 0.75.
double fractionY(double py, const ViewRect& area) { return 1 - (py - area.y) / area.h; }

}  // namespace

RectGeom rectGeom(double px0, double px1, double py0, double py1, const ViewRect& area, const PlotAxis& tx,
                  const PlotAxis& ty) {
    return {tx.toData(fractionX(px0, area)), tx.toData(fractionX(px1, area)), ty.toData(fractionY(py1, area)),
            ty.toData(fractionY(py0, area))};
}

EllipseGeom ellipseGeom(double midX, double midY, double w, double h, const ViewRect& area) {
    const double fx = fractionX(midX, area);
    const double fy = fractionY(midY, area);
    const double hw = w * 0.5 / area.w;
    const double hh = h * 0.5 / area.h;
    const auto [left, right] = PlotAxis::axisAwareEllipseBounds(fx - hw, fx + hw);
    const auto [bottom, top] = PlotAxis::axisAwareEllipseBounds(fy - hh, fy + hh);
    // Centre and radii are recomputed from the adjusted bounds, so a side that was moved shifts
    // the centre too: bounds 0.2 and 0.6 give centre 0.4 and radius 0.2.
    return {(left + right) * 0.5, (bottom + top) * 0.5, (right - left) * 0.5, (top - bottom) * 0.5};
}

std::vector<GateVertex> polyGeom(const std::vector<ViewPoint>& points, const ViewRect& area, const PlotAxis& tx,
                                 const PlotAxis& ty) {
    std::vector<GateVertex> out;
    out.reserve(points.size());
    for (const ViewPoint& p : points)
        out.push_back({tx.toDataClamped(fractionX(p.x, area)), ty.toDataClamped(fractionY(p.y, area))});
    return out;
}

double dataX(double v, const ViewRect& area, const PlotAxis& tx) { return tx.toData(fractionX(v, area)); }
double dataY(double v, const ViewRect& area, const PlotAxis& ty) { return ty.toData(fractionY(v, area)); }

}  // namespace kestrilo::GateGesture
