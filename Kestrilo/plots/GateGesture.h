#pragma once
// A finished gate drawing in view coordinates (y downward) turned into gate geometry: rectangles,
// polygons and single coordinates in data values, ellipses in display fractions of the plot area.
#include "gating/GateVertex.h"
#include "gating/ViewRect.h"

#include <vector>

namespace kestrilo {

struct PlotAxis;

namespace GateGesture {

struct RectGeom {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // data values, neither sorted nor limited
    bool operator==(const RectGeom&) const = default;
};

struct EllipseGeom {
    double cx = 0, cy = 0, rx = 0, ry = 0;  // display fractions; a side past an edge lies at the sentinel
    bool operator==(const EllipseGeom&) const = default;
};

struct ViewPoint {
    double x = 0, y = 0;
    bool operator==(const ViewPoint&) const = default;
};

// y0 comes from py1 and y1 from py0, so a drag downward gives y0 below y1. Corners at or past the
// edges of a log or biex axis become its sentinels.
RectGeom rectGeom(double px0, double px1, double py0, double py1, const ViewRect& area, const PlotAxis& tx,
                  const PlotAxis& ty);
EllipseGeom ellipseGeom(double midX, double midY, double w, double h, const ViewRect& area);
// One [x, y] per point, in order; fractions kept inside (0, 1), so vertices are always finite.
std::vector<GateVertex> polyGeom(const std::vector<ViewPoint>& points, const ViewRect& area, const PlotAxis& tx,
                                 const PlotAxis& ty);
double dataX(double v, const ViewRect& area, const PlotAxis& tx);
double dataY(double v, const ViewRect& area, const PlotAxis& ty);

}  // namespace GateGesture
}  // namespace kestrilo
