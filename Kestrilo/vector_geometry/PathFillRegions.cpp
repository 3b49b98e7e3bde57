/*
 * Splits a path's closed rings into filled regions with their holes, then joins a region and its
 * holes into one ring. buildRegions takes a point inside each ring, counts the rings around it
 * under the fill rule, and gives each unfilled ring to the smallest filled ring holding that
 * point. regionGeometry then orients outer and holes in opposite directions and splices the holes
 * in from left to right through bridgeHole. Tests for containment and crossing use the flattened
 * points, while the commands keep their curves. The edge tests draw on a budget, and an empty
 * result is returned once it runs out.
 */
#include "vector_geometry/PathFillRegions.h"

#include "vector_geometry/GeoDetail.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kestrilo::PathFillRegions {

namespace {

using geodetail::shoelaceSum;

// Twice the signed area, negative for a turn from +x towards +y: (0,0), (1,0), (1,1) gives -1. The
// bridge tests below rely on this sign and on an outer ring oriented positive.
double triangleArea(GeoPoint p, GeoPoint q, GeoPoint r) { return (q.y - p.y) * (r.x - q.x) - (q.x - p.x) * (r.y - q.y); }

// Whether the direction from vertex j to h starts out inside the ring. At a convex corner h must
// lie on the inner side of both edges; at a reflex corner one of them is enough.
bool locallyInside(const std::vector<GeoPoint>& o, size_t j, GeoPoint h) {
    const size_t n = o.size();
    const GeoPoint prev = o[(j + n - 1) % n], cur = o[j], next = o[(j + 1) % n];
    if (triangleArea(prev, cur, next) < 0) return triangleArea(cur, h, next) >= 0 && triangleArea(cur, prev, h) >= 0;
    return triangleArea(cur, h, prev) < 0 || triangleArea(cur, next, h) < 0;
}

// Breaks a tie between two vertices at the same place, such as those a bridge leaves behind: true
// when the corner at m opens around the edges that meet at j.
bool sectorContainsSector(const std::vector<GeoPoint>& o, size_t m, size_t j) {
    const size_t n = o.size();
    return triangleArea(o[(m + n - 1) % n], o[m], o[(j + n - 1) % n]) < 0 &&
           triangleArea(o[(j + 1) % n], o[m], o[(m + 1) % n]) < 0;
}

// What the edge from a to b adds to the winding number around s.
int windingStep(GeoPoint a, GeoPoint b, GeoPoint s) {
    // Positive when s lies at smaller x than an edge rising in y, so edges on the far-x side are
    // counted. The height tests include the lower end and exclude the upper one, so a vertex at
    // exactly s.y is not counted twice and horizontal edges add nothing.
    const double side = (b.x - a.x) * (s.y - a.y) - (s.x - a.x) * (b.y - a.y);
    if (a.y <= s.y && s.y < b.y && side > 0) return 1;
    if (b.y <= s.y && s.y < a.y && side < 0) return -1;
    return 0;
}

int64_t windingNumber(const std::vector<GeoPoint>& poly, GeoPoint s) {
    int64_t w = 0;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) w += windingStep(poly[i], poly[(i + 1) % n], s);
    return w;
}

}  // namespace

bool crossingContains(const std::vector<GeoPoint>& poly, GeoPoint p) { return geodetail::evenOddContains(poly, p); }

