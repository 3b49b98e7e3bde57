// Union and decomposition of one rectangle and one ellipse: sides cut at their analytic crossings
// with the ellipse, the ellipse cut into arcs, the bounding pieces chained into loops.
#include "vector_geometry/GeoDetail.h"
#include "vector_geometry/VectorBoolean.h"

#include <cmath>

namespace kestrilo::VectorBoolean {

namespace {

constexpr double kTwoPi = 2 * M_PI;

// std::fmod keeps the sign of its argument, so a negative remainder is lifted by one turn: -pi/2
// becomes 3pi/2.
double wrapAngle(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r < 0) r += kTwoPi;
    return r;
}

// The point is moved into the rectangle's own axes, where the test is a plain range check. The
// small margin makes points on a side count as inside; NaN coordinates count as outside.
bool insideRectData(const RectShapeData& r, GeoPoint p) {
    const GeoPoint uv = frameCoordinates(p, r.cx, r.cy, r.cosr, r.sinr);
    return -1e-6 - r.w / 2 <= uv.x && uv.x <= r.w / 2 + 1e-6 && -1e-6 - r.h / 2 <= uv.y && uv.y <= r.h / 2 + 1e-6;
}

// Here the margin applies to the value of the ellipse equation, not to a distance, so its width in
// layout units grows with the radii.
bool insideEllipseData(const EllipseShapeData& e, GeoPoint p) {
    const GeoPoint uv = frameCoordinates(p, e.cx, e.cy, e.cosr, e.sinr);
    return uv.x * uv.x / (e.rx * e.rx) + uv.y * uv.y / (e.ry * e.ry) <= 1.000001;
}

// Checked before any geometry is used, since comparisons with NaN fail quietly and would make
// points look outside both shapes.
bool finiteData(const RectShapeData& r, const EllipseShapeData& e) {
    for (GeoPoint c : r.corners)
        if (!isFinite(c)) return false;
    return std::isfinite(r.w) && std::isfinite(r.h) && std::isfinite(r.cosr) && std::isfinite(r.sinr) &&
           std::isfinite(e.cx) && std::isfinite(e.cy) && std::isfinite(e.rx) && std::isfinite(e.ry) &&
           std::isfinite(e.cosr) && std::isfinite(e.sinr);
}

}  // namespace

// Puts the segment p + t(q - p) into the ellipse equation, in the ellipse's own axes, and solves
// the quadratic for t. The change of axes is linear, so t is equally valid on the original
// segment.
std::vector<EllipseHit> lineEllipseHits(const EllipseShapeData& e, GeoPoint p, GeoPoint q) {
    const GeoPoint fp = frameCoordinates(p, e.cx, e.cy, e.cosr, e.sinr);
    const GeoPoint fq = frameCoordinates(q, e.cx, e.cy, e.cosr, e.sinr);
    const double du = fq.x - fp.x, dv = fq.y - fp.y;
    const double rx2 = e.rx * e.rx, ry2 = e.ry * e.ry;
    const double A = du * du / rx2 + dv * dv / ry2;
    // A segment of almost no length has no usable direction, and dividing by A would blow up. The
    // negated form also catches NaN.
    if (!(std::fabs(A) >= 1e-12)) return {};
    const double B = 2 * (fp.x * du / rx2 + fp.y * dv / ry2);
    const double C = fp.x * fp.x / rx2 + fp.y * fp.y / ry2 - 1;
    const double D = B * B - 4 * A * C;
    std::vector<double> roots;
    if (D < -1e-8) return {};
    // A discriminant near zero means the line touches the ellipse, giving one root. For a unit
    // circle and the segment from (-1, 1) to (1, 1): A = 4, B = -4, C = 1, D = 0 and t = 0.5.
    if (std::fabs(D) <= 1e-8) {
        roots.push_back(-B / (2 * A));
    } else if (D > 0) {
        roots.push_back((-B - std::sqrt(D)) / (2 * A));
        roots.push_back((-B + std::sqrt(D)) / (2 * A));
    } else {
        return {};  // NaN
    }
    std::vector<double> ts;
    // Roots a hair outside the segment are pulled onto its end, so a crossing right at a corner is
    // not lost to rounding.
    for (double t : roots)
        if (t >= -1e-6 && t <= 1.000001) ts.push_back(std::clamp(t, 0.0, 1.0));
    std::vector<EllipseHit> out;
    for (double t : sortedUnique(std::move(ts), 1e-6)) {
        const GeoPoint point = p + t * (q - p);
        const GeoPoint uv = frameCoordinates(point, e.cx, e.cy, e.cosr, e.sinr);
        // Dividing by the radii gives the parametric angle, not the angle seen from the centre:
        // with radii 4 and 2, the point (2.83, 1.41) has angle pi/4. Arc pieces are cut and
        // differentiated by this same angle.
        out.push_back({t, point, wrapAngle(std::atan2(uv.y / e.ry, uv.x / e.rx))});
    }
    return out;
}

