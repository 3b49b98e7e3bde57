// Gradient fills: the fill shading as a gradient dictionary for a box, filled polygon pieces, shadings
// painted into the clip (merged when painted again into the same clip) and fill regions with holes.
#include "pdf_import/PDFPaint.h"
#include "pdf_import/VecState.h"

#include "vector_geometry/PathFillRegions.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

// Written as !(v < 1) so that NaN also comes out as 1, fully opaque; a plain clamp could let it
// through. Negative values become 0.
double clampAlpha(double v) {
    if (!(v < 1)) return 1;
    return v < 0 ? 0 : v;
}

}  // namespace

// Re-expresses the fill shading relative to the given page-space box, so the same shading yields
// different stop positions for each shape it fills. Returns nothing without a shading, with fewer
// than two stops, or for a linear axis of no length; callers then fall back to a plain fill or
// skip the piece.
std::optional<JSONValue::Object> VecState::fillGradientDict(double minX, double minY, double maxX, double maxY) const {
    if (!gstate.fillShading || gstate.fillShading->stops.size() < 2) return std::nullopt;
    const ImportedGradient& g = *gstate.fillShading;
    const double alpha = clampAlpha(effectiveFillAlpha());
    JSONValue::Object out;
    std::vector<double> positions;
    if (g.kind == ImportedGradient::Kind::linear) {
        const PDFPoint a = pagePoint(g.p0), b = pagePoint(g.p1);
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // The negated test rejects a NaN length as well as a tiny one, before the division below.
        if (!(len > 0.0001)) return std::nullopt;
        const double ux = dx / len, uy = dy / len;
        const double angle = std::atan2(dy, dx) * 180 / M_PI;
        double lo = 0, hi = 0;
        bool first = true;
        // Projects the four corners on the unit axis: lo and hi are where the box begins and ends
        // along the gradient's direction, whatever its angle.
        for (PDFPoint c : {PDFPoint{minX, minY}, PDFPoint{maxX, minY}, PDFPoint{maxX, maxY}, PDFPoint{minX, maxY}}) {
            const double proj = c.x * ux + c.y * uy;
            lo = first ? proj : std::min(lo, proj);
            hi = first ? proj : std::max(hi, proj);
            first = false;
        }
        const double range = std::max(hi - lo, 0.0001);
        const double pa = a.x * ux + a.y * uy, pb = b.x * ux + b.y * uy;
        for (const ImportedGradient::Stop& s : g.stops) {
            // Moves a stop from the axis's own 0 to 1 to the box's extent along it. For a box from
            // x = 0 to 100 and a horizontal axis from 25 to 75, the stops 0 and 1 land at 0.25 and
            // 0.75. Stops beyond the box are held at its ends.
            double t = (pa + s.pos * (pb - pa) - lo) / range;
            t = std::min(t, 1.0);
            positions.push_back(t < 0 ? 0 : t);
        }
        out["type"] = "linear";
        out["angle"] = angle;
    } else {
        // The floors keep a flat box from dividing by zero.
        const double w = std::max(maxX - minX, 0.0001), h = std::max(maxY - minY, 0.0001);
        const PDFPoint c1 = pagePoint(g.p1), c0 = pagePoint(g.p0);
        out["type"] = "radial";
        // The outer circle (p1, r1) gives the centre and the starting circle (p0, r0) the focus,
        // both as fractions of the box; they may lie outside 0 to 1.
        out["cx"] = (c1.x - minX) / w;
        out["cy"] = (c1.y - minY) / h;
        out["fx"] = (c0.x - minX) / w;
        out["fy"] = (c0.y - minY) / h;
        // Relative to half the longer side, and at least 0.05: r1 = 50 in a 200 by 100 box gives
        // 0.5. The radius needs no mapping of its own, because pagePoint only shifts, flips and
        // turns, which keeps lengths.
        out["radius"] = std::max(g.r1 / std::max(0.5 * std::max(w, h), 0.0001), 0.05);
        out["aspect"] = 1.0;
        const double r1 = std::max(g.r1, 0.0001);
        for (const ImportedGradient::Stop& s : g.stops) {
            // The dictionary has no inner radius, so r0 is folded into the positions as a share of
            // r1. With r0 = 10 and r1 = 40, stop 0 goes to 0.25 and stop 0.5 to 0.625.
            double t = (g.r0 + s.pos * (r1 - g.r0)) / r1;
            t = std::min(t, 1.0);
            positions.push_back(t < 0 ? 0 : t);
        }
    }
    JSONValue::Array stops;
    for (size_t i = 0; i < g.stops.size(); ++i) {
        const RGBAColor& c = g.stops[i].color;
        JSONValue::Object s;
        s["pos"] = positions[i];
        s["color"] = hexRGB(c.r, c.g, c.b);
        // The fill's opacity is folded into each stop: a stop of alpha 0.5 under a fill of 0.5
        // gets 0.25.
        s["opacity"] = clampAlpha(c.a) * alpha;
        s["mid"] = 0.5;
        stops.emplace_back(std::move(s));
    }
    // Sorted only once position, colour and opacity sit in one object, since positions[i] pairs
    // with g.stops[i] by index until then.
    sortGradientStopsByPosStrict(stops);
    out["stops"] = std::move(stops);
    return out;
}