// Fallback that finds a point by cutting the polygon with horizontal lines. Distinct vertex
// heights are sorted and the cut runs midway between neighbours, away from the vertices. A square
// from 0 to 10 has heights 0 and 10, is cut at 5 with crossings 0 and 10, and yields (5, 5).
std::optional<GeoPoint> scanlineInteriorPoint(const std::vector<GeoPoint>& poly) {
    if (poly.size() < 3) return std::nullopt;
    std::vector<double> ys;
    for (const GeoPoint& p : poly) ys.push_back(p.y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    if (ys.size() < 2) return std::nullopt;
    std::vector<double> xs;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const double ym = (ys[k] + ys[k + 1]) / 2;
        xs.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const GeoPoint a = poly[i == 0 ? poly.size() - 1 : i - 1], b = poly[i];
            // True when one end is above ym and the other is not. The two heights then differ, so
            // the division cannot be by zero.
            if ((ym < a.y) == (b.y <= ym)) xs.push_back(a.x + (b.x - a.x) * ((ym - a.y) / (b.y - a.y)));
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end());
        // Sorted crossings pair up into inside spans under the even-odd rule, hence the step of 2.
        // Spans of 1e-6 or less are passed over as too thin to hold a dependable point.
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            if (xs[i + 1] - xs[i] > 1e-6) return GeoPoint{(xs[i] + xs[i + 1]) / 2, ym};
    }
    return std::nullopt;
}

// Steps slightly off the middle of a long edge and keeps the side that lies inside. Staying near
// the ring's own outline matters to buildRegions: a central point could fall within a ring nested
// in this one and be counted as that ring's interior.
std::optional<GeoPoint> interiorPoint(const std::vector<GeoPoint>& poly) {
    const size_t n = poly.size();
    if (n < 3) return std::nullopt;
    double minX = poly[0].x, maxX = minX, minY = poly[0].y, maxY = minY;
    for (const GeoPoint& p : poly) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double D = std::hypot(maxX - minX, maxY - minY);
    // Refuses a polygon whose points coincide, and one whose extent is NaN.
    if (!(D > 0)) return std::nullopt;
    std::vector<size_t> edges(n);
    std::iota(edges.begin(), edges.end(), size_t(0));
    const auto edgeLength = [&](size_t i) { return distance(poly[i], poly[(i + 1) % n]); };
    std::vector<double> lengths(n);
    for (size_t i = 0; i < n; ++i) lengths[i] = edgeLength(i);
    const size_t tries = std::min<size_t>(8, n);
    // Long edges come first because a small step off their middle is less likely to cross another
    // edge. Equal lengths go by index, which keeps the chosen point the same from run to run.
    std::partial_sort(edges.begin(), edges.begin() + tries, edges.end(), [&](size_t a, size_t b) {
        if (lengths[a] != lengths[b]) return lengths[a] > lengths[b];
        return a < b;
    });
    for (size_t k = 0; k < tries; ++k) {
        const size_t i = edges[k];
        const double L = lengths[i];
        if (!(L > 1e-9)) continue;
        const GeoPoint a = poly[i], b = poly[(i + 1) % n];
        const GeoPoint M = 0.5 * (a + b);
        // For a 100 by 100 square the diagonal is about 141.4 and the step about 0.014. A quarter
        // of the edge length caps it on short edges, and 1e-7 keeps it from vanishing.
        const double d = std::max(std::min(D * 0.0001, L * 0.25), 1e-7);
        const GeoPoint N{-(b.y - a.y) / L, (b.x - a.x) / L};
        // The ring's direction is not known here, so both sides of the edge are tried.
        if (crossingContains(poly, M + d * N)) return M + d * N;
        if (crossingContains(poly, M - d * N)) return M - d * N;
    }
    return scanlineInteriorPoint(poly);
}

// Start point and command ends, without a last point that merely returns to the start. Command k
// therefore leaves vertex k, the pairing that oriented, rotatedHoleCommands and bridgeHole build
// on. Control points are left out.
std::vector<GeoPoint> ringVertices(GeoPoint start, const std::vector<Cmd>& commands) {
    std::vector<GeoPoint> v{start};
    for (const Cmd& c : commands) v.push_back(c.end);
    if (v.size() > 1 && std::fabs(v.back().x - start.x) < 1e-7 && std::fabs(v.back().y - start.y) < 1e-7) v.pop_back();
    return v;
}

