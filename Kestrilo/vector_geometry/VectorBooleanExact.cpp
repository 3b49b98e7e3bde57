// Exact union and decomposition of a shape pair: outlines cut at every crossing, pieces kept by a
// side test, chained into closed bezier loops.
#include "vector_geometry/GeoDetail.h"
#include "vector_geometry/VectorBoolean.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace kestrilo::VectorBoolean {

namespace {

// At t = 1 this gives a + (b - a), which rounding can leave a hair off b, so cut pieces may not
// meet bit for bit; snapEndpoints closes such gaps.
GeoPoint lerpPoint(GeoPoint a, GeoPoint b, double t) { return a + t * (b - a); }

// The flatness below which a cubic piece counts as straight. 0.05 in layout pixels; for very
// large shapes a millionth of the segment's extent, so that no cubic flattens into more than about
// a thousand pieces whatever its coordinates.
double flatnessTolerance(const GSeg& s) {
    const Box b = segmentBounds(s);
    const double extent = std::max(b.maxX - b.minX, b.maxY - b.minY);
    // The floor of 0.05 holds up to an extent of 50,000; an extent of 200,000 gives 0.2.
    return std::max(0.05, extent * 1e-6);
}

// Halves recursively and appends chords in order of the parameter. t0 and t1 are the range of s
// within the segment first passed in, and tol is fixed for that whole segment, not recomputed for
// the smaller halves.
void flattenWithin(const GSeg& s, int depth, std::vector<FlatPiece>& into, double t0, double t1, double tol) {
    if (!s.isCubic()) {
        into.push_back({s.p0, s.p1, t0, t1});
        return;
    }
    // The depth limit ends the recursion even if the curve never gets flat enough. A NaN flatness
    // fails the comparison and yields a single chord. splitCubic has a value here because lines
    // returned above.
    if (depth < 15 && flatness(s) >= tol) {
        const auto halves = splitCubic(s, 0.5);
        const double mid = (t0 + t1) / 2;
        flattenWithin(halves->first, depth + 1, into, t0, mid, tol);
        flattenWithin(halves->second, depth + 1, into, mid, t1, tol);
        return;
    }
    into.push_back({s.p0, s.p1, t0, t1});
}

// s is the position on the first chord and v on the second. Both may lie up to a millionth outside
// 0...1, so users clamp them; the point is computed from the unclamped s.
struct ChordHit {
    double s, v;
    GeoPoint point;
};

// The two-line rule: parallel or collinear chords never cross.
std::optional<ChordHit> chordCrossing(GeoPoint a0, GeoPoint a1, GeoPoint b0, GeoPoint b1) {
    const GeoPoint d1 = a1 - a0, d2 = b1 - b0;
    // Solves a0 + t * d1 = b0 + u * d2 with cross products. For (0,0)-(10,0) and (5,-5)-(5,5), den
    // is 100 and e is (5,-5), so t = u = 0.5 and the point is (5,0).
    const double den = d1.x * d2.y - d1.y * d2.x;
    // Written as a negated comparison so that a NaN den is rejected too; the same holds for the
    // range test below.
    if (!(std::fabs(den) >= 1e-9)) return std::nullopt;
    const GeoPoint e = b0 - a0;
    const double t = (e.x * d2.y - e.y * d2.x) / den;
    const double u = (d1.y * e.x - d1.x * e.y) / den;
    // The slack keeps a crossing that falls exactly on the joint of two chords from being missed
    // by both through rounding. It can then be hit twice, which addUnique absorbs.
    if (!(t >= -1e-6 && t <= 1.000001 && u >= -1e-6 && u <= 1.000001)) return std::nullopt;
    return ChordHit{t, u, a0 + t * d1};
}

bool boxesApart(const Box& a, const Box& b) {
    // The 0.3 margin keeps boxes that only touch, or nearly touch, in the search; only a clear gap
    // on one axis skips the pair.
    return a.maxX + 0.3 < b.minX || b.maxX + 0.3 < a.minX || a.maxY + 0.3 < b.minY || b.maxY + 0.3 < a.minY;
}

// Crossings within 0.03 of one already found count as the same, and the first stays. The check
// covers one segment pair only, so a crossing at a corner can still be reported by two
// neighbouring segments.
void addUnique(std::vector<Crossing>& found, const Crossing& c) {
    for (const Crossing& f : found)
        if (distance(f.point, c.point) <= 0.03) return;
    found.push_back(c);
}

// A flattened segment with its box, made once per segment rather than once per pair.
struct PreparedSeg {
    Box box;
    std::vector<FlatPiece> pieces;
};

// A line yields exactly one piece, and a cubic at least one, so pieces is never empty.
PreparedSeg prepare(const GSeg& s) {
    PreparedSeg p;
    p.box = segmentBounds(s);
    flattenSegment(s, 0, p.pieces, 0, 1);
    return p;
}

// The crossings of two prepared segments; false when the budget of chord tests ran out.
bool crossPrepared(const GSeg& a, const PreparedSeg& pa, const GSeg& b, const PreparedSeg& pb,
                   std::vector<Crossing>& out, uint64_t& budget) {
    out.clear();
    if (budget == 0) return false;
    // Every pair costs one test even when its boxes are apart, so the budget also bounds the pair
    // loop itself: 20,000 by 20,000 segments would need 400 million and fail.
    --budget;
    if (boxesApart(pa.box, pb.box)) return true;
    if (!a.isCubic() && !b.isCubic()) {
        if (auto hit = chordCrossing(a.p0, a.p1, b.p0, b.p1))
            out.push_back({std::clamp(hit->s, 0.0, 1.0), std::clamp(hit->v, 0.0, 1.0), hit->point});
        return true;
    }
    const uint64_t tests = uint64_t(pa.pieces.size()) * uint64_t(pb.pieces.size());
    // Charged before any chord is tested, so a false return leaves the list empty rather than
    // partly filled.
    if (tests > budget) return false;
    budget -= tests;
    for (const FlatPiece& x : pa.pieces) {
        for (const FlatPiece& y : pb.pieces) {
            auto hit = chordCrossing(x.a, x.b, y.a, y.b);
            if (!hit) continue;
            // Maps the position on a chord back to the whole segment: 0.4 along a chord covering
            // 0.25 to 0.5 gives 0.35. On a curve this is an approximation, so the cuts made on the
            // two segments can land slightly apart.
            addUnique(out, {x.t0 + (x.t1 - x.t0) * std::clamp(hit->s, 0.0, 1.0),
                            y.t0 + (y.t1 - y.t0) * std::clamp(hit->v, 0.0, 1.0), hit->point});
        }
    }
    return true;
}

GeoPoint cubicPoint(const GSeg& s, double t) {
    const double u = 1 - t;
    return (u * u * u) * s.p0 + (3 * u * u * t) * s.c1 + (3 * u * t * t) * s.c2 + (t * t * t) * s.p1;
}

// The control points swap along with the ends; otherwise the cubic would trace a different curve.
// The owner is kept.
GSeg reversed(const GSeg& s) {
    if (!s.isCubic()) return GSeg::line(s.p1, s.p0, s.owner);
    return GSeg::cubic(s.p1, s.c2, s.c1, s.p0, s.owner);
}

bool segFinite(const GSeg& s) { return isFinite(s.p0) && isFinite(s.c1) && isFinite(s.c2) && isFinite(s.p1); }

// Inside tests of one shape. A bezier's outline is made once and its edges are filed in horizontal
// bands, so a query walks only the edges of its own band: the same edges, by the same rule, that
// windingContains would count, since an edge can count only where it spans the query's y.
class InsideTest {
public:
    explicit InsideTest(const Annotation& a) : shape_(a), bezier_(a.type && *a.type == "bezier") {
        if (!bezier_) return;
        outline_ = bezierOutlinePoints(a);
        const size_t n = outline_.size();
        if (n < 3) return;
        minY_ = maxY_ = outline_[0].y;
        for (const GeoPoint& p : outline_) {
            minY_ = std::min(minY_, p.y);
            maxY_ = std::max(maxY_, p.y);
        }
        // Aims at about four edges per band, with at least one band.
        const size_t bands = std::max<size_t>(1, n / 4);
        // A flat or non-finite outline gets no bands, since bandHeight_ would be zero or
        // meaningless; queries then use windingContains.
        if (!(maxY_ > minY_) || !std::isfinite(maxY_ - minY_)) return;
        bandHeight_ = (maxY_ - minY_) / double(bands);
        bands_.assign(bands, {});
        size_t filed = 0;
        for (size_t i = 0; i < n; ++i) {
            const GeoPoint a0 = outline_[i], b0 = outline_[(i + 1) % n];
            // An edge is filed in every band it touches, using the same band() as the query, so
            // rounding cannot hide an edge from a point it spans.
            const size_t lo = band(std::min(a0.y, b0.y)), hi = band(std::max(a0.y, b0.y));
            filed += hi - lo + 1;
            if (filed > 8 * n) {  // long edges everywhere: the plain walk is as good
                bands_.clear();
                return;
            }
            for (size_t k = lo; k <= hi; ++k) bands_[k].push_back(uint32_t(i));
        }
    }
    bool operator()(GeoPoint p) const {
        if (!bezier_) return pointInShape(shape_, p.x, p.y);
        if (outline_.size() < 3) return false;
        if (bands_.empty()) return windingContains(outline_, p.x, p.y);
        // Also answers false for a NaN y. band() would otherwise clamp such values into a real
        // band.
        if (!(p.y >= minY_ && p.y <= maxY_)) return false;  // no edge spans it
        const size_t n = outline_.size();
        int64_t winding = 0;
        for (uint32_t i : bands_[band(p.y)]) {
            const GeoPoint a = outline_[i], b = outline_[(i + 1) % n];
            // side is positive when p lies on one side of the edge's line and negative on the
            // other. For the square (0,0), (10,0), (10,10), (0,10) and p = (5,5), the edge at x =
            // 10 gives 50 and counts +1; the edge at x = 0 also gives 50 but runs towards smaller
            // y, so it does not count. The winding is 1: inside.
            const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
            // The lower end is included and the upper excluded, so a vertex exactly at p.y is not
            // counted twice by the two edges that meet there.
            if (a.y <= p.y && p.y < b.y && side > 0) ++winding;
            else if (b.y <= p.y && p.y < a.y && side < 0) --winding;
        }
        return winding != 0;
    }

private:
    size_t band(double y) const {
        const double k = std::floor((y - minY_) / bandHeight_);
        if (!(k >= 0)) return 0;
        // y equal to maxY_ computes an index one past the end, which belongs in the last band.
        return std::min(size_t(k), bands_.size() - 1);
    }

