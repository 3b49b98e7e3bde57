/*
 * Turns annotation outlines into flat lists of coloured triangle vertices, and gradients into RGBA
 * texels. Polygons have two routes: polygonPath gives separate stencil and cover lists, while
 * build and buildInto give plain triangles, choosing a builder by shape kind. Both stroke a
 * polygon with one butt-ended quad per segment, then close the gaps at corners and ends through
 * roundStrokeJoins. glossBand lays a two-colour ring around an outline through Band. The helpers
 * append to the caller's list; the only shared state is the table of unit circles, which does not
 * change once built.
 */
#include "annotations/AnnotGeometryBuilder.h"

#include "annotations/AnnotTessellate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo::AnnotGeometryBuilder {
namespace {

constexpr float kPi = AnnotTessellate::kPi;
constexpr float kHalfPi = 1.5707963f;
constexpr float kTwoPi = 6.283185f;

GeomVertexGPU vertex(Point p, uint32_t packed) {
    GeomVertexGPU v;
    v.position = p;
    v.packedColor = packed;
    return v;
}

void tri(std::vector<GeomVertexGPU>& out, Point a, Point b, Point c, uint32_t packed) {
    out.push_back(vertex(a, packed));
    out.push_back(vertex(b, packed));
    out.push_back(vertex(c, packed));
}

// Two triangles that share the diagonal from (minX, minY) to (maxX, maxY).
void coverQuad(std::vector<GeomVertexGPU>& out, float minX, float minY, float maxX, float maxY, uint32_t packed) {
    out.push_back(vertex({minX, minY}, packed));
    out.push_back(vertex({maxX, minY}, packed));
    out.push_back(vertex({maxX, maxY}, packed));
    out.push_back(vertex({minX, minY}, packed));
    out.push_back(vertex({maxX, maxY}, packed));
    out.push_back(vertex({minX, maxY}, packed));
}

// Butt-ended quad a + m, a − m, b + m, b + m, a − m, b − m; nothing for segments up to 1e-4.
void segmentQuad(std::vector<GeomVertexGPU>& out, Point a, Point b, float hw, uint32_t packed) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN length is turned away as well, before the division
    // below.
    if (!(len > 1e-4f)) return;
    // The segment's normal scaled to half the stroke. From (0, 0) to (10, 0) with hw 2 it is (0,
    // 2), so the quad spans y -2 to 2.
    const Point m{-dy / len * hw, dx / len * hw};
    const Point ap{a.x + m.x, a.y + m.y}, am{a.x - m.x, a.y - m.y};
    const Point bp{b.x + m.x, b.y + m.y}, bm{b.x - m.x, b.y - m.y};
    out.push_back(vertex(ap, packed));
    out.push_back(vertex(am, packed));
    out.push_back(vertex(bp, packed));
    out.push_back(vertex(bp, packed));
    out.push_back(vertex(am, packed));
    out.push_back(vertex(bm, packed));
}

void polylineQuads(std::vector<GeomVertexGPU>& out, const std::vector<Point>& pts, bool closed, float hw,
                   uint32_t packed) {
    const size_t n = pts.size();
    if (n < 2) return;
    // A closed ring has one segment more, from the last point back to the first, which the modulo
    // below reaches.
    const size_t segs = closed ? n : n - 1;
    for (size_t i = 0; i < segs; ++i) segmentQuad(out, pts[i], pts[(i + 1) % n], hw, packed);
}

