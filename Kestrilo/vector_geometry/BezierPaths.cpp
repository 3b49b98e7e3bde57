/*
 * Converts between drawing commands and editable nodes, and measures the boxes and centres of raw
 * points. A command stores the controls of the segment that arrives at its end point, while a node
 * stores the handles on both its sides, so each conversion pairs neighbouring entries. Missing
 * coordinates are optional values that are tested before a point is used.
 */
#include "vector_geometry/BezierPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace kestrilo {

BezierCmd2 pointCommand(const char* letter, double x, double y) {
    BezierCmd2 c;
    c.cmd = letter;
    c.x = x;
    c.y = y;
    return c;
}

BezierCmd2 cubicCommand(double x1, double y1, double x2, double y2, double x, double y) {
    BezierCmd2 c = pointCommand("C", x, y);
    c.x1 = x1;
    c.y1 = y1;
    c.x2 = x2;
    c.y2 = y2;
    return c;
}

std::string commandLetter(const BezierCmd2& command) {
    std::string letter = command.cmd.value_or("");
    // Only ASCII letters change, so the result does not depend on the locale.
    for (char& c : letter)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return letter;
}

namespace BezierNodeBuilder {

std::vector<BezierNode> nodes(const std::vector<BezierCmd2>& commands, const std::vector<std::string>& modes) {
    if (commands.empty() || !commands.front().x || !commands.front().y) return {};
    // Paths come from importers and hand edits too: letters are taken as written (only upper case
    // counts) and an absent coordinate stays absent, so no node or handle lands on the page origin.
    const auto is = [](const BezierCmd2& c, std::string_view letter) { return c.cmd && *c.cmd == letter; };
    const BezierCmd2& first = commands.front();
    const BezierCmd2& last = commands.back();
    // M (0,0), L (10,0), L (0,0) counts as closed and gives two nodes. A last command without
    // coordinates, such as a bare "Z", leaves the path open and still yields a node of its own.
    const bool closed = commands.size() >= 3 && last.x && last.y && std::fabs(*last.x - *first.x) <= 1e-9 &&
                        std::fabs(*last.y - *first.y) <= 1e-9;
    const size_t count = closed ? commands.size() - 1 : commands.size();
    std::vector<BezierNode> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        BezierNode node;
        node.x = commands[i].x;
        node.y = commands[i].y;
        node.mode = i < modes.size() ? modes[i] : std::string("corner");
        const std::vector<double> ownPoint{node.x.value_or(0), node.y.value_or(0)};
        // On a closed path the merged last command is the one that arrives at node 0, so its
        // second control becomes that node's in-handle.
        const BezierCmd2& arriving = commands[closed && i == 0 ? commands.size() - 1 : i];
        if (is(arriving, "C") && arriving.x2 && arriving.y2) node.inCtrl = std::vector<double>{*arriving.x2, *arriving.y2};
        else if (is(arriving, "L") && (i > 0 || closed)) node.inCtrl = ownPoint;
        // The bound is the command count, not the node count: on a closed path the last node still
        // takes its out-handle from the merged closing command.
        if (i + 1 < commands.size()) {
            const BezierCmd2& leaving = commands[i + 1];
            if (is(leaving, "C") && leaving.x1 && leaving.y1) node.outCtrl = std::vector<double>{*leaving.x1, *leaving.y1};
            else if (is(leaving, "L")) node.outCtrl = ownPoint;
        }
        out.push_back(std::move(node));
    }
    return out;
}

}  // namespace BezierNodeBuilder

