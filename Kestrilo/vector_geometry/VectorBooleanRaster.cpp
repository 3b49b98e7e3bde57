// The raster fallback of the boolean operations, shape bounds and the image of filled shapes.
#include "vector_geometry/BezierFit.h"
#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/VectorBoolean.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace kestrilo::VectorBoolean {

namespace {

// Crossings the scan conversion of one selection may produce; hostile outlines beyond it are refused.
constexpr uint64_t kScanCrossingBudget = uint64_t(1) << 28;

// Takes the cosine and sine ready made, so that a caller turning many points computes them once.
// Where y grows downwards, a positive angle turns clockwise.
GeoPoint turnAbout(GeoPoint p, GeoPoint c, double cosr, double sinr) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + dx * cosr - dy * sinr, c.y + dx * sinr + dy * cosr};
}

// An unturned box is returned as it is, which spares it the rounding of a trip through the
// rotation.
Bounds rotatedBoundsIfTurned(Bounds b, const Annotation& a) {
    const double degrees = a.rotation.value_or(0);
    if (degrees == 0) return b;
    return rotatedRectBounds(b.l, b.t, b.r, b.b, degrees);
}

// Points a and b keep the direction of the ring, from which the winding sign is read. The row
// range is inclusive at both ends and already clipped to the image.
struct ScanEdge {
    GeoPoint a, b;
    int64_t firstRow, lastRow;
};

// Scan conversion with an active edge list; false when the crossing budget ran out.
bool scanRingsBounded(const std::vector<Ring>& rings, int64_t width, int64_t height,
                      const std::function<void(int64_t, int64_t, int64_t)>& span, uint64_t& budget) {
    std::vector<ScanEdge> edges;
    for (const Ring& ring : rings) {
        if (ring.size() < 2) continue;
        for (size_t i = 0; i < ring.size(); ++i) {
            // The first point is paired with the last one, so rings are closed here and need not
            // repeat their first point.
            const GeoPoint p0 = ring[i == 0 ? ring.size() - 1 : i - 1], p1 = ring[i];
            if (!(p0.y != p1.y)) continue;  // horizontal or NaN: crosses no sample line
            const double lo = std::min(p0.y, p1.y), hi = std::max(p0.y, p1.y);
            // Rows j with lo <= j + 0.5 < hi.
            const double first = std::max(std::ceil(lo - 0.5), 0.0);
            // The upper end is exclusive: an edge from y 1.5 to 3.5 covers rows 1 and 2, and row
            // 3, sampled at 3.5, belongs to the edge that continues below. A vertex exactly on a
            // sample line is therefore counted once.
            const double last = std::min(std::ceil(hi - 0.5) - 1, double(height - 1));
            // Empty ranges come from edges that fit between two sample lines or lie above or below
            // the image.
            if (!(first <= last)) continue;
            edges.push_back({p0, p1, int64_t(first), int64_t(last)});
        }
    }
    // Sorting by first row lets the sweep admit edges with one forward index instead of searching
    // the whole list for every row.
    std::sort(edges.begin(), edges.end(), [](const ScanEdge& x, const ScanEdge& y) { return x.firstRow < y.firstRow; });
    std::vector<size_t> active;
    struct Hit {
        double x;
        int winding;
        size_t order;
    };
    std::vector<Hit> hits;
    size_t next = 0;
    for (int64_t j = 0; j < height; ++j) {
        while (next < edges.size() && edges[next].firstRow <= j) active.push_back(next++);
        // Edges stay active through their last row and leave on the next one.
        active.erase(std::remove_if(active.begin(), active.end(), [&](size_t e) { return edges[e].lastRow < j; }),
                     active.end());
        if (active.empty()) {
            // With no active edge a row is empty; the sweep ends early only when no later edge is
            // waiting, since rings may be separated by a vertical gap.
            if (next >= edges.size()) break;
            continue;
        }
        // The test comes before the subtraction because the budget is unsigned and would wrap.
        // Rows already passed to span stay delivered when this returns false, so a caller needing
        // a complete result must discard them.
        if (active.size() > budget) return false;
        budget -= active.size();
        const double y = double(j) + 0.5;
        hits.clear();
        // In the order the edges were found, so that equal crossings keep that order.
        std::sort(active.begin(), active.end());
        for (size_t e : active) {
            const ScanEdge& s = edges[e];
            // The divisor cannot be zero, as edges with equal y at both ends were left out when
            // the list was built.
            const double x = s.a.x + (s.b.x - s.a.x) * (y - s.a.y) / (s.b.y - s.a.y);
            // Infinite coordinates can produce NaN here, and NaN would break the ordering the sort
            // below relies on.
            if (std::isnan(x)) continue;
            hits.push_back({x, s.a.y < s.b.y ? 1 : -1, hits.size()});
        }
        if (hits.size() < 2) continue;
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& p, const Hit& q) { return p.x < q.x; });
        // Nonzero winding rule: inside two nested rings of equal direction the sum is 2 and the
        // area stays filled, while opposite directions cancel to 0 and leave a hole.
        int64_t sum = 0;
        // The last crossing opens no span, because a span needs a crossing on its right to end at.
        for (size_t k = 0; k + 1 < hits.size(); ++k) {
            sum += hits[k].winding;
            if (sum == 0) continue;
            // A pixel belongs to the span when its centre does, with the right end exclusive:
            // crossings at 2.5 and 5.5 fill pixels 2 to 4. Two shapes that share a side thus never
            // both claim the same pixel along it.
            const double from = std::max(std::ceil(hits[k].x - 0.5), 0.0);
            const double to = std::min(std::ceil(hits[k + 1].x - 0.5) - 1, double(width - 1));
            // Compared while still doubles, so infinities and spans outside the image are dropped
            // before any conversion to an integer.
            if (from <= to) span(j, int64_t(from), int64_t(to));
        }
    }
    return true;
}

