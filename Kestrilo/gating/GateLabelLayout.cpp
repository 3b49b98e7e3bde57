/*
 * Turns a gate's geometry into a label anchor, an anchor and a text size into a corner, and a
 * plot's label boxes into boxes moved clear of one another. The anchor's flags say which edges of
 * the label its point fixes, and clampedOrigin reads them to find the top-left corner. arrange
 * works on boxes of known size and tests each candidate with intersects. No state is shared; the
 * order of the boxes given to arrange decides which label keeps its place.
 */
#include "gating/GateLabelLayout.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::GateLabelLayout {

std::optional<Anchor> anchor(const GateObj& gate, const PlotAxis& tx, const PlotAxis* ty, const ViewRect& area) {
    const GateGeom& g = gate.geom;
    const std::string& type = gate.type;
    auto X = [&](double v) { return area.x + area.w * tx.toDisp(v); };
    // Display fractions grow upward while view y grows downward, hence 1 minus the fraction: 0.75
    // in an area at y 0 with height 200 gives 50. Without a y axis the result is the area's top
    // edge.
    auto Y = [&](double v) { return ty ? area.y + area.h * (1 - ty->toDisp(v)) : area.y; };
    if (type == "rect" || type == "quad") {
        if (!g.x0 || !g.y1) return std::nullopt;
        return Anchor{X(*g.x0) + 2, Y(*g.y1) - 1, true};
    }
    if (type == "ellipse") {
        if (!g.cx || !g.cy || !g.rx || !g.ry) return std::nullopt;
        const double cx = *g.cx, cy = *g.cy, rx = *g.rx, ry = *g.ry, theta = g.angle.value_or(0.0);
        const double c = std::cos(theta), s = std::sin(theta);
        std::optional<std::pair<double, double>> top;
        // Walks the outline in steps of 7.5 degrees and keeps the highest point, so the label also
        // sits above a rotated ellipse. Centre and radii are taken as display fractions, so tx and
        // ty are not applied.
        for (int i = 0; i <= 48; ++i) {
            const double t = (i / 48.0 + i / 48.0) * M_PI;
            const double u = cx + c * rx * std::cos(t) - s * ry * std::sin(t);
            const double x = area.x + area.w * u;
            const double y = area.y + area.h * ((1 - cy) - (s * rx * std::cos(t) + c * ry * std::sin(t)));
            if (!top || y < top->second) top = {x, y};
        }
        return Anchor{top->first, top->second - 1, true};
    }
    if (type == "poly" || type == "freehand") {
        if (!g.poly || g.poly->empty()) return std::nullopt;
        const auto& first = g.poly->front();
        return Anchor{X(first[0]) + 2, Y(first[1]) - 1, true};
    }
    if (type == "range") {
        if (!g.x0) return std::nullopt;
        return Anchor{X(*g.x0) + 2, area.y + 2, false};
    }
    if (type == "bisector") {
        if (!g.c) return std::nullopt;
        // Each half's label on its own side of the line: "lo" ends left of it, "hi" starts right of it.
        if (g.side == "lo") return Anchor{X(*g.c) - 2, area.y + 2, false, true};
        return Anchor{X(*g.c) + 2, area.y + 2, false};
    }
    return std::nullopt;
}

std::pair<double, double> clampedOrigin(const Anchor& anchor, double textW, double textH, const ViewRect& area) {
    const double left = anchor.right ? anchor.x - textW : anchor.x;
    // The left edge wins when the text is wider than the area: with x 0, width 100 and text 120,
    // min gives at most -20 and max brings it back to 0.
    const double x = std::max(area.x, std::min(left, area.x + area.w - textW));
    const double y = anchor.bottom ? std::max(area.y, anchor.y - textH) : anchor.y;
    return {x, y};
}

bool intersects(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::vector<Box> arrange(const std::vector<Box>& wanted, const ViewRect& area) {
    std::vector<Box> placed;
    placed.reserve(wanted.size());
    const auto free = [&](const Box& b) {
        return std::none_of(placed.begin(), placed.end(), [&](const Box& p) { return intersects(b, p); });
    };
    for (const Box& want : wanted) {
        if (free(want)) {
            placed.push_back(want);
            continue;
        }
        // Places flush against the labels already down, each way, and every pairing of those.
        std::vector<double> xs{want.x}, ys{want.y};
        for (const Box& p : placed) {
            xs.insert(xs.end(), {p.x + p.w, p.x - want.w});
            ys.insert(ys.end(), {p.y + p.h, p.y - want.h});
        }
        std::optional<Box> best;
        double bestDistance = 0;
        // With a 10 by 4 label at (0,0) and an equal one wanted at (5,0), (5,4) is 4 away and
        // (10,0) is 5 away, so it moves down. On a tie the place tried first stays.
        for (double x : xs)
            for (double y : ys) {
                const Box b{x, y, want.w, want.h};
                if (x < area.x || y < area.y || x + b.w > area.x + area.w || y + b.h > area.y + area.h) continue;
                if (!free(b)) continue;
                const double distance = std::hypot(x - want.x, y - want.y);
                if (!best || distance < bestDistance) best = b, bestDistance = distance;
            }
        // The fallback keeps the wanted x and may leave the area, but starts at or below every
        // placed bottom edge, so it covers none.
        if (!best) {
            double bottom = want.y;
            for (const Box& p : placed) bottom = std::max(bottom, p.y + p.h);
            best = Box{want.x, bottom, want.w, want.h};
        }
        placed.push_back(*best);
    }
    return placed;
}

std::string percentText(const std::string& name, int64_t count, int64_t parentCount) {
    // A parent count of 0 is divided as 1, so an empty parent gives 0 rather than NaN.
    const double pct = static_cast<double>(count) * 100.0 / static_cast<double>(std::max<int64_t>(parentCount, 1));
    return name + " " + NumberText::fixed(pct, pct < 1 ? 2 : 1) + "%";
}

}  // namespace kestrilo::GateLabelLayout
