// Composition of one draw record into its ready-to-draw form: triangles of a shape and its glow, a
// laid-out text, a picture quad, or a gradient outline. Reads only the record and the zoom.
#include "annotations/AnnotGeometryBuilder.h"
#include "annotations/AnnotStore.h"
#include "annotations/AnnotTessellate.h"
#include "render_records/LineDashStyle.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrilo {
namespace {

using AnnotTessellate::ShapeKind;
using AnnotGeometryBuilder::AnnotShape;

ColorRGBA colorOf(const RGBAf& c) { return {c.r, c.g, c.b, c.a}; }

// Gathers one shape's outline into the input the tessellator takes. Glow, body and gradient
// outline all go through here, so at one zoom they start from the same description of the outline.
AnnotTessellate::RingInput ringOf(ShapeKind kind, float x, float y, float w, float h, const std::vector<Float2>& points,
                                  const std::vector<AnnotTessellate::BezierCmd>& commands, bool closed, float rotation,
                                  float zoom) {
    AnnotTessellate::RingInput in;
    in.kind = kind;
    in.x = x, in.y = y, in.w = w, in.h = h;
    in.points = points;
    in.commands = commands;
    in.closed = closed;
    in.rotation = rotation;
    in.zoom = zoom;
    return in;
}

// The colour comes from the shape, but the width is passed in, because the caller may have raised
// it above the shape's own strokeW.
AnnotShape lineElement(Float2 a, Float2 b, const AnnotStoreShape& s, float width) {
    AnnotShape e;
    e.kind = 2;
    e.ax = a.x, e.ay = a.y, e.bx = b.x, e.by = b.y;
    e.stroke = colorOf(s.stroke);
    e.strokeW = width;
    e.segs = 96;
    return e;
}

// Each dash becomes a line element of its own. The pattern arrives ready made, so its lengths do
// not follow `width`, which sets only how thick the dashes are drawn.
void dashedLine(Float2 a, Float2 b, const std::vector<double>& pattern, const AnnotStoreShape& s, float width,
                std::vector<AnnotShape>& out) {
    for (const LineDashStyle::Piece& piece : LineDashStyle::dashSegments({a.x, a.y}, {b.x, b.y}, pattern))
        out.push_back(lineElement({float(piece.start.x), float(piece.start.y)}, {float(piece.end.x), float(piece.end.y)}, s,
                                  width));
}

// Bounding box grown point by point. It starts inside out, so the first point added sets all four
// sides.
struct Extent {
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    void add(Float2 p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // With no points added the box is still inside out and the answer is infinite, which no least
    // width exceeds, so nothing gets widened for it. A single point gives 0.
    float narrower() const { return minX <= maxX ? std::min(maxX - minX, maxY - minY) : INFINITY; }
};

// A filled shape narrower than minWidth without a stroke of its own (a rule of a typeset page)
// gets an outline in its fill colour that makes it minWidth across.
void widenThinFill(AnnotShape& e, float narrower, bool strokeVisible, float minWidth) {
    // The outline lies half inside and half outside the edge, so its full width is what the shape
    // gains: 0.2 across with minWidth 1 gets a stroke of 0.8, 0.4 more on either side. With
    // minWidth 0 the last test holds for no extent, and the element stays as it is.
    if (strokeVisible || !(e.fill.a > 0) || !(narrower < minWidth)) return;
    e.stroke = e.fill;
    e.strokeW = minWidth - narrower;
}

}  // namespace

// Builds the glow band around a shape's outline. No gloss, a width that is not positive (NaN
// included) or an outline of fewer than two points gives an empty list. The least stroke width is
// no input here, so the band is laid around the stroke as the record states it.
std::vector<GeomVertexGPU> AnnotStore::glossVertices(const Shape& s, const std::optional<GlossInput>& gloss, float zoom) {
    if (!gloss || !(gloss->widthPx > 0)) return {};
    std::vector<Float2> pts;
    bool closed = false;
    if (s.kind == ShapeKind::line || s.kind == ShapeKind::arrow) {
        pts = {{s.x, s.y}, {s.x2, s.y2}};
    } else {
        pts = AnnotTessellate::pathPts(
            ringOf(s.kind, s.x, s.y, s.w, s.h, s.points, s.placedCommands(), s.closed, s.rotationDeg, zoom));
        if (pts.size() < 2) return {};
        // Rectangles and ellipses are closed whatever the record's flag says; for the other kinds
        // reaching this point the flag decides.
        closed = (s.kind == ShapeKind::rect || s.kind == ShapeKind::ellipse) ? true : s.closed;
    }
    return AnnotGeometryBuilder::glossBand(pts, closed, s.strokeW, gloss->widthPx, gloss->feather, colorOf(gloss->color));
}

// A visible stroke decides alone, even where the fill is narrower. Infinity means that no least
// width can change the shape, so a comparison with any finite width needs no special case.
float AnnotStore::thinness(const Shape& s) {
    if (s.stroke.a > 0 && s.strokeW > 0) return s.strokeW;
    if (!(s.fill.a > 0) || s.kind == ShapeKind::line || s.kind == ShapeKind::arrow) return INFINITY;
    // Width and height may be negative, for a shape dragged up or to the left, hence the absolute
    // values.
    if (s.kind == ShapeKind::rect || s.kind == ShapeKind::ellipse) return std::min(std::fabs(s.w), std::fabs(s.h));
    if (s.kind == ShapeKind::polygon) {
        Extent extent;
        for (const Float2& p : s.points) extent.add(p);
        return extent.narrower();
    }
    // Each subpath on its own: one path may hold several rules.
    float narrowest = INFINITY;
    Extent extent;
    for (const AnnotTessellate::BezierCmd& c : s.commands) {
        // A move closes the account of the subpath before it and starts an empty box. The first
        // move finds the box still empty, gets infinity and changes nothing. Offsets do not matter
        // to an extent, so the commands are read without commandsAt.
        if (c.op == 'M') narrowest = std::min(narrowest, std::exchange(extent, Extent{}).narrower());
        extent.add({c.x, c.y});
        if (c.op == 'C') extent.add({c.x1, c.y1}), extent.add({c.x2, c.y2});
    }
    // No move follows the last subpath, so it is counted here.
    return std::min(narrowest, extent.narrower());
}

// Turns a shape into a list of elements, which the geometry builder makes into triangles at the
// end. Plain rectangles and ellipses, lines and arrows have elements of their own; everything
// else, dashed or rotated rectangles and ellipses included, is traced as rings of points.
std::vector<GeomVertexGPU> AnnotStore::shapeBodyVertices(const Shape& s, float zoom, float minWidth) {
    const bool strokeVisible = s.stroke.a > 0 && s.strokeW > 0;
    const std::optional<std::vector<double>> pattern =
        strokeVisible ? LineDashStyle::pattern(s.lineDash, s.strokeW) : std::nullopt;
    // A visible stroke covers at least one pixel; its dashes keep the lengths of its own width.
    const float strokeW = strokeVisible ? std::max(s.strokeW, minWidth) : s.strokeW;
    std::vector<AnnotShape> elements;
    // This element holds only a box, with no angle and no dashes, so a shape that has either must
    // take the ring path below.
    if ((s.kind == ShapeKind::rect || s.kind == ShapeKind::ellipse) && !pattern && s.rotationDeg == 0) {
        AnnotShape e;
        e.kind = s.kind == ShapeKind::rect ? 0 : 1;
        e.x = s.x, e.y = s.y, e.w = s.w, e.h = s.h;
        e.fill = colorOf(s.fill);
        e.stroke = colorOf(s.stroke);
        e.strokeW = strokeW;
        e.segs = s.kind == ShapeKind::rect ? 0 : AnnotTessellate::ellipseSegs(std::fabs(s.w) / 2, std::fabs(s.h) / 2, zoom);
        widenThinFill(e, std::min(std::fabs(s.w), std::fabs(s.h)), strokeVisible, minWidth);
        elements.push_back(std::move(e));
    } else if (s.kind == ShapeKind::line) {
        const std::optional<std::vector<double>> linePattern = LineDashStyle::pattern(s.lineDash, s.strokeW);
        if (!linePattern) elements.push_back(lineElement({s.x, s.y}, {s.x2, s.y2}, s, strokeW));
        else dashedLine({s.x, s.y}, {s.x2, s.y2}, *linePattern, s, strokeW, elements);
    } else if (s.kind == ShapeKind::arrow) {
        static const std::string classic = "classic";
        const std::string& style = s.arrowStyle ? *s.arrowStyle : classic;
        Float2 start{s.x, s.y}, end{s.x2, s.y2};
        std::vector<std::vector<Float2>> heads;
        if (s.arrowHeadStart) {
            // The head is sized from the record's strokeW, not the raised one, so its shape does
            // not change with the pixel scale. The shaft then begins where the head says it
            // should, not at the arrow's tip.
            AnnotTessellate::ArrowGeom g =
                AnnotTessellate::arrowHead(s.x, s.y, s.x2, s.y2, true, style, s.arrowScale, s.strokeW);
            start = g.shaftStart;
            heads.push_back(std::move(g.head));
        }
        if (s.arrowHeadEnd) {
            AnnotTessellate::ArrowGeom g =
                AnnotTessellate::arrowHead(s.x, s.y, s.x2, s.y2, false, style, s.arrowScale, s.strokeW);
            end = g.shaftEnd;
            heads.push_back(std::move(g.head));
        }
        if (heads.empty()) {
            elements.push_back(lineElement(start, end, s, strokeW));
        } else {
            for (size_t i = 0; i < heads.size(); ++i) {
                // An element holds one head. The first carries the shaft and its head; a second
                // head rides on a line of no length at the shaft's end, so the shaft is not drawn
                // twice and a translucent stroke does not darken.
                AnnotShape e = i == 0 ? lineElement(start, end, s, strokeW) : lineElement(end, end, s, strokeW);
                e.kind = 3;
                for (const Float2& p : heads[i]) e.head.push_back(p.x), e.head.push_back(p.y);
                elements.push_back(std::move(e));
            }
        }
    } else {
        const bool c = (s.kind == ShapeKind::rect || s.kind == ShapeKind::ellipse) ? true : s.closed;
        const std::vector<AnnotTessellate::Ring> rings = AnnotTessellate::drawnRings(
            ringOf(s.kind, s.x, s.y, s.w, s.h, s.points, s.placedCommands(), s.closed, s.rotationDeg, zoom));
        for (const AnnotTessellate::Ring& ring : rings) {
            if (ring.size() < 2) continue;
            AnnotShape e;
            e.kind = 4;
            e.pts.reserve(ring.size() * 2);
            for (const Float2& p : ring) e.pts.push_back(p.x), e.pts.push_back(p.y);
            e.closed = c;
            e.fill = colorOf(s.fill);
            e.segs = 96;
            if (!pattern) {
                e.stroke = colorOf(s.stroke);
                e.strokeW = strokeW;
                // Each ring is measured on its own, so in a path of several parts only the thin
                // ones gain an outline.
                if (c && minWidth > 0) {
                    Extent extent;
                    for (const Float2& p : ring) extent.add(p);
                    widenThinFill(e, extent.narrower(), strokeVisible, minWidth);
                }
                elements.push_back(std::move(e));
                continue;
            }
            // With dashes the ring's element carries the fill alone and goes in first, and the
            // dashes follow as separate lines. No widening is needed here: a pattern exists only
            // where the stroke is visible.
            elements.push_back(std::move(e));
            std::vector<LineDashStyle::Point> poly;
            poly.reserve(ring.size());
            for (const Float2& p : ring) poly.push_back({p.x, p.y});
            for (const LineDashStyle::Piece& piece : LineDashStyle::dashSegments(poly, c, *pattern))
                elements.push_back(lineElement({float(piece.start.x), float(piece.start.y)},
                                               {float(piece.end.x), float(piece.end.y)}, s, strokeW));
        }
    }
    return AnnotGeometryBuilder::build(elements);
}

// Rewrites a shape relative to its first point, which is x and y for a rectangle or ellipse, the
// first point of a polygon, and the first command of a path with commandsAt added.
std::optional<AnnotStore::PlacedShape> AnnotStore::placedLocal(const Shape& s) {
    const bool closedKind = s.kind == ShapeKind::rect || s.kind == ShapeKind::ellipse || s.kind == ShapeKind::polygon ||
                            s.kind == ShapeKind::bezier;
    Float2 first{s.x, s.y};
    // The path's own first point, in the path's terms (from commandsAt).
    const Float2 front = s.commands.empty() ? Float2{NAN, NAN} : Float2{s.commands.front().x, s.commands.front().y};
    if (s.kind == ShapeKind::polygon) first = s.points.empty() ? Float2{NAN, NAN} : s.points.front();
    if (s.kind == ShapeKind::bezier) first = {s.commandsAt.x + front.x, s.commandsAt.y + front.y};
    // Far out a grid of 1/256 unit is finer than single precision resolves.
    constexpr float kLimit = 1 << 16;
    // Below 65536 neighbouring floats lie at most 1/256 apart; from there on the step is 1/128.
    // The comparisons are written so that NaN fails them too, which is how a polygon without
    // points or a path without commands ends up here.
    if (!closedKind || !(std::fabs(first.x) < kLimit) || !(std::fabs(first.y) < kLimit)) return std::nullopt;
    const Float2 at = first;
    // On the grid the noise of a file's coordinates (a marker's outline written at each place, rounded
    // there) drops out; what is left lies within 1/512 unit of where the shape stands.
    const auto gridX = [&](float v) { return std::round((v - at.x) * 256.0f) / 256.0f; };
    const auto gridY = [&](float v) { return std::round((v - at.y) * 256.0f) / 256.0f; };
    PlacedShape placed{s, at};
    Shape& local = placed.local;
    // A point at 103.7501 in a shape starting at 100.5 lies 3.2501 on, which is 832.03 steps and
    // becomes 832, or 3.25. A copy at 200.2 whose point is at 203.4499 also comes to 832 steps, so
    // both give the same number. Width and height are not positions and stay as copied.
    local.x = gridX(s.x), local.y = gridY(s.y), local.x2 = gridX(s.x2), local.y2 = gridY(s.y2);
    for (Float2& p : local.points) p = {gridX(p.x), gridY(p.y)};
    // The path from its first point: the same numbers wherever its commands stand.
    const auto pathX = [&](float v) { return std::round((v - front.x) * 256.0f) / 256.0f; };
    const auto pathY = [&](float v) { return std::round((v - front.y) * 256.0f) / 256.0f; };
    if (!s.commands.empty()) {
        // Works on a copy, since the store lets equal shapes share one path and the original must
        // stay as it is.
        std::vector<AnnotTessellate::BezierCmd> commands = s.commands;
        for (AnnotTessellate::BezierCmd& c : commands) {
            c.x = pathX(c.x), c.y = pathY(c.y);
            // A move or a line has no control points: what stands in their place is not moved with it.
            const bool curve = c.op == 'C' || c.hasC;
            c.x1 = curve ? pathX(c.x1) : 0, c.y1 = curve ? pathY(c.y1) : 0;
            c.x2 = curve ? pathX(c.x2) : 0, c.y2 = curve ? pathY(c.y2) : 0;
        }
        local.commands = std::move(commands);
    }
    // The commands now count from `at`, which already includes the old offset; keeping it would
    // apply it twice.
    local.commandsAt = {0, 0};
    return placed;
}

// The form is built at the origin and carries no trace of its place, so the store can find an
// equal one it already holds. A shape that placedLocal declines is built where it stands.
ShapeVertices AnnotStore::placedBodyVertices(const Shape& s, float zoom, float minWidth) {
    const std::optional<PlacedShape> placed = placedLocal(s);
    if (!placed) return shapeBodyVertices(s, zoom, minWidth);
    std::vector<GeomVertexGPU> form = shapeBodyVertices(placed->local, zoom, minWidth);
    if (form.empty()) return {};
    const uint32_t color = form.front().packedColor;
    // When every vertex has one colour, it is taken out of the form and handed over beside it, so
    // a red and a blue marker of equal outline yield identical vertices. A shape whose fill and
    // stroke differ keeps its colours in the form.
    const bool oneColor = std::all_of(form.begin(), form.end(), [&](const GeomVertexGPU& v) { return v.packedColor == color; });
    if (oneColor)
        for (GeomVertexGPU& v : form) v.packedColor = 0;
    return ShapeVertices::placed(std::make_shared<const std::vector<GeomVertexGPU>>(std::move(form)), placed->at, oneColor, color);
}

// Picks the form by the body's type. Zoom matters to shapes and gradient outlines, minWidth only
// to a shape's body; text, images and rasters come out the same at any scale.
AnnotStore::Cached AnnotStore::composeRecord(const Record& r, float zoom, float minWidth) {
    if (const Shape* s = std::get_if<Shape>(&r.body))
        return CachedShape{glossVertices(*s, r.gloss, zoom), placedBodyVertices(*s, zoom, minWidth)};
    if (const AnnotTextBody* t = std::get_if<AnnotTextBody>(&r.body))
        return CachedText{TextLayout::layout(*t->model), t->x, t->y, t->rotationDeg, t->flipH, t->flipV};
    if (const AnnotImageBody* im = std::get_if<AnnotImageBody>(&r.body)) {
        const Float2 p0{im->x, im->y}, p1{im->x + im->w, im->y}, p2{im->x + im->w, im->y + im->h},
            p3{im->x, im->y + im->h};
        std::vector<Float2> quad = {p0, p1, p2, p3};
        // The corners stay in place and their order changes, since the order says which corner of
        // the image goes where. Flipping across gives p1, p0, p3, p2; reversing that for a flip
        // down as well gives p2, p3, p0, p1, a half turn.
        if (im->flipH) quad = {p1, p0, p3, p2};
        if (im->flipV) std::reverse(quad.begin(), quad.end());
        if (im->rotationDeg != 0) {
            const float a = im->rotationDeg * AnnotTessellate::kPi / 180.0f;
            const float c = std::cos(a), sn = std::sin(a);
            const float cx = im->x + im->w / 2, cy = im->y + im->h / 2;
            // Turns each corner about the picture's centre, after the flips, so the image is
            // mirrored along its own axes. With y running down, a positive angle turns clockwise:
            // at 90 degrees an offset of (1, 0) becomes (0, 1).
            for (Float2& p : quad) {
                const float dx = p.x - cx, dy = p.y - cy;
                p = {cx + c * dx - sn * dy, cy + sn * dx + c * dy};
            }
        }
        std::vector<GeomVertexGPU> glow;
        // Made from the finished quad, so the glow turns with the picture; a picture has no
        // stroke, hence the 0.
        if (r.gloss)
            glow = AnnotGeometryBuilder::glossBand(quad, true, 0, r.gloss->widthPx, r.gloss->feather, colorOf(r.gloss->color));
        return CachedTex{std::move(quad), std::move(glow)};
    }
    if (const AnnotRasterBody* ra = std::get_if<AnnotRasterBody>(&r.body))
        return CachedTex{{{ra->x, ra->y}, {ra->x + ra->w, ra->y}, {ra->x + ra->w, ra->y + ra->h}, {ra->x, ra->y + ra->h}}, {}};
    // The last case left: std::get throws if the body holds any other type, so a new kind of body
    // needs its own branch above.
    const AnnotGradientBody& g = std::get<AnnotGradientBody>(r.body);
    CachedPath path;
    path.pts = AnnotTessellate::pathPts(ringOf(g.kind, g.x, g.y, g.w, g.h, g.points, g.commands, g.closed, g.rotationDeg, zoom));
    path.closed = (g.kind == ShapeKind::rect || g.kind == ShapeKind::ellipse) ? true : g.closed;
    path.stroke = g.stroke;
    path.strokeW = g.strokeW;
    path.grad = g.grad;
    return path;
}

}  // namespace kestrilo
