/*
 * Brings stored gate geometry into a common form and makes from it pixel outlines, gate
 * descriptions or a migrated gate. Three spaces meet here: data values, display fractions, which
 * an axis reaches with toDisp and leaves with toData, and pixels inside the view area.
 * normalizedGeom reads old and current forms without changing the gate, and both gateOutlines and
 * gateDescDict start from it; migrateLegacyGateGeom rewrites the gate itself. While drawing, one
 * OutlineWriter maps and clips the shapes and stamps them with the id and style last given to
 * begin, so begin must come first.
 */
#include "plots/PlotGateGeometry.h"

#include "gating/FlowWorkspace.h"
#include "gating/GateClip.h"
#include "gating/GateModel.h"
#include "plots/PlotGateStyles.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace kestrilo::PlotPayloadBuilder {
namespace {

// A gate without a y channel and one whose y axis cannot be made look the same to the callers:
// both give nothing.
std::optional<PlotAxis> yAxisOf(const GateObj& gate, const std::vector<FCSChannel>& chans,
                                const FlowWorkspace& ws) {
    return gate.yChan ? axis(*gate.yChan, chans, ws) : std::nullopt;
}

std::pair<double, double> ordered(double a, double b) { return {std::min(a, b), std::max(a, b)}; }

void putBounds(PlotValue::Dict& out, double x0, double x1, double y0, double y1) {
    out["x0"] = x0;
    out["x1"] = x1;
    out["y0"] = y0;
    out["y1"] = y1;
}

// The old display-fraction bounding box of an ellipse as a display-space ellipse; y is 0 without both
// bounds or a y axis.
struct DispEllipse {
    double cx, cy, rx, ry;
};
// x0 and x1 must be present, as they are dereferenced unchecked; both callers test them first.
DispEllipse ellipseFromDispBox(const GateGeom& g, const PlotAxis& gx, const std::optional<PlotAxis>& gy) {
    const double dx0 = gx.toDisp(std::min(*g.x0, *g.x1));
    const double dx1 = gx.toDisp(std::max(*g.x0, *g.x1));
    double dy0 = 0, dy1 = 0;
    if (g.y0 && g.y1 && gy) {
        dy0 = gy->toDisp(std::min(*g.y0, *g.y1));
        dy1 = gy->toDisp(std::max(*g.y0, *g.y1));
    }
    // Box edges at fractions 0.2 and 0.6 give a centre of 0.4 and a radius of 0.2. fabs keeps the
    // radii from going negative whichever way the axis runs.
    return {(dx0 + dx1) / 2, (dy0 + dy1) / 2, std::fabs(dx1 - dx0) / 2, std::fabs(dy1 - dy0) / 2};
}

// Vertices become [x, y] lists in the gate's own data values. A missing polygon gives an empty
// list, so the "poly" key can be written in either case.
PlotValue::List polyValue(const std::optional<std::vector<GateVertex>>& poly) {
    PlotValue::List list;
    if (!poly) return list;
    list.reserve(poly->size());
    for (const GateVertex& vertex : *poly) list.emplace_back(PlotValue::List{vertex[0], vertex[1]});
    return list;
}

// Reads a number of the geometry dictionary; an absent or non-real entry is the default.
double real(const PlotValue::Dict& geom, std::string_view key, double fallback) {
    const PlotValue* v = plotvalue::get(geom, key);
    const double* d = v ? v->asDouble() : nullptr;
    return d ? *d : fallback;
}

// Holds references to the area and both axes, so these must outlive it; gateOutlines uses it only
// within one call, on its own parameters.
class OutlineWriter {
public:
    OutlineWriter(const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty)
        : area_(area), tx_(tx), ty_(ty) {}

    const ViewRect& area() const { return area_; }
    double px(double v) const { return area_.x + area_.w * tx_.toDisp(v); }
    // Pixel y grows downwards while display fractions grow upwards, hence the 1 - fraction: with
    // an area at y 10 and height 100, a fraction of 0.25 lands at 10 + 75 = 85. Without a y axis
    // the result is pixel 0 of the tile, not the top of the area.
    double py(double v) const { return ty_ ? area_.y + area_.h * (1 - ty_->toDisp(v)) : 0.0; }

    void begin(std::string id, EffectiveGateStyle style) {
        id_ = std::move(id);
        style_ = std::move(style);
    }

