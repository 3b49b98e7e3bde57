/*
 * Links gate geometry to the pointer through a View, which maps data values or display fractions
 * to view positions and back. Grab points come from handles; pick looks for one under the pointer,
 * or for a gate body, and applyEdit turns the name found into new geometry. The handle names are
 * therefore a contract between handles and applyEdit, and must change in both. gateAt is a
 * separate lookup with inside tests of its own. Nothing is kept between calls, so a drag has to
 * pass its start point and starting geometry each time.
 */
#include "gating/GateHitTest.h"

#include "foundation/NumberText.h"
#include "gating/MetalGating.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::GateHitTest {
namespace {

constexpr double kOuterCorner = 1e11;  // quadrant coordinates this large are the unbounded corners
constexpr double kFarEdge = 1e12;      // an ellipse radius dragged beyond the plot reaches this far
// Limits for polygon vertices during a drag: they keep the fraction strictly between 0 and 1
// before it is mapped back to data.
constexpr double kClampLo = 1e-9, kClampHi = 0.999999999;

// The view mapping of one plot area and its axes.
struct View {
    const ViewRect& a;
    const PlotAxis& tx;
    const PlotAxis* ty;

    double X(double v) const { return a.x + a.w * tx.toDisp(v); }
    // View y grows downward while display values grow upward, hence the 1 - value. With a.y = 50
    // and a.h = 200, a display value of 0.25 lands at 50 + 200 * 0.75 = 200. Without a y axis the
    // result is the middle of the area.
    double Y(double v) const { return ty ? a.y + a.h * (1 - ty->toDisp(v)) : middle(); }
    double middle() const { return a.y + a.h * 0.5; }
    // fx and fy turn a view position into display fractions, 0 to 1 inside the area and beyond
    // that outside it. They divide by the area's size, which must not be zero.
    double fx(double px) const { return (px - a.x) / a.w; }
    double fy(double py) const { return 1 - (py - a.y) / a.h; }
    // A display-fraction point (ellipse geometry) in the view, without the axes.
    std::pair<double, double> fromFractions(double u, double v) const { return {a.x + a.w * u, a.y + a.h * (1 - v)}; }
};

// The argument order matters for NaN: std::min passes it on and std::max then returns kClampLo.
double clampFraction(double f) { return std::max(kClampLo, std::min(f, kClampHi)); }

bool inHitSquare(const Handle& h, double px, double py) {
    // The comparisons are strict, so a pointer exactly 7 away on either axis misses.
    return std::fabs(px - h.x) < handleHitRadius && std::fabs(py - h.y) < handleHitRadius;
}

// The bisector's handle is the whole height of the plot area along its split line.
bool bisectorBandHit(const GateObj& g, double px, double py, const View& view) {
    // Reads geom.c without a check; the caller tests isBisectorWithSplit first.
    return std::fabs(px - view.X(*g.geom.c)) < handleHitRadius && view.a.y <= py && py <= view.a.y + view.a.h;
}

bool isBisectorWithSplit(const GateObj& g) { return g.type == "bisector" && g.geom.c.has_value(); }

std::optional<std::string> handleUnder(const GateObj& g, double px, double py, const View& view) {
    if (isBisectorWithSplit(g)) {
        if (bisectorBandHit(g, px, py, view)) return std::string("c");
        return std::nullopt;
    }
    // The first match wins where hit squares overlap, so the order in which handles lists them
    // decides. On a very small rectangle "nw" beats "n".
    for (const Handle& h : handles(g, view.a, view.tx, view.ty))
        if (inHitSquare(h, px, py)) return h.name;
    return std::nullopt;
}

bool insideBetween(double p, double a, double b) { return std::min(a, b) <= p && p <= std::max(a, b); }

// Needs a polygon and a non-null y axis, which both callers check. Testing in display fractions
// makes the edges straight on the plot, also where an axis is not linear; in data values the same
// point could fall on the other side of an edge.
bool polyContainsInFractions(const GateGeom& geom, double px, double py, const View& view) {
    std::vector<GateDesc::Vertex> fractions;
    fractions.reserve(geom.poly->size());
    for (const auto& vertex : *geom.poly)
        fractions.push_back({view.tx.toDisp(vertex[0]), view.ty->toDisp(vertex[1])});
    return MetalGating::pointInPoly(view.fx(px), view.fy(py), fractions);
}

}  // namespace

