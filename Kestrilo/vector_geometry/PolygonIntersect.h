#pragma once
// Intersection of two simple, possibly concave polygons (Greiner-Hormann). Degenerate meetings
// (shared edges, vertices on edges) are retried with the clip shifted by tiny fixed offsets, and
// settled by containment when every attempt is degenerate.
#include "vector_geometry/GeoTypes.h"

#include <optional>
#include <vector>

namespace kestrilo::PolygonIntersect {

using Polygon = std::vector<GeoPoint>;

// The polygons of the intersection; empty when they do not overlap or an input has fewer than
// three distinct points. Points of a shifted clip keep the shift.
std::vector<Polygon> intersect(const Polygon& subject, const Polygon& clip);
// Drops each point within 1e-7 (in x and in y) of the last kept one, then trailing repeats of the first.
Polygon dedupePoints(const Polygon& points);
// Even-odd crossing test; an empty polygon contains nothing.
bool pointInPolygon(GeoPoint p, const Polygon& polygon);
// One attempt; none when the configuration is degenerate or the walk's step budget runs out.
std::optional<std::vector<Polygon>> greinerHormann(const Polygon& subject, const Polygon& clip);

}  // namespace kestrilo::PolygonIntersect
