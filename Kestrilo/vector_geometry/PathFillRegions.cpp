#include "vector_geometry/PathFillRegions.h"

#include "vector_geometry/GeoDetail.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kestrilo::PathFillRegions {

namespace {

using geodetail::shoelaceSum;

double triangleArea(GeoPoint p, GeoPoint q, GeoPoint r) { return (q.y - p.y) * (r.x - q.x) - (q.x - p.x) * (r.y - q.y); }

bool locallyInside(const std::vector<GeoPoint>& o, size_t j, GeoPoint h) {
    const size_t n = o.size();
    const GeoPoint prev = o[(j + n - 1) % n], cur = o[j], next = o[(j + 1) % n];
    if (triangleArea(prev, cur, next) < 0) return triangleArea(cur, h, next) >= 0 && triangleArea(cur, prev, h) >= 0;
    return triangleArea(cur, h, prev) < 0 || triangleArea(cur, next, h) < 0;
}

bool sectorContainsSector(const std::vector<GeoPoint>& o, size_t m, size_t j) {
    const size_t n = o.size();
    return triangleArea(o[(m + n - 1) % n], o[m], o[(j + n - 1) % n]) < 0 &&
           triangleArea(o[(j + 1) % n], o[m], o[(m + 1) % n]) < 0;
}

int64_t windingNumber(const std::vector<GeoPoint>& poly, GeoPoint s) {
    int64_t w = 0;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const GeoPoint a = poly[i], b = poly[(i + 1) % n];
        const double side = (b.x - a.x) * (s.y - a.y) - (s.x - a.x) * (b.y - a.y);
        if (a.y <= s.y && s.y < b.y && side > 0) ++w;
        else if (b.y <= s.y && s.y < a.y && side < 0) --w;
    }
    return w;
}

}  // namespace

bool crossingContains(const std::vector<GeoPoint>& poly, GeoPoint p) { return geodetail::evenOddContains(poly, p); }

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
            if ((ym < a.y) == (b.y <= ym)) xs.push_back(a.x + (b.x - a.x) * ((ym - a.y) / (b.y - a.y)));
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            if (xs[i + 1] - xs[i] > 1e-6) return GeoPoint{(xs[i] + xs[i + 1]) / 2, ym};
    }
    return std::nullopt;
}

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
    if (!(D > 0)) return std::nullopt;
    std::vector<size_t> edges(n);
    std::iota(edges.begin(), edges.end(), size_t(0));
    const auto edgeLength = [&](size_t i) { return distance(poly[i], poly[(i + 1) % n]); };
    std::vector<double> lengths(n);
    for (size_t i = 0; i < n; ++i) lengths[i] = edgeLength(i);
    const size_t tries = std::min<size_t>(8, n);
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
        const double d = std::max(std::min(D * 0.0001, L * 0.25), 1e-7);
        const GeoPoint N{-(b.y - a.y) / L, (b.x - a.x) / L};
        if (crossingContains(poly, M + d * N)) return M + d * N;
        if (crossingContains(poly, M - d * N)) return M - d * N;
    }
    return scanlineInteriorPoint(poly);
}

std::vector<GeoPoint> ringVertices(GeoPoint start, const std::vector<Cmd>& commands) {
    std::vector<GeoPoint> v{start};
    for (const Cmd& c : commands) v.push_back(c.end);
    if (v.size() > 1 && std::fabs(v.back().x - start.x) < 1e-7 && std::fabs(v.back().y - start.y) < 1e-7) v.pop_back();
    return v;
}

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