    // A reference, not a copy: the annotation must outlive this object.
    const Annotation& shape_;
    bool bezier_;
    std::vector<GeoPoint> outline_;
    double minY_ = 0, maxY_ = 0, bandHeight_ = 1;
    // Empty means the plain walk over the whole outline is used.
    std::vector<std::vector<uint32_t>> bands_;
};

struct SnapCell {
    uint64_t x, y;
    friend bool operator==(const SnapCell&, const SnapCell&) = default;
};
struct SnapCellHash {
    // x is multiplied first because a bare x ^ y would send all cells with x equal to y to the
    // same hash.
    size_t operator()(const SnapCell& c) const { return std::hash<uint64_t>{}(c.x * 0x9E3779B97F4A7C15ULL ^ c.y); }
};

}  // namespace

// For a cubic this is the box of all four points. The curve lies within it, though it may not fill
// it, so a box test can let a distant pair through but not drop a crossing one.
Box segmentBounds(const GSeg& s) {
    Box b{std::min(s.p0.x, s.p1.x), std::min(s.p0.y, s.p1.y), std::max(s.p0.x, s.p1.x), std::max(s.p0.y, s.p1.y)};
    if (s.isCubic()) {
        b.minX = std::min({b.minX, s.c1.x, s.c2.x});
        b.minY = std::min({b.minY, s.c1.y, s.c2.y});
        b.maxX = std::max({b.maxX, s.c1.x, s.c2.x});
        b.maxY = std::max({b.maxY, s.c1.y, s.c2.y});
    }
    return b;
}