// A directed pixel side between two grid corners, each corner packed into one number by
// boundaryEdges and unpacked by walkEdges.
struct TraceEdge {
    uint64_t from, to;
};

}  // namespace

// The box around a rectangle turned about its own centre: 100 by 20 at 90 degrees becomes 20 by
// 100 with the same centre.
Bounds rotatedRectBounds(double l, double t, double r, double b, double degrees) {
    const double rad = degrees * M_PI / 180.0;
    const double cosr = std::cos(rad), sinr = std::sin(rad);
    const GeoPoint c{(l + r) / 2, (t + b) / 2};
    Bounds out{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (GeoPoint p : {GeoPoint{l, t}, GeoPoint{r, t}, GeoPoint{r, b}, GeoPoint{l, b}}) {
        const GeoPoint q = turnAbout(p, c, cosr, sinr);
        // The box starts inside out, so the first corner sets every side. A NaN coordinate changes
        // nothing, because std::min and std::max keep their first argument when the comparison
        // fails.
        out.l = std::min(out.l, q.x);
        out.t = std::min(out.t, q.y);
        out.r = std::max(out.r, q.x);
        out.b = std::max(out.b, q.y);
    }
    return out;
}

std::optional<Bounds> commandControlBounds(const std::vector<BezierCmd2>& commands) {
    const auto box = commandPointBounds(commands);
    if (!box) return std::nullopt;
    return Bounds{box->minX, box->minY, box->maxX, box->maxY};
}

// Rectangles and ellipses are grown by half the stroke width, whereas polygons and beziers report
// their points alone. Other types have no bounds.
std::optional<Bounds> shapeBounds(const Annotation& a) {
    if (!a.type) return std::nullopt;
    const std::string& type = *a.type;
    // A size of 3 gives a stroke of 4 and a half width of 2. A negative size counts as 0, as does
    // an absent one.
    const double half = a.size ? std::max(*a.size * 4.0 / 3.0, 0.0) / 2 : 0.0;
    const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
    if (type == "rect") {
        Bounds b = rotatedBoundsIfTurned({x, y, x + w, y + h}, a);
        // The stroke margin is added after turning, directly to the axis-aligned box, so it is the
        // same on all four sides at any angle.
        return Bounds{b.l - half, b.t - half, b.r + half, b.b + half};
    }
    if (type == "ellipse") {
        const double rx = w / 2, ry = h / 2, th = a.rotation.value_or(0) * M_PI / 180.0;
        // Exact half extent of a turned ellipse: radii 50 and 20 at 90 degrees give a half width
        // of 20 and a half height of 50, before the stroke. Squaring also removes the sign of a
        // negative w or h.
        const double ex = half + std::sqrt(std::pow(rx * std::cos(th), 2) + std::pow(ry * std::sin(th), 2));
        const double ey = half + std::sqrt(std::pow(rx * std::sin(th), 2) + std::pow(ry * std::cos(th), 2));
        const double cx = x + w / 2, cy = y + h / 2;
        return Bounds{cx - ex, cy - ey, cx + ex, cy + ey};
    }
    if (type == "polygon") {
        if (!a.points || a.points->empty()) return Bounds{x, y, x, y};
        double l = std::numeric_limits<double>::infinity(), r = -l, t = l, b = -l;
        bool anyY = false;
        for (const auto& p : *a.points) {
            // The two coordinates are gathered separately, so a point holding a single number
            // widens the box in x and leaves y alone.
            if (p.size() >= 1) {
                l = std::min(l, p[0]);
                r = std::max(r, p[0]);
            }
            if (p.size() >= 2) {
                t = std::min(t, p[1]);
                b = std::max(b, p[1]);
                anyY = true;
            }
        }
        // Without any y value t and b would still be infinite, so the box collapses onto y = 0.
        if (!anyY) t = b = 0;
        if (!std::isfinite(l) && l > 0) l = r = 0;  // no point with a coordinate at all
        return rotatedBoundsIfTurned({l, t, r, b}, a);
    }
    if (type == "bezier") {
        // With no command points to measure, the box shrinks to the annotation's own position.
        const auto box = commandControlBounds(a.commands.value_or(std::vector<BezierCmd2>{}));
        return rotatedBoundsIfTurned(box ? *box : Bounds{x, y, x, y}, a);
    }
    return std::nullopt;
}

std::optional<SelectedBounds> selectedBounds(const std::vector<Annotation>& annotations) {
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    for (const Annotation& a : annotations) {
        const auto box = shapeBounds(a);
        // Types without bounds are passed over and do not spoil the result for the rest of the
        // selection.
        if (!box) continue;
        l = std::min(l, box->l);
        t = std::min(t, box->t);
        r = std::max(r, box->r);
        b = std::max(b, box->b);
    }
    // The left side remains infinite when no annotation contributed a box, which also covers an
    // empty selection.
    if (!std::isfinite(l)) return std::nullopt;
    return SelectedBounds{l, t, r, b, r - l, b - t};
}

// Outlines in pixel coordinates, with curves flattened to points. Turning happens in layout
// coordinates before toPixel, except for the ellipse. An unknown type or an outline too small to
// enclose anything gives an empty list.
std::vector<Ring> shapeRings(const Annotation& a, double ox, double oy, double s) {
    std::vector<Ring> rings;
    if (!a.type) return rings;
    const std::string& type = *a.type;
    // In a frame from rasterFrame the origin lies 4 / s left of the selection, so the selection's
    // left side lands on pixel coordinate 4.
    const auto toPixel = [&](GeoPoint p) { return GeoPoint{(p.x - ox) * s, (p.y - oy) * s}; };
    const double degrees = a.rotation.value_or(0);
    const double rad = degrees * M_PI / 180.0;
    const double cosr = std::cos(rad), sinr = std::sin(rad);
    const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
    if (type == "rect") {
        Ring ring;
        const GeoPoint c{x + w / 2, y + h / 2};
        for (GeoPoint p : {GeoPoint{x, y}, GeoPoint{x + w, y}, GeoPoint{x + w, y + h}, GeoPoint{x, y + h}})
            ring.push_back(toPixel(degrees != 0 ? turnAbout(p, c, cosr, sinr) : p));
        rings.push_back(std::move(ring));
        return rings;
    }
    if (type == "ellipse") {
        // Scaling is the same in x and y, so the ellipse can be turned in pixel space with the
        // same cosine and sine.
        const GeoPoint c = toPixel({x + w / 2, y + h / 2});
        const double rx = s * std::fabs(w) / 2, ry = s * std::fabs(h) / 2;
        Ring ring;
        // A step of 3.75 degrees; the final chord back to the first point is supplied by the scan
        // conversion.
        for (int k = 0; k < 96; ++k) {
            const double phi = 2 * M_PI * k / 96;
            ring.push_back({c.x + rx * std::cos(phi) * cosr - ry * std::sin(phi) * sinr,
                            c.y + rx * std::cos(phi) * sinr + ry * std::sin(phi) * cosr});
        }
        rings.push_back(std::move(ring));
        return rings;
    }
    if (type == "polygon") {
        if (!a.points) return rings;
        std::vector<GeoPoint> pts;
        for (const auto& p : *a.points)
            if (p.size() >= 2) pts.push_back({p[0], p[1]});
        if (pts.empty()) return rings;
        // The centre is taken from the raw points, including those too short to be drawn, and is
        // fixed before the first point moves.
        if (degrees != 0)
            if (const auto c = rawPointsCenter(*a.points))
                for (GeoPoint& p : pts) p = turnAbout(p, *c, cosr, sinr);
        // Fewer than three points enclose no area.
        if (pts.size() < 3) return rings;
        Ring ring;
        for (GeoPoint p : pts) ring.push_back(toPixel(p));
        rings.push_back(std::move(ring));
        return rings;
    }
    if (type != "bezier") return rings;
    std::vector<BezierCmd2> commands = a.commands.value_or(std::vector<BezierCmd2>{});
    if (degrees != 0) {
        // The centre is found once, before any command changes. Turning end and control points
        // together turns the whole curve, because a bezier follows its control points under
        // rotation.
        if (const auto c = rawBezierCenter(commands)) {
            const auto turn = [&](auto& px, auto& py) {
                // An incomplete pair is left untouched, so an absent coordinate remains absent.
                if (!px || !py) return;
                const GeoPoint q = turnAbout({*px, *py}, *c, cosr, sinr);
                px = q.x;
                py = q.y;
            };
            for (BezierCmd2& cmd : commands) {
                turn(cmd.x, cmd.y);
                turn(cmd.x1, cmd.y1);
                turn(cmd.x2, cmd.y2);
            }
        }
    }
    // The pen position stays in layout coordinates, like the control points it is mixed with;
    // toPixel is applied to the finished sum.
    GeoPoint current{0, 0};
    Ring ring;
    for (const BezierCmd2& c : commands) {
        const std::string letter = commandLetter(c);
        const GeoPoint p{c.x.value_or(0), c.y.value_or(0)};
        if (letter == "M") {
            // A new M finishes the previous subpath, and a lone M before it is discarded. The
            // assignment that follows gives the moved-from ring a definite value again.
            if (ring.size() >= 2) rings.push_back(std::move(ring));
            ring = {toPixel(p)};
        } else if (letter == "L") {
            ring.push_back(toPixel(p));
        } else if (letter == "C") {
            const GeoPoint c1{c.x1.value_or(0), c.y1.value_or(0)}, c2{c.x2.value_or(0), c.y2.value_or(0)};
            // Starts at 1 because t = 0 is the current point, already on the ring. The sixteenth
            // step has t = 1 and lands exactly on the end point.
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, u = 1 - t;
                ring.push_back(toPixel((u * u * u) * current + (3 * u * u * t) * c1 + (3 * u * t * t) * c2 + (t * t * t) * p));
            }
        } else if (letter == "Q") {
            const GeoPoint q{c.x1.value_or(0), c.y1.value_or(0)};
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, u = 1 - t;
                ring.push_back(toPixel((u * u) * current + (2 * t * u) * q + (t * t) * p));
            }
        } else {
            // Other letters add no point, as rings are closed anyway. Skipping the update below
            // matters: a command without coordinates would otherwise move the pen to 0, 0.
            continue;
        }
        current = p;
    }
    // The last subpath has no M after it to store it.
    if (ring.size() >= 2) rings.push_back(std::move(ring));
    return rings;
}