// Polyline of the commands, each curve sampled as a cubic Bezier in 12 steps; the last has t = 1
// and lands on the curve's end. Unlike ringVertices it keeps a closing point equal to the start.
std::vector<GeoPoint> flatten(GeoPoint start, const std::vector<Cmd>& commands) {
    std::vector<GeoPoint> out{start};
    GeoPoint current = start;
    for (const Cmd& c : commands) {
        if (c.kind == Cmd::Kind::line) {
            out.push_back(c.end);
        } else {
            for (int k = 1; k <= 12; ++k) {
                const double t = k / 12.0, u = 1 - t;
                out.push_back((u * u * u) * current + (3 * t * u * u) * c.c1 + (3 * t * t * u) * c.c2 + (t * t * t) * c.end);
            }
        }
        current = c.end;
    }
    return out;
}

namespace {

struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool contains(GeoPoint p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
};

// Needs at least one point, since the first one seeds the box.
Box boxOf(const std::vector<GeoPoint>& points) {
    Box b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const GeoPoint& p : points) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// Band k of `count` equal bands over [lo, lo + count * step); values outside go to the end bands.
size_t bandOf(double v, double lo, double step, size_t count) {
    if (!(step > 0)) return 0;
    const double k = std::floor((v - lo) / step);
    // Also catches NaN, which must not reach the integer cast. The 1e9 cap keeps huge or infinite
    // values in range for it. As the result never falls when v rises, a height between two ends
    // gets a band between theirs.
    if (!(k > 0)) return 0;
    return std::min(static_cast<size_t>(std::min(k, 1e9)), count - 1);
}

// The edges of one large ring by horizontal band, so that a point meets only the edges spanning its
// height (the only ones that count for it under either rule). Edges over many bands, or not finite,
// are kept aside and always met. Edge i runs from point i to point i + 1.
class EdgeBands {
public:
    static constexpr size_t kMinPoints = 64;

    explicit EdgeBands(const std::vector<GeoPoint>& poly) {
        const size_t n = poly.size();
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const GeoPoint& p : poly)
            if (std::isfinite(p.y)) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
        // About eight points to a band: 800 points give 100 bands.
        count_ = std::clamp<size_t>(n / 8, 1, 4096);
        lo_ = lo;
        step_ = hi > lo && std::isfinite(hi - lo) ? (hi - lo) / static_cast<double>(count_) : 0;
        if (step_ == 0) count_ = 1;
        std::vector<std::pair<size_t, size_t>> spans(n);
        std::vector<size_t> sizes(count_ + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const GeoPoint a = poly[i], b = poly[(i + 1) % n];
            if (!std::isfinite(a.y) || !std::isfinite(b.y)) {
                tall_.push_back(i);
                continue;
            }
            const size_t b0 = bandOf(std::min(a.y, b.y), lo_, step_, count_), b1 = bandOf(std::max(a.y, b.y), lo_, step_, count_);
            // An edge over five or more bands would be copied into each of them, so it goes to the
            // list visited on every query. An edge is stored in one place or the other, never
            // both; a double visit would spoil the winding sum and the parity.
            if (b1 - b0 >= 4) {
                tall_.push_back(i);
                continue;
            }
            spans[i] = {b0, b1 + 1};
            for (size_t k = b0; k <= b1; ++k) ++sizes[k + 1];
        }
        // Running totals turn the counts into the offset where each band starts. starts_ must be
        // copied before the fill below, which advances sizes[k] as it writes. Edges kept aside
        // still have the empty span {0, 0} and write nothing.
        for (size_t k = 0; k < count_; ++k) sizes[k + 1] += sizes[k];
        starts_ = sizes;
        edges_.resize(sizes[count_]);
        for (size_t i = 0; i < n; ++i)
            for (size_t k = spans[i].first; k < spans[i].second; ++k) edges_[sizes[k]++] = i;
    }