// Fills the wedge that two butt-ended quads leave open on the outer side of the corner at v, where
// a is the point before and b the one after. The wedge is a fan around v that starts at the
// incoming edge's outer normal and sweeps by the signed turn, so it ends at the outgoing edge's
// outer normal.
void joinAt(Point v, Point a, Point b, float r, uint32_t packed, std::vector<GeomVertexGPU>& out) {
    const float d0x = v.x - a.x, d0y = v.y - a.y, d1x = b.x - v.x, d1y = b.y - v.y;
    const float l0 = d0x * d0x + d0y * d0y, l1 = d1x * d1x + d1y * d1y;
    // These are squared lengths: an edge shorter than about 1e-7 has no usable direction, so its
    // corner gets no join.
    if (!(l0 > 1e-14f) || !(l1 > 1e-14f)) return;
    const float s0 = std::sqrt(l0), s1 = std::sqrt(l1);
    const Point u0{d0x / s0, d0y / s0}, u1{d1x / s1, d1y / s1};
    const float turn = std::atan2(u0.x * u1.y - u0.y * u1.x, std::clamp(u0.x * u1.x + u0.y * u1.y, -1.0f, 1.0f));
    if (!(std::fabs(turn) > 1e-5f)) return;
    // The outer side lies opposite to the turn: for a positive turn the normal is (u0.y, -u0.x),
    // for a negative one (-u0.y, u0.x).
    const float a0 = turn > 0 ? std::atan2(-u0.x, u0.y) : std::atan2(u0.x, -u0.y);
    // Slices of at most 36°. A 90° turn gives 2.5, rounded up to three slices of 30° each.
    const int steps = std::max(int(std::ceil(std::fabs(turn) / 0.6283185f)), 1);
    for (int k = 0; k < steps; ++k) {
        const float t0 = a0 + turn * float(k) / float(steps), t1 = a0 + turn * float(k + 1) / float(steps);
        tri(out, v, {v.x + r * std::cos(t0), v.y + r * std::sin(t0)}, {v.x + r * std::cos(t1), v.y + r * std::sin(t1)},
            packed);
    }
}

// Half a disc around p, cut into five slices of 36°; u must be the unit direction of the line.
// Both variants sweep by +180°, so the start angle alone decides which side is covered. With u =
// (1, 0) and behind set, the sweep runs from 90° to 270° and bulges towards -x.
void capAt(Point p, Point u, float r, uint32_t packed, std::vector<GeomVertexGPU>& out, bool behind) {
    // Behind the start: from the direction of (−u.y, u.x); beyond the end: from (u.y, −u.x).
    const float a0 = behind ? std::atan2(u.x, -u.y) : std::atan2(-u.x, u.y);
    for (int k = 0; k < 5; ++k) {
        const float t0 = a0 + float(k) * kPi / 5, t1 = a0 + float(k + 1) * kPi / 5;
        tri(out, p, {p.x + r * std::cos(t0), p.y + r * std::sin(t0)}, {p.x + r * std::cos(t1), p.y + r * std::sin(t1)},
            packed);
    }
}

}  // namespace

void roundStrokeJoins(const std::vector<Point>& pts, bool closed, float r, Color color,
                      std::vector<GeomVertexGPU>& out) {
    const size_t n = pts.size();
    // A stroke with a half width of 0.01 or less is too thin for rounding to be added.
    if (n < 2 || !(r > 0.01f)) return;
    const uint32_t packed = packColor(color);
    if (closed) {
        // A ring has no ends, so it gets joins and no caps. With just two points the previous and
        // the next are the same, so each corner is a full reversal and its join becomes a half
        // disc, rounding both ends.
        for (size_t i = 0; i < n; ++i) joinAt(pts[i], pts[(i + n - 1) % n], pts[(i + 1) % n], r, packed, out);
        return;
    }
    {
        const float dx = pts[1].x - pts[0].x, dy = pts[1].y - pts[0].y, l2 = dx * dx + dy * dy;
        // When the first two points coincide there is no direction to cap along, so the cap is
        // left out; the last two are handled alike further down.
        if (l2 > 1e-14f) {
            const float l = std::sqrt(l2);
            capAt(pts[0], {dx / l, dy / l}, r, packed, out, true);
        }
    }
    for (size_t i = 1; i + 1 < n; ++i) joinAt(pts[i], pts[i - 1], pts[i + 1], r, packed, out);
    {
        const Point a = pts[n - 2], b = pts[n - 1];
        const float dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        if (l2 > 1e-14f) {
            const float l = std::sqrt(l2);
            capAt(b, {dx / l, dy / l}, r, packed, out, false);
        }
    }
}

