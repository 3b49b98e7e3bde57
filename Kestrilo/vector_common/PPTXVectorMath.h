#pragma once
// What DrawingML work needs beside the XML: preset colour names, hexadecimal, RGB and HSL colours, a
// text width estimate in em, and clipping of vector annotations to an axis-aligned rectangle. Pure
// (the preset table is built once); any thread.
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::PPTXVectorMath {

struct RGB {
    double r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};
struct HSL {
    double h = 0, s = 0, l = 0;  // h a fraction of a turn
    bool operator==(const HSL&) const = default;
};

// A point: x and y first, further numbers carried along where a point passes unchanged.
using Point = std::vector<double>;

// Six upper-case digits; "000000" for a name not in the table. Names compare exactly.
std::string prstColorHex(std::string_view name);
bool isKnownPrstColor(std::string_view name);

std::string hex(const RGB& rgb);
std::optional<RGB> rgb(std::string_view hexText);
HSL rgbToHsl(const RGB& rgb);
RGB hslToRgb(const HSL& hsl);
double hueToRgb(double p, double q, double t);

double estimatedEmWidth(std::string_view text);

// Points of fewer than two numbers take no part: the clippers skip them.
std::optional<std::pair<Point, Point>> clipSegmentLB(const Point& p0, const Point& p1, double minX, double minY,
                                                     double maxX, double maxY);
std::vector<Point> sutherlandHodgman(const std::vector<Point>& polygon, double minX, double minY, double maxX,
                                     double maxY);
std::vector<std::vector<Point>> clipPolyline(const std::vector<Point>& polyline, double minX, double minY,
                                             double maxX, double maxY);
// Command dictionaries ("cmd", "x", "y", "x1", "y1", "x2", "y2") to one list of points.
std::vector<Point> flattenBezierCommands(const JSONValue::Array& commands);
// An annotation dictionary clipped to the rectangle: zero or more dictionaries.
std::vector<JSONValue::Object> clipAnnotToRect(const JSONValue::Object& annotation, double minX, double minY,
                                               double maxX, double maxY);

}  // namespace kestrilo::PPTXVectorMath
