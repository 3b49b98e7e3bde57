#pragma once
// Rectangular frames drawn as one filled ring polygon, described as a stroked rectangle.
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::PolygonRectify {

struct RingRect {
    double x = 0, y = 0, w = 0, h = 0;  // the rectangle traced by the middle of the stroke
    double size = 0;                    // the frame's thickness
    std::string color;                  // the polygon's fill colour
    std::string fillColor = "transparent";
    friend bool operator==(const RingRect&, const RingRect&) = default;
};

struct AxisSpec {
    double outerMin = 0, centerMin = 0, innerMin = 0, innerMax = 0, centerMax = 0, outerMax = 0;
    double thickness = 0;
    std::string mode;  // "centerline" or "edge-pair"
};

std::optional<RingRect> ringRectOf(const Annotation& annotation, double tol);
// Sorted values with those within tol of the last kept one dropped (each cluster by its lowest member).
std::vector<double> clusterCoordinates(std::vector<double> values, double tol);
std::optional<AxisSpec> axisSpec(const std::vector<double>& clustered, double tol);

}  // namespace kestrilo::PolygonRectify