    // The edges that may span height y: its band's, then the ones kept aside.
    template <class F>
    void forEachAt(double y, F&& f) const {
        const size_t k = bandOf(y, lo_, step_, count_);
        for (size_t e = starts_[k]; e < starts_[k + 1]; ++e) f(edges_[e]);
        for (size_t i : tall_) f(i);
    }
    // The number of calls forEachAt would make at this height, known without making them, so that
    // the budget can be charged first.
    size_t countAt(double y) const {
        const size_t k = bandOf(y, lo_, step_, count_);
        return starts_[k + 1] - starts_[k] + tall_.size();
    }

private:
    double lo_ = 0, step_ = 0;
    size_t count_ = 1;
    std::vector<size_t> starts_, edges_, tall_;
};

// One ring's edges, walked whole when small and by band when large, each edge's contribution the
// same step as the whole walk's.
struct RingEdges {
    // Points into the caller's ring, which must outlive this object and keep its points unchanged,
    // as the bands store edge indices.
    const std::vector<GeoPoint>* poly = nullptr;
    std::optional<EdgeBands> bands;

    size_t cost(GeoPoint s) const { return bands ? bands->countAt(s.y) : poly->size(); }

    int64_t winding(GeoPoint s) const {
        if (!bands) return windingNumber(*poly, s);
        const std::vector<GeoPoint>& o = *poly;
        const size_t n = o.size();
        int64_t w = 0;
        bands->forEachAt(s.y, [&](size_t i) { w += windingStep(o[i], o[(i + 1) % n], s); });
        return w;
    }

    bool contains(GeoPoint p) const {
        if (!bands) return crossingContains(*poly, p);
        const std::vector<GeoPoint>& o = *poly;
        const size_t n = o.size();
        bool inside = false;
        bands->forEachAt(p.y, [&](size_t i) {
            if (geodetail::crossesRayRightOf(o[i], o[(i + 1) % n], p)) inside = !inside;
        });
        return inside;
    }
};

// The rings whose bounds hold a point, through a grid over the bounds: a point outside a ring's
// bounds is outside the ring. A ring over more than a few cells is kept aside and always asked.
class RingGrid {
public:
    // Covers the rings flagged in member; the others keep their index but are not entered. boxes
    // is held by reference and must outlive the grid.
    RingGrid(const std::vector<Box>& boxes, const std::vector<char>& member) : boxes_(boxes) {
        bool any = false;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (!member[i]) continue;
            if (!any) all_ = boxes[i];
            any = true;
            all_.minX = std::min(all_.minX, boxes[i].minX);
            all_.maxX = std::max(all_.maxX, boxes[i].maxX);
            all_.minY = std::min(all_.minY, boxes[i].minY);
            all_.maxY = std::max(all_.maxY, boxes[i].maxY);
        }
        // Roughly one cell per ring: 100 rings give a 10 by 10 grid. Bounds without width or
        // height, or not finite, fall back to a single cell.
        side_ = std::clamp<size_t>(static_cast<size_t>(std::sqrt(static_cast<double>(boxes.size()))), 1, 512);
        const double w = all_.maxX - all_.minX, h = all_.maxY - all_.minY;
        cellW_ = w > 0 && std::isfinite(w) ? w / static_cast<double>(side_) : 0;
        cellH_ = h > 0 && std::isfinite(h) ? h / static_cast<double>(side_) : 0;
        if (cellW_ == 0 || cellH_ == 0) side_ = 1;
        cells_.resize(side_ * side_);
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (!member[i]) continue;
            const size_t x0 = column(boxes[i].minX), x1 = column(boxes[i].maxX);
            const size_t y0 = row(boxes[i].minY), y1 = row(boxes[i].maxY);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 16) {
                wide_.push_back(i);
                continue;
            }
            for (size_t y = y0; y <= y1; ++y)
                for (size_t x = x0; x <= x1; ++x) cells_[y * side_ + x].push_back(i);
        }
    }

    // f(ring) for every ring whose bounds hold p, in ascending order.
    template <class F>
    void forEachHolding(GeoPoint p, F&& f) const {
        if (!all_.contains(p)) return;
        const std::vector<size_t>& cell = cells_[row(p.y) * side_ + column(p.x)];
        size_t a = 0, b = 0;
        while (a < cell.size() || b < wide_.size()) {
            // Merges two lists that were both filled in ascending order and share no ring, so f
            // sees rising indices without repeats.
            const bool fromCell = b >= wide_.size() || (a < cell.size() && cell[a] < wide_[b]);
            const size_t i = fromCell ? cell[a++] : wide_[b++];
            if (boxes_[i].contains(p)) f(i);
        }
    }