// Builds the lists for stencil-then-cover drawing: the stencil triangles may overlap or stray
// outside the shape, and the cover quad then paints the colour over the box in one go. Fewer than
// two points give an empty path with both flags false.
AnnotPath polygonPath(const std::vector<Point>& pts, bool closed, Color fill, Color stroke, float strokeW) {
    AnnotPath path;
    const size_t n = pts.size();
    if (n < 2) return path;
    float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
    for (const Point& p : pts) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // n is at least 2 here, so this asks for three points or more. The closed flag plays no part:
    // an open outline is filled as if it were closed.
    if (fill.a > 0 && n != 2) {
        const uint32_t packed = packColor(fill);
        path.fillStencil.reserve(3 * n);
        // A fan from the first point, which for a concave ring also covers ground outside it; the
        // stencil is what sorts that out, so these triangles cannot simply be drawn as the fill.
        // The first and last ones have no area, as pts[0] occurs in them twice: four points give
        // twelve vertices but two real triangles.
        for (size_t i = 0; i < n; ++i) tri(path.fillStencil, pts[0], pts[i], pts[(i + 1) % n], packed);
        coverQuad(path.fillCover, minX, minY, maxX, maxY, packed);
        path.hasFill = true;
    }
    if (stroke.a > 0) {
        const float hw = strokeW * 0.5f;
        const uint32_t packed = packColor(stroke);
        polylineQuads(path.strokeStencil, pts, closed, hw, packed);
        roundStrokeJoins(pts, closed, hw, stroke, path.strokeStencil);
        // The cover must reach past everything put into the stencil: half the stroke for quads,
        // joins and caps, plus one unit to spare. A stroke of 4 grows the box by 3 on each side.
        const float e = hw + 1;
        coverQuad(path.strokeCover, minX - e, minY - e, maxX + e, maxY + e, packed);
        path.hasStroke = true;
    }
    return path;
}

std::vector<uint8_t> bakeGradient(const GradientInput& g, const std::vector<uint8_t>& ramp, float bboxX, float bboxY,
                                  float bboxW, float bboxH, int64_t texW, int64_t texH) {
    const int64_t W = std::max<int64_t>(texW, 1), H = std::max<int64_t>(texH, 1);
    std::vector<uint8_t> out(size_t(W * H * 4), 0);
    // The ramp is 256 RGBA entries, 1024 bytes. The lookup below goes up to entry 255 without
    // checking, so a shorter ramp must stop here.
    if (ramp.size() < 1024) return out;
    const float alpha = std::clamp(g.alpha, 0.0f, 1.0f);
    const float dx = g.bx - g.ax, dy = g.by - g.ay, D = dx * dx + dy * dy;
    const float r = std::max(g.radius, 1e-6f);
    // The radial case is solved for circles; an ellipse is reached by scaling y about cy by 1 /
    // aspect. With aspect 2, a point 10 away from cy counts as 5 away. An aspect near 1, or not
    // above 1e-4, leaves y alone.
    const float k = (g.aspect > 1e-4f && std::fabs(g.aspect - 1) > 1e-4f) ? 1 / g.aspect : 1.0f;
    const float ex = g.cx - g.fx, ey = g.cy - g.fy;
    // At parameter t the gradient's circle has its centre at f + t·(c - f) and radius t·r. Asking
    // which circle passes through a pixel gives A·t² - 2B·t + C = 0, and A does not depend on the
    // pixel.
    const float A = ex * ex + ey * ey - r * r;
    for (int64_t j = 0; j < H; ++j) {
        // Sampled at texel centres: a box 8 wide with 4 texels is read at offsets 1, 3, 5 and 7.
        const float y = bboxY + bboxH * ((float(j) + 0.5f) / float(H));
        for (int64_t i = 0; i < W; ++i) {
            const float x = bboxX + bboxW * ((float(i) + 0.5f) / float(W));
            float t = 0;
            if (!g.radial) {
                // The pixel is projected onto the line from a to b: 0 at a, 1 at b. When both ends
                // coincide the whole texture takes the ramp's first entry.
                t = D > 1e-9f ? ((x - g.ax) * dx + (y - g.ay) * dy) / D : 0.0f;
            } else {
                const float yp = k == 1 ? y : g.cy + k * (y - g.cy);
                const float qx = x - g.fx, qy = yp - g.fy;
                const float B = ex * qx + ey * qy, C = qx * qx + qy * qy;
                // With the focus on the circle itself the squared term vanishes, so the linear
                // equation 2B·t = C is solved rather than dividing by nearly zero.
                if (std::fabs(A) < 1e-6f) {
                    t = std::fabs(B) > 1e-9f ? C / (2 * B) : 0.0f;
                } else {
                    const float disc = (2 * B) * (2 * B) - 4 * A * C;
                    if (disc < 0) {
                        // No circle of the gradient reaches this pixel, so it takes the ramp's
                        // last entry.
                        t = 1;
                    } else {
                        const float sq = std::sqrt(disc);
                        const float t1 = (2 * B + sq) / (2 * A), t2 = (2 * B - sq) / (2 * A);
                        // The larger root is wanted. With focus and centre together, r 10 and a
                        // pixel 5 away: A = -100, B = 0, C = 25, the roots are -0.5 and 0.5, and t
                        // is 0.5.
                        t = std::max(t1, t2);
                        if (t < 0) t = std::min(t1, t2);
                    }
                }
            }
            // A non-finite t (only from non-finite input) is clamped into the ramp.
            const float scaled = t * 255 + 0.5f;
            int64_t n = 0;
            if (std::isnan(scaled)) n = 0;
            else if (scaled >= 255) n = 255;
            else if (scaled <= 0) n = 0;
            else n = int64_t(scaled);
            const uint8_t* e = ramp.data() + n * 4;
            uint8_t* px = out.data() + (j * W + i) * 4;
            px[0] = e[0], px[1] = e[1], px[2] = e[2];
            // Opacity scales the alpha byte only; the colour bytes stay as in the ramp, not
            // multiplied by it. Alpha 0.5 turns 255 into 128.
            px[3] = uint8_t(std::clamp(std::round(alpha * float(e[3])), 0.0f, 255.0f));
        }
    }
    return out;
}