std::vector<BezierCmd2> bezierCommandsFromNodes(const std::vector<BezierNode>& nodes, bool closed) {
    // The pointers refer into the caller's list. Later indices count only complete nodes, so a
    // neighbour is the nearest complete one.
    std::vector<const BezierNode*> usable;
    for (const BezierNode& n : nodes)
        if (n.x && n.y) usable.push_back(&n);
    if (usable.empty()) return {};
    const size_t n = usable.size();
    const bool wrap = closed && n >= 3;
    const auto point = [&](size_t i) { return GeoPoint{*usable[i]->x, *usable[i]->y}; };
    const auto neighbour = [&](size_t i, int step) -> size_t {
        // Adding n before the conversion keeps a step of -1 from becoming a huge unsigned number:
        // with n = 4 and i = 0 the sum is 0 + 4 + 3, and the remainder is 3.
        if (wrap) return (i + n + size_t(step + int(n))) % n;
        if (step < 0) return i == 0 ? 0 : i - 1;
        return i + 1 >= n ? n - 1 : i + 1;
    };
    // A node without a mode is smooth here, whereas nodes() writes "corner" when its list of modes
    // runs out.
    const auto isCorner = [](const BezierNode& node) { return node.mode.value_or("smooth") == "corner"; };
    const auto handle = [](const std::optional<std::vector<double>>& h) -> std::optional<GeoPoint> {
        if (h && h->size() >= 2) return GeoPoint{(*h)[0], (*h)[1]};
        return std::nullopt;
    };
    std::vector<BezierCmd2> out;
    BezierCmd2 move;
    move.cmd = "M";
    move.x = point(0).x;
    move.y = point(0).y;
    out.push_back(move);
    // A single usable node gives no segment, only the "M"; two nodes give one segment even when
    // closed is set.
    const size_t segments = wrap ? n : n - 1;
    for (size_t s = 0; s < segments; ++s) {
        const size_t i = s;
        const size_t j = (s + 1) % n;
        const GeoPoint pi = point(i);
        const GeoPoint pj = point(j);
        // For a smooth node at (6,0) with previous point (0,0) and next point (12,6), the control
        // is (6,0) plus a sixth of (12,6), which is (8,1).
        GeoPoint c1 = pi;
        if (auto h = handle(usable[i]->outCtrl)) c1 = *h;
        else if (!isCorner(*usable[i])) c1 = pi + (1.0 / 6.0) * (pj - point(neighbour(i, -1)));
        GeoPoint c2 = pj;
        if (auto h = handle(usable[j]->inCtrl)) c2 = *h;
        else if (!isCorner(*usable[j])) c2 = pj - (1.0 / 6.0) * (point(neighbour(j, +1)) - pi);
        out.push_back(cubicCommand(c1.x, c1.y, c2.x, c2.y, pj.x, pj.y));
    }
    return out;
}

namespace {

struct BoxAccumulator {
    // The other three sides are initialised from l, so l must stay declared first. The inverted
    // infinite box makes the first added point set all four sides.
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    bool any = false;
    void add(double x, double y) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
        any = true;
    }
};

}  // namespace

// Controls count whatever the letter is, unlike in rawBezierCenter. The box encloses the control
// points, so it can be larger than the drawn curve.
std::optional<PointBox> commandPointBounds(const std::vector<BezierCmd2>& commands) {
    BoxAccumulator box;
    for (const BezierCmd2& c : commands) {
        if (c.x && c.y) box.add(*c.x, *c.y);
        if (c.x1 && c.y1) box.add(*c.x1, *c.y1);
        if (c.x2 && c.y2) box.add(*c.x2, *c.y2);
    }
    if (!box.any) return std::nullopt;
    return PointBox{box.l, box.t, box.r, box.b};
}

std::optional<GeoPoint> rawBezierCenter(const std::vector<BezierCmd2>& commands) {
    BoxAccumulator box;
    for (const BezierCmd2& c : commands) {
        if (c.x && c.y) box.add(*c.x, *c.y);
        if (commandLetter(c) == "C") {
            if (c.x1 && c.y1) box.add(*c.x1, *c.y1);
            if (c.x2 && c.y2) box.add(*c.x2, *c.y2);
        }
    }
    if (!box.any) return std::nullopt;
    return GeoPoint{(box.l + box.r) / 2, (box.t + box.b) / 2};
}

std::optional<GeoPoint> rawPointsCenter(const std::vector<std::vector<double>>& points) {
    // Requiring a complete first point guarantees that the box receives at least one point, so the
    // any flag needs no test below.
    if (points.empty() || points.front().size() < 2) return std::nullopt;
    BoxAccumulator box;
    for (const auto& p : points)
        if (p.size() >= 2) box.add(p[0], p[1]);
    return GeoPoint{(box.l + box.r) / 2, (box.t + box.b) / 2};
}

}  // namespace kestrilo
