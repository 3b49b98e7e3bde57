/*
 * Triangulates a simple polygon by cutting off ears, with a work budget that bounds the time spent
 * on bad input. earcutWithFlag removes repeated points and fixes the winding, then EarClipper
 * holds the ring as linked indices over parallel arrays. When a full lap finds no ear,
 * earcutLinked moves to stronger measures: filtering, curing small crossings, splitting along a
 * diagonal, and finally a plain fan. Triangles carry source indices, so they refer to the caller's
 * points even after filtering, reversal or node duplication.
 */
#include "annotations/EarClipper.h"

#include "annotations/AnnotGeometryBuilder.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

EarClipper::EarClipper(const std::vector<Input>& points, std::optional<int64_t> workBudget) {
    const int64_t n = int64_t(points.size());
    px_.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        px_.push_back(points[size_t(i)].x);
        py_.push_back(points[size_t(i)].y);
        vid_.push_back(points[size_t(i)].sourceIndex);
        nxt_.push_back(i + 1 == n ? 0 : i + 1);
        prv_.push_back((i + n - 1) % std::max<int64_t>(n, 1));
    }
    // Without a caller's budget it is twice n squared, held between 2 and 100 million: 5000 points
    // get 50 million, 8000 would need 128 million and get 100.
    work_ = workBudget ? *workBudget : std::min<int64_t>(std::max<int64_t>(2 * n * n, 2'000'000), 100'000'000);
}

void EarClipper::run() {
    if (px_.size() < 3) return;
    const int64_t start = filterPoints(0);
    if (start != -1) earcutLinked(start, 0, 0);
}

// Negative for a convex corner in a ring whose shoelace sum is positive, which is the winding the
// other tests assume: (0,0), (1,0), (1,1) gives -1.
float EarClipper::area(int64_t p, int64_t q, int64_t r) const {
    return (py_[q] - py_[p]) * (px_[r] - px_[q]) - (px_[q] - px_[p]) * (py_[r] - py_[q]);
}

bool EarClipper::equals(int64_t a, int64_t b) const {
    return std::fabs(px_[a] - px_[b]) <= 1e-6f && std::fabs(py_[a] - py_[b]) <= 1e-6f;
}

bool EarClipper::collinear(int64_t v) const {
    const int64_t p = prv_[v], n = nxt_[v];
    const float ax = px_[v] - px_[p], ay = py_[v] - py_[p], bx = px_[n] - px_[v], by = py_[n] - py_[v];
    // The tolerance grows with the length of the two edges but never drops below 1e-6.
    const float tol = 1e-6f * std::max(1.0f, std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by));
    return std::fabs(ax * by - ay * bx) <= tol;
}

// The removed node keeps its own links, and filterPoints reads them afterwards to step back.
void EarClipper::removeNode(int64_t p) {
    nxt_[prv_[p]] = nxt_[p];
    prv_[nxt_[p]] = prv_[p];
}

// The copy keeps the source index, but its links stay -1 until splitPolygon sets them.
int64_t EarClipper::duplicateNode(int64_t p) {
    px_.push_back(px_[p]);
    py_.push_back(py_[p]);
    vid_.push_back(vid_[p]);
    nxt_.push_back(-1);
    prv_.push_back(-1);
    return int64_t(px_.size()) - 1;
}

int64_t EarClipper::filterPoints(int64_t start, int64_t end) {
    if (start == -1) return -1;
    if (end == -1) end = start;
    int64_t p = start;
    for (;;) {
        if (equals(p, nxt_[p]) || collinear(p)) {
            removeNode(p);
            // Removal gives the previous node a new neighbour, so the walk steps back to test it
            // again and moves the end there. A ring down to two nodes has no area and yields -1.
            end = prv_[p];
            if (nxt_[end] == end || nxt_[end] == prv_[end]) return -1;
            if (!spend()) return end;
            p = end;
            continue;
        }
        if (!spend()) return end;
        if (nxt_[p] == end) return end;
        p = nxt_[p];
    }
}