// Points k/n of the way round, starting at (1, 0). The table is tried first; a count it does not
// hold is worked out anew, and zero or less gives an empty list.
std::vector<Point> unitCircle(int n) {
    if (n >= 0 && n <= 96) {
        const std::vector<Point>& cached = unitCircleCached(n);
        if (!cached.empty()) return cached;
    }
    std::vector<Point> out;
    out.reserve(size_t(std::max(n, 0)));
    for (int k = 0; k < n; ++k) {
        const float th = (2.0f * (float(k) / float(n))) * kPi;
        out.push_back({std::cos(th), std::sin(th)});
    }
    return out;
}

const std::vector<Point>& unitCircleCached(int n) {
    // Built once, on the first call, and the language makes that safe when several threads arrive
    // together. Nothing changes it afterwards, so the returned references stay valid.
    static const std::vector<std::vector<Point>> table = [] {
        std::vector<std::vector<Point>> t(97);
        auto fill = [&](int count) {
            for (int k = 0; k < count; ++k) {
                const float th = (2.0f * (float(k) / float(count))) * kPi;
                t[size_t(count)].push_back({std::cos(th), std::sin(th)});
            }
        };
        // Only these counts are filled in. Others within 0 to 96, such as 11 or 70, give an empty
        // list, so a caller must test for that before indexing.
        for (int count : {6, 10, 12}) fill(count);
        for (int count = 16; count <= 64; ++count) fill(count);
        fill(96);
        return t;
    }();
    static const std::vector<Point> empty;
    if (n < 0 || n > 96) return empty;
    return table[size_t(n)];
}