// The larger distance of the two control points from the line through the ends, an upper bound on
// how far the curve strays from that line. Ends (0,0) and (10,0) with controls (3,4) and (7,2)
// give 4.
double flatness(const GSeg& s) {
    if (!s.isCubic()) return 0;
    const double dx = s.p1.x - s.p0.x, dy = s.p1.y - s.p0.y;
    // Ends that coincide define no line, so a closed cubic is measured from its start point;
    // dividing by len would fail here.
    if (std::fabs(dx) + std::fabs(dy) < 1e-9) return std::max(distance(s.c1, s.p0), distance(s.c2, s.p0));
    const double len = std::hypot(dx, dy);
    const auto lineDistance = [&](GeoPoint c) { return std::fabs(dx * (c.y - s.p0.y) - dy * (c.x - s.p0.x)) / len; };
    return std::max(lineDistance(s.c1), lineDistance(s.c2));
}

// De Casteljau's construction: repeated interpolation ends at m, the curve's point at t. Each half
// runs over its own 0...1. Absent for a line, so callers check isCubic before dereferencing.
std::optional<std::pair<GSeg, GSeg>> splitCubic(const GSeg& s, double t) {
    if (!s.isCubic()) return std::nullopt;
    const GeoPoint a = lerpPoint(s.p0, s.c1, t), b = lerpPoint(s.c1, s.c2, t), c = lerpPoint(s.c2, s.p1, t);
    const GeoPoint d = lerpPoint(a, b, t), e = lerpPoint(b, c, t);
    const GeoPoint m = lerpPoint(d, e, t);
    return std::pair{GSeg::cubic(s.p0, a, d, m, s.owner), GSeg::cubic(m, e, c, s.p1, s.owner)};
}

