#pragma once
// The U-turn arrow: a band rising on the left, bending over the top and coming down on the right
// into a head pointing down. Stored as a "bezier" with `shapeKind` "uturnarrow"; its parameters are
// read back from the commands.
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::UTurnArrowGeometry {

inline constexpr double minThickness = 2.0;
inline constexpr double defaultThicknessRatio = 0.18;
inline constexpr double defaultHeadWidthRatio = 0.16;
inline constexpr double defaultRadiusRatio = 0.3;
inline constexpr double defaultHeadLengthRatio = 0.18;
inline constexpr double defaultTipRatio = 0.85;

struct Clamped {
    double t = 0, radius = 0, headW = 0, headL = 0, tipY = 0;
};
struct Params {
    double x = 0, y = 0, w = 0, h = 0, t = 0, radius = 0, headW = 0, headL = 0, tipY = 0;
};
using Geometry = ShapeConversion::BezierGeometry;
struct Handle {
    double x = 0, y = 0;
    std::string role;  // "thickness", "radius", "headWidth", "headLength", "headPosition"
};

Clamped clamp(double w, double h, double t, double radius, double headW, double headL, double tipY);
double span(double w, double t, double headW);
double headWidth(double draggedTo, double x, double span, double t);
Geometry geometry(double x, double y, double w, double h, double t, double radius, double headW, double headL,
                  double tipY);
std::optional<Params> parse(const std::optional<std::vector<BezierCmd2>>& commands);
std::vector<Handle> adjustHandles(double x, double y, double w, double h, double t, double radius, double headW,
                                  double headL, double tipY);
// The parameters of a "bezier" whose shapeKind is "uturnarrow"; none for anything else.
std::optional<Params> uTurnArrowParams(const Annotation& annotation);

}  // namespace kestrilo::UTurnArrowGeometry
