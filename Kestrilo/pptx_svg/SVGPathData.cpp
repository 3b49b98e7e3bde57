/*
 * Path data is read in one place, readCommands, which hands moves, lines, curves, arcs and closes
 * to a sink. Sampler turns them into fine vertices with a running length, SegmentBuilder into
 * subpaths of lines and cubics. The loop takes relative coordinates and mirrored control points
 * from the sink's cur, so a sink has to move cur on with every call. Both sinks get their arcs
 * from arcCentre, and flatten walks the Sampler's vertices to place points at equal distances.
 */
#include "pptx_svg/SVGPathData.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace kestrilo::SVGPathData {
namespace {

// Commas count as blanks, so a run of several commas is skipped like a run of spaces.
bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isCommand(char c) { return std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos; }

// Signed angle in radians from a to b: acos gives the size, the cross product the sign, so (1,0)
// to (0,-1) is -pi/2. The floor of 1e-12 prevents a division by zero, and the clamp keeps rounding
// from pushing acos out of its domain.
double vectorAngle(double ax, double ay, double bx, double by) {
    const double dot = ax * bx + ay * by;
    const double lengths = std::max(std::hypot(ax, ay) * std::hypot(bx, by), 1e-12);
    double angle = std::acos(std::clamp(dot / lengths, -1.0, 1.0));
    if (ax * by < ay * bx) angle = -angle;
    return angle;
}

// The centre form of an elliptical arc (SVG's implementation notes, endpoint to centre): none when
// it is no arc (end on start, or a radius of about zero).
struct ArcCentre {
    // The radii are positive and already enlarged where needed. theta1 and delta are radians
    // measured on the ellipse before its rotation by phi; the sign of delta is the direction of
    // travel.
    double rx, ry, phi, cx, cy, theta1, delta;
};

std::optional<ArcCentre> arcCentre(bool largeArc, bool sweep, double x1, double y1, double rx, double ry, double phiDeg,
                                   double x2, double y2) {
    if (x1 == x2 && y1 == y2) return std::nullopt;
    if (std::abs(rx) < 1e-9 || std::abs(ry) < 1e-9) return std::nullopt;
    const double phi = phiDeg * std::numbers::pi / 180, cp = std::cos(phi), sp = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin: the
    // start is (x1p, y1p) and the end is its negative.
    const double x1p = cp * (x1 - x2) / 2 + sp * (y1 - y2) / 2;
    const double y1p = -sp * (x1 - x2) / 2 + cp * (y1 - y2) / 2;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // Above 1, the radii are too small to span the chord, and both grow by the same factor. From
    // (0,0) to (10,0) with radii of 1, x1p is -5 and lambda 25, so the radii become 5.
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double d = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // For enlarged radii the difference is zero up to rounding; the max keeps a tiny negative
    // value out of the square root, and the centre falls on the chord's midpoint.
    double c = d <= 1e-12 ? 0 : std::sqrt(std::max(0.0, (rx * rx * ry * ry - d) / d));
    // Two ellipses of this size pass through both ends, with centres on opposite sides of the
    // chord; the two flags together pick the side.
    if (largeArc == sweep) c = -c;
    const double cxp = c * rx * y1p / ry, cyp = -c * ry * x1p / rx;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry, vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = vectorAngle(1, 0, ux, uy);
    double delta = vectorAngle(ux, uy, vx, vy);
    // vectorAngle gives the short way round, from -pi to pi. A whole turn is added or taken off
    // when that runs against the sweep flag: -pi/2 with sweep set becomes 3pi/2.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    return ArcCentre{rx, ry, phi, cp * cxp - sp * cyp + (x1 + x2) / 2, sp * cxp + cp * cyp + (y1 + y2) / 2, theta1, delta};
}

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    void skipSeparators() {
        while (pos_ < s_.size() && isSeparator(s_[pos_])) ++pos_;
    }
    bool atEnd() const { return pos_ >= s_.size(); }
    // peek and take read without a bounds check, so the caller has to ask atEnd first.
    char peek() const { return s_[pos_]; }
    char take() { return s_[pos_++]; }

    bool numberFollows() {
        skipSeparators();
        if (atEnd()) return false;
        const char c = s_[pos_];
        return c == '+' || c == '-' || c == '.' || isDigit(c);
    }

