#pragma once
// The block arrow: a right-pointing shaft and head built from a box and two ratios, stored as a
// closed 7-point polygon; its ratios are read back from the points.
#include "annotations/ParametricTypes.h"

#include <optional>

namespace kestrilo {

struct Annotation;

namespace BlockArrow {
inline constexpr const char* kind = "blockarrow";
}

namespace BlockArrowGeometry {

inline constexpr double minRatio = 0.02;
inline constexpr double maxRatio = 1.0;
inline constexpr double defaultShaftRatio = 0.5;
inline constexpr double defaultHeadRatio = 0.4;

struct Params {
    double x = 0, y = 0, w = 0, h = 0, shaftRatio = 0, headRatio = 0;
};
struct Handles {
    AdjustHandle shaft, head;
};

double clampRatio(double ratio);
PointList points(double x, double y, double w, double h, double shaftRatio, double headRatio);
std::optional<Params> parse(const std::optional<PointList>& points);
Handles adjustHandles(double x, double y, double w, double h, double shaftRatio, double headRatio);
double shaftRatio(double draggedTo, double y, double h);
double headRatio(double draggedTo, double x, double w);
std::optional<Params> blockArrowParams(const Annotation& annotation);

}  // namespace BlockArrowGeometry
}  // namespace kestrilo
