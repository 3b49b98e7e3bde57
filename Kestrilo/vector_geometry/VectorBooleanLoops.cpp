// Boundary pieces chained into loops, and loops written as closed bezier annotations.
#include "foundation/NumberText.h"
#include "vector_geometry/BezierPaths.h"
#include "vector_geometry/VectorBoolean.h"

#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace kestrilo::VectorBoolean {

namespace {

double roundThousandths(double v) { return std::round(v * 1000) / 1000; }

// Two points share a key when both rounded coordinates are the same double (negative zero apart
// from zero), exactly as their shortest texts would compare; all NaNs read alike as "nan" does.
struct LoopPointKey {
    uint64_t x, y;
    friend bool operator==(const LoopPointKey&, const LoopPointKey&) = default;
};
struct LoopPointKeyHash {
    // Without the multiplication every point with x equal to y would hash to zero, since a value
    // xor itself is zero. The product may wrap, which is defined for unsigned integers.
    size_t operator()(const LoopPointKey& k) const { return std::hash<uint64_t>{}(k.x * 0x9E3779B97F4A7C15ULL ^ k.y); }
};

uint64_t keyBits(double v) {
    const double r = roundThousandths(v);
    // NaN has many bit patterns; using a single one keeps the bitwise key comparison consistent.
    if (std::isnan(r)) return 0x7FF8000000000000ULL;
    // The sign bit survives the cast: -0.0002 rounds to negative zero and so gets another key than
    // 0.0002.
    return std::bit_cast<uint64_t>(r);
}

LoopPointKey loopKey(GeoPoint p) { return {keyBits(p.x), keyBits(p.y)}; }

// SegEnds and PieceEnds offer the same static functions, which lets chainPieces and loopAnnotation
// work on either piece type without knowing its fields.
struct SegEnds {
    static GeoPoint start(const GSeg& s) { return s.p0; }
    static GeoPoint end(const GSeg& s) { return s.p1; }
    // The derivative of a cubic at t = 0 is three times c1 - p0. It is zero when the control point
    // sits on the end point, a case chainPieces has to allow for.
    static GeoPoint startDir(const GSeg& s) { return s.isCubic() ? 3.0 * (s.c1 - s.p0) : s.p1 - s.p0; }
    static GeoPoint endDir(const GSeg& s) { return s.isCubic() ? 3.0 * (s.p1 - s.c2) : s.p1 - s.p0; }
    static bool curved(const GSeg& s) { return s.isCubic(); }
};

// Derivative of the ellipse at the parametric angle, turned into layout axes. A piece whose a1 is
// below a0 runs backwards, so its direction is negated to point along the travel.
GeoPoint arcDirection(const Piece& p, double angle) {
    const EllipseShapeData& e = p.ellipse;
    const double u = -e.rx * std::sin(angle), v = e.ry * std::cos(angle);
    GeoPoint d{u * e.cosr - v * e.sinr, u * e.sinr + v * e.cosr};
    if (p.a1 < p.a0) d = -1.0 * d;
    return d;
}

struct PieceEnds {
    static GeoPoint start(const Piece& s) { return s.p0; }
    static GeoPoint end(const Piece& s) { return s.p1; }
    static GeoPoint startDir(const Piece& s) { return s.isArc() ? arcDirection(s, s.a0) : s.p1 - s.p0; }
    static GeoPoint endDir(const Piece& s) { return s.isArc() ? arcDirection(s, s.a1) : s.p1 - s.p0; }
    static bool curved(const Piece& s) { return s.isArc(); }
};

// Greedy chaining: from each unused piece, follow pieces whose start matches the current end until
// the chain returns to its start or finds no successor. Every piece lands in exactly one chain,
// and a chain that never closes is still returned.
template <class Ends, class T>
std::vector<std::vector<T>> chainPieces(const std::vector<T>& pieces, double tol) {
    const size_t n = pieces.size();
    std::unordered_map<LoopPointKey, std::vector<size_t>, LoopPointKeyHash> byStart;
    // Indexes are added in ascending order, which is what settles ties below in favour of the
    // earlier piece.
    for (size_t i = 0; i < n; ++i) byStart[loopKey(Ends::start(pieces[i]))].push_back(i);
    std::vector<char> used(n, 0);
    std::vector<std::vector<T>> loops;
    for (size_t s = 0; s < n; ++s) {
        if (used[s]) continue;
        std::vector<T> chain;
        const GeoPoint start = Ends::start(pieces[s]);
        size_t current = s;
        for (size_t step = 0; step < n + 8; ++step) {
            if (used[current]) break;
            used[current] = 1;
            chain.push_back(pieces[current]);
            const GeoPoint e = Ends::end(pieces[current]);
            // Closure is tested before looking for a successor, so a single piece whose ends lie
            // within tol forms a loop by itself.
            if (distance(e, start) <= tol) break;
            const auto found = byStart.find(loopKey(e));
            if (found == byStart.end()) break;
            const GeoPoint d = Ends::endDir(pieces[current]);
            // The most nearly straight continuation; the first in table order on ties.
            std::optional<size_t> best;
            double bestCos = -std::numeric_limits<double>::infinity();
            for (size_t candidate : found->second) {
                // Sharing a rounded key is not enough; the real distance must also pass. The
                // negated comparison turns away NaN distances too.
                if (used[candidate] || !(distance(Ends::start(pieces[candidate]), e) <= tol)) continue;
                const GeoPoint w = Ends::startDir(pieces[candidate]);
                double norm = length(d) * length(w);
                // A zero direction vector then scores a cosine of 0, like a right-angle turn,
                // instead of dividing by zero.
                if (norm == 0) norm = 1;
                double c = dot(d, w) / norm;
                // NaN ranks last but can still win when it is the sole candidate, because the
                // first one is taken whatever its score.
                if (std::isnan(c)) c = -std::numeric_limits<double>::infinity();
                if (!best || c > bestCos) {
                    best = candidate;
                    bestCos = c;
                }
            }
            if (!best) break;
            current = *best;
        }
        if (!chain.empty()) loops.push_back(std::move(chain));
    }
    return loops;
}

// The loop must not be empty, as its front piece supplies the opening M command and the first
// node.
template <class Ends, class T, class AppendCommands>
Annotation loopAnnotation(const std::vector<T>& loop, const std::string& color, double size, AppendCommands append) {
    std::vector<BezierCmd2> commands;
    commands.push_back(pointCommand("M", Ends::start(loop.front())));
    for (const T& piece : loop) append(piece, commands);
    std::vector<GeoPoint> nodePoints;
    nodePoints.push_back(Ends::start(loop.front()));
    for (const T& piece : loop) nodePoints.push_back(Ends::end(piece));
    // The end of a closed loop repeats its start: four pieces collect five points and keep four
    // nodes. An open chain keeps the extra end point.
    if (nodePoints.size() >= 2 && distance(nodePoints.back(), nodePoints.front()) <= 0.08) nodePoints.pop_back();
    const size_t m = loop.size();
    std::vector<BezierNode> nodes;
    for (size_t k = 0; k < nodePoints.size(); ++k) {
        BezierNode node;
        node.x = nodePoints[k].x;
        node.y = nodePoints[k].y;
        // Node k joins piece k - 1 to piece k, cyclically; for node 0 of four pieces the second
        // index is (0 + 4 - 1 + 4) % 4 = 3. Both neighbours must be curved for a smooth node,
        // whatever the angle between them.
        const bool smooth = Ends::curved(loop[k % m]) && Ends::curved(loop[(k + m - 1 + m) % m]);
        node.mode = smooth ? "smooth" : "corner";
        nodes.push_back(node);
    }
    Annotation out;
    out.type = "bezier";
    out.color = color;
    out.size = size;
    out.fillColor = "transparent";
    out.closed = true;
    out.commands = std::move(commands);
    out.nodes = std::move(nodes);
    return out;
}

}  // namespace