void flattenSegment(const GSeg& segment, int depth, std::vector<FlatPiece>& into, double t0, double t1) {
    flattenWithin(segment, depth, into, t0, t1, flatnessTolerance(segment));
}

std::vector<Crossing> intersectSegments(const GSeg& a, const GSeg& b) {
    std::vector<Crossing> out;
    uint64_t budget = kCrossingTestBudget;
    crossPrepared(a, prepare(a), b, prepare(b), out, budget);
    return out;
}

std::vector<GSeg> splitSegment(const GSeg& s, const std::vector<double>& splits) {
    std::vector<double> ts{0.0, 1.0};
    // Cuts at the very ends would only make pieces of almost no length, so they are dropped. A
    // segment without other cuts comes back whole.
    for (double t : splits)
        if (t > 1e-6 && t < 0.999999) ts.push_back(t);
    ts = sortedUnique(std::move(ts), 1e-6);
    std::vector<GSeg> out;
    for (size_t k = 0; k + 1 < ts.size(); ++k) {
        const double t0 = ts[k], t1 = ts[k + 1];
        if (t1 - t0 < 1e-6) continue;
        if (!s.isCubic()) {
            out.push_back(GSeg::line(lerpPoint(s.p0, s.p1, t0), lerpPoint(s.p0, s.p1, t1), s.owner));
            continue;
        }
        if (t0 <= 1e-6) {
            out.push_back(t1 >= 0.999999 ? s : splitCubic(s, t1)->first);
            continue;
        }
        GSeg tail = splitCubic(s, t0)->second;
        // tail covers t0 to 1 with its own parameter, so t1 must be rescaled: for the part 0.25 to
        // 0.5 the cut is at 0.25 / 0.75, a third of the way along.
        if (t1 < 0.999999) tail = splitCubic(tail, (t1 - t0) / (1 - t0))->first;
        out.push_back(tail);
    }
    return out;
}

