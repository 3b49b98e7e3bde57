// Shape geometry of the boolean operations: rectangle and ellipse data, rotated commands, outline
// segments, inside tests, arc cubics and the single-shape bezier output.
#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/VectorBoolean.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kestrilo::VectorBoolean {

namespace {

// Takes the cosine and sine ready-made so that a caller turning many points computes them once.
// With cosr 0 and sinr 1, (1, 0) about the origin goes to (0, 1).
GeoPoint rotateAbout(GeoPoint p, GeoPoint c, double cosr, double sinr) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + dx * cosr - dy * sinr, c.y + dx * sinr + dy * cosr};
}

}  // namespace

// Absent fields read as 0. Only corners carries the rotation; x, y, w and h stay those of the
// unrotated frame. The corners follow the outline in order, which segments needs to join
// neighbours.
RectShapeData rectShapeData(const Annotation& a) {
    RectShapeData r;
    r.x = a.x.value_or(0);
    r.y = a.y.value_or(0);
    r.w = a.w.value_or(0);
    r.h = a.h.value_or(0);
    r.cx = r.x + r.w / 2;
    r.cy = r.y + r.h / 2;
    const double rad = a.rotation.value_or(0) * M_PI / 180.0;
    r.cosr = std::cos(rad);
    r.sinr = std::sin(rad);
    r.corners = {GeoPoint{r.x, r.y}, GeoPoint{r.x + r.w, r.y}, GeoPoint{r.x + r.w, r.y + r.h}, GeoPoint{r.x, r.y + r.h}};
    // Without rotation the corners keep their exact values instead of picking up rounding from the
    // trip through the centre.
    if (rad != 0)
        for (GeoPoint& p : r.corners) p = rotateAbout(p, {r.cx, r.cy}, r.cosr, r.sinr);
    return r;
}

EllipseShapeData ellipseShapeData(const Annotation& a) {
    EllipseShapeData e;
    const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
    e.cx = x + w / 2;
    e.cy = y + h / 2;
    // A negative width or height still gives a usable ellipse: x 10 with w -4 has its centre at 8
    // and radius 2.
    e.rx = std::fabs(w / 2);
    e.ry = std::fabs(h / 2);
    e.rot = a.rotation.value_or(0) * M_PI / 180.0;
    e.cosr = std::cos(e.rot);
    e.sinr = std::sin(e.rot);
    return e;
}

// The inverse turn of rotateAbout, with the result left relative to the centre. It lets
// pointInShape test a rotated shape as if it were upright.
GeoPoint frameCoordinates(GeoPoint p, double cx, double cy, double cosr, double sinr) {
    const double dx = p.x - cx, dy = p.y - cy;
    return {dx * cosr + dy * sinr, dy * cosr - dx * sinr};
}

// The angle is the ellipse's parameter, not the direction seen from the centre: unrotated, with rx
// 4 and ry 2, pi/4 gives an offset of about (2.83, 1.41), which lies at 26.6 degrees.
GeoPoint ellipsePoint(const EllipseShapeData& e, double angle) {
    const double u = e.rx * std::cos(angle), v = e.ry * std::sin(angle);
    return {e.cx + u * e.cosr - v * e.sinr, e.cy + u * e.sinr + v * e.cosr};
}

std::vector<BezierCmd2> rotatedCommands(const Annotation& a) {
    std::vector<BezierCmd2> commands = a.commands.value_or(std::vector<BezierCmd2>{});
    const double degrees = a.rotation.value_or(0);
    if (degrees == 0) return commands;
    // The centre is taken before any command changes, so all points turn about the same one.
    // Without a centre the commands come back as they are.
    const auto centre = rawBezierCenter(commands);
    if (!centre) return commands;
    const double rad = degrees * M_PI / 180.0;
    const double cosr = std::cos(rad), sinr = std::sin(rad);
    // Each new coordinate depends on both old ones, so a half-present pair is left alone and p is
    // complete before x is overwritten.
    const auto turn = [&](auto& x, auto& y) {
        if (!x || !y) return;
        const GeoPoint p = rotateAbout({*x, *y}, *centre, cosr, sinr);
        x = p.x;
        y = p.y;
    };
    for (BezierCmd2& c : commands) {
        turn(c.x, c.y);
        const std::string letter = commandLetter(c);
        if (letter == "C" || letter == "Q") turn(c.x1, c.y1);
        if (letter == "C") turn(c.x2, c.y2);
    }
    return commands;
}