// Takes points not yet mapped to the page and maps them itself, so callers must not pass mapped
// ones. Fewer than three points draw nothing.
void VecState::appendFilledPolygon(const std::vector<PDFPoint>& points, const std::string& color,
                                   const std::string& fillColor, std::optional<double> fillOpacity,
                                   std::optional<double> strokeOpacity, bool shading, double size) {
    const std::vector<PDFPoint> mapped = pagePoints(points);
    if (mapped.size() < 3) return;
    const Box b = boxOf(mapped);
    std::optional<JSONValue::Object> gradient;
    // The box is this piece's own, so pieces cut from one fill each get stops shifted to suit.
    if (shading) gradient = fillGradientDict(b.minX, b.minY, b.maxX, b.maxY);
    bool rect = mapped.size() == 4;
    for (PDFPoint p : mapped) {
        if (!rect) break;
        // Each point must lie within 0.5 of a box edge on both axes. A corner at x = 10.3 in a box
        // starting at 10 still counts, and the shape then takes the box's exact sides.
        rect = (std::abs(p.x - b.minX) < 0.5 || std::abs(p.x - b.maxX) < 0.5) &&
               (std::abs(p.y - b.minY) < 0.5 || std::abs(p.y - b.maxY) < 0.5);
    }
    // Plain shapes go out as records. A gradient needs the dictionary form, and so does a shape
    // painted with a shading during a soft mask's probe, where markGradient must add its index
    // even if no gradient could be made.
    if (!gradient && !(softMaskProbe && gstate.fillShading)) {
        auto made = std::make_unique<Annotation>();
        Annotation& a = *made;
        if (rect) {
            a.type = text("rect");
            a.x = b.minX;
            a.y = b.minY;
            a.w = b.maxX - b.minX;
            a.h = b.maxY - b.minY;
        } else {
            a.type = text("polygon");
            a.points = polygonPoints(mapped);
            a.closed = true;
        }
        a.color = text(color);
        a.size = size;
        a.fillColor = text(fillColor);
        if (fillOpacity) a.fillOpacity = *fillOpacity;
        if (strokeOpacity) a.strokeOpacity = *strokeOpacity;
        emitShape(std::move(made));
        return;
    }
    JSONValue::Object d;
    if (rect) {
        d["type"] = "rect";
        d["x"] = b.minX;
        d["y"] = b.minY;
        d["w"] = b.maxX - b.minX;
        d["h"] = b.maxY - b.minY;
    } else {
        d["type"] = "polygon";
        d["points"] = pointList(mapped);
        d["closed"] = true;
    }
    d["color"] = color;
    d["size"] = size;
    d["fillColor"] = fillColor;
    if (fillOpacity) d["fillOpacity"] = *fillOpacity;
    if (strokeOpacity) d["strokeOpacity"] = *strokeOpacity;
    if (gradient) d["fillGradient"] = std::move(*gradient);
    markGradient(d);
    annots.emplace_back(std::move(d));
}