namespace {

void buildRect(const AnnotShape& s, std::vector<GeomVertexGPU>& out) {
    const float x0 = s.x, y0 = s.y, x1 = s.x + s.w, y1 = s.y + s.h, hw = s.strokeW / 2;
    if (s.fill.a > 0) coverQuad(out, x0, y0, x1, y1, packColor(s.fill));
    if (!(s.stroke.a > 0)) return;
    const uint32_t c = packColor(s.stroke);
    auto band = [&](Point p1, Point p2, Point p3, Point p4) {
        tri(out, p1, p2, p3, c);
        tri(out, p1, p3, p4, c);
    };
    // The top and bottom bands take the corners and the side bands fit between them, so a
    // translucent stroke is not painted twice at a corner. For a 100 by 50 box at the origin with
    // stroke 4, the top spans x -2 to 102 and y -2 to 2, the left side y 2 to 48.
    band({x0 - hw, y0 - hw}, {x1 + hw, y0 - hw}, {x1 + hw, y0 + hw}, {x0 - hw, y0 + hw});
    band({x0 - hw, y1 - hw}, {x1 + hw, y1 - hw}, {x1 + hw, y1 + hw}, {x0 - hw, y1 + hw});
    band({x0 - hw, y0 + hw}, {x0 + hw, y0 + hw}, {x0 + hw, y1 - hw}, {x0 - hw, y1 - hw});
    band({x1 - hw, y0 + hw}, {x1 + hw, y0 + hw}, {x1 + hw, y1 - hw}, {x1 - hw, y1 - hw});
}

void buildEllipse(const AnnotShape& s, std::vector<GeomVertexGPU>& out) {
    const Point c{s.x + s.w * 0.5f, s.y + s.h * 0.5f};
    const float rx = s.w / 2, ry = s.h / 2, hw = s.strokeW / 2;
    const int n = int(std::clamp<int64_t>(std::max<int64_t>(s.segs, 12), 12, 4096));
    // own is filled only when the table lacks this count; otherwise u refers to the table and
    // nothing is copied. own must stay alive as long as u is used.
    const std::vector<Point> own = (n <= 96 && !unitCircleCached(n).empty()) ? std::vector<Point>{} : unitCircle(n);
    const std::vector<Point>& u = own.empty() ? unitCircleCached(n) : own;
    auto at = [&](float ex, float ey, size_t k) { return Point{c.x + ex * u[k].x, c.y + ey * u[k].y}; };
    if (s.fill.a > 0) {
        const uint32_t p = packColor(s.fill);
        for (size_t k = 0; k < size_t(n); ++k) tri(out, c, at(rx, ry, k), at(rx, ry, (k + 1) % size_t(n)), p);
    }
    if (s.stroke.a > 0) {
        const uint32_t p = packColor(s.stroke);
        // The stroke is a ring between two ellipses. A radius that would go below zero is held at
        // zero, so a stroke of 10 on an ellipse 4 wide gives 7 outside and 0 inside, rather than
        // an inner edge turned inside out.
        const float rox = std::fmax(rx + hw, 0.0f), roy = std::fmax(ry + hw, 0.0f);
        const float rix = std::fmax(rx - hw, 0.0f), riy = std::fmax(ry - hw, 0.0f);
        for (size_t k = 0; k < size_t(n); ++k) {
            const size_t k1 = (k + 1) % size_t(n);
            tri(out, at(rox, roy, k), at(rox, roy, k1), at(rix, riy, k1), p);
            tri(out, at(rox, roy, k), at(rix, riy, k1), at(rix, riy, k), p);
        }
    }
}

// A ring that crosses itself is filled by the non-zero rule, as its stencilled and exported forms
// are; false for a simple ring, a non-finite one or when the work runs out (the ear clipper fills it).
bool fillSelfCrossing(const std::vector<Point>& pts, uint32_t packed, std::vector<GeomVertexGPU>& out) {
    if (!std::all_of(pts.begin(), pts.end(), [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
        return false;
    const int64_t n = int64_t(pts.size());
    // Twice the number of point pairs, but no less than 2 million and no more than 100 million:
    // 100 points get 2 million, 5000 points 50 million. It is passed by reference, so the filling
    // has only what the crossing search left over.
    int64_t work = std::min<int64_t>(std::max<int64_t>(2 * n * n, 2'000'000), 100'000'000);
    const std::optional<std::vector<double>> crossings = selfCrossingHeights(pts, work);
    return crossings && !crossings->empty() && fillNonZero(pts, *crossings, packed, work, out);
}

// A closed convex ring filled and stroked in one opaque colour covers the ring grown by half the
// stroke, its corners rounded as the joins round them: that outline drawn as one fan covers the same
// pixels as the fill, the stroke's quads and its joins, in about two thirds of their vertices (a
// scatter's markers). False, with nothing appended, for any other ring, or a stroke wider than the
// ring (whose inner half would reach past the other side).
bool fillGrownConvexRing(const std::vector<Point>& pts, float hw, uint32_t packed, std::vector<GeomVertexGPU>& out) {
    const size_t n = pts.size();
    if (n < 3 || !(hw > 0.01f)) return false;
    // The outline is gathered here first and out is touched only after the last check, which is
    // how a false return leaves nothing appended.
    std::vector<Point> outline;
    outline.reserve(n * 3);
    Point centre{0, 0};
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    double turning = 0;
    int sign = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point v = pts[i], a = pts[(i + n - 1) % n], b = pts[(i + 1) % n];
        const float d0x = v.x - a.x, d0y = v.y - a.y, d1x = b.x - v.x, d1y = b.y - v.y;
        const float l0 = d0x * d0x + d0y * d0y, l1 = d1x * d1x + d1y * d1y;
        if (!(l0 > 1e-14f) || !(l1 > 1e-14f) || !std::isfinite(l0) || !std::isfinite(l1)) return false;
        const float s0 = std::sqrt(l0), s1 = std::sqrt(l1);
        const Point u0{d0x / s0, d0y / s0}, u1{d1x / s1, d1y / s1};
        const float turn = std::atan2(u0.x * u1.y - u0.y * u1.x, std::clamp(u0.x * u1.x + u0.y * u1.y, -1.0f, 1.0f));
        if (!(std::fabs(turn) > 1e-5f)) return false;  // a straight corner: the joins leave it unrounded
        const int turnSign = turn > 0 ? 1 : -1;
        // Corners that turn both ways mean the ring is not convex.
        if (sign != 0 && turnSign != sign) return false;
        sign = turnSign;
        turning += turn;
        // The join's arc, as joinAt cuts it, from the incoming edge's offset corner to the outgoing one's.
        const float a0 = turn > 0 ? std::atan2(-u0.x, u0.y) : std::atan2(u0.x, -u0.y);
        const int steps = std::max(int(std::ceil(std::fabs(turn) / 0.6283185f)), 1);
        // Both ends of the arc are included, so the step from one corner's last point to the next
        // one's first is the straight offset edge. A square gives 16 outline points and 48
        // vertices, against 6 + 24 + 36 = 66 for fill, quads and joins.
        for (int k = 0; k <= steps; ++k) {
            const float t = a0 + turn * float(k) / float(steps);
            outline.push_back({v.x + hw * std::cos(t), v.y + hw * std::sin(t)});
        }
        // The average of the corners lies inside a convex ring, so every outline point can be
        // reached from it by a fan.
        centre.x += v.x / float(n), centre.y += v.y / float(n);
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    }
    // Once round (a star winds more than once), and the stroke no wider than the ring across.
    if (!(std::fabs(turning) < 2 * double(kPi) + 1e-3) || !(2 * hw <= std::min(maxX - minX, maxY - minY))) return false;
    for (size_t k = 0; k < outline.size(); ++k) tri(out, centre, outline[k], outline[(k + 1) % outline.size()], packed);
    return true;
}

void buildPolygon(const AnnotShape& s, std::vector<GeomVertexGPU>& out) {
    if (s.pts.size() < 4) return;
    std::vector<Point> pts;
    pts.reserve(s.pts.size() / 2);
    // Coordinates come as x, y pairs; a lone value at the end is ignored.
    for (size_t i = 0; i + 1 < s.pts.size(); i += 2) pts.push_back({s.pts[i], s.pts[i + 1]});
    // One outline can stand for both only when fill and stroke cannot be told apart: opaque and of
    // the same packed colour. Otherwise the stroke has to be laid over the fill below.
    if (s.closed && s.fill.a >= 1 && s.stroke.a >= 1 && packColor(s.fill) == packColor(s.stroke) &&
        fillGrownConvexRing(pts, s.strokeW / 2, packColor(s.fill), out))
        return;
    if (s.fill.a > 0 && pts.size() >= 3) {
        const uint32_t p = packColor(s.fill);
        if (!fillSelfCrossing(pts, p, out))
            for (const std::array<int64_t, 3>& t : earcut(pts))
                tri(out, pts[size_t(t[0])], pts[size_t(t[1])], pts[size_t(t[2])], p);
    }
    if (s.stroke.a > 0) {
        const float hw = s.strokeW / 2;
        polylineQuads(out, pts, s.closed, hw, packColor(s.stroke));
        roundStrokeJoins(pts, s.closed, hw, s.stroke, out);
    }
}

}  // namespace

void buildInto(const std::vector<AnnotShape>& shapes, std::vector<GeomVertexGPU>& out) {
    // Triangles follow the order of the shapes, and within a shape the stroke comes after its
    // fill.
    for (const AnnotShape& s : shapes) {
        switch (s.kind) {
        case 0:
            buildRect(s, out);
            break;
        case 1:
            buildEllipse(s, out);
            break;
        case 2:
            if (s.stroke.a > 0) segmentQuad(out, {s.ax, s.ay}, {s.bx, s.by}, s.strokeW / 2, packColor(s.stroke));
            break;
        case 3:
            if (s.stroke.a > 0) {
                const uint32_t p = packColor(s.stroke);
                segmentQuad(out, {s.ax, s.ay}, {s.bx, s.by}, s.strokeW / 2, p);
                const size_t count = s.head.size() / 2;
                if (count >= 3) {
                    const Point h0{s.head[0], s.head[1]};
                    // The head is a list of x, y pairs, drawn as a fan from its first point, so it
                    // has to be convex or at least visible from there. Four points give two
                    // triangles.
                    for (size_t i = 1; i + 1 < count; ++i)
                        tri(out, h0, {s.head[2 * i], s.head[2 * i + 1]}, {s.head[2 * i + 2], s.head[2 * i + 3]}, p);
                }
            }
            break;
        case 4:
            buildPolygon(s, out);
            break;
        default:
            break;
        }
    }
}

std::vector<GeomVertexGPU> build(const std::vector<AnnotShape>& shapes) {
    std::vector<GeomVertexGPU> out;
    buildInto(shapes, out);
    // Kept for as long as the shape is drawn, one list per shape: without the slack of its growth (up to
    // as much again, a scatter's markers a third of the page's memory).
    out.shrink_to_fit();
    return out;
}

namespace {

// Emits strips between the distances ri and ro from the outline, the near edge in one colour and
// the far edge in the other, so the colour blends across the strip. It appends straight into the
// list it refers to.
struct Band {
    float ri, ro;
    uint32_t inner, outer;
    std::vector<GeomVertexGPU>& out;

    // a and b must lie on the inner edge, c and d on the outer one, with c across from b and d
    // across from a.
    void quad(Point a, Point b, Point c, Point d) {
        out.push_back(vertex(a, inner));
        out.push_back(vertex(b, inner));
        out.push_back(vertex(c, outer));
        out.push_back(vertex(a, inner));
        out.push_back(vertex(c, outer));
        out.push_back(vertex(d, outer));
    }
    void wedges(Point p, float theta0, float delta) {
        // Pieces of at most 15°: a sweep of 50° takes four. The sign of delta gives the direction
        // of the sweep.
        const int steps = std::max(int(std::ceil(std::fabs(delta) / 0.26179937f)), 1);
        for (int k = 0; k < steps; ++k) {
            const float f0 = theta0 + delta * float(k) / float(steps);
            const float f1 = theta0 + delta * float(k + 1) / float(steps);
            const Point e0{std::cos(f0), std::sin(f0)}, e1{std::cos(f1), std::sin(f1)};
            quad({p.x + ri * e0.x, p.y + ri * e0.y}, {p.x + ri * e1.x, p.y + ri * e1.y},
                 {p.x + ro * e1.x, p.y + ro * e1.y}, {p.x + ro * e0.x, p.y + ro * e0.y});
        }
    }
    void offsetQuad(Point a, Point b, Point n) {
        quad({a.x + ri * n.x, a.y + ri * n.y}, {b.x + ri * n.x, b.y + ri * n.y}, {b.x + ro * n.x, b.y + ro * n.y},
             {a.x + ro * n.x, a.y + ro * n.y});
    }
};

// Brings a difference of angles into -π to π, so a wedge goes the short way round: 350° becomes
// -10°.
float wrapPi(float d) {
    // Bounded: a non-finite sweep would never come into range.
    if (!std::isfinite(d)) return 0;
    while (d > kPi) d -= kTwoPi;
    while (d < -kPi) d += kTwoPi;
    return d;
}

float lengthOf(Point a, Point b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)); }

}  // namespace