// Runs with a full budget of its own. When that runs out the remaining rows get no spans, and the
// caller is not told.
void scanRings(const std::vector<Ring>& rings, int64_t width, int64_t height,
               const std::function<void(int64_t, int64_t, int64_t)>& span) {
    uint64_t budget = kScanCrossingBudget;
    scanRingsBounded(rings, width, height, span, budget);
}

// One byte per pixel, row after row, 1 where the shape covers the pixel centre. A negative width
// or height gives an empty mask, and the scan then yields no span to write.
std::vector<uint8_t> shapeMask(const Annotation& a, int64_t width, int64_t height, double ox, double oy, double s) {
    std::vector<uint8_t> mask(size_t(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0)), 0);
    scanRings(shapeRings(a, ox, oy, s), width, height, [&](int64_t row, int64_t first, int64_t last) {
        std::fill(mask.begin() + row * width + first, mask.begin() + row * width + last + 1, uint8_t(1));
    });
    return mask;
}

// A label records which masks cover a pixel: masks 0 and 2 together give 1 | 4 = 5. In union mode
// every mask sets the same bit, so overlaps merge into the single label 1.
std::vector<uint32_t> coverageLabels(int64_t width, int64_t height, const std::vector<std::vector<uint8_t>>& masks,
                                     std::string_view mode) {
    const size_t n = size_t(width * height);
    std::vector<uint32_t> labels(n, 0);
    for (size_t k = 0; k < masks.size(); ++k) {
        // Shifting a 32-bit value by 32 or more is undefined, so masks from index 32 on get no bit
        // and leave labels unchanged outside union mode.
        const uint32_t bit = k < 32 ? uint32_t(1) << k : 0;
        // A mask shorter than the grid is read as far as it goes, and the pixels beyond it count
        // as uncovered.
        for (size_t i = 0; i < n && i < masks[k].size(); ++i)
            if (masks[k][i]) labels[i] |= (mode == "union" ? 1u : bit);
    }
    return labels;
}