    // Takes the longest number at the cursor, so no separator is needed: "1.5.5" reads as 1.5 and
    // .5, "10-5" as 10 and -5. Without a digit the cursor returns to where the number would have
    // begun.
    std::optional<double> number() {
        skipSeparators();
        const size_t begin = pos_;
        size_t i = pos_;
        if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
        size_t digits = 0;
        while (i < s_.size() && isDigit(s_[i])) ++i, ++digits;
        if (i < s_.size() && s_[i] == '.') {
            ++i;
            while (i < s_.size() && isDigit(s_[i])) ++i, ++digits;
        }
        if (digits == 0) {
            pos_ = begin;
            return std::nullopt;
        }
        if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
            size_t j = i + 1;
            if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
            if (j < s_.size() && isDigit(s_[j])) {
                while (j < s_.size() && isDigit(s_[j])) ++j;
                i = j;
            }
        }
        pos_ = i;
        return NumberText::parseDouble(s_.substr(begin, i - begin));
    }

    // Exactly one character, because arc flags may be written without separators: in "0110" the
    // flags are 0 and 1, and 10 is left as the next number. Reading them with number() would
    // swallow all four digits.
    std::optional<double> flag() {
        skipSeparators();
        if (atEnd() || (s_[pos_] != '0' && s_[pos_] != '1')) return std::nullopt;
        return double(s_[pos_++] - '0');
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

class Sampler {
public:
    // The buffer belongs to the caller; it is emptied here and must stay alive as long as the
    // sampler.
    explicit Sampler(std::vector<FineVertex>& vertices) : vertices(vertices) { vertices.clear(); }

    std::vector<FineVertex>& vertices;
    SvgPoint cur, start;

    void moveTo(SvgPoint p) {
        // The length carries over unchanged, so the jump between two subpaths adds nothing to the
        // running length.
        vertices.push_back({p, vertices.empty() ? 0 : vertices.back().len});
        cur = start = p;
    }
    void vertex(SvgPoint p) {
        add(1, [p](size_t) { return p; });
    }
    void vertices_(const std::vector<SvgPoint>& pts) {
        add(pts.size(), [&pts](size_t k) { return pts[k]; });
    }
    void cubic(SvgPoint c1, SvgPoint c2, SvgPoint end) {
        // A copy, because add moves cur with every point while the weights refer to the start of
        // the curve.
        const SvgPoint p0 = cur;
        add(kCubicWeights.size(), [&](size_t k) {
            const auto& [b0, b1, b2, b3] = kCubicWeights[k];
            return SvgPoint{b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * end.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * end.y};
        });
    }
    void arc(bool largeArc, bool sweep, double rx, double ry, double phiDeg, SvgPoint end) {
        // An arc that ends on its start yields no points and leaves cur where it is.
        vertices_(arcPoints(largeArc, sweep, cur.x, cur.y, rx, ry, phiDeg, end.x, end.y));
    }
    void close() {
        // The closing edge becomes a vertex of its own, so that its length counts too.
        vertex(start);
        cur = start;
    }
    void quad(SvgPoint c, SvgPoint end) {
        const SvgPoint p0 = cur;
        add(kQuadWeights.size(), [&](size_t k) {
            const auto& [w0, w1, w2] = kQuadWeights[k];
            return SvgPoint{w0 * p0.x + w1 * c.x + w2 * end.x, w0 * p0.y + w1 * c.y + w2 * end.y};
        });
    }

private:
    // Appends count points made by point(k), each with the running length of the outline: room made
    // once for all of them, so the loop only computes and stores.
    template <class Point>
    void add(size_t count, Point point) {
        const size_t first = vertices.size();
        vertices.resize(first + count);
        FineVertex* v = vertices.data();
        for (size_t i = first; i < first + count; ++i) {
            const SvgPoint p = point(i - first);
            // The distance is taken from cur, which is the point before. The first vertex of all
            // has none before it and starts at 0, as when the data draws without a move.
            v[i] = {p, i == 0 ? 0 : v[i - 1].len + length(p.x - cur.x, p.y - cur.y)};
            cur = p;
        }
    }

    // The weights of the curves' sample points, the same numbers for every curve: once, not per point.
    static constexpr std::array<std::array<double, 4>, 32> kCubicWeights = [] {
        std::array<std::array<double, 4>, 32> w{};
        // k starts at 1 because t = 0 is the vertex already there. The last row is 0, 0, 0, 1, so
        // the curve lands on its end point without rounding.
        for (int k = 1; k <= 32; ++k) {
            const double t = k / 32.0, u = 1 - t;
            w[size_t(k - 1)] = {u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t};
        }
        return w;
    }();
    static constexpr std::array<std::array<double, 3>, 24> kQuadWeights = [] {
        std::array<std::array<double, 3>, 24> w{};
        for (int k = 1; k <= 24; ++k) {
            const double t = k / 24.0, u = 1 - t;
            w[size_t(k - 1)] = {u * u, 2 * t * u, t * t};
        }
        return w;
    }();
};

}  // namespace

