/*
 * Replaces a polygon's points with a smooth path of cubic Béziers. The points are cleaned of
 * repeats, a closed ring is cut at its sharp corners, and each stretch is fitted by least squares,
 * splitting wherever one cubic cannot stay within the error. The resulting segments become path
 * commands, from which editable nodes are derived. Corner nodes then lose their handles, and the
 * commands are rebuilt to agree with them.
 */
#include "annotations/BezierFitting.h"

#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/ShapeConversion.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::BezierFit {
namespace {

// A length near zero, or not a number, gives a zero vector, so a handle built on it falls on its
// end point.
GeoPoint unit(GeoPoint d) {
    const double l = length(d);
    if (!(l > 1e-9)) return {0, 0};
    return {d.x / l, d.y / l};
}

GeoPoint bezierAt(const Segment& s, double t) {
    const double mt = 1 - t;
    const double b0 = mt * mt * mt, b1 = 3 * t * mt * mt, b2 = 3 * t * t * mt, b3 = t * t * t;
    return {b0 * s[0].x + b1 * s[1].x + b2 * s[2].x + b3 * s[3].x, b0 * s[0].y + b1 * s[1].y + b2 * s[2].y + b3 * s[3].y};
}

GeoPoint derivative(const Segment& s, double t) {
    const double mt = 1 - t;
    const GeoPoint d0 = s[1] - s[0], d1 = s[2] - s[1], d2 = s[3] - s[2];
    return 3 * mt * mt * d0 + 6 * mt * t * d1 + 3 * t * t * d2;
}

GeoPoint secondDerivative(const Segment& s, double t) {
    const GeoPoint a = s[2] - 2 * s[1] + s[0], b = s[3] - 2 * s[2] + s[1];
    return 6 * (1 - t) * a + 6 * t * b;
}

// Spaces the parameters by distance travelled: points at 0, 1 and 4 on a line get 0, 0.25 and 1.
// When the points coincide they are spread evenly, which avoids dividing by zero.
std::vector<double> chordLengthParameters(const std::vector<GeoPoint>& p, size_t first, size_t last) {
    const size_t n = last - first + 1;
    std::vector<double> u(n, 0);
    for (size_t i = 1; i < n; ++i) u[i] = u[i - 1] + distance(p[first + i], p[first + i - 1]);
    const double total = u[n - 1];
    for (size_t i = 0; i < n; ++i) u[i] = total <= 1e-9 ? double(i) / double(std::max<size_t>(n - 1, 1)) : u[i] / total;
    return u;
}

// Finds the two handle lengths that best fit the points while the ends and tangent directions stay
// fixed. What the end points do not explain is projected onto the tangents, and the resulting 2 ×
// 2 system is solved by determinants.
Segment generate(const std::vector<GeoPoint>& p, size_t first, size_t last, const std::vector<double>& u, GeoPoint t1,
                 GeoPoint t2, double eps, double fallback) {
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    const GeoPoint pf = p[first], pl = p[last];
    for (size_t i = 0; i < u.size(); ++i) {
        const double s = u[i], ms = 1 - s;
        const double b0 = ms * ms * ms, b1 = 3 * s * ms * ms, b2 = 3 * s * s * ms, b3 = s * s * s;
        const GeoPoint a1 = b1 * t1, a2 = b2 * t2;
        c00 += dot(a1, a1), c01 += dot(a1, a2), c11 += dot(a2, a2);
        const GeoPoint r = p[first + i] - ((b0 + b1) * pf + (b2 + b3) * pl);
        x0 += dot(a1, r), x1 += dot(a2, r);
    }
    const double det = c00 * c11 - c01 * c01;
    double al = 0, ar = 0;
    if (std::fabs(det) > 1e-9) {
        al = (x0 * c11 - x1 * c01) / det;
        ar = (c00 * x1 - c01 * x0) / det;
        // A negative or tiny length would fold the curve back or flatten its end, so both handles
        // take a third of the chord instead.
        if (al < eps || ar < eps) al = ar = fallback;
    } else {
        al = ar = eps > 0 ? fallback : 0;
    }
    return {pf, pf + al * t1, pl + ar * t2, pl};
}

// Both tangents point into the stretch: t1 forward from the first point, t2 backward from the
// last.
struct FitTask {
    size_t first, last;
    GeoPoint t1, t2;
};

}  // namespace

