// Path painting into shape dictionaries: the stages of a painting call, the per-subpath emission,
// clipping by polygon intersection, separate strokes, blend no-ops and soft masks.
#include "pdf_import/PDFPaint.h"
#include "pdf_import/VecState.h"

#include "foundation/NumberText.h"
#include "image/RGBADataURL.h"
#include "pdf_import/PDFImages.h"
#include "render_records/LineDashStyle.h"
#include "vector_geometry/LumMaskedPolygonImage.h"
#include "vector_geometry/PathFillRegions.h"
#include "vector_geometry/PolygonClip.h"
#include "vector_geometry/PolygonIntersect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <set>

namespace kestrilo {

namespace {

using namespace std::string_view_literals;

using Poly = std::vector<PDFPoint>;

// Points of a self-crossing even-odd ring beyond which it is filled whole rather than cut (the
// crossing search is quadratic in them).
constexpr size_t kMaxEvenOddSplitPoints = 512;
constexpr int kMaxEvenOddCrossings = 4096;

GeoPoint geo(PDFPoint p) { return {p.x, p.y}; }
PDFPoint pdf(GeoPoint p) { return {p.x, p.y}; }
std::vector<GeoPoint> geo(const Poly& poly) {
    std::vector<GeoPoint> out;
    out.reserve(poly.size());
    for (PDFPoint p : poly) out.push_back(geo(p));
    return out;
}
Poly pdf(const std::vector<GeoPoint>& poly) {
    Poly out;
    out.reserve(poly.size());
    for (GeoPoint p : poly) out.push_back(pdf(p));
    return out;
}

double alphaUnit(double v) {
    if (!(v <= 1)) return 1;  // NaN too
    return v < 0 ? 0 : v;
}

// Read once: the trace is a diagnostic switch of the whole run.
bool traceEnabled() {
    static const bool enabled = std::getenv("QV_PDF_BMTRACE") != nullptr;
    return enabled;
}

std::string truncatedText(double v) {
    const std::optional<int64_t> i = checkedInt64(v);
    return NumberText::integer(i.value_or(0));
}

struct StrokeStyle {
    double size = 0;
    std::optional<std::string> dash;
    // The file's own dashes, where the named style would space them otherwise (a form's dots a
    // tenth of their gap apart), each as long as it is drawn; reachPast: all of them drawn half
    // the width before their place.
    std::optional<std::vector<double>> fileDashes;
    bool reachPast = false;
};

// At most this many of a line's dashes are drawn as the file spaces them; a line of more takes
// the named style.
constexpr size_t kMaxFileDashes = 2000;

StrokeStyle strokeStyle(const VecState::GraphicsState& gs) {
    const PDFAffine& m = gs.ctm;
    const double scale = std::max({std::hypot(m.a, m.b), std::hypot(m.c, m.d), 0.0001});
    StrokeStyle s;
    s.size = std::max(scale * gs.lineWidth, 0.5);
    if (gs.dashPattern) {
        std::vector<double> scaled;
        // A dash of no length is a dot as wide as the line (its round or square caps draw it):
        // leader dots written as [0 3] are dots, not the long dashes their gaps would make.
        for (size_t k = 0; k < gs.dashPattern->size(); ++k) {
            const double d = (*gs.dashPattern)[k] * scale;
            scaled.push_back(k % 2 == 0 && d == 0 ? s.size : d);
        }
        s.dash = LineDashStyle::classify(scaled, s.size);
        // Under round or square caps each dash reaches half the width past both its ends (a dash
        // of no length is a dot as wide as the line, whatever the caps): drawn as that longer
        // dash, taken from the gap after it, so the dashes keep the file's length and pitch.
        std::vector<double> dashes;
        bool reachPast = true;
        for (size_t k = 0; k < gs.dashPattern->size(); ++k) {
            const double d = (*gs.dashPattern)[k] * scale;
            const bool longer = k % 2 == 0 && (gs.capsReachPast || d == 0);
            reachPast = reachPast && (k % 2 != 0 || longer);
            const bool afterLonger = k % 2 == 1 && (gs.capsReachPast || (*gs.dashPattern)[k - 1] == 0);
            dashes.push_back(longer ? d + s.size : afterLonger ? std::max(d - s.size, LineDashStyle::kMinEntry) : d);
        }
        const std::optional<std::vector<double>> named = LineDashStyle::pattern(s.dash, s.size);
        double period = 0, namedPeriod = 0;
        for (double d : dashes) period += d;
        if (dashes.size() % 2) period *= 2;  // an odd list runs twice through a period
        if (named)
            for (double d : *named) namedPeriod += d;
        // Within 0.3 of the style's period the style stands (an editable key, as near as
        // the eye tells); further off, its dots would be visibly denser or sparser than the file's.
        if (named && period > 0 && namedPeriod > 0 && (period > 1.3 * namedPeriod || namedPeriod > 1.3 * period)) {
            s.fileDashes = std::move(dashes);
            s.reachPast = reachPast;
        }
    }
    return s;
}

bool isRectPoints(const Poly& mapped, const Box& b) {
    if (mapped.size() != 4) return false;
    for (PDFPoint p : mapped) {
        const bool xOK = std::abs(p.x - b.minX) < 0.5 || std::abs(p.x - b.maxX) < 0.5;
        const bool yOK = std::abs(p.y - b.minY) < 0.5 || std::abs(p.y - b.maxY) < 0.5;
        if (!xOK || !yOK) return false;
    }
    return true;
}

// The clip subpaths' polygons that take part in cutting (curves flattened, at least 3 points).
std::vector<Poly> clipPolygons(const std::vector<VecState::Subpath>& clip) {
    std::vector<Poly> out;
    for (const VecState::Subpath& sub : clip) {
        Poly pts = hasCurve(sub) ? pdf(PolygonIntersect::dedupePoints(geo(flattenSubpath(sub.points, sub.commands))))
                                 : sub.points;
        if (pts.size() >= 3) out.push_back(std::move(pts));
    }
    return out;
}

// The parts of one self-crossing ring that the even-odd rule fills, each a simple ring, so that
// they fill alike under either rule; none when the ring does not cross itself, is larger than is
// worth cutting, or walks a stretch twice.
std::optional<std::vector<Poly>> evenOddPieces(Poly ring) {
    if (ring.size() >= 2 && ring.front() == ring.back()) ring.pop_back();
    const size_t n = ring.size();
    if (n < 4 || n > kMaxEvenOddSplitPoints) return std::nullopt;
    struct Crossing {
        double t;
        int id;
        PDFPoint at;
    };
    std::vector<std::vector<Crossing>> onEdge(n);
    int crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        const PDFPoint a = ring[i], b = ring[(i + 1) % n];
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours through the closing edge
            const PDFPoint c = ring[j], d = ring[(j + 1) % n];
            const double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
            if (!(std::abs(den) > 1e-12)) continue;
            const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
            const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
            if (!(t > 1e-9 && t < 1 - 1e-9 && u > 1e-9 && u < 1 - 1e-9)) continue;
            const PDFPoint at{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            onEdge[i].push_back({t, crossings, at});
            onEdge[j].push_back({u, crossings, at});
            ++crossings;
        }
    }
    if (crossings == 0 || crossings > kMaxEvenOddCrossings) return std::nullopt;
    // The ring cut at its crossings is a connected plane graph: its bounded faces are simple and
    // never nest, and each lies wholly inside or outside the even-odd region.
    std::vector<PDFPoint> node(ring.begin(), ring.end());
    node.resize(n + size_t(crossings));
    std::vector<size_t> walk;
    for (size_t i = 0; i < n; ++i) {
        walk.push_back(i);
        std::sort(onEdge[i].begin(), onEdge[i].end(), [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
        for (const Crossing& c : onEdge[i]) {
            node[n + size_t(c.id)] = c.at;
            walk.push_back(n + size_t(c.id));
        }
    }
    std::vector<std::vector<size_t>> out(node.size());
    std::set<std::pair<size_t, size_t>> halfEdges;
    for (size_t k = 0; k < walk.size(); ++k) {
        const size_t u = walk[k], v = walk[(k + 1) % walk.size()];
        if (u == v) continue;
        // A stretch walked twice makes faces this cut cannot tell apart.
        if (!halfEdges.insert({u, v}).second || !halfEdges.insert({v, u}).second) return std::nullopt;
        out[u].push_back(v);
        out[v].push_back(u);
    }
    const auto angle = [&](size_t from, size_t to) { return std::atan2(node[to].y - node[from].y, node[to].x - node[from].x); };
    for (size_t u = 0; u < out.size(); ++u)
        std::sort(out[u].begin(), out[u].end(), [&](size_t x, size_t y) { return angle(u, x) < angle(u, y); });
    const std::vector<GeoPoint> whole = geo(ring);
    std::set<std::pair<size_t, size_t>> used;
    std::vector<Poly> pieces;
    for (const auto& start : halfEdges) {
        if (used.count(start)) continue;
        Poly face;
        std::pair<size_t, size_t> h = start;
        while (used.insert(h).second) {
            face.push_back(node[h.first]);
            const std::vector<size_t>& around = out[h.second];
            const size_t back = size_t(std::find(around.begin(), around.end(), h.first) - around.begin());
            h = {h.second, around[(back + around.size() - 1) % around.size()]};
        }
        double area = 0;
        for (size_t k = 0; k < face.size(); ++k) {
            const PDFPoint p = face[k], q = face[(k + 1) % face.size()];
            area += p.x * q.y - q.x * p.y;
        }
        if (!(area > 1e-9) || face.size() < 3) continue;  // the outer face runs the other way
        const std::optional<GeoPoint> probe = PathFillRegions::interiorPoint(geo(face));
        if (probe && PathFillRegions::crossingContains(whole, *probe)) pieces.push_back(std::move(face));
    }
    return pieces;
}

// Whether the ring encloses no area: its points all on one line.
bool flatRing(const Poly& ring) {
    double area = 0, extent = 0;
    for (size_t k = 0; k < ring.size(); ++k) {
        const PDFPoint p = ring[k], q = ring[(k + 1) % ring.size()];
        area += (p.x - ring[0].x) * (q.y - ring[0].y) - (q.x - ring[0].x) * (p.y - ring[0].y);
        extent = std::max({extent, std::abs(p.x - ring[0].x), std::abs(p.y - ring[0].y)});
    }
    return std::abs(area) <= 1e-9 * extent * extent;
}

}  // namespace

PDFPoint VecState::pagePoint(PDFPoint p) const {
    const double dx = p.x - pageBounds.x, dy = p.y - pageBounds.y;
    const double W = pageBounds.width, H = pageBounds.height;
    switch (pageRotation) {
    case 90: return {dy, dx};
    case 180: return {W - dx, dy};
    case 270: return {H - dy, W - dx};
    default: return {dx, H - dy};
    }
}

std::vector<PDFPoint> VecState::pagePoints(const std::vector<PDFPoint>& points) const {
    std::vector<PDFPoint> out;
    out.reserve(points.size());
    for (PDFPoint p : points) out.push_back(pagePoint(p));
    return out;
}

double VecState::effectiveFillAlpha() const {
    double a = gstate.fillAlpha;
    for (const auto& pair : formAlphaStack) a *= pair.first;
    if (gstate.softMaskConstant) a *= *gstate.softMaskConstant;
    else if (!groupSoftMaskConstantStack.empty()) a *= groupSoftMaskConstantStack.back();
    return a;
}

double VecState::effectiveStrokeAlpha() const {
    double a = gstate.strokeAlpha;
    for (const auto& pair : formAlphaStack) a *= pair.second;
    return alphaUnit(a);
}

JSONValue::Array VecState::commandDicts(const std::vector<PathCommand>& commands) const {
    // The flat form appendFlatCommand writes, built in place: a marker's path is a few dozen
    // entries, made once for every use of its form.
    static const JSONValue kMove("M"), kLine("L"), kCurve("C");
    JSONValue::Array out;
    size_t entries = 0;
    for (const PathCommand& c : commands) entries += c.kind == PathCommand::Kind::curve ? 7 : 3;
    out.reserve(entries);
    for (const PathCommand& c : commands) {
        const PDFPoint p = pagePoint(c.p);
        switch (c.kind) {
        case PathCommand::Kind::move: out.push_back(kMove); break;
        case PathCommand::Kind::line: out.push_back(kLine); break;
        case PathCommand::Kind::curve: {
            out.push_back(kCurve);
            const PDFPoint c1 = pagePoint(c.c1), c2 = pagePoint(c.c2);
            out.emplace_back(c1.x);
            out.emplace_back(c1.y);
            out.emplace_back(c2.x);
            out.emplace_back(c2.y);
            break;
        }
        }
        out.emplace_back(p.x);
        out.emplace_back(p.y);
    }
    return out;
}

std::vector<BezierCmd2> VecState::commandRecords(const std::vector<PathCommand>& commands) const {
    // One copy of each letter for the page, kept apart from the pool's few recent entries, which
    // then serve the shapes' colours.
    if (!commandLetters_[0]) commandLetters_[0] = text("M"), commandLetters_[1] = text("L"), commandLetters_[2] = text("C");
    const OptionalText &m = commandLetters_[0], &l = commandLetters_[1], &c3 = commandLetters_[2];
    std::vector<BezierCmd2> out;
    out.reserve(commands.size());
    for (const PathCommand& c : commands) {
        BezierCmd2& r = out.emplace_back();
        const PDFPoint p = pagePoint(c.p);
        r.cmd = c.kind == PathCommand::Kind::move ? m : c.kind == PathCommand::Kind::line ? l : c3;
        if (c.kind == PathCommand::Kind::curve) {
            const PDFPoint c1 = pagePoint(c.c1), c2 = pagePoint(c.c2);
            r.x1 = c1.x, r.y1 = c1.y, r.x2 = c2.x, r.y2 = c2.y;
        }
        r.x = p.x, r.y = p.y;
    }
    return out;
}

PolygonPoints VecState::polygonPoints(const std::vector<PDFPoint>& points) {
    std::vector<double> coords;
    coords.reserve(2 * points.size());
    for (PDFPoint p : points) coords.push_back(p.x), coords.push_back(p.y);
    return PolygonPoints::pairs(std::move(coords));
}

// Records are built where they are kept (a marker's is a few hundred bytes to move).
void VecState::emitShape(std::unique_ptr<Annotation> shape) {
    if (finiteShape(*shape)) annots.emplace_back(std::move(shape));
    else annots.emplace_back(shapeDict(*shape));
}

void VecState::emitShape(Annotation&& shape) { emitShape(std::make_unique<Annotation>(std::move(shape))); }

void VecState::markGradient(JSONValue::Object& dict) const {
    if (!softMaskProbe || !gstate.fillShading) return;
    probeGradients.push_back(*gstate.fillShading);
    dict["__gradient"] = static_cast<double>(probeGradients.size() - 1);
}

std::optional<ImportedGradient> VecState::probedGradient(const JSONValue::Object& dict) const {
    const auto it = dict.find("__gradient");
    if (it == dict.end()) return std::nullopt;
    const std::optional<int64_t> i = it->second.kind() == JSONValue::Kind::Number ? it->second.asInt() : std::nullopt;
    if (!i || *i < 0 || static_cast<size_t>(*i) >= probeGradients.size()) return std::nullopt;
    return probeGradients[static_cast<size_t>(*i)];
}

bool VecState::isBlendNoOp(double r, double g, double b) const {
    const bool white = r >= 0.999 && g >= 0.999 && b >= 0.999;
    const bool black = r <= 0.001 && g <= 0.001 && b <= 0.001;
    const auto test = [&](std::string_view mode) {
        return ((mode == "Multiply" || mode == "Darken") && white) || ((mode == "Screen" || mode == "Lighten") && black);
    };
    for (const std::string& mode : groupBlendStack) {
        if (test(mode)) return true;
    }
    return test(gstate.blendMode);
}

const LumMask* VecState::currentSoftMask() const {
    if (gstate.softMask) return gstate.softMask.get();
    if (!groupSoftMaskStack.empty() && groupSoftMaskStack.back()) return groupSoftMaskStack.back().get();
    return nullptr;
}

const ImportedGradient* VecState::currentSoftMaskGradient() const {
    if (gstate.softMaskGradient) return &*gstate.softMaskGradient;
    if (!groupSoftMaskGradientStack.empty()) return &groupSoftMaskGradientStack.back();
    return nullptr;
}

void VecState::applyPendingClip() {
    if (!clipPending) return;
    clipPending = false;
    std::vector<Subpath> fresh;
    for (const Subpath& sub : path) {
        Subpath c = sub;
        if (hasCurve(sub)) c.points = flattenSubpath(sub.points, sub.commands);
        fresh.push_back(std::move(c));
    }
    if (!gstate.clip || gstate.clip->empty()) {
        gstate.clip = std::make_shared<const std::vector<Subpath>>(std::move(fresh));
        return;
    }
    std::vector<Subpath> result;
    for (const Subpath& existing : *gstate.clip) {
        if (existing.points.size() < 3) continue;
        for (const Subpath& next : fresh) {
            if (next.points.size() < 3) continue;
            std::vector<Poly> pieces;
            if (isConvexPolygon(next.points)) {
                pieces.push_back(pdf(PolygonClip::sutherlandHodgman(geo(existing.points), geo(next.points))));
            } else {
                for (const auto& piece : PolygonIntersect::intersect(geo(existing.points), geo(next.points))) {
                    pieces.push_back(pdf(piece));
                }
            }
            for (Poly& piece : pieces) {
                if (piece.size() < 3) continue;
                Subpath s;
                s.points = std::move(piece);
                s.closed = true;
                result.push_back(std::move(s));
            }
        }
    }
    gstate.clip = std::make_shared<const std::vector<Subpath>>(std::move(result));
}

bool VecState::takeClipWork(size_t points) {
    if (clipCounted_ != gstate.clip) {
        clipCounted_ = gstate.clip;
        clipPoints_ = 0;
        // A clip's points are stored flattened; a curved one is cut along its curves, twelve
        // points each. Counting both for every piece charged a straight clip thirteen times over,
        // and a gradient drawn in rings under a round clip ran out of work half-way.
        for (const Subpath& sub : *gstate.clip) clipPoints_ += hasCurve(sub) ? 12 * sub.commands.size() : sub.points.size();
    }
    const uint64_t work = (uint64_t(points) + 1) * clipPoints_;  // both below 2^32: no overflow
    if (work > clipWorkBudget) {
        clipWorkBudget = 0;
        return false;
    }
    clipWorkBudget -= work;
    return true;
}

const std::vector<VecState::ClipPiece>& VecState::clipPieces() {
    // An expired clip counts as none, so a new clip where it lay is never taken for it. Asked whether
    // it expired rather than locked: a lock and its release are two atomic writes a stroked marker.
    const void* cached = clipPiecesOf_.expired() ? nullptr : clipPiecesAt_;
    if (cached != gstate.clip.get()) {
        clipPiecesOf_ = gstate.clip;
        clipPiecesAt_ = gstate.clip.get();
        clipPieces_.clear();
        for (const Poly& points : clipPolygons(*gstate.clip)) {
            ClipPiece piece;
            piece.points = geo(points);
            piece.bounds = PolygonClip::boundsOf(piece.points);
            piece.axisRect = !piece.bounds.isNull() && piece.bounds.width > 1e-6 && piece.bounds.height > 1e-6 &&
                             PolygonClip::isAxisAlignedRect(piece.points, piece.bounds);
            piece.convex = isConvexPolygon(points);
            clipPieces_.push_back(std::move(piece));
        }
    }
    return clipPieces_;
}

bool VecState::curveInsideClipRect(const Subpath& sub) {
    if (!gstate.clip || gstate.clip->empty()) return false;
    // A curve lies in the hull of its end and control points: their box holds every flattened point,
    // which is counted as flattenSubpath makes them.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    const auto add = [&](PDFPoint p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    };
    size_t flattened = 0;
    for (const PathCommand& c : sub.commands) {
        const bool curve = c.kind == PathCommand::Kind::curve;
        flattened += curve && flattened > 0 ? 12 : 1;
        add(c.p);
        if (curve) add(c.c1), add(c.c2);
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY)) return false;
    // The flattened points are rounded off the exact curve: a margin well above that keeps the
    // answer the one their own box gives.
    const double margin = 1e-9 * (1 + std::max({std::abs(minX), std::abs(minY), std::abs(maxX), std::abs(maxY)}));
    const std::vector<ClipPiece>& clips = clipPieces();
    const bool inside = std::any_of(clips.begin(), clips.end(), [&](const ClipPiece& c) {
        return c.axisRect && c.bounds.minX() <= minX - margin && c.bounds.minY() <= minY - margin &&
               maxX + margin <= c.bounds.maxX() && maxY + margin <= c.bounds.maxY();
    });
    if (!inside) return false;
    (void)takeClipWork(flattened);  // spent or not, the curve is left uncut
    return true;
}

std::optional<std::vector<std::vector<PDFPoint>>> VecState::clipPolygon(const std::vector<PDFPoint>& polygon) {
    if (!gstate.clip) return std::nullopt;
    if (gstate.clip->empty()) return std::vector<Poly>{};
    if (!takeClipWork(polygon.size())) return std::nullopt;
    const std::vector<ClipPiece>& clips = clipPieces();
    if (clips.empty()) return std::nullopt;
    const std::vector<GeoPoint> subject = geo(polygon);
    const GeoRect pBox = PolygonClip::boundsOf(subject);
    for (const ClipPiece& c : clips) {
        if (c.axisRect && PolygonClip::rectContains(c.bounds, pBox)) return std::nullopt;
    }
    for (const ClipPiece& c : clips) {
        const bool all = std::all_of(subject.begin(), subject.end(),
                                     [&](GeoPoint p) { return PolygonIntersect::pointInPolygon(p, c.points); });
        if (all) return std::nullopt;
    }
    std::vector<Poly> out;
    for (const ClipPiece& c : clips) {
        if (c.convex) {
            Poly piece = pdf(PolygonClip::sutherlandHodgman(subject, c.points));
            if (piece.size() >= 3) out.push_back(std::move(piece));
        } else {
            for (const auto& piece : PolygonIntersect::intersect(subject, c.points)) {
                if (piece.size() >= 3) out.push_back(pdf(piece));
            }
        }
    }
    if (out.size() > 1) {
        if (out.size() - 1 > clipPieceBudget) {
            clipPieceBudget = 0;
            return std::nullopt;
        }
        clipPieceBudget -= out.size() - 1;
    }
    return out;
}

void VecState::emitStrokes() {
    const double sa = effectiveStrokeAlpha();
    if (sa <= 0.001) return;
    const std::string color = hexRGB(gstate.strokeColor.r, gstate.strokeColor.g, gstate.strokeColor.b);
    const StrokeStyle style = strokeStyle(gstate);
    for (const Subpath& sub : path) {
        if (sub.points.size() < 2) continue;
        auto made = std::make_unique<Annotation>();
        Annotation& a = *made;
        if (hasCurve(sub)) {
            a.type = text("bezier");
            a.commands = commandRecords(sub.commands);
        } else {
            a.type = text("polygon");
            a.points = polygonPoints(pagePoints(sub.points));
        }
        a.closed = true;
        a.color = text(color);
        a.size = style.size;
        a.fillColor = text("transparent");
        if (style.dash) a.lineDash = text(*style.dash);
        if (sa < 0.999) a.strokeOpacity = sa;
        emitShape(std::move(made));
    }
}

bool VecState::softMaskRaster(const std::vector<Subpath>& subpaths, std::vector<size_t>& hidden) {
    const LumMask* mask = currentSoftMask();
    bool madeImage = false;
    for (size_t k = 0; k < subpaths.size(); ++k) {
        const Subpath& sub = subpaths[k];
        if (sub.points.size() < 2) continue;
        const Poly pts = hasCurve(sub) ? flattenSubpath(sub.points, sub.commands) : sub.points;
        const Poly mapped = pagePoints(pts);
        if (mapped.size() < 3) continue;
        const Box b = boxOf(mapped);
        bool unsupported = false;
        const GeoRect rect{b.minX, b.minY, b.maxX - b.minX, b.maxY - b.minY};
        std::optional<MaskedImage> image = lumMaskedPolygonImage(geo(mapped), *mask, rect, gstate.fillColor.r,
                                                                 gstate.fillColor.g, gstate.fillColor.b,
                                                                 effectiveFillAlpha(), unsupported);
        // Masked fills draw on the import's pixel budget like images: content cannot make them
        // without bound. Beyond it the fill stays a vector shape.
        const uint64_t bytes = image ? uint64_t(image->rgba.size()) : 0;
        if (image && imageBudget && !imageBudget->acquire(bytes)) continue;
        if (image) {
            JSONValue::Object d;
            d["type"] = "image";
            d["x"] = b.minX;
            d["y"] = b.minY;
            d["w"] = std::max(b.maxX - b.minX, 1.0);
            d["h"] = std::max(b.maxY - b.minY, 1.0);
            d["dataUrl"] = SorPDFImport::imageDataURL(image->rgba, image->width, image->height);
            d["imgPxW"] = image->width;
            d["imgPxH"] = image->height;
            annots.emplace_back(std::move(d));
            if (imageBudget) imageBudget->release(bytes);
            madeImage = true;
        } else if (!unsupported) {
            hidden.push_back(k);
        }
    }
    return madeImage;
}

void VecState::paintPath(bool stroke, bool fill, bool evenOdd) {
    applyPendingClip();
    const auto finish = [&] { clearPath(); };
    if (path.empty() || (gstate.clip && gstate.clip->empty())) return finish();
    if (fill && !stroke && !gstate.clip && !gstate.fillShading) {
        if (std::optional<Annotation> line = recognizeLineOrArrow()) {
            emitShape(std::move(*line));
            return finish();
        }
    }
    // A self-crossing ring filled even-odd (a star drawn in one stroke) leaves its inner parts
    // empty, which one filled polygon cannot say: its filled parts go out one by one.
    // Lone moves (cairo ends its paths with one) do not count.
    const auto drawn = [](const Subpath& sub) { return sub.points.size() >= 2; };
    if (fill && evenOdd && !gstate.fillShading && std::count_if(path.begin(), path.end(), drawn) == 1 &&
        std::find_if(path.begin(), path.end(), drawn)->points.size() >= 4) {
        const Subpath& only = *std::find_if(path.begin(), path.end(), drawn);
        const Poly outline = hasCurve(only) ? flattenSubpath(only.points, only.commands) : only.points;
        if (std::optional<std::vector<Poly>> pieces = evenOddPieces(outline)) {
            for (const Poly& piece : *pieces) {
                Subpath part;
                part.points = piece;
                part.closed = true;
                part.commands.push_back({PathCommand::Kind::move, {}, {}, piece.front()});
                for (size_t k = 1; k < piece.size(); ++k) part.commands.push_back({PathCommand::Kind::line, {}, {}, piece[k]});
                emitSubpath(part, false, true);
            }
            if (stroke) emitStrokes();
            return finish();
        }
    }
    if (fill && path.size() >= 2) {
        std::vector<PathFillRegions::Ring> rings;
        for (const Subpath& sub : path) {
            if (sub.points.size() < 2) continue;
            PathFillRegions::Ring ring;
            ring.start = geo(sub.points.front());
            for (const PathCommand& c : sub.commands) {
                if (c.kind == PathCommand::Kind::line) ring.commands.push_back(PathFillRegions::Cmd::line(geo(c.p)));
                if (c.kind == PathCommand::Kind::curve) {
                    ring.commands.push_back(PathFillRegions::Cmd::curve(geo(c.c1), geo(c.c2), geo(c.p)));
                }
            }
            ring.flattened = PolygonIntersect::dedupePoints(geo(flattenSubpath(sub.points, sub.commands)));
            if (ring.commands.size() >= 2 && ring.flattened.size() >= 3) rings.push_back(std::move(ring));
        }
        if (rings.size() >= 2) {
            const std::vector<PathFillRegions::Region> regions = PathFillRegions::buildRegions(rings, evenOdd, regionEdgeBudget);
            const bool holes = std::any_of(regions.begin(), regions.end(),
                                           [](const PathFillRegions::Region& r) { return !r.holes.empty(); });
            if (holes) {
                for (const PathFillRegions::Region& region : regions) appendFillRegion(region);
                if (stroke) emitStrokes();
                return finish();
            }
        }
    }
    if (traceEnabled() && fill && gstate.fillColor.r >= 0.99 && gstate.fillColor.g >= 0.99 && gstate.fillColor.b >= 0.99) {
        Poly all;
        for (const Subpath& sub : path) all.insert(all.end(), sub.points.begin(), sub.points.end());
        const Box b = boxOf(all);
        const double w = b.maxX - b.minX, h = b.maxY - b.minY;
        if (w * h > 100000) {
            std::string line = "BMTRACE white " + truncatedText(w) + "x" + truncatedText(h) + " bm=" + gstate.blendMode.str() +
                               " groupStack=[";
            for (size_t i = 0; i < groupBlendStack.size(); ++i) {
                if (i) line += ", ";
                line += "\"" + groupBlendStack[i] + "\"";
            }
            std::cout << line << "]" << std::endl;
        }
    }
    if (!gstate.fillShading) {
        const bool fillNoOp = isBlendNoOp(gstate.fillColor.r, gstate.fillColor.g, gstate.fillColor.b);
        const bool strokeNoOp = isBlendNoOp(gstate.strokeColor.r, gstate.strokeColor.g, gstate.strokeColor.b);
        if ((fill && !stroke && fillNoOp) || (stroke && !fill && strokeNoOp) || (stroke && fill && fillNoOp && strokeNoOp)) {
            return finish();
        }
        if (fill && !stroke && currentSoftMask() && !softMaskProbe) {
            std::vector<size_t> hidden;
            if (softMaskRaster(path, hidden)) return finish();
            for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) path.erase(path.begin() + static_cast<ptrdiff_t>(*it));
            if (path.empty()) return finish();
        }
        if (fill) {
            if (const ImportedGradient* g = currentSoftMaskGradient()) {
                ImportedGradient recoloured = *g;
                recoloured.stops = recolorStops(g->stops, gstate.fillColor.r, gstate.fillColor.g, gstate.fillColor.b);
                gstate.fillShading = std::move(recoloured);
            }
        }
    }
    for (const Subpath& sub : path) emitSubpath(sub, stroke, fill);
    finish();
}