// Paints the shading over each piece of the current clip; with no clip, or an empty one, it paints
// nothing. Painting again into a clip with the same points adds stops to the earlier shapes
// instead of stacking new ones. The argument must not be gstate.fillShading itself, which is moved
// from before the argument is copied.
void VecState::paintShading(const ImportedGradient& shading) {
    if (!gstate.clip || gstate.clip->empty()) return;
    const std::string fallback =
        shading.stops.empty() ? std::string("#000000")
                              : hexRGB(shading.stops[0].color.r, shading.stops[0].color.g, shading.stops[0].color.b);
    // fillGradientDict and markGradient read the shading from gstate, so it is swapped in for the
    // loop and the old one put back at the end. An early return between the two would leave the
    // wrong fill in force.
    std::optional<ImportedGradient> kept = std::move(gstate.fillShading);
    gstate.fillShading = shading;
    std::vector<std::vector<PDFPoint>> clipKey;
    // Compared by value, so a clip that was restored and set again to equal points still matches.
    for (const Subpath& sub : *gstate.clip) clipKey.push_back(sub.points);
    const bool sameClip = lastShadingClipPoints && *lastShadingClipPoints == clipKey;
    std::vector<int64_t> newIndices;
    for (size_t i = 0; i < gstate.clip->size(); ++i) {
        // Every piece of the clip past the first is one the cutting adds: within the page's budget
        // of those, so that shadings over a clip of thousands of pieces stay bounded.
        if (i > 0) {
            if (clipPieceBudget == 0) break;
            --clipPieceBudget;
        }
        const Subpath& sub = (*gstate.clip)[i];
        const bool curved = hasCurve(sub);
        // The box must come from the flattened curve; the shape itself keeps its curve commands.
        const std::vector<PDFPoint> outline = curved ? flattenSubpath(sub.points, sub.commands) : sub.points;
        if (outline.size() < 2) continue;
        const Box b = boxOf(pagePoints(outline));
        std::optional<JSONValue::Object> g = fillGradientDict(b.minX, b.minY, b.maxX, b.maxY);
        if (!g || !(*g)["stops"].asArray()) continue;
        if (sameClip && i < lastShadingAnnotIndices.size()) {
            const int64_t idx = lastShadingAnnotIndices[i];
            JSONValue::Object* target =
                idx >= 0 && static_cast<size_t>(idx) < annots.size() ? annots[static_cast<size_t>(idx)].asObject() : nullptr;
            JSONValue::Object* existing = nullptr;
            if (target) {
                auto it = target->find("fillGradient");
                if (it != target->end()) existing = it->second.asObject();
            }
            JSONValue::Array* existingStops = nullptr;
            if (existing) {
                auto it = existing->find("stops");
                if (it != existing->end()) existingStops = it->second.asArray();
            }
            if (existingStops) {
                JSONValue::Array merged = *existingStops;
                for (const JSONValue& s : *(*g)["stops"].asArray()) merged.push_back(s);
                sortGradientStopsByPos(merged);
                JSONValue::Array kept2;
                for (JSONValue& s : merged) {
                    if (!kept2.empty()) {
                        const JSONValue* a = kept2.back()["pos"];
                        const JSONValue* c = s["pos"];
                        // Measured against the last stop kept, not the last one seen: of 0, 0.0006
                        // and 0.0012 the second is dropped and the third stays.
                        if (a && c && a->kind() == JSONValue::Kind::Number && c->kind() == JSONValue::Kind::Number &&
                            std::abs(*a->asDouble() - *c->asDouble()) < 0.001) {
                            continue;
                        }
                    }
                    kept2.push_back(std::move(s));
                }
                *existingStops = std::move(kept2);
                newIndices.push_back(idx);
                continue;
            }
        }
        JSONValue::Object d;
        if (curved) {
            d["type"] = "bezier";
            d["commands"] = commandDicts(sub.commands);
        } else {
            d["type"] = "polygon";
            d["points"] = pointList(pagePoints(sub.points));
        }
        d["color"] = "transparent";
        d["size"] = 0.0;
        d["closed"] = true;
        d["fillColor"] = fallback;
        d["fillGradient"] = std::move(*g);
        markGradient(d);
        // Taken before the append, when the list's size is the index the new shape will get.
        newIndices.push_back(static_cast<int64_t>(annots.size()));
        annots.emplace_back(std::move(d));
    }
    lastShadingClipPoints = std::move(clipKey);
    lastShadingAnnotIndices = std::move(newIndices);
    gstate.fillShading = std::move(kept);
}

