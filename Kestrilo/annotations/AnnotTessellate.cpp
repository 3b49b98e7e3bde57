/*
 * Turns annotation shapes and arrows into plain point lists. For rings, one path builds the
 * outline by shape kind, drops repeated points and then rotates; its two public callers differ in
 * whether a curve's step count follows the zoom. A second path gives a single outline at a fixed
 * density. Lines and arrows have no outline here: their heads are built separately, together with
 * the point where the shaft must stop.
 */
#include "annotations/AnnotTessellate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo::AnnotTessellate {
namespace {

Point cubicAt(Point p0, Point c1, Point c2, Point p3, float t) {
    const float mt = 1 - t;
    const float b0 = mt * mt * mt, b1 = 3 * t * mt * mt, b2 = 3 * t * t * mt, b3 = t * t * t;
    return {b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p3.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p3.y};
}

double dist(Point a, Point b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); }

// A maximum that yields the defined value when the other is not a number, as the head sizes need.
float fmaxDefined(float a, float b) { return std::fmax(a, b); }

Ring rectRing(const RingInput& in) {
    return {{in.x, in.y}, {in.x + in.w, in.y}, {in.x + in.w, in.y + in.h}, {in.x, in.y + in.h}};
}

Ring ellipseRing(float cx, float cy, float rx, float ry, int n) {
    Ring out;
    out.reserve(size_t(n));
    for (int k = 0; k < n; ++k) {
        const float th = (2.0f * (float(k) / float(n))) * kPi;
        out.push_back({cx + rx * std::cos(th), cy + ry * std::sin(th)});
    }
    return out;
}

// The centre comes from the input, not from the flattened points, and the rings share it, so a
// path with several subpaths turns as one piece.
void rotateInPlace(std::vector<Ring>& rings, const RingInput& in) {
    if (in.rotation == 0) return;
    const Point c = rotationCenter(in);
    for (Ring& r : rings) r = rotate(r, in.rotation, c.x, c.y);
}

}  // namespace

// A chord over 1/n of a turn leaves a gap of r(1 − cos(π/n)) to the circle; n is solved for a gap
// of 0.3 device pixels. A radius of 100 pixels gives π / acos(0.997) = 40.5, so 41 segments.
// Beyond about 560 pixels the limit of 96 applies and the gap grows.
int ellipseSegs(float rx, float ry, float zoom) {
    const double r = std::max(std::fabs(double(rx)), std::fabs(double(ry))) * std::max(double(zoom), 0.01);
    if (!(r > 0.3)) return 8;
    const double n = std::ceil(M_PI / std::acos(std::clamp(1 - 0.3 / r, -1.0, 1.0)));
    if (!(n >= 8)) return 8;
    return int(std::min(n, 96.0));
}