    // Takes pixel coordinates as x and y in turn, and the shape is closed implicitly: the first
    // point need not be repeated at the end.
    void polygon(const std::vector<double>& flat, std::vector<PlotValue::Dict>& out) const {
        std::vector<double> clipped =
            GateClip::clipPolyToBox(flat, area_.x, area_.y, area_.x + area_.w, area_.y + area_.h);
        // Six numbers are three corners; what clipping leaves below that has no area and is not
        // drawn.
        if (clipped.size() < 6) return;
        out.push_back(entry(true, std::move(clipped)));
    }

    // Unlike polygon, this records an open line, so the gate builder does not join its end back to
    // its start.
    void segment(double x0, double y0, double x1, double y1, std::vector<PlotValue::Dict>& out) const {
        const auto clipped =
            GateClip::clipSegToBox(x0, y0, x1, y1, area_.x, area_.y, area_.x + area_.w, area_.y + area_.h);
        if (!clipped) return;
        out.push_back(entry(false, std::vector<double>(clipped->begin(), clipped->end())));
    }

private:
    // These are the keys PlotGateBuilder reads. The points go in as reals because its pointList
    // refuses a list with any other kind of number.
    PlotValue::Dict entry(bool closed, std::vector<double> pts) const {
        PlotValue::List list;
        list.reserve(pts.size());
        for (double v : pts) list.emplace_back(v);
        PlotValue::Dict d;
        d["id"] = id_;
        d["color"] = style_.color;
        d["lineWidth"] = style_.lineWidth;
        d["closed"] = closed;
        d["pts"] = std::move(list);
        return d;
    }

    const ViewRect& area_;
    const PlotAxis& tx_;
    const std::optional<PlotAxis>& ty_;
    std::string id_;
    EffectiveGateStyle style_;
};

// Geometry arrives in data values, or in display fractions for an ellipse whose space is "disp",
// and leaves as pixels. A type not handled below draws nothing.
void addTwoDimensional(const std::string& type, const PlotValue::Dict& geom, const OutlineWriter& w,
                       std::vector<PlotValue::Dict>& out) {
    const double x0 = real(geom, "x0", 0), x1 = real(geom, "x1", 0);
    const double y0 = real(geom, "y0", 0), y1 = real(geom, "y1", 0);
    if (type == "quad") {
        // A bound this large is the open end of the quadrant; the other bound is the split value.
        const double cx = std::fabs(x0) >= GateClip::bigSentinel ? x1 : x0;
        const double cy = std::fabs(y0) >= GateClip::bigSentinel ? y1 : y0;
        // The split lines form a cross made of two separate entries. Their open ends are left to
        // the clipping, which cuts them back to the area.
        w.segment(w.px(cx), w.py(y0), w.px(cx), w.py(y1), out);
        w.segment(w.px(x0), w.py(cy), w.px(x1), w.py(cy), out);
        return;
    }
    if (type == "rect") {
        // y1 is passed first because the larger data value lies higher on the plot; the corners
        // then run around the rectangle without crossing over.
        w.polygon({w.px(x0), w.py(y1), w.px(x1), w.py(y1), w.px(x1), w.py(y0), w.px(x0), w.py(y0)}, out);
        return;
    }
    if (type == "ellipse") {
        const double cx = real(geom, "cx", 0), cy = real(geom, "cy", 0);
        const double rx = real(geom, "rx", 1), ry = real(geom, "ry", 1);
        const double angle = real(geom, "angle", 0);
        const std::string* space = plotvalue::text(geom, "space");
        const bool disp = space && *space == "disp";
        const double s = std::sin(angle), c = std::cos(angle);
        std::vector<double> flat;
        flat.reserve(2 * kEllipseOutlinePoints);
        const ViewRect& a = w.area();
        for (int i = 0; i < kEllipseOutlinePoints; ++i) {
            // The first factor is a double, so the division is not an integer one. The last step
            // stops short of a full turn; the closing edge joins it to the first point.
            const double t = 2 * std::numbers::pi * i / kEllipseOutlinePoints;
            // Rotates the point (rx cos t, ry sin t) by angle. At t = 0, an angle of 0 gives (rx,
            // 0) and a quarter turn gives (0, rx).
            const double dx = c * rx * std::cos(t) - s * ry * std::sin(t);
            const double dy = s * rx * std::cos(t) + c * ry * std::sin(t);
            if (disp) {
                // Fractions scale straight to pixels, so a display-space ellipse stays an ellipse
                // in every plot shape.
                flat.push_back(a.x + a.w * (cx + dx));
                // dy is subtracted because up in display fractions is down in pixels; this equals
                // 1 - (cy + dy).
                flat.push_back(a.y + a.h * ((1 - cy) - dy));
            } else {
                // A data-space ellipse goes through the axes point by point, so a non-linear axis
                // bends its outline.
                flat.push_back(w.px(cx + dx));
                flat.push_back(w.py(cy + dy));
            }
        }
        w.polygon(flat, out);
        return;
    }
    if (type == "poly" || type == "freehand") {
        const PlotValue::List* poly = plotvalue::list(geom, "poly");
        if (!poly) return;
        std::vector<double> flat;
        flat.reserve(2 * poly->size());
        for (const PlotValue& vertex : *poly) {
            const PlotValue::List* xy = vertex.asList();
            // A broken vertex is skipped and its neighbours are joined directly, rather than the
            // whole gate being dropped.
            if (!xy || xy->size() < 2) continue;
            const auto vx = (*xy)[0].number(), vy = (*xy)[1].number();
            if (!vx || !vy) continue;
            flat.push_back(w.px(*vx));
            flat.push_back(w.py(*vy));
        }
        w.polygon(flat, out);
    }
}

// Histogram gates have no y values, so their shapes span the full height of the area. Types other
// than range and bisector draw nothing here.
void addHistogram(const std::string& type, const PlotValue::Dict& geom, const OutlineWriter& w,
                  std::vector<PlotValue::Dict>& out) {
    const ViewRect& a = w.area();
    if (type == "range") {
        const double l = w.px(real(geom, "x0", 0)), r = w.px(real(geom, "x1", 0));
        w.polygon({l, a.y, r, a.y, r, a.y + a.h, l, a.y + a.h}, out);
        return;
    }
    if (type == "bisector") {
        const double x = w.px(real(geom, "c", 0));
        w.segment(x, a.y, x, a.y + a.h, out);
    }
}

}  // namespace