std::vector<SvgPoint> arcPoints(bool largeArc, bool sweep, double x1, double y1, double rx, double ry, double phiDeg,
                                double x2, double y2) {
    if (x1 == x2 && y1 == y2) return {};
    const std::optional<ArcCentre> a = arcCentre(largeArc, sweep, x1, y1, rx, ry, phiDeg, x2, y2);
    // With a radius of about zero the arc degenerates to a straight line to its end.
    if (!a) return {{x2, y2}};
    // Steps of at most 0.1 radian: a half turn gives ceil(31.4) = 32 points, and a very short arc
    // still gets 4.
    const double steps = std::ceil(std::abs(a->delta) / 0.1);
    // A sweep that is not a number still gets the fewest points, never an unbounded count.
    const int n = std::isfinite(steps) ? int(std::clamp(steps, 4.0, 128.0)) : 4;
    std::vector<SvgPoint> out;
    out.reserve(size_t(n));
    const double cp = std::cos(a->phi), sp = std::sin(a->phi);
    for (int k = 1; k <= n; ++k) {
        const double th = a->theta1 + a->delta * k / n;
        out.push_back({cp * a->rx * std::cos(th) - sp * a->ry * std::sin(th) + a->cx,
                       sp * a->rx * std::cos(th) + cp * a->ry * std::sin(th) + a->cy});
    }
    return out;
}

namespace {

// The command loop over any receiver of moves, lines, curves, arcs and closes (the sampler of the
// outline, the builder of subpaths): one reading of the language for both.
template <class Sink>
void readCommands(std::string_view d, Sink& s) {
    Reader r(d);
    // The last command carried out, 0 before the first. It decides what numbers without a letter
    // mean and whether S and T may mirror a control point.
    char prev = 0;
    SvgPoint lastCubic, lastQuad;
    while (true) {
        r.skipSeparators();
        char cmd;
        if (!r.atEnd() && isCommand(r.peek())) {
            cmd = r.take();
        } else {
            // Numbers without a letter repeat the last command, except that after a move they are
            // lines: "M0 0 5 5" draws a line to (5,5). Before the first command and after Z there
            // is nothing to repeat, so the reading ends.
            if (prev == 0 || prev == 'Z' || prev == 'z' || !r.numberFollows()) break;
            cmd = prev == 'M' ? 'L' : prev == 'm' ? 'l' : prev;
        }
        const bool rel = cmd >= 'a' && cmd <= 'z';
        // A copy made before the sink moves cur, so every point of a relative command counts from
        // where the command began, also in the pt calls after the sink has drawn.
        const SvgPoint base = rel ? s.cur : SvgPoint{0, 0};
        // Reads n numbers; false (nothing done) when one is missing.
        double v[7];
        auto read = [&](int n) {
            for (int i = 0; i < n; ++i) {
                auto x = r.number();
                if (!x) return false;
                v[i] = *x;
            }
            return true;
        };
        auto pt = [&](int i) { return SvgPoint{base.x + v[i], base.y + v[i + 1]}; };
        bool ok = true;
        // Each case reads all its numbers before it calls the sink. A command cut short therefore
        // draws nothing and ends the loop, while what came before it stays: "M0 0 L5 5 L7" keeps
        // the line to (5,5).
        switch (cmd) {
            case 'M': case 'm':
                if ((ok = read(2))) s.moveTo(pt(0));
                break;
            case 'L': case 'l':
                if ((ok = read(2))) s.vertex(pt(0));
                break;
            case 'H': case 'h':
                if ((ok = read(1))) s.vertex({base.x + v[0], s.cur.y});
                break;
            case 'V': case 'v':
                if ((ok = read(1))) s.vertex({s.cur.x, base.y + v[0]});
                break;
            case 'C': case 'c':
                if ((ok = read(6))) {
                    s.cubic(pt(0), pt(2), pt(4));
                    lastCubic = pt(2);
                }
                break;
            case 'S': case 's':
                if ((ok = read(4))) {
                    // Only directly after another cubic does the first control point continue the
                    // previous curve: with cur at (10,0) and the last control at (8,4) it is
                    // (12,-4). Otherwise it is the current point.
                    const bool mirror = std::string_view("CcSs").find(prev) != std::string_view::npos && prev != 0;
                    const SvgPoint c1 = mirror ? SvgPoint{2 * s.cur.x - lastCubic.x, 2 * s.cur.y - lastCubic.y} : s.cur;
                    s.cubic(c1, pt(0), pt(2));
                    lastCubic = pt(0);
                }
                break;
            case 'Q': case 'q':
                if ((ok = read(4))) {
                    s.quad(pt(0), pt(2));
                    lastQuad = pt(0);
                }
                break;
            case 'T': case 't':
                if ((ok = read(2))) {
                    const bool mirror = std::string_view("QqTt").find(prev) != std::string_view::npos && prev != 0;
                    const SvgPoint c = mirror ? SvgPoint{2 * s.cur.x - lastQuad.x, 2 * s.cur.y - lastQuad.y} : s.cur;
                    s.quad(c, pt(0));
                    // The derived control point is kept, so the next T in a chain mirrors it in
                    // turn.
                    lastQuad = c;
                }
                break;
            case 'A': case 'a': {
                // The order of these reads is the order in the text. Each later one runs only if
                // those before it succeeded, so a y present means all seven values are.
                auto rx = r.number(), ry = r.number(), angle = r.number();
                auto large = rx && ry && angle ? r.flag() : std::nullopt;
                auto sweep = large ? r.flag() : std::nullopt;
                auto x = sweep ? r.number() : std::nullopt;
                auto y = x ? r.number() : std::nullopt;
                if (!(ok = y.has_value())) break;
                s.arc(*large != 0, *sweep != 0, *rx, *ry, *angle, SvgPoint{base.x + *x, base.y + *y});
                break;
            }
            default:  // Z, z
                s.close();
        }
        if (!ok) break;
        prev = cmd;
    }
}

// The outline's subpaths with their curves: quadratics raised to cubics, arcs as cubics of at most a
// quarter turn each.
class SegmentBuilder {
public:
    explicit SegmentBuilder(std::vector<Subpath>& out) : out_(out) { out_.clear(); }
    SvgPoint cur, start;

