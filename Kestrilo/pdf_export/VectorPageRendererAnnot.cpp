// Annotations into a vector target: shapes with fills, strokes, dashes and gradients, arrows, images,
// gloss halos. An annotation is drawn whole or handed back whole.
#include "pdf_export/VectorPageRenderer.h"

#include "annotations/AnnotHitModel.h"
#include "annotations/AnnotTessellate.h"
#include "annotations/SVGExportGeometry.h"
#include "foundation/ByteReader.h"
#include "image/ImageDataUrlBytes.h"
#include "image/JPEGInfo.h"
#include "pdf_export/PDFGradientBuilder.h"
#include "pdf_export/VectorTextRuns.h"
#include "render_records/AnnotDrawRecord.h"
#include "render_records/LayoutRender.h"
#include "render_records/LineDashStyle.h"
#include "render_records/ShapeText.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::VectorPageRenderer {

namespace {

// Steps per turn of the point ring that dashes are cut along, 7.5 degrees each; solid outlines,
// fills and halos of ellipses use curves instead.
constexpr int kEllipseSegments = 48;

// The comparison is exact, so any other string, in whatever letter case, counts as a colour.
bool paints(const std::optional<std::string>& color) {
    return color && *color != "none" && *color != "transparent";
}

// The copy every step works on: positions moved to the exported area.
Annotation movedCopy(const Annotation& src, double dx, double dy) {
    // The offset is subtracted: with dx 100, an x of 120 becomes 20. x and y are always set
    // afterwards, which drawLine and drawArrow rely on when they dereference them. Sizes and
    // rotation stay, as a shift does not change them.
    Annotation a = src;
    a.x = a.x.value_or(0) - dx;
    a.y = a.y.value_or(0) - dy;
    if (a.x2) *a.x2 -= dx;
    if (a.y2) *a.y2 -= dy;
    if (a.points)
        for (auto&& p : *a.points) {
            if (p.size() > 0) p[0] -= dx;
            if (p.size() > 1) p[1] -= dy;
        }
    if (a.commands)
        for (BezierCmd2& c : *a.commands) {
            for (OptionalNumber* v : {&c.x, &c.x1, &c.x2})
                if (*v) **v -= dx;
            for (OptionalNumber* v : {&c.y, &c.y1, &c.y2})
                if (*v) **v -= dy;
        }
    return a;
}

// The point at parameter t of an ellipse turned by theta, both in radians. With y downwards a
// positive theta turns clockwise: radii 20 and 10 turned by 90 degrees put t = 0 at (cx, cy + 20).
Point ellipsePoint(double cx, double cy, double rx, double ry, double theta, double t) {
    return {cx + rx * std::cos(t) * std::cos(theta) - ry * std::sin(t) * std::sin(theta),
            cy + rx * std::cos(t) * std::sin(theta) + ry * std::sin(t) * std::cos(theta)};
}

// Points of a polygon with their first two numbers; shorter points are left out.
std::vector<Point> pointList(const std::vector<std::vector<double>>& points) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const std::vector<double>& p : points)
        if (p.size() >= 2) out.push_back({p[0], p[1]});
    return out;
}

// Needs at least one point, since the first is read unconditionally; the polygon callers test for
// an empty list before they get here. Nothing is painted, that is left to the caller.
void appendPoints(VectorDrawSink& sink, double pageH, const std::vector<Point>& pts, bool closed) {
    sink.moveTo(pts[0].x, pageH - pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) sink.lineTo(pts[i].x, pageH - pts[i].y);
    if (closed) sink.closeSubpath();
}

