/*
 * Declares the conversion between the bent arrow's sizes and its path, with small helpers that
 * turn a dragged handle's coordinate back into a size.
 */
#pragma once
// The bent arrow: a stem rising at the left, a rounded quarter bend and a shaft into a
// right-pointing head, stored as an 11-command bezier path.
#include "annotations/ParametricTypes.h"

#include <optional>

namespace kestrilo {

struct Annotation;

namespace BentArrow {
inline constexpr const char* kind = "bentarrow";
}

namespace BentArrowGeometry {

inline constexpr double minThickness = 2.0;
inline constexpr double defaultThicknessRatio = 0.25;
inline constexpr double defaultHeadWidthRatio = 0.25;
inline constexpr double defaultRadiusRatio = 0.4;
inline constexpr double defaultHeadLengthRatio = 0.3;

// The sizes as drawn. headW is half the head's full height, measured from the tip's level to one
// edge.
struct Clamped {
    double t = 0, radius = 0, headW = 0, headL = 0;
    bool operator==(const Clamped&) const = default;
};
// x and y are the box's top left corner; the other sizes have the meaning they have in Clamped.
struct Params {
    double x = 0, y = 0, w = 0, h = 0, t = 0, radius = 0, headW = 0, headL = 0;
};

Clamped clamp(double w, double h, double t, double radius, double headW, double headL);
PathGeometry geometry(double x, double y, double w, double h, double t, double radius, double headW, double headL);
std::optional<Params> parse(const std::optional<std::vector<BezierCmd2>>& commands);
std::vector<AdjustHandle> adjustHandles(double x, double y, double w, double h, double t, double radius, double headW,
                                        double headL);
// These four invert the positions from adjustHandles. Their results are not limited and may be
// negative; geometry clamps them.
inline double thickness(double draggedTo, double x) { return draggedTo - x; }
inline double radius(double draggedTo, double x) { return draggedTo - x; }
inline double headLength(double draggedTo, double x, double w) { return x + w - draggedTo; }
// The handle sits at the head's lower edge, two half widths below y, hence the division.
inline double headWidth(double draggedTo, double y) { return (draggedTo - y) / 2; }
std::optional<Params> bentArrowParams(const Annotation& annotation);

}  // namespace BentArrowGeometry
}  // namespace kestrilo
