#pragma once
// Turning a polygon that approximates curves into a smooth bezier annotation: corners found by
// angle, least-squares cubics with fixed end tangents, Newton re-parameterisation and splitting at
// the worst point. Pure; safe from any thread. The simplification (rdp) lives with the geometry.
#include "vector_geometry/BezierFit.h"
#include "vector_geometry/GeoTypes.h"

#include <array>
#include <optional>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace BezierFit {

using Segment = std::array<GeoPoint, 4>;  // start, first control, second control, end

double perpendicularDistance(GeoPoint p, GeoPoint a, GeoPoint b);
double turningAngleDeg(GeoPoint a, GeoPoint b, GeoPoint c);
std::vector<size_t> detectClosedPolygonCornerIndices(const std::vector<GeoPoint>& points, double simplifyEps,
                                                     double angleDeg);
// Splits run on an explicit stack, so a long polygon cannot exhaust the call stack.
std::vector<Segment> fitCubicPath(const std::vector<GeoPoint>& points, double error);
std::optional<Annotation> polygonToFitBezier(const Annotation& source, double error, double simplifyEps,
                                             double angleDeg);

}  // namespace BezierFit
}  // namespace kestrilo