namespace {

// Steps of one cubic whose chords stay within the tolerance at `zoom`: uniform steps of 1/n leave
// at most |B''| / (8 n²) between curve and chord, and |B''| is at most 6 · max(|p0 − 2c1 + c2|,
// |c1 − 2c2 + p3|). Infinite when the curve is not finite.
double toleranceSteps(Point p0, Point c1, Point c2, Point p3, float zoom) {
    const double d1 = std::hypot(double(p0.x) - 2.0 * c1.x + c2.x, double(p0.y) - 2.0 * c1.y + c2.y);
    const double d2 = std::hypot(double(c1.x) - 2.0 * c2.x + p3.x, double(c1.y) - 2.0 * c2.y + p3.y);
    // With a largest second difference of 8 units, zoom 1 needs √(0.75 · 8 / 0.3) = 4.47, so 5
    // steps; zoom 4 needs 8.94, so 9.
    const double need = std::ceil(std::sqrt(0.75 * std::max(d1, d2) * double(zoom) / kCurveTolerancePx));
    // cubicSteps clamps infinity to its own step count, while a NaN would pass through that clamp
    // into the integer cast.
    return std::isfinite(need) ? need : INFINITY;
}

// The points one cubic from p0 takes: none but p3 when its control polygon is shorter than 0.001,
// else the steps flattenBezierSubpaths gives it, no more than the tolerance at `zoom` needs.
int cubicSteps(Point p0, Point c1, Point c2, Point p3, std::optional<float> zoom) {
    const double len = dist(p0, c1) + dist(c1, c2) + dist(c2, p3);
    if (!(len > 0.001)) return 0;
    const double chord = dist(p0, p3);
    // A control polygon clearly longer than its chord means a bend and gets at least 8 steps, a
    // nearly straight one 2. A bent cubic of length 5 has ceil(5 / 3) = 2, raised to 8; length 30
    // gives 10.
    const int minimum = (len - chord > std::max(0.001 * len, 1e-5)) ? 8 : 2;
    const double s = std::ceil(len / 3);
    const int steps = s >= 24 ? 24 : std::max(int(s), minimum);
    return zoom ? int(std::clamp(toleranceSteps(p0, c1, c2, p3, *zoom), 1.0, double(steps))) : steps;
}

// Letters other than M, L and C are skipped and leave the current point alone. A path that does
// not begin with M starts at the origin, and an M with nothing drawn after it still yields a ring
// of one point.
std::vector<Ring> flattenSubpaths(const std::vector<BezierCmd>& commands, std::optional<float> zoom) {
    std::vector<Ring> out;
    Point cur{0, 0};
    std::optional<Ring> open;
    for (const BezierCmd& c : commands) {
        if (c.op == 'M') {
            if (open) out.push_back(std::move(*open));
            open = Ring{{c.x, c.y}};
            cur = {c.x, c.y};
        } else if (c.op == 'L') {
            if (!open) open = Ring{cur};
            open->push_back({c.x, c.y});
            cur = {c.x, c.y};
        } else if (c.op == 'C') {
            if (!open) open = Ring{cur};
            const Point p0 = cur, c1{c.x1, c.y1}, c2{c.x2, c.y2}, p3{c.x, c.y};
            const int steps = cubicSteps(p0, c1, c2, p3, zoom);
            if (steps == 0) open->push_back(p3);
            for (int k = 1; k <= steps; ++k) open->push_back(cubicAt(p0, c1, c2, p3, float(k) / float(steps)));
            cur = p3;
        }
    }
    if (open) out.push_back(std::move(*open));
    return out;
}

}  // namespace

std::vector<Ring> flattenBezierSubpaths(const std::vector<BezierCmd>& commands) {
    return flattenSubpaths(commands, std::nullopt);
}

std::vector<Ring> flattenBezierSubpaths(const std::vector<BezierCmd>& commands, float zoom) {
    return flattenSubpaths(commands, zoom);
}

float curveFlatteningZoom(float zoom) {
    // A zero, negative or non-finite zoom is replaced before log2 sees it. Otherwise zoom 1.5
    // becomes 2, 2 stays 2, and 200 is held at 128.
    if (!(zoom > 0) || !std::isfinite(zoom)) return 1;
    return std::exp2(std::clamp(std::ceil(std::log2(zoom)), -6.0f, 7.0f));
}

bool curvesFlattenAlike(ShapeKind kind, const std::vector<BezierCmd>& commands, float zoomA, float zoomB) {
    if (kind != ShapeKind::bezier) return true;
    const float a = curveFlatteningZoom(zoomA), b = curveFlatteningZoom(zoomB);
    if (a == b) return true;
    Point cur{0, 0};
    for (const BezierCmd& c : commands) {
        if (c.op == 'C') {
            const Point c1{c.x1, c.y1}, c2{c.x2, c.y2}, p3{c.x, c.y};
            // Zoom reaches a path's points through this count alone, so equal counts mean
            // identical points. The current point must advance just as in flattenSubpaths for the
            // counts to match.
            if (cubicSteps(cur, c1, c2, p3, a) != cubicSteps(cur, c1, c2, p3, b)) return false;
            cur = p3;
        } else if (c.op == 'M' || c.op == 'L') {
            cur = {c.x, c.y};
        }
    }
    return true;
}

// Runs the subpaths together into one list, where an M adds a vertex just like an L. A cubic takes
// 24 steps whatever its size, unless its control polygon is practically a point; then its end
// point is added alone.
Ring flattenBezierFixed(const std::vector<BezierCmd>& commands) {
    Ring out;
    Point cur{0, 0};
    for (const BezierCmd& c : commands) {
        if (c.op == 'M' || c.op == 'L') {
            out.push_back({c.x, c.y});
            cur = {c.x, c.y};
        } else if (c.op == 'C') {
            const float m = std::fabs(c.x1 - cur.x) + std::fabs(c.y1 - cur.y) + std::fabs(c.x2 - c.x1) +
                            std::fabs(c.y2 - c.y1) + std::fabs(c.x - c.x2) + std::fabs(c.y - c.y2);
            if (!(m > 0.001f)) {
                out.push_back({c.x, c.y});
            } else {
                for (int k = 1; k <= 24; ++k)
                    out.push_back(cubicAt(cur, {c.x1, c.y1}, {c.x2, c.y2}, {c.x, c.y}, float(k) / 24.0f));
            }
            cur = {c.x, c.y};
        }
    }
    return out;
}