bool matchesView(const GateObj& gate, int64_t xi, int64_t yi, bool isHist, const std::optional<std::string>& currentPop,
                 const GateCtx& ctx) {
    // The parent comparison is between optionals, so a gate without a parent matches when no
    // population is current.
    if (gate.parentId != currentPop || !ctx.admits(gate.groupId)) return false;
    const bool oneDimensional = gate.type == "range" || gate.type == "bisector";
    if (isHist) return oneDimensional && gate.xChan == xi;
    // A gate without a y channel does not match here, because an empty optional is unequal to any
    // index.
    return !oneDimensional && gate.xChan == xi && gate.yChan == yi;
}

std::vector<Handle> handles(const GateObj& gate, const ViewRect& area, const PlotAxis& tx, const PlotAxis* ty) {
    const View view{area, tx, ty};
    const GateGeom& g = gate.geom;
    const std::string& type = gate.type;
    if (type == "quad") {
        // Picks the corner coordinate that is not an unbounded one. With x0 = -1e12 and x1 = 500
        // it takes 500 from x1; with x0 = 500 and x1 = 1e12 it takes x0.
        auto centre = [](const std::optional<double>& lo, const std::optional<double>& hi) {
            if (lo && std::fabs(*lo) < kOuterCorner) return *lo;
            return hi.value_or(0.0);
        };
        return {{"center", view.X(centre(g.x0, g.x1)), view.Y(centre(g.y0, g.y1))}};
    }
    if (type == "rect") {
        if (!g.x0 || !g.x1 || !g.y0 || !g.y1) return {};
        // Each side stays tied to its field, even if x0 is greater than x1. applyEdit relies on
        // this: "w" writes x0, "e" x1, "n" y1 and "s" y0.
        const double L = view.X(*g.x0), R = view.X(*g.x1), T = view.Y(*g.y1), B = view.Y(*g.y0);
        const double mx = (L + R) / 2, my = (T + B) / 2;
        return {{"nw", L, T}, {"n", mx, T}, {"ne", R, T}, {"e", R, my},
                {"se", R, B}, {"s", mx, B}, {"sw", L, B}, {"w", L, my}};
    }
    if (type == "ellipse") {
        if (!g.cx || !g.cy || !g.rx || !g.ry) return {};
        const double cx = *g.cx, cy = *g.cy, rx = *g.rx, ry = *g.ry, t = g.angle.value_or(0.0);
        const double c = std::cos(t), s = std::sin(t);
        // The axis ends are found in display fractions and only then mapped to the view, so on an
        // area that is not square the drawn axes need not be at right angles.
        const auto e = view.fromFractions(cx + rx * c, cy + rx * s);
        const auto w = view.fromFractions(cx - rx * c, cy - rx * s);
        const auto n = view.fromFractions(cx - ry * s, cy + ry * c);
        const auto so = view.fromFractions(cx + ry * s, cy - ry * c);
        const auto ctr = view.fromFractions(cx, cy);
        double d = std::hypot(e.first - ctr.first, e.second - ctr.second);
        // With a zero radius "e" falls on the centre. A d of 1 avoids dividing by zero and puts
        // "rot" on the same spot; otherwise "rot" sits 20 view units beyond "e".
        if (d == 0) d = 1;
        const double rotX = e.first + 20 * (e.first - ctr.first) / d;
        const double rotY = e.second + 20 * (e.second - ctr.second) / d;
        return {{"e", e.first, e.second},     {"w", w.first, w.second},         {"n", n.first, n.second},
                {"s", so.first, so.second}, {"center", ctr.first, ctr.second}, {"rot", rotX, rotY}};
    }
    if (type == "poly" || type == "freehand") {
        if (!g.poly || g.poly->empty()) return {};
        std::vector<Handle> out;
        out.reserve(g.poly->size());
        for (size_t i = 0; i < g.poly->size(); ++i) {
            const auto& vertex = (*g.poly)[i];
            // applyEdit parses the number after the "v" back into the vertex index.
            out.push_back({"v" + NumberText::integer(i), view.X(vertex[0]), view.Y(vertex[1])});
        }
        return out;
    }
    if (type == "range") {
        if (!g.x0 || !g.x1) return {};
        return {{"x0", view.X(*g.x0), view.middle()}, {"x1", view.X(*g.x1), view.middle()}};
    }
    if (type == "bisector") {
        if (!g.c) return {};
        return {{"c", view.X(*g.c), view.middle()}};
    }
    return {};
}

