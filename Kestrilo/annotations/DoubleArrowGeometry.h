#pragma once
// The double arrow: a horizontal shaft with a head at each end, stored as a 10-point polygon.
#include "annotations/ParametricTypes.h"

#include <optional>

namespace kestrilo {

struct Annotation;

namespace DoubleArrowGeometry {

inline constexpr const char* kind = "doublearrow";
inline constexpr double minRatio = 0.02;
inline constexpr double maxHeadRatio = 0.5;
inline constexpr double defaultShaftRatio = 0.5;
inline constexpr double defaultHeadRatio = 0.25;

struct Params {
    double x = 0, y = 0, w = 0, h = 0, shaftRatio = 0, headRatio = 0;
};

double clampShaft(double ratio);
double clampHead(double ratio);
PointList points(double x, double y, double w, double h, double shaftRatio, double headRatio);
std::vector<AdjustHandle> adjustHandles(double x, double y, double w, double h, double shaftRatio, double headRatio);
double shaftRatio(double draggedTo, double y, double h);
double headRatio(double draggedTo, double x, double w);
std::optional<Params> parse(const std::optional<PointList>& points);
std::optional<Params> doubleArrowParams(const Annotation& annotation);

}  // namespace DoubleArrowGeometry
}  // namespace kestrilo