namespace {

// Boundary edges of every label in one pass over the grid, each label's in visiting order.
std::map<uint32_t, std::vector<TraceEdge>> boundaryEdges(const std::vector<uint32_t>& labels, int64_t W, int64_t H,
                                                         std::optional<uint32_t> only) {
    std::map<uint32_t, std::vector<TraceEdge>> out;
    // Corners form a grid one wider than the pixels: with W = 3 the corner (1, 2) is 2 * 4 + 1 =
    // 9, and dividing by 4 recovers it.
    const auto vertex = [&](int64_t x, int64_t y) { return uint64_t(y) * uint64_t(W + 1) + uint64_t(x); };
    const auto at = [&](int64_t x, int64_t y) -> std::optional<uint32_t> {
        // No value differs from every label, 0 included, so pixels on the rim of the image get
        // boundary edges as well.
        if (x < 0 || y < 0 || x >= W || y >= H) return std::nullopt;
        return labels[size_t(y * W + x)];
    };
    for (int64_t y = 0; y < H; ++y) {
        for (int64_t x = 0; x < W; ++x) {
            const uint32_t L = labels[size_t(y * W + x)];
            // Unless one label is asked for, uncovered pixels are skipped. An explicit request may
            // name label 0 and trace the background.
            if (only ? L != *only : L == 0) continue;
            const auto other = [&](int64_t nx, int64_t ny) { return at(nx, ny) != L; };
            const bool top = other(x, y - 1), right = other(x + 1, y), bottom = other(x, y + 1), left = other(x - 1, y);
            if (!(top || right || bottom || left)) continue;
            auto& list = out[L];
            // The four sides run around the pixel in one direction: right along the top, down,
            // left along the bottom, then up. Each edge therefore ends where the next side of the
            // outline begins, which walkEdges depends on, and holes come out running the opposite
            // way.
            if (top) list.push_back({vertex(x, y), vertex(x + 1, y)});
            if (right) list.push_back({vertex(x + 1, y), vertex(x + 1, y + 1)});
            if (bottom) list.push_back({vertex(x + 1, y + 1), vertex(x, y + 1)});
            if (left) list.push_back({vertex(x, y + 1), vertex(x, y)});
        }
    }
    return out;
}

// Joins directed edges end to start into closed contours, using each edge once. The starting
// corner is not repeated at the end of a contour.
std::vector<Contour> walkEdges(const std::vector<TraceEdge>& edges, int64_t W, int64_t H) {
    // The edge map as a sorted index: for each start vertex its edges in the order they were added.
    std::vector<size_t> order(edges.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Stability matters at corners where two pixels of a label touch only diagonally: two edges
    // leave such a corner, and the earlier one is taken first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return edges[a].from < edges[b].from; });
    std::vector<uint64_t> froms(order.size());
    for (size_t i = 0; i < order.size(); ++i) froms[i] = edges[order[i]].from;
    std::vector<char> used(edges.size(), 0);
    // The next unused position of each start vertex's run, found through its first position.
    std::vector<size_t> nextInRun(order.size());
    for (size_t i = 0; i < order.size(); ++i) nextInRun[i] = i;
    const auto takeFrom = [&](uint64_t v) -> std::optional<uint64_t> {
        const size_t first = size_t(std::lower_bound(froms.begin(), froms.end(), v) - froms.begin());
        if (first >= froms.size() || froms[first] != v) return std::nullopt;
        // Held by reference so that progress through a run is remembered between calls, and used
        // edges are not scanned again on each visit.
        size_t& pos = nextInRun[first];
        while (pos < froms.size() && froms[pos] == v && used[order[pos]]) ++pos;
        if (pos >= froms.size() || froms[pos] != v) return std::nullopt;
        used[order[pos]] = 1;
        return edges[order[pos]].to;
    };
    const uint64_t stride = uint64_t(W + 1);
    // A pixel contributes at most four edges and each is taken once, so the walk runs out of edges
    // before reaching this limit.
    const uint64_t maxSteps = 8 * uint64_t(W) * uint64_t(H);
    std::vector<Contour> contours;
    size_t scan = 0;
    for (;;) {
        while (scan < edges.size() && used[scan]) ++scan;
        if (scan >= edges.size()) break;
        // The edge is not marked here. The first takeFrom call picks the earliest unused edge
        // leaving this corner, which is this very edge, so each round of the outer loop consumes
        // at least one.
        const uint64_t start = edges[scan].from;
        Contour contour;
        contour.emplace_back(int64_t(start % stride), int64_t(start / stride));
        uint64_t current = start;
        for (uint64_t step = 0; step < maxSteps; ++step) {
            const auto next = takeFrom(current);
            // Ends on returning to the start, or when no unused edge leaves the corner.
            if (!next || *next == start) break;
            contour.emplace_back(int64_t(*next % stride), int64_t(*next / stride));
            current = *next;
        }
        // A single pixel already has four corners, so anything shorter is not a full outline.
        if (contour.size() >= 4) contours.push_back(std::move(contour));
    }
    return contours;
}

// Each contour becomes an annotation of its own. A target label with no edges, such as union label
// 1 when nothing was covered, is skipped.
std::vector<Annotation> outlinesOfLabels(const std::map<uint32_t, std::vector<TraceEdge>>& edges,
                                         const std::vector<uint32_t>& targets, const RasterFrame& f, const Style& style) {
    std::vector<Annotation> out;
    for (uint32_t label : targets) {
        const auto found = edges.find(label);
        if (found == edges.end()) continue;
        for (const Contour& contour : walkEdges(found->second, f.width, f.height)) {
            std::vector<GeoPoint> points = contourToLayout(contour, f.originX, f.originY, f.scale, 0.18);
            if (points.size() < 3) continue;
            double sum = 0;
            for (size_t i = 0; i < points.size(); ++i) {
                const GeoPoint p = points[i], q = points[(i + 1) % points.size()];
                // Shoelace sum, twice the signed area: a 10 by 10 square gives 200 in one
                // direction and -200 in the other.
                sum += p.x * q.y - q.x * p.y;
            }
            // Measured in layout units, not pixels: a 2 by 1.5 speck has area 3 and is dropped.
            if (std::fabs(sum / 2) < 4.0) continue;
            // Outer contours have positive area here and holes negative, so reversing gives all
            // outlines the same direction.
            if (sum / 2 < 0) std::reverse(points.begin(), points.end());
            out.push_back(ShapeConversion::makeBezierFromLoop(points, style));
        }
    }
    return out;
}

}  // namespace

// Collects the edges of this label alone. A label absent from the grid gives an empty list.
std::vector<Contour> traceContours(const std::vector<uint32_t>& labels, int64_t width, int64_t height, uint32_t label) {
    auto edges = boundaryEdges(labels, width, height, label);
    const auto found = edges.find(label);
    if (found == edges.end()) return {};
    return walkEdges(found->second, width, height);
}

// The inverse of toPixel in shapeRings, followed by thinning and simplification. The result does
// not repeat its first point.
std::vector<GeoPoint> contourToLayout(const Contour& contour, double ox, double oy, double s, double eps) {
    std::vector<GeoPoint> kept;
    for (const auto& [qx, qy] : contour) {
        const GeoPoint p{ox + double(qx) / s, oy + double(qy) / s};
        // Measured against the last kept point rather than the previous corner, so a run of tiny
        // steps cannot vanish altogether: a point is kept once the distance adds up.
        if (!kept.empty() && distance(p, kept.back()) <= 0.05) continue;
        kept.push_back(p);
    }
    if (kept.size() >= 3 && distance(kept.back(), kept.front()) < 0.05) kept.pop_back();
    if (kept.empty()) return kept;
    std::vector<GeoPoint> closed = kept;
    // Closing the ring lets the simplification see the side from the last point back to the first;
    // the repeated point is removed again afterwards.
    closed.push_back(kept.front());
    std::vector<GeoPoint> simple = BezierFit::rdp(closed, eps);
    if (simple.empty()) return kept;
    simple.pop_back();
    // Simplification may flatten a thin contour below three points, in which case the unsimplified
    // points are returned.
    if (simple.size() < 3) return kept;
    return simple;
}

// Chooses scale, origin and pixel size for a selection. Bounds without positive width and height,
// or with infinite or NaN values here, have no frame.
std::optional<RasterFrame> rasterFrame(const SelectedBounds& b) {
    if (!std::isfinite(b.l) || !std::isfinite(b.w) || !std::isfinite(b.h) || b.w <= 0 || b.h <= 0) return std::nullopt;
    const double longer = std::max(b.w, b.h);
    double s = 4;
    // Full scale holds up to a longer side of 550, since 550 * 4 = 2200. A side of 1100 gets scale
    // 2, and from 2200 on this step gives 1.
    if (longer * 4 > 2200) s = std::max(2200 / longer, 1.0);
    // The pixel cap: shrink the scale until the raster with its margins fits.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The extra 8 pixels are a margin of 4 on each side, matching the 4 / s taken off the
        // origin: a width of 100 at scale 4 needs 408 pixels.
        const double W = std::max(std::ceil(b.w * s) + 8, 1.0), H = std::max(std::ceil(b.h * s) + 8, 1.0);
        if (W * H <= double(kMaxRasterPixels)) {
            return RasterFrame{b.l - 4 / s, b.t - 4 / s, s, int64_t(W), int64_t(H)};
        }
        // Pixel count grows roughly with the square of the scale, hence the root. The factor 0.999
        // aims slightly below the cap, and the loop repeats because rounding up and the fixed
        // margins do not shrink with the scale.
        s *= std::sqrt(double(kMaxRasterPixels) / (W * H)) * 0.999;
        // Stops before a vanishing scale makes the margin 4 / s infinite.
        if (!(s > 0) || !std::isfinite(4 / s)) return std::nullopt;
    }
    return std::nullopt;
}

