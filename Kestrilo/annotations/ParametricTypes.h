#pragma once
// Small value types the parametric shape families share: a point as an annotation stores it, an
// adjust handle, and a path with its editable nodes.
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/StyleRecords.h"

#include <string>
#include <vector>

namespace kestrilo {

struct AdjustHandle {
    double x = 0, y = 0;
    std::string role;
    bool operator==(const AdjustHandle&) const = default;
};

// Commands and their nodes: one record for every path builder, the U-turn arrow's included.
using PathGeometry = ShapeConversion::BezierGeometry;

using PointList = std::vector<std::vector<double>>;

// Every coordinate of a against b within 0.5; both lists of the same length, points of two numbers.
bool pointsMatch(const PointList& a, const PointList& b);
// The box of points that each hold two finite numbers; false when a point is short or not finite.
struct PointBounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
bool finitePointBounds(const PointList& points, PointBounds& out);

}  // namespace kestrilo