std::optional<std::string> hitHandle(const GateObj& gate, double px, double py, const ViewRect& area,
                                     const PlotAxis& tx, const PlotAxis* ty) {
    return handleUnder(gate, px, py, View{area, tx, ty});
}

bool bodyContains(const GateObj& gate, double px, double py, const ViewRect& area, const PlotAxis& tx,
                  const PlotAxis* ty) {
    const View view{area, tx, ty};
    const GateGeom& g = gate.geom;
    const std::string& type = gate.type;
    if (type == "ellipse") {
        // Written as !(value > 0) so that a NaN radius is refused along with zero and negative
        // ones.
        if (!g.cx || !g.cy || !g.rx || !g.ry || !(*g.rx > 0) || !(*g.ry > 0)) return false;
        const double t = g.angle.value_or(0.0), c = std::cos(t), s = std::sin(t);
        const double u = view.fx(px) - *g.cx, v = view.fy(py) - *g.cy;
        // Turns the offset back by the gate's angle, into the ellipse's own axes. At 90 degrees
        // with rx 0.3 and ry 0.1, a point 0.2 above the centre gives a = 0.2 and b = 0, so the sum
        // is 0.44 and the point is inside; without the turn it would be 4.
        const double a = u * c + v * s, b = v * c - u * s;
        return a * a / (*g.rx * *g.rx) + b * b / (*g.ry * *g.ry) <= 1;
    }
    if (type == "poly" || type == "freehand") {
        if (!g.poly || g.poly->size() < 3 || !ty) return false;
        return polyContainsInFractions(g, px, py, view);
    }
    if (type == "rect" || type == "quad") {
        if (!g.x0 || !g.x1 || !insideBetween(px, view.X(*g.x0), view.X(*g.x1))) return false;
        // Without a y channel the x test alone decides, whatever the pointer's height.
        if (!gate.yChan) return true;
        if (!g.y0 || !g.y1 || !ty) return false;
        return insideBetween(py, view.Y(*g.y0), view.Y(*g.y1));
    }
    if (type == "range") return g.x0 && g.x1 && insideBetween(px, view.X(*g.x0), view.X(*g.x1));
    // A bisector ends here: it has no body and is picked by its split line alone.
    return false;
}

std::optional<std::pair<std::string, std::string>> pick(const std::vector<GateObj>& gatesInOrder,
                                                        const std::optional<std::string>& selectedId, double px,
                                                        double py, const ViewRect& area, const PlotAxis& tx,
                                                        const PlotAxis* ty) {
    const View view{area, tx, ty};
    if (selectedId) {
        const auto selected = std::find_if(gatesInOrder.begin(), gatesInOrder.end(),
                                           [&](const GateObj& g) { return g.id == *selectedId; });
        // An id that is not in the list is passed over, and so is a miss on the selected gate's
        // handles. Its body gets no priority and is tested in the normal order below.
        if (selected != gatesInOrder.end())
            if (auto name = handleUnder(*selected, px, py, view)) return std::pair{selected->id, std::move(*name)};
    }
    // Handles and body are tested gate by gate, so the body of an upper gate hides the handles of
    // the gates beneath it, except those of the selected gate.
    for (auto it = gatesInOrder.rbegin(); it != gatesInOrder.rend(); ++it) {
        if (auto name = handleUnder(*it, px, py, view)) return std::pair{it->id, std::move(*name)};
        if (bodyContains(*it, px, py, area, tx, ty)) return std::pair{it->id, std::string("body")};
    }
    return std::nullopt;
}