// Paints all shapes into one label grid and traces the borders between labels. Union gives the
// outline of everything covered; other modes give one set of outlines for each combination of
// covering shapes. Failure at any stage returns an empty list.
std::vector<Annotation> vectorBooleanRasterFallback(std::string_view mode, const std::vector<Annotation>& annots) {
    const bool unionMode = mode == "union";
    // Outside union mode each shape needs a bit of its own in a 32-bit label, so the count is
    // limited before any shift. Union shares one bit and has no such limit.
    if (!unionMode && annots.size() > kMaxDecomposeShapes) return {};
    const auto bounds = selectedBounds(annots);
    if (!bounds) return {};
    const auto frame = rasterFrame(*bounds);
    if (!frame) return {};
    const int64_t W = frame->width, H = frame->height;
    // One label grid, each shape's bit added in place rather than one mask per shape.
    std::vector<uint32_t> labels(size_t(W * H), 0);
    // Shared by the whole selection, so many modest shapes can exhaust it just as one huge outline
    // can.
    uint64_t budget = kScanCrossingBudget;
    for (size_t k = 0; k < annots.size(); ++k) {
        const uint32_t bit = unionMode ? 1u : (uint32_t(1) << k);
        const bool ok = scanRingsBounded(shapeRings(annots[k], frame->originX, frame->originY, frame->scale), W, H,
                                         [&](int64_t row, int64_t first, int64_t last) {
                                             uint32_t* line = labels.data() + row * W;
                                             for (int64_t i = first; i <= last; ++i) line[i] |= bit;
                                         },
                                         budget);
        // A half-painted grid would give wrong outlines, so everything is given up.
        if (!ok) return {};
    }
    const auto edges = boundaryEdges(labels, W, H, std::nullopt);
    std::vector<uint32_t> targets;
    if (unionMode) targets = {1};
    else
        for (const auto& [label, list] : edges) targets.push_back(label);  // ascending: the map is ordered
    return outlinesOfLabels(edges, targets, *frame, styleFrom(annots));
}

