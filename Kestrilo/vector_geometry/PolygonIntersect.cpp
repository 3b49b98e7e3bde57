/*
 * Intersects two polygons by linking the vertices of each into a ring, splicing their crossings
 * into both rings, then walking from crossing to crossing and changing ring at each one. intersect
 * cleans its inputs and calls greinerHormann until an attempt gives a result; when none does, it
 * tests whether one polygon holds every vertex of the other. Within an attempt the order is fixed:
 * all crossings must be linked before the entry flags are set, and the flags must be set before
 * the walk begins.
 */
#include "vector_geometry/PolygonIntersect.h"

#include "vector_geometry/GeoDetail.h"

#include <cmath>

namespace kestrilo::PolygonIntersect {

namespace {

// Stands for "no link"; a plain polygon vertex keeps it as its neighbour.
constexpr size_t kNoNode = size_t(-1);

struct Node {
    GeoPoint p;
    size_t next = kNoNode, prev = kNoNode;
    bool isIntersection = false;
    // Position of a crossing along the edge it splits, 0 at the start and 1 at the end; it orders
    // several crossings on one edge.
    double alpha = 0;
    // Index of the same crossing's twin in the other polygon's ring.
    size_t neighbour = kNoNode;
    // Direction of the walk when it leaves this crossing: next when true, prev when false.
    bool entry = false;
    bool visited = false;
};

// Both lists live in one pool; a list is named by its head node.
struct NodePool {
    // Links are indexes rather than pointers, so they stay valid when push_back reallocates the
    // vector.
    std::vector<Node> nodes;

    // Appends poly as one ring. The vertices list keeps the original corners in order, which the
    // next links no longer give once crossings are spliced in.
    size_t buildList(const Polygon& poly, std::vector<size_t>& vertices) {
        const size_t head = nodes.size();
        for (size_t i = 0; i < poly.size(); ++i) {
            Node n;
            n.p = poly[i];
            nodes.push_back(n);
            vertices.push_back(head + i);
        }
        for (size_t i = 0; i < poly.size(); ++i) {
            nodes[head + i].next = head + (i + 1) % poly.size();
            // Adding the size before taking 1 keeps the unsigned index from wrapping: vertex 0 of
            // 4 gets (0 + 4 - 1) % 4 = 3.
            nodes[head + i].prev = head + (i + poly.size() - 1) % poly.size();
        }
        return head;
    }