std::vector<Region> buildRegions(const std::vector<Ring>& rings, bool evenOdd) {
    std::vector<std::optional<GeoPoint>> interior;
    for (const Ring& r : rings) interior.push_back(interiorPoint(r.flattened));
    std::vector<char> filled(rings.size(), 0);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (!interior[i]) continue;
        if (evenOdd) {
            size_t count = 0;
            for (const Ring& r : rings)
                if (!r.flattened.empty() && crossingContains(r.flattened, *interior[i])) ++count;
            filled[i] = count % 2 == 1;
        } else {
            int64_t sum = 0;
            for (const Ring& r : rings)
                if (r.flattened.size() >= 3) sum += windingNumber(r.flattened, *interior[i]);
            filled[i] = sum != 0;
        }
    }
    std::vector<Region> regions;
    std::vector<double> areas;
    for (size_t i = 0; i < rings.size(); ++i) {
        if (!filled[i] || rings[i].flattened.empty()) continue;
        regions.push_back({rings[i], {}});
        areas.push_back(rings[i].flattened.size() < 3 ? 0 : std::fabs(shoelaceSum(rings[i].flattened)) / 2);
    }
    if (regions.empty()) return regions;
    for (size_t i = 0; i < rings.size(); ++i) {
        if (filled[i] || rings[i].flattened.empty() || !interior[i]) continue;
        std::optional<size_t> best;
        for (size_t r = 0; r < regions.size(); ++r) {
            if (!crossingContains(regions[r].outer.flattened, *interior[i])) continue;
            if (!best || areas[r] < areas[*best]) best = r;
        }
        if (best) regions[*best].holes.push_back(rings[i]);
    }
    return regions;
}

Ring oriented(const Ring& ring, bool positive) {
    const std::vector<GeoPoint> v = ringVertices(ring.start, ring.commands);
    const size_t n = v.size();
    if (n < 3) return ring;
    const double S = shoelaceSum(v);
    if (positive ? S > 0 : S <= 0) return ring;
    std::vector<Cmd> cmds(ring.commands.begin(), ring.commands.begin() + std::min(n, ring.commands.size()));
    while (cmds.size() < n) cmds.push_back(Cmd::line(v[0]));
    std::vector<Cmd> reversedCmds;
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

size_t leftmostVertex(const std::vector<GeoPoint>& v) {
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i].x < v[best].x || (v[i].x == v[best].x && v[i].y < v[best].y)) best = i;
    return best;
}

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
            m = a.x < b.x ? i : (i + 1) % n;
            if (x == hx) return m;
        }
    }
    if (!m) return std::nullopt;
    const double mx = o[*m].x, my = o[*m].y;
    double tanMin = std::numeric_limits<double>::max();
    const GeoPoint A{my <= hy ? qx : hx, hy}, B{mx, my}, C{my <= hy ? hx : qx, hy};
    for (size_t j = 0; j < n; ++j) {
        const GeoPoint p = o[j];
        if (!(p.x < hx && p.x >= mx)) continue;
        const bool inTriangle = (C.x - p.x) * (A.y - p.y) >= (A.x - p.x) * (C.y - p.y) &&
                                (A.x - p.x) * (B.y - p.y) >= (B.x - p.x) * (A.y - p.y) &&
                                (B.x - p.x) * (C.y - p.y) >= (C.x - p.x) * (B.y - p.y);
        if (!inTriangle || !locallyInside(o, j, hp)) continue;
        const double t = std::fabs(hy - p.y) / (hx - p.x);
        if (t < tanMin || (t == tanMin && (p.x > o[*m].x || (p.x == o[*m].x && sectorContainsSector(o, *m, j))))) {
            m = j;
            tanMin = t;
        }
    }
    return m;
}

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
    for (size_t k = 0; k < byDistance.size() && k < 64; ++k) candidates.push_back(byDistance[k]);
    std::optional<size_t> chosen;
    for (size_t c : candidates) {
        const GeoPoint mid = 0.5 * (hp + O[c]);
        if (segmentClear(hp, O[c], current.flattened) && segmentClear(hp, O[c], hole.flattened) &&
            !current.flattened.empty() && crossingContains(current.flattened, mid) &&
            (hole.flattened.empty() || !crossingContains(hole.flattened, mid))) {
            chosen = c;
            break;
        }
    }
    if (!chosen) chosen = found;
    if (!chosen) return std::nullopt;
    const size_t c = *chosen;
    Ring out;
    out.start = current.start;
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
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    for (size_t i : order)
        if (auto bridged = bridgeHole(current, holes[i])) current = std::move(*bridged);
    return current;
}

}  // namespace kestrilo::PathFillRegions