Ring dedupRing(const Ring& ring, bool dropClosing) {
    Ring out;
    out.reserve(ring.size());
    for (const Point& p : ring) {
        // Compares with the last kept point, so a slow drift is not swallowed: x values 0, 6e-8
        // and 1.2e-7 at the same y keep the first and third.
        if (!out.empty() && std::fabs(p.x - out.back().x) <= 1e-7f && std::fabs(p.y - out.back().y) <= 1e-7f) continue;
        out.push_back(p);
    }
    if (dropClosing)
        while (out.size() >= 2 && std::fabs(out.back().x - out.front().x) <= 1e-7f &&
               std::fabs(out.back().y - out.front().y) <= 1e-7f)
            out.pop_back();
    return out;
}

Point rotationCenter(const RingInput& in) {
    switch (in.kind) {
    case ShapeKind::rect:
    case ShapeKind::ellipse:
        return {in.x + in.w * 0.5f, in.y + in.h * 0.5f};
    case ShapeKind::polygon: {
        if (in.points.empty()) return {in.x, in.y};
        float minX = std::numeric_limits<float>::max(), minY = minX, maxX = -minX, maxY = -minX;
        for (const Point& p : in.points) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        return {(minX + maxX) / 2, (minY + maxY) / 2};
    }
    case ShapeKind::bezier: {
        if (in.commands.empty()) return {in.x, in.y};
        float minX = std::numeric_limits<float>::max(), minY = minX, maxX = -minX, maxY = -minX;
        // Control points count towards the box, so it can exceed the curve. From (0, 0) through
        // controls (0, 10) and (10, 10) to (10, 0) the centre is (5, 5), though the curve reaches
        // only y = 7.5.
        auto add = [&](float x, float y) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        };
        for (const BezierCmd& c : in.commands) {
            add(c.x, c.y);
            if (c.hasC) add(c.x1, c.y1), add(c.x2, c.y2);
        }
        return {(minX + maxX) / 2, (minY + maxY) / 2};
    }
    case ShapeKind::line:
    case ShapeKind::arrow:
        break;
    }
    return {in.x, in.y};
}

Ring rotate(const Ring& points, float deg, float cx, float cy) {
    if (deg == 0) return points;
    const float th = deg * kPi / 180.0f;
    const float s = std::sin(th), c = std::cos(th);
    Ring out;
    out.reserve(points.size());
    for (const Point& p : points) {
        const float dx = p.x - cx, dy = p.y - cy;
        out.push_back({cx + c * dx - s * dy, cy + s * dx + c * dy});
    }
    return out;
}

namespace {

std::vector<Ring> ringsOf(const RingInput& in, bool drawn) {
    std::vector<Ring> rings;
    bool dropClosing = true;
    switch (in.kind) {
    case ShapeKind::rect:
        rings.push_back(rectRing(in));
        break;
    case ShapeKind::ellipse: {
        // A negative or undefined half size counts as 0.
        const float rx = std::fmax(in.w / 2, 0.0f), ry = std::fmax(in.h / 2, 0.0f);
        rings.push_back(ellipseRing(in.x + in.w / 2, in.y + in.h / 2, rx, ry, ellipseSegs(rx, ry, in.zoom)));
        break;
    }
    case ShapeKind::line:
    case ShapeKind::arrow:
        return {};
    case ShapeKind::polygon:
        rings.push_back(in.points);
        // An open polygon keeps a last point equal to its first, since dropping it would lose the
        // final edge.
        dropClosing = in.closed;
        break;
    case ShapeKind::bezier:
        rings = drawn ? flattenBezierSubpaths(in.commands, curveFlatteningZoom(in.zoom)) : flattenBezierSubpaths(in.commands);
        dropClosing = in.closed;
        break;
    }
    // Repeats go before the rotation, so which points survive does not depend on the angle. A
    // rectangle with neither width nor height collapses to one point.
    for (Ring& r : rings) r = dedupRing(r, dropClosing);
    rotateInPlace(rings, in);
    return rings;
}

}  // namespace

