#pragma once
// Clipping paths applied to imported vector shapes: a polygon by a convex polygon, segments and
// stroked polylines by a rectangle.
#include "vector_geometry/GeoTypes.h"

#include <optional>
#include <utility>
#include <vector>

namespace kestrilo::PolygonClip {

// Bounding rectangle; the null rectangle for no points. NaN never replaces the running extremes.
GeoRect boundsOf(const std::vector<GeoPoint>& points);
// Whether a contains b, borders included.
bool rectContains(const GeoRect& a, const GeoRect& b);
// Whether the polygon fills its bounding rectangle (area within 0.1 percent).
bool isAxisAlignedRect(const std::vector<GeoPoint>& polygon, const GeoRect& bounds);
// Sutherland-Hodgman: the subject clipped by a convex polygon of either orientation.
std::vector<GeoPoint> sutherlandHodgman(const std::vector<GeoPoint>& subject, const std::vector<GeoPoint>& clipPoly);
// Liang-Barsky: the part of the segment inside the rectangle, or none.
std::optional<std::pair<GeoPoint, GeoPoint>> clipSegmentToRect(GeoPoint from, GeoPoint to, const GeoRect& rect);
// The runs of a polyline (closed: with its closing segment) inside the rectangle, in drawing order.
std::vector<std::vector<GeoPoint>> clipStrokeRunsToRect(const std::vector<GeoPoint>& polyline, bool closed,
                                                        const GeoRect& rect);

}  // namespace kestrilo::PolygonClip