private:
    size_t column(double x) const { return bandOf(x, all_.minX, cellW_, side_); }
    size_t row(double y) const { return bandOf(y, all_.minY, cellH_, side_); }

    const std::vector<Box>& boxes_;
    Box all_;
    size_t side_ = 1;
    double cellW_ = 0, cellH_ = 0;
    std::vector<std::vector<size_t>> cells_;
    std::vector<size_t> wide_;
};

}  // namespace

// Starts from a full budget on each call; the overload below lets several calls share one.
std::vector<Region> buildRegions(const std::vector<Ring>& rings, bool evenOdd) {
    uint64_t budget = kMaxEdgeTests;
    return buildRegions(rings, evenOdd, budget);
}

std::vector<Region> buildRegions(const std::vector<Ring>& rings, bool evenOdd, uint64_t& budget) {
    const auto spend = [&budget](uint64_t edges) {
        // A cost that does not fit empties the budget, so later calls sharing it also fail on any
        // cost above zero.
        if (edges > budget) {
            budget = 0;
            return false;
        }
        budget -= edges;
        return true;
    };
    uint64_t points = 0;
    for (const Ring& r : rings) points += r.flattened.size();
    if (!spend(points)) return {};
    std::vector<std::optional<GeoPoint>> interior;
    for (const Ring& r : rings) interior.push_back(interiorPoint(r.flattened));
    std::vector<Box> boxes(rings.size());
    std::vector<RingEdges> edges(rings.size());
    std::vector<char> counted(rings.size(), 0);
    for (size_t i = 0; i < rings.size(); ++i) {
        const std::vector<GeoPoint>& poly = rings[i].flattened;
        edges[i].poly = &poly;
        if (poly.empty()) continue;
        boxes[i] = boxOf(poly);
        if (poly.size() >= EdgeBands::kMinPoints) edges[i].bands.emplace(poly);
        // Under the nonzero rule a ring of fewer than three points cannot wind around anything and
        // is left out of the grid.
        counted[i] = evenOdd || poly.size() >= 3;
    }
    // A point meets only the rings whose bounds hold it, and of those only the edges at its height;
    // rings nested many deep still cost every point each ring around it, so past the budget the path
    // is not split (its caller fills the subpaths as drawn).
    const RingGrid grid(boxes, counted);
    std::vector<char> filled(rings.size(), 0);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (!interior[i]) continue;
        const GeoPoint p = *interior[i];
        int64_t sum = 0;
        bool within = true;
        grid.forEachHolding(p, [&](size_t r) {
            // The walk cannot be stopped from inside the callback, so once the budget fails the
            // remaining rings are skipped here and the result is dropped afterwards.
            if (!within || !(within = spend(edges[r].cost(p)))) return;
            sum += evenOdd ? (edges[r].contains(p) ? 1 : 0) : edges[r].winding(p);
        });
        if (!within) return {};
        // For a ring inside another drawn the same way, the inner point has winding 2: filled
        // under nonzero, but a hole under even-odd. Drawn the opposite way it sums to 0 and is a
        // hole under both.
        filled[i] = evenOdd ? sum % 2 == 1 : sum != 0;
    }
    std::vector<Region> regions;
    std::vector<double> areas;
    // Maps a ring to its region; areas runs parallel to regions. Unfilled rings keep the maximum
    // value, which is not read because the second grid holds just the outer rings.
    std::vector<size_t> regionOf(rings.size(), std::numeric_limits<size_t>::max());
    std::vector<char> isOuter(rings.size(), 0);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (!filled[i] || rings[i].flattened.empty()) continue;
        regionOf[i] = regions.size();
        isOuter[i] = 1;
        regions.push_back({rings[i], {}});
        areas.push_back(rings[i].flattened.size() < 3 ? 0 : std::fabs(shoelaceSum(rings[i].flattened)) / 2);
    }
    if (regions.empty()) return regions;
    const RingGrid outers(boxes, isOuter);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (filled[i] || rings[i].flattened.empty() || !interior[i]) continue;
        const GeoPoint p = *interior[i];
        std::optional<size_t> best;
        bool within = true;
        outers.forEachHolding(p, [&](size_t k) {
            if (!within || !(within = spend(edges[k].cost(p)))) return;
            const size_t r = regionOf[k];
            if (!edges[k].contains(p)) return;
            // The smallest enclosing outer wins: with A around a hole, an island C in that hole
            // and a hole D in C, D lies in both A and C and goes to C. On equal areas the earlier
            // region stays, as rings arrive in ascending order.
            if (!best || areas[r] < areas[*best]) best = r;
        });
        if (!within) return {};
        if (best) regions[*best].holes.push_back(rings[i]);
    }
    // Bridging a hole walks the ring built so far, which grows by every hole before it.
    for (const Region& region : regions) {
        // Charges the worst case up front. An outer of 100 points with two holes of 20 costs 122
        // and then 144 points, each times kBridgeCandidates; the extra 2 stand for the two link
        // lines.
        uint64_t ring = region.outer.flattened.size();
        for (const Ring& hole : region.holes) {
            ring += hole.flattened.size() + 2;
            if (!spend(ring * kBridgeCandidates)) return {};
        }
    }
    return regions;
}