// Moves each cluster of nearby endpoints to its mean; control points stay where they are. The
// tolerance must be above zero, as it is the divisor for the cells.
std::vector<GSeg> snapEndpoints(std::vector<GSeg> pieces, double tolerance) {
    std::vector<Ref> refs;
    refs.reserve(pieces.size() * 2);
    for (size_t i = 0; i < pieces.size(); ++i) {
        refs.push_back({i, true, pieces[i].p0});
        refs.push_back({i, false, pieces[i].p1});
    }
    // Cells a tolerance wide: every endpoint within the tolerance of a seed sits in the seed's cell
    // or a neighbour, so the clusters are those of the plain walk over all later endpoints.
    const auto cellOf = [&](double v) { return std::floor(v / tolerance); };
    std::unordered_map<SnapCell, std::vector<size_t>, SnapCellHash> cells;
    for (size_t r = 0; r < refs.size(); ++r)
        cells[{std::bit_cast<uint64_t>(cellOf(refs[r].point.x) + 0.0), std::bit_cast<uint64_t>(cellOf(refs[r].point.y) + 0.0)}]
            .push_back(r);
    std::vector<char> marked(refs.size(), 0);
    std::vector<size_t> cluster;
    for (size_t seed = 0; seed < refs.size(); ++seed) {
        // Clusters grow from one seed and do not chain. With tolerance 0.25 and ends at x = 0, 0.2
        // and 0.4, the first seed takes 0.2 and both move to 0.1, while 0.4 stays alone.
        if (marked[seed]) continue;
        marked[seed] = 1;
        cluster.assign(1, seed);
        const GeoPoint p = refs[seed].point;
        const double cx = cellOf(p.x), cy = cellOf(p.y);
        for (double dx = -1; dx <= 1; ++dx) {
            for (double dy = -1; dy <= 1; ++dy) {
                const auto found = cells.find({std::bit_cast<uint64_t>(cx + dx + 0.0), std::bit_cast<uint64_t>(cy + dy + 0.0)});
                if (found == cells.end()) continue;
                for (size_t r : found->second) {
                    // The mark also prevents double counting when coordinates are so large that cx
                    // + 1 rounds back to cx and the same cell is visited again.
                    if (marked[r] || !(distance(refs[r].point, p) <= tolerance)) continue;
                    marked[r] = 1;
                    cluster.push_back(r);
                }
            }
        }
        if (cluster.size() < 2) continue;
        GeoPoint mean{0, 0};
        for (size_t r : cluster) mean = mean + refs[r].point;
        mean = (1.0 / double(cluster.size())) * mean;
        // refs keeps the original positions, so moving one cluster does not influence the
        // membership or mean of later ones.
        for (size_t r : cluster) (refs[r].isP0 ? pieces[refs[r].segIndex].p0 : pieces[refs[r].segIndex].p1) = mean;
    }
    return pieces;
}