// The keys written depend on the gate's type, and an unknown type gives an empty dictionary.
// Missing numbers get defaults instead of an error, so readers of the result need not know which
// form was stored.
PlotValue::Dict normalizedGeom(const GateObj& gate, const std::optional<PlotAxis>& gx,
                               const std::optional<PlotAxis>& gy) {
    const GateGeom& g = gate.geom;
    PlotValue::Dict out;
    if (gate.type == "rect" || gate.type == "quad") {
        // Stored bounds win: the centre form is used only when x0 is absent, cx and rx are there
        // and an x axis can convert them. Otherwise missing bounds become 0.
        if (g.x0 || !g.cx || !g.rx || !gx) {
            putBounds(out, g.x0.value_or(0), g.x1.value_or(0), g.y0.value_or(0), g.y1.value_or(0));
            return out;
        }
        // The old centre form, in display fractions.
        const auto [x0, x1] = ordered(gx->toData(*g.cx - *g.rx), gx->toData(*g.cx + *g.rx));
        double y0 = 0, y1 = 0;
        // Both ends are converted separately because the axis need not be linear: a centre of 0.5
        // with a radius of 0.2 converts 0.3 and 0.7. Without cy, ry or a y axis, both y bounds
        // stay 0.
        if (g.cy && g.ry && gy) std::tie(y0, y1) = ordered(gy->toData(*g.cy - *g.ry), gy->toData(*g.cy + *g.ry));
        putBounds(out, x0, x1, y0, y1);
        return out;
    }
    if (gate.type == "ellipse") {
        // The box form counts only when no centre is stored; a gate with both keeps its centre.
        if (!g.cx && g.x0 && g.x1 && gx) {
            const DispEllipse e = ellipseFromDispBox(g, *gx, gy);
            out["cx"] = e.cx;
            out["cy"] = e.cy;
            out["rx"] = e.rx;
            out["ry"] = e.ry;
            out["angle"] = 0.0;
            // Tells addTwoDimensional that the numbers are already fractions and must not pass
            // through the axes again.
            out["space"] = "disp";
            return out;
        }
        out["cx"] = g.cx.value_or(0);
        out["cy"] = g.cy.value_or(0);
        out["rx"] = g.rx.value_or(1);
        out["ry"] = g.ry.value_or(1);
        out["angle"] = g.angle.value_or(0);
        // Left out when not stored; a missing space makes addTwoDimensional treat the ellipse as
        // data values.
        if (g.space) out["space"] = *g.space;
        // The channel form is passed on whole or not at all, so a reader that finds one of these
        // keys can count on the rest.
        if (g.chCx && g.chCy && g.chRx && g.chRy && g.chAngle && g.gateRes && g.gateChX && g.gateChY) {
            out["chCx"] = *g.chCx;
            out["chCy"] = *g.chCy;
            out["chRx"] = *g.chRx;
            out["chRy"] = *g.chRy;
            out["chAngle"] = *g.chAngle;
            out["gateRes"] = *g.gateRes;
            out["gateChX"] = g.gateChX->dict();
            out["gateChY"] = g.gateChY->dict();
        }
        return out;
    }
    if (gate.type == "poly" || gate.type == "freehand") {
        out["poly"] = polyValue(g.poly);
        // Unlike for the ellipse, these fields are passed on one by one, so a reader must test
        // each of them.
        if (g.gateRes) out["gateRes"] = *g.gateRes;
        if (g.gateChX) out["gateChX"] = g.gateChX->dict();
        if (g.gateChY) out["gateChY"] = g.gateChY->dict();
        return out;
    }
    if (gate.type == "range") {
        out["x0"] = g.x0.value_or(0);
        out["x1"] = g.x1.value_or(0);
        return out;
    }
    if (gate.type == "bisector") {
        // Drawing reads c alone; side matters to users of the description, and a gate without one
        // counts as "hi".
        out["c"] = g.c.value_or(0);
        out["side"] = g.side.value_or("hi");
    }
    return out;
}

