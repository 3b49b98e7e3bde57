/*
 * Rebuilds, measures, scales, shifts and tidies the coordinates of polygon and bezier annotations.
 * A polygon keeps its geometry in points, while a bezier may hold it twice, as commands and as
 * nodes with handles. Scaling and shifting therefore apply one map to both bezier lists, and
 * dropping a repeated node regenerates the commands from the nodes that remain. Incomplete points
 * and absent coordinates are passed over or left as they are.
 */
#include "layout_editing/VectorPoints.h"

#include "annotations/ParametricShape.h"
#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

// A handle counts only when it has both numbers; this test guards the unchecked [0] and [1] reads
// further down.
bool hasHandle(const std::optional<std::vector<double>>& h) { return h && h->size() >= 2; }

}  // namespace

std::vector<BezierNode> bezierNodesFromCommands(const std::vector<BezierCmd2>& commands,
                                                const std::vector<BezierNode>& previous, bool keepPrevious,
                                                std::optional<size_t> insertedIndex, const std::string& insertedMode) {
    std::vector<BezierNode> out;
    for (size_t c = 0; c < commands.size(); ++c) {
        const BezierCmd2& cmd = commands[c];
        // A later command without an end point gives no node, so the node position n can fall
        // behind the command index c.
        if (c > 0 && !(cmd.x && cmd.y)) continue;
        const size_t n = out.size();
        // With an insert at 2, nodes 0 and 1 read previous 0 and 1, node 2 reads previous 1 and
        // node 3 reads previous 2.
        const size_t prevIndex = (insertedIndex && n >= *insertedIndex) ? n - 1 : n;
        // For an insert at 0, n - 1 wraps round to the largest size_t, so node 0 is explicitly
        // given no predecessor and starts as "free".
        const bool havePrevious = !(insertedIndex && n >= *insertedIndex && n == 0) && prevIndex < previous.size();
        BezierNode node;
        node.x = cmd.x;
        node.y = cmd.y;
        if (keepPrevious && havePrevious) {
            const BezierNode& p = previous[prevIndex];
            node.mode = p.mode.value_or("free");
            if (hasHandle(p.inCtrl)) node.inCtrl = p.inCtrl;
            if (hasHandle(p.outCtrl)) node.outCtrl = p.outCtrl;
        } else {
            node.mode = "free";
        }
        out.push_back(std::move(node));
    }
    // Handles by list position: node i pairs with command i, as the editor reads them.
    for (size_t i = 0; i < out.size(); ++i) {
        // In a "C" command the second control point belongs to the command's own end, so it
        // arrives at node i; the first control point of the next command leaves node i.
        if (i > 0 && i < commands.size() && commandLetter(commands[i]) == "C" && commands[i].x2 && commands[i].y2)
            out[i].inCtrl = std::vector<double>{*commands[i].x2, *commands[i].y2};
        if (i + 1 < commands.size() && commandLetter(commands[i + 1]) == "C" && commands[i + 1].x1 &&
            commands[i + 1].y1)
            out[i].outCtrl = std::vector<double>{*commands[i + 1].x1, *commands[i + 1].y1};
    }
    // Done last so that it overrides the mode copied from the previous nodes; an index past the
    // end changes nothing.
    if (insertedIndex && *insertedIndex < out.size()) out[*insertedIndex].mode = insertedMode;
    return out;
}

std::optional<PointsBounds> vectorPointsBounds(const Annotation& a) {
    if (a.type == "polygon") {
        // A first point that is incomplete gives no bounds, even if later ones are complete.
        // Passing this test also means at least one point replaces the infinities below.
        if (!a.points || a.points->empty() || a.points->front().size() < 2) return std::nullopt;
        PointsBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& p : *a.points) {
            if (p.size() < 2) continue;
            b.l = std::min(b.l, p[0]), b.r = std::max(b.r, p[0]);
            b.t = std::min(b.t, p[1]), b.b = std::max(b.b, p[1]);
        }
        return b;
    }
    if (a.type == "bezier" && a.commands) {
        const std::optional<PointBox> box = commandPointBounds(*a.commands);
        if (!box) return std::nullopt;
        return PointsBounds{box->minX, box->minY, box->maxX, box->maxY};
    }
    return std::nullopt;
}

void rescaleVectorPoints(Annotation& target, const Annotation& source, PointsBounds bounds, double newW, double newH) {
    // The floor of 0.01 keeps the divisions finite for a flat shape. A horizontal line scaled to
    // height 50 gets sy = 5000, but each of its points has v equal to bounds.t, so it stays where
    // it is.
    const double oldW = std::max(bounds.r - bounds.l, 0.01), oldH = std::max(bounds.b - bounds.t, 0.01);
    Annotation copy = source;
    // Tried on a copy, so the source stays as it was and the target receives just the three
    // geometry fields. When the call returns false the copy is dropped and plain scaling follows.
    if (ParametricShapeEdit::rescale(copy, {bounds.l, bounds.t, oldW, oldH}, newW, newH)) {
        target.points = std::move(copy.points);
        target.commands = std::move(copy.commands);
        target.nodes = std::move(copy.nodes);
        return;
    }
    const double sx = newW / oldW, sy = newH / oldH;
    // The left edge is the fixed point: with l = 10 and a width going from 100 to 200, v = 60
    // becomes 10 + 2 * 50 = 110, and v = 10 stays 10.
    const std::function<double(double)> X = [&](double v) { return bounds.l + sx * (v - bounds.l); };
    const std::function<double(double)> Y = [&](double v) { return bounds.t + sy * (v - bounds.t); };
    if (target.type == "polygon") {
        if (!source.points) return;
        std::vector<std::vector<double>> pts = *source.points;
        mapPolygonPoints(pts, X, Y);
        target.points = std::move(pts);
        return;
    }
    if (target.type != "bezier") return;
    // Coordinates are read from the source, not the target, so repeated calls with one separate
    // source do not compound the scale.
    if (source.commands) {
        std::vector<BezierCmd2> cmds = *source.commands;
        mapCommandCoordinates(cmds, X, Y);
        target.commands = std::move(cmds);
    }
    if (source.nodes) {
        std::vector<BezierNode> nodes = *source.nodes;
        for (BezierNode& n : nodes) {
            if (n.x) n.x = X(*n.x);
            if (n.y) n.y = Y(*n.y);
            if (hasHandle(n.inCtrl)) n.inCtrl = std::vector<double>{X((*n.inCtrl)[0]), Y((*n.inCtrl)[1])};
            if (hasHandle(n.outCtrl)) n.outCtrl = std::vector<double>{X((*n.outCtrl)[0]), Y((*n.outCtrl)[1])};
        }
        target.nodes = std::move(nodes);
    }
}