// Uses the same rounding as loopKey, but yields text for callers outside this chain builder.
std::string pointKey(GeoPoint p) {
    return NumberText::description(roundThousandths(p.x)) + "," + NumberText::description(roundThousandths(p.y));
}

std::vector<std::vector<GSeg>> buildLoops(const std::vector<GSeg>& pieces, double tolerance) {
    return chainPieces<SegEnds>(pieces, tolerance);
}

std::vector<std::vector<Piece>> buildPieceLoops(const std::vector<Piece>& pieces, double tolerance) {
    return chainPieces<PieceEnds>(pieces, tolerance);
}

Annotation bezierFromLoop(const std::vector<GSeg>& loop, const std::string& color, double size) {
    return loopAnnotation<SegEnds>(loop, color, size, [](const GSeg& s, std::vector<BezierCmd2>& out) {
        if (!s.isCubic()) {
            out.push_back(pointCommand("L", s.p1));
            return;
        }
        BezierCmd2 c = pointCommand("C", s.p1);
        c.x1 = s.c1.x;
        c.y1 = s.c1.y;
        c.x2 = s.c2.x;
        c.y2 = s.c2.y;
        out.push_back(c);
    });
}

Annotation bezierFromPieceLoop(const std::vector<Piece>& loop, const std::string& color, double size) {
    return loopAnnotation<PieceEnds>(loop, color, size, [](const Piece& p, std::vector<BezierCmd2>& out) {
        if (!p.isArc()) {
            out.push_back(pointCommand("L", p.p1));
            return;
        }
        // One arc may add several commands, yet loopAnnotation still makes its nodes from piece
        // ends alone.
        for (const BezierCmd2& c : arcCommands(p.ellipse, p.a0, p.a1)) out.push_back(c);
    });
}

}  // namespace kestrilo::VectorBoolean