// The arc's start point is not in the result: the caller must already stand at ellipsePoint(e,
// a0). When a1 is below a0 the arc runs backwards, as alpha turns negative with the step.
std::vector<BezierCmd2> arcCommands(const EllipseShapeData& e, double a0, double a1) {
    std::vector<BezierCmd2> out;
    // One cubic spans at most about a quarter turn to stay close to the ellipse. A range of 2
    // radians is 1.27 quarters, so it becomes two cubics of 1 radian.
    const double quarters = std::ceil(std::fabs(a1 - a0) / (M_PI / 2));
    if (!(quarters <= 64)) return out;  // a non-finite or absurd range: no arc rather than a runaway loop
    // An empty range counts 0 quarters; raising it to 1 avoids dividing by zero below and yields
    // one cubic that stays on the point.
    const int64_t n = std::max<int64_t>(int64_t(quarters), 1);
    const auto toLayout = [&](double u, double v) {
        return GeoPoint{e.cx + u * e.cosr - v * e.sinr, e.cy + u * e.sinr + v * e.cosr};
    };
    for (int64_t k = 0; k < n; ++k) {
        // Both ends are computed from k rather than summed up, so neighbouring pieces share the
        // same angle and rounding does not accumulate.
        const double t0 = a0 + (a1 - a0) * double(k) / double(n);
        const double t1 = a0 + (a1 - a0) * double(k + 1) / double(n);
        // Handle length as a fraction of the tangent at each end, which makes the cubic meet the
        // arc at its middle. For a quarter turn it is 4/3 * tan(pi/8), about 0.5523.
        const double alpha = 4.0 / 3.0 * std::tan((t1 - t0) / 4);
        const GeoPoint c1 = toLayout(e.rx * (std::cos(t0) - alpha * std::sin(t0)), e.ry * (std::sin(t0) + alpha * std::cos(t0)));
        const GeoPoint c2 = toLayout(e.rx * (std::cos(t1) + alpha * std::sin(t1)), e.ry * (std::sin(t1) - alpha * std::cos(t1)));
        const GeoPoint end = toLayout(e.rx * std::cos(t1), e.ry * std::sin(t1));
        out.push_back(cubicCommand(c1.x, c1.y, c2.x, c2.y, end.x, end.y));
    }
    return out;
}

// The outline in layout coordinates with rotation applied, each segment tagged with owner. Types
// other than rect, ellipse and bezier, polygon included, give an empty list.
std::vector<GSeg> segments(const Annotation& a, char owner) {
    std::vector<GSeg> out;
    if (!a.type) return out;
    if (*a.type == "rect") {
        const RectShapeData r = rectShapeData(a);
        for (int k = 0; k < 4; ++k) out.push_back(GSeg::line(r.corners[k], r.corners[(k + 1) % 4], owner));
        return out;
    }
    if (*a.type == "ellipse") {
        const EllipseShapeData e = ellipseShapeData(a);
        GeoPoint current = ellipsePoint(e, 0);
        for (int q = 0; q < 4; ++q) {
            for (const BezierCmd2& c : arcCommands(e, q * M_PI / 2, (q + 1) * M_PI / 2)) {
                const GeoPoint end{*c.x, *c.y};
                out.push_back(GSeg::cubic(current, {*c.x1, *c.y1}, {*c.x2, *c.y2}, end, owner));
                current = end;
            }
        }
        return out;
    }
    if (*a.type != "bezier") return out;
    std::optional<GeoPoint> current, start;
    for (const BezierCmd2& c : rotatedCommands(a)) {
        const std::string letter = commandLetter(c);
        const GeoPoint p{c.x.value_or(0), c.y.value_or(0)};
        if (letter == "M") {
            current = p;
            if (!start) start = p;
            continue;
        }
        // A drawing command before the first M has no point to start from and is dropped.
        if (!current) continue;
        if (letter == "L") {
            out.push_back(GSeg::line(*current, p, owner));
        } else if (letter == "C") {
            out.push_back(GSeg::cubic(*current, {c.x1.value_or(0), c.y1.value_or(0)}, {c.x2.value_or(0), c.y2.value_or(0)}, p, owner));
        } else if (letter == "Q") {
            const GeoPoint q{c.x1.value_or(0), c.y1.value_or(0)};
            // A quadratic becomes the identical cubic by placing each control two thirds of the
            // way from an end to q. From (0, 0) by (3, 3) to (6, 0) the controls are (2, 2) and
            // (4, 2).
            out.push_back(GSeg::cubic(*current, *current + (2.0 / 3.0) * (q - *current), p + (2.0 / 3.0) * (q - p), p, owner));
        } else {
            continue;
        }
        current = p;
    }
    // A gap of 0.001 or less counts as already closed, which avoids adding a tiny extra segment.
    if (a.closed.value_or(false) && start && current && distance(*current, *start) > 0.001)
        out.push_back(GSeg::line(*current, *start, owner));
    return out;
}