// Measures to the endless line through a and b, not to the segment between them; when they
// coincide it is the distance to a.
double perpendicularDistance(GeoPoint p, GeoPoint a, GeoPoint b) {
    const GeoPoint d = b - a;
    if (std::fabs(d.x) + std::fabs(d.y) < 1e-9) return distance(p, a);
    return std::fabs(a.y * b.x + p.x * d.y - p.y * d.x - a.x * b.y) / std::hypot(d.x, d.y);
}

// The angle between the two arms at b: 180 is straight, 90 a square corner, and smaller is
// sharper. An arm without length counts as straight.
double turningAngleDeg(GeoPoint a, GeoPoint b, GeoPoint c) {
    const GeoPoint u = a - b, v = c - b;
    const double lu = length(u), lv = length(v);
    if (lu < 1e-9 || lv < 1e-9) return 180;
    return std::acos(std::clamp(dot(u, v) / (lu * lv), -1.0, 1.0)) * 180.0 / M_PI;
}

// Corners are judged on a simplified ring, so small wobbles along an edge do not count. The result
// holds indices into the original points, sorted so that neighbouring entries bound one stretch of
// the ring.
std::vector<size_t> detectClosedPolygonCornerIndices(const std::vector<GeoPoint>& points, double simplifyEps,
                                                     double angleDeg) {
    if (points.empty()) return {};
    std::vector<GeoPoint> ring = points;
    ring.push_back(points.front());
    std::vector<GeoPoint> s = rdp(ring, simplifyEps);
    if (s.size() >= 2 && distance(s.back(), s.front()) <= 0.01) s.pop_back();
    std::vector<size_t> out;
    const size_t n = s.size();
    for (size_t i = 0; i < n && n > 0; ++i) {
        const GeoPoint prev = s[(i + n - 1) % n], cur = s[i], next = s[(i + 1) % n];
        const bool shortArm = length(prev - cur) < 1e-9 || length(next - cur) < 1e-9;
        const bool corner = shortArm ? angleDeg > 180 : turningAngleDeg(prev, cur, next) < angleDeg;
        if (!corner) continue;
        // Simplified vertices are traced back by position, taking the first original point within
        // 0.01.
        for (size_t k = 0; k < points.size(); ++k)
            if (distance(points[k], cur) <= 0.01) {
                if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
                break;
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Segment> fitCubicPath(const std::vector<GeoPoint>& p, double error) {
    std::vector<Segment> out;
    if (p.size() < 2) return out;
    const double errSq = error * error;
    std::vector<FitTask> stack{{0, p.size() - 1, unit(p[1] - p[0]), unit(p[p.size() - 2] - p.back())}};
    while (!stack.empty()) {
        const FitTask task = stack.back();
        stack.pop_back();
        const size_t first = task.first, last = task.last;
        if (last == first + 1) {
            const double d = distance(p[first], p[last]) / 3;
            out.push_back({p[first], p[first] + d * task.t1, p[last] + d * task.t2, p[last]});
            continue;
        }
        std::vector<double> u = chordLengthParameters(p, first, last);
        const double len = distance(p[first], p[last]), eps = len * 1e-6, fallback = len / 3;
        // With error 2, a squared distance up to 4 is accepted. Between 4 and 16 the parameters
        // are improved and the fit repeated, up to eight times; from 16 on it splits at once.
        const double iterationError = 4 * errSq;
        Segment curve{};
        bool accepted = false;
        for (int iteration = 0; iteration < 8; ++iteration) {
            curve = generate(p, first, last, u, task.t1, task.t2, eps, fallback);
            double worst = 0;
            for (size_t i = first + 1; i < last; ++i) {
                const GeoPoint d = bezierAt(curve, u[i - first]) - p[i];
                worst = std::max(worst, dot(d, d));
            }
            if (worst <= errSq) {
                accepted = true;
                break;
            }
            if (worst >= iterationError) break;
            for (size_t i = 0; i < u.size(); ++i) {
                const double s = u[i];
                const GeoPoint q = bezierAt(curve, s) - p[first + i], q1 = derivative(curve, s), q2 = secondDerivative(curve, s);
                // One Newton step moves the parameter towards the curve's nearest point; a
                // denominator near zero leaves it unchanged.
                const double den = dot(q1, q1) + dot(q, q2);
                double next = s;
                if (std::fabs(den) >= 1e-9) next = s - dot(q, q1) / den;
                next = std::min(next, 1.0);
                // The negated test also turns a NaN into 0, keeping the parameter within 0 to 1.
                if (!(next >= 0)) next = 0;
                u[i] = next;
            }
        }
        if (accepted) {
            out.push_back(curve);
            continue;
        }
        size_t split = first + (last - first + 1) / 2;
        double worst = -1;
        for (size_t i = first + 1; i < last; ++i) {
            const GeoPoint d = bezierAt(curve, u[i - first]) - p[i];
            const double e = dot(d, d);
            if (e >= worst) worst = e, split = i;
        }
        // Keeping the split strictly inside makes both halves shorter than the whole, so the work
        // ends at pairs of points at the latest.
        split = std::clamp(split, first + 1, last - 1);
        // Both halves use this one direction, reversed for the left, so the path passes the split
        // without a kink.
        const GeoPoint c = unit(p[split + 1] - p[split - 1]);
        // Right half below the left, so the left is fitted (and appended) first.
        stack.push_back({split, last, c, task.t2});
        stack.push_back({first, split, task.t1, {-c.x, -c.y}});
    }
    return out;
}

namespace {

// One node per command with both coordinates, at its end point, with the default mode; handles
// from this command's second control and the next command's first control.
std::vector<BezierNode> nodesFromCommands(const std::vector<BezierCmd2>& commands, const std::string& mode) {
    std::vector<BezierNode> out;
    for (size_t i = 0; i < commands.size(); ++i) {
        const BezierCmd2& c = commands[i];
        if (!c.x || !c.y) continue;
        BezierNode n;
        n.x = c.x;
        n.y = c.y;
        n.mode = mode;
        if (commandLetter(c) == "C" && c.x2 && c.y2) n.inCtrl = std::vector<double>{*c.x2, *c.y2};
        if (i + 1 < commands.size() && commandLetter(commands[i + 1]) == "C" && commands[i + 1].x1 && commands[i + 1].y1)
            n.outCtrl = std::vector<double>{*commands[i + 1].x1, *commands[i + 1].y1};
        out.push_back(std::move(n));
    }
    return out;
}

bool near(const BezierNode& n, GeoPoint p) { return n.x && n.y && std::hypot(*n.x - p.x, *n.y - p.y) <= 0.01; }

// Includes both ends and wraps past the last point: of five points, 3 to 1 gives 3, 4, 0, 1.
std::vector<GeoPoint> ringSlice(const std::vector<GeoPoint>& p, size_t a, size_t b) {
    if (a <= b) return {p.begin() + ptrdiff_t(a), p.begin() + ptrdiff_t(b) + 1};
    std::vector<GeoPoint> out(p.begin() + ptrdiff_t(a), p.end());
    out.insert(out.end(), p.begin(), p.begin() + ptrdiff_t(b) + 1);
    return out;
}

}  // namespace

std::optional<Annotation> polygonToFitBezier(const Annotation& src, double error, double simplifyEps, double angleDeg) {
    if (src.type != "polygon" || !src.points || src.points->size() < 2) return std::nullopt;
    std::vector<GeoPoint> pts;
    for (const auto& e : *src.points) {
        if (e.size() < 2) continue;
        const GeoPoint p{e[0], e[1]};
        // Near repeats would produce end tangents without a usable direction.
        if (!pts.empty() && distance(p, pts.back()) <= 0.01) continue;
        pts.push_back(p);
    }
    const bool closed = src.closed.value_or(false);
    if (closed && pts.size() >= 3 && distance(pts.back(), pts.front()) <= 0.01) pts.pop_back();
    if (pts.size() < 2) return std::nullopt;

    std::vector<Segment> segments;
    std::vector<GeoPoint> cornerPoints;
    bool piecewise = false;
    if (closed && pts.size() > 2) {
        const std::vector<size_t> corners = detectClosedPolygonCornerIndices(pts, simplifyEps, angleDeg);
        // One corner cannot bound two stretches, so such a ring is fitted whole. Corners at 0, 4
        // and 9 give the stretches 0 to 4, 4 to 9 and 9 round to 0, which share their end points.
        if (corners.size() >= 2) {
            piecewise = true;
            for (size_t k = 0; k < corners.size(); ++k) {
                const std::vector<Segment> piece =
                    fitCubicPath(ringSlice(pts, corners[k], corners[(k + 1) % corners.size()]), error);
                segments.insert(segments.end(), piece.begin(), piece.end());
                cornerPoints.push_back(pts[corners[k]]);
            }
        }
    }
    if (!piecewise) {
        std::vector<GeoPoint> whole = pts;
        if (closed) whole.push_back(pts.front());
        std::vector<GeoPoint> simple = rdp(whole, simplifyEps);
        // Closes the ring again if the simplified list does not end at its start.
        if (closed && !simple.empty() && distance(simple.back(), simple.front()) > 0.01) simple.push_back(simple.front());
        segments = fitCubicPath(simple, error);
    }
    if (segments.empty()) return std::nullopt;

    std::vector<BezierCmd2> commands{pointCommand("M", segments.front()[0])};
    for (const Segment& s : segments) commands.push_back(cubicCommand(s[1].x, s[1].y, s[2].x, s[2].y, s[3].x, s[3].y));

    std::vector<BezierNode> nodes = nodesFromCommands(commands, "free");
    // The path's last node repeats the first when it returns to its start, and is dropped so the
    // position has one node.
    if (nodes.size() >= 2 && nodes.front().x && nodes.back().x &&
        near(nodes.back(), {*nodes.front().x, *nodes.front().y}))
        nodes.pop_back();
    for (BezierNode& n : nodes) n.mode = "smooth";
    if (!cornerPoints.empty()) {
        bool changed = false;
        for (const GeoPoint& c : cornerPoints)
            for (BezierNode& n : nodes)
                if (near(n, c)) {
                    n.mode = "corner";
                    n.inCtrl.reset();
                    n.outCtrl.reset();
                    changed = true;
                    break;
                }
        // Removing handles changed the shape at the corners, so the commands must be rebuilt to
        // match the nodes.
        if (changed) commands = bezierCommandsFromNodes(nodes, closed);
    } else if (closed) {
        // Without corners, the nodes are made anew from their positions, while the commands stay
        // as fitted.
        std::vector<GeoPoint> ring;
        for (const BezierNode& n : nodes)
            if (n.x && n.y) ring.push_back({*n.x, *n.y});
        nodes = ShapeConversion::nodesForRing(ring);
    }

    // Carries over colour, size, fill and closure from the source; other fields keep their
    // defaults, and a size below 1 is raised to 1.
    Annotation out;
    out.type = "bezier";
    out.color = src.color.value_or("#000000");
    out.size = std::max(src.size.value_or(2.0), 1.0);
    out.fillColor = src.fillColor.value_or("transparent");
    out.closed = closed;
    out.commands = std::move(commands);
    if (!nodes.empty()) out.nodes = std::move(nodes);
    return out;
}

}  // namespace kestrilo::BezierFit