// Black shapes on white, used for any fill that is present and not transparent; the fill colour
// itself is not drawn.
FilledImage filledShapesImage(const std::vector<Annotation>& annotations, double ox, double oy, double width,
                              double height, double scale) {
    const double Wd = std::max(std::ceil(width * scale), 1.0), Hd = std::max(std::ceil(height * scale), 1.0);
    // Written as a negated comparison so that NaN sizes are refused too, and placed before the
    // conversion to integers.
    if (!(Wd * Hd <= double(kMaxRasterPixels))) return {};
    FilledImage image;
    image.width = int64_t(Wd);
    image.height = int64_t(Hd);
    // Every byte starts at 255, opaque white. The spans below clear three of the four bytes, so
    // alpha stays 255.
    image.rgba.assign(size_t(image.width * image.height * 4), 255);
    uint64_t budget = kScanCrossingBudget;
    for (const Annotation& a : annotations) {
        if (!a.fillColor || *a.fillColor == "transparent") continue;
        scanRingsBounded(shapeRings(a, ox, oy, scale), image.width, image.height,
                         [&](int64_t row, int64_t first, int64_t last) {
                             for (int64_t i = first; i <= last; ++i) {
                                 uint8_t* px = image.rgba.data() + (row * image.width + i) * 4;
                                 px[0] = px[1] = px[2] = 0;
                             }
                         },
                         budget);
    }
    return image;
}

}  // namespace kestrilo::VectorBoolean
