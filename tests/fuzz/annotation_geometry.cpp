// Annotation geometry on arbitrary outlines: tessellation, ear clipping, stencil paths, glow bands
// and the hit model must stay within their output bounds, and a grid hit test must agree with a
// plain top-down scan of every shape whenever the search radius covers the tolerance.
//
// Bytes: [flags] [point count] then per point two coordinates, then hit queries as coordinate pairs.
// A coordinate is a marker byte and a 16-bit integer: mostly small whole numbers, sometimes huge,
// minute or non-finite values.
#include "annotations/AnnotGeometryBuilder.h"
#include "annotations/AnnotHitModel.h"
#include "annotations/AnnotTessellate.h"
#include "foundation/ByteReader.h"
#include "FuzzCheck.h"

#include <cmath>
#include <limits>

using namespace kestrilo;

namespace {

float coordinate(ByteReader& in) {
    const uint8_t marker = in.u8();
    const int16_t raw = in.i16le();
    switch (marker % 32) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return float(raw) * 1e30f;
        case 4: return float(raw) * 1e-9f;
        case 5: return 1e6f + float(raw) / 1024.0f;
        default: return float(raw % 256) / (marker & 1 ? 4.0f : 1.0f);
    }
}

bool finiteBox(const AnnotHitModel::Rect& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// Every shape from the top down; one whose box is not finite is never hit.
std::optional<AnnotHitModel::HitResult> linearScan(const std::vector<AnnotHitModel::HitShape>& shapes, double x,
                                                   double y, double zoom) {
    const double z = zoom > 0 ? zoom : 1;
    for (size_t i = shapes.size(); i-- > 0;) {
        const AnnotHitModel::Rect box = AnnotHitModel::shapeBBox(shapes[i]);
        if (finiteBox(box) && AnnotHitModel::hits(shapes[i], box, x, y, z)) return AnnotHitModel::HitResult{shapes[i].id, box};
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(ByteView(data, size));
    const uint8_t flags = in.u8();
    const size_t n = in.u8() % 64;
    std::vector<Float2> pts;
    for (size_t i = 0; i < n && in.ok(); ++i) {
        const float x = coordinate(in), y = coordinate(in);
        pts.push_back({x, y});
    }
    if (!in.ok()) return 0;
    const bool closed = flags & 1;
    const float zoom = float((flags >> 1) & 7) * 0.75f;

    // Outlines.
    AnnotTessellate::RingInput ring;
    ring.kind = AnnotTessellate::ShapeKind::polygon;
    ring.points = pts;
    ring.closed = closed;
    ring.rotation = (flags & 16) ? 37 : 0;
    ring.zoom = zoom;
    for (const auto& r : AnnotTessellate::polyRings(ring)) fuzz::require(r.size() <= pts.size(), "ring grew");
    ring.kind = AnnotTessellate::ShapeKind::bezier;
    for (size_t i = 0; i + 2 < pts.size(); i += 3)
        ring.commands.push_back({i == 0 ? 'M' : 'C', pts[i + 2].x, pts[i + 2].y, pts[i].x, pts[i].y, pts[i + 1].x,
                                 pts[i + 1].y, i != 0});
    size_t flattened = 0;
    for (const auto& r : AnnotTessellate::polyRings(ring)) flattened += r.size();
    fuzz::require(flattened <= ring.commands.size() * 24 + 1, "cubic flattened past 24 steps");
    fuzz::require(AnnotTessellate::pathPts(ring).size() <= ring.commands.size() * 24, "fixed flattening grew");
    if (!pts.empty()) {
        ring.kind = AnnotTessellate::ShapeKind::ellipse;
        ring.w = pts[0].x, ring.h = pts[0].y;
        const auto e = AnnotTessellate::polyRings(ring);
        fuzz::require(e.size() == 1 && e[0].size() <= 96, "ellipse beyond 96 segments");
    }

    // Ear clipping: three in-range indices per triangle.
    const AnnotGeometryBuilder::EarcutResult cut = AnnotGeometryBuilder::earcutWithFlag(pts);
    fuzz::require(cut.triangles.size() <= 3 * pts.size() + 8, "too many triangles");
    for (const auto& t : cut.triangles)
        for (int64_t i : t) fuzz::require(i >= 0 && size_t(i) < pts.size(), "triangle index out of range");

    // Stencil path and glow band: whole triangles and quads.
    const ColorRGBA red{1, 0, 0, 1};
    const AnnotGeometryBuilder::AnnotPath path = AnnotGeometryBuilder::polygonPath(pts, closed, red, red, 3);
    fuzz::require(path.fillStencil.size() % 3 == 0 && path.strokeStencil.size() % 3 == 0, "partial triangle");
    fuzz::require(AnnotGeometryBuilder::glossBand(pts, closed, 2, 5, 0.5f, red).size() % 6 == 0, "partial quad");
    AnnotGeometryBuilder::AnnotShape shape;
    shape.kind = 4;
    shape.closed = closed;
    shape.fill = red, shape.stroke = red, shape.strokeW = 2;
    for (const Float2& p : pts) shape.pts.push_back(p.x), shape.pts.push_back(p.y);
    fuzz::require(AnnotGeometryBuilder::build({shape}).size() % 3 == 0, "partial triangle in shape");

    // Hit model: rectangles, lines and a polygon from the points, against a plain scan.
    std::vector<AnnotHitModel::HitShape> shapes;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
        AnnotHitModel::HitShape s;
        s.id = std::to_string(i);
        s.kind = (i / 2) % 3 == 0 ? AnnotHitModel::HitShape::Kind::line : AnnotHitModel::HitShape::Kind::rect;
        s.x = s.ax = pts[i].x, s.y = s.ay = pts[i].y;
        s.w = s.bx = pts[i + 1].x, s.h = s.by = pts[i + 1].y;
        s.filled = (i / 2) % 2 == 0;
        s.rotationDeg = (i / 2) % 4 == 1 ? 30 : 0;
        s.rotationCenter = {s.x, s.y};
        s.hitBase = 14 + (i % 5) * 3;
        shapes.push_back(std::move(s));
    }
    AnnotHitModel::HitShape poly;
    poly.id = "poly", poly.kind = AnnotHitModel::HitShape::Kind::polygon, poly.closed = closed, poly.filled = true;
    for (const Float2& p : pts) poly.points.push_back({p.x, p.y});
    shapes.push_back(poly);
    AnnotHitModel model;
    model.setShapes(shapes);
    double maxHitBase = 14;
    for (const auto& s : shapes) maxHitBase = std::fmax(maxHitBase, s.hitBase);
    const double queryZoom = zoom > 0 ? zoom : 1;
    const bool radiusCovers = maxHitBase * 0.5 / queryZoom / AnnotHitModel::cell <= 8;
    while (in.remaining() >= 6) {
        const double qx = coordinate(in), qy = coordinate(in);
        const auto hit = model.hitTest(qx, qy, zoom);
        if (hit) {
            fuzz::require(std::isfinite(qx) && std::isfinite(qy), "hit at a non-finite point");
            fuzz::require(model.bbox(hit->id).has_value(), "hit an unknown id");
        }
        if (radiusCovers && std::isfinite(qx) && std::isfinite(qy)) {
            const auto scanned = linearScan(shapes, qx, qy, zoom);
            fuzz::require(hit.has_value() == scanned.has_value(), "grid and scan disagree on a hit");
            if (hit) fuzz::require(hit->id == scanned->id, "grid and scan disagree on the topmost shape");
        }
    }
    return 0;
}