    // Splices n into the edge from vertex a to vertex b, sorted by alpha. With crossings at 0.2
    // and 0.7 present, one at 0.5 stops at 0.7 and is linked just before it.
    void insertIntersection(size_t n, size_t a, size_t b) {
        size_t at = nodes[a].next;
        while (at != b && nodes[at].isIntersection && nodes[at].alpha < nodes[n].alpha) at = nodes[at].next;
        const size_t before = nodes[at].prev;
        nodes[n].prev = before;
        nodes[n].next = at;
        nodes[before].next = n;
        nodes[at].prev = n;
    }
};

}  // namespace

bool pointInPolygon(GeoPoint p, const Polygon& poly) { return geodetail::evenOddContains(poly, p); }

Polygon dedupePoints(const Polygon& points) {
    Polygon out;
    const auto same = [](GeoPoint a, GeoPoint b) { return std::fabs(a.x - b.x) < 1e-7 && std::fabs(a.y - b.y) < 1e-7; };
    for (const GeoPoint& p : points)
        if (out.empty() || !same(p, out.back())) out.push_back(p);
    while (out.size() > 1 && same(out.back(), out.front())) out.pop_back();
    return out;
}

std::optional<std::vector<Polygon>> greinerHormann(const Polygon& S, const Polygon& C) {
    NodePool pool;
    std::vector<size_t> sv, cv;
    const size_t sHead = pool.buildList(S, sv);
    const size_t cHead = pool.buildList(C, cv);
    bool any = false;
    // Edges come from sv and cv, so each pair of original edges is tested once, however many
    // crossings already split them.
    for (size_t i = 0; i < sv.size(); ++i) {
        const size_t s = sv[i], s2 = sv[(i + 1) % sv.size()];
        for (size_t j = 0; j < cv.size(); ++j) {
            const size_t c = cv[j], c2 = cv[(j + 1) % cv.size()];
            const GeoPoint sp = pool.nodes[s].p, cp = pool.nodes[c].p;
            const GeoPoint d1 = pool.nodes[s2].p - sp, d2 = pool.nodes[c2].p - cp, w = cp - sp;
            const double den = d1.x * d2.y - d1.y * d2.x;
            if (std::fabs(den) < 1e-9) {
                // Parallel edges on the same line abandon the attempt, even if they do not
                // overlap; parallel edges on different lines cannot cross and are skipped.
                if (std::fabs(w.x * d1.y - w.y * d1.x) < 1e-9) return std::nullopt;
                continue;
            }
            const double t = (w.x * d2.y - w.y * d2.x) / den;
            const double u = (w.x * d1.y - w.y * d1.x) / den;
            if (!(t >= -1e-7 && t <= 1.0000001 && u >= -1e-7 && u <= 1.0000001)) continue;
            // A crossing at an edge's end would coincide with a vertex and make inside and outside
            // ambiguous. With t = 0.5, u = 1 ends the attempt while u = 0.5 goes on.
            if (t < 1e-7 || t > 0.9999999 || u < 1e-7 || u > 0.9999999) return std::nullopt;
            Node ns, nc;
            ns.p = nc.p = sp + t * d1;
            ns.isIntersection = nc.isIntersection = true;
            ns.alpha = t;
            nc.alpha = u;
            const size_t is = pool.nodes.size();
            pool.nodes.push_back(ns);
            pool.nodes.push_back(nc);
            pool.nodes[is].neighbour = is + 1;
            pool.nodes[is + 1].neighbour = is;
            pool.insertIntersection(is, s, s2);
            pool.insertIntersection(is + 1, c, c2);
            any = true;
        }
    }
    // Without crossings the polygons are nested or apart, so one vertex of each settles it.
    // front() needs non-empty inputs, which intersect ensures.
    if (!any) {
        if (pointInPolygon(S.front(), C)) return std::vector<Polygon>{S};
        if (pointInPolygon(C.front(), S)) return std::vector<Polygon>{C};
        return std::vector<Polygon>{};
    }
    // Starts from whether the head vertex is inside the other polygon and flips at each crossing.
    // A head outside marks the first crossing true, the second false, and so on.
    const auto markEntries = [&](size_t head, bool status) {
        size_t at = head;
        do {
            if (pool.nodes[at].isIntersection) {
                status = !status;
                pool.nodes[at].entry = status;
            }
            at = pool.nodes[at].next;
        } while (at != head);
    };
    markEntries(sHead, pointInPolygon(S.front(), C));
    markEntries(cHead, pointInPolygon(C.front(), S));

    // Shared by every walk of the attempt, so inconsistent links cannot loop forever. Two
    // four-point polygons get 8 * 8 + 64 = 128 steps.
    int64_t budget = 8 * int64_t(S.size() + C.size()) + 64;
    std::vector<Polygon> out;
    for (;;) {
        size_t start = kNoNode;
        size_t at = sHead;
        // Searching the subject's ring is enough, because each crossing has a node there and the
        // walk marks both twins as visited.
        do {
            if (pool.nodes[at].isIntersection && !pool.nodes[at].visited) {
                start = at;
                break;
            }
            at = pool.nodes[at].next;
        } while (at != sHead);
        if (start == kNoNode) return out;
        Polygon poly;
        size_t current = start;
        for (;;) {
            pool.nodes[current].visited = true;
            if (pool.nodes[current].neighbour != kNoNode) pool.nodes[pool.nodes[current].neighbour].visited = true;
            const bool forward = pool.nodes[current].entry;
            // Steps before testing, since current is itself a crossing. The start point is
            // therefore added last, when the walk returns to it.
            do {
                current = forward ? pool.nodes[current].next : pool.nodes[current].prev;
                if (--budget < 0) return std::nullopt;
                poly.push_back(pool.nodes[current].p);
            } while (!pool.nodes[current].isIntersection);
            pool.nodes[current].visited = true;
            const size_t neighbour = pool.nodes[current].neighbour;
            if (neighbour == kNoNode) return std::nullopt;
            current = neighbour;
            if (current == start || current == pool.nodes[start].neighbour) break;
        }
        poly = dedupePoints(poly);
        if (poly.size() >= 3) out.push_back(std::move(poly));
    }
}

std::vector<Polygon> intersect(const Polygon& subjectIn, const Polygon& clipIn) {
    const Polygon subject = dedupePoints(subjectIn), clip = dedupePoints(clipIn);
    if (subject.size() < 3 || clip.size() < 3) return {};
    static constexpr GeoPoint kOffsets[4] = {{0, 0}, {7.3e-5, 1.1e-5}, {-1.9e-5, 6.7e-5}, {4.1e-5, -5.3e-5}};
    for (const GeoPoint& offset : kOffsets) {
        Polygon shifted = clip;
        if (offset.x != 0 || offset.y != 0)
            for (GeoPoint& p : shifted) p = p + offset;
        // An empty list is a settled answer and ends the retries; only an absent result moves on
        // to the next offset.
        if (auto result = greinerHormann(subject, shifted)) return *result;
    }
    bool allIn = true;
    for (const GeoPoint& p : subject) allIn = allIn && pointInPolygon(p, clip);
    if (allIn) return {subject};
    allIn = true;
    for (const GeoPoint& p : clip) allIn = allIn && pointInPolygon(p, subject);
    if (allIn) return {clip};
    return {};
}

}  // namespace kestrilo::PolygonIntersect