// Returns the ring running in the wanted direction, reversed if need be but still starting at the
// same vertex. Direction is judged from the vertices alone, without the bulge of curves.
Ring oriented(const Ring& ring, bool positive) {
    const std::vector<GeoPoint> v = ringVertices(ring.start, ring.commands);
    const size_t n = v.size();
    if (n < 3) return ring;
    const double S = shoelaceSum(v);
    if (positive ? S > 0 : S <= 0) return ring;
    // Reversal needs one command per vertex. A ring that returns to its start already has n; one
    // that stops at its last vertex has n - 1 and gets a closing line.
    std::vector<Cmd> cmds(ring.commands.begin(), ring.commands.begin() + std::min(n, ring.commands.size()));
    while (cmds.size() < n) cmds.push_back(Cmd::line(v[0]));
    std::vector<Cmd> reversedCmds;
    // Command k ran from v[k] to the next vertex, so backwards it ends at v[k], and a curve's two
    // control points change places.
    for (size_t k = n; k-- > 0;) {
        const Cmd& c = cmds[k];
        reversedCmds.push_back(c.kind == Cmd::Kind::line ? Cmd::line(v[k]) : Cmd::curve(c.c2, c.c1, v[k]));
    }
    Ring out;
    out.start = v[0];
    out.commands = std::move(reversedCmds);
    out.flattened = flatten(out.start, out.commands);
    return out;
}

// Equal x goes to the smaller y. An empty list gives 0, so callers check for that before indexing.
size_t leftmostVertex(const std::vector<GeoPoint>& v) {
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i].x < v[best].x || (v[i].x == v[best].x && v[i].y < v[best].y)) best = i;
    return best;
}

