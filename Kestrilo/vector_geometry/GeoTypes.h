#pragma once
// Points and rectangles of the vector geometry: plain doubles in the caller's units (layout pixels
// for the layout document, page units for the PDF importer).
#include <cmath>
#include <limits>

namespace kestrilo {

struct GeoPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

inline GeoPoint operator+(GeoPoint a, GeoPoint b) { return {a.x + b.x, a.y + b.y}; }
inline GeoPoint operator-(GeoPoint a, GeoPoint b) { return {a.x - b.x, a.y - b.y}; }
inline GeoPoint operator*(double s, GeoPoint a) { return {s * a.x, s * a.y}; }
inline double dot(GeoPoint a, GeoPoint b) { return a.x * b.x + a.y * b.y; }
inline double cross(GeoPoint a, GeoPoint b) { return a.x * b.y - a.y * b.x; }
inline double length(GeoPoint a) { return std::hypot(a.x, a.y); }
inline double distance(GeoPoint a, GeoPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
inline bool isFinite(GeoPoint a) { return std::isfinite(a.x) && std::isfinite(a.y); }

// Origin and size; the null rectangle (origin at +infinity, size 0) marks "no rectangle". A
// negative width or height counts from the other side.
struct GeoRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static GeoRect null() {
        const double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }
    bool isNull() const { return std::isinf(x) && x > 0 && std::isinf(y) && y > 0; }
    double minX() const { return width < 0 ? x + width : x; }
    double minY() const { return height < 0 ? y + height : y; }
    double maxX() const { return width < 0 ? x : x + width; }
    double maxY() const { return height < 0 ? y : y + height; }
    friend bool operator==(const GeoRect&, const GeoRect&) = default;
};

}  // namespace kestrilo