// Fills one region of a compound path, holes included. It only fills: paintPath calls emitStrokes
// afterwards for the outlines.
void VecState::appendFillRegion(const PathFillRegions::Region& region) {
    const PathFillRegions::Ring ring = PathFillRegions::regionGeometry(region);
    double alpha = effectiveFillAlpha();
    // The negated comparison turns NaN into 1, as clampAlpha does.
    if (!(alpha <= 1)) alpha = 1;
    if (alpha < 0) alpha = 0;
    const std::string color =
        alpha > 0.001 ? hexRGB(gstate.fillColor.r, gstate.fillColor.g, gstate.fillColor.b) : std::string("transparent");
    // A nearly invisible flat fill is dropped here, but a shading goes on with "transparent" as
    // its plain colour.
    if (color == "transparent" && !gstate.fillShading) return;
    const std::optional<double> fillOpacity = alpha < 0.999 ? std::optional<double>(alpha) : std::nullopt;
    std::vector<PDFPoint> flat;
    for (GeoPoint p : ring.flattened) flat.push_back({p.x, p.y});
    const Box b = boxOf(pagePoints(flat));
    std::optional<JSONValue::Object> g;
    if (gstate.fillShading) g = fillGradientDict(b.minX, b.minY, b.maxX, b.maxY);
    // An absent result means the region is drawn whole below, while an empty list means the clip
    // hides it, so the loop adds nothing and the return still applies. The cut runs on unmapped
    // points, the clip's own space, and appendFilledPolygon maps each piece.
    if (std::optional<std::vector<std::vector<PDFPoint>>> pieces = clipPolygon(flat)) {
        for (const auto& piece : *pieces) {
            appendFilledPolygon(piece, "transparent", color, fillOpacity, std::nullopt, gstate.fillShading.has_value(), 0);
        }
        return;
    }
    JSONValue::Array commands;
    bool curved = false;
    const auto mapped = [&](GeoPoint p) { return pagePoint({p.x, p.y}); };
    size_t numbers = 3;
    // A curve takes seven entries and a line or the opening move three: two lines and a curve
    // reserve 3 + 3 + 3 + 7 = 16.
    for (const PathFillRegions::Cmd& c : ring.commands) numbers += c.kind == PathFillRegions::Cmd::Kind::curve ? 7 : 3;
    commands.reserve(numbers);
    const PDFPoint start = mapped(ring.start);
    appendFlatCommand(commands, {'M', start.x, start.y});
    for (const PathFillRegions::Cmd& c : ring.commands) {
        const PDFPoint e = mapped(c.end);
        if (c.kind == PathFillRegions::Cmd::Kind::curve) {
            curved = true;
            const PDFPoint c1 = mapped(c.c1), c2 = mapped(c.c2);
            // The end point is passed ahead of the control points here.
            appendFlatCommand(commands, {'C', e.x, e.y, c1.x, c1.y, c2.x, c2.y});
        } else {
            appendFlatCommand(commands, {'L', e.x, e.y});
        }
    }
    JSONValue::Object d;
    if (curved) {
        d["type"] = "bezier";
        d["commands"] = std::move(commands);
    } else {
        d["type"] = "polygon";
        d["points"] = pointList(pagePoints(flat));
    }
    d["color"] = "transparent";
    d["size"] = 0.0;
    d["closed"] = true;
    d["fillColor"] = color;
    if (fillOpacity) d["fillOpacity"] = *fillOpacity;
    if (g) d["fillGradient"] = std::move(*g);
    markGradient(d);
    annots.emplace_back(std::move(d));
}

}  // namespace kestrilo
