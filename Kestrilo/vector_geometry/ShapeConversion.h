#pragma once
// Rectangles, rounded rectangles, ellipses, polygons and point loops as bezier commands and nodes.
// Pure: an unsuitable input gives an absent result. Paths made here never end with "Z"; the
// annotation's `closed` flag closes them.
#include "vector_geometry/GeoTypes.h"
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::ShapeConversion {

// The control-point factor of a quarter-circle arc.
inline constexpr double kArcFactor = 0.5522847498307936;

struct Style {
    std::string color;
    double size = 2.0;      // stroke width, points
    std::string fillColor;
    friend bool operator==(const Style&, const Style&) = default;
};

struct BezierGeometry {
    std::vector<BezierCmd2> commands;
    std::vector<BezierNode> nodes;
};

// One node per point of a closed loop: "smooth" where the direction turns by 150 degrees or more
// (a near reversal), "corner" otherwise and where a neighbour is closer than 1e-6.
std::vector<BezierNode> classifyBezierNodes(const std::vector<GeoPoint>& loop);
// One node per point of a closed ring: "corner" where the angle between the directions to the two
// neighbours is below 150 degrees or a neighbour is closer than 1e-6, so a straight run is "smooth".
std::vector<BezierNode> nodesForRing(const std::vector<GeoPoint>& ring);

// r = min(min(w, h)/2, radiusPx): nine commands with eight smooth nodes above r = 0.01, else the
// four-corner path.
BezierGeometry roundedRectBezier(double x, double y, double w, double h, double radiusPx);
// Box of every complete point, controls included, with width and height at least 1.
std::optional<GeoRect> rectFromCommands(const std::vector<BezierCmd2>& commands);
BezierGeometry ellipseBezierGeometry(double x, double y, double w, double h);
// A "rect" or "ellipse" as a closed bezier that keeps every other field.
std::optional<Annotation> convertRectOrEllipseAnnotToBezier(const Annotation& annotation);
bool isRoundCornerTarget(const Annotation& annotation);
// Stroke of the first annotation with a visible colour (or the first), width at least 1, fill
// "transparent".
Style styleFrom(const std::vector<Annotation>& annotations);
Annotation makeBezierFromLoop(const std::vector<GeoPoint>& points, const Style& style);
// The polygon's points without its rotation.
std::optional<Annotation> polygonToBezier(const Annotation& polygon, const Style& style);

}  // namespace kestrilo::ShapeConversion
