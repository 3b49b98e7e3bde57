#pragma once
// The elbow arrow: a stem rising at the left, a square corner and a shaft into a right-pointing
// head, stored as a 9-point polygon.
#include "annotations/ParametricTypes.h"

#include <optional>

namespace kestrilo {

struct Annotation;

namespace ElbowArrowGeometry {

inline constexpr const char* kind = "elbowarrow";
inline constexpr double minThickness = 2.0;
inline constexpr double defaultThicknessRatio = 0.28;
inline constexpr double defaultHeadWidthRatio = 0.3;
inline constexpr double defaultHeadLengthRatio = 0.32;

struct Clamped {
    double t = 0, headW = 0, headL = 0;
    bool operator==(const Clamped&) const = default;
};
struct Params {
    double x = 0, y = 0, w = 0, h = 0, t = 0, headW = 0, headL = 0;
};

Clamped clamp(double w, double h, double t, double headW, double headL);
PointList points(double x, double y, double w, double h, double t, double headW, double headL);
std::vector<AdjustHandle> adjustHandles(double x, double y, double w, double h, double t, double headW, double headL);
inline double thickness(double draggedTo, double x) { return draggedTo - x; }
inline double headLength(double draggedTo, double x, double w) { return x + w - draggedTo; }
inline double headWidth(double draggedTo, double y) { return (draggedTo - y) / 2; }
std::optional<Params> parse(const std::optional<PointList>& points);
std::optional<Params> elbowArrowParams(const Annotation& annotation);

}  // namespace ElbowArrowGeometry
}  // namespace kestrilo