// Letters are compared in upper case and coordinates taken as absolute, so "m" and "M" act alike.
// A command with a missing coordinate or another letter is skipped, and the outline is closed by
// the flag, not by a command.
void appendBezier(VectorDrawSink& sink, double pageH, const std::vector<BezierCmd2>& cmds, bool closed) {
    for (const BezierCmd2& c : cmds) {
        std::string op = c.cmd.value_or("");
        std::transform(op.begin(), op.end(), op.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
        if ((op == "M" || op == "L") && c.x && c.y) {
            if (op == "M") sink.moveTo(*c.x, pageH - *c.y);
            else sink.lineTo(*c.x, pageH - *c.y);
        } else if (op == "C" && c.x1 && c.y1 && c.x2 && c.y2 && c.x && c.y) {
            sink.curveTo(*c.x1, pageH - *c.y1, *c.x2, pageH - *c.y2, *c.x, pageH - *c.y);
        }
    }
    if (closed) sink.closeSubpath();
}

// Order is top-left, top-right, bottom-right, bottom-left when unturned. A turned box comes back
// with the rotation worked into its corners, so the sink needs no rotation of its own.
std::vector<Point> rectCorners(const Annotation& a) {
    if (a.rotation && *a.rotation != 0) {
        std::vector<Point> out;
        for (const SVGExport::PointPair& p : SVGExport::rotatedRectCorners(a)) out.push_back({p.x, p.y});
        return out;
    }
    const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// The centre is halfway along the signed size. For a width of -40 the radius is -20, or 20 with
// absoluteRadii: the same ellipse, but the first point lies on the opposite side.
std::vector<Point> ellipseRing(const Annotation& a, bool absoluteRadii, bool closingPoint) {
    const double w = a.w.value_or(0), h = a.h.value_or(0);
    const double cx = a.x.value_or(0) + w * 0.5, cy = a.y.value_or(0) + h * 0.5;
    const double rx = absoluteRadii ? std::abs(w) / 2 : w * 0.5, ry = absoluteRadii ? std::abs(h) / 2 : h * 0.5;
    const double theta = a.rotation.value_or(0) * M_PI / 180;
    std::vector<Point> ring;
    // With the closing point i runs from 0 to 48 and gives 49 points, the last lying on the first
    // apart from rounding.
    const int last = closingPoint ? kEllipseSegments : kEllipseSegments - 1;
    for (int i = 0; i <= last; ++i) ring.push_back(ellipsePoint(cx, cy, rx, ry, theta, 2 * M_PI * i / kEllipseSegments));
    return ring;
}

// Four cubic quarter arcs through the ends of the axes, in the direction the angle grows: a smooth
// outline at any enlargement, and one that readers know as an ellipse.
void appendEllipse(VectorDrawSink& sink, double pageH, const Annotation& a, bool absoluteRadii) {
    const double w = a.w.value_or(0), h = a.h.value_or(0);
    const double cx = a.x.value_or(0) + w * 0.5, cy = a.y.value_or(0) + h * 0.5;
    const double rx = absoluteRadii ? std::abs(w) / 2 : w * 0.5, ry = absoluteRadii ? std::abs(h) / 2 : h * 0.5;
    const double theta = a.rotation.value_or(0) * M_PI / 180;
    constexpr double kappa = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): the quarter arc's handle
    const auto at = [&](double t) { return ellipsePoint(cx, cy, rx, ry, theta, t); };
    // For radii of 100, unturned and centred on 0, the first arc runs from (100, 0) to (0, 100)
    // with handles at (100, 55.2) and (55.2, 100).
    const auto tangent = [&](double t) {  // d/dt of the point, times kappa
        return Point{kappa * (-rx * std::sin(t) * std::cos(theta) - ry * std::cos(t) * std::sin(theta)),
                     kappa * (-rx * std::sin(t) * std::sin(theta) + ry * std::cos(t) * std::cos(theta))};
    };
    const Point start = at(0);
    sink.moveTo(start.x, pageH - start.y);
    for (int k = 0; k < 4; ++k) {
        const double t0 = M_PI / 2 * k, t1 = M_PI / 2 * (k + 1);
        // The last arc ends on the stored start rather than on at(2 pi), whose rounding would
        // leave a tiny closing edge.
        const Point p0 = at(t0), p3 = k == 3 ? start : at(t1), d0 = tangent(t0), d1 = tangent(t1);
        sink.curveTo(p0.x + d0.x, pageH - (p0.y + d0.y), p3.x - d1.x, pageH - (p3.y - d1.y), p3.x, pageH - p3.y);
    }
    sink.closeSubpath();
}

// The rotation is worked into the points here, so fill, stroke, dashes and halo all see the same
// turned outline.
std::vector<std::vector<double>> polygonPoints(const Annotation& a) {
    if (a.rotation && *a.rotation != 0) return SVGExport::rotatedPolygonPoints(a);
    return a.points.value_or(std::vector<std::vector<double>>{});
}

std::vector<BezierCmd2> bezierCommands(const Annotation& a) {
    if (a.rotation && *a.rotation != 0) return SVGExport::rotatedBezierCommands(a);
    return a.commands.value_or(std::vector<BezierCmd2>{});
}

// How a shape is painted, settled before the first drawing call. A gradient that is set takes the
// place of the flat colour.
struct ShapePaint {
    std::optional<ResolvedGradient> fillGradient, strokeGradient;
    double fillAlpha = 1, strokeAlpha = 1;
    bool hasStroke = false;
};

// `path` is a callback because painting uses up the sink's path: the fill builds it once and the
// stroke has to build it again. It is called only when something will be painted, so no unpainted
// path is left to leak into the next call.
void fillShape(VectorDrawSink& sink, const Annotation& a, const ShapePaint& paint, const std::function<void()>& path) {
    if (paint.fillGradient) {
        path();
        (void)sink.fillPathWithGradient(*paint.fillGradient, false);
        return;
    }
    if (!paints(a.fillColor)) return;
    path();
    const RGB c = hexRGB(*a.fillColor);
    sink.fillPath(c.r, c.g, c.b, paint.fillAlpha, false);
}

// The dashed outline as the current path, or false when the outline is not dashed.
bool appendDashedOutline(VectorDrawSink& sink, double pageH, const Annotation& a, const std::vector<Point>& pts,
                         bool closed, double lw) {
    // Each way of returning false comes before the first sink call, so the caller can start the
    // solid outline on an empty path.
    if (pts.size() < 2) return false;
    const std::optional<std::vector<double>> pattern = LineDashStyle::pattern(a.lineDash, lw);
    if (!pattern) return false;
    std::vector<LineDashStyle::Point> line;
    line.reserve(pts.size());
    for (const Point& p : pts) line.push_back({p.x, p.y});
    const std::vector<LineDashStyle::Piece> pieces = LineDashStyle::dashSegments(line, closed, *pattern);
    if (pieces.empty()) return false;
    for (const LineDashStyle::Piece& piece : pieces) {
        sink.moveTo(piece.start.x, pageH - piece.start.y);
        sink.lineTo(piece.end.x, pageH - piece.end.y);
    }
    return true;
}

// dashPoints is the outline as straight pieces for cutting dashes, while `solid` appends the exact
// one, curves included. Either way the whole outline is one path painted by one call, so flat
// colour and gradient both work on dashes.
void strokeShape(VectorDrawSink& sink, double pageH, const Annotation& a, const ShapePaint& paint, double lw,
                 const std::vector<Point>& dashPoints, bool dashClosed, const std::function<void()>& solid) {
    if (!paint.hasStroke) return;
    if (!appendDashedOutline(sink, pageH, a, dashPoints, dashClosed, lw)) solid();
    if (paint.strokeGradient) {
        (void)sink.strokePathWithGradient(*paint.strokeGradient, lw);
        return;
    }
    const RGB c = hexRGB(a.color);
    sink.strokePath(c.r, c.g, c.b, paint.strokeAlpha, lw);
}

// Called after fill and stroke so that the text lies on top. The shape is already on the page by
// then, so what is returned concerns its text alone.
std::vector<Annotation> shapeText(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH, const Annotation& a) {
    const std::optional<Annotation> text = ShapeText::asTextAnnotation(a);
    if (!text) return {};
    return VectorPageRenderer::drawTextAnnotation(sink, pageH, *text, metrics);
}

// The size is in points: 1.5 becomes a stroke of 2 layout pixels, and the dash pattern is derived
// from that converted width.
void drawLine(VectorDrawSink& sink, double pageH, const Annotation& a, double alpha) {
    const RGB c = hexRGB(a.color);
    const double lw = a.size.value_or(1) * kPxPerPt;
    const double x = *a.x, y = *a.y, x2 = a.x2.value_or(0), y2 = a.y2.value_or(0);
    if (const std::optional<std::vector<double>> pattern = LineDashStyle::pattern(a.lineDash, lw)) {
        const std::vector<LineDashStyle::Piece> pieces = LineDashStyle::dashSegments({x, y}, {x2, y2}, *pattern);
        // No pieces means no path, and a painting call needs one.
        if (pieces.empty()) return;
        for (const LineDashStyle::Piece& p : pieces) {
            sink.moveTo(p.start.x, pageH - p.start.y);
            sink.lineTo(p.end.x, pageH - p.end.y);
        }
    } else {
        sink.moveTo(x, pageH - y);
        sink.lineTo(x2, pageH - y2);
    }
    sink.strokePath(c.r, c.g, c.b, alpha, lw);
}

// The shaft is stroked between the ends the geometry returns, not between the annotation's own end
// points, and the heads are filled separately in the same colour and opacity.
void drawArrow(VectorDrawSink& sink, double pageH, const Annotation& a, double alpha) {
    const AnnotTessellate::ArrowEnds ends = AnnotTessellate::arrowEnds(a.arrowHead);
    const double lw = a.size.value_or(1) * kPxPerPt;
    const AnnotTessellate::ArrowGeometry g = AnnotTessellate::arrowGeometry(
        float(*a.x), float(*a.y), float(a.x2.value_or(0)), float(a.y2.value_or(0)), ends.start, ends.end,
        a.arrowStyle.value_or("classic"), SVGExport::arrowSizeScale(a.arrowSize), float(lw));
    const RGB c = hexRGB(a.color);
    sink.moveTo(g.shaftStart.x, pageH - g.shaftStart.y);
    sink.lineTo(g.shaftEnd.x, pageH - g.shaftEnd.y);
    sink.strokePath(c.r, c.g, c.b, alpha, lw);
    // All heads go into one path with one fill, so where translucent heads overlap they are not
    // painted twice. The flag prevents a fill without a path when there is no head.
    bool any = false;
    for (const std::vector<AnnotTessellate::Point>& head : g.heads) {
        if (head.empty()) continue;
        sink.moveTo(head[0].x, pageH - head[0].y);
        for (size_t i = 1; i < head.size(); ++i) sink.lineTo(head[i].x, pageH - head[i].y);
        sink.closeSubpath();
        any = true;
    }
    if (any) sink.fillPath(c.r, c.g, c.b, alpha, false);
}

}  // namespace