void VecState::emitSubpath(const Subpath& sub, bool stroke, bool fill) {
    if (sub.points.size() < 2) return;
    if (fill && gstate.clip && !hasCurve(sub) && flatRing(sub.points)) {
        // Under a clip, a fill of no area (a hatch's segments painted with "B") paints nothing;
        // stroked, it is cut as a stroke rather than closed along the clip's edge.
        if (!stroke) return;
        fill = false;
    }
    const bool closed = sub.closed || fill;
    const bool curved = hasCurve(sub);
    const double sa = stroke ? effectiveStrokeAlpha() : 0;
    const double fa = fill ? alphaUnit(effectiveFillAlpha()) : 0;
    const std::string color = stroke ? hexRGB(gstate.strokeColor.r, gstate.strokeColor.g, gstate.strokeColor.b)
                                     : std::string("transparent");
    const std::string fillColor = fill && fa > 0.001 ? hexRGB(gstate.fillColor.r, gstate.fillColor.g, gstate.fillColor.b)
                                                     : std::string("transparent");
    const std::optional<double> fillOpacity =
        fillColor != "transparent" && fa < 0.999 ? std::optional<double>(fa) : std::nullopt;
    const std::optional<double> strokeOpacity =
        color != "transparent" && sa < 0.999 ? std::optional<double>(sa) : std::nullopt;
    StrokeStyle style;
    if (stroke) style = strokeStyle(gstate);
    const std::optional<PDFRect> ellipse = ellipseRect(closed, curved, sub.commands);
    // A stroked curve without a shading is written as its commands: its flattened points would only
    // be cut by the clip, and a marker's curve mostly lies inside a rectangular one.
    const bool commandsOnly =
        curved && !ellipse && stroke && !gstate.fillShading && (!gstate.clip || !fill || curveInsideClipRect(sub));
    Poly pts = commandsOnly ? Poly{} : curved && !ellipse ? flattenSubpath(sub.points, sub.commands) : sub.points;
    bool polygonMode = !ellipse;

    if (gstate.clip && !commandsOnly) {
        if (stroke && !fill && !curved && takeClipWork(sub.points.size())) {
            const std::vector<ClipPiece>& clips = clipPieces();
            const GeoRect subBox = PolygonClip::boundsOf(geo(sub.points));
            std::vector<GeoRect> boxes;
            bool cut = !clips.empty();
            for (const ClipPiece& c : clips) {
                if (!c.bounds.isNull() && PolygonClip::rectContains(c.bounds, subBox)) cut = false;
                if (!c.axisRect) cut = false;
                boxes.push_back(c.bounds);
            }
            if (cut) {
                for (const GeoRect& box : boxes) {
                    for (const auto& run : PolygonClip::clipStrokeRunsToRect(geo(sub.points), sub.closed, box)) {
                        if (run.size() < 2) continue;
                        auto made = std::make_unique<Annotation>();
                        Annotation& a = *made;
                        a.type = text("polygon");
                        a.points = polygonPoints(pagePoints(pdf(run)));
                        a.color = text(color);
                        a.size = style.size;
                        a.closed = false;
                        a.fillColor = text("transparent");
                        if (style.dash) a.lineDash = text(*style.dash);
                        if (strokeOpacity) a.strokeOpacity = *strokeOpacity;
                        emitShape(std::move(made));
                    }
                }
                return;
            }
        } else if (fill) {
            // pts holds the flattened curve already, unless it is an ellipse's points.
            Poly flattened;
            if (curved && ellipse) flattened = flattenSubpath(sub.points, sub.commands);
            const Poly& subject = !curved ? sub.points : ellipse ? flattened : pts;
            if (std::optional<std::vector<Poly>> pieces = clipPolygon(subject)) {
                if (pieces->empty()) return;
                if (pieces->size() >= 2) {
                    for (const Poly& piece : *pieces) {
                        appendFilledPolygon(piece, color, fillColor, fillOpacity, strokeOpacity,
                                            gstate.fillShading.has_value(), style.size);
                    }
                    return;
                }
                pts = pieces->front();
                polygonMode = true;
            }
        }
    }

    Box box;
    Poly mapped;
    if (commandsOnly) {
        // Neither the box nor the points are read below: a stroked curve is never a page's sheet,
        // a ring or a gradient's box.
    } else if (polygonMode) {
        mapped = pagePoints(pts);
        box = boxOf(mapped);
    } else {
        box = {ellipse->x, ellipse->y, ellipse->x + ellipse->width, ellipse->y + ellipse->height};
    }

    if (fill && !stroke && !gstate.fillShading && !softMaskProbe) {
        // A white sheet behind the page: near white after blending over white, covering the page.
        // A soft mask's probe keeps it: there white is the mask's full opacity.
        const double t = effectiveFillAlpha();
        RGBAColor c = gstate.fillColor;
        if (t < 0.999) {
            const double k = alphaUnit(t);
            c = {c.r * k + (1 - k), c.g * k + (1 - k), c.b * k + (1 - k), 1};
        }
        const double lo = std::min({c.r, c.g, c.b}), hi = std::max({c.r, c.g, c.b});
        double W = pageBounds.width, H = pageBounds.height;
        if (pageRotation == 90 || pageRotation == 270) std::swap(W, H);
        const double tol = 0.02 * std::max(W, H);
        const double area = std::max(box.maxX - box.minX, 0.0) * std::max(box.maxY - box.minY, 0.0);
        if (c.a > 0.001 && lo > 0.93 && hi - lo < 0.04 && box.minX <= tol && box.minY <= tol && W - box.maxX <= tol &&
            H - box.maxY <= tol && area / std::max(W * H, 1.0) >= 0.55) {
            return;
        }
    }

    std::optional<JSONValue::Object> gradient;
    if (fill && gstate.fillShading) gradient = fillGradientDict(box.minX, box.minY, box.maxX, box.maxY);

    if (fill && !stroke && !gradient && polygonMode) {
        if (std::optional<RingRect> ring = ringRect(mapped)) {
            auto made = std::make_unique<Annotation>();
            Annotation& a = *made;
            a.type = text("rect");
            a.x = ring->x;
            a.y = ring->y;
            a.w = ring->w;
            a.h = ring->h;
            a.color = text(fillColor);
            a.size = ring->size;
            a.fillColor = text("transparent");
            if (fillOpacity) a.strokeOpacity = *fillOpacity;
            emitShape(std::move(made));
            return;
        }
    }

    // The type as a literal: told apart by pointer below, its text made once, in the dictionary.
    const char* type;
    static constexpr const char *kBezier = "bezier", *kEllipse = "ellipse", *kRect = "rect", *kLine = "line",
                                *kPolygon = "polygon";
    if (commandsOnly) type = kBezier;
    else if (!polygonMode) type = kEllipse;
    else if (closed && isRectPoints(mapped, box)) type = curved ? kBezier : kRect;
    else if (stroke && !closed && !curved && mapped.size() == 2) type = kLine;  // one open stroked segment
    else type = curved ? kBezier : kPolygon;
    const bool line = type == kLine, frame = type == kRect || type == kEllipse;
    const bool polygon = type == kPolygon, bezier = !line && !frame && !polygon;
    // A gradient rides in the dictionary form, and so does a shape a soft mask's probe marks with
    // one; every other shape is its record from here on.
    if (line && style.fileDashes && !gradient && !(softMaskProbe && gstate.fillShading)) {
        // The line as the dashes it draws, each where the file puts it (a dot centred on its place).
        const LineDashStyle::Point from{mapped[0].x, mapped[0].y}, to{mapped[1].x, mapped[1].y};
        std::vector<LineDashStyle::Piece> pieces = LineDashStyle::dashSegments(from, to, *style.fileDashes);
        const double len = std::hypot(to.x - from.x, to.y - from.y);
        if (pieces.size() >= 2 && pieces.size() <= kMaxFileDashes && len > 0) {
            const double back = style.reachPast ? style.size / 2 : 0;
            const double ux = (to.x - from.x) / len * back, uy = (to.y - from.y) / len * back;
            auto made = std::make_unique<Annotation>();
            Annotation& a = *made;
            a.type = text("bezier");
            a.closed = false;
            a.color = text(color);
            a.fillColor = text("transparent");
            a.size = style.size;
            if (strokeOpacity) a.strokeOpacity = *strokeOpacity;
            std::vector<BezierCmd2> commands;
            commands.reserve(2 * pieces.size());
            for (const LineDashStyle::Piece& piece : pieces) {
                BezierCmd2& m = commands.emplace_back();
                m.cmd = text("M"), m.x = piece.start.x - ux, m.y = piece.start.y - uy;
                BezierCmd2& l = commands.emplace_back();
                l.cmd = text("L"), l.x = piece.end.x - ux, l.y = piece.end.y - uy;
            }
            a.commands = std::move(commands);
            emitShape(std::move(made));
            return;
        }
    }
    if (!gradient && !(softMaskProbe && gstate.fillShading)) {
        auto made = std::make_unique<Annotation>();
        Annotation& a = *made;
        if (polygon || bezier) a.closed = closed;
        a.color = text(color);
        if (bezier) a.commands = commandRecords(sub.commands);
        a.fillColor = text(fillColor);
        if (fillOpacity) a.fillOpacity = *fillOpacity;
        if (frame) a.h = box.maxY - box.minY;
        if (style.dash && type != kEllipse) a.lineDash = text(*style.dash);
        if (polygon) a.points = polygonPoints(mapped);
        a.size = stroke ? style.size : 0.0;
        if (strokeOpacity) a.strokeOpacity = *strokeOpacity;
        a.type = text(type);
        if (frame) a.w = box.maxX - box.minX;
        if (line || frame) a.x = line ? mapped[0].x : box.minX;
        if (line) a.x2 = mapped[1].x;
        if (line || frame) a.y = line ? mapped[0].y : box.minY;
        if (line) a.y2 = mapped[1].y;
        emitShape(std::move(made));
        return;
    }
    // Keys in the dictionary's own order, each placed at its end.
    JSONValue::Array commands = bezier ? commandDicts(sub.commands) : JSONValue::Array();
    JSONValue::Object d;
    const auto put = [&d](std::string_view key, JSONValue value) { d.emplace_hint(d.end(), key, std::move(value)); };
    if (polygon || bezier) put("closed"sv, closed);
    put("color"sv, color);
    if (bezier) put("commands"sv, std::move(commands));
    put("fillColor"sv, fillColor);
    if (gradient) put("fillGradient"sv, std::move(*gradient));
    if (fillOpacity) put("fillOpacity"sv, *fillOpacity);
    if (frame) put("h"sv, box.maxY - box.minY);
    if (style.dash && type != kEllipse) put("lineDash"sv, *style.dash);
    if (polygon) put("points"sv, pointList(mapped));
    put("size"sv, stroke ? style.size : 0.0);
    if (strokeOpacity) put("strokeOpacity"sv, *strokeOpacity);
    put("type"sv, type);
    if (frame) put("w"sv, box.maxX - box.minX);
    if (line || frame) put("x"sv, line ? mapped[0].x : box.minX);
    if (line) put("x2"sv, mapped[1].x);
    if (line || frame) put("y"sv, line ? mapped[0].y : box.minY);
    if (line) put("y2"sv, mapped[1].y);
    markGradient(d);
    annots.emplace_back(std::move(d));
}

