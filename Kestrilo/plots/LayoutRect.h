#pragma once
// Rectangles, points and vectors in layout units (y grows downward). A rectangle may have a negative
// width or height; min and max are taken over its two edges, as for a standardised rectangle.
#include <algorithm>
#include <cmath>

namespace kestrilo {

struct LayoutPoint {
    double x = 0, y = 0;
    bool operator==(const LayoutPoint&) const = default;
};

struct LayoutSize {
    double width = 0, height = 0;
    bool operator==(const LayoutSize&) const = default;
};

struct LayoutVector {
    double dx = 0, dy = 0;
    bool operator==(const LayoutVector&) const = default;
};

struct LayoutRect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return (minX() + maxX()) * 0.5; }
    double midY() const { return (minY() + maxY()) * 0.5; }

    // Non-negative width and height, same area.
    LayoutRect standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }
    // A rectangle with a coordinate that is not finite stands for no area at all.
    bool isNull() const {
        return !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height);
    }
    bool isEmpty() const { return isNull() || width == 0 || height == 0; }
    // Interiors overlap: rectangles that only touch do not intersect.
    bool intersects(const LayoutRect& other) const {
        if (isEmpty() || other.isEmpty()) return false;
        return std::max(minX(), other.minX()) < std::min(maxX(), other.maxX()) &&
               std::max(minY(), other.minY()) < std::min(maxY(), other.maxY());
    }

    bool operator==(const LayoutRect&) const = default;
};

}  // namespace kestrilo