void EarClipper::earcutLinked(int64_t ear, int pass, int depth) {
    if (ear == -1 || depth > 63) return;
    int64_t stop = ear;
    int64_t p = ear;
    for (;;) {
        if (prv_[p] == nxt_[p]) return;
        if (work_ < 1) {
            fanFallback(p);
            return;
        }
        if (isEar(p)) {
            triangles_.push_back({vid_[prv_[p]], vid_[p], vid_[nxt_[p]]});
            const int64_t next = nxt_[p];
            removeNode(p);
            // Starting one vertex past the neighbour keeps successive cuts from fanning out of a
            // single vertex. Resetting stop demands a whole lap without an ear before giving up.
            p = nxt_[next];
            stop = p;
            continue;
        }
        p = nxt_[p];
        if (p == stop) break;
    }
    ear = stop;
    // Each pass reruns the clipping on a repaired ring. A ring that collapsed to -1 passes through
    // these calls harmlessly, since each of them returns at once for it.
    if (pass == 0) earcutLinked(filterPoints(ear), 1, depth + 1);
    else if (pass == 1) earcutLinked(cureLocalIntersections(filterPoints(ear)), 2, depth + 1);
    else if (pass == 2) splitEarcut(ear, depth + 1);
    else fanFallback(ear);
}

bool EarClipper::isEar(int64_t b) {
    const int64_t a = prv_[b], c = nxt_[b];
    // Reflex and flat corners cannot be ears.
    if (area(a, b, c) >= 0) return false;
    const float minX = std::min({px_[a], px_[b], px_[c]}), maxX = std::max({px_[a], px_[b], px_[c]});
    const float minY = std::min({py_[a], py_[b], py_[c]}), maxY = std::max({py_[a], py_[b], py_[c]});
    int64_t p = nxt_[c];
    if (p == a) return true;
    while (p != a) {
        // Running out of budget counts as not an ear, so no half-checked triangle is added here.
        if (!spend()) return false;
        const float x = px_[p], y = py_[p];
        // The cheap box test comes first. Points on the triangle's border count as inside, but
        // only a reflex or flat vertex can block the ear.
        if (x >= minX && x <= maxX && y >= minY && y <= maxY &&
            (px_[c] - x) * (py_[a] - y) >= (px_[a] - x) * (py_[c] - y) &&
            (px_[a] - x) * (py_[b] - y) >= (px_[b] - x) * (py_[a] - y) &&
            (px_[b] - x) * (py_[c] - y) >= (px_[c] - x) * (py_[b] - y) && area(prv_[p], p, nxt_[p]) >= 0)
            return false;
        p = nxt_[p];
    }
    return true;
}

// Only a bounding box test, so it is meaningful just for points already known to be collinear, as
// in intersects.
bool EarClipper::onSegment(int64_t p, int64_t q, int64_t r) const {
    return px_[q] <= std::max(px_[p], px_[r]) && px_[q] >= std::min(px_[p], px_[r]) &&
           py_[q] <= std::max(py_[p], py_[r]) && py_[q] >= std::min(py_[p], py_[r]);
}