    void moveTo(SvgPoint p) {
        out_.push_back(Subpath{p, {}, false});
        cur = start = p;
    }
    void vertex(SvgPoint p) {
        // A line leaves c1 and c2 at their defaults, which keeps the comparison of two Segments
        // meaningful.
        open().segments.push_back(Segment{false, {}, {}, p});
        cur = p;
    }
    void cubic(SvgPoint c1, SvgPoint c2, SvgPoint end) {
        open().segments.push_back(Segment{true, c1, c2, end});
        cur = end;
    }
    void quad(SvgPoint c, SvgPoint end) {
        const SvgPoint p0 = cur;
        // Each cubic control lies two thirds of the way from its end point to c, which gives the
        // same curve: from (0,0) by (3,6) to (6,0) the controls are (2,4) and (4,4).
        cubic({p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y)},
              {end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)}, end);
    }
    void arc(bool largeArc, bool sweep, double rx, double ry, double phiDeg, SvgPoint end) {
        const std::optional<ArcCentre> a = arcCentre(largeArc, sweep, cur.x, cur.y, rx, ry, phiDeg, end.x, end.y);
        if (!a) {
            if (cur.x != end.x || cur.y != end.y) vertex(end);
            return;
        }
        // The 1e-9 absorbs rounding, so that a quarter turn computed a hair too large stays one
        // piece instead of two.
        const double pieces = std::ceil(std::abs(a->delta) / (std::numbers::pi / 2) - 1e-9);
        const int n = std::isfinite(pieces) ? int(std::clamp(pieces, 1.0, 4.0)) : 1;
        // k scales the tangents into control arms, about 0.5523 for a quarter turn. It has the
        // sign of step, so the arms also point the right way when the arc runs backwards.
        const double step = a->delta / n, k = 4.0 / 3 * std::tan(step / 4);
        const double cp = std::cos(a->phi), sp = std::sin(a->phi);
        auto at = [&](double th) {
            return SvgPoint{cp * a->rx * std::cos(th) - sp * a->ry * std::sin(th) + a->cx,
                            sp * a->rx * std::cos(th) + cp * a->ry * std::sin(th) + a->cy};
        };
        auto tangent = [&](double th) {
            return SvgPoint{-cp * a->rx * std::sin(th) - sp * a->ry * std::cos(th),
                            -sp * a->rx * std::sin(th) + cp * a->ry * std::cos(th)};
        };
        for (int i = 0; i < n; ++i) {
            const double t0 = a->theta1 + step * i, t1 = t0 + step;
            const SvgPoint p0 = at(t0), d0 = tangent(t0), d1 = tangent(t1);
            // The last piece takes the end as given, not as computed, so the next segment joins it
            // without a gap.
            const SvgPoint p1 = i + 1 == n ? end : at(t1);
            cubic({p0.x + k * d0.x, p0.y + k * d0.y}, {p1.x - k * d1.x, p1.y - k * d1.y}, p1);
        }
    }
    void close() {
        // No segment is added for the closing edge; the flag stands for it.
        if (!out_.empty()) out_.back().closed = true;
        cur = start;
    }

