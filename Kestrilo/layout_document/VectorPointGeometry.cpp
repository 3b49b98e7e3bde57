#include "layout_document/VectorPointGeometry.h"

#include "annotations/BlockArrowGeometry.h"
#include "annotations/ParametricShape.h"
#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {

namespace {

bool isCubic(const BezierCmd2& c) { return commandLetter(c) == "C"; }

std::optional<std::vector<double>> handleOf(const std::optional<std::vector<double>>& h) {
    if (h && h->size() >= 2) return h;
    return std::nullopt;
}

struct Extent {
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    bool any = false;
    void add(double x, double y) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        any = true;
    }
};

}  // namespace

std::vector<BezierNode> bezierNodesFromCommands(const std::vector<BezierCmd2>& commands,
                                                const std::vector<BezierNode>& previous, bool keepPrevious,
                                                std::optional<size_t> insertedIndex, const std::string& insertedMode) {
    std::vector<BezierNode> nodes;
    std::vector<size_t> commandOf;  // the command each node stands for
    for (size_t i = 0; i < commands.size(); ++i) {
        const BezierCmd2& c = commands[i];
        if (i > 0 && !(c.x && c.y)) continue;
        const size_t n = nodes.size();
        // Past an inserted node, the previous list is one behind.
        std::optional<size_t> priorIndex = n;
        if (insertedIndex && n >= *insertedIndex) priorIndex = n > 0 ? std::optional<size_t>(n - 1) : std::nullopt;
        const BezierNode* prior = priorIndex && *priorIndex < previous.size() ? &previous[*priorIndex] : nullptr;
        BezierNode node;
        node.x = c.x;
        node.y = c.y;
        if (keepPrevious && prior) {
            node.mode = prior->mode.value_or("free");
            node.inCtrl = handleOf(prior->inCtrl);
            node.outCtrl = handleOf(prior->outCtrl);
        } else {
            node.mode = "free";
        }
        nodes.push_back(std::move(node));
        commandOf.push_back(i);
    }
    for (size_t k = 0; k < nodes.size(); ++k) {
        const size_t i = commandOf[k];
        const BezierCmd2& own = commands[i];
        if (i > 0 && isCubic(own) && own.x2 && own.y2) nodes[k].inCtrl = std::vector<double>{*own.x2, *own.y2};
        if (i + 1 < commands.size()) {
            const BezierCmd2& next = commands[i + 1];
            if (isCubic(next) && next.x1 && next.y1) nodes[k].outCtrl = std::vector<double>{*next.x1, *next.y1};
        }
    }
    if (insertedIndex && *insertedIndex < nodes.size()) nodes[*insertedIndex].mode = insertedMode;
    return nodes;
}

std::optional<VectorPointBounds> vectorPointsBounds(const Annotation& a) {
    Extent e;
    if (a.type == "polygon") {
        if (!a.points || a.points->empty() || a.points->front().size() < 2) return std::nullopt;
        for (const std::vector<double>& p : *a.points)
            if (p.size() >= 2) e.add(p[0], p[1]);
    } else if (a.type == "bezier") {
        if (!a.commands) return std::nullopt;
        for (const BezierCmd2& c : *a.commands) {
            if (c.x && c.y) e.add(*c.x, *c.y);
            if (c.x1 && c.y1) e.add(*c.x1, *c.y1);
            if (c.x2 && c.y2) e.add(*c.x2, *c.y2);
        }
    }
    if (!e.any) return std::nullopt;
    return VectorPointBounds{e.l, e.t, e.r, e.b};
}

void rescaleVectorPoints(Annotation& target, const Annotation& source, double l, double t, double r, double b,
                         double newW, double newH) {
    const double oldW = std::max(r - l, 0.01), oldH = std::max(b - t, 0.01);
    Annotation rebuilt = source;
    if (ParametricShapeEdit::rescale(rebuilt, {l, t, oldW, oldH}, newW, newH)) {
        target.points = rebuilt.points;
        target.commands = rebuilt.commands;
        target.nodes = rebuilt.nodes;
        return;
    }
    const double sx = newW / oldW, sy = newH / oldH;
    const auto X = [&](double v) { return l + sx * (v - l); };
    const auto Y = [&](double v) { return t + sy * (v - t); };
    const auto mapX = [&](std::optional<double>& v) { if (v) v = X(*v); };
    const auto mapY = [&](std::optional<double>& v) { if (v) v = Y(*v); };
    const auto mapHandle = [&](std::optional<std::vector<double>>& h) {
        if (h && h->size() >= 2) h = std::vector<double>{X((*h)[0]), Y((*h)[1])};
    };
    if (target.type == "polygon") {
        if (!source.points) return;
        std::vector<std::vector<double>> points = *source.points;
        for (std::vector<double>& p : points)
            if (p.size() >= 2) p = {X(p[0]), Y(p[1])};
        target.points = std::move(points);
    } else if (target.type == "bezier") {
        if (source.commands) {
            std::vector<BezierCmd2> commands = *source.commands;
            for (BezierCmd2& c : commands) mapX(c.x), mapX(c.x1), mapX(c.x2), mapY(c.y), mapY(c.y1), mapY(c.y2);
            target.commands = std::move(commands);
        }
        if (source.nodes) {
            std::vector<BezierNode> nodes = *source.nodes;
            for (BezierNode& n : nodes) mapX(n.x), mapY(n.y), mapHandle(n.inCtrl), mapHandle(n.outCtrl);
            target.nodes = std::move(nodes);
        }
    }
}