std::vector<GeomVertexGPU> glossBand(const std::vector<Point>& pts, bool closed, float ownStrokeW, float glossWidth,
                                     float feather, Color color) {
    std::vector<GeomVertexGPU> out;
    const size_t n = pts.size();
    if (n < 2 || !(glossWidth > 0) || !(color.a > 0)) return out;
    Color outerColor = color;
    // feather 0 keeps the band even and 1 fades it to nothing; alpha 0.8 with feather 0.25 ends at
    // 0.6.
    outerColor.a = color.a * std::fmax(1 - feather, 0.0f);
    // The band begins where the outline's own stroke ends: stroke 4 and gloss 10 run from 2 to 12.
    Band band{std::fmax(ownStrokeW * 0.5f, 0.0f), ownStrokeW * 0.5f + glossWidth, packColor(color),
              packColor(outerColor), out};
    // Room for the edges' quads and the corners' wedges of one turn (a whole turn is 24 wedges), so
    // a band of thousands of vertices is not copied as it grows.
    out.reserve(6 * (closed ? 2 * n + 25 : 4 * n + 26));
    if (!closed) {
        for (size_t i = 0; i + 1 < n; ++i) {
            const Point a = pts[i], b = pts[i + 1];
            const float len = lengthOf(a, b);
            if (len < 1e-6f || !std::isfinite(len)) continue;
            const Point nr{(b.y - a.y) / len, -(b.x - a.x) / len};
            // An open line has no inside, so the band is laid on both sides of it.
            band.offsetQuad(a, b, nr);
            band.offsetQuad(a, b, {-nr.x, -nr.y});
        }
        for (size_t i = 1; i + 1 < n; ++i) {
            const float l0 = lengthOf(pts[i - 1], pts[i]), l1 = lengthOf(pts[i], pts[i + 1]);
            if (l0 < 1e-6f || l1 < 1e-6f) continue;
            const Point u0{(pts[i].x - pts[i - 1].x) / l0, (pts[i].y - pts[i - 1].y) / l0};
            const Point u1{(pts[i + 1].x - pts[i].x) / l1, (pts[i + 1].y - pts[i].y) / l1};
            // r0 and r1 are the angles of the normals (u.y, -u.x) before and after the corner, q0
            // and q1 those of the opposite ones. Each side gets its own wedge.
            const float r0 = std::atan2(-u0.x, u0.y), r1 = std::atan2(-u1.x, u1.y);
            band.wedges(pts[i], r0, wrapPi(r1 - r0));
            const float q0 = std::atan2(u0.x, -u0.y), q1 = std::atan2(u1.x, -u1.y);
            band.wedges(pts[i], q0, wrapPi(q1 - q0));
        }
        const float l0 = lengthOf(pts[0], pts[1]);
        if (l0 >= 1e-6f) {
            // Points away from the line at its first point; the half ring is centred on it, from
            // 90° before to 90° after.
            const float a = std::atan2(-(pts[1].y - pts[0].y), -(pts[1].x - pts[0].x));
            band.wedges(pts[0], a - kHalfPi, (a + kHalfPi) - (a - kHalfPi));
        }
        const float l1 = lengthOf(pts[n - 2], pts[n - 1]);
        if (l1 >= 1e-6f) {
            const float a = std::atan2(pts[n - 1].y - pts[n - 2].y, pts[n - 1].x - pts[n - 2].x);
            band.wedges(pts[n - 1], a - kHalfPi, (a + kHalfPi) - (a - kHalfPi));
        }
        return out;
    }
    float S = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % n];
        S += a.x * b.y - a.y * b.x;
    }
    // S is twice the signed area, so its sign tells which way the ring winds, and s makes the
    // normals point outwards either way. The square (0,0), (1,0), (1,1), (0,1) has S = 2, and its
    // first edge gets the normal (0, -1).
    const float s = S > 0 ? 1.0f : -1.0f;
    auto outward = [&](Point a, Point b, float len) {
        return Point{s * (b.y - a.y) / len, s * -(b.x - a.x) / len};
    };
    for (size_t i = 0; i < n; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % n];
        const float len = lengthOf(a, b);
        if (len < 1e-6f || !std::isfinite(len)) continue;
        band.offsetQuad(a, b, outward(a, b, len));
    }
    for (size_t i = 0; i < n; ++i) {
        const Point prev = pts[(i + n - 1) % n], p = pts[i], next = pts[(i + 1) % n];
        const float l0 = lengthOf(prev, p), l1 = lengthOf(p, next);
        if (l0 < 1e-6f || l1 < 1e-6f) continue;
        const Point n0 = outward(prev, p, l0), n1 = outward(p, next, l1);
        const float t0 = std::atan2(n0.y, n0.x), t1 = std::atan2(n1.y, n1.x);
        band.wedges(p, t0, wrapPi(t1 - t0));
    }
    return out;
}

}  // namespace kestrilo::AnnotGeometryBuilder