void mapCommandCoordinates(std::vector<BezierCmd2>& commands, const std::function<double(double)>& X,
                           const std::function<double(double)>& Y) {
    for (BezierCmd2& c : commands) {
        for (OptionalNumber* v : {&c.x, &c.x1, &c.x2})
            if (*v) **v = X(**v);
        for (OptionalNumber* v : {&c.y, &c.y1, &c.y2})
            if (*v) **v = Y(**v);
    }
}

void mapPolygonPoints(std::vector<std::vector<double>>& points, const std::function<double(double)>& X,
                      const std::function<double(double)>& Y) {
    // The braced list is built from the old p before p is replaced, so both reads see the original
    // numbers; extra numbers in the point are dropped.
    for (std::vector<double>& p : points)
        if (p.size() >= 2) p = {X(p[0]), Y(p[1])};
}

void translateVectorPoints(Annotation& a, double dx, double dy) {
    if (a.type == "polygon") {
        if (!a.points) return;
        for (auto&& p : *a.points)
            if (p.size() >= 2) p = {p[0] + dx, p[1] + dy};
        return;
    }
    if (a.type != "bezier") return;
    // Takes each optional coordinate by reference and leaves an absent one absent, so no
    // coordinate is invented at dx or dy.
    const auto move = [](auto& v, double d) {
        if (v) *v += d;
    };
    if (a.commands)
        for (BezierCmd2& c : *a.commands) {
            move(c.x, dx), move(c.x1, dx), move(c.x2, dx);
            move(c.y, dy), move(c.y1, dy), move(c.y2, dy);
        }
    if (a.nodes)
        for (BezierNode& n : *a.nodes) {
            move(n.x, dx), move(n.y, dy);
            if (hasHandle(n.inCtrl)) (*n.inCtrl)[0] += dx, (*n.inCtrl)[1] += dy;
            if (hasHandle(n.outCtrl)) (*n.outCtrl)[0] += dx, (*n.outCtrl)[1] += dy;
        }
}

// A bezier with two or more nodes is judged by its nodes alone; anything else falls through to the
// points list. At most one repeat is removed per call.
void finishDraftBezier(Annotation& a) {
    const auto near = [](double a0, double a1, double b0, double b1) {
        return std::fabs(a0 - b0) < 0.001 && std::fabs(a1 - b1) < 0.001;
    };
    if (a.type == "bezier" && a.nodes && a.nodes->size() >= 2) {
        std::vector<BezierNode>& nodes = *a.nodes;
        const BezierNode& p = nodes[nodes.size() - 2];
        const BezierNode& q = nodes.back();
        // A missing coordinate compares as 0. Handles are not compared, so those of the dropped
        // node go with it.
        if (near(p.x.value_or(0), p.y.value_or(0), q.x.value_or(0), q.y.value_or(0))) {
            nodes.pop_back();
            // Without this the commands would still end with the segment to the dropped node.
            a.commands = bezierCommandsFromNodes(nodes, a.closed.value_or(false));
        }
        return;
    }
    if (!a.points || a.points->size() < 2) return;
    PolygonPoints& pts = *a.points;
    const auto p = pts[pts.size() - 2];
    const auto q = pts.back();
    if (p.size() >= 2 && q.size() >= 2 && near(p[0], p[1], q[0], q[1])) pts.pop_back();
}

std::pair<BezierCmd2, BezierCmd2> insertBezierCommandPoint(const BezierCmd2& c, double sx, double sy, double t) {
    struct P {
        double x, y;
    };
    const auto lerp = [t](P a, P b) { return P{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; };
    const P p0{sx, sy}, p1{c.x1.value_or(0), c.y1.value_or(0)}, p2{c.x2.value_or(0), c.y2.value_or(0)},
        p3{c.x.value_or(0), c.y.value_or(0)};
    // Example with t = 0.5, start (0,0), controls (0,10) and (10,10), end (10,0): q0 = (0,5), q1 =
    // (5,10), q2 = (10,5), then r0 = (2.5,7.5), r1 = (7.5,7.5) and the split point s = (5,7.5).
    const P q0 = lerp(p0, p1), q1 = lerp(p1, p2), q2 = lerp(p2, p3);
    const P r0 = lerp(q0, q1), r1 = lerp(q1, q2);
    const P s = lerp(r0, r1);
    // The halves meet at s, which lies on the line from r0 to r1, so the join stays smooth and the
    // pair traces the same curve to the same end.
    return {cubicCommand(q0.x, q0.y, r0.x, r0.y, s.x, s.y), cubicCommand(r1.x, r1.y, q2.x, q2.y, p3.x, p3.y)};
}

}  // namespace kestrilo