private:
    // Drawing without a move first starts at the current point.
    Subpath& open() {
        // After a close, cur is the start of the closed subpath, so further drawing opens a new
        // one from there. The reference returned holds only until the next subpath is added.
        if (out_.empty() || out_.back().closed) {
            out_.push_back(Subpath{cur, {}, false});
            start = cur;
        }
        return out_.back();
    }
    std::vector<Subpath>& out_;
};

}  // namespace

void fineVertices(std::string_view d, std::vector<FineVertex>& out) {
    Sampler s(out);
    // About one vertex a character for short paths (curves add 24 or 32); long ones grow as they go.
    s.vertices.reserve(std::min<size_t>(d.size(), 4096) + 64);
    readCommands(d, s);
}

void subpaths(std::string_view d, std::vector<Subpath>& out) {
    SegmentBuilder b(out);
    readCommands(d, b);
}

std::vector<Subpath> subpaths(std::string_view d) {
    std::vector<Subpath> out;
    subpaths(d, out);
    return out;
}

std::vector<FineVertex> fineVertices(std::string_view d) {
    std::vector<FineVertex> out;
    fineVertices(d, out);
    return out;
}

void flatten(std::string_view d, std::vector<FineVertex>& fine, std::vector<SvgPoint>& out) {
    out.clear();
    fineVertices(d, fine);
    const std::vector<FineVertex>& v = fine;
    if (v.size() < 2) return;
    const double total = v.back().len;
    // An outline without length, or with one that is not finite, has no distances to divide; out
    // stays empty.
    if (!(total > 0) || !std::isfinite(total)) return;
    // A length of 100 gives ceil(16.7) = 17 steps and 18 points. Beyond 1440 the limit of 240
    // steps holds and the points move further apart.
    const int n = int(std::clamp(std::ceil(total / 6), 8.0, 240.0));
    out.reserve(size_t(n) + 1);
    size_t seg = 1;  // the segment runs from vertex seg - 1 to seg
    for (int i = 0; i <= n; ++i) {
        // Targets only grow, so seg never has to go back and one pass over the vertices is enough.
        // The bound keeps seg on the last segment if rounding puts a target past the end.
        const double target = total * i / n;
        while (seg + 1 < v.size() && v[seg].len < target) ++seg;
        const FineVertex& a = v[seg - 1];
        const FineVertex& b = v[seg];
        const double length = b.len - a.len;
        // A segment without length, such as a move to the current point, would divide by zero; its
        // first vertex is taken instead.
        const double f = length > 1e-12 ? (target - a.len) / length : 0;
        out.push_back({a.pt.x + f * (b.pt.x - a.pt.x), a.pt.y + f * (b.pt.y - a.pt.y)});
    }
}

std::vector<SvgPoint> flatten(std::string_view d) {
    std::vector<FineVertex> fine;
    std::vector<SvgPoint> out;
    flatten(d, fine, out);
    return out;
}

bool endsClosed(std::string_view d) {
    // Judged by the last character after trimming alone; the commands are not read.
    const std::string_view t = Unicode::trimWhitespacesAndNewlines(d);
    return !t.empty() && (t.back() == 'z' || t.back() == 'Z');
}

}  // namespace kestrilo::SVGPathData