// Works on a moved copy, and that copy is what goes back to the caller, so a returned annotation
// must not be shifted again. The checks that can refuse a gradient, a missing type or an unknown
// type come before the first sink call; an annotation refused there has left no marks on the page.
std::vector<Annotation> drawAnnotation(VectorDrawSink& sink, TextMetricsProvider& metrics, double pageH,
                                       const Annotation& source, double offsetX, double offsetY,
                                       const DecodeImagePixels& decodeImagePixels) {
    const Annotation a = movedCopy(source, offsetX, offsetY);
    ShapePaint paint;
    if (a.fillGradient || a.strokeGradient) {
        if (!sink.supportsGradientFill()) return {a};
        const std::optional<LayoutRender::LocalBounds> bounds = LayoutRender::shapeLocalBounds(a);
        if (!bounds) return {a};
        // The gradient is laid out over the shape's unturned local box; the rotation is passed
        // along separately.
        const PDFGradientBuilder::Box box{bounds->l, bounds->t, bounds->r, bounds->b};
        if (a.fillGradient) {
            paint.fillGradient = PDFGradientBuilder::resolve(*a.fillGradient, box, a.rotation.value_or(0), pageH);
            if (!paint.fillGradient) return {a};
        }
        if (a.strokeGradient) {
            paint.strokeGradient = PDFGradientBuilder::resolve(*a.strokeGradient, box, a.rotation.value_or(0), pageH);
            if (!paint.strokeGradient) return {a};
        }
    }
    if (!a.type) return {a};
    const std::string& type = *a.type;
    // This list and the branches below must agree: whatever passes the list and matches no branch
    // is drawn as a bezier.
    static const std::vector<std::string> kinds{"text", "line", "arrow", "rect", "ellipse", "polygon", "bezier", "image"};
    if (std::find(kinds.begin(), kinds.end(), type) == kinds.end()) return {a};

    // The halo goes first so that the annotation covers its inner part.
    if (type != "text") drawGlossHalo(sink, pageH, a);
    const double opacity = a.opacity.value_or(1);
    // Opacities multiply: 0.5 for the annotation and 0.4 for its fill paint the fill at 0.2.
    paint.fillAlpha = opacity * a.fillOpacity.value_or(1);
    paint.strokeAlpha = a.strokeOpacity.value_or(1) * opacity;
    // A stroke gradient is enough for an outline, even where the plain colour is unset or "none".
    paint.hasStroke = paints(a.color) || paint.strokeGradient.has_value();

    if (type == "text") return VectorPageRenderer::drawTextAnnotation(sink, pageH, a, metrics);
    if (type == "image") return drawImageAnnotation(sink, pageH, a, decodeImagePixels);
    // Lines and arrows carry the annotation's opacity too, as every other kind does.
    if (type == "line") {
        drawLine(sink, pageH, a, paint.strokeAlpha);
        return {};
    }
    if (type == "arrow") {
        drawArrow(sink, pageH, a, paint.strokeAlpha);
        return {};
    }
    if (type == "rect") {
        const std::vector<Point> corners = rectCorners(a);
        // Unturned, the path runs from the bottom-left corner of the page; turned, from the corners.
        std::vector<Point> pathPoints = corners;
        if (!(a.rotation && *a.rotation != 0)) pathPoints = {corners[3], corners[2], corners[1], corners[0]};
        const auto path = [&] { appendPoints(sink, pageH, pathPoints, true); };
        fillShape(sink, a, paint, path);
        strokeShape(sink, pageH, a, paint, a.size.value_or(1) * kPxPerPt, corners, true, path);
        return shapeText(sink, metrics, pageH, a);
    }
    if (type == "ellipse") {
        const std::vector<Point> ring = ellipseRing(a, false, true);
        const auto path = [&] { appendEllipse(sink, pageH, a, false); };
        fillShape(sink, a, paint, path);
        // The dash cutter is told the ring is closed and joins last to first itself, so the
        // repeated point is dropped and 48 remain.
        const std::vector<Point> dashRing(ring.begin(), ring.end() - 1);
        strokeShape(sink, pageH, a, paint, a.size.value_or(1) * kPxPerPt, dashRing, true, path);
        return shapeText(sink, metrics, pageH, a);
    }
    if (type == "polygon") {
        if (!a.points || a.points->empty()) return {};
        const std::vector<std::vector<double>> raw = polygonPoints(a);
        const std::vector<Point> pts = pointList(raw);
        // Points with fewer than two numbers were left out, so a list that was not empty may be so
        // now.
        if (pts.empty()) return {};
        const bool closed = a.closed.value_or(false);
        const auto path = [&] { appendPoints(sink, pageH, pts, closed); };
        fillShape(sink, a, paint, path);
        std::vector<Point> dashPts;
        for (const SVGExport::PointPair& p : SVGExport::polygonPointPairs(raw)) dashPts.push_back({p.x, p.y});
        // Polygons and beziers fall back to a size of 2 points (2.67 pixels), rectangles and
        // ellipses to 1.
        strokeShape(sink, pageH, a, paint, a.size.value_or(2) * kPxPerPt, dashPts, closed, path);
        return shapeText(sink, metrics, pageH, a);
    }
    // bezier
    if (!a.commands || a.commands->empty()) return {};
    const std::vector<BezierCmd2> cmds = bezierCommands(a);
    const bool closed = a.closed.value_or(false);
    const auto path = [&] { appendBezier(sink, pageH, cmds, closed); };
    fillShape(sink, a, paint, path);
    // Dashes are cut along straight pieces, so the curve is flattened for them; a solid stroke
    // still uses the cubic commands.
    std::vector<Point> dashPts;
    for (const SVGExport::PointPair& p :
         SVGExport::flattenedPointPairs(AnnotHitModel::flattenCommands(SVGExport::tessellationCommands(cmds))))
        dashPts.push_back({p.x, p.y});
    strokeShape(sink, pageH, a, paint, a.size.value_or(2) * kPxPerPt, dashPts, closed, path);
    return {};
}

