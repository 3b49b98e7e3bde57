/*
 * Colour, shape and list helpers for painted paths. Colours become hex text, and paths are
 * flattened to points or recognised as an ellipse or an even rectangular frame by comparing their
 * points with the ideal shape within small tolerances; a path that does not fit gives no value, so
 * the caller can treat it as an ordinary path. Other helpers write points and path commands as
 * JSON lists and read such lists back, and the last one fills polygons row by row. Nothing is kept
 * between calls.
 */
#include "pdf_import/PDFPaint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {

int colorByte(double c) {
    // The test is negated so that NaN, which fails every comparison, also ends here as 255 and
    // never reaches the cast. Negative values give 0, and 0.5 gives round(127.5) = 128.
    if (!(c < 1)) return 255;
    return static_cast<int>(std::round(std::max(c, 0.0) * 255));
}

// The components are shares from 0 to 1, and each gives two digits: 1, 0.5, 0 becomes "#FF8000".
std::string hexRGB(double r, double g, double b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "#";
    for (double c : {r, g, b}) {
        const int v = colorByte(c);
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

bool hasCurve(const VecState::Subpath& sub) {
    return std::any_of(sub.commands.begin(), sub.commands.end(),
                       [](const VecState::PathCommand& c) { return c.kind == VecState::PathCommand::Kind::curve; });
}

// A curve becomes twelve points on the cubic at t = 1/12 up to 1. Its start is not repeated,
// because the command before it has already added that point. `points` only helps to size the
// reservation.
std::vector<PDFPoint> flattenSubpath(const std::vector<PDFPoint>& points,
                                     const std::vector<VecState::PathCommand>& commands) {
    std::vector<PDFPoint> out;
    const size_t curves = size_t(std::count_if(commands.begin(), commands.end(), [](const VecState::PathCommand& c) {
        return c.kind == VecState::PathCommand::Kind::curve;
    }));
    out.reserve(std::max(points.size(), commands.size() + curves * 11));  // 12 points a curve, one otherwise
    PDFPoint last;
    bool any = false;
    for (const VecState::PathCommand& c : commands) {
        // A curve with no command before it has no start point, so just its end is kept.
        if (c.kind == VecState::PathCommand::Kind::curve && any) {
            const PDFPoint p0 = last;
            for (int k = 1; k <= 12; ++k) {
                const double t = k / 12.0, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
                out.push_back({a * p0.x + b * c.c1.x + cc * c.c2.x + d * c.p.x, a * p0.y + b * c.c1.y + cc * c.c2.y + d * c.p.y});
            }
        } else {
            out.push_back(c.p);
        }
        last = c.p;
        any = true;
    }
    return out;
}

// The cross product of two neighbouring edges tells which way the outline turns at their shared
// point, and left and right turns must not both occur. Indices wrap, so the closing edge is tested
// too; turns within 1e-9 count as straight, which lets repeated or collinear points through.
bool isConvexPolygon(const std::vector<PDFPoint>& p) {
    const size_t n = p.size();
    if (n < 3) return false;
    bool pos = false, neg = false;
    for (size_t k = 0; k < n; ++k) {
        const PDFPoint a = p[k], b = p[(k + 1) % n], c = p[(k + 2) % n];
        const double turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (turn > 1e-9) pos = true;
        if (turn < -1e-9) neg = true;
        if (pos && neg) return false;
    }
    return true;
}

namespace {

// One orientation of the two-arc test: `X` picks the coordinate along the diameter.
std::optional<PDFRect> twoArcs(const PDFPoint P[7], double tol, bool horizontal) {
    const auto along = [&](PDFPoint p) { return horizontal ? p.x : p.y; };
    const auto across = [&](PDFPoint p) { return horizontal ? p.y : p.x; };
    const PDFPoint P0 = P[0], C1 = P[1], C2 = P[2], P1 = P[3], C3 = P[4], C4 = P[5];
    // The first arc must run from P0 to P1 with both ends level, its handles straight across from
    // those ends and equally far out; the second arc must come back from P1 to P0 in the same way.
    const bool group = std::abs(along(P1) - along(P0)) > tol && std::abs(across(P0) - across(P1)) <= tol &&
                       std::abs(along(C1) - along(P0)) <= tol && std::abs(along(C2) - along(P1)) <= tol &&
                       std::abs(across(C1) - across(C2)) <= tol && std::abs(along(C3) - along(P1)) <= tol &&
                       std::abs(along(C4) - along(P0)) <= tol && std::abs(across(C3) - across(C4)) <= tol;
    if (!group) return std::nullopt;
    const double c = (across(P0) + across(P1)) / 2;
    const double d1 = std::abs(across(C1) - c), d3 = std::abs(across(C3) - c);
    // The negative product means that the arcs bulge to opposite sides. Their handle distances may
    // differ by 2.5 percent or by twice the tolerance, whichever is larger.
    if (!(d3 > tol && d1 > tol && (across(C1) - c) * (across(C3) - c) < 0 &&
          std::abs(d1 - d3) <= std::max(0.025 * std::max(d1, d3), 2 * tol))) {
        return PDFRect{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};  // the group held: no other test
    }
    // A cubic whose two handles lie at the same distance from its chord reaches three quarters of
    // that distance at its middle: handles 40 away from the centre line put the edge 30 away.
    const double e1 = c + 0.75 * (across(C1) - c), e2 = c + 0.75 * (across(C3) - c);
    const double lo = std::min(along(P0), along(P1)), hi = std::max(along(P0), along(P1));
    const double acrossLo = std::min(e1, e2), acrossHi = std::max(e1, e2);
    if (!(hi - lo > tol) || !(acrossHi - acrossLo > tol)) return PDFRect{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
    if (horizontal) return PDFRect{lo, acrossLo, hi - lo, acrossHi - acrossLo};
    return PDFRect{acrossLo, lo, acrossHi - acrossLo, hi - lo};
}

}  // namespace

std::optional<PDFRect> twoArcEllipseBounds(const std::vector<VecState::PathCommand>& cmds) {
    using K = VecState::PathCommand::Kind;
    if (cmds.size() != 3 || cmds[0].kind != K::move || cmds[1].kind != K::curve || cmds[2].kind != K::curve) {
        return std::nullopt;
    }
    const PDFPoint P[7] = {cmds[0].p, cmds[1].c1, cmds[1].c2, cmds[1].p, cmds[2].c1, cmds[2].c2, cmds[2].p};
    double minX = P[0].x, maxX = P[0].x, minY = P[0].y, maxY = P[0].y;
    for (const PDFPoint& p : P) {
        minX = std::min(minX, p.x); maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y); maxY = std::max(maxY, p.y);
    }
    // A quarter of a percent of the longer side, so 0.25 for a path 100 wide, with a floor that
    // keeps tiny paths from needing exact equality.
    const double tol = std::max(0.0025 * std::max(maxX - minX, maxY - minY), 0.00001);
    if (!(std::abs(P[6].x - P[0].x) <= tol && std::abs(P[6].y - P[0].y) <= tol)) return std::nullopt;
    std::optional<PDFRect> r = twoArcs(P, tol, true);
    // An empty result means that the points do not fit the first orientation, so the other one is
    // tried. A NaN in x means that they fit but do not form an ellipse, and that ends the search.
    if (!r) r = twoArcs(P, tol, false);
    if (!r || std::isnan(r->x)) return std::nullopt;
    return r;
}

std::optional<PDFRect> fourArcEllipseBounds(const std::vector<VecState::PathCommand>& cmds) {
    using K = VecState::PathCommand::Kind;
    if (cmds.size() != 5 || cmds[0].kind != K::move) return std::nullopt;
    for (size_t k = 1; k < 5; ++k)
        if (cmds[k].kind != K::curve) return std::nullopt;
    // The box is taken from the ends alone, because the ends of quarter arcs are the outermost
    // points of the ellipse while the handles are only checked later.
    const PDFPoint ends[5] = {cmds[0].p, cmds[1].p, cmds[2].p, cmds[3].p, cmds[4].p};
    double minX = ends[0].x, maxX = minX, minY = ends[0].y, maxY = minY;
    for (const PDFPoint& p : ends) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double size = std::max(maxX - minX, maxY - minY);
    // Handles get more room than ends: for a size of 100 they may be 1 off, the ends just 0.25.
    const double tol = std::max(0.0025 * size, 0.00001), handleTol = std::max(0.01 * size, 0.00001);
    if (!(maxX - minX > tol) || !(maxY - minY > tol)) return std::nullopt;
    if (!(std::abs(ends[4].x - ends[0].x) <= tol && std::abs(ends[4].y - ends[0].y) <= tol)) return std::nullopt;
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    // Each end lies where an axis meets the box: on the x axis (left or right) or on the y axis.
    const auto onXAxis = [&](PDFPoint p) {
        return std::abs(p.y - cy) <= tol && (std::abs(p.x - minX) <= tol || std::abs(p.x - maxX) <= tol);
    };
    const auto onYAxis = [&](PDFPoint p) {
        return std::abs(p.x - cx) <= tol && (std::abs(p.y - minY) <= tol || std::abs(p.y - maxY) <= tol);
    };
    // The share of the radius, 4/3 * (sqrt(2) - 1), at which the handles of a cubic make it follow
    // a quarter circle closely.
    constexpr double kappa = 0.5522847498307936;
    const auto near = [&](PDFPoint p, double x, double y) {
        return std::abs(p.x - x) <= handleTol && std::abs(p.y - y) <= handleTol;
    };
    for (size_t k = 0; k < 4; ++k) {
        const PDFPoint a = ends[k], b = ends[k + 1];
        const bool aX = onXAxis(a), bX = onXAxis(b);
        // Equal flags for one end mean that it lies on neither axis or on both, and both cases are
        // refused.
        if (aX == onYAxis(a) || bX == onYAxis(b) || aX == bX) return std::nullopt;  // quarter arcs alternate
        // The handles leave along each end's tangent: vertical at the x axis, horizontal at the y axis.
        const PDFPoint c1 = cmds[k + 1].c1, c2 = cmds[k + 1].c2;
        // For the quarter from (100, 0) to (0, 100) around the origin, the handles must lie near
        // (100, 55.2) and (55.2, 100).
        const bool first = aX ? near(c1, a.x, a.y + kappa * (b.y - a.y)) : near(c1, a.x + kappa * (b.x - a.x), a.y);
        const bool second = bX ? near(c2, b.x, b.y + kappa * (a.y - b.y)) : near(c2, b.x + kappa * (a.x - b.x), b.y);
        if (!first || !second) return std::nullopt;
    }
    return PDFRect{minX, minY, maxX - minX, maxY - minY};
}

// Recognises a rectangular frame whose outer and inner edges are drawn as one outline, and
// describes it by the rectangle along the middle of its border and the border's thickness.
std::optional<RingRect> ringRect(const std::vector<PDFPoint>& p) {
    const size_t n = p.size();
    if (n < 10) return std::nullopt;
    for (size_t k = 0; k < n; ++k) {
        const PDFPoint a = p[k], b = p[(k + 1) % n];
        // An edge that moves more than 0.01 in both directions is slanted, which no side of such a
        // frame can be.
        if (std::abs(b.x - a.x) > 0.01 && std::abs(b.y - a.y) > 0.01) return std::nullopt;
    }
    const Box box = boxOf(p);
    const double X0 = box.minX, X1 = box.maxX, Y0 = box.minY, Y1 = box.maxY;
    const double midX = (X0 + X1) / 2, midY = (Y0 + Y1) / 2;
    std::optional<double> xL, xR, yT, yB;
    for (PDFPoint q : p) {
        // Finds the four inner edges: on each side of the middle, the coordinate closest to the
        // middle that is not on the outer box. One missing edge means there is no opening, and the
        // outline is refused.
        if (q.x > X0 + 0.01 && q.x < midX - 0.01 && (!xL || q.x > *xL)) xL = q.x;
        if (q.x > midX + 0.01 && q.x < X1 - 0.01 && (!xR || q.x < *xR)) xR = q.x;
        if (q.y > Y0 + 0.01 && q.y < midY - 0.01 && (!yT || q.y > *yT)) yT = q.y;
        if (q.y > midY + 0.01 && q.y < Y1 - 0.01 && (!yB || q.y < *yB)) yB = q.y;
    }
    if (!xL || !xR || !yT || !yB) return std::nullopt;
    if (!(X1 - X0 > 0.04) || !(Y1 - Y0 > 0.04)) return std::nullopt;
    const double th[4] = {*xL - X0, X1 - *xR, *yT - Y0, Y1 - *yB};
    const double t = (th[0] + th[1] + th[2] + th[3]) / 4;
    if (!(t > 0.01)) return std::nullopt;
    // The borders may stray from their mean by 15 percent: with a mean of 10, each must lie
    // between 8.5 and 11.5.
    const double tol = std::max(0.15 * t, 0.01);
    for (double v : th) {
        if (!(std::abs(v - t) <= tol)) return std::nullopt;
    }
    // Matching coordinates alone do not make a frame, as a stepped outline can share them, so each
    // outer and inner corner must also be one of the points.
    const PDFPoint corners[8] = {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}, {*xL, *yT}, {*xR, *yT}, {*xR, *yB}, {*xL, *yB}};
    for (PDFPoint c : corners) {
        const bool found = std::any_of(p.begin(), p.end(), [&](PDFPoint q) {
            return std::abs(q.x - c.x) <= 0.01 && std::abs(q.y - c.y) <= 0.01;
        });
        if (!found) return std::nullopt;
    }
    // An outer box of 100 by 60 at the origin with thickness 10 gives a rectangle at (5, 5) of 90
    // by 50.
    return RingRect{X0 + t / 2, Y0 + t / 2, (X1 - X0) - t, (Y1 - Y0) - t, t};
}

std::vector<ImportedGradient::Stop> recolorStops(const std::vector<ImportedGradient::Stop>& stops, double r, double g,
                                                 double b) {
    std::vector<ImportedGradient::Stop> out;
    // Position and alpha are carried over, so a gradient of opacity keeps its course under the new
    // colour.
    for (const ImportedGradient::Stop& s : stops) out.push_back({s.pos, {r, g, b, s.color.a}});
    return out;
}

namespace {

double stopPos(const JSONValue& stop) {
    const JSONValue* pos = stop["pos"];
    // A stop whose position is missing or not a number sorts as if it were at 0.
    if (!pos || pos->kind() != JSONValue::Kind::Number) return 0;
    return pos->asDouble().value_or(0);
}

}  // namespace

void sortGradientStopsByPos(JSONValue::Array& stops) {
    // The sort must be stable: two stops at one position form a hard step, and their order decides
    // which colour comes first.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const JSONValue& a, const JSONValue& b) { return stopPos(a) < stopPos(b); });
}

void sortGradientStopsByPosStrict(JSONValue::Array& stops) { sortGradientStopsByPos(stops); }

Box boxOf(const std::vector<PDFPoint>& points) {
    // Without a point there is nothing to start the bounds from, so the default box is returned.
    if (points.empty()) return {};
    Box b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (PDFPoint p : points) {
        b.minX = std::min(b.minX, p.x); b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y); b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

JSONValue::Array pointList(const std::vector<PDFPoint>& points) {
    JSONValue::Array out;
    out.reserve(points.size());
    for (PDFPoint p : points) out.emplace_back(JSONValue::Array{p.x, p.y});
    return out;
}

// A curve takes seven entries, its letter, two handles and the end point; any other command takes
// three.
void appendFlatCommand(JSONValue::Array& list, const FlatCommand& c) {
    list.emplace_back(std::string(1, c.cmd));
    if (c.cmd == 'C') {
        list.emplace_back(c.x1);
        list.emplace_back(c.y1);
        list.emplace_back(c.x2);
        list.emplace_back(c.y2);
    }
    list.emplace_back(c.x);
    list.emplace_back(c.y);
}

// Tells the two forms of a path apart by the first entry: a string starts a flat list. An empty
// list does not count as flat.
bool isFlatCommandList(const JSONValue::Array& commands) {
    return !commands.empty() && commands.front().kind() == JSONValue::Kind::String;
}

// Counts commands, not entries, in either form. A flat list that cannot be walked to its end, or
// another list with an entry that is not an object, counts as 0.
size_t commandCount(const JSONValue::Array& commands) {
    if (isFlatCommandList(commands)) {
        size_t n = 0;
        return walkFlatCommands(commands, [&](const FlatCommand&) { ++n; }) ? n : 0;
    }
    const bool maps = std::all_of(commands.begin(), commands.end(), [](const JSONValue& e) { return e.asObject(); });
    return maps ? commands.size() : 0;
}

std::optional<JSONValue::Array> commandDictionaries(const JSONValue::Array& flat) {
    JSONValue::Array out;
    const bool whole = walkFlatCommands(flat, [&](const FlatCommand& c) {
        JSONValue::Object d;
        d["cmd"] = std::string(1, c.cmd);
        if (c.cmd == 'C') {
            d["x1"] = c.x1; d["y1"] = c.y1; d["x2"] = c.x2; d["y2"] = c.y2;
        }
        d["x"] = c.x;
        d["y"] = c.y;
        out.emplace_back(std::move(d));
    });
    // All or nothing: the dictionaries gathered before the walk broke off are dropped.
    if (!whole) return std::nullopt;
    return out;
}

// Fills by the non-zero winding rule, testing each row at its centre, y + 0.5. Polygons are closed
// by an edge from the last point to the first. A row may get several spans, from left to right,
// with both ends included and inside 0 to width - 1.
void fillNonZeroSpans(const std::vector<std::vector<PDFPoint>>& polygons, int64_t width, int64_t height,
                      const std::function<void(int64_t y, int64_t x0, int64_t x1)>& span) {
    if (width <= 0 || height <= 0) return;
    double minY = std::numeric_limits<double>::infinity(), maxY = -minY;
    for (const auto& poly : polygons) {
        for (PDFPoint p : poly) {
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    // When no polygon has a point, the bounds are still infinite and nothing is filled.
    if (!std::isfinite(minY) || !std::isfinite(maxY)) return;
    // Limited while still doubles, because casting a value beyond the 64-bit range would be
    // undefined.
    const int64_t y0 = minY <= 0 ? 0 : static_cast<int64_t>(std::min(std::floor(minY), double(height)));
    const int64_t y1 = maxY >= double(height) ? height - 1 : static_cast<int64_t>(std::ceil(std::max(maxY, -1.0)));
    std::vector<std::pair<double, int>> xs;
    for (int64_t y = y0; y <= y1 && y < height; ++y) {
        const double yc = double(y) + 0.5;
        xs.clear();
        for (const auto& poly : polygons) {
            for (size_t k = 0; k < poly.size(); ++k) {
                const PDFPoint a = poly[k], b = poly[(k + 1) % poly.size()];
                // One end counts and the other does not, so an outline passing through a point
                // exactly on the row's centre is met once, not twice. A level edge never matches,
                // which keeps the division below away from zero.
                if ((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y)) {
                    xs.push_back({a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y), a.y < b.y ? 1 : -1});
                }
            }
        }
        std::sort(xs.begin(), xs.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
        int sum = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            sum += xs[i].second;
            // The sum is the winding number between this crossing and the next; zero means
            // outside, so holes and gaps are left unfilled.
            if (sum == 0) continue;
            // A pixel is filled when its centre, x + 0.5, lies between the crossings: 2.3 and 5.5
            // give ceil(1.8) = 2 to ceil(5.0) - 1 = 4. A centre exactly on a crossing belongs to
            // the span on its right, so neighbouring spans do not overlap.
            const double from = std::max(0.0, std::ceil(xs[i].first - 0.5));
            const double to = std::min(double(width - 1), std::ceil(xs[i + 1].first - 0.5) - 1);
            if (from <= to) span(y, static_cast<int64_t>(from), static_cast<int64_t>(to));
        }
    }
}

}  // namespace kestrilo