PlotValue::Dict gateDescDict(const GateObj& gate, const std::vector<FCSChannel>& chans, const FlowWorkspace& ws) {
    PlotValue::Dict geom = normalizedGeom(gate, axis(gate.xChan, chans, ws), yAxisOf(gate, chans, ws));
    const std::string* space = plotvalue::text(geom, "space");
    // Tests the normalized space rather than the gate's own, so an old box ellipse just turned
    // into display fractions gets its transforms too. Its numbers have no meaning in data terms
    // without them.
    const bool withTransforms = (gate.type == "ellipse" && space && *space == "disp") || gate.type == "poly" ||
                                gate.type == "freehand";
    PlotValue::Dict d;
    d["id"] = gate.id;
    if (gate.parentId) d["parentId"] = *gate.parentId;  // a child resolved without it would count its parent's events
    d["type"] = gate.type;
    d["xChan"] = gate.xChan;
    // -1 stands for no y channel, so the key is there for one-dimensional gates as well.
    d["yChan"] = gate.yChan.value_or(-1);
    d["geom"] = std::move(geom);
    if (!withTransforms) return d;
    // A transform that cannot be made leaves its key out; the description is still returned.
    if (auto t = axisTransformDict(gate.xChan, chans, ws)) d["xTrans"] = std::move(*t);
    if (gate.yChan) {
        if (auto t = axisTransformDict(*gate.yChan, chans, ws)) d["yTrans"] = std::move(*t);
    }
    return d;
}

bool hasLegacyGateGeom(const GateObj& gate) {
    const GateGeom& g = gate.geom;
    const bool legacyRect = gate.type == "rect" && !g.x0 && g.cx && g.rx;
    // An ellipse that carries a space counts as current. Without one, a centred ellipse needs cy,
    // rx and ry to be converted, and one without a centre needs both x bounds; anything less
    // complete is not reported.
    const bool legacyEllipse = gate.type == "ellipse" && !g.space && (g.cx ? g.cy && g.rx && g.ry : g.x0 && g.x1);
    return legacyRect || legacyEllipse;
}