// --- Images ------------------------------------------------------------------------------------

std::array<Point, 4> imageCorners(bool flipH, bool flipV, double x, double y, double w, double h, double rotation,
                                  double cx, double cy) {
    // The array is indexed by the image's own corners and the values are where they land on the
    // page. With flipH the image's top-left goes to the box's top-right, which mirrors the picture
    // without touching its pixels.
    std::array<Point, 4> c;
    if (flipH && flipV) c = {Point{x + w, y + h}, {x, y + h}, {x, y}, {x + w, y}};
    else if (flipH) c = {Point{x + w, y}, {x, y}, {x, y + h}, {x + w, y + h}};
    else if (flipV) c = {Point{x, y + h}, {x + w, y + h}, {x + w, y}, {x, y}};
    else c = {Point{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // Turned after flipping, about (cx, cy), clockwise on the page for a positive angle.
    if (rotation != 0) {
        const double t = rotation * M_PI / 180, cs = std::cos(t), sn = std::sin(t);
        for (Point& p : c) p = {cx + cs * (p.x - cx) - sn * (p.y - cy), cy + sn * (p.x - cx) + cs * (p.y - cy)};
    }
    return c;
}

// Bottom-left is the origin, bottom-right gives the u axis and top-left the v axis; top-right
// follows from these three. A box at (10, 20) of 100 by 50 on a page 200 high gives {100, 0, 0,
// 50, 10, 130}.
Matrix imageMatrix(const std::array<Point, 4>& c, double pageH) {
    const Point& TL = c[0];
    const Point& BR = c[2];
    const Point& BL = c[3];
    return {BR.x - BL.x, (pageH - BR.y) - (pageH - BL.y), TL.x - BL.x, (pageH - TL.y) - (pageH - BL.y), BL.x, pageH - BL.y};
}

// Tries the JPEG's own bytes first, which avoids decoding and recompressing, then falls back to
// decoded pixels. Each failure on the JPEG route leads on to the pixels; a failure there hands the
// annotation back.
std::vector<Annotation> drawImageAnnotation(VectorDrawSink& sink, double pageH, const Annotation& a,
                                            const DecodeImagePixels& decodeImagePixels) {
    if (!sink.supportsImageTransform()) return {a};
    const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
    const Matrix m = imageMatrix(imageCorners(a.flipH.value_or(false), a.flipV.value_or(false), x, y, w, h,
                                              a.rotation.value_or(0), x + w * 0.5, y + h * 0.5),
                                 pageH);
    // A JPEG cannot carry the annotation's opacity; a translucent image goes through its pixels.
    const double opacity = std::clamp(a.opacity.value_or(1), 0.0, 1.0);
    const bool opaque = !(opacity < 1);
    if (opaque && a.dataUrl) {
        if (const std::optional<ImageDataUrlBytes::Decoded> file = ImageDataUrlBytes::decode(*a.dataUrl);
            file && file->ext == "jpeg") {
            const std::optional<JPEGInfo::Info> info = JPEGInfo::parse(ByteView{file->bytes});
            if (info && info->pdfEmbeddable() &&
                sink.drawJPEGAffine(file->bytes, info->width, info->height, int(info->components), m.a, m.b, m.c, m.d,
                                    m.e, m.f))
                return {};
        }
    }
    if (!decodeImagePixels) return {a};
    std::optional<Pixels> pixels = decodeImagePixels(a);
    if (!pixels || pixels->width < 1 || pixels->height < 1) return {a};
    // Every fourth byte from index 3 is a pixel's alpha: 200 at an opacity of 0.5 becomes 100. The
    // pixels are this call's own copy, so the change stays here.
    if (!opaque)
        for (size_t i = 3; i < pixels->rgba.size(); i += 4) pixels->rgba[i] = uint8_t(std::lround(pixels->rgba[i] * opacity));
    if (sink.drawImageAffine(pixels->rgba, pixels->width, pixels->height, m.a, m.b, m.c, m.d, m.e, m.f)) return {};
    return {a};
}

// --- Gloss halo --------------------------------------------------------------------------------

bool appendOutlinePath(const Annotation& a, VectorDrawSink& sink, double pageH) {
    const std::string type = a.type.value_or("");
    if (type == "rect") {
        appendPoints(sink, pageH, rectCorners(a), true);
        return true;
    }
    if (type == "ellipse") {
        appendEllipse(sink, pageH, a, true);
        return true;
    }
    if (type == "line") {
        sink.moveTo(a.x.value_or(0), pageH - a.y.value_or(0));
        sink.lineTo(a.x2.value_or(0), pageH - a.y2.value_or(0));
        return true;
    }
    if (type == "polygon") {
        const std::vector<Point> pts = pointList(polygonPoints(a));
        if (pts.empty()) return false;
        appendPoints(sink, pageH, pts, a.closed.value_or(false));
        return true;
    }
    if (type == "bezier") {
        const std::vector<BezierCmd2> cmds = bezierCommands(a);
        if (cmds.empty()) return false;
        // Nothing drawable in the commands: no outline either, so no painting call without a path.
        const bool drawable = std::any_of(cmds.begin(), cmds.end(), [](const BezierCmd2& c) {
            // Upper-cased as in appendBezier, so both accept the same letters. A complete M is
            // required because lines and curves need a current point to start from.
            std::string op = c.cmd.value_or("");
            for (char& ch : op) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            return (op == "M" && c.x && c.y);
        });
        if (!drawable) return false;
        appendBezier(sink, pageH, cmds, a.closed.value_or(false));
        return true;
    }
    return false;
}

// Strokes lie on top of each other from the widest to the narrowest, so the colour builds up
// towards the shape's edge. Each one needs the outline appended anew, since a stroke uses up the
// path.
void drawGlossHalo(VectorDrawSink& sink, double pageH, const Annotation& a) {
    if (!a.gloss) return;
    const Gloss& gloss = *a.gloss;
    // The reach beyond the outline in layout pixels: 4 when unset, and a size of 3 points also
    // gives 4. Zero or less means no halo.
    double w = 4;
    if (gloss.sizePt) {
        w = *gloss.sizePt * kPxPerPt;
        if (!(w > 0)) return;
    }
    // Given in percent and held to 0...1; it sets how strongly the strokes fade with distance, and
    // unset means no fading.
    const double f = gloss.opacity ? std::clamp(*gloss.opacity / 100, 0.0, 1.0) : 0;
    const RGB c = hexRGB(gloss.color.value_or("#ffffff"));
    const std::string type = a.type.value_or("");
    double base = 0;
    if (type == "polygon" || type == "bezier") base = std::max(a.size.value_or(0), 0.0);
    else if (type == "rect" || type == "ellipse" || type == "line" || type == "arrow") base = a.size.value_or(0) * kPxPerPt;
    const double step = w / 6;
    for (int k = 5; k >= 0; --k) {
        // With f at 0.6 the widest stroke (k = 5) gets 0.45 and the narrowest (k = 0) 0.95.
        const double alpha = 1 - f * (k + 0.5) / 6;
        if (alpha <= 0) continue;
        if (!appendOutlinePath(a, sink, pageH)) return;
        // A stroke spreads to both sides, hence twice the step. With w = 4 and a base of 2 the
        // widths run from 10 down to 3.33, so the widest reaches 4 pixels past the base stroke on
        // each side.
        sink.strokePath(c.r, c.g, c.b, alpha, base + step * 2 * (k + 1));
    }
}

}  // namespace kestrilo::VectorPageRenderer