std::vector<Ring> polyRings(const RingInput& in) { return ringsOf(in, false); }

std::vector<Ring> drawnRings(const RingInput& in) { return ringsOf(in, true); }

// Ignores the zoom and keeps repeated points, so an ellipse has 96 points at any size. The
// rotation centre is the one ringsOf uses, which keeps both outlines aligned.
Ring pathPts(const RingInput& in) {
    Ring out;
    switch (in.kind) {
    case ShapeKind::rect:
        out = rectRing(in);
        break;
    case ShapeKind::ellipse:
        out = ellipseRing(in.x + in.w / 2, in.y + in.h / 2, in.w / 2, in.h / 2, 96);
        break;
    case ShapeKind::line:
    case ShapeKind::arrow:
        return {};
    case ShapeKind::polygon:
        out = in.points;
        break;
    case ShapeKind::bezier:
        out = flattenBezierFixed(in.commands);
        break;
    }
    if (in.rotation != 0) {
        const Point c = rotationCenter(in);
        out = rotate(out, in.rotation, c.x, c.y);
    }
    return out;
}

namespace {

struct Head {
    std::vector<Point> polygon;
    Point cut;
};

// The other end supplies the direction alone; the head's size follows stroke and scale, not the
// line's length. The returned cut is where the shaft stops: the middle of the base, or the notch
// of a slim head.
Head headAt(Point tip, Point other, const std::string& style, float sizeScale, float w) {
    const float dx = tip.x - other.x, dy = tip.y - other.y;
    const float len2 = dx * dx + dy * dy;
    // Coincident ends give a zero direction instead of a division by zero, and the head collapses
    // onto the tip.
    const float l = len2 == 0 ? 1.0f : std::sqrt(len2);
    const Point u{dx / l, dy / l};
    const bool slim = style == "slim";
    // At scale 1, stroke 3 gives a plain head 4 · 3 · 1.15 = 13.8 long; for stroke 1 the floor of
    // 8 applies and gives 9.2.
    const float len = fmaxDefined(4 * w, 8) * (slim ? 1.35f : 1.15f) * sizeScale;
    const float hw = fmaxDefined(2.1f * w, 3) * sizeScale * (slim ? 1.02f : 1.08f);
    const float back = slim ? len * 1.02f : len;
    const Point b{tip.x - u.x * back, tip.y - u.y * back};
    const Point lc{b.x + -u.y * hw, b.y + u.x * hw};
    const Point rc{b.x + u.y * hw, b.y + -u.x * hw};
    if (!slim) return {{tip, lc, rc}, b};
    const Point notch{b.x + u.x * (0.18f * len), b.y + u.y * (0.18f * len)};
    return {{tip, lc, notch, rc}, notch};
}

}  // namespace

ArrowGeom arrowHead(float x, float y, float x2, float y2, bool headAtStart, const std::string& style, float sizeScale,
                    float strokePx) {
    if (headAtStart) {
        Head h = headAt({x, y}, {x2, y2}, style, sizeScale, strokePx);
        return {h.cut, {x2, y2}, std::move(h.polygon)};
    }
    Head h = headAt({x2, y2}, {x, y}, style, sizeScale, strokePx);
    return {{x, y}, h.cut, std::move(h.polygon)};
}

ArrowGeometry arrowGeometry(float x, float y, float x2, float y2, bool headAtStart, bool headAtEnd,
                            const std::string& style, float sizeScale, float strokePx) {
    // Starts as the full line without heads. Both heads are aimed between the original ends, so
    // cutting the shaft at one end does not disturb the other head.
    ArrowGeometry g{{x, y}, {x2, y2}, {}};
    if (headAtStart) {
        Head h = headAt({x, y}, {x2, y2}, style, sizeScale, strokePx);
        g.heads.push_back(std::move(h.polygon));
        g.shaftStart = h.cut;
    }
    if (headAtEnd) {
        Head h = headAt({x2, y2}, {x, y}, style, sizeScale, strokePx);
        g.heads.push_back(std::move(h.polygon));
        g.shaftEnd = h.cut;
    }
    return g;
}

}  // namespace kestrilo::AnnotTessellate
