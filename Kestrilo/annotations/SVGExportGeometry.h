#pragma once
// The geometry the vector exporters (PDF pages, SVG) share: rotated rectangle corners, polygon
// points and bezier commands, arrow-head scale, and point lists for dashing. Pure; any thread.
#include "annotations/AnnotHitModel.h"
#include "render_records/AnnotDrawRecord.h"
#include "workspace_model/StyleRecords.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation;

namespace SVGExport {

struct PointPair {
    double x = 0, y = 0;
    bool operator==(const PointPair&) const = default;
};

std::array<PointPair, 4> rotatedRectCorners(const Annotation& annotation);
// Point arrays of fewer than two numbers are left out.
std::vector<std::vector<double>> rotatedPolygonPoints(const Annotation& annotation);
std::vector<BezierCmd2> rotatedBezierCommands(const Annotation& annotation);
float arrowSizeScale(const std::optional<std::string>& arrowSize);
std::vector<AnnotTessellate::BezierCmd> tessellationCommands(const std::vector<BezierCmd2>& commands);
std::vector<PointPair> flattenedPointPairs(const std::vector<AnnotHitModel::Point>& flattened);
std::vector<PointPair> polygonPointPairs(const std::vector<std::vector<double>>& points);
std::vector<PointPair> ellipsePoints(PointPair centre, double rx, double ry, double rotationDeg, int n);

}  // namespace SVGExport
}  // namespace kestrilo