// Flattens the path for windingContains, with 16 chords to a curve. The first point is not
// repeated at the end, since that test wraps around by itself.
std::vector<GeoPoint> bezierOutlinePoints(const Annotation& a) {
    std::vector<GeoPoint> out;
    GeoPoint current{0, 0};
    for (const BezierCmd2& c : rotatedCommands(a)) {
        const std::string letter = commandLetter(c);
        const GeoPoint p{c.x.value_or(0), c.y.value_or(0)};
        if (letter == "M" || letter == "L") {
            out.push_back(p);
        } else if (letter == "C") {
            const GeoPoint c1{c.x1.value_or(0), c.y1.value_or(0)}, c2{c.x2.value_or(0), c.y2.value_or(0)};
            // Starts at 1 because t = 0 is the point the previous command already added.
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, s = 1 - t;
                out.push_back((s * s * s) * current + (3 * s * s * t) * c1 + (3 * s * t * t) * c2 + (t * t * t) * p);
            }
        } else if (letter == "Q") {
            const GeoPoint q{c.x1.value_or(0), c.y1.value_or(0)};
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, s = 1 - t;
                out.push_back((s * s) * current + (2 * t * s) * q + (t * t) * p);
            }
        } else {
            continue;
        }
        current = p;
    }
    return out;
}

// Nonzero winding rule over the closed polygon; an empty list contains nothing.
bool windingContains(const std::vector<GeoPoint>& points, double x, double y) {
    const size_t n = points.size();
    int64_t winding = 0;
    for (size_t i = 0; i < n; ++i) {
        const GeoPoint a = points[i], b = points[(i + 1) % n];
        const double s = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        // One end of the y range is excluded, so a vertex shared by two rising edges counts once
        // and horizontal edges never count. In the square (0,0), (2,0), (2,2), (0,2), the point
        // (1,1) gets s = 2 on the rising right edge and winding 1.
        if (a.y <= y && y < b.y && s > 0) ++winding;
        else if (b.y <= y && y < a.y && s < 0) --winding;
    }
    return winding != 0;
}

bool pointInShape(const Annotation& a, double x, double y) {
    if (!a.type) return false;
    if (*a.type == "rect") {
        const RectShapeData r = rectShapeData(a);
        const GeoPoint uv = frameCoordinates({x, y}, r.cx, r.cy, r.cosr, r.sinr);
        return -1e-6 - r.w / 2 <= uv.x && uv.x <= r.w / 2 + 1e-6 && -1e-6 - r.h / 2 <= uv.y && uv.y <= r.h / 2 + 1e-6;
    }
    if (*a.type == "ellipse") {
        const EllipseShapeData e = ellipseShapeData(a);
        const GeoPoint uv = frameCoordinates({x, y}, e.cx, e.cy, e.cosr, e.sinr);
        // A zero radius makes the sum infinite or NaN; both fail the comparison, so a flat ellipse
        // contains no point.
        return uv.x * uv.x / (e.rx * e.rx) + uv.y * uv.y / (e.ry * e.ry) <= 1.000001;
    }
    if (*a.type == "bezier") {
        const std::vector<GeoPoint> points = bezierOutlinePoints(a);
        // The closed flag plays no part here: an open path is tested as if its ends were joined.
        return points.size() >= 3 && windingContains(points, x, y);
    }
    return false;
}