std::optional<std::string> gateAt(const std::vector<GateObj>& gatesInOrder, double px, double py,
                                  const ViewRect& area, const PlotAxis& tx, const PlotAxis* ty, int64_t yChanIndex) {
    const View view{area, tx, ty};
    std::optional<std::string> hit;
    // Runs from bottom to top without stopping; each later hit replaces the earlier one, which
    // leaves the topmost.
    for (const GateObj& gate : gatesInOrder) {
        const GateGeom& g = gate.geom;
        const bool onThisY = gate.yChan && *gate.yChan == yChanIndex;
        if (gate.type == "ellipse" && g.cx && g.cy && g.rx && g.ry && *g.rx > 0 && *g.ry > 0) {
            // The ellipse's rotation is not applied here.
            const double a = (view.fx(px) - *g.cx) / *g.rx, b = (view.fy(py) - *g.cy) / *g.ry;
            if (onThisY && a * a + b * b <= 1) hit = gate.id;
            // Skips the box test below, which is meant for gates with x0 and x1. An ellipse or
            // polygon with incomplete geometry does not get here and is judged by that box test
            // instead.
            continue;
        }
        if ((gate.type == "poly" || gate.type == "freehand") && g.poly && g.poly->size() >= 3 && onThisY && ty) {
            if (polyContainsInFractions(g, px, py, view)) hit = gate.id;
            continue;
        }
        if (!g.x0 || !g.x1) continue;
        const double X0 = view.X(*g.x0), X1 = view.X(*g.x1);
        const double xl = std::min(X0, X1), xw = std::fabs(X1 - X0);
        if (!(xl <= px && px <= xl + xw)) continue;
        // A gate without a y channel covers the full height of the area and is accepted for any
        // yChanIndex.
        if (!gate.yChan) {
            if (area.y <= py && py <= area.y + area.h) hit = gate.id;
            continue;
        }
        if (!onThisY || !g.y0 || !g.y1 || !ty) continue;
        const double Y0 = view.Y(*g.y0), Y1 = view.Y(*g.y1);
        const double yl = std::min(Y0, Y1), yh = std::fabs(Y1 - Y0);
        if (yl <= py && py <= yl + yh) hit = gate.id;
    }
    return hit;
}

