#pragma once
// Point-list simplification shared by the traced outlines of the boolean operations.
#include "vector_geometry/GeoTypes.h"

#include <vector>

namespace kestrilo::BezierFit {

// Ramer-Douglas-Peucker: lists of fewer than 4 points come back unchanged. A point's distance is its
// perpendicular distance to the line through the first and last points, or its distance to the
// first point when they coincide (|dx| + |dy| < 1e-9). At most eps: [first, last]; else split at
// the farthest point (the first on ties) and join both halves without repeating it.
// Halves of fewer than 4 points stay as they are, as the whole list would.
// Runs on an explicit stack: a traced contour may hold millions of points.
std::vector<GeoPoint> rdp(const std::vector<GeoPoint>& points, double eps);

}  // namespace kestrilo::BezierFit