void migrateLegacyGateGeom(GateObj& gate, const std::vector<FCSChannel>& chans, const FlowWorkspace& ws) {
    // g refers to the gate's live geometry, so the new form is built in a separate GateGeom and
    // moved in as the last step. Each early return therefore leaves the gate exactly as it was. A
    // second run changes nothing, since a migrated rect has x0 and a migrated ellipse has a space.
    const GateGeom& g = gate.geom;
    // Most gates are in today's form: they are told apart before any axis is made, so a workspace of
    // thousands of gates opens without making an axis for each.
    if (!hasLegacyGateGeom(gate)) return;
    const auto gx = axis(gate.xChan, chans, ws);
    if (!gx) return;
    if (gate.type == "rect") {
        if (g.x0 || !g.cx || !g.rx) return;
        const auto [x0, x1] = ordered(gx->toData(*g.cx - *g.rx), gx->toData(*g.cx + *g.rx));
        // Without cy, ry or a y axis, the migrated rect gets 0 for both y bounds, as
        // normalizedGeom would give it.
        double c = 0, d = 0;
        if (g.cy && g.ry) {
            if (const auto gy = yAxisOf(gate, chans, ws)) {
                c = gy->toData(*g.cy - *g.ry);
                d = gy->toData(*g.cy + *g.ry);
            }
        }
        // Starts from an empty geometry, so the old centre and radii do not survive beside the new
        // bounds.
        GateGeom migrated;
        migrated.x0 = x0;
        migrated.x1 = x1;
        std::tie(migrated.y0, migrated.y1) = ordered(c, d);
        gate.geom = std::move(migrated);
        return;
    }
    if (gate.type != "ellipse" || g.space) return;
    const auto gy = yAxisOf(gate, chans, ws);
    // An ellipse needs both axes here, unlike a rect, and stays in its old form when the y axis
    // cannot be made.
    if (!gy) return;
    GateGeom migrated;
    if (!g.cx) {
        if (!g.x0 || !g.x1) return;
        const DispEllipse e = ellipseFromDispBox(g, *gx, gy);
        migrated.cx = e.cx;
        migrated.cy = e.cy;
        migrated.rx = e.rx;
        migrated.ry = e.ry;
    } else {
        if (!g.cy || !g.rx || !g.ry) return;
        // Data space: keep the transformed centre and the transformed ends of both semi-axes.
        const double a = g.angle.value_or(0);
        const double cx = *g.cx, cy = *g.cy, rx = *g.rx, ry = *g.ry;
        const double Cx = gx->toDisp(cx), Cy = gy->toDisp(cy);
        const double Ax = gx->toDisp(cx + rx * std::cos(a)), Ay = gy->toDisp(cy + rx * std::sin(a));
        // The second semi-axis stands a quarter turn from the first, hence the direction (-sin,
        // cos).
        const double Bx = gx->toDisp(cx - ry * std::sin(a)), By = gy->toDisp(cy + ry * std::cos(a));
        migrated.cx = Cx;
        migrated.cy = Cy;
        // Radii are measured between transformed points. On an axis mapping 0 to 1000 linearly
        // onto 0 to 1, a centre of 500 with rx 200 and angle 0 gives Cx 0.5 and Ax 0.7, so the
        // radius becomes 0.2.
        migrated.rx = std::hypot(Ax - Cx, Ay - Cy);
        migrated.ry = std::hypot(Bx - Cx, By - Cy);
        // The angle follows the first semi-axis alone. On non-linear axes the two transformed
        // semi-axes may not be perpendicular any more, so the result then approximates the old
        // outline.
        migrated.angle = std::atan2(Ay - Cy, Ax - Cx);
    }
    // The box branch sets no angle, since a box ellipse lies along the axes.
    if (!migrated.angle) migrated.angle = 0.0;
    migrated.space = "disp";
    gate.geom = std::move(migrated);
}

std::vector<PlotValue::Dict> gateOutlines(const PlotItem& item, const FileWs& fileWs,
                                          const std::vector<FCSChannel>& chans, const FlowWorkspace& ws,
                                          const ViewRect& area, const PlotAxis& tx,
                                          const std::optional<PlotAxis>& ty, bool isHist, const GateCtx& ctx) {
    std::vector<PlotValue::Dict> out;
    OutlineWriter writer(area, tx, ty);
    // gateOrder sets the order of the outlines, so later gates are drawn over earlier ones. An id
    // without a gate is skipped.
    for (const std::string& id : fileWs.gateOrder) {
        const auto it = fileWs.gates.find(id);
        if (it == fileWs.gates.end()) continue;
        const GateObj& gate = it->second;
        if (!gateMatches(gate, item, isHist, ctx)) continue;
        writer.begin(id, effGateStyle(item, id, gate));
        // Old forms are converted with the axes of the gate's own channels, while the writer
        // places the result with the plot's axes. The match test comes first, so no axes are made
        // for gates that are not shown.
        const PlotValue::Dict geom = normalizedGeom(gate, axis(gate.xChan, chans, ws), yAxisOf(gate, chans, ws));
        // One gate may add two entries, as a quad does, or none when it lies outside the area;
        // entries of one gate share its id.
        if (isHist)
            addHistogram(gate.type, geom, writer, out);
        else
            addTwoDimensional(gate.type, geom, writer, out);
    }
    return out;
}

}  // namespace kestrilo::PlotPayloadBuilder