// Cuts both outlines at their crossings, then builds each region from the pieces that border it.
// An absent result means this path has no answer: unsupported types, an empty or non-finite
// outline, a spent budget, or no loop in any region.
std::optional<RegionResult> exactBezierPairRegions(std::string_view mode, const std::vector<Annotation>& annots) {
    if (annots.size() != 2) return std::nullopt;
    const Annotation& A = annots[0];
    const Annotation& B = annots[1];
    const auto typeOf = [](const Annotation& a) { return a.type.value_or(""); };
    const auto handled = [](const std::string& t) { return t == "rect" || t == "ellipse" || t == "bezier"; };
    const std::string ta = typeOf(A), tb = typeOf(B);
    if (!handled(ta) || !handled(tb)) return std::nullopt;
    // Two rectangles, or a rectangle with an ellipse, are turned away here; at least one bezier or
    // two ellipses are required.
    if (!(ta == "bezier" || tb == "bezier" || (ta == "ellipse" && tb == "ellipse"))) return std::nullopt;

    const Style style = styleFrom(annots);
    const std::vector<GSeg> segA = segments(A, 'a');
    const std::vector<GSeg> segB = segments(B, 'b');
    if (segA.empty() || segB.empty()) return std::nullopt;
    // Non-finite geometry would give outlines that cannot be saved.
    for (const auto* list : {&segA, &segB})
        for (const GSeg& s : *list)
            if (!segFinite(s)) return std::nullopt;

    std::vector<PreparedSeg> prepA, prepB;
    prepA.reserve(segA.size());
    prepB.reserve(segB.size());
    for (const GSeg& s : segA) prepA.push_back(prepare(s));
    for (const GSeg& s : segB) prepB.push_back(prepare(s));
    std::vector<std::vector<double>> splitsA(segA.size()), splitsB(segB.size());
    // One budget serves all segment pairs together. Running out fails the whole operation, because
    // an unfound crossing would leave an outline uncut.
    uint64_t budget = kCrossingTestBudget;
    std::vector<Crossing> found;
    bool anyCrossing = false;
    for (size_t i = 0; i < segA.size(); ++i) {
        for (size_t j = 0; j < segB.size(); ++j) {
            if (!crossPrepared(segA[i], prepA[i], segB[j], prepB[j], found, budget)) return std::nullopt;
            for (const Crossing& c : found) {
                splitsA[i].push_back(c.ta);
                splitsB[j].push_back(c.tb);
                anyCrossing = true;
            }
        }
    }

    if (!anyCrossing) {
        // Without crossings each outline lies wholly on one side of the other, so one point of it
        // decides containment.
        const bool aInB = pointInShape(B, segA.front().p0.x, segA.front().p0.y);
        const bool bInA = pointInShape(A, segB.front().p0.x, segB.front().p0.y);
        std::vector<const Annotation*> order{&A, &B};
        // A union drops the shape that lies inside the other. If both or neither test as inside,
        // both shapes are kept, as they are in every other mode.
        if (mode == "union") {
            if (aInB && !bInA) order = {&B};
            else if (bInA && !aInB) order = {&A};
        }
        std::vector<Annotation> out;
        for (const Annotation* shape : order)
            if (auto converted = ensureBezierOutput(*shape, style, randomUuid)) out.push_back(std::move(*converted));
        return RegionResult{false, {std::move(out)}};
    }

    std::vector<GSeg> pieces;
    for (size_t i = 0; i < segA.size(); ++i)
        for (GSeg& p : splitSegment(segA[i], splitsA[i])) pieces.push_back(p);
    for (size_t j = 0; j < segB.size(); ++j)
        for (GSeg& p : splitSegment(segB[j], splitsB[j])) pieces.push_back(p);

    // Side tests: the inside answers at both offset points of a piece, made once and shared by the
    // regions. The closest points that the two shapes' inside tests tell apart decide: an offset of
    // eps alone reaches across a sliver thinner than eps and drops or turns its pieces, which leaves
    // its loops open (a chord across the gap) or wrong. Points eps/256 and eps/16 away are tried
    // first; where neither shape tells them apart (inside the tolerance of an outline test) the next
    // one decides, and eps last.
    const InsideTest inA(A), inB(B);
    struct Sides {
        bool leftA, leftB, rightA, rightB;
    };
    struct PieceFrame {
        GeoPoint mid, normal;
        double eps;
        // Filled on demand by sidesAt: index 0 is for eps, 1 for eps/16 and 2 for eps/256.
        std::array<std::optional<Sides>, 3> sides;
    };
    std::vector<PieceFrame> frames;
    frames.reserve(pieces.size());
    for (const GSeg& p : pieces) {
        GeoPoint mid, tangent;
        if (p.isCubic()) {
            mid = cubicPoint(p, 0.5);
            // The cubic's derivative at t = 0.5; only its direction is used.
            tangent = 0.75 * (p.c1 - p.p0) + 1.5 * (p.c2 - p.c1) + 0.75 * (p.p1 - p.c2);
        } else {
            mid = 0.5 * (p.p0 + p.p1);
            tangent = p.p1 - p.p0;
        }
        // Eight percent of the chord, held between 0.02 and 0.35: a chord of 2 gives 0.16, and one
        // of 10 is capped at 0.35.
        const double eps = std::min(std::max(0.08 * distance(p.p0, p.p1), 0.02), 0.35);
        double tl = length(tangent);
        // A zero tangent gives a zero normal, so both offset points fall on mid, the sides agree,
        // and the piece is left out of every region.
        if (tl == 0) tl = 1;
        frames.push_back({mid, {-tangent.y / tl, tangent.x / tl}, eps, {}});
    }
    // Returns a reference into frames, which must not grow or be moved while it is in use.
    const auto sidesAt = [&](PieceFrame& f, size_t level) -> const Sides& {
        if (!f.sides[level]) {
            const double offset = f.eps / double(size_t(1) << (4 * level));  // eps, eps/16, eps/256
            const GeoPoint left = f.mid + offset * f.normal, right = f.mid - offset * f.normal;
            f.sides[level] = Sides{inA(left), inB(left), inA(right), inB(right)};
        }
        return *f.sides[level];
    };
    const auto resolvedSides = [&](PieceFrame& f) -> const Sides& {
        // Visits level 2, then level 1; level 0 is the fallback after the loop.
        for (size_t level = 3; level-- > 1;) {
            const Sides& s = sidesAt(f, level);
            if (s.leftA != s.rightA || s.leftB != s.rightB) return s;
        }
        return sidesAt(f, 0);
    };

    const bool unionMode = mode == "union";
    const int regionCount = unionMode ? 1 : 3;
    const auto region = [&](int r, bool a, bool b) { return geodetail::inBooleanRegion(unionMode, r, a, b); };
    RegionResult result{true, {}};
    bool any = false;
    for (int r = 0; r < regionCount; ++r) {
        std::vector<GSeg> taken;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const Sides& s = resolvedSides(frames[k]);
            const bool left = region(r, s.leftA, s.leftB);
            const bool right = region(r, s.rightA, s.rightB);
            // Only a piece with the region on exactly one side is part of its border. In a union,
            // a piece of A deep inside B has the union on both sides and is dropped.
            if (left == right) continue;
            // Reversing puts the region on the left of every piece taken, so pieces of A and B
            // follow one another head to tail when chained.
            taken.push_back(left ? pieces[k] : reversed(pieces[k]));
        }
        // Snapped after selection and per region, with the same tolerance as buildLoops, so only
        // ends that take part in this region pull on each other.
        taken = snapEndpoints(std::move(taken), 0.25);
        // From here to the end of the iteration this name hides the region test above, which can
        // no longer be called.
        std::vector<Annotation> region;
        for (const auto& loop : buildLoops(taken, 0.25))
            if (!loop.empty()) region.push_back(bezierFromLoop(loop, style.color, style.size));
        any = any || !region.empty();
        // An empty region is stored too, so that the index in the result stays the region's
        // number.
        result.regions.push_back(std::move(region));
    }
    if (!any) return std::nullopt;
    return result;
}

}  // namespace kestrilo::VectorBoolean