GateGeom applyEdit(const std::string& type, const GateGeom& orig, const std::string& handle, double startX,
                   double startY, double px, double py, const ViewRect& area, const PlotAxis& tx,
                   const PlotAxis* ty) {
    const View view{area, tx, ty};
    const double ax = area.x, ay = area.y, aw = area.w, ah = area.h;
    // Movement is measured from the start of the drag, so orig must be the geometry at that
    // moment. Passing in the previous result would add the earlier movement again.
    const double dx = px - startX, dy = py - startY;
    // An edge's view position shifted by the pointer's movement and mapped back.
    auto movedX = [&](const std::optional<double>& v) {
        const double f = tx.toDisp(v.value_or(0.0));
        return tx.toData(((dx + ax + aw * f) - ax) / aw);
    };
    // Uses ty without a check, so callers must test it first.
    auto movedY = [&](const std::optional<double>& v) {
        const double g = 1 - ty->toDisp(v.value_or(0.0));
        return ty->toData(1 - ((dy + ay + ah * g) - ay) / ah);
    };
    auto dataY = [&](double fy) { return ty ? ty->toData(fy) : 0.0; };
    GateGeom out = orig;
    const bool isEllipse = type == "ellipse";
    const bool isPoly = type == "poly" || type == "freehand";

    if (handle == "body" || (isEllipse && handle == "center")) {
        if (type == "rect") {
            out.x0 = movedX(orig.x0);
            out.x1 = movedX(orig.x1);
            out.y0 = ty ? movedY(orig.y0) : 0.0;
            out.y1 = ty ? movedY(orig.y1) : 0.0;
        } else if (isEllipse) {
            // Ellipse centres are display fractions already and need no axis; dy is subtracted
            // because view y points down.
            out.cx = orig.cx.value_or(0.0) + dx / aw;
            out.cy = orig.cy.value_or(0.0) - dy / ah;
        } else if (isPoly && orig.poly && handle == "body") {
            for (auto& vertex : *out.poly) {
                if (vertex.size() < 2) continue;
                const double fx = ((dx + ax + aw * tx.toDisp(vertex[0])) - ax) / aw;
                // Vertices are clamped one by one, so a polygon pushed past the border flattens
                // against it. Since the work starts from orig, a later call with less movement
                // gives the shape back.
                const double nx = tx.toData(clampFraction(fx));
                double ny = 0.0;
                if (ty) ny = ty->toData(clampFraction(1 - ((dy + ay + ah * (1 - ty->toDisp(vertex[1]))) - ay) / ah));
                vertex = {nx, ny};
            }
        } else if (type == "range" && handle == "body") {
            out.x0 = movedX(orig.x0);
            out.x1 = movedX(orig.x1);
        }
        return out;
    }

    // From here on the pointer's own position counts, not its movement, so the dragged handle
    // jumps to the pointer.
    const double u = view.fx(px), v = view.fy(py);
    if (type == "rect") {
        // Corner names hold two letters and so change two fields: "nw" sets x0 and y1. Edges are
        // not swapped when dragged past each other; bodyContains accepts either order.
        if (handle.find('w') != std::string::npos) out.x0 = tx.toData(u);
        if (handle.find('e') != std::string::npos) out.x1 = tx.toData(u);
        if (handle.find('n') != std::string::npos) out.y1 = dataY(v);
        if (handle.find('s') != std::string::npos) out.y0 = dataY(v);
    } else if (isEllipse) {
        const double cx = orig.cx.value_or(0.0), cy = orig.cy.value_or(0.0), t = orig.angle.value_or(0.0);
        const double c = std::cos(t), s = std::sin(t);
        if (handle == "rot") {
            // Dividing by width and height brings the offset into display fractions, where the
            // angle is defined, and the minus sign undoes the downward y. Pressing "rot" without
            // moving thus keeps the direction on an area of any proportions.
            out.angle = std::atan2(-(py - (ay + ah * (1 - cy))) / ah, (px - (ax + aw * cx)) / aw);
        } else if (handle == "e" || handle == "w") {
            double r;
            // Inside the plot the radius is the pointer's offset projected on the ellipse's own
            // axis: with cx 0.5, angle 0 and u 0.8 it is 0.3. At the border or beyond it jumps to
            // about 1e12. The centre stays put, so both ends move.
            if (u > 0 && u < 1)
                r = std::fabs((u - cx) * c + (v - cy) * s);
            else if (u <= 0)
                r = std::fabs(-kFarEdge - cx);
            else
                r = std::fabs(kFarEdge - cx);
            // The lower limit keeps the radius above zero, which bodyContains requires.
            out.rx = std::max(r, 0.01);
        } else if (handle == "n" || handle == "s") {
            double r;
            // The same rule on the perpendicular axis, switched by the pointer's height v.
            if (v > 0 && v < 1)
                r = std::fabs((v - cy) * c - (u - cx) * s);
            else if (v <= 0)
                r = std::fabs(-kFarEdge - cy);
            else
                r = std::fabs(kFarEdge - cy);
            out.ry = std::max(r, 0.01);
        }
    } else if (isPoly) {
        if (handle.size() < 2 || handle[0] != 'v' || !out.poly) return out;
        const auto index = NumberText::parseInt64(std::string_view(handle).substr(1));
        // The sign is checked before the cast to unsigned. A name that is no number or an index
        // past the end leaves the geometry as it was.
        if (!index || *index < 0 || static_cast<uint64_t>(*index) >= out.poly->size()) return out;
        (*out.poly)[static_cast<size_t>(*index)] = {tx.toData(clampFraction(u)),
                                                    ty ? ty->toData(clampFraction(v)) : 0.0};
    } else if (type == "range") {
        if (handle == "x0") out.x0 = tx.toData(u);
        if (handle == "x1") out.x1 = tx.toData(u);
    } else if (type == "bisector") {
        if (handle == "c") out.c = tx.toData(u);
    }
    return out;
}

bool pointInPoly(double x, double y, const std::vector<GateVertex>& polygon) {
    return MetalGating::pointInPoly(x, y, polygon);
}

}  // namespace kestrilo::GateHitTest