std::optional<Annotation> VecState::recognizeLineOrArrow() const {
    if (path.empty() || path.size() > 2) return std::nullopt;
    const auto corners = [](const Subpath& sub, size_t n) -> std::optional<Poly> {
        if (hasCurve(sub)) return std::nullopt;
        Poly p = sub.points;
        if (p.size() == n + 1 && std::hypot(p.front().x - p.back().x, p.front().y - p.back().y) < 0.001) p.pop_back();
        if (p.size() != n) return std::nullopt;
        return p;
    };
    const std::optional<Poly> body = corners(path[0], 4);
    if (!body) return std::nullopt;
    const Poly& p = *body;
    double L[4];
    for (int k = 0; k < 4; ++k) L[k] = std::hypot(p[(k + 1) % 4].x - p[k].x, p[(k + 1) % 4].y - p[k].y);
    int i = 0;
    for (int k = 1; k < 4; ++k) {
        if (L[k] < L[i]) i = k;
    }
    const int j = (i + 2) % 4;
    if (!(L[i] > 0.0001 && L[j] > 0.0001) || !(std::abs(L[i] - L[j]) < 0.5 * std::max(L[i], L[j]))) return std::nullopt;
    const PDFPoint mi{(p[i].x + p[(i + 1) % 4].x) / 2, (p[i].y + p[(i + 1) % 4].y) / 2};
    const PDFPoint mj{(p[j].x + p[(j + 1) % 4].x) / 2, (p[j].y + p[(j + 1) % 4].y) / 2};
    const double len = std::hypot(mj.x - mi.x, mj.y - mi.y);
    const double thickness = (L[i] + L[j]) / 2;
    if (!(4 * thickness < len)) return std::nullopt;
    PDFPoint start = mj, end = mi;
    std::optional<std::string> arrowSize;
    if (path.size() == 2) {
        const std::optional<Poly> head = corners(path[1], 3);
        if (!head) return std::nullopt;
        const Poly& q = *head;
        const PDFPoint c{(q[0].x + q[1].x + q[2].x) / 3, (q[0].y + q[1].y + q[2].y) / 3};
        if (std::hypot(c.x - mi.x, c.y - mi.y) < std::hypot(c.x - mj.x, c.y - mj.y)) {
            start = mj; end = mi;
        } else {
            start = mi; end = mj;
        }
        double headSize = 0;
        for (int k = 0; k < 3; ++k) {
            headSize = std::max(headSize, std::hypot(q[(k + 1) % 3].x - q[k].x, q[(k + 1) % 3].y - q[k].y));
        }
        const double ratio = headSize / std::max(thickness, 0.0001);
        arrowSize = ratio <= 5 ? "small" : ratio <= 10 ? "medium" : "large";
    }
    const PDFPoint a = pagePoint(start), b = pagePoint(end);
    Annotation d;
    d.type = text(arrowSize ? "arrow" : "line");
    d.x = a.x;
    d.y = a.y;
    d.x2 = b.x;
    d.y2 = b.y;
    d.color = text(hexRGB(gstate.fillColor.r, gstate.fillColor.g, gstate.fillColor.b));
    d.size = std::max(thickness, 0.5);
    d.fillColor = text("transparent");
    if (arrowSize) {
        d.arrowHead = text("end");
        d.arrowStyle = text("classic");
        d.arrowSize = text(*arrowSize);
    }
    const double alpha = effectiveFillAlpha();
    if (alpha < 0.999) d.strokeOpacity = alphaUnit(alpha);
    return d;
}

std::optional<PDFRect> VecState::ellipseRect(bool closed, bool curved, const std::vector<PathCommand>& commands) const {
    if (!closed || !curved) return std::nullopt;
    std::optional<PDFRect> r = twoArcEllipseBounds(commands);
    if (!r) r = fourArcEllipseBounds(commands);
    if (!r) return std::nullopt;
    const PDFPoint a = pagePoint({r->x, r->y}), b = pagePoint({r->x + r->width, r->y + r->height});
    return PDFRect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

}  // namespace kestrilo