// False when AB properly crosses an edge. Touching or collinear contact counts as clear, which it
// must, because a bridge starts and ends on vertices of the rings it is tested against.
bool segmentClear(GeoPoint A, GeoPoint B, const std::vector<GeoPoint>& poly) {
    if (poly.size() < 2) return true;
    const auto orient = [](GeoPoint p, GeoPoint q, GeoPoint r) {
        const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return std::fabs(v) <= 1e-9 ? 0.0 : v;
    };
    const auto sign = [](double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    for (size_t i = 0; i < poly.size(); ++i) {
        const GeoPoint C = poly[i], D = poly[(i + 1) % poly.size()];
        const int o1 = sign(orient(A, B, C)), o2 = sign(orient(A, B, D)), o3 = sign(orient(C, D, A)), o4 = sign(orient(C, D, B));
        if (o1 && o2 && o3 && o4 && o1 != o2 && o3 != o4) return false;
    }
    return true;
}

// Looks from hp towards smaller x for the nearest edge falling in y, which is a left-hand side of
// a positive ring, and picks a vertex to link to. For hp (4, 5) in the square (0,0), (10,0),
// (10,10), (0,10) the ray meets the last edge at x = 0 and the answer is vertex 0. The index
// refers to o, and nothing is returned when no such edge exists.
std::optional<size_t> findHoleBridge(GeoPoint hp, const std::vector<GeoPoint>& o) {
    const size_t n = o.size();
    if (n == 0) return std::nullopt;
    const double hx = hp.x, hy = hp.y;
    double qx = -std::numeric_limits<double>::max();
    std::optional<size_t> m;
    for (size_t i = 0; i < n; ++i) {
        const GeoPoint a = o[i], b = o[(i + 1) % n];
        if (!(hy <= a.y && b.y <= hy && b.y != a.y)) continue;
        const double x = a.x + (hy - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x <= hx && x > qx) {
            qx = x;
            // Takes the edge's end with the smaller x as a first choice.
            m = a.x < b.x ? i : (i + 1) % n;
            if (x == hx) return m;
        }
    }
    if (!m) return std::nullopt;
    const double mx = o[*m].x, my = o[*m].y;
    double tanMin = std::numeric_limits<double>::max();
    // Vertices inside the triangle of hp, the ray's hit and the first choice could block the link.
    // A and C swap with the side m lies on, so the corners keep one turning direction for the
    // inside test.
    const GeoPoint A{my <= hy ? qx : hx, hy}, B{mx, my}, C{my <= hy ? hx : qx, hy};
    for (size_t j = 0; j < n; ++j) {
        const GeoPoint p = o[j];
        if (!(p.x < hx && p.x >= mx)) continue;
        const bool inTriangle = (C.x - p.x) * (A.y - p.y) >= (A.x - p.x) * (C.y - p.y) &&
                                (A.x - p.x) * (B.y - p.y) >= (B.x - p.x) * (A.y - p.y) &&
                                (B.x - p.x) * (C.y - p.y) >= (C.x - p.x) * (B.y - p.y);
        if (!inTriangle || !locallyInside(o, j, hp)) continue;
        // The slope against the ray: the vertex closest to the ray's direction wins, since others
        // in the triangle cannot hide it. The divisor is positive because p.x < hx was required
        // above.
        const double t = std::fabs(hy - p.y) / (hx - p.x);
        if (t < tanMin || (t == tanMin && (p.x > o[*m].x || (p.x == o[*m].x && sectorContainsSector(o, *m, j))))) {
            m = j;
            tanMin = t;
        }
    }
    return m;
}

// The hole's commands as a closed loop from vertex h back to it: with four vertices and h = 2 the
// order is 2, 3, 0, 1.
std::vector<Cmd> rotatedHoleCommands(const Ring& hole, size_t h) {
    const std::vector<GeoPoint> v = ringVertices(hole.start, hole.commands);
    const size_t n = v.size();
    if (n < 2 || hole.commands.empty()) return hole.commands;
    std::vector<Cmd> cmds = hole.commands;
    if (distance(cmds.back().end, hole.start) > 1e-7) cmds.push_back(Cmd::line(hole.start));
    if (cmds.size() != n) return cmds;
    std::vector<Cmd> out;
    for (size_t k = 0; k < n; ++k) out.push_back(cmds[(h + k) % n]);
    return out;
}

// Joins the hole to the ring by a line out to the hole and the same line back, which leaves a slit
// of no width. The hole must run opposite to the ring so that it stays empty under the nonzero
// rule.
std::optional<Ring> bridgeHole(const Ring& current, const Ring& hole) {
    const std::vector<GeoPoint> O = ringVertices(current.start, current.commands);
    const std::vector<GeoPoint> H = ringVertices(hole.start, hole.commands);
    if (O.size() < 3 || H.size() < 3) return std::nullopt;
    const size_t h = leftmostVertex(H);
    const GeoPoint hp = H[h];
    const std::optional<size_t> found = findHoleBridge(hp, O);
    std::vector<size_t> candidates;
    if (found) candidates.push_back(*found);
    std::vector<size_t> byDistance(O.size());
    std::iota(byDistance.begin(), byDistance.end(), size_t(0));
    const auto d2 = [&](size_t i) { return (O[i].x - hp.x) * (O[i].x - hp.x) + (O[i].y - hp.y) * (O[i].y - hp.y); };
    std::stable_sort(byDistance.begin(), byDistance.end(), [&](size_t a, size_t b) { return d2(a) < d2(b); });
    // Adds the nearest vertices as alternatives, up to kBridgeCandidates in total with the vertex
    // found above, the number buildRegions charged for.
    for (size_t k = 0; k + 1 < kBridgeCandidates && k < byDistance.size(); ++k) candidates.push_back(byDistance[k]);
    std::optional<size_t> chosen;
    for (size_t c : candidates) {
        // A link can cross no edge and still run outside the ring or through the hole, so its
        // midpoint is tested as well.
        const GeoPoint mid = 0.5 * (hp + O[c]);
        if (segmentClear(hp, O[c], current.flattened) && segmentClear(hp, O[c], hole.flattened) &&
            !current.flattened.empty() && crossingContains(current.flattened, mid) &&
            (hole.flattened.empty() || !crossingContains(hole.flattened, mid))) {
            chosen = c;
            break;
        }
    }
    // If no candidate passes, the vertex from findHoleBridge is used after all.
    if (!chosen) chosen = found;
    if (!chosen) return std::nullopt;
    const size_t c = *chosen;
    Ring out;
    out.start = current.start;
    // The first c commands end at vertex c, where the detour through the hole begins; the line
    // back to O[c] lets the remaining commands continue as before.
    for (size_t k = 0; k < c && k < current.commands.size(); ++k) out.commands.push_back(current.commands[k]);
    out.commands.push_back(Cmd::line(H[h]));
    for (const Cmd& cmd : rotatedHoleCommands(hole, h)) out.commands.push_back(cmd);
    out.commands.push_back(Cmd::line(O[c]));
    for (size_t k = c; k < current.commands.size(); ++k) out.commands.push_back(current.commands[k]);
    out.flattened = flatten(out.start, out.commands);
    return out;
}

Ring regionGeometry(const Region& region) {
    if (region.holes.empty()) return region.outer;
    Ring current = oriented(region.outer, true);
    std::vector<Ring> holes;
    for (const Ring& h : region.holes) holes.push_back(oriented(h, false));
    std::vector<double> keys;
    for (const Ring& h : holes) {
        const auto v = ringVertices(h.start, h.commands);
        keys.push_back(v.empty() ? 0 : v[leftmostVertex(v)].x);
    }
    std::vector<size_t> order(holes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Holes go in from left to right because findHoleBridge looks towards smaller x: a hole lying
    // there is already part of the ring and can be met and linked to. When bridgeHole returns
    // nothing, the ring stays as it was.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    for (size_t i : order)
        if (auto bridged = bridgeHole(current, holes[i])) current = std::move(*bridged);
    return current;
}

}  // namespace kestrilo::PathFillRegions
