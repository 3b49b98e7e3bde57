#include "gating/GateLabelLayout.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::GateLabelLayout {

std::optional<Anchor> anchor(const GateObj& gate, const PlotAxis& tx, const PlotAxis* ty, const ViewRect& area) {
    const GateGeom& g = gate.geom;
    const std::string& type = gate.type;
    auto X = [&](double v) { return area.x + area.w * tx.toDisp(v); };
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
        // The "lo" half sits lower so the two labels of a pair do not overlap.
        return Anchor{X(*g.c) + 2, area.y + (g.side == "lo" ? 22 : 2), false};
    }
    return std::nullopt;
}

std::pair<double, double> clampedOrigin(const Anchor& anchor, double textW, double textH, const ViewRect& area) {
    const double x = std::max(area.x, std::min(anchor.x, area.x + area.w - textW));
    const double y = anchor.bottom ? std::max(area.y, anchor.y - textH) : anchor.y;
    return {x, y};
}

std::string percentText(const std::string& name, int64_t count, int64_t parentCount) {
    const double pct = static_cast<double>(count) * 100.0 / static_cast<double>(std::max<int64_t>(parentCount, 1));
    return name + " " + NumberText::fixed(pct, pct < 1 ? 2 : 1) + "%";
}

}  // namespace kestrilo::GateLabelLayout