// Compares with the last value kept, not the previous one, so close values cannot chain together:
// 0, 0.08, 0.16 with tolerance 0.1 keeps 0 and 0.16.
std::vector<double> sortedUnique(std::vector<double> values, double tolerance) {
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    for (double v : values)
        if (out.empty() || std::fabs(v - out.back()) > tolerance) out.push_back(v);
    return out;
}

// The points already include the rotation, so out.rotation stays absent. The id is left for the
// caller to set.
Annotation ellipseToBezier(const Annotation& ellipse, const std::string& color, double size) {
    const EllipseShapeData e = ellipseShapeData(ellipse);
    Annotation out;
    out.type = "bezier";
    out.color = color;
    out.size = size;
    out.fillColor = "transparent";
    out.closed = true;
    std::vector<BezierCmd2> commands;
    BezierCmd2 move;
    move.cmd = "M";
    const GeoPoint start = ellipsePoint(e, 0);
    move.x = start.x;
    move.y = start.y;
    commands.push_back(move);
    std::vector<BezierNode> nodes;
    for (int q = 0; q < 4; ++q) {
        for (const BezierCmd2& c : arcCommands(e, q * M_PI / 2, (q + 1) * M_PI / 2)) commands.push_back(c);
        // Each node marks the start of a quarter; the last cubic ends back on the first node, so
        // no fifth is needed.
        const GeoPoint p = ellipsePoint(e, q * M_PI / 2);
        BezierNode node;
        node.x = p.x;
        node.y = p.y;
        node.mode = "smooth";
        nodes.push_back(node);
    }
    out.commands = std::move(commands);
    out.nodes = std::move(nodes);
    return out;
}

// Gives nullopt for an absent or unsupported type or a failed polygon conversion. nextId is called
// only once a result is certain, so a refusal uses up no id.
std::optional<Annotation> ensureBezierOutput(const Annotation& a, const Style& style,
                                             const std::function<std::string()>& nextId) {
    if (!a.type) return std::nullopt;
    const std::string& type = *a.type;
    if (type == "bezier") {
        // A full copy keeps the rotation, nodes and other fields; the branches below build a new
        // annotation instead.
        Annotation out = a;
        out.id = nextId();
        out.color = style.color;
        out.size = style.size;
        out.fillColor = "transparent";
        out.closed = true;
        return out;
    }
    if (type == "rect") {
        Annotation out;
        out.type = "bezier";
        out.id = nextId();
        out.color = style.color;
        out.size = style.size;
        out.fillColor = "transparent";
        out.closed = true;
        // The geometry comes from the unrotated frame, so the rotation must travel with it, unlike
        // in ellipseToBezier.
        out.rotation = a.rotation;
        ShapeConversion::BezierGeometry g =
            ShapeConversion::roundedRectBezier(a.x.value_or(0), a.y.value_or(0), a.w.value_or(0), a.h.value_or(0), 0);
        out.commands = std::move(g.commands);
        out.nodes = std::move(g.nodes);
        return out;
    }
    if (type == "ellipse") {
        Annotation out = ellipseToBezier(a, style.color, style.size);
        out.id = nextId();
        return out;
    }
    if (type == "polygon") {
        auto out = ShapeConversion::polygonToBezier(a, style);
        if (!out) return std::nullopt;
        out->id = nextId();
        return out;
    }
    return std::nullopt;
}

Style styleFrom(const std::vector<Annotation>& annotations) { return ShapeConversion::styleFrom(annotations); }

// Each thread seeds an engine of its own, so calls need no lock.
std::string randomUuid() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    uint64_t hi = engine(), lo = engine();
    hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    const auto put = [&](uint64_t v, int nibbles) {
        // Writes only the lowest nibbles of v, highest first, so callers shift but need not mask:
        // 0x1234ABCD with 4 nibbles gives ABCD.
        for (int i = nibbles - 1; i >= 0; --i) out.push_back(digits[(v >> (4 * i)) & 0xF]);
    };
    put(hi >> 32, 8);
    out.push_back('-');
    put(hi >> 16, 4);
    out.push_back('-');
    put(hi, 4);
    out.push_back('-');
    put(lo >> 48, 4);
    out.push_back('-');
    put(lo, 12);
    return out;
}

}  // namespace kestrilo::VectorBoolean
