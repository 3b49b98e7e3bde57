#pragma once
// What every shape outline of the PowerPoint import shares: the point pipeline from a shape's frame
// to slide points, elliptical arcs as cubic segments, and the annotation dictionaries it writes.
#include "pptx_import/PptxGeometryTypes.h"
#include "vector_geometry/GeoTypes.h"
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

// Flip about the frame centre, turn by the frame's rotation about it, then apply the transform.
GeoPoint mapGeoPoint(GeoPoint p, const ShapeFrame& frame, const PlacementTransform& transform);

// No rotation (under 0.01 degree), no flip and no shear or turn in the transform.
bool isAxisAligned(const ShapeFrame& frame, const PlacementTransform& transform);

// One cubic segment of an arc: two control points and the end point, in the ellipse's own space.
struct ArcCubic {
    GeoPoint control1;
    GeoPoint control2;
    GeoPoint end;
};

// The arc of the ellipse centred at (ex, ey) with radii (rx, ry) from the parametric angle start
// through sweep (radians; positive turns clockwise with y downward), one segment per started quarter
// turn and at least one. A sweep beyond 16 turns keeps its end angle but draws at most 64 segments.
// Empty when an input is not finite.
std::vector<ArcCubic> ellipticalArcCubics(double ex, double ey, double rx, double ry, double start,
                                          double sweep);

// Command dictionaries of a bezier, at slide points.
JSONValue::Object bezierMove(GeoPoint p);
JSONValue::Object bezierLine(GeoPoint p);
JSONValue::Object bezierCurve(GeoPoint control1, GeoPoint control2, GeoPoint end);
JSONValue::Object bezierQuad(GeoPoint control, GeoPoint end);

JSONValue::Object bezierDictionary(JSONValue::Array commands, bool closed, const std::string& strokeColor,
                                   const std::string& fillColor, double lineWidth);
// points at slide points.
JSONValue::Object polygonDictionary(const std::vector<GeoPoint>& points, bool closed,
                                    const std::string& strokeColor, const std::string& fillColor,
                                    double lineWidth);

// Frame-space points through the pipeline into one polygon dictionary.
JSONValue::Object polygonFromPoints(const std::vector<GeoPoint>& points, bool closed, const ShapeFrame& frame,
                                    const PlacementTransform& transform, const std::string& strokeColor,
                                    const std::string& fillColor, double lineWidth);

// Builds a bezier from frame-space points, passing each through the pipeline.
class FrameBezier {
public:
    FrameBezier(const ShapeFrame& frame, const PlacementTransform& transform)
        : frame_(frame), transform_(transform) {}
    void move(GeoPoint p);
    void line(GeoPoint p);
    void curve(GeoPoint control1, GeoPoint control2, GeoPoint end);
    // The arc of the ellipse (ex, ey, rx, ry) from start through sweep, in frame space.
    void arc(double ex, double ey, double rx, double ry, double start, double sweep);
    JSONValue::Object finish(bool closed, const std::string& strokeColor, const std::string& fillColor,
                             double lineWidth);

private:
    ShapeFrame frame_;
    PlacementTransform transform_;
    JSONValue::Array commands_;
};

// True when every number in the value is finite; a dictionary with a non-finite coordinate cannot
// be stored and is dropped by the outline builders.
bool allNumbersFinite(const JSONValue& value);

// The adjust value under name when present and finite; a non-finite value counts as missing.
std::optional<double> adjustValue(const AdjustValues& adjust, std::string_view name);

// A non-finite line width counts as none.
double usableLineWidth(double lineWidth);

}  // namespace kestrilo
