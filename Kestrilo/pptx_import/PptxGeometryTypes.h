#pragma once

#include <functional>
#include <map>
#include <string>

namespace kestrilo {

// The frame of a DrawingML shape in points, in its parent's coordinate space; rotation in degrees,
// clockwise on the page (y grows downward).
struct ShapeFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;
    bool flipH = false;
    bool flipV = false;

    friend bool operator==(const ShapeFrame&, const ShapeFrame&) = default;
};

// Maps a point (x, y) of a container's child space, in points, to slide points:
// (a·x + c·y + tx, b·x + d·y + ty). Default-constructed it is the identity.
struct PlacementTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    static PlacementTransform identity() { return {}; }

    double mapX(double x, double y) const { return a * x + c * y + tx; }
    double mapY(double x, double y) const { return b * x + d * y + ty; }

    // Apply first, then next.
    PlacementTransform followedBy(const PlacementTransform& next) const {
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }

    friend bool operator==(const PlacementTransform&, const PlacementTransform&) = default;
};

// Adjust-guide values of a preset ("adj", "adj1", ...) in each guide's raw DrawingML unit; names
// match exactly.
using AdjustValues = std::map<std::string, double, std::less<>>;

}  // namespace kestrilo