bool EarClipper::intersects(int64_t p1, int64_t q1, int64_t p2, int64_t q2) const {
    auto sign = [](float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    const int o1 = sign(area(p1, q1, p2)), o2 = sign(area(p1, q1, q2));
    const int o3 = sign(area(p2, q2, p1)), o4 = sign(area(p2, q2, q1));
    // Ends on opposite sides both ways mean a crossing: (0,0)-(2,2) against (0,2)-(2,0) gives -4
    // and 4, then 4 and -4. The zero cases below make touching count too.
    if (o1 != o2 && o3 != o4) return true;
    if (o1 == 0 && onSegment(p1, p2, q1)) return true;
    if (o2 == 0 && onSegment(p1, q2, q1)) return true;
    if (o3 == 0 && onSegment(p2, p1, q2)) return true;
    if (o4 == 0 && onSegment(p2, q1, q2)) return true;
    return false;
}

bool EarClipper::intersectsPolygon(int64_t a, int64_t b) {
    int64_t p = a;
    do {
        if (!spend()) return false;
        const int64_t q = nxt_[p];
        // Edges that share an end node with the diagonal would always touch it, so they are
        // skipped.
        if (p != a && q != a && p != b && q != b && intersects(p, q, a, b)) return true;
        p = q;
    } while (p != a);
    return false;
}

bool EarClipper::locallyInside(int64_t a, int64_t b) const {
    // At a convex corner b must lie inside both edges; at a reflex one, lying inside either is
    // enough.
    if (area(prv_[a], a, nxt_[a]) < 0) return area(a, b, nxt_[a]) >= 0 && area(a, prv_[a], b) >= 0;
    return area(a, b, prv_[a]) < 0 || area(a, nxt_[a], b) < 0;
}

bool EarClipper::middleInside(int64_t a, int64_t b) {
    const float mx = (px_[a] + px_[b]) / 2, my = (py_[a] + py_[b]) / 2;
    bool inside = false;
    int64_t p = a;
    do {
        if (!spend()) return inside;
        const int64_t q = nxt_[p];
        // Even-odd ray test on the midpoint. Level edges are skipped, which also keeps the
        // division below from having a zero divisor.
        if (py_[q] != py_[p] && (py_[p] > my) != (py_[q] > my) &&
            mx < px_[p] + (my - py_[p]) * (px_[q] - px_[p]) / (py_[q] - py_[p]))
            inside = !inside;
        p = q;
    } while (p != a);
    return inside;
}

bool EarClipper::isValidDiagonal(int64_t a, int64_t b) {
    if (nxt_[a] == b || prv_[a] == b || intersectsPolygon(a, b)) return false;
    if (locallyInside(a, b) && locallyInside(b, a) && middleInside(a, b) &&
        (area(prv_[a], a, prv_[b]) != 0 || area(a, prv_[b], b) != 0))
        return true;
    // Coinciding points may also be joined when both corners are reflex, which separates a ring
    // that touches itself.
    return equals(a, b) && area(prv_[a], a, nxt_[a]) > 0 && area(prv_[b], b, nxt_[b]) > 0;
}

int64_t EarClipper::cureLocalIntersections(int64_t start) {
    if (start == -1) return -1;
    int64_t p = start;
    do {
        const int64_t a = prv_[p], b = nxt_[nxt_[p]];
        // The edge into p crosses the edge after next. The triangle a, p, b replaces the small
        // loop, and a then links straight to b.
        if (!equals(a, b) && intersects(a, p, nxt_[p], b) && locallyInside(a, b) && locallyInside(b, a)) {
            triangles_.push_back({vid_[a], vid_[p], vid_[b]});
            const int64_t next = nxt_[p];
            removeNode(p);
            removeNode(next);
            // Both removed nodes may include start, so the lap restarts from b, which is still in
            // the ring.
            start = p = b;
        }
        p = nxt_[p];
        if (!spend()) break;
    } while (p != start);
    return filterPoints(p);
}

void EarClipper::splitEarcut(int64_t start, int depth) {
    if (depth > 63) {
        fanFallback(start);
        return;
    }
    int64_t a = start;
    do {
        int64_t b = nxt_[nxt_[a]];
        while (b != prv_[a]) {
            if (work_ < 1) {
                fanFallback(start);
                return;
            }
            --work_;
            if (vid_[a] != vid_[b] && isValidDiagonal(a, b)) {
                // Only the first valid diagonal is used; each half starts again at pass 0 and
                // finds its own splits.
                int64_t c = splitPolygon(a, b);
                const int64_t a2 = filterPoints(a, nxt_[a]);
                const int64_t c2 = filterPoints(c, nxt_[c]);
                earcutLinked(a2, 0, depth + 1);
                earcutLinked(c2, 0, depth + 1);
                return;
            }
            b = nxt_[b];
        }
        a = nxt_[a];
    } while (a != start);
    fanFallback(start);
}

// Cuts the ring in two by doubling both ends. With ring 0 to 5, a 0 and b 3, one ring becomes 0,
// 3, 4, 5 and the other 0', 1, 2, 3', returned through its copy of b. The old neighbours must be
// read before any link changes.
int64_t EarClipper::splitPolygon(int64_t a, int64_t b) {
    const int64_t a2 = duplicateNode(a), b2 = duplicateNode(b);
    const int64_t an = nxt_[a], bp = prv_[b];
    nxt_[a] = b, prv_[b] = a;
    nxt_[a2] = an, prv_[an] = a2;
    nxt_[b2] = a2, prv_[a2] = b2;
    nxt_[bp] = b2, prv_[b2] = bp;
    return b2;
}

void EarClipper::fanFallback(int64_t start) {
    if (start < 0) return;
    std::vector<int64_t> ring;
    // The cap ends the walk if the links never lead back to start.
    const size_t cap = px_.size() + 4;
    int64_t p = start;
    do {
        ring.push_back(p);
        p = nxt_[p];
    } while (p != start && p >= 0 && ring.size() < cap);
    if (ring.size() < 3) return;
    float S = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const int64_t u = ring[i], v = ring[(i + 1) % ring.size()];
        S += px_[u] * py_[v] - px_[v] * py_[u];
    }
    // Rings with zero or reversed area are dropped, so the fan never adds a ring of the wrong
    // winding.
    if (!(S > 0)) return;
    usedFanFallback_ = true;
    // Four nodes give (0,1,2) and (0,2,3). A fan matches the outline exactly only for a convex
    // ring, and the flag lets the caller know it was used.
    for (size_t k = 1; k + 1 < ring.size(); ++k) triangles_.push_back({vid_[ring[0]], vid_[ring[k]], vid_[ring[k + 1]]});
}

