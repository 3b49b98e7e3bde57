#pragma once
// Shape annotations built in a line, and the area and outline of what the boolean paths return.
#include "vector_geometry/GeoTypes.h"
#include "workspace_model/Annotation.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::testing {

inline Annotation rectShape(double x, double y, double w, double h, double rotation = 0, std::string id = "") {
    Annotation a;
    a.type = "rect";
    a.x = x;
    a.y = y;
    a.w = w;
    a.h = h;
    if (rotation != 0) a.rotation = rotation;
    if (!id.empty()) a.id = id;
    a.color = "#112233";
    a.size = 1.5;
    return a;
}

inline Annotation ellipseShape(double x, double y, double w, double h, double rotation = 0, std::string id = "") {
    Annotation a = rectShape(x, y, w, h, rotation, std::move(id));
    a.type = "ellipse";
    return a;
}

inline BezierCmd2 cmd(const char* letter, double x, double y) {
    BezierCmd2 c;
    c.cmd = letter;
    c.x = x;
    c.y = y;
    return c;
}

inline BezierCmd2 curve(double x1, double y1, double x2, double y2, double x, double y) {
    BezierCmd2 c = cmd("C", x, y);
    c.x1 = x1;
    c.y1 = y1;
    c.x2 = x2;
    c.y2 = y2;
    return c;
}

// A closed bezier of straight subpaths, each ring explicitly returning to its own start.
inline Annotation bezierRings(const std::vector<std::vector<GeoPoint>>& rings, std::string id = "") {
    Annotation a;
    a.type = "bezier";
    a.closed = true;
    a.color = "#445566";
    a.size = 2;
    if (!id.empty()) a.id = id;
    std::vector<BezierCmd2> commands;
    for (const auto& ring : rings) {
        commands.push_back(cmd("M", ring[0].x, ring[0].y));
        for (size_t i = 1; i < ring.size(); ++i) commands.push_back(cmd("L", ring[i].x, ring[i].y));
        if (rings.size() > 1) commands.push_back(cmd("L", ring[0].x, ring[0].y));
    }
    a.commands = commands;
    return a;
}

inline Annotation bezierPolygon(const std::vector<GeoPoint>& points, std::string id = "") {
    return bezierRings({points}, std::move(id));
}

inline Annotation polygonShape(const std::vector<GeoPoint>& points, std::string id = "") {
    Annotation a;
    a.type = "polygon";
    a.closed = true;
    std::vector<std::vector<double>> pts;
    for (GeoPoint p : points) pts.push_back({p.x, p.y});
    a.points = pts;
    if (!id.empty()) a.id = id;
    return a;
}

// A rectangle as a PDF import leaves it: fill and stroke as given, no line width.
inline Annotation filledRect(double x, double y, double w, double h, std::string id, std::optional<std::string> fill,
                             std::optional<std::string> stroke = std::nullopt) {
    Annotation a = rectShape(x, y, w, h, 0, std::move(id));
    a.fillColor = std::move(fill);
    a.color = std::move(stroke);
    a.size.reset();
    return a;
}

// A closed polygon far away that matches nothing, so that the PDF repair runs.
inline Annotation lonePolygon() {
    Annotation p = polygonShape({{900, 900}, {930, 900}, {915, 940}}, "lone");
    p.fillColor = "#00ff00";
    return p;
}

// The subpaths of a bezier annotation's commands, cubics flattened finely.
inline std::vector<std::vector<GeoPoint>> outlineRings(const Annotation& a, int perCubic = 64) {
    std::vector<std::vector<GeoPoint>> rings;
    GeoPoint current{0, 0};
    for (const BezierCmd2& c : a.commands.value_or(std::vector<BezierCmd2>{})) {
        const GeoPoint p{c.x.value_or(0), c.y.value_or(0)};
        const std::string letter = c.cmd.value_or("");
        if (letter == "M") {
            rings.push_back({p});
        } else if (letter == "L" && !rings.empty()) {
            rings.back().push_back(p);
        } else if (letter == "C" && !rings.empty()) {
            const GeoPoint c1{*c.x1, *c.y1}, c2{*c.x2, *c.y2};
            for (int k = 1; k <= perCubic; ++k) {
                const double t = double(k) / perCubic, u = 1 - t;
                rings.back().push_back((u * u * u) * current + (3 * u * u * t) * c1 + (3 * u * t * t) * c2 + (t * t * t) * p);
            }
        }
        current = p;
    }
    return rings;
}

inline double signedArea(const std::vector<GeoPoint>& ring) {
    double s = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const GeoPoint a = ring[i], b = ring[(i + 1) % ring.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

// Net area of the outlines of a list of results (holes run the other way and subtract).
inline double netArea(const std::vector<Annotation>& results) {
    double sum = 0;
    for (const Annotation& a : results)
        for (const auto& ring : outlineRings(a)) sum += signedArea(ring);
    return std::fabs(sum);
}

// The gap between the last point of an outline and its "M".
inline double closingGap(const Annotation& a) {
    const auto& c = a.commands.value();
    return std::hypot(c.back().x.value() - c.front().x.value(), c.back().y.value() - c.front().y.value());
}

}  // namespace kestrilo::testing
