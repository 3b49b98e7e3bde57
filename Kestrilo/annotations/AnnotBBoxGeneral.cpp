/*
 * Finds the axis-aligned page box of one annotation after its rotation, choosing the geometry by
 * the type string. The overloads without measurements lay a text out first, then hand the result
 * to the overloads that do the work. A turned box is enclosed by turning its corners, and the
 * pivot differs by kind: the origin for text, the centre for images, the midpoint for lines.
 */
#include "annotations/AnnotBBoxGeneral.h"

#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "vector_geometry/VectorBoolean.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::AnnotBBoxGeneral {
namespace {

bool rotated(const Annotation& a) { return a.rotation && *a.rotation != 0; }

// Turns the four corners by deg about (mx, my) and encloses them. A box 0..4 by 0..2 turned 90°
// about (2, 1) becomes 1..3 by -1..3.
Bounds turnBox(double l, double t, double r, double b, double mx, double my, double deg) {
    const double th = deg * M_PI / 180.0, c = std::cos(th), s = std::sin(th);
    Bounds out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& [px, py] : {std::pair{l, t}, {r, t}, {r, b}, {l, b}}) {
        const double x = mx + (px - mx) * c - (py - my) * s, y = my + (px - mx) * s + (py - my) * c;
        out.l = std::min(out.l, x), out.r = std::max(out.r, x);
        out.t = std::min(out.t, y), out.b = std::max(out.b, y);
    }
    return out;
}

}  // namespace

std::optional<Bounds> textBounds(const Annotation& a) { return textBounds(a, LayoutRender::textMetrics(a)); }

std::optional<Bounds> textBounds(const Annotation& a, const std::optional<LayoutRender::TextMetrics>& laid) {
    if (!laid) return std::nullopt;
    const double x = a.x.value_or(0), y = a.y.value_or(0);
    // The bottom is measured from y, not from the inset top, so topInset moves the top edge alone.
    const Bounds box{x, y + laid->topInset, x + laid->w, y + laid->bh};
    if (!rotated(a)) return box;
    return turnBox(box.l, box.t, box.r, box.b, x, y, *a.rotation);
}

std::optional<Bounds> compute(const Annotation& a) {
    return compute(a, a.type == "text" ? LayoutRender::textMetrics(a) : std::nullopt);
}

std::optional<Bounds> compute(const Annotation& a, const std::optional<LayoutRender::TextMetrics>& measured) {
    if (!a.type) return std::nullopt;
    const std::string& type = *a.type;
    if (type == "rect" || type == "ellipse" || type == "polygon" || type == "bezier") {
        const std::optional<VectorBoolean::Bounds> b = VectorBoolean::shapeBounds(a);
        if (!b) return std::nullopt;
        return Bounds{b->l, b->t, b->r, b->b};
    }
    if (type == "line" || type == "arrow") {
        double x1 = a.x.value_or(0), y1 = a.y.value_or(0), x2 = a.x2.value_or(0), y2 = a.y2.value_or(0);
        if (rotated(a)) {
            const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
            const double th = *a.rotation * M_PI / 180.0, c = std::cos(th), s = std::sin(th);
            // dx and dy are both taken before px is overwritten; otherwise y would be turned from
            // the already moved x.
            auto turn = [&](double& px, double& py) {
                const double dx = px - mx, dy = py - my;
                px = mx + dx * c - dy * s;
                py = my + dx * s + dy * c;
            };
            turn(x1, y1);
            turn(x2, y2);
        }
        // Only the two ends count here: neither the stroke width nor an arrow's head widens the
        // box.
        return Bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    }
    if (type == "image" || type == "pdf") {
        const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
        if (!rotated(a)) return Bounds{x, y, x + w, y + h};
        return turnBox(x, y, x + w, y + h, x + w / 2, y + h / 2, *a.rotation);
    }
    if (type == "text") return textBounds(a, measured);
    return std::nullopt;
}

}  // namespace kestrilo::AnnotBBoxGeneral