RectEllipseData rectEllipseData(const Annotation& rect, const Annotation& ellipse) {
    RectEllipseData d;
    d.rect = rectShapeData(rect);
    d.ellipse = ellipseShapeData(ellipse);
    for (int k = 0; k < 4; ++k) {
        for (const EllipseHit& h : lineEllipseHits(d.ellipse, d.rect.corners[k], d.rect.corners[(k + 1) % 4])) {
            // An ellipse passing through a corner is hit by both sides meeting there. The first
            // hit is kept with its side, and any other within 0.05 is dropped.
            bool near = false;
            for (const RectEllipseHit& e : d.hits) near = near || distance(e.point, h.point) <= 0.05;
            if (!near) d.hits.push_back({h.t, h.point, h.angle, k});
        }
    }
    return d;
}

// Cuts each side at its own hits, in corner order: hits at t = 0.25 and 0.75 turn one side into
// three lines. A side without hits stays whole.
std::vector<Piece> rectPieces(const RectShapeData& r, const std::vector<RectEllipseHit>& hits) {
    std::vector<Piece> out;
    for (int k = 0; k < 4; ++k) {
        const GeoPoint a = r.corners[k], b = r.corners[(k + 1) % 4];
        std::vector<double> ts{0.0, 1.0};
        for (const RectEllipseHit& h : hits)
            if (h.side == k) ts.push_back(h.t);
        ts = sortedUnique(std::move(ts), 1e-6);
        for (size_t i = 0; i + 1 < ts.size(); ++i) {
            if (ts[i + 1] - ts[i] < 1e-5) continue;
            Piece p;
            p.kind = Piece::Kind::line;
            p.p0 = a + ts[i] * (b - a);
            p.p1 = a + ts[i + 1] * (b - a);
            out.push_back(p);
        }
    }
    return out;
}

// Cuts the full ellipse at its hits and at every quarter turn, so no arc spans much more than a
// quarter.
std::vector<Piece> ellipsePieces(const EllipseShapeData& e, const std::vector<RectEllipseHit>& hits) {
    std::vector<double> angles{0, M_PI / 2, M_PI, 3 * M_PI / 2, kTwoPi};
    for (const RectEllipseHit& h : hits) angles.push_back(h.angle);
    // Wrapping sends the full turn to 0, where it merges with the first angle. The full turn is
    // added back below as the end of the last arc, so an ellipse without hits yields four quarter
    // arcs.
    for (double& a : angles) a = wrapAngle(a);
    angles = sortedUnique(std::move(angles), 1e-5);
    for (size_t i = 1; i < angles.size(); ++i) {
        // Bounded: each value is below 2pi after sorting, so at most one turn is ever added.
        for (int turns = 0; turns < 4 && !(angles[i] > angles[i - 1] + 1e-6); ++turns) angles[i] += kTwoPi;
    }
    if (!angles.empty() && angles.front() > 1e-6) angles.insert(angles.begin(), 0.0);
    if (!angles.empty() && angles.back() < kTwoPi - 1e-6) angles.push_back(kTwoPi);
    std::vector<Piece> out;
    if (angles.size() < 2) return out;
    for (size_t i = 0; i + 1 < angles.size(); ++i) {
        if (angles[i + 1] - angles[i] < 1e-5) continue;
        Piece p;
        p.kind = Piece::Kind::arc;
        p.a0 = angles[i];
        p.a1 = angles[i + 1];
        p.ellipse = e;
        p.p0 = ellipsePoint(e, p.a0);
        p.p1 = ellipsePoint(e, p.a1);
        out.push_back(p);
    }
    return out;
}