namespace AnnotGeometryBuilder {

EarcutResult earcutWithFlag(const std::vector<Point>& pts) {
    if (pts.size() < 3) return {};
    std::vector<int64_t> kept;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (!kept.empty()) {
            // Compared with the last point kept, not the one just before, so a run of tiny steps
            // cannot slip through as separate points.
            const Point& last = pts[size_t(kept.back())];
            if (std::fabs(pts[i].x - last.x) <= 1e-6f && std::fabs(pts[i].y - last.y) <= 1e-6f) continue;
        }
        kept.push_back(int64_t(i));
    }
    if (kept.size() < 2) return {};
    {
        const Point& first = pts[size_t(kept.front())];
        const Point& last = pts[size_t(kept.back())];
        // A closed outline may repeat its first point at the end; the ring closes by itself, so
        // the repeat goes.
        if (std::fabs(first.x - last.x) <= 1e-6f && std::fabs(first.y - last.y) <= 1e-6f) kept.pop_back();
    }
    if (kept.size() < 3) return {};
    float S = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Point& a = pts[size_t(kept[i])];
        const Point& b = pts[size_t(kept[(i + 1) % kept.size()])];
        S += a.x * b.y - b.x * a.y;
    }
    // isEar needs a positive shoelace sum. Only the index list is reversed, so each entry still
    // names its place in pts.
    if (S < 0) std::reverse(kept.begin(), kept.end());
    std::vector<EarClipper::Input> input;
    input.reserve(kept.size());
    for (int64_t k : kept) input.push_back({pts[size_t(k)].x, pts[size_t(k)].y, k});
    EarClipper clipper(input);
    clipper.run();
    return {clipper.triangles(), clipper.usedFanFallback()};
}

std::vector<std::array<int64_t, 3>> earcut(const std::vector<Point>& pts) { return earcutWithFlag(pts).triangles; }

}  // namespace AnnotGeometryBuilder
}  // namespace kestrilo