void translateVectorPoints(Annotation& a, double dx, double dy) {
    const auto move = [](std::optional<double>& v, double d) { if (v) *v += d; };
    const auto moveHandle = [&](std::optional<std::vector<double>>& h) {
        if (h && h->size() > 1) (*h)[0] += dx, (*h)[1] += dy;
    };
    if (a.type == "polygon") {
        if (!a.points) return;
        for (std::vector<double>& p : *a.points)
            if (p.size() >= 2) p = {p[0] + dx, p[1] + dy};
    } else if (a.type == "bezier") {
        if (a.commands)
            for (BezierCmd2& c : *a.commands)
                move(c.x, dx), move(c.x1, dx), move(c.x2, dx), move(c.y, dy), move(c.y1, dy), move(c.y2, dy);
        if (a.nodes)
            for (BezierNode& n : *a.nodes) move(n.x, dx), move(n.y, dy), moveHandle(n.inCtrl), moveHandle(n.outCtrl);
    }
}

void finishDraftBezier(Annotation& a) {
    const auto near = [](double ax, double ay, double bx, double by) {
        return std::fabs(ax - bx) < 0.001 && std::fabs(ay - by) < 0.001;
    };
    if (a.type == "bezier" && a.nodes && a.nodes->size() >= 2) {
        const BezierNode& last = a.nodes->back();
        const BezierNode& before = (*a.nodes)[a.nodes->size() - 2];
        if (!near(last.x.value_or(0), last.y.value_or(0), before.x.value_or(0), before.y.value_or(0))) return;
        a.nodes->pop_back();
        a.commands = bezierCommandsFromNodes(*a.nodes, a.closed.value_or(false));
        return;
    }
    if (!a.points || a.points->size() < 2) return;
    const std::vector<double>& last = a.points->back();
    const std::vector<double>& before = (*a.points)[a.points->size() - 2];
    if (last.size() >= 2 && before.size() >= 2 && near(last[0], last[1], before[0], before[1])) a.points->pop_back();
}

std::pair<BezierCmd2, BezierCmd2> insertBezierCommandPoint(const BezierCmd2& c, double sx, double sy, double t) {
    struct P {
        double x, y;
    };
    const auto lerp = [t](P a, P b) { return P{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; };
    const P p0{sx, sy}, p1{c.x1.value_or(0), c.y1.value_or(0)}, p2{c.x2.value_or(0), c.y2.value_or(0)},
        p3{c.x.value_or(0), c.y.value_or(0)};
    const P q0 = lerp(p0, p1), q1 = lerp(p1, p2), q2 = lerp(p2, p3);
    const P r0 = lerp(q0, q1), r1 = lerp(q1, q2);
    const P s = lerp(r0, r1);
    const auto cubic = [](P a, P b, P end) {
        BezierCmd2 out;
        out.cmd = "C";
        out.x1 = a.x, out.y1 = a.y, out.x2 = b.x, out.y2 = b.y, out.x = end.x, out.y = end.y;
        return out;
    };
    return {cubic(q0, r0, s), cubic(r1, q2, p3)};
}

void blockArrowPoints(Annotation& a, double x, double y, double w, double h) {
    double shaft = 0.5, head = 0.4;
    if (const auto params = BlockArrowGeometry::parse(a.points)) {
        shaft = params->shaftRatio;
        head = params->headRatio;
    }
    blockArrowPointsWithRatios(a, x, y, w, h, shaft, head);
}

void blockArrowPointsWithRatios(Annotation& a, double x, double y, double w, double h, double shaft, double head) {
    const double W = w >= 1 ? w : 1, H = h >= 1 ? h : 1;  // NaN fails the test too
    const auto clampRatio = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.02, 1.0) : 0.5; };
    shaft = clampRatio(shaft);
    head = clampRatio(head);
    const double g = (H - H * shaft) / 2, L = W * head, xh = x + W - L;
    a.points = std::vector<std::vector<double>>{{x, y + g},      {xh, y + g},         {xh, y}, {x + W, y + H / 2},
                                                {xh, y + H},     {xh, y + H - g},     {x, y + H - g}};
}

}  // namespace kestrilo