// Returns no value when the input is not one rectangle and one ellipse, when its data is not
// finite, or when chaining yields no loop. Shapes that do not cross are handled separately by
// containment; crossing ones are cut, filtered by region and chained.
std::optional<RegionResult> rectEllipseRegions(std::string_view mode, const std::vector<Annotation>& annots) {
    if (annots.size() != 2) return std::nullopt;
    const Annotation* rect = nullptr;
    const Annotation* ellipse = nullptr;
    for (const Annotation& a : annots) {
        if (!rect && a.type == "rect") rect = &a;
        else if (!ellipse && a.type == "ellipse") ellipse = &a;
    }
    // Two rectangles or two ellipses end here, because each pointer is filled by at most one
    // shape.
    if (!rect || !ellipse) return std::nullopt;
    const RectEllipseData d = rectEllipseData(*rect, *ellipse);
    if (!finiteData(d.rect, d.ellipse)) return std::nullopt;
    const Style style = styleFrom(annots);
    const auto inR = [&](GeoPoint p) { return insideRectData(d.rect, p); };
    const auto inE = [&](GeoPoint p) { return insideEllipseData(d.ellipse, p); };

    if (d.hits.empty()) {
        // With no crossing between the outlines, a few sample points settle containment: the four
        // corners for the rectangle and the four axis ends for the ellipse.
        bool rectInEllipse = true;
        for (GeoPoint c : d.rect.corners) rectInEllipse = rectInEllipse && inE(c);
        bool ellipseInRect = true;
        for (int k = 0; k < 4; ++k) ellipseInRect = ellipseInRect && inR(ellipsePoint(d.ellipse, k * M_PI / 2));
        const auto convert = [&](const Annotation& a) { return ensureBezierOutput(a, style, randomUuid); };
        std::vector<Annotation> out;
        if (mode == "union") {
            std::optional<Annotation> only;
            // In a union the containing shape stands for both. Shapes that lie apart are both
            // kept, in the order rectangle, ellipse.
            if (rectInEllipse) only = convert(*ellipse);
            if (only) {
                out.push_back(std::move(*only));
            } else if (!rectInEllipse && ellipseInRect) {
                if (auto r = convert(*rect)) out.push_back(std::move(*r));
            } else {
                if (auto r = convert(*rect)) out.push_back(std::move(*r));
                if (auto e = convert(*ellipse)) out.push_back(std::move(*e));
            }
        } else if (mode == "decompose") {
            if (auto r = convert(*rect)) out.push_back(std::move(*r));
            if (auto e = convert(*ellipse)) out.push_back(std::move(*e));
        }
        return RegionResult{false, {std::move(out)}};
    }

    std::vector<Piece> pieces = rectPieces(d.rect, d.hits);
    for (Piece& p : ellipsePieces(d.ellipse, d.hits)) pieces.push_back(p);
    const bool unionMode = mode == "union";
    const int regionCount = unionMode ? 1 : 3;
    // The region number and the two inside tests go to a shared rule, so this function never
    // spells out which combination a region stands for.
    const auto region = [&](int r, GeoPoint p) { return geodetail::inBooleanRegion(unionMode, r, inR(p), inE(p)); };
    RegionResult result{true, {}};
    bool any = false;
    for (int r = 0; r < regionCount; ++r) {
        std::vector<Piece> taken;
        for (const Piece& p : pieces) {
            GeoPoint mid, tangent;
            if (p.isArc()) {
                // Pieces are cut at the crossings, so the midpoint can speak for the whole piece.
                const double m = (p.a0 + p.a1) / 2;
                mid = ellipsePoint(p.ellipse, m);
                const double u = -p.ellipse.rx * std::sin(m), v = p.ellipse.ry * std::cos(m);
                tangent = {u * p.ellipse.cosr - v * p.ellipse.sinr, u * p.ellipse.sinr + v * p.ellipse.cosr};
            } else {
                mid = 0.5 * (p.p0 + p.p1);
                tangent = p.p1 - p.p0;
            }
            double tl = length(tangent);
            if (tl == 0) tl = 1;
            // The tangent turned by a quarter: (1, 0) gives (0, 1). The side it points to is the
            // one called left below.
            const GeoPoint n{-tangent.y / tl, tangent.x / tl};
            // As on the exact pair path: the closest points that the shapes tell apart decide, so
            // that a sliver thinner than the 0.8 px offset keeps its pieces.
            bool left = false, right = false;
            for (double offset : {0.003, 0.05, 0.8}) {
                const GeoPoint l = mid + offset * n, q = mid - offset * n;
                left = region(r, l);
                right = region(r, q);
                if (inR(l) != inR(q) || inE(l) != inE(q)) break;
            }
            // A piece with the region on both sides, or on neither, is not part of its boundary.
            if (left == right) continue;
            if (left) {
                taken.push_back(p);
                continue;
            }
            // Every taken piece must have the region on its left, otherwise the ends and starts
            // would not meet in chainPieces. Swapping the angles makes the arc run backwards,
            // which arcDirection recognises by a1 being below a0.
            Piece rev = p;
            std::swap(rev.p0, rev.p1);
            std::swap(rev.a0, rev.a1);
            taken.push_back(rev);
        }
        std::vector<Annotation> region;
        // The same 0.08 within which loopAnnotation drops the repeated closing node, so a chain
        // accepted as closed gets no double node.
        for (const auto& loop : buildPieceLoops(taken, 0.08))
            if (!loop.empty()) region.push_back(bezierFromPieceLoop(loop, style.color, style.size));
        any = any || !region.empty();
        // Empty regions are stored as well, which keeps the position in the list equal to the
        // region number.
        result.regions.push_back(std::move(region));
    }
    if (!any) return std::nullopt;
    return result;
}

}  // namespace kestrilo::VectorBoolean
